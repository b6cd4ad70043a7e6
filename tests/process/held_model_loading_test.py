"""The recognizer's limit after "stop" holds while its worker cannot make progress.

The helper reads its models from a folder made here (LARKSPIRE_SPEECH_MODELS), whose
dictionary is a named pipe: loading the model blocks on it until the test opens the other end, so the worker
is held in model loading for as long as the test wants, with no timing involved."""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
PULSE_SERVER = os.environ.get("LARKSPIRE_PULSE_SERVER_SCRIPT", "tests/support/pulse_server.sh")
MODELS = os.environ.get("LARKSPIRE_MODEL_DIR", "/usr/share/pocketsphinx/model")
SINK = "heldsink"
# A helper that has not answered by then is taken to hang.
WATCHDOG = 60


def held_model_folder(folder):
    """A copy of the en-US model made of links to the installed one, except its dictionary,
    which is a named pipe. Returns the folder and the pipe."""
    source = os.path.join(MODELS, "en-us")
    target = os.path.join(folder, "en-us")
    os.mkdir(target)
    for name in ("en-us", "en-us.lm.bin"):
        os.symlink(os.path.join(source, name), os.path.join(target, name))
    pipe = os.path.join(target, "cmudict-en-us.dict")
    os.mkfifo(pipe)
    return folder, pipe


class HeldModelLoadingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="larkspire-held-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.runtime = os.path.join(self.folder, "pulse")
        subprocess.run(["bash", PULSE_SERVER, "start", self.runtime, SINK], check=True)
        self.addCleanup(subprocess.run, ["bash", PULSE_SERVER, "stop", self.runtime])

    def start_helper(self, models):
        env = dict(os.environ, LANG="en_US.UTF-8", XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime,
                   LARKSPIRE_SPEECH_MODELS=models)
        env.pop("LC_ALL", None)
        helper = subprocess.Popen([HELPER, "--engine", "speechRecognizer", "--locale", "en-US"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env)

        def clean_up():
            if helper.poll() is None:
                helper.kill()
            helper.wait()
            for stream in (helper.stdin, helper.stdout, helper.stderr):
                stream.close()

        self.addCleanup(clean_up)
        return helper

    def test_stop_while_the_model_is_still_loading_gives_final(self):
        models, pipe = held_model_folder(self.folder)
        helper = self.start_helper(models)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in helper.stdout] + [lines.put(None)],
                         daemon=True).start()

        # Opening the writing end returns once the worker has opened the dictionary for
        # reading; from then on it waits for words that are only written after the test.
        writer = queue.Queue()
        threading.Thread(target=lambda: writer.put(os.open(pipe, os.O_WRONLY)), daemon=True).start()
        held = writer.get(timeout=WATCHDOG)
        try:
            self.assertEqual(json.loads(lines.get(timeout=WATCHDOG)),
                             {"type": "ready", "engine": "speechRecognizer"})
            helper.stdin.write(b"stop\n")
            helper.stdin.flush()
            events = []
            while (line := lines.get(timeout=WATCHDOG)) is not None:
                events.append(json.loads(line))
            self.assertEqual(events, [{"type": "final", "text": ""}])
            self.assertEqual(helper.wait(timeout=WATCHDOG), 0)
            self.assertEqual(helper.stderr.read(), b"")
        finally:
            os.close(held)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
