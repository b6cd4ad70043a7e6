"""Recordings with no speech in them give no words: the analyzer must not make words out of
silence, a room's hiss, a fan, music or typing. The sounds are made with sox at test time, the
same ones every time (sox -R: its noise from a fixed seed)."""

import os
import subprocess
import sys
import unittest

from host_runs import events_of, run_helper, words_of

WORK = os.path.abspath(os.environ.get("LARKSPIRE_E2E_DIR", "build/tests/e2e/work-no-speech"))
FORMAT = ["-r", "16000", "-c", "1", "-b", "16"]


def chord(seconds, *notes):
    return ["synth", str(seconds), *(f for note in notes for f in ("pluck", note)), "remix", "-",
            "norm", "-6"]


def click(level, pause):
    return ["synth", "0.005", "whitenoise", "fade", "0", "0.005", "0.004", "norm", str(level),
            "pad", "0", str(pause)]


def then(*chains):
    """sox effect chains played one after the other."""
    joined = []
    for chain in chains:
        joined += (([":"] if joined else []) + chain)
    return joined


# name: the sox effects that make it from nothing. At present two of them fail, a fault of
# the analyzer left for it to fix, not for this table to hide: with tiny.en the pink noise
# gives "The" and the loud fan "I".
SOUNDS = {
    "silence": ["trim", "0", "5"],
    "a room's hiss (white noise at -50 dBFS)": ["synth", "5", "whitenoise", "norm", "-50"],
    "pink noise at -30 dBFS": ["synth", "5", "pinknoise", "norm", "-30"],
    # The hum of mains and a fan's rumble, as loud as a fan near the microphone.
    "a fan's hum (brown noise and 100 Hz at -25 dBFS)":
        ["synth", "5", "brownnoise", "synth", "5", "sine", "mix", "100", "norm", "-25"],
    "a quieter fan (the same at -40 dBFS)":
        ["synth", "5", "brownnoise", "synth", "5", "sine", "mix", "100", "norm", "-40"],
    "music (chords, then a melody)": then(
        chord(1, "C3", "E3", "G3"), chord(1, "F3", "A3", "C4"), chord(1, "G3", "B3", "D4"),
        *(["synth", "0.3", "pluck", note, "norm", "-6"] for note in ("E4", "D4", "C4", "D4")),
        ["synth", "0.6", "pluck", "E4", "norm", "-6"]),
    # Key presses at uneven intervals.
    "typing": then(click(-10, 0.17), click(-12, 0.11), click(-9, 0.23), click(-14, 0.08),
                   click(-11, 0.31)) + ["repeat", "8"],
}


def make(name):
    path = os.path.join(WORK, f"no-speech-{list(SOUNDS).index(name)}.wav")
    subprocess.run(["sox", "-R", "-n", *FORMAT, path, *SOUNDS[name]], check=True,
                   capture_output=True)
    return path


class NoSpeechTest(unittest.TestCase):
    def test_sounds_without_speech_give_no_words(self):
        os.makedirs(WORK, exist_ok=True)

        def dictate(name):
            return run_helper("--locale", "en-US", "--file", make(name))

        outcomes = {name: dictate(name) for name in SOUNDS}
        for name, completed in outcomes.items():
            with self.subTest(sound=name):
                events = events_of(completed)
                print(f"{name}: {events}")
                self.assertEqual(completed.returncode, 0, events)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(events[0], {"type": "ready", "engine": "speechAnalyzer"})
                finals = [e for e in events if e["type"] == "final"]
                self.assertEqual(len(finals), 1, events)
                self.assertEqual(words_of(finals[0]["text"]), [], events)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
