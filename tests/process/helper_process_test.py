"""Runs the built helper as a host would: arguments in, JSON lines out, exit status."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
UNKNOWN_ENGINE = {"type": "error", "code": "failed", "message": "Unknown engine."}
ANALYZER = {"available": True, "engine": "speechAnalyzer"}
RECOGNIZER = {"available": True, "engine": "speechRecognizer"}
NOTHING = {"available": False, "engine": None}


def run(*arguments, env_updates=None, stdin=subprocess.DEVNULL, **kwargs):
    env = dict(os.environ, LANG="en_US.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    env.update(env_updates or {})
    return subprocess.run([HELPER, *arguments], stdin=stdin, capture_output=True, env=env, timeout=60, **kwargs)


class HelperProcessTest(unittest.TestCase):
    def assertEvents(self, completed, events, status):
        lines = completed.stdout.decode("utf-8").splitlines()
        self.assertEqual([json.loads(line) for line in lines], events)
        self.assertTrue(completed.stdout.endswith(b"\n"))
        self.assertEqual(completed.returncode, status)
        self.assertEqual(completed.stderr, b"")

    def test_unknown_engine_values_are_refused(self):
        for arguments in (["--check", "--engine", "analyzer"], ["--engine", "--check"],
                          ["--engine", "SpeechAnalyzer", "--check"]):
            with self.subTest(arguments=arguments):
                self.assertEvents(run(*arguments), [UNKNOWN_ENGINE], 1)

    def test_probe_answers(self):
        cases = [
            (["--check", "--locale", "en-US"], ANALYZER),
            (["--check", "--locale", "en_US"], ANALYZER),
            (["--check", "--locale", "en-US", "--locale", "fr-FR"], ANALYZER),
            (["--check", "--locale"], ANALYZER),
            (["--check"], ANALYZER),
            (["--check", "--locale", "en-US@calendar=gregorian"], ANALYZER),
            (["--check", "--locale", "en_US@calendar=gregorian"], ANALYZER),
            (["--check", "--locale", "en-US-u-ca-gregory"], ANALYZER),
            # Every language the Whisper models transcribe is the analyzer's.
            (["--check", "--locale", "fr-FR"], ANALYZER),
            (["--check", "--locale", "fr-FR@calendar=gregorian"], ANALYZER),
            (["--check", "--locale", "de_DE"], ANALYZER),
            (["--check", "--locale", "ja-JP"], ANALYZER),
            # Codes that are no language.
            (["--check", "--locale", "zz-ZZ"], NOTHING),
            (["--check", "--locale", "tlh"], NOTHING),
            (["--check", "--locale", "zz-ZZ@calendar=gregorian"], NOTHING),
            (["--check", "--engine", "speechRecognizer", "--locale", "xx-YY"], RECOGNIZER),
            (["--file", "/nonexistent.wav", "--locale", "zz-ZZ", "--check"], NOTHING),
        ]
        for arguments, answer in cases:
            with self.subTest(arguments=arguments):
                self.assertEvents(run(*arguments), [answer], 0)

    def test_current_locale_comes_from_the_environment(self):
        cases = [
            ({"LANG": "zz_ZZ.UTF-8"}, NOTHING),
            ({"LANG": "fr_FR.UTF-8"}, ANALYZER),
            ({"LANG": "C"}, ANALYZER),
            ({"LANG": "zz_ZZ.UTF-8", "LC_MESSAGES": "en_US.UTF-8"}, ANALYZER),
            ({"LANG": "en_US.UTF-8", "LC_ALL": "zz_ZZ.UTF-8"}, NOTHING),
        ]
        for env, answer in cases:
            with self.subTest(env=env):
                self.assertEvents(run("--check", env_updates=env), [answer], 0)

    def test_unsupported_language_is_refused(self):
        message = "Dictation isn't available for your language on this Mac."
        for locale in ("zz-ZZ", "tlh"):
            with self.subTest(locale=locale):
                self.assertEvents(run("--locale", locale),
                                  [{"type": "error", "code": "unsupported", "message": message}], 1)

    def test_an_unreadable_file_fails_the_start_for_both_engines(self):
        with tempfile.TemporaryDirectory() as folder:
            text = os.path.join(folder, "notes.wav")
            with open(text, "w", encoding="utf-8") as notes:
                notes.write("These are notes, not audio.\n")
            for path in (os.path.join(folder, "missing.wav"), "/dev/zero", text):
                for engine in ("speechAnalyzer", "speechRecognizer"):
                    with self.subTest(file=path, engine=engine):
                        completed = run("--engine", engine, "--locale", "en-US", "--file", path)
                        events = [json.loads(line) for line in completed.stdout.decode("utf-8").splitlines()]
                        self.assertEqual(len(events), 1, events)
                        self.assertEqual(events[0]["type"], "error")
                        self.assertEqual(events[0]["code"], "failed")
                        self.assertEqual(completed.returncode, 1)
                        self.assertEqual(completed.stderr, b"")

    def test_a_closed_output_pipe_does_not_kill_the_helper(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            completed = subprocess.run([HELPER, "--check"], stdin=subprocess.DEVNULL, stdout=write_end,
                                       stderr=subprocess.PIPE, timeout=60, env=dict(os.environ, LANG="en_US.UTF-8"))
        finally:
            os.close(write_end)
        self.assertEqual(completed.returncode, 0)
        self.assertEqual(completed.stderr, b"")

    def test_closed_standard_streams_are_tolerated(self):
        # Standard input and error closed outright: the helper must still answer on stdout.
        completed = subprocess.run(
            [HELPER, "--check", "--locale", "en-US"], stdout=subprocess.PIPE, timeout=60,
            preexec_fn=lambda: (os.close(0), os.close(2)))
        self.assertEqual(json.loads(completed.stdout), ANALYZER)
        self.assertEqual(completed.returncode, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
