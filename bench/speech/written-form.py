#!/usr/bin/env python3
"""Transcripts as written text: how close each engine's final transcript comes to the text
people would write, on multi-sentence passages of our own spoken by Festival's slt voice.

  bench/speech/written-form.py [--helper build/larkspire-dictation] [--helper-before PATH]

For each engine (`--file`, the "final" line) it prints, over all passages together:
- the word error rate, ignoring case and sentence marks;
- the written-form error rate: the same over tokens that keep their case, with . ? ! as
  tokens of their own;
- sentence-end precision, recall and F1 on the words that the alignment pairs up;
- the share of right marks among the ends found there;
- the share of correctly heard words whose capitalisation is right.
With --helper-before, the same for another build (the helper before a change) beside it.
With --tuning, the six passages the sentence-end weights were tuned on instead.
The formatter's own time per second of audio is measured by bench-written-form.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from written_form_scores import Tally  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
VOICE = "(voice_cmu_us_slt_arctic_hts)"
ENGINES = ("speechRecognizer", "speechAnalyzer")

# Questions, names, days, months and cities; written as the reference, spoken from that text.
PASSAGES = [
    "We are going to Seattle in August. My cousin lives there with her family. "
    "Have you ever been to the west coast? The mountains are beautiful in the summer.",
    "The library opens at nine on Monday. Can you return these books for me? "
    "They are due next Wednesday. I will pick up the new ones on Friday.",
    "Where did you park the car? I left it on the street behind the bank. "
    "We need to be in Atlanta by Sunday night. Is the road through the hills open?",
    "My brother started a new job in January. He works for a small company in Dallas. "
    "Do you know anyone there? He would like to meet some people.",
    "The concert was on Thursday evening. Everyone enjoyed the music. "
    "What did you think of the last song? I liked the piano part the most.",
    "I was born in Texas but I grew up in Ohio. We moved when I was ten. "
    "Did your family move a lot? We stayed in the same house for years.",
    "Please send the letter to the office in Houston. It should arrive before Christmas. "
    "How about sending a card as well? I know they would enjoy that.",
    "The doctor can see you on Tuesday morning. Bring your glasses with you. "
    "Are you free at ten? Call me back if that time does not work.",
]


# The passages the pause weights of the sentence ends were tuned on, kept apart from the
# ones above and from the tests.
TUNING_PASSAGES = [
    "I moved to Chicago last year. Do you like living there? The winters are cold but the "
    "summers are lovely. We should visit Boston in May. Where did you put the keys? They are "
    "on the kitchen table.",
    "My sister works at a hospital in Denver. She starts early every morning. Have you met her "
    "husband? He teaches music at the high school. They want to buy a house near the lake.",
    "The meeting is on Tuesday afternoon. Please bring the report with you. Is the projector "
    "working again? I asked the office to check it yesterday. We can start at two o'clock.",
    "What are you doing this weekend? I think I will stay at home and read. The weather should "
    "be nice on Saturday. Maybe we could go for a walk in the park. How about the river trail?",
    "Our train leaves London at nine in the morning. It arrives in Paris before lunch. Did you "
    "book the hotel? I found a small one near the station. It has a garden and a quiet bar.",
    "The children played in the snow all day. Their mother made hot soup for dinner. Why did "
    "the dog run away? It was scared of the loud noise. We found it behind the garage.",
]


def make_files(folder, passages):
    files = []
    for index, text in enumerate(passages):
        path = os.path.join(folder, f"passage-{index}.wav")
        subprocess.run(["text2wave", "-eval", VOICE, "-o", path], input=text.encode(),
                       check=True, capture_output=True)
        files.append((path, text))
    return files


def transcribe(helper, engine, path):
    completed = subprocess.run([helper, "--engine", engine, "--locale", "en-US", "--file", path],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    events = [json.loads(line) for line in completed.stdout.decode().splitlines()]
    if not events or events[-1]["type"] != "final":
        raise RuntimeError(f"{engine} on {path}: {events[-1:] or completed.returncode}")
    return events[-1]["text"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--helper", default=os.path.join(ROOT, "build", "larkspire-dictation"))
    parser.add_argument("--helper-before")
    parser.add_argument("--show", action="store_true", help="print each transcript")
    parser.add_argument("--tuning", action="store_true", help="score the tuning passages")
    options = parser.parse_args()
    helpers = [("after", options.helper)]
    if options.helper_before:
        helpers.insert(0, ("before", options.helper_before))
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder, TUNING_PASSAGES if options.tuning else PASSAGES)
        rows = []
        for label, helper in helpers:
            for engine in ENGINES:
                tally = Tally()
                for path, text in files:
                    written = transcribe(helper, engine, path)
                    if options.show:
                        print(f"{label} {engine}: {written}")
                    tally.add(text, written)
                rows.append((label, engine, tally.scores()))
    names = list(rows[0][2])
    print("| build | engine | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for label, engine, scores in rows:
        print(f"| {label} | `{engine}` | " + " | ".join(f"{scores[n]:.3f}" for n in names) + " |")


if __name__ == "__main__":
    main()
