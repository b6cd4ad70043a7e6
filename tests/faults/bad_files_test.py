"""Files the helper can't read, or can read only in part, or whose path names another file
once the run has started: each run ends with exactly one "error" (or one "final" for what was
read), the matching status, no signal and nothing on standard error, for both engines."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from fault_support import (ENGINES, HELPER, RUN_LIMIT, SAMPLE, HelperFaultCase, LineReader,
                           finish, helper_env, parse_events)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def make_cases(folder):
    """(name, path, the terminal event expected, a phrase of its message) for each file."""
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    header_end = sample.index(b"data") + 8
    fifo = os.path.join(folder, "fifo.wav")
    os.mkfifo(fifo)
    directory = os.path.join(folder, "folder.wav")
    os.mkdir(directory)
    dangling = os.path.join(folder, "vanished.wav")
    os.symlink(os.path.join(folder, "removed-before-the-run.wav"), dangling)
    # The fmt chunk's channel count and sample rate zeroed: a header no reader can use.
    corrupt = bytearray(sample)
    fmt = corrupt.index(b"fmt ") + 8
    corrupt[fmt + 2:fmt + 8] = bytes(6)
    return [
        ("empty", write(os.path.join(folder, "empty.wav"), b""), "error", "is empty"),
        ("data cut in half", write(os.path.join(folder, "half.wav"),
                                   sample[:header_end + (len(sample) - header_end) // 2]),
         "final", None),
        ("header cut short", write(os.path.join(folder, "header.wav"), sample[:30]), "error",
         "isn't an audio file"),
        ("corrupt header", write(os.path.join(folder, "corrupt.wav"), bytes(corrupt)), "error",
         "isn't an audio file"),
        ("text", write(os.path.join(folder, "notes.wav"), b"please call me tomorrow\n" * 200),
         "error", "isn't an audio file"),
        ("random bytes", write(os.path.join(folder, "noise.flac"), os.urandom(4096)), "error",
         "isn't an audio file"),
        ("folder", directory, "error", "is a folder"),
        ("named pipe", fifo, "error", "isn't a file"),
        ("dangling link", dangling, "error", "doesn't exist"),
    ]


class BadFilesTest(HelperFaultCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="larkspire-faults-files-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def test_unreadable_and_partly_readable_files(self):
        for name, path, kind, phrase in make_cases(self.folder):
            for engine in ENGINES:
                with self.subTest(file=name, engine=engine):
                    completed = subprocess.run(
                        [HELPER, "--locale", "en-US", "--engine", engine, "--file", path],
                        stdin=subprocess.DEVNULL, capture_output=True, env=helper_env(),
                        timeout=RUN_LIMIT)
                    events = parse_events(completed.stdout)
                    self.assertNoSignal(completed.returncode)
                    self.assertEndsWithOne(events, kind, completed.returncode)
                    if phrase:
                        self.assertIn(phrase, events[-1]["message"])
                    self.assertEqual(completed.stderr, b"")

    def test_a_file_emptied_and_removed_while_it_is_read(self):
        # Long enough that the run is still reading when the file goes away.
        long_file = os.path.join(self.folder, "long.wav")
        subprocess.run(["sox", SAMPLE, SAMPLE, SAMPLE, SAMPLE, SAMPLE, SAMPLE, long_file],
                       check=True)
        for engine in ENGINES:
            with self.subTest(engine=engine):
                path = os.path.join(self.folder, f"vanishing-{engine}.wav")
                shutil.copyfile(long_file, path)
                helper = self.start_helper(
                    ["--locale", "en-US", "--engine", engine, "--file", path], helper_env(),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                events = LineReader(helper.stdout)
                events.wait_for(lambda e: e.get("type") == "ready")
                os.truncate(path, 0)
                os.unlink(path)
                status = finish(helper)
                events = events.rest()
                self.assertNoSignal(status)
                # Whether the engine had opened the file by then is a matter of timing: what
                # was read before it went away is the transcript; or the engine finds the file
                # empty or gone, and says which file.
                kind = events[-1].get("type")
                self.assertIn(kind, ("final", "error"), events)
                self.assertEndsWithOne(events, kind, status)
                if kind == "error":
                    self.assertIn(path, events[-1]["message"])
                self.assertEqual(helper.stderr.read(), b"")

    def test_a_path_that_names_another_file_after_the_start_changes_nothing(self):
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        data = sample.index(b"data") + 8
        # The same header over silence: read instead, it would give an empty transcript.
        silence = sample[:data] + bytes(len(sample) - data)
        for engine in ENGINES:
            with self.subTest(engine=engine):
                path = write(os.path.join(self.folder, f"swapped-{engine}.wav"), sample)
                other = write(os.path.join(self.folder, f"silence-{engine}.wav"), silence)
                helper = self.start_helper(
                    ["--locale", "en-US", "--engine", engine, "--file", path], helper_env(),
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                events = LineReader(helper.stdout)
                events.wait_for(lambda e: e.get("type") == "ready")
                os.replace(other, path)
                status = finish(helper)
                events = events.rest()
                self.assertEndsWithOne(events, "final", status)
                # The file checked at the start is the one transcribed.
                self.assertIn("station", events[-1]["text"], events)
                self.assertEqual(helper.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
