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
NOTHING = {"available": False, "engine": None}
ANALYZER = {"available": True, "engine": "speechAnalyzer"}
# Words of the sample that the English model hears reliably.
SAMPLE_WORDS = {"call", "tomorrow", "morning", "meet", "station", "noon"}


def run(models, *arguments):
    env = dict(os.environ, LANG="en_US.UTF-8", LARKSPIRE_SPEECH_MODELS=models)
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    completed = subprocess.run([HELPER, *arguments], stdin=subprocess.DEVNULL, capture_output=True,
                               env=env, timeout=120)
    events = [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]
    return completed, events


class TemporaryFolders(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="larkspire-models-")
        self.addCleanup(shutil.rmtree, self.work)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path


class ModelFolderTest(TemporaryFolders):
    def test_a_folder_without_a_usable_model_serves_no_locale(self):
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
                    self.assertEqual(events, [NOTHING])
                    self.assertEqual(completed.returncode, 0)
                    self.assertEqual(completed.stderr, b"")
        completed, events = run(empty, "--locale", "en-US", "--file", SAMPLE)
        self.assertEqual([event["code"] for event in events], ["unsupported"])
        self.assertEqual(completed.returncode, 1)


class MovedModelTest(TemporaryFolders):
    """Whole dictations: registered apart from the probes, which sanitizer builds also run."""

    def test_a_model_moved_to_another_folder_is_found_and_dictates(self):
        moved = self.folder("bundled")
        shutil.copytree(os.path.join(BUILT_IN_MODELS, "en-us"), os.path.join(moved, "en-us"))
        completed, events = run(moved, "--check", "--locale", "en-US")
        self.assertEqual(events, [ANALYZER])
        for engine in ("speechAnalyzer", "speechRecognizer"):
            with self.subTest(engine=engine):
                completed, events = run(moved, "--locale", "en-US", "--engine", engine, "--file", SAMPLE)
                self.assertEqual(completed.returncode, 0, events)
                self.assertEqual([event["type"] for event in events][-1], "final")
                heard = set(re.findall(r"[a-z']+", events[-1]["text"].lower()))
                self.assertGreaterEqual(len(heard & SAMPLE_WORDS), 4, events[-1]["text"])


if __name__ == "__main__":
    # An optional argument names the one test class to run.
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
