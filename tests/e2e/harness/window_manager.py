"""A real window manager (openbox) on a test's X server, for what only a
window manager does: full screen, maximising, placing windows and the
work area. Started only by the tests that need one; the others see the
bare X server, as before."""

import os
import shutil
import subprocess
import tempfile
import time

from . import timing
from .reaper import stop_process


class WindowManager:
    def __init__(self, x11, timeout=20.0):
        self.x11 = x11
        self.timeout = timeout
        self._proc = None
        self._home = None

    def start(self):
        binary = shutil.which("openbox")
        if binary is None:
            raise RuntimeError("openbox is not installed (Debian package openbox)")
        # Its cache and session files go to a folder of its own.
        self._home = tempfile.mkdtemp(prefix="pellix-wm-")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": self._home, "DISPLAY": self.x11.display_name,
               "XDG_CONFIG_HOME": os.path.join(self._home, "config"),
               "XDG_CACHE_HOME": os.path.join(self._home, "cache")}
        self._proc = subprocess.Popen(
            [binary, "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        deadline = timing.deadline(self.timeout)
        while not self.running():
            if self._proc.poll() is not None:
                raise RuntimeError("openbox ended at start")
            if time.monotonic() > deadline:
                self.stop()
                raise TimeoutError("openbox did not take the screen in time")
            time.sleep(0.05)
        return self

    def running(self):
        """Whether a window manager has announced itself on the root
        window (_NET_SUPPORTING_WM_CHECK), as EWMH asks."""
        return root_property(self.x11, "_NET_SUPPORTING_WM_CHECK") is not None

    def stop(self, timeout=5.0):
        proc, self._proc = self._proc, None
        if proc is not None:
            stop_process(proc, timeout)
        if self._home is not None:
            shutil.rmtree(self._home, ignore_errors=True)
            self._home = None


# -- what the tests read and do through the window manager ------------------

from Xlib import X, Xatom  # noqa: E402
from Xlib.protocol import event as xevent  # noqa: E402


def root_property(x11, name, kind=X.AnyPropertyType):
    prop = x11.root.get_full_property(x11.atom(name), kind)
    return None if prop is None else list(prop.value)


def work_area(x11):
    """(x, y, width, height) of _NET_WORKAREA's first desktop."""
    value = root_property(x11, "_NET_WORKAREA", Xatom.CARDINAL)
    return tuple(int(v) for v in value[:4]) if value else None


def wm_state(x11, win):
    """The names in the window's _NET_WM_STATE ("_NET_WM_STATE_FULLSCREEN")."""
    prop = win.get_full_property(x11.atom("_NET_WM_STATE"), Xatom.ATOM)
    if prop is None:
        return set()
    return {x11.dpy.get_atom_name(a) for a in prop.value}


def change_wm_state(x11, win, add, *names):
    """Asks the window manager to add or remove states, as a user's click on
    the title bar's maximise button does."""
    atoms = [x11.atom(n) for n in names] + [0, 0]
    message = xevent.ClientMessage(
        window=win, client_type=x11.atom("_NET_WM_STATE"),
        data=(32, [1 if add else 0, atoms[0], atoms[1], 1, 0]))
    x11.root.send_event(message, event_mask=X.SubstructureRedirectMask |
                        X.SubstructureNotifyMask)
    x11.dpy.flush()


def resize(x11, win, width, height):
    """Asks the window manager for a new client size (_NET_MOVERESIZE_WINDOW),
    as a drag of the window's border ends."""
    flags = (1 << 10) | (1 << 11) | (2 << 12)  # width, height; from a user
    message = xevent.ClientMessage(
        window=win, client_type=x11.atom("_NET_MOVERESIZE_WINDOW"),
        data=(32, [flags | X.NorthWestGravity, 0, 0, width, height]))
    x11.root.send_event(message, event_mask=X.SubstructureRedirectMask |
                        X.SubstructureNotifyMask)
    x11.dpy.flush()


def cursor_image(x11):
    """The pointer's current image (XFixes), to tell a busy pointer from the
    ordinary one: (width, height, xhot, yhot, pixels)."""
    x11.dpy.xfixes_query_version()
    image = x11.dpy.xfixes_get_cursor_image(x11.root)
    return (image.width, image.height, image.xhot, image.yhot,
            tuple(image.cursor_image))
