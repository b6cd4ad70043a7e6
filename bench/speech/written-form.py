#!/usr/bin/env python3
"""Transcripts as written text: how close each engine's final transcript comes to the text
people would write, on multi-sentence passages of our own spoken by Festival's slt voice.

  bench/speech/written-form.py [--helper build/larkspire-dictation] [--helper-before PATH]
                               [--passages held-out|tuning|numbers|numbers-later|numbers-tuning]
                               [--engine speechRecognizer]

For each engine (`--file`, the "final" line) it prints, over all passages together:
- the word error rate, ignoring case and sentence marks;
- the written-form error rate: the same over tokens that keep their case, with . ? ! as
  tokens of their own;
- sentence-end precision, recall and F1 on the words that the alignment pairs up;
- the share of right marks among the ends found there;
- the share of correctly heard words whose capitalisation is right;
- number tokens ("7:15", "$25", "1984", "555-0142"): in the reference, written, written
  exactly as in the reference where the alignment pairs them, and so precision and recall.
With --helper-before, the same for another build (the helper before a change) beside it.
That build is scored against the passages as spoken, every number in words, as it writes
them; the current one against the passages as written, numbers in digits.
--passages chooses the passages: the eight held out from all tuning (the default), the six
the sentence-end weights were tuned on, or those full of numbers, held out ("numbers") or
the ones the number rules were tried on while they were written ("numbers-tuning");
"numbers-later" is the last batch of the held-out number passages on its own.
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
# Where a passage holds a number, it is a pair: as spoken (numbers in words) and as written.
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
    ("I was born in Texas but I grew up in Ohio. We moved when I was ten. "
     "Did your family move a lot? We stayed in the same house for years.",
     "I was born in Texas but I grew up in Ohio. We moved when I was 10. "
     "Did your family move a lot? We stayed in the same house for years."),
    "Please send the letter to the office in Houston. It should arrive before Christmas. "
    "How about sending a card as well? I know they would enjoy that.",
    ("The doctor can see you on Tuesday morning. Bring your glasses with you. "
     "Are you free at ten? Call me back if that time does not work.",
     "The doctor can see you on Tuesday morning. Bring your glasses with you. "
     "Are you free at 10? Call me back if that time does not work."),
]


# The passages the pause weights of the sentence ends were tuned on, kept apart from the
# ones above and from the tests.
TUNING_PASSAGES = [
    "I moved to Chicago last year. Do you like living there? The winters are cold but the "
    "summers are lovely. We should visit Boston in May. Where did you put the keys? They are "
    "on the kitchen table.",
    "My sister works at a hospital in Denver. She starts early every morning. Have you met her "
    "husband? He teaches music at the high school. They want to buy a house near the lake.",
    ("The meeting is on Tuesday afternoon. Please bring the report with you. Is the projector "
     "working again? I asked the office to check it yesterday. We can start at two o'clock.",
     "The meeting is on Tuesday afternoon. Please bring the report with you. Is the projector "
     "working again? I asked the office to check it yesterday. We can start at 2 o'clock."),
    "What are you doing this weekend? I think I will stay at home and read. The weather should "
    "be nice on Saturday. Maybe we could go for a walk in the park. How about the river trail?",
    "Our train leaves London at nine in the morning. It arrives in Paris before lunch. Did you "
    "book the hotel? I found a small one near the station. It has a garden and a quiet bar.",
    "The children played in the snow all day. Their mother made hot soup for dinner. Why did "
    "the dog run away? It was scared of the loud noise. We found it behind the garage.",
]


# Numbers of every kind the written form puts in digits, and words that only look like numbers,
# as (spoken, written). The rules were tried on the first set while they were written; the
# second was kept apart and run only to measure.
NUMBER_TUNING_PASSAGES = [
    ("The train leaves at seven fifteen and arrives at nine thirty. I paid twenty five dollars "
     "for the ticket. One of them was late again.",
     "The train leaves at 7:15 and arrives at 9:30. I paid $25 for the ticket. One of them was "
     "late again."),
    ("My number is five five five zero one four two. Call me after six o'clock. The office is "
     "on the twenty first floor.",
     "My number is 555-0142. Call me after 6 o'clock. The office is on the 21st floor."),
    ("She was born in nineteen eighty four. Prices went up by twelve percent last year. The bag "
     "weighs three point five kilograms.",
     "She was born in 1984. Prices went up by 12% last year. The bag weighs 3.5 kilograms."),
    ("The shirt costs nine dollars and ninety nine cents. We invited two hundred and fifty "
     "people. Only three books were left on the shelf.",
     "The shirt costs $9.99. We invited 250 people. Only three books were left on the shelf."),
    ("The meeting is on the third of May. We moved here in two thousand and nine. The new car "
     "cost one thousand two hundred dollars more.",
     "The meeting is on the 3rd of May. We moved here in 2009. The new car cost $1,200 more."),
    ("Please call four one five five five five oh one four two before noon. The river is sixty "
     "miles long. No one asked for a second opinion.",
     "Please call (415) 555-0142 before noon. The river is 60 miles long. No one asked for a "
     "second opinion."),
]

NUMBER_PASSAGES = [
    ("The bus comes at eight forty five every morning. A coffee costs four dollars and fifty "
     "cents here. We waited for thirty minutes in the rain.",
     "The bus comes at 8:45 every morning. A coffee costs $4.50 here. We waited for 30 minutes "
     "in the rain."),
    ("My grandfather was born in nineteen thirty two. He lived on the fourteenth floor for many "
     "years. He had four children and eleven grandchildren.",
     "My grandfather was born in 1932. He lived on the 14th floor for many years. He had four "
     "children and 11 grandchildren."),
    ("The store closes at ten o'clock tonight. Sales fell by eight percent in June. The box is "
     "two point five meters wide.",
     "The store closes at 10 o'clock tonight. Sales fell by 8% in June. The box is 2.5 meters "
     "wide."),
    ("You can reach me at five five five two three eight one. The party is on June the "
     "twelfth. About one hundred and twenty guests will come.",
     "You can reach me at 555-2381. The party is on June the 12th. About 120 guests will come."),
    ("The rent went up to one thousand five hundred dollars. We paid seventy five cents for a "
     "stamp. Which one do you like the most?",
     "The rent went up to $1,500. We paid 75 cents for a stamp. Which one do you like the "
     "most?"),
    ("The school opened in eighteen ninety five. It has fifteen classrooms and a small library. "
     "Lessons start at eight ten and end at three twenty.",
     "The school opened in 1895. It has 15 classrooms and a small library. Lessons start at "
     "8:10 and end at 3:20."),
    ("Call the hotel at two one two five five five oh one nine eight. The room costs one "
     "hundred and ten dollars a night. The view from the thirtieth floor is great.",
     "Call the hotel at (212) 555-0198. The room costs $110 a night. The view from the 30th "
     "floor is great."),
    ("The flight departs at six forty and lands at eleven fifteen. Each bag can weigh up to "
     "twenty three kilograms. I booked the seats on the fifth of March.",
     "The flight departs at 6:40 and lands at 11:15. Each bag can weigh up to 23 kilograms. I "
     "booked the seats on the 5th of March."),
    ("Our team won sixty two games last season. Tickets cost fifteen dollars for adults. The "
     "stadium was built in nineteen seventy one.",
     "Our team won 62 games last season. Tickets cost $15 for adults. The stadium was built in "
     "1971."),
    ("Interest rates rose to four point two five percent. My brother lives at number eighteen. "
     "He moved there in twenty twenty one.",
     "Interest rates rose to 4.25%. My brother lives at number 18. He moved there in 2021."),
    ("Please text me at five five five nine eight seven six. The package weighs two pounds. We "
     "drove two hundred and thirty miles yesterday.",
     "Please text me at 555-9876. The package weighs 2 pounds. We drove 230 miles yesterday."),
    ("The museum opens at nine o'clock on Sundays. Entry is twelve dollars and fifty cents. "
     "Around forty percent of visitors are children.",
     "The museum opens at 9 o'clock on Sundays. Entry is $12.50. Around 40% of visitors are "
     "children."),
    ("My daughter turned sixteen in April. Her birthday is on April the ninth. She wants a bike "
     "that costs three hundred dollars.",
     "My daughter turned 16 in April. Her birthday is on April the 9th. She wants a bike that "
     "costs $300."),
    ("The report lists thirty five thousand homes. Only two of them were sold in the first "
     "week. Call nine one seven five five five two four six eight for details.",
     "The report lists 35,000 homes. Only two of them were sold in the first week. Call (917) "
     "555-2468 for details."),
    ("The lecture begins at ten forty and lasts ninety minutes. A notebook costs three dollars "
     "and twenty five cents. The hall holds four hundred students.",
     "The lecture begins at 10:40 and lasts 90 minutes. A notebook costs $3.25. The hall holds "
     "400 students."),
    ("My phone number is five five five three one seven two. Please call before eight o'clock. "
     "I will be home on the nineteenth of July.",
     "My phone number is 555-3172. Please call before 8 o'clock. I will be home on the 19th of "
     "July."),
    ("The town was founded in seventeen eighty nine. Today it has forty thousand people. Taxes "
     "went up by six percent this year.",
     "The town was founded in 1789. Today it has 40,000 people. Taxes went up by 6% this year."),
    ("The bridge is one point two kilometers long. It took eleven years to build. Which one of "
     "the roads is faster?",
     "The bridge is 1.2 kilometers long. It took 11 years to build. Which one of the roads is "
     "faster?"),
    ("The dinner was sixty eight dollars for two people. We left at nine forty five. The waiter "
     "said it was his twenty second night at work.",
     "The dinner was $68 for two people. We left at 9:45. The waiter said it was his 22nd night "
     "at work."),
    ("Send the form to our office at three one two five five five zero eight nine four. The "
     "deadline is October the fifteenth. We expect about seventy replies.",
     "Send the form to our office at (312) 555-0894. The deadline is October the 15th. We "
     "expect about 70 replies."),
]

# Written after the number rules were last changed, and measured once, as passages the rules
# had never seen.
NUMBER_PASSAGES_LATER = [
    ("The meeting starts at nine fifteen tomorrow. We need twelve chairs for the guests. The "
     "coffee costs two dollars and forty cents.",
     "The meeting starts at 9:15 tomorrow. We need 12 chairs for the guests. The coffee costs "
     "$2.40."),
    ("My aunt moved to Boston in nineteen sixty eight. She lived on the eleventh floor of a tall "
     "building. Her rent was four hundred dollars a month.",
     "My aunt moved to Boston in 1968. She lived on the 11th floor of a tall building. Her rent "
     "was $400 a month."),
    ("You can call the clinic at five five five four seven two nine. It opens at eight o'clock. "
     "The doctor sees about thirty patients a day.",
     "You can call the clinic at 555-4729. It opens at 8 o'clock. The doctor sees about 30 "
     "patients a day."),
    ("The price dropped by fifteen percent in one week. Each box holds twenty four bottles. Only "
     "one of them was broken.",
     "The price dropped by 15% in one week. Each box holds 24 bottles. Only one of them was "
     "broken."),
    ("The trail is seven point three miles long. We started walking at six forty five. It took "
     "us nearly three hours.",
     "The trail is 7.3 miles long. We started walking at 6:45. It took us nearly three hours."),
    ("Her wedding is on the twenty fourth of August. They invited one hundred and eighty guests. "
     "The cake alone cost six hundred dollars.",
     "Her wedding is on the 24th of August. They invited 180 guests. The cake alone cost $600."),
    ("Please call our office at six one seven five five five zero two three one. We are open "
     "until five thirty on weekdays. Ask for the second desk on the left.",
     "Please call our office at (617) 555-0231. We are open until 5:30 on weekdays. Ask for the "
     "second desk on the left."),
    ("The old church was built in sixteen fifty. The tower is forty meters high. About two "
     "thousand people visit it each year.",
     "The old church was built in 1650. The tower is 40 meters high. About 2,000 people visit it "
     "each year."),
    ("I bought a laptop for eight hundred and fifty dollars. The battery lasts ten hours. My old "
     "one lasted only four.",
     "I bought a laptop for $850. The battery lasts 10 hours. My old one lasted only four."),
    ("The bakery sells bread for three dollars and seventy five cents. It closes at seven thirty "
     "in the evening. About ninety percent of the flour comes from local farms.",
     "The bakery sells bread for $3.75. It closes at 7:30 in the evening. About 90% of the flour "
     "comes from local farms."),
    ("We have lived here since two thousand and fifteen. Our street has sixty houses. The nearest "
     "shop is half a mile away.",
     "We have lived here since 2015. Our street has 60 houses. The nearest shop is half a mile "
     "away."),
    ("The race is on May the fourth. Runners pay twenty dollars to enter. Last year the winner "
     "finished in fifty two minutes.",
     "The race is on May the 4th. Runners pay $20 to enter. Last year the winner finished in 52 "
     "minutes."),
]

PASSAGE_SETS = {
    "held-out": PASSAGES,
    "tuning": TUNING_PASSAGES,
    "numbers": NUMBER_PASSAGES + NUMBER_PASSAGES_LATER,
    "numbers-later": NUMBER_PASSAGES_LATER,
    "numbers-tuning": NUMBER_TUNING_PASSAGES,
}


def make_files(folder, passages):
    """[(audio path, text as spoken, text as written)]"""
    files = []
    for index, passage in enumerate(passages):
        spoken, written = passage if isinstance(passage, tuple) else (passage, passage)
        path = os.path.join(folder, f"passage-{index}.wav")
        subprocess.run(["text2wave", "-eval", VOICE, "-o", path], input=spoken.encode(),
                       check=True, capture_output=True)
        files.append((path, spoken, written))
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
    parser.add_argument("--passages", choices=PASSAGE_SETS, default="held-out")
    parser.add_argument("--engine", choices=ENGINES, action="append",
                        help="only this engine (may be given twice); both by default")
    options = parser.parse_args()
    engines = options.engine or ENGINES
    helpers = [("after", options.helper)]
    if options.helper_before:
        helpers.insert(0, ("before", options.helper_before))
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder, PASSAGE_SETS[options.passages])
        rows = []
        for label, helper in helpers:
            for engine in engines:
                tally = Tally()
                for path, spoken, reference in files:
                    written = transcribe(helper, engine, path)
                    if options.show:
                        print(f"{label} {engine}: {written}")
                    tally.add(spoken if label == "before" else reference, written)
                rows.append((label, engine, tally.scores()))
    names = list(rows[0][2])
    print("| build | engine | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for label, engine, scores in rows:
        cells = (f"{scores[n]}" if isinstance(scores[n], int) else f"{scores[n]:.3f}" for n in names)
        print(f"| {label} | `{engine}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
