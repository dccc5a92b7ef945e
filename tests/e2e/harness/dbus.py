"""A private D-Bus session bus, as every desktop session has one. Without
it GLib quietly skips whatever needs the bus (application uniqueness
among others), so behaviour that depends on it would go untested."""

import os
import pathlib
import select
import shutil
import subprocess
import tempfile
import time

from .reaper import stop_process


class SessionBus:
    def __init__(self, timeout=10.0):
        self.timeout = timeout
        self.address = None
        self._dir = None
        self._proc = None

    def start(self):
        if shutil.which("dbus-daemon") is None:
            raise RuntimeError(
                "dbus-daemon is not installed (Debian package dbus)")
        self._dir = pathlib.Path(tempfile.mkdtemp(prefix="pellix-bus-"))
        socket_path = self._dir / "bus"
        # Services the bus starts on demand keep their sockets in folders of
        # this bus's own, as they would in the user's session: the
        # accessibility bus puts its socket under HOME, and one shared by
        # two tests would be taken from one by the other.
        env = dict(os.environ)
        for name, var in (("home", "HOME"), ("runtime", "XDG_RUNTIME_DIR")):
            folder = self._dir / name
            folder.mkdir(mode=0o700)
            env[var] = str(folder)
        self._proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile",
             f"--address=unix:path={socket_path}", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True, env=env)
        try:
            deadline = time.monotonic() + self.timeout
            line = b""
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("dbus-daemon did not start in time")
                ready, _, _ = select.select([self._proc.stdout], [], [], left)
                if ready:
                    chunk = os.read(self._proc.stdout.fileno(), 256)
                    if not chunk:
                        raise RuntimeError("dbus-daemon exited at start")
                    line += chunk
            self.address = line.decode().strip()
        except BaseException:
            self.stop()
            raise
        return self

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self, timeout=5.0):
        proc, self._proc = self._proc, None
        if proc is not None:
            stop_process(proc, timeout)
            proc.stdout.close()
        if self._dir is not None:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
