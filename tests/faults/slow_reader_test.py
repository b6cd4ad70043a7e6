"""A host that stops reading the event stream for a long while around "stop", with a pipe
that holds only 4 KB: the final line still holds every word heard, for both engines."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from caught_up import wait_until_caught_up  # noqa: E402
from fault_support import (ENGINES, PULSE_SERVER, SAMPLE, HelperFaultCase, finish, helper_env,
                           parse_events)

SAMPLE_TEXT = "please call me tomorrow morning we will meet at the station at noon"
REPEATS = 4
# Long past the analyzer's wait for its last words after "stop" and the recognizer's wait for
# its final result: whatever the helper writes meanwhile waits in the full pipe.
PAUSE_SECONDS = 30
F_SETPIPE_SZ = 1031
PIPE_BYTES = 4096


def repeated_speech(folder):
    """The sample spoken REPEATS times with a second of silence between: speech long enough
    to fill the pipe many times over with results."""
    with wave.open(SAMPLE, "rb") as source:
        params = source.getparams()
        frames = source.readframes(params.nframes)
    silence = bytes(params.sampwidth * params.nchannels * params.framerate)
    path = os.path.join(folder, "repeated.wav")
    with wave.open(path, "wb") as target:
        target.setparams(params)
        for _ in range(REPEATS):
            target.writeframes(frames + silence)
    return path


def heard(final_text):
    """How many of the words spoken come back, in order (a longest common subsequence)."""
    spoken = (SAMPLE_TEXT.split()) * REPEATS
    got = final_text.lower().replace(".", " ").replace("?", " ").replace(",", " ").split()
    previous = [0] * (len(got) + 1)
    for word in spoken:
        current = [0]
        for index, candidate in enumerate(got):
            current.append(previous[index] + 1 if word == candidate
                           else max(previous[index + 1], current[index]))
        previous = current
    return previous[-1]


class SlowReaderTest(HelperFaultCase):
    def dictate_without_reading(self, engine, speech):
        runtime = tempfile.mkdtemp(prefix="larkspire-faults-reader-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        sink = f"sink{engine}"
        subprocess.run([PULSE_SERVER, "start", runtime, sink], check=True)
        self.addCleanup(subprocess.run, [PULSE_SERVER, "stop", runtime])
        env = helper_env(XDG_RUNTIME_DIR=runtime, HOME=runtime)

        helper = self.start_helper(["--locale", "en-US", "--engine", engine], env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        fcntl.fcntl(helper.stdout.fileno(), F_SETPIPE_SZ, PIPE_BYTES)
        ready = helper.stdout.readline()
        self.assertIn(b'"ready"', ready)
        # From here the host reads nothing until long after "stop".
        time.sleep(1.5)  # the first captured block can come this late
        subprocess.run(["paplay", f"--device={sink}", speech], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A live pass that a busy machine has slowed catches up with the speech first: what
        # is not decoded a few seconds after "stop" is not waited for.
        if not wait_until_caught_up(helper.pid):
            print(f"{engine}: still decoding when stopped", file=sys.stderr)
        helper.stdin.write(b"stop\n")
        helper.stdin.flush()
        time.sleep(PAUSE_SECONDS)
        output = helper.stdout.read()
        status = finish(helper)
        return status, parse_events(ready + output), helper.stderr.read()

    def test_the_final_keeps_every_word_however_slowly_the_host_reads(self):
        folder = tempfile.mkdtemp(prefix="larkspire-faults-speech-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        speech = repeated_speech(folder)
        outcomes = {}

        # Both engines at once, each with a sound server of its own: the pause is the cost.
        def run(engine):
            outcomes[engine] = self.dictate_without_reading(engine, speech)

        threads = [threading.Thread(target=run, args=(engine,)) for engine in ENGINES]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        spoken = len(SAMPLE_TEXT.split()) * REPEATS
        for engine in ENGINES:
            with self.subTest(engine=engine):
                self.assertIn(engine, outcomes, "the run did not finish")
                status, events, stderr = outcomes[engine]
                self.assertNoSignal(status)
                self.assertEndsWithOne(events, "final", status)
                self.assertEqual(stderr, b"")
                # Recognition is not perfect (about 85% of these words come back); what waited
                # behind the full pipe was more than half of them.
                self.assertGreaterEqual(heard(events[-1]["text"]), 0.7 * spoken,
                                        events[-1]["text"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
