"""unittest base class: every test gets its own X server, its own user
profile and an artifact folder, and everything it started is stopped
when it ends, whatever happened."""

import re
import unittest

from . import reaper
from .dbus import SessionBus
from .keyring import Keyring
from .notifications import NotificationServer
from .shell import Profile, Shell, artifacts_dir
from .x11 import X11
from .xvfb import Xvfb


class ShellTestCase(unittest.TestCase):
    """Per test: an X server (`xvfb`, `x11`), a user (`profile`), a D-Bus
    session bus shared by all launches of the test (`bus`, None when
    `session_bus` is False) and `artifacts`, a folder for logs and
    screenshots."""

    screen = (1920, 1080)
    session_bus = True

    def setUp(self):
        super().setUp()
        # Registered first, so it runs after every other cleanup.
        if reaper.become_subreaper():
            self.addCleanup(reaper.cleanup)
        safe = re.sub(r"[^A-Za-z0-9_.-]", "_", self.id())
        self.artifacts = artifacts_dir() / safe
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.xvfb = Xvfb(*self.screen).start()
        self.addCleanup(self.xvfb.stop)
        self.x11 = X11(self.xvfb.display)
        self.addCleanup(self.x11.close_connection)
        self.profile = Profile()
        self.addCleanup(self.profile.cleanup)
        self.bus = None
        if self.session_bus:
            self.bus = SessionBus(log_path=self.artifacts / "bus.log").start()
            self.addCleanup(self.bus.stop)
        self._launches = 0

    def extra_display(self, width, height):
        """A further X server (and a connection to it) for this test only,
        e.g. to see the shell on another screen size."""
        xvfb = Xvfb(width, height).start()
        self.addCleanup(xvfb.stop)
        x11 = X11(xvfb.display)
        self.addCleanup(x11.close_connection)
        return xvfb, x11

    def start_keyring(self, display=True):
        """GNOME Keyring on this test's bus, unlocked, for this test's user.
        display: where its unlock prompt appears (True: this test's X
        server; False: nowhere, so every unlock fails)."""
        display = self.xvfb.display if display is True else (display or None)
        keyring = Keyring(self.bus, self.profile, display=display,
                          log_dir=str(self.artifacts)).start()
        self.addCleanup(keyring.stop)
        return keyring

    def start_notifications(self, **kwargs):
        """This test's own notification server on its bus (see
        harness/notifications.py), recording to the artifact folder.
        Without one, nothing on the bus shows notifications."""
        server = NotificationServer(self.bus, self.artifacts, **kwargs).start()
        self.addCleanup(server.stop)
        return server

    def launch(self, env=None, display=True, profile=None, binary=None):
        """Starts one shell process for this test. display: True for this
        test's X server, False for no display at all, or a ":N" string.
        It is stopped when the test ends (cleanups run last-in first-out,
        so before the X server goes)."""
        self._launches += 1
        if display is True:
            display = self.xvfb.display
        elif display is False:
            display = None
        full_env = dict(self.bus.env()) if self.bus else {}
        full_env.update(env or {})
        shell = Shell(display, profile or self.profile, env=full_env,
                      binary=binary, log_dir=self.artifacts,
                      name=f"shell{self._launches}")
        shell.start()
        # Cleanups run last-in first-out: the check comes after the stop.
        self.addCleanup(self.assert_no_glib_messages, shell)
        self.addCleanup(shell.stop)
        self.addCleanup(self.report_ended_pages, shell)
        return shell

    def report_ended_pages(self, shell):
        """Says in the test's output why a page of the shell stopped
        working, when one did (the error page's line: crashed, over its
        memory limit, ended), with what WebKit's own processes wrote on
        standard error: a test that then fails shows the cause."""
        ended = shell.ended_pages()
        if not ended:
            return
        print(f"{self.id()}: {shell.name} shows \"The page stopped working\":",
              flush=True)
        for address, technical in ended:
            print(f"  {address}: {technical}", flush=True)
        for line in shell.engine_messages():
            print(f"  engine: {line}", flush=True)

    def assert_no_glib_messages(self, shell):
        """Fails the test on any GLib critical or warning the shell's own
        process wrote on standard error."""
        messages = shell.glib_messages()
        self.assertEqual(messages, [], f"{shell.name} wrote GLib messages "
                         f"({shell.stderr_path})")

    def screenshot(self, name, win=None):
        path = self.artifacts / (name + ".png")
        self.x11.screenshot(path, win)
        return path
