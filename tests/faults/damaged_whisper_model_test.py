"""The analyzer's Whisper model damaged in the host's folder (LARKSPIRE_SPEECH_MODELS), in
every way a copy can be: the helper never crashes or hangs. What the checks of a model file
find is passed over for the next folder: with the model installed in the cache, the dictation
uses that one; with none there and no network, it ends with one error that says the model
isn't installed. A file that passes the checks with wrong values in its tensors is loaded,
and whatever it dictates ends as one line."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from fault_support import HELPER, SAMPLE, HelperFaultCase, helper_env, parse_events
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from whisper_model_file import with_values  # noqa: E402

INSTALLED_CACHE = os.environ["XDG_CACHE_HOME"]
INSTALLED = os.path.join(INSTALLED_CACHE, "larkspire", "models", "ggml-tiny.en.bin")
NAME = "ggml-tiny.en.bin"
# A run that takes longer on a loaded machine is taken to hang.
RUN_LIMIT = 300
SAMPLE_WORDS = {"call", "tomorrow", "morning", "meet", "station", "noon"}
MISSING = "The speech model tiny.en isn't installed"


def damaged(data, kind, rng):
    """The bytes of the damaged file, or None for a damage that is no file of bytes."""
    if kind == "truncated":
        return data[:len(data) // 2]
    if kind == "empty":
        return b""
    if kind == "random bytes in the middle":
        third = len(data) // 3
        return data[:third] + rng.randbytes(third) + data[2 * third:]
    if kind == "random header":
        return data[:4] + rng.randbytes(44) + data[48:]
    if kind == "not a model":
        return b"version https://git-lfs.github.com/spec/v1\noid sha256:0\nsize 77704715\n"
    if kind == "zeroed values":
        return with_values(data, lambda t: bytes(4 if t == 0 else 2))
    if kind == "values not a number":
        return with_values(data, lambda t: b"\x00\x00\xc0\x7f" if t == 0 else b"\x00\x7e")
    return None


# Damage the checks find, and damage that they cannot: sound tensors of wrong values.
REFUSED = ("truncated", "empty", "random bytes in the middle", "random header", "not a model",
           "folder", "named pipe", "dangling link")
LOADED = ("zeroed values", "values not a number")


def make_folder(folder, kind, data, rng):
    os.makedirs(folder)
    path = os.path.join(folder, NAME)
    if kind == "folder":
        os.mkdir(path)
    elif kind == "named pipe":
        os.mkfifo(path)
    elif kind == "dangling link":
        os.symlink(path + ".gone", path)
    else:
        with open(path, "wb") as f:
            f.write(damaged(data, kind, rng))


def run_helper(arguments, env):
    helper = subprocess.Popen([HELPER, *arguments], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        stdout, stderr = helper.communicate(timeout=RUN_LIMIT)
    except subprocess.TimeoutExpired:
        helper.kill()
        stdout, stderr = helper.communicate()
        return parse_events(stdout), "hang", stderr
    return parse_events(stdout), helper.returncode, stderr


class DamagedWhisperModelTest(HelperFaultCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="larkspire-faults-whisper-")
        with open(INSTALLED, "rb") as f:
            data = f.read()
        rng = random.Random(23)
        empty_cache = os.path.join(cls.folder, "empty-cache")
        runs = []
        for kind in REFUSED + LOADED:
            models = os.path.join(cls.folder, kind.replace(" ", "-"))
            make_folder(models, kind, data, rng)
            for cache in (INSTALLED_CACHE, empty_cache):
                runs.append((kind, cache, ["--check"], models))
                runs.append((kind, cache, ["--locale", "en-US", "--file", SAMPLE], models))

        def outcome(run):
            kind, cache, arguments, models = run
            # The environment's hub is an address where nothing answers.
            return run_helper(arguments, helper_env(LARKSPIRE_SPEECH_MODELS=models,
                                                    XDG_CACHE_HOME=cache))

        # One at a time: a run that loads the model keeps the cores of the test busy.
        cls.outcomes = {}
        for run in runs:
            kind, cache, arguments, _ = run
            cls.outcomes[(kind, cache == INSTALLED_CACHE, arguments[0])] = outcome(run)
        cls.empty_cache = empty_cache

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def assertOneLine(self, events, status, stderr):
        self.assertNotEqual(status, "hang", events)
        self.assertNoSignal(status)
        self.assertEqual(stderr, b"")
        self.assertTrue(events, "no line at all")
        self.assertEndsWithOne(events, events[-1].get("type"), status)

    def test_the_probe_answers_once_and_reads_no_model(self):
        for (kind, installed, first), (events, status, stderr) in self.outcomes.items():
            if first != "--check":
                continue
            with self.subTest(damage=kind, installed_in_the_cache=installed):
                self.assertEqual(events, [{"available": True, "engine": "speechAnalyzer"}])
                self.assertEqual((status, stderr), (0, b""))

    def test_a_refused_copy_gives_way_to_the_cache_or_to_one_error(self):
        for kind in REFUSED:
            for installed in (True, False):
                with self.subTest(damage=kind, installed_in_the_cache=installed):
                    events, status, stderr = self.outcomes[(kind, installed, "--locale")]
                    self.assertOneLine(events, status, stderr)
                    if installed:
                        self.assertEqual(events[-1]["type"], "final", events)
                        heard = set(events[-1]["text"].lower().replace(".", " ").split())
                        self.assertGreaterEqual(len(heard & SAMPLE_WORDS), 4, events)
                    else:
                        self.assertEqual(len(events), 1, events)
                        self.assertIn(MISSING, events[0]["message"])
        # The failed installations left nothing but their lock.
        leftovers = os.listdir(os.path.join(self.empty_cache, "larkspire", "models"))
        self.assertEqual([name for name in leftovers if not name.endswith(".lock")], [])

    def test_sound_tensors_of_wrong_values_dictate_without_a_crash(self):
        for kind in LOADED:
            for installed in (True, False):
                with self.subTest(damage=kind, installed_in_the_cache=installed):
                    events, status, stderr = self.outcomes[(kind, installed, "--locale")]
                    self.assertOneLine(events, status, stderr)
                    # The host's copy is loaded, found sound, whatever the cache holds.
                    self.assertEqual(events[0], {"type": "ready", "engine": "speechAnalyzer"})
                    print(f"{kind}: {events[-1]}")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
