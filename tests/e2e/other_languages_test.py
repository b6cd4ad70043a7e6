"""Dictation in French, German and Spanish with the multilingual model: passages spoken by
espeak-ng come back as their words."""

import os
import sys
import unittest

from host_runs import events_of, run_helper, word_error_rate
from spoken_passages import MAX_WORD_ERROR_RATE, PASSAGES, spoken

WORK = os.path.abspath(os.environ.get("LARKSPIRE_E2E_DIR", "build/tests/e2e/work-languages"))


class OtherLanguagesTest(unittest.TestCase):
    def test_passages_come_back_as_their_words(self):
        def dictate(locale):
            return run_helper("--locale", locale, "--file", spoken(locale, WORK))

        outcomes = {locale: dictate(locale) for locale in PASSAGES}
        for locale, completed in outcomes.items():
            with self.subTest(locale=locale):
                events = events_of(completed)
                self.assertEqual(completed.returncode, 0, events)
                self.assertEqual(completed.stderr, b"")
                self.assertEqual(events[0], {"type": "ready", "engine": "speechAnalyzer"})
                self.assertEqual(events[-1]["type"], "final", events)
                rate = word_error_rate(PASSAGES[locale][1], events[-1]["text"])
                print(f"{locale}: word error rate {rate:.2f}: {events[-1]['text']!r}")
                self.assertLessEqual(rate, MAX_WORD_ERROR_RATE[locale], events[-1]["text"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
