"""A copy of the speech models with one file damaged, for every file and every kind of damage:
the recognizer's PocketSphinx files, and the analyzer's Whisper model in the host's folder. The
probe gives exactly one answer, and a file dictation exactly one terminal line, the matching
status, no signal and nothing on standard error, within a few seconds, never a hang."""

import os
import random
import shutil
import struct
import subprocess
import tempfile
import unittest
import wave
from concurrent.futures import ThreadPoolExecutor

from fault_support import HELPER, SAMPLE, HelperFaultCase, helper_env, parse_events

INSTALLED = os.environ.get("LARKSPIRE_MODEL_DIR", "/usr/share/pocketsphinx/model")
TAG = "en-us"
# Every file of the model that the library reads, relative to the model's own folder.
FILES = [f"{TAG}/{name}" for name in
         ("mdef", "means", "variances", "transition_matrices", "sendump", "feat.params",
          "noisedict")] + [f"cmudict-{TAG}.dict", f"{TAG}.lm.bin"]
DAMAGES = ("truncated", "random bytes", "folder", "fifo", "unreadable")
# Damage that the cheap checks of the files can't see: the library reads these files as text
# or checks them itself, so they load or fail to load, and the probe may say yes.
LOADS_OR_FAILS = {(f"{TAG}/feat.params", "random bytes"), (f"{TAG}/noisedict", "random bytes"),
                  (f"{TAG}/noisedict", "truncated"), (f"{TAG}/feat.params", "truncated"),
                  (f"cmudict-{TAG}.dict", "random bytes"), (f"cmudict-{TAG}.dict", "truncated"),
                  (f"{TAG}.lm.bin", "random bytes"), (f"{TAG}.lm.bin", "truncated"),
                  # The scores it holds carry no checksum.
                  (f"{TAG}/sendump", "random bytes")}
# A damaged model is refused at once or fails while loading: a run ends well within this.
RUN_LIMIT = 30
# The probe names the analyzer, whose models are not the PocketSphinx files, whatever the state
# of those; it reads no model file at all.
ANALYZER = {"available": True, "engine": "speechAnalyzer"}
RECOGNIZER = "speechRecognizer"
NOT_LOADED = "The speech model for en-US couldn't be loaded."
MESSAGES = {"This language isn't supported.", "Speech recognition isn't available right now.",
            NOT_LOADED}


def link_copy(source, target):
    """The model's folders as real folders, its files as links to the installed ones: one
    file can be damaged without copying the 30 MB of the others."""
    os.makedirs(target)
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if os.path.isdir(path):
            link_copy(path, os.path.join(target, name))
        else:
            os.symlink(path, os.path.join(target, name))


def damage(path, kind, rng):
    original = os.path.realpath(path)
    os.unlink(path)
    if kind == "folder":
        os.mkdir(path)
    elif kind == "fifo":
        os.mkfifo(path)
    elif kind == "unreadable":
        # The tests run as root, whom no permission stops: a link to nothing is the file that
        # can't be read.
        os.symlink(path + ".gone", path)
    else:
        with open(original, "rb") as f:
            data = bytearray(f.read())
        if kind == "truncated":
            data = data[:2048]
        else:
            third = len(data) // 3
            data[third:2 * third] = rng.randbytes(third)
        with open(path, "wb") as f:
            f.write(data)


def rename_words(path):
    """A dictionary of the same pronunciations under other names: every entry loads, and
    none is a word of the language model."""
    original = os.path.realpath(path)
    os.unlink(path)
    with open(original, "rb") as source, open(path, "wb") as target:
        for line in source:
            target.write(b"zz" + line)


def run_helper(arguments, models, limit=RUN_LIMIT, **env_updates):
    """(events, status, standard error) of one run; a run past the limit is killed and
    reported as a hang."""
    helper = subprocess.Popen([HELPER, *arguments],
                              env=helper_env(LARKSPIRE_SPEECH_MODELS=models, **env_updates),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    try:
        stdout, stderr = helper.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        helper.kill()
        stdout, stderr = helper.communicate()
        return parse_events(stdout), "hang", stderr
    return parse_events(stdout), helper.returncode, stderr


def refuse_setting(path):
    """A value the library can't read: it prints its whole table of settings (42 lines)
    straight to standard error, past its logging settings, and goes on with the default."""
    original = os.path.realpath(path)
    os.unlink(path)
    with open(original, "rb") as source, open(path, "wb") as target:
        target.write(source.read().replace(b"-varnorm no", b"-varnorm maybe"))


def too_few_matrices(path):
    """Transition matrices sound in themselves (header, counts, checksum), but fewer than the
    model definition names: nothing checks one file against another, and the library ends the
    process once it decodes."""
    original = os.path.realpath(path)
    os.unlink(path)
    with open(original, "rb") as f:
        data = f.read()
    header_end = data.index(b"endhdr\n") + 7
    matrices = 10
    values = struct.unpack_from(f"<{matrices * 12}I", data, header_end + 20)
    body = struct.pack("<4i", matrices, 3, 4, matrices * 12) + struct.pack(
        f"<{matrices * 12}I", *values)
    checksum = 0
    for (word,) in struct.iter_unpack("<I", body):
        checksum = (((checksum << 20) | (checksum >> 12)) + word) & 0xFFFFFFFF
    with open(path, "wb") as f:
        f.write(data[:header_end] + struct.pack("<I", 0x11223344) + body +
                struct.pack("<I", checksum))


def first_seconds(source, seconds, path):
    """The start of a speech file: enough to decode, short enough to keep the table fast."""
    with wave.open(source, "rb") as speech:
        params = speech.getparams()
        frames = speech.readframes(int(seconds * params.framerate))
    with wave.open(path, "wb") as clip:
        clip.setparams(params)
        clip.writeframes(frames)
    return path


class DamagedModelTest(HelperFaultCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="larkspire-faults-model-")
        cls.speech = first_seconds(SAMPLE, 2.0, os.path.join(cls.folder, "speech.wav"))
        rng = random.Random(19)
        cls.cases = []
        for file in FILES:
            for kind in DAMAGES:
                models = os.path.join(cls.folder, f"{file.replace('/', '-')}-{kind}")
                link_copy(os.path.join(INSTALLED, TAG), os.path.join(models, TAG))
                damage(os.path.join(models, TAG, file), kind, rng)
                cls.cases.append((file, kind, models))
        unusable = os.path.join(cls.folder, "other-words")
        link_copy(os.path.join(INSTALLED, TAG), os.path.join(unusable, TAG))
        rename_words(os.path.join(unusable, TAG, f"cmudict-{TAG}.dict"))
        cls.unusable = [("a dictionary cut to its first 2 KB", (f"cmudict-{TAG}.dict", "truncated")),
                        ("a dictionary of none of the language model's words", ("other words",))]
        refused = os.path.join(cls.folder, "refused-setting")
        link_copy(os.path.join(INSTALLED, TAG), os.path.join(refused, TAG))
        refuse_setting(os.path.join(refused, TAG, TAG, "feat.params"))
        mismatched = os.path.join(cls.folder, "too-few-matrices")
        link_copy(os.path.join(INSTALLED, TAG), os.path.join(mismatched, TAG))
        too_few_matrices(os.path.join(mismatched, TAG, TAG, "transition_matrices"))
        runs = [(case, arguments)
                for case in cls.cases + [("other words", None, unusable),
                                         ("refused setting", None, refused),
                                         ("too few matrices", None, mismatched)]
                for arguments in [["--check"], ["--engine", RECOGNIZER, "--file", cls.speech]]]
        # A run that loads the model keeps one core busy; two at a time use both.
        with ThreadPoolExecutor(max_workers=2) as pool:
            outcomes = pool.map(lambda run: run_helper(run[1], run[0][2]), runs)
            cls.outcomes = {(tuple(c for c in case[:2] if c), tuple(arguments)): outcome
                            for (case, arguments), outcome in zip(runs, outcomes)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_probe_answers_once_for_the_analyzer(self):
        for file, kind, _ in self.cases:
            with self.subTest(file=file, damage=kind):
                events, status, stderr = self.outcomes[((file, kind), ("--check",))]
                self.assertEqual(status, 0, events)
                self.assertEqual(stderr, b"")
                self.assertEqual(events, [ANALYZER])

    def test_a_file_dictation_ends_in_exactly_one_line(self):
        for file, kind, _ in self.cases:
            with self.subTest(file=file, damage=kind):
                events, status, stderr = self.outcomes[
                    ((file, kind), ("--engine", RECOGNIZER, "--file", self.speech))]
                self.assertNotEqual(status, "hang", events)
                self.assertNoSignal(status)
                self.assertEqual(stderr, b"")
                self.assertTrue(events, "no line at all")
                kind_of_end = events[-1].get("type")
                self.assertIn(kind_of_end, ("final", "error"), events)
                self.assertEndsWithOne(events, kind_of_end, status)
                if kind_of_end == "error":
                    self.assertIn(events[-1]["message"], MESSAGES)
                if (file, kind) not in LOADS_OR_FAILS:
                    # Refused before anything is loaded: not even "ready".
                    self.assertEqual(len(events), 1, events)
                    self.assertEqual(kind_of_end, "error")

    def test_a_model_that_loads_but_cannot_recognise_is_a_failure_not_an_empty_final(self):
        for name, case in self.unusable:
            with self.subTest(name):
                events, status, stderr = self.outcomes[
                    (case, ("--engine", RECOGNIZER, "--file", self.speech))]
                self.assertEqual(events[-1], {"type": "error", "code": "failed",
                                              "message": NOT_LOADED}, events)
                self.assertEqual(status, 1)
                self.assertEqual(stderr, b"")

    def test_what_the_library_prints_never_reaches_standard_error(self):
        events, status, stderr = self.outcomes[
            (("refused setting",), ("--engine", RECOGNIZER, "--file", self.speech))]
        self.assertEqual(stderr, b"")
        self.assertEndsWithOne(events, "final", status)

    def test_a_library_that_ends_the_process_still_leaves_one_error_line(self):
        events, status, stderr = self.outcomes[
            (("too few matrices",), ("--engine", RECOGNIZER, "--file", self.speech))]
        self.assertNotEqual(status, "hang", events)
        self.assertNoSignal(status)
        self.assertEqual(stderr, b"")
        self.assertEndsWithOne(events, "error", status)
        self.assertEqual(events[-1]["message"], "The dictation failed unexpectedly.")


if __name__ == "__main__":
    unittest.main()
