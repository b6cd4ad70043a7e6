"""Waits for a live dictation to catch up with the audio it was given.

A helper that has decoded everything it heard spends next to no processor time while it
listens to silence; one that is still decoding a backlog keeps a core busy. A fixed pause
before "stop" is either too short on a slow machine or wasted on a fast one."""

import os
import time

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as stat:
        # The command name can hold spaces and parentheses: count fields after the last ")".
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def wait_until_caught_up(pid, window=1.0, quiet_windows=2, busy_share=0.1, limit=180.0):
    """Returns once the process has used less than `busy_share` of a core for
    `quiet_windows` windows in a row (True), or after `limit` seconds (False)."""
    deadline = time.monotonic() + limit
    quiet = 0
    before = cpu_seconds(pid)
    while time.monotonic() < deadline:
        time.sleep(window)
        now = cpu_seconds(pid)
        quiet = quiet + 1 if now - before < busy_share * window else 0
        if quiet >= quiet_windows:
            return True
        before = now
    return False
