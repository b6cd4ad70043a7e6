"""Runs the built helper in live mode and drives its standard input as a host would.

The helper records from the monitor of a private PulseAudio server's null sink, which
stays silent: these tests are about the command lines, not about speech.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
PULSE_SERVER = os.environ.get("LARKSPIRE_PULSE_SERVER_SCRIPT", "tests/support/pulse_server.sh")
MB = 1 << 20

# Bytes a host writes after "ready", and whether they hold the stop command. Input that
# stops is left open, so that only the line's own end can stop the helper; other input is
# closed after it, which ends the dictation without a "final".
CASES = [
    ("line feed", b"stop\n", True),
    ("carriage return alone", b"stop\r", True),
    ("carriage return and line feed", b"stop\r\n", True),
    ("empty lines of every kind first", b"\n\r\r\n\n\rstop\r", True),
    ("other lines first, carriage returns", b"STOP\rstop now\r\tstop\xe3\x80\x80\r", True),
    ("a carriage return splits a word", b"sto\rp\n", False),
    ("a vertical tab is no line end", b"stop\x0b\n", False),
    ("64 MB line, then stop", b"a" * (64 * MB) + b"\nstop\n", True),
    ("stop inside 32 MB of separators", b" " * (16 * MB) + b"stop" + b"\t" * (16 * MB) + b"\r", True),
    ("stop, then 32 MB of separators and more", b"stop" + b" " * (32 * MB) + b"x\n", False),
]


class StandardInputTest(unittest.TestCase):
    SINK = "larkspire_input"

    @classmethod
    def setUpClass(cls):
        cls.runtime = tempfile.mkdtemp(prefix="larkspire-input-")
        subprocess.run(["bash", PULSE_SERVER, "start", cls.runtime, cls.SINK], check=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["bash", PULSE_SERVER, "stop", cls.runtime], check=False)
        shutil.rmtree(cls.runtime, ignore_errors=True)

    def dictate(self, written, close_input):
        env = dict(os.environ, LANG="en_US.UTF-8", XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        env.pop("LC_ALL", None)
        helper = subprocess.Popen([HELPER, "--locale", "en-US"], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        events = []
        try:
            first = helper.stdout.readline()
            self.assertEqual(json.loads(first)["type"], "ready", first)
            events.append(json.loads(first))
            # Written and read from threads: a helper that never ends must fail the case, not hang it.
            def write():
                try:
                    helper.stdin.write(written)
                    helper.stdin.flush()
                    if close_input:
                        helper.stdin.close()
                except BrokenPipeError:
                    pass

            def read():
                events.extend(json.loads(line) for line in helper.stdout)

            threads = [threading.Thread(target=write, daemon=True), threading.Thread(target=read, daemon=True)]
            for thread in threads:
                thread.start()
            try:
                helper.wait(timeout=120)
            except subprocess.TimeoutExpired:
                self.fail(f"the helper is still running after {written[:40]!r}... ({len(written)} bytes)")
            threads[1].join()
            errors = helper.stderr.read()
        finally:
            if helper.poll() is None:
                helper.kill()
                helper.wait()
            for stream in (helper.stdin, helper.stdout, helper.stderr):
                try:
                    stream.close()
                except BrokenPipeError:
                    pass
        return helper.returncode, errors, events

    def test_stop_lines_with_every_line_end_and_length(self):
        for name, written, stops in CASES:
            with self.subTest(name):
                status, errors, events = self.dictate(written, close_input=not stops)
                self.assertEqual(status, 0, events)
                self.assertEqual(errors, b"")
                self.assertTrue(all(e["type"] in ("ready", "result", "final") for e in events), events)
                self.assertEqual(events[-1]["type"] == "final", stops, events)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
