"""The test models installed as a user's first run installs them: the helper itself, with
no model anywhere, downloads one from the hub into the cache before "ready" and then
dictates. The other analyzer tests require this one; a model already installed by an earlier
run is kept, so that only the first run of a build folder downloads.

Usage: first_run_installs_model_test.py English|Multilingual"""

import os
import shutil
import sys
import tempfile
import unittest

from host_runs import (INSTALL_LIMIT, SAMPLE, events_of, helper_env, models_folder, run_helper,
                       sample_text, word_error_rate)
from spoken_passages import MAX_WORD_ERROR_RATE, PASSAGES, spoken

CACHE_HOME = os.environ["XDG_CACHE_HOME"]
# The English sample is heard word for word.
MAX_WORD_ERROR_RATE = dict(MAX_WORD_ERROR_RATE, **{"en-US": 0.25})


class FirstRun:
    locale = model = None
    # Whether the cache is emptied first: only by the first installer, since the second runs
    # after it and must keep its model.
    empties_cache = False

    def test_the_first_run_installs_the_model_and_dictates(self):
        folder = models_folder(CACHE_HOME)
        installed = os.path.join(folder, f"ggml-{self.model}.bin")
        if os.path.exists(installed):
            self.skipTest(f"{installed} was installed by an earlier run")
        if self.empties_cache:
            shutil.rmtree(CACHE_HOME, ignore_errors=True)
        audio, reference = self.speech()
        completed = run_helper("--locale", self.locale, "--file", audio,
                               env=helper_env(XDG_CACHE_HOME=CACHE_HOME), timeout=INSTALL_LIMIT)
        events = events_of(completed)
        self.assertEqual(completed.returncode, 0, events)
        self.assertEqual(completed.stderr, b"")
        self.assertEqual(events[0], {"type": "ready", "engine": "speechAnalyzer"}, events)
        self.assertEqual(events[-1]["type"], "final", events)
        self.assertTrue(all(e["type"] == "result" for e in events[1:-1]), events)
        rate = word_error_rate(reference, events[-1]["text"])
        print(f"{self.model}: word error rate {rate:.2f}: {events[-1]['text']!r}")
        self.assertLessEqual(rate, MAX_WORD_ERROR_RATE[self.locale], events[-1]["text"])
        self.assertTrue(os.path.isfile(installed), os.listdir(folder))
        # Nothing of the download is left beside it (the empty lock files stay, by design).
        leftovers = [name for name in os.listdir(folder)
                     if not name.startswith("ggml-") and not name.endswith(".lock")]
        self.assertEqual(leftovers, [])


class English(FirstRun, unittest.TestCase):
    locale, model, empties_cache = "en-US", "tiny.en", True

    def speech(self):
        return SAMPLE, sample_text()


class Multilingual(FirstRun, unittest.TestCase):
    locale, model = "fr-FR", "tiny"

    def speech(self):
        folder = tempfile.mkdtemp(prefix="larkspire-first-run-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return spoken(self.locale, folder), PASSAGES[self.locale][1]


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
