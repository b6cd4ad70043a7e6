"""The recognizer's limit after "stop" holds while its worker cannot make progress.

The test stops the recognizer's worker thread (named "recognizer") with ptrace as soon as it
exists, which is while it loads the model: it is held there for as long as the test wants,
with no timing involved. (A model file that blocks the loader, such as a named pipe, is
refused before loading.)"""

import ctypes
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HELPER = os.environ.get("LARKSPIRE_DICTATION", "build/larkspire-dictation")
PULSE_SERVER = os.environ.get("LARKSPIRE_PULSE_SERVER_SCRIPT", "tests/support/pulse_server.sh")
SINK = "heldsink"
# A helper that has not answered by then is taken to hang.
WATCHDOG = 60
PTRACE_DETACH = 17
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
WALL = 0x40000000  # waitpid: threads too

libc = ctypes.CDLL(None, use_errno=True)
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def ptrace(request, thread):
    if libc.ptrace(request, thread, None, None) != 0:
        raise OSError(ctypes.get_errno(), f"ptrace {request:#x} on thread {thread}")


def hold(thread):
    """Stops one thread of another process, and returns once it has stopped."""
    ptrace(PTRACE_SEIZE, thread)
    ptrace(PTRACE_INTERRUPT, thread)
    os.waitpid(thread, WALL)


def release(thread):
    """Lets the thread go on, or, if its process has ended meanwhile, reaps it: a thread still
    traced when its process ends waits for its tracer, and the process's end with it."""
    while True:
        try:
            ptrace(PTRACE_DETACH, thread)
            return
        except OSError:
            pass
        try:
            _, status = os.waitpid(thread, WALL)
        except ChildProcessError:
            return
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            return


def wait_for_thread(pid, name):
    """The id of the helper's thread of that name, once it exists."""
    deadline = time.monotonic() + WATCHDOG
    while time.monotonic() < deadline:
        for thread in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{thread}/comm") as comm:
                    if comm.read().strip() == name:
                        return int(thread)
            except FileNotFoundError:
                pass
        time.sleep(0.001)
    raise AssertionError(f"no thread named {name}")


class HeldModelLoadingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="larkspire-held-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.runtime = os.path.join(self.folder, "pulse")
        subprocess.run(["bash", PULSE_SERVER, "start", self.runtime, SINK], check=True)
        self.addCleanup(subprocess.run, ["bash", PULSE_SERVER, "stop", self.runtime])

    def start_helper(self):
        env = dict(os.environ, LANG="en_US.UTF-8", XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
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
        helper = self.start_helper()
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in helper.stdout] + [lines.put(None)],
                         daemon=True).start()

        worker = wait_for_thread(helper.pid, "recognizer")
        hold(worker)
        try:
            self.assertEqual(json.loads(lines.get(timeout=WATCHDOG)),
                             {"type": "ready", "engine": "speechRecognizer"})
            helper.stdin.write(b"stop\n")
            helper.stdin.flush()
            events = [json.loads(lines.get(timeout=WATCHDOG))]
        finally:
            release(worker)
        while (line := lines.get(timeout=WATCHDOG)) is not None:
            events.append(json.loads(line))
        self.assertEqual(events, [{"type": "final", "text": ""}])
        self.assertEqual(helper.wait(timeout=WATCHDOG), 0)
        self.assertEqual(helper.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
