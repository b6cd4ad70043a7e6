"""The PulseAudio server killed while the helper records: one "error" line, status 1."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from fault_support import (ENGINES, PULSE_SERVER, SAMPLE, HelperFaultCase, LineReader,
                           finish, helper_env)

SINK = "faultsink"
LOST = "The connection to the sound server was lost, so recording stopped."


class PulseServerLossTest(HelperFaultCase):
    def dictate_until_server_dies(self, engine):
        runtime = tempfile.mkdtemp(prefix="larkspire-faults-pulse-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        subprocess.run([PULSE_SERVER, "start", runtime, SINK], check=True)
        self.addCleanup(subprocess.run, [PULSE_SERVER, "stop", runtime])
        with open(os.path.join(runtime, "pulseaudio.pid")) as pid_file:
            server = int(pid_file.read())
        env = helper_env(XDG_RUNTIME_DIR=runtime, HOME=runtime)

        helper = self.start_helper(["--locale", "en-US", "--engine", engine], env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        events = LineReader(helper.stdout)
        events.wait_for(lambda e: e.get("type") == "ready")
        # Speech flowing into the recorded sink, so the server dies in the middle of it.
        player = subprocess.Popen(["paplay", f"--device={SINK}", SAMPLE], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: player.poll() is None and player.kill())
        time.sleep(2.0)
        os.kill(server, signal.SIGKILL)

        status = finish(helper)
        player.wait(timeout=30)
        return status, events.rest(), helper.stderr.read()

    def test_the_server_killed_mid_dictation_ends_it_with_one_error(self):
        for engine in ENGINES:
            with self.subTest(engine=engine):
                status, events, stderr = self.dictate_until_server_dies(engine)
                self.assertNoSignal(status)
                self.assertEndsWithOne(events, "error", status)
                self.assertEqual(events[-1]["message"], LOST)
                self.assertEqual(stderr, b"")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
