"""A private X server per test, so the suite needs neither xvfb-run nor a
desktop session, and tests running side by side never share a display."""

import os
import select
import shutil
import subprocess
import tempfile
import time

from . import timing
from .reaper import stop_process

DEFAULT_SCREEN = (1920, 1080, 24)


class XvfbError(RuntimeError):
    pass


class Xvfb:
    """Starts `Xvfb` on a display number it picks itself (`-displayfd`).

    Use as a context manager or call start()/stop(); `display` is ":N".
    """

    def __init__(self, width=DEFAULT_SCREEN[0], height=DEFAULT_SCREEN[1],
                 depth=DEFAULT_SCREEN[2], timeout=20.0):
        self.width = width
        self.height = height
        self.depth = depth
        self.timeout = timeout
        self.display = None
        self._proc = None
        self._log = None

    def start(self):
        binary = shutil.which("Xvfb")
        if binary is None:
            raise XvfbError("Xvfb is not installed (Debian package xvfb)")
        read_end, write_end = os.pipe()
        # A file rather than a pipe: Xvfb keeps writing warnings, and a full
        # pipe nobody reads would block the server.
        self._log = tempfile.TemporaryFile()
        try:
            self._proc = subprocess.Popen(
                [binary, "-displayfd", str(write_end), "-nolisten", "tcp",
                 "-screen", "0", f"{self.width}x{self.height}x{self.depth}"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=self._log,
                start_new_session=True)
            os.close(write_end)
            write_end = None
            # Xvfb writes the display number followed by a new line once it
            # accepts connections.
            number = b""
            deadline = timing.deadline(self.timeout)
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise XvfbError("Xvfb did not report a display in time")
                ready, _, _ = select.select([read_end], [], [], left)
                if not ready:
                    continue
                chunk = os.read(read_end, 64)
                if not chunk:
                    self._log.seek(0)
                    err = self._log.read().decode(errors="replace")
                    raise XvfbError("Xvfb exited before it was ready: " + err)
                number += chunk
            self.display = ":" + number.decode().strip()
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        return self

    def stop(self, timeout=5.0):
        proc, self._proc = self._proc, None
        if proc is not None:
            stop_process(proc, timeout)
        if self._log is not None:
            self._log.close()
            self._log = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
