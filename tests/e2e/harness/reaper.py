"""Keeping a test's process tree to itself.

The shell's helpers (WebKit's network process) and the services the
session bus starts on demand (the accessibility bus, dconf) outlive the
process that started them by a moment. Their orphans would go to PID 1,
which in a container may never reap them. Making the test runner a child
subreaper sends them here instead, where cleanup() ends and reaps them.
"""

import ctypes
import os
import signal
import subprocess
import time

from . import timing

_PR_SET_CHILD_SUBREAPER = 36
_enabled = False


def become_subreaper():
    global _enabled
    if _enabled:
        return True
    libc = ctypes.CDLL(None, use_errno=True)
    _enabled = libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
    return _enabled


def _children():
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may contain spaces; the
        # parent PID is the second field after it.
        fields = stat[stat.rfind(b")") + 2:].split()
        if len(fields) > 1 and int(fields[1]) == me:
            found.append(int(entry))
    return found


def cleanup(exclude=(), timeout=5.0):
    """Kills and reaps every child of this process except `exclude`. Call
    it only when every subprocess.Popen of the test has been waited for,
    so no exit status that a test wants is taken away from it."""
    deadline = timing.deadline(timeout)
    while True:
        pids = [p for p in _children() if p not in exclude]
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in pids:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
        if time.monotonic() > deadline:
            return
        time.sleep(0.05)


def stop_process(proc, timeout):
    """Asks a child to end (SIGTERM), and kills it if it has not within
    timeout seconds (stretched for this machine)."""
    if proc.poll() is not None:
        return
    timeout = timing.scaled(timeout)
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout)
