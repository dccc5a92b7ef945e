"""What a program costs, read from /proc: its whole process tree (the UI
process, WebKit's or Chromium's helpers, the sandbox launchers between
them), the memory of that tree and the CPU time it has used.

A program's helpers are found by parent links from the process that was
started, not by session or group: WebKit's sandboxed web processes run in
a session of their own."""

import os
import signal
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _stat(pid):
    """(ppid, utime+stime in ticks, minflt, majflt, session) of one
    process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return None
    # The command name is in parentheses and may hold spaces or brackets.
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is the state (field 3 of the record).
    return (int(fields[1]), int(fields[11]) + int(fields[12]),
            int(fields[7]), int(fields[9]), int(fields[3]))


def tree(root):
    """The pids of `root` and all its descendants now, and of whatever
    else runs in its session (`root` is started as a session leader): a
    helper that detaches by a double fork, like Chromium's crash handler,
    leaves the tree but not the session."""
    children = {}
    stats = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = _stat(int(entry))
        if stat is not None:
            stats[int(entry)] = stat
            children.setdefault(stat[0], []).append(int(entry))
    found, todo = set(), [root]
    todo.extend(pid for pid, stat in stats.items() if stat[4] == root)
    while todo:
        pid = todo.pop()
        if pid in found:
            continue
        found.add(pid)
        todo.extend(children.get(pid, ()))
    return sorted(found)


def names(pids):
    out = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
                out.append(f.read().strip())
        except OSError:
            pass
    return out


def _rollup(pid):
    """{field: bytes} of /proc/PID/smaps_rollup, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    values = {}
    for line in lines[1:]:
        key, _, rest = line.partition(":")
        parts = rest.split()
        if parts and parts[0].isdigit():
            values[key] = int(parts[0]) * 1024
    return values


def _add(total, values):
    total["pss"] += values.get("Pss", 0)
    total["rss"] += values.get("Rss", 0)
    total["uss"] += values.get("Private_Clean", 0) + \
        values.get("Private_Dirty", 0)
    # The process's own memory and what it shares by shared memory, its
    # share of each: PSS without the file-backed pages (the libraries),
    # whose share moves with whatever else on the machine maps them.
    total["anon_shared"] += values.get("Pss_Anon", 0) + \
        values.get("Pss_Shmem", 0)


def memory(root):
    """{"pss", "uss", "rss", "anon_shared"} in bytes, summed over the tree
    of `root`."""
    total = {"pss": 0, "uss": 0, "rss": 0, "anon_shared": 0}
    for pid in tree(root):
        values = _rollup(pid)
        if values is not None:
            _add(total, values)
    return total


# Kinds of process in a tree, by command name.
ROLES = ("ui", "network", "web", "gpu_utility", "helpers")


def role(name, is_root):
    if is_root:
        return "ui"
    if name.startswith("WebKitNetwork"):
        return "network"
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitGPU") or name.startswith("chrome") or \
            name.startswith("chromium"):
        return "gpu_utility"
    return "helpers"


def memory_by_role(root):
    """{role: {"pss", "uss", "rss", "anon_shared", "count"}} over the tree
    of `root`; Chromium's zygotes, renderers and GPU process count as
    gpu_utility, bubblewrap and xdg-dbus-proxy as helpers."""
    out = {}
    for pid, name in zip(*_named(tree(root))):
        values = _rollup(pid)
        if values is None:
            continue
        entry = out.setdefault(role(name, pid == root),
                               {"pss": 0, "uss": 0, "rss": 0,
                                "anon_shared": 0, "count": 0})
        _add(entry, values)
        entry["count"] += 1
    return out


def _named(pids):
    kept, out = [], []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm", encoding="utf-8") as f:
                out.append(f.read().strip())
            kept.append(pid)
        except OSError:
            pass
    return kept, out


def cpu_ticks(root):
    """{pid: CPU ticks used so far} over the tree of `root`."""
    out = {}
    for pid in tree(root):
        stat = _stat(pid)
        if stat is not None:
            out[pid] = stat[1]
    return out


def cpu_seconds_between(before, after):
    """CPU seconds the tree used between two cpu_ticks() readings; a
    process that started in between counts from its start (one that ended
    in between is lost, which the readings cannot tell)."""
    ticks = sum(t - before.get(pid, 0) for pid, t in after.items())
    return ticks / CLOCK_TICKS


def faults(pid):
    """(minor, major) page faults of one process so far."""
    stat = _stat(pid)
    return (stat[2], stat[3]) if stat else (0, 0)


def end_tree(root, group=True, timeout=5.0):
    """Ends `root` and every descendant (SIGTERM, then SIGKILL) and waits
    until none is left, so that the next run starts on a quiet machine."""
    pids = tree(root)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if group:
            try:
                os.killpg(root, sig)
            except (ProcessLookupError, PermissionError):
                pass
        for pid in pids:
            try:
                os.kill(pid, sig)
            except (ProcessLookupError, PermissionError):
                pass
        deadline = time.monotonic() + (timeout if sig == signal.SIGTERM
                                       else 2 * timeout)
        while time.monotonic() < deadline:
            try:
                os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                pass
            if all(_stat(pid) is None or _zombie(pid) for pid in pids):
                return
            time.sleep(0.02)


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return True
    return text[text.rindex(")") + 2] in "ZX"
