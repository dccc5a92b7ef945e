"""A stand-in for the desktop's settings portal on a test's private bus,
holding the freedesktop colour-scheme preference (0 no preference, 1 dark,
2 light), which the test changes while the shell runs:

    portal = SettingsPortal(self.bus, color_scheme=1).start()
    portal.set_color_scheme(2)
"""

import os
import pathlib
import select
import subprocess
import sys
import time

from . import timing
from .reaper import stop_process

_SERVICE = pathlib.Path(__file__).with_name("settings_portal_service.py")


class SettingsPortal:
    def __init__(self, bus, color_scheme=0, timeout=10.0):
        self.bus = bus
        self.color_scheme = color_scheme
        self.timeout = timing.scaled(timeout)
        self._proc = None

    def start(self):
        env = dict(os.environ)
        env.update(self.bus.env())
        self._proc = subprocess.Popen(
            [sys.executable, str(_SERVICE), str(self.color_scheme)], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        try:
            self._expect(b"ready")
        except BaseException:
            self.stop()
            raise
        return self

    def set_color_scheme(self, value):
        self._proc.stdin.write(f"{int(value)}\n".encode())
        self._proc.stdin.flush()
        self._expect(b"changed")
        self.color_scheme = value

    def _expect(self, word):
        line = b""
        deadline = time.monotonic() + self.timeout
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"the settings portal did not say {word!r}")
            if select.select([self._proc.stdout], [], [], left)[0]:
                chunk = os.read(self._proc.stdout.fileno(), 64)
                if not chunk:
                    break
                line += chunk
        if line.strip() != word:
            raise RuntimeError(f"the settings portal said {line!r}, not {word!r}")

    def stop(self):
        proc, self._proc = self._proc, None
        if proc is not None:
            proc.stdin.close()
            stop_process(proc, timing.scaled(5.0))
            proc.stdout.close()
