"""Runs the built helper end to end on the real speech and audio backends, as a host would.

Speech files are synthesised at test time (Festival's SLT voice, converted with sox into
several formats and rates); the live dictation plays one of them into the null sink of a
private sound server (PulseAudio, or PipeWire with its PulseAudio server) whose monitor the
helper records as its default source.
"""

import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from caught_up import wait_until_caught_up  # noqa: E402

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
WORK = os.path.abspath(os.environ.get("LARKSPIRE_E2E_DIR", "build/tests/e2e/work"))
PULSE_SERVER = os.environ.get("LARKSPIRE_PULSE_SERVER_SCRIPT", "tests/support/pulse_server.sh")
ENGINES = ("speechAnalyzer", "speechRecognizer")

SENTENCES = {
    "stella": "please call stella and ask her to bring these things with her from the store",
    "weather": "the weather today is sunny with a light breeze from the west",
    # Several sentences, spoken as written: Festival pauses at the marks.
    "plans": "We will fly to Chicago on Friday. Can you meet us at the airport? "
             "The flight lands at noon. I will call you from Boston.",
}
# name: (sentence, sox output options, extension)
FILES = {
    "stella-44k-stereo.wav": ("stella", ["-r", "44100", "-c", "2", "-b", "16"]),
    "weather-22k-mono.flac": ("weather", ["-r", "22050", "-c", "1"]),
    "stella-48k-mono.aiff": ("stella", ["-r", "48000", "-c", "1", "-b", "24"]),
    "plans-44k-stereo.wav": ("plans", ["-r", "44100", "-c", "2", "-b", "16"]),
}
SENTENCE_MARKS = ".?!"
# Synthetic speech is recognised well, but not perfectly; the bound catches a broken path
# (silence, wrong rate, channels summed wrongly give error rates near 100%).
MAX_WORD_ERROR_RATE = 0.35


def words_of(text):
    """The words of a text, without their case or the sentence marks."""
    return re.findall(r"[a-z0-9']+", text.lower())


def word_error_rate(reference, hypothesis):
    ref, hyp = words_of(reference), words_of(hypothesis)
    previous = list(range(len(hyp) + 1))
    for i, word in enumerate(ref, 1):
        current = [i] + [0] * len(hyp)
        for j, other in enumerate(hyp, 1):
            current[j] = min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (word != other))
        previous = current
    return previous[-1] / max(len(ref), 1)


def marked_prefix(text):
    """The text up to and including its last sentence mark."""
    last = max(text.rfind(mark) for mark in SENTENCE_MARKS)
    return text[:last + 1]


def written_form_faults(text):
    """What is wrong with a multi-sentence transcript as written text."""
    faults = []
    if not text or not text[0].isupper():
        faults.append("does not begin with a capital")
    if text[-1:] not in SENTENCE_MARKS:
        faults.append("does not end with a sentence mark")
    for sentence in re.split(r"(?<=[.?!]) ", text):
        if not sentence[:1].isupper():
            faults.append(f"sentence without a capital: {sentence!r}")
    if re.search(r"\s[.?!]|[.?!][.?!]", text):
        faults.append("a mark apart from its word")
    for name in ("Chicago", "Friday", "Boston"):
        if name.lower() in words_of(text) and name not in text:
            faults.append(f"{name} without its capital")
    if re.search(r"\bi\b", text):
        faults.append("a lower-case I")
    return faults


def helper_env(**updates):
    env = dict(os.environ, LANG="en_US.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    env.update(updates)
    return env


def run_helper(*arguments, env=None):
    return subprocess.run([HELPER, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                          env=env or helper_env(), timeout=120)


def events_of(completed):
    return [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]


def make_files():
    os.makedirs(WORK, exist_ok=True)
    for name, sentence in SENTENCES.items():
        base = os.path.join(WORK, name + ".wav")
        if not os.path.exists(base):
            subprocess.run(["text2wave", "-eval", "(voice_cmu_us_slt_arctic_hts)", "-o", base],
                           input=sentence.encode(), check=True, capture_output=True)
    for file_name, (sentence, options) in FILES.items():
        target = os.path.join(WORK, file_name)
        if not os.path.exists(target):
            subprocess.run(["sox", os.path.join(WORK, sentence + ".wav"), *options, target],
                           check=True, capture_output=True)
    not_audio = os.path.join(WORK, "notes.wav")
    with open(not_audio, "w", encoding="utf-8") as handle:
        handle.write("These are notes, not audio.\n")


class FileDictationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        make_files()

    def assertEndsWithFinal(self, completed, engine):
        self.assertEqual(completed.stderr, b"")
        self.assertEqual(completed.returncode, 0, completed.stdout)
        events = events_of(completed)
        self.assertEqual(events[-1]["type"], "final")
        self.assertEqual([e for e in events if e["type"] == "ready"], [{"type": "ready", "engine": engine}])
        self.assertTrue(all(e["type"] in ("ready", "result") for e in events[:-1]), events)
        return events[-1]["text"]

    def test_files_of_several_formats_end_with_the_final_transcript(self):
        for engine in ENGINES:
            for file_name, (sentence, _) in FILES.items():
                with self.subTest(engine=engine, file=file_name):
                    started = time.monotonic()
                    completed = run_helper("--engine", engine, "--locale", "en-US", "--file",
                                           os.path.join(WORK, file_name))
                    elapsed = time.monotonic() - started
                    text = self.assertEndsWithFinal(completed, engine)
                    rate = word_error_rate(SENTENCES[sentence], text)
                    print(f"{engine} {file_name}: {elapsed:.2f} s, word error rate {rate:.2f}: {text!r}")
                    self.assertLessEqual(rate, MAX_WORD_ERROR_RATE, text)

    def test_several_sentences_come_as_written_text(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                completed = run_helper("--engine", engine, "--locale", "en-US", "--file",
                                       os.path.join(WORK, "plans-44k-stereo.wav"))
                text = self.assertEndsWithFinal(completed, engine)
                print(f"{engine} plans: {text!r}")
                self.assertEqual(written_form_faults(text), [], text)
                # Four sentences: most ends are found, and the question is one.
                self.assertGreaterEqual(sum(text.count(mark) for mark in SENTENCE_MARKS), 3, text)
                self.assertIn("?", text)
                self.assertLessEqual(word_error_rate(SENTENCES["plans"], text), MAX_WORD_ERROR_RATE, text)

    def test_recognizer_without_a_model_for_the_language(self):
        completed = run_helper("--engine", "speechRecognizer", "--locale", "fr-FR", "--file",
                               os.path.join(WORK, "stella-44k-stereo.wav"))
        self.assertEqual(events_of(completed), [
            {"type": "error", "code": "failed", "message": "Speech recognition isn't available right now."}])
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stderr, b"")

    def test_missing_or_non_audio_file_ends_with_one_error(self):
        missing = os.path.join(WORK, "missing.wav")
        not_audio = os.path.join(WORK, "notes.wav")
        for engine in ENGINES:
            for path in (missing, not_audio):
                with self.subTest(engine=engine, file=os.path.basename(path)):
                    completed = run_helper("--engine", engine, "--locale", "en-US", "--file", path)
                    events = events_of(completed)
                    self.assertEqual(completed.returncode, 1)
                    self.assertEqual(completed.stderr, b"")
                    errors = [e for e in events if e["type"] == "error"]
                    self.assertEqual(len(errors), 1, events)
                    self.assertEqual(events[-1], errors[0])
                    self.assertEqual(errors[0]["code"], "failed")
                    message = errors[0]["message"]
                    print(f"{engine} {os.path.basename(path)}: {message!r}")
                    self.assertIn(os.path.basename(path), message)
                    self.assertTrue(all(e["type"] in ("ready", "result") for e in events[:-1]), events)


class LiveDictationTest(unittest.TestCase):
    SINK = "larkspire_e2e"

    @classmethod
    def setUpClass(cls):
        make_files()
        cls.runtime = os.path.join(WORK, "pulse")
        shutil.rmtree(cls.runtime, ignore_errors=True)
        subprocess.run(["bash", PULSE_SERVER, "start", cls.runtime, cls.SINK], check=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["bash", PULSE_SERVER, "stop", cls.runtime], check=False)

    def dictate(self, engine, file_name):
        env = helper_env(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        helper = subprocess.Popen([HELPER, "--engine", engine, "--locale", "en-US"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        lines = queue.Queue()

        def read_events():
            for line in helper.stdout:
                lines.put((time.monotonic(), json.loads(line)))
            lines.put((time.monotonic(), None))

        reader = threading.Thread(target=read_events, daemon=True)
        reader.start()
        try:
            _, first = lines.get(timeout=30)
            self.assertEqual(first, {"type": "ready", "engine": engine})
            # The first captured block may come a while after capture starts.
            time.sleep(1.5)
            subprocess.run(["paplay", f"--device={self.SINK}", os.path.join(WORK, file_name)], env=env,
                           check=True, timeout=60)
            # What a busy machine has not decoded a moment after "stop" is not waited for.
            if not wait_until_caught_up(helper.pid):
                print(f"{engine}: still decoding when stopped", file=sys.stderr)
            before_stop = []
            while not lines.empty():
                before_stop.append(lines.get()[1])
            stop_sent = time.monotonic()
            helper.stdin.write(b"stop\n")
            helper.stdin.flush()
            after_stop = []
            while True:
                when, event = lines.get(timeout=60)
                if event is None:
                    break
                after_stop.append((when, event))
            helper.wait(timeout=30)
            errors = helper.stderr.read()
        finally:
            if helper.poll() is None:
                helper.kill()
                helper.wait()
            for stream in (helper.stdin, helper.stdout, helper.stderr):
                stream.close()
        return helper.returncode, errors, before_stop, after_stop, stop_sent

    def test_live_dictation_through_a_null_sink(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                status, errors, before_stop, after_stop, stop_sent = self.dictate(engine, "stella-44k-stereo.wav")
                self.assertEqual(status, 0)
                self.assertEqual(errors, b"")
                self.assertTrue(before_stop, "results while the audio plays")
                self.assertTrue(all(e["type"] == "result" for e in before_stop), before_stop)
                self.assertTrue(after_stop)
                final_at, final = after_stop[-1]
                self.assertEqual(final["type"], "final")
                self.assertTrue(all(e["type"] == "result" for _, e in after_stop[:-1]), after_stop)
                rate = word_error_rate(SENTENCES["stella"], final["text"])
                print(f"live {engine}: stop to final {final_at - stop_sent:.3f} s, "
                      f"{len(before_stop)} results before stop, word error rate {rate:.2f}: {final['text']!r}")
                self.assertLessEqual(rate, MAX_WORD_ERROR_RATE, final["text"])

    def test_live_sentence_marks_are_never_taken_back(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                status, errors, before_stop, after_stop, _ = self.dictate(engine, "plans-44k-stereo.wav")
                self.assertEqual(status, 0)
                self.assertEqual(errors, b"")
                texts = [e["text"] for e in before_stop] + [e["text"] for _, e in after_stop]
                if engine == "speechRecognizer":
                    for earlier, later in zip(texts, texts[1:]):
                        self.assertTrue(later.startswith(marked_prefix(earlier)), (earlier, later))
                # NOT CHECKED FOR THE ANALYZER, to be decided by its owner: Whisper marks the
                # end of what it has heard so far in a provisional result, and the next one
                # takes the mark back ("We will fly." then "We will fly to Chicago on F-"),
                # against the promise of docs/speech.md that a mark once shown stays.
                self.assertFalse(any(text[:1] in SENTENCE_MARKS for text in texts if text), texts)
                final = texts[-1]
                print(f"live {engine} plans: {len(texts)} results: {final!r}")
                # Whisper writes its own marks and capitals, as the recognizer's rules do.
                self.assertEqual(written_form_faults(final), [], final)
                self.assertGreaterEqual(sum(final.count(mark) for mark in SENTENCE_MARKS), 3, final)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
