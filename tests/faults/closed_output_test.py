"""The host closing the helper's standard output mid-run: the helper still ends by its own
paths, with no signal and nothing on standard error."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from fault_support import (ENGINES, PULSE_SERVER, SAMPLE, HelperFaultCase, RUN_LIMIT,
                           finish, helper_env)

SINK = "faultsink"


def read_first_line(fd, timeout=RUN_LIMIT):
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError("no line from the helper in time")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError(f"output ended before the first line: {data!r}")
        data += chunk
    return data


class ClosedOutputTest(HelperFaultCase):
    def start_with_output_pipe(self, arguments, env, stdin):
        """Starts the helper on a pipe of our own, so its read end can be closed at will."""
        read_end, write_end = os.pipe()
        helper = self.start_helper(arguments, env, stdin=stdin, stdout=write_end,
                                   stderr=subprocess.PIPE)
        os.close(write_end)
        return helper, read_end

    def assertEndedQuietly(self, helper, status, expected_status):
        self.assertNoSignal(status)
        self.assertEqual(status, expected_status)
        self.assertEqual(helper.stderr.read(), b"")

    def test_file_dictation_finishes_after_the_output_is_closed(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                helper, output = self.start_with_output_pipe(
                    ["--locale", "en-US", "--engine", engine, "--file", SAMPLE], helper_env(),
                    subprocess.DEVNULL)
                read_first_line(output)
                os.close(output)
                # The remaining results and the final line go nowhere; the run ends as usual.
                self.assertEndedQuietly(helper, finish(helper), 0)

    def test_live_dictation_ends_on_stop_or_end_of_input_after_the_output_is_closed(self):
        runtime = tempfile.mkdtemp(prefix="larkspire-faults-pulse-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        subprocess.run([PULSE_SERVER, "start", runtime, SINK], check=True)
        self.addCleanup(subprocess.run, [PULSE_SERVER, "stop", runtime])
        env = helper_env(XDG_RUNTIME_DIR=runtime, HOME=runtime)

        for engine in ENGINES:
            for ending in (b"stop\n", b""):
                with self.subTest(engine=engine, ending=ending):
                    helper, output = self.start_with_output_pipe(
                        ["--locale", "en-US", "--engine", engine], env, subprocess.PIPE)
                    self.assertIn(b'"ready"', read_first_line(output))
                    os.close(output)
                    # Speech while the output is closed: its results can't be written.
                    subprocess.run(["paplay", f"--device={SINK}", SAMPLE], env=env, timeout=60,
                                   check=True)
                    time.sleep(1.0)
                    helper.stdin.write(ending)
                    helper.stdin.close()
                    self.assertEndedQuietly(helper, finish(helper), 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
