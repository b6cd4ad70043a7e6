"""Running the helper as a host would, with a watchdog, and checking how a run ended."""

import json
import os
import queue
import subprocess
import threading
import unittest

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
PULSE_SERVER = os.environ.get("LARKSPIRE_PULSE_SERVER_SCRIPT", "tests/support/pulse_server.sh")
SAMPLE = os.environ.get("LARKSPIRE_SAMPLE", "samples/dictation-sample.wav")
ENGINES = ("speechAnalyzer", "speechRecognizer")
# Long enough for a model load and a few seconds of decoding on a loaded machine (where the
# analyzer's decoding threads, spinning while they wait for each other, slow down many times);
# a run that takes longer than this is taken to hang.
RUN_LIMIT = 300


def helper_env(**updates):
    env = dict(os.environ, LANG="en_US.UTF-8")
    env.pop("LC_ALL", None)
    env.pop("LC_MESSAGES", None)
    env.update(updates)
    return env


def finish(process, timeout=RUN_LIMIT):
    """Waits for the helper to end; a helper still running after `timeout` is killed and the
    test fails."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError(f"the helper did not end within {timeout} s")


class LineReader:
    """Reads the helper's standard output line by line on a thread, so that the test can wait
    for a line with a time limit."""

    def __init__(self, stream):
        self.lines = []
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self._thread.start()

    def _read(self, stream):
        for line in stream:
            self._queue.put(line)
        self._queue.put(None)

    def wait_for(self, predicate, timeout=RUN_LIMIT):
        """The first event, parsed, for which predicate holds; the events before it are kept."""
        while True:
            line = self._queue.get(timeout=timeout)
            if line is None:
                raise AssertionError(f"output ended before the awaited event: {self.lines}")
            event = json.loads(line)
            self.lines.append(event)
            if predicate(event):
                return event

    def rest(self, timeout=RUN_LIMIT):
        """All remaining events, once the output has ended."""
        self._thread.join(timeout)
        while True:
            line = self._queue.get_nowait()
            if line is None:
                return self.lines
            self.lines.append(json.loads(line))


def parse_events(stdout):
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


class HelperFaultCase(unittest.TestCase):
    def start_helper(self, arguments, env, **streams):
        """Starts the helper; whatever happens in the test, it is gone and its pipes are
        closed afterwards."""
        helper = subprocess.Popen([HELPER, *arguments], env=env, **streams)

        def clean_up():
            if helper.poll() is None:
                helper.kill()
                helper.wait()
            for stream in (helper.stdin, helper.stdout, helper.stderr):
                if stream:
                    stream.close()

        self.addCleanup(clean_up)
        return helper

    def assertNoSignal(self, status):
        self.assertGreaterEqual(status, 0, f"the helper was ended by signal {-status}")

    def assertEndsWithOne(self, events, kind, status):
        """Exactly one terminal event, the last one, of `kind`, and the matching status."""
        terminal = [e for e in events if e.get("type") in ("final", "error")]
        self.assertEqual(len(terminal), 1, events)
        self.assertEqual(events[-1]["type"], kind, events)
        self.assertEqual(status, 0 if kind == "final" else 1, events)
        if kind == "error":
            self.assertEqual(events[-1]["code"], "failed")
            self.assertTrue(events[-1]["message"])
        for event in events[:-1]:
            self.assertIn(event.get("type"), ("ready", "result"), events)
