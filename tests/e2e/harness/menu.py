"""The shell's File menu, used the way a user uses it: a click on "File" in
a window's menu bar or F10, then a click on an item or the arrow keys and
Return.

GTK 4 on X11 shows an open menu as an override-redirect window of its own
(a popover). Its items are found in what it draws: each item is one row
of text, so the rows of dark pixels give the items' centres whatever the
theme's metrics. Nothing in the shell helps the test find them.
"""

import subprocess
import time

from . import timing

from Xlib import X
from Xlib.error import BadMatch, BadWindow, XError

FILE_ITEMS = ("Print main window", "Server settings\u2026", "Reload",
              "Quit Pellix")

# Where "File" is: the first entry at the left end of the menu bar, which
# is the top strip of the window.
_FILE_OFFSET = (14, 11)
# A pixel this dark (0..255, mean of the channels) is text, not background
# or the highlight of the selected item.
_TEXT_LEVEL = 110
# Rows of text closer than this belong to the same line.
_LINE_GAP = 3


class MenuError(RuntimeError):
    pass


class FileMenu:
    def __init__(self, x11):
        self.x11 = x11

    # -- the open menu -----------------------------------------------------

    def popups(self):
        return self.x11.popups()

    def _wait_for_popup(self, before, timeout=10.0):
        deadline = timing.deadline(timeout)
        try:
            popup = self.x11.wait_for_popup(before, timeout)
        except TimeoutError:
            raise MenuError("the File menu did not open") from None
        # GTK maps a window's menu again without raising it; with no
        # compositor keeping menus on top, a window raised since it was
        # made would cover it.
        popup.configure(stack_mode=X.Above)
        self.x11.dpy.sync()
        self._wait_for_items(popup, deadline)
        return popup

    def _wait_for_items(self, popup, deadline):
        """Waits until the popup has drawn all four items: four rows of
        text whose tops (every label starts with a capital) are evenly
        spaced. What shows through a menu not drawn yet is not."""
        while True:
            try:
                tops = [top for _, top, _ in self._text_rows(popup)]
                steps = [b - a for a, b in zip(tops, tops[1:])]
                if len(tops) == len(FILE_ITEMS) and \
                        max(steps) - min(steps) <= 1:
                    return
            except (BadMatch, BadWindow, XError):
                pass
            if time.monotonic() > deadline:
                raise MenuError("the File menu did not draw its items")
            time.sleep(0.05)

    def item_centres(self, popup):
        """(x, y) screen positions of the items' text rows, top to bottom."""
        return [(x, (top + bottom) // 2)
                for x, top, bottom in self._text_rows(popup)]

    def _text_rows(self, popup):
        """(x, top, bottom) in screen coordinates of each row of text."""
        geo = popup.get_geometry()
        origin = self.x11.root.translate_coords(popup, 0, 0)
        # Only the part on screen has pixels to read; labels start at the
        # left, shortcuts at the right, so the left half is enough.
        left = max(0, -origin.x)
        width = max(1, geo.width // 2 - left)
        image = popup.get_image(left, 0, width, geo.height, X.ZPixmap,
                                0xFFFFFFFF)
        data = image.data
        stride = len(data) // geo.height
        # A popover with a shadow is a window with alpha: its transparent
        # margin reads as black, so only opaque pixels count.
        has_alpha = geo.depth == 32
        rows = []
        for y in range(geo.height):
            line = data[y * stride:y * stride + width * 4]
            dark = any(
                (line[i] + line[i + 1] + line[i + 2]) // 3 < _TEXT_LEVEL
                and (not has_alpha or line[i + 3] == 0xFF)
                for i in range(0, len(line), 4))
            rows.append(dark)
        bands = []
        start = None
        for y, dark in enumerate(rows + [False]):
            if dark and start is None:
                start = y
            elif not dark and start is not None:
                # A descender can be drawn apart from the rest of its line.
                if bands and start - bands[-1][1] <= _LINE_GAP:
                    start = bands.pop()[0]
                bands.append((start, y))
                start = None
        x = origin.x + left + width // 2
        return [(x, origin.y + a, origin.y + b) for a, b in bands]

    def wait_closed(self, timeout=10.0):
        deadline = timing.deadline(timeout)
        while self.popups():
            if time.monotonic() > deadline:
                raise MenuError("the File menu is still open")
            time.sleep(0.05)

    # -- opening and choosing ---------------------------------------------

    def open_with_pointer(self, win):
        """Clicks "File" in the window's menu bar; returns the open menu."""
        before = self.popups()
        # Brought to the front first, as a window manager does when the
        # user clicks into a window: without one, a later window covers it.
        win.configure(stack_mode=X.Above)
        self.x11.dpy.sync()
        geo = self.x11.geometry(win)
        self._xdotool("mousemove", str(geo.x + _FILE_OFFSET[0]),
                      str(geo.y + _FILE_OFFSET[1]), "click", "1")
        return self._wait_for_popup(before)

    def open_with_keyboard(self, win):
        """F10 in the window, which opens its menu bar's first menu."""
        before = self.popups()
        self.x11.key(win, "F10")
        return self._wait_for_popup(before)

    def choose_with_pointer(self, win, label):
        self.pick(self.open_with_pointer(win), label)

    def pick(self, popup, label):
        """Clicks the item of an open menu."""
        x, y = self.item_centres(popup)[FILE_ITEMS.index(label)]
        self._xdotool("mousemove", str(x), str(y))
        # A popover item takes a click once the pointer has entered it.
        self._xdotool("mousemove", str(x + 1), str(y), "click", "1")
        self.wait_closed()

    def choose_with_keyboard(self, win, label):
        """F10, then Down to the item (the first one is selected when the
        menu opens), then Return. The pointer goes out of the way first: a
        menu that opens under it would select the item it points at."""
        width, height = self.x11.screen_size()
        self._xdotool("mousemove", str(width - 1), str(height - 1))
        self.open_with_keyboard(win)
        keys = ["Down"] * FILE_ITEMS.index(label) + ["Return"]
        self._xdotool("key", "--delay", "60", *keys)
        self.wait_closed()

    def dismiss(self):
        self._xdotool("key", "Escape")
        self.wait_closed()

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args],
                       env={"DISPLAY": self.x11.display_name,
                            "PATH": "/usr/bin:/bin"},
                       check=True, timeout=timing.scaled(20))
