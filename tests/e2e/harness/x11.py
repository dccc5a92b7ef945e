"""Looking at and acting on the shell's X11 windows as a user (or a window
manager) would: titles, geometry, size hints, closing, keys, screenshots.

Under Xvfb there is no window manager, so a top-level window is a direct
child of the root window, its position is exactly where the client put
it, and nobody enforces size hints: the minimum size has to be read from
WM_NORMAL_HINTS. GTK 4 on X11 draws no client-side decorations unless a
program installs its own title bar (or GTK_CSD=1), in which case GTK
publishes the invisible border in _GTK_FRAME_EXTENTS; inner_geometry()
takes it off so the result is the content area either way.
"""

import collections
import subprocess
import time

from . import timing

from Xlib import X, Xatom, Xutil, display as xdisplay
from Xlib.error import BadWindow, XError
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

Geometry = collections.namedtuple("Geometry", "x y width height")
Extents = collections.namedtuple("Extents", "left right top bottom")


class X11:
    def __init__(self, display_name):
        self.display_name = display_name
        self.dpy = xdisplay.Display(display_name)
        self.root = self.dpy.screen().root
        self._atoms = {}

    def close_connection(self):
        self.dpy.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close_connection()

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.dpy.intern_atom(name)
        return self._atoms[name]

    # -- finding windows ---------------------------------------------------

    def screen_size(self):
        screen = self.dpy.screen()
        return screen.width_in_pixels, screen.height_in_pixels

    def title(self, win):
        """_NET_WM_NAME (UTF-8), else WM_NAME, else None."""
        try:
            prop = win.get_full_property(self.atom("_NET_WM_NAME"),
                                         self.atom("UTF8_STRING"))
            if prop is not None and prop.value:
                value = prop.value
                return value.decode("utf-8") if isinstance(value, bytes) \
                    else str(value)
            name = win.get_wm_name()
            if isinstance(name, bytes):
                name = name.decode("latin-1")
            return name or None
        except (BadWindow, XError):
            return None

    def pid(self, win):
        """_NET_WM_PID, which GTK sets on its top-level windows."""
        try:
            prop = win.get_full_property(self.atom("_NET_WM_PID"),
                                         Xatom.CARDINAL)
        except (BadWindow, XError):
            return None
        return int(prop.value[0]) if prop is not None and prop.value else None

    def _is_mapped(self, win):
        try:
            attrs = win.get_attributes()
        except (BadWindow, XError):
            return False
        return attrs.map_state == X.IsViewable and not attrs.override_redirect

    def _root_children(self):
        """The root window's children, after the server has seen all of
        this connection's requests (none if the tree cannot be read)."""
        self.dpy.sync()
        try:
            return self.root.query_tree().children
        except XError:
            return []

    def top_level_windows(self):
        """Mapped, titled application windows. With a window manager the
        client window sits inside a frame; without one (Xvfb) it is a child
        of the root. Both are handled."""
        found = []
        for win in self._root_children():
            if not self._is_mapped(win):
                continue
            if self.title(win) is not None and self._has_wm_hints(win):
                found.append(win)
                continue
            try:
                inner = win.query_tree().children
            except (BadWindow, XError):
                continue
            found.extend(c for c in inner
                         if self._is_mapped(c) and self.title(c) is not None
                         and self._has_wm_hints(c))
        return found

    def _has_wm_hints(self, win):
        try:
            return win.get_wm_hints() is not None
        except (BadWindow, XError):
            return False

    def windows(self, title=None, pid=None):
        result = []
        for win in self.top_level_windows():
            if title is not None and self.title(win) != title:
                continue
            if pid is not None and self.pid(win) != pid:
                continue
            result.append(win)
        return result

    def wait_for_window(self, title=None, pid=None, timeout=20.0, alive=None,
                        interval=0.1):
        """The first mapped top-level window with that title and process,
        looked for every `interval` seconds."""
        deadline = timing.deadline(timeout)
        while True:
            found = self.windows(title=title, pid=pid)
            if found:
                return found[0]
            if alive is not None and not alive():
                raise RuntimeError(
                    f"process ended before a window (title={title!r}) "
                    "appeared")
            if time.monotonic() > deadline:
                seen = [(self.title(w), self.pid(w))
                        for w in self.top_level_windows()]
                raise TimeoutError(
                    f"no window title={title!r} pid={pid} after "
                    f"{timing.scaled(timeout):g}s; "
                    f"windows: {seen}")
            time.sleep(interval)

    def wait_for_windows(self, count, title=None, timeout=20.0):
        deadline = timing.deadline(timeout)
        while True:
            found = self.windows(title=title)
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(
                    f"{len(found)} of {count} windows titled {title!r}")
            time.sleep(0.1)

    def wait_for_gone(self, win, timeout=10.0):
        """Waits until `win` is destroyed or unmapped."""
        deadline = timing.deadline(timeout)
        while self._is_mapped(win):
            if time.monotonic() > deadline:
                raise TimeoutError(f"window {win.id:#x} still mapped")
            time.sleep(0.1)
            self.dpy.sync()

    def popups(self):
        """The mapped override-redirect windows: on X11, GTK 4 shows each
        open menu (a popover) as one of these."""
        found = []
        for win in self._root_children():
            try:
                attrs = win.get_attributes()
            except (BadWindow, XError):
                continue
            if attrs.override_redirect and attrs.map_state == X.IsViewable:
                found.append(win)
        return found

    def wait_for_popup(self, before, timeout=10.0):
        """A popup mapped since `before` (a list from popups()) was taken."""
        known = {w.id for w in before}
        deadline = timing.deadline(timeout)
        while True:
            new = [w for w in self.popups() if w.id not in known]
            if new:
                return new[0]
            if time.monotonic() > deadline:
                raise TimeoutError(
                    f"no menu opened within {timing.scaled(timeout):g}s")
            time.sleep(0.05)

    def wait_for_popup_gone(self, popup, timeout=10.0):
        deadline = timing.deadline(timeout)
        while any(w.id == popup.id for w in self.popups()):
            if time.monotonic() > deadline:
                raise TimeoutError(f"menu {popup.id:#x} still open")
            time.sleep(0.05)

    # -- geometry and hints -----------------------------------------------

    def geometry(self, win):
        """The X window's size and its absolute position on the screen."""
        geo = win.get_geometry()
        origin = self.root.translate_coords(win, 0, 0)
        return Geometry(origin.x, origin.y, geo.width, geo.height)

    def frame_extents(self, win):
        """GTK's client-side-decoration border (_GTK_FRAME_EXTENTS), or
        None when GTK draws none."""
        prop = win.get_full_property(self.atom("_GTK_FRAME_EXTENTS"),
                                     Xatom.CARDINAL)
        if prop is None or len(prop.value) != 4:
            return None
        return Extents(*(int(v) for v in prop.value))

    def inner_geometry(self, win):
        """The window's content area: its X geometry without any
        client-side border."""
        geo = self.geometry(win)
        ext = self.frame_extents(win)
        if ext is None:
            return geo
        return Geometry(geo.x + ext.left, geo.y + ext.top,
                        geo.width - ext.left - ext.right,
                        geo.height - ext.top - ext.bottom)

    def settled_geometry(self, win, quiet=0.5, timeout=10.0):
        """inner_geometry() once it has not changed for `quiet` seconds: a
        program may move or resize its window just after mapping it."""
        quiet = timing.scaled(quiet)
        deadline = timing.deadline(timeout)
        last = self.inner_geometry(win)
        since = time.monotonic()
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise TimeoutError(f"window {win.id:#x} keeps changing: "
                                   f"{last}")
            time.sleep(0.05)
            now = self.inner_geometry(win)
            if now != last:
                last, since = now, time.monotonic()
        return last

    def size_hints(self, win):
        """WM_NORMAL_HINTS as the python-xlib structure, or None."""
        return win.get_wm_normal_hints()

    def min_size(self, win):
        """(width, height) from WM_NORMAL_HINTS when the program set a
        minimum size, else None."""
        hints = win.get_wm_normal_hints()
        if hints is None or not hints.flags & Xutil.PMinSize:
            return None
        return hints.min_width, hints.min_height

    def max_size(self, win):
        hints = win.get_wm_normal_hints()
        if hints is None or not hints.flags & Xutil.PMaxSize:
            return None
        return hints.max_width, hints.max_height

    # -- acting like a user ------------------------------------------------

    def close(self, win):
        """Asks the window to close the way a window manager does when the
        user clicks its close button: a WM_DELETE_WINDOW client message."""
        wm_protocols = self.atom("WM_PROTOCOLS")
        delete = self.atom("WM_DELETE_WINDOW")
        protocols = win.get_wm_protocols() or []
        if delete not in protocols:
            raise RuntimeError(
                f"window {win.id:#x} does not take WM_DELETE_WINDOW")
        message = xevent.ClientMessage(
            window=win, client_type=wm_protocols,
            data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(message, event_mask=X.NoEventMask)
        self.dpy.flush()

    def input_focus(self):
        """The id of the window that has the keyboard focus (0 for none)."""
        focus = self.dpy.get_input_focus().focus
        return focus if isinstance(focus, int) else focus.id

    def focus(self, win):
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.dpy.sync()

    def wait_for_focus(self, win, timeout=10.0):
        """Waits until `win` has the keyboard focus. GTK raises a window it
        presents in the same step as it focuses it: once a new window has
        the focus, it will not come up over others again by itself."""
        deadline = timing.deadline(timeout)
        while self.input_focus() != win.id:
            if time.monotonic() > deadline:
                raise TimeoutError(
                    f"window {win.id:#x} did not get the input focus "
                    f"(focus on {self.input_focus():#x})")
            time.sleep(0.05)

    def key(self, win, *keys):
        """Presses keys (xdotool names: "ctrl+q", "Return", "Tab") in the
        window. The window gets the input focus first and the keys go
        through XTEST, so they arrive as real key events; events sent
        with XSendEvent (`xdotool key --window`) are flagged as synthetic
        and toolkits may drop them."""
        self.focus(win)
        subprocess.run(
            ["xdotool", "key", "--clearmodifiers", "--delay", "30", *keys],
            env={"DISPLAY": self.display_name, "PATH": "/usr/bin:/bin"},
            check=True, timeout=timing.scaled(20))

    def click(self, win, x=None, y=None):
        """A real left click (XTEST) at (x, y) inside the window's content
        area, its centre by default: for the page it is a user action."""
        geo = self.inner_geometry(win)
        x = geo.width // 2 if x is None else x
        y = geo.height // 2 if y is None else y
        self.focus(win)
        subprocess.run(
            # No --sync: it waits for the pointer to move, forever when it
            # is already there. XTEST requests are taken in order anyway.
            ["xdotool", "mousemove", str(geo.x + x), str(geo.y + y),
             "click", "1"],
            env={"DISPLAY": self.display_name, "PATH": "/usr/bin:/bin"},
            check=True, timeout=timing.scaled(20))

    def press_and_release(self, win, button, x=None, y=None):
        """Moves the pointer to (x, y) in the window's content area (its
        centre by default) and clicks `button` there, all through XTEST on
        this one connection and sent at once. The release is then queued
        for the window before the application has seen the press, however
        busy the machine: a menu that opens on the press (a context menu)
        never gets a release it did not see pressed."""
        geo = self.inner_geometry(win)
        x = geo.width // 2 if x is None else x
        y = geo.height // 2 if y is None else y
        self.focus(win)
        xtest.fake_input(self.dpy, X.MotionNotify, x=geo.x + x, y=geo.y + y)
        xtest.fake_input(self.dpy, X.ButtonPress, button)
        xtest.fake_input(self.dpy, X.ButtonRelease, button)
        self.dpy.sync()

    def type_text(self, win, text):
        self.focus(win)
        subprocess.run(
            ["xdotool", "type", "--clearmodifiers", "--delay", "20", text],
            env={"DISPLAY": self.display_name, "PATH": "/usr/bin:/bin"},
            check=True, timeout=timing.scaled(60))

    def screenshot(self, path, win=None):
        """Writes a PNG of the whole screen, or of just `win` (cropped from
        the screen so overlapping content shows as the user would see
        it)."""
        command = ["import", "-display", self.display_name,
                   "-window", "root"]
        if win is not None:
            g = self.geometry(win)
            command += ["-crop", f"{g.width}x{g.height}+{g.x}+{g.y}",
                        "+repage"]
        command.append(str(path))
        subprocess.run(command, check=True, timeout=timing.scaled(30),
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return path
