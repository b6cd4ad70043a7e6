"""The helper with its models in a folder named by LARKSPIRE_SPEECH_MODELS, as a host that
bundles its own model would start it."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
SAMPLE = os.environ.get("LARKSPIRE_SAMPLE", "samples/dictation-sample.wav")
BUILT_IN_MODELS = subprocess.run(["pkg-config", "--variable=modeldir", "pocketsphinx"],
                                 capture_output=True, text=True, check=True).stdout.strip()
ANALYZER = {"available": True, "engine": "speechAnalyzer"}
# Words of the sample that the English models hear reliably.
SAMPLE_WORDS = {"call", "tomorrow", "morning", "meet", "station", "noon"}
# The cache of the test model, installed by the whisper_model fixture.
INSTALLED_WHISPER = os.path.join(os.environ.get("XDG_CACHE_HOME", ""), "larkspire", "models",
                                 "ggml-tiny.en.bin")


def run(models, *arguments, **env_updates):
    env = dict(os.environ, LANG="en_US.UTF-8", LARKSPIRE_SPEECH_MODELS=models, **env_updates)
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    completed = subprocess.run([HELPER, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                               env=env, timeout=120)
    events = [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]
    return completed, events


def heard_words(events):
    return set(re.findall(r"[a-z']+", events[-1]["text"].lower()))


class TemporaryFolders(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="larkspire-models-")
        self.addCleanup(shutil.rmtree, self.work)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path


class ModelFolderTest(TemporaryFolders):
    def test_a_folder_without_a_usable_model(self):
        """The recognizer has no model there and fails; the analyzer, whose models also come
        from the cache, still serves the locale and dictates."""
        empty = self.folder("empty")
        incomplete = self.folder("incomplete")
        # The acoustic model and language model without the dictionary.
        shutil.copytree(os.path.join(BUILT_IN_MODELS, "en-us", "en-us"),
                        os.path.join(incomplete, "en-us", "en-us"))
        os.symlink(os.path.join(BUILT_IN_MODELS, "en-us", "en-us.lm.bin"),
                   os.path.join(incomplete, "en-us", "en-us.lm.bin"))
        a_file = os.path.join(self.work, "a-file")
        with open(a_file, "w") as f:
            f.write("not a folder\n")
        for models in (empty, incomplete, a_file, os.path.join(self.work, "missing")):
            for arguments in (["--check"], ["--check", "--locale", "en-US"]):
                with self.subTest(models=models, arguments=arguments):
                    completed, events = run(models, *arguments)
                    self.assertEqual(events, [ANALYZER])
                    self.assertEqual(completed.returncode, 0)
                    self.assertEqual(completed.stderr, b"")
            with self.subTest(models=models, engine="speechRecognizer"):
                completed, events = run(models, "--locale", "en-US", "--engine", "speechRecognizer",
                                        "--file", SAMPLE)
                self.assertEqual([(e["type"], e["code"]) for e in events], [("error", "failed")])
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stderr, b"")
        completed, events = run(empty, "--locale", "en-US", "--file", SAMPLE)
        self.assertEqual(completed.returncode, 0, events)
        self.assertEqual(events[-1]["type"], "final", events)
        self.assertGreaterEqual(len(heard_words(events) & SAMPLE_WORDS), 4, events[-1]["text"])


class MovedModelTest(TemporaryFolders):
    """Whole dictations: registered apart from the probes, which sanitizer builds also run."""

    def test_models_moved_to_another_folder_are_found_and_dictate(self):
        # Both engines' models side by side, each in its own layout; with an empty cache and
        # no hub, what dictates is what the folder holds.
        moved = self.folder("bundled")
        shutil.copytree(os.path.join(BUILT_IN_MODELS, "en-us"), os.path.join(moved, "en-us"))
        shutil.copyfile(INSTALLED_WHISPER, os.path.join(moved, "ggml-tiny.en.bin"))
        cache = os.path.join(self.work, "cache")
        completed, events = run(moved, "--check", "--locale", "en-US", XDG_CACHE_HOME=cache)
        self.assertEqual(events, [ANALYZER])
        for engine in ("speechAnalyzer", "speechRecognizer"):
            with self.subTest(engine=engine):
                completed, events = run(moved, "--locale", "en-US", "--engine", engine, "--file",
                                        SAMPLE, XDG_CACHE_HOME=cache)
                self.assertEqual(completed.returncode, 0, events)
                self.assertEqual([event["type"] for event in events][-1], "final")
                self.assertGreaterEqual(len(heard_words(events) & SAMPLE_WORDS), 4,
                                        events[-1]["text"])
        self.assertFalse(os.path.exists(os.path.join(cache, "larkspire", "models",
                                                     "ggml-tiny.en.bin")))


if __name__ == "__main__":
    # An optional argument names the one test class to run.
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
