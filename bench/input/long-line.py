#!/usr/bin/env python3
"""Time and peak memory of the helper reading one long standard-input line before "stop".

Usage: bench/input/long-line.py [path to larkspire-dictation]

Runs live dictation against the silent null sink of a private PulseAudio server, waits for
"ready", then writes a line of N MB without a line end, "\\n" and "stop\\n". It measures the
time until the helper has taken in the last byte (the write returns; the pipe holds only
64 KB) and until it exits after "final". Reading in linear time shows as seconds per MB that
stay flat from size to size; bounded memory as a peak that does not follow the size.
"""

import os
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HELPER = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "larkspire-dictation")
PULSE_SERVER = os.path.join(ROOT, "tests", "support", "pulse_server.sh")
SIZES_MB = (0, 4, 16, 64)
MB = 1 << 20


def measure(size_mb, env):
    helper = subprocess.Popen([HELPER, "--locale", "en-US"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    ready = helper.stdout.readline()
    if b'"ready"' not in ready:
        raise SystemExit(f"no ready event: {ready!r}")
    line = b"a" * (size_mb * MB) + b"\nstop\n"
    output = []
    reader = threading.Thread(target=lambda: output.extend(helper.stdout), daemon=True)
    reader.start()
    started = time.monotonic()
    helper.stdin.write(line)
    helper.stdin.flush()
    read = time.monotonic() - started
    _, status, usage = os.wait4(helper.pid, 0)
    ended = time.monotonic() - started
    helper.returncode = os.waitstatus_to_exitcode(status)
    reader.join()
    helper.stdin.close()
    helper.stdout.close()
    if not output or b'"final"' not in output[-1]:
        raise SystemExit(f"{size_mb} MB: no final event: {output!r}")
    return read, ended, usage.ru_maxrss / 1024


def main():
    runtime = tempfile.mkdtemp(prefix="larkspire-long-line-")
    subprocess.run(["bash", PULSE_SERVER, "start", runtime, "larkspire_bench"], check=True)
    env = dict(os.environ, LANG="en_US.UTF-8", XDG_RUNTIME_DIR=runtime, HOME=runtime)
    env.pop("LC_ALL", None)
    try:
        results = {size: measure(size, env) for size in SIZES_MB}
    finally:
        subprocess.run(["bash", PULSE_SERVER, "stop", runtime], check=False)
    print(f"{'line':>8} {'read s':>8} {'s/MB':>8} {'exit s':>8} {'peak RSS MB':>12}")
    for size, (read, ended, rss) in results.items():
        per_mb = f"{read / size:.4f}" if size else "-"
        print(f"{size:>5} MB {read:>8.2f} {per_mb:>8} {ended:>8.2f} {rss:>12.1f}")

if __name__ == "__main__":
    main()
