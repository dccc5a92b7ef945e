"""Spell checking in the server's text fields, with the system's English
dictionary (Debian's hunspell-en-us, which scripts/setup installs): misspelt
words typed into a textarea are marked, and the context menu offers a
suggestion that replaces the word. The tests run in the C locale, which has
no dictionary of its own: English is the fallback."""

import pathlib
import subprocess
import time
import unittest

from harness import FileMenu, Response, ShellTestCase, TestHTTPServer, timing

MAIN_TITLE = "Pellix"
DICTIONARY = pathlib.Path("/usr/share/hunspell/en_US.dic")

# One textarea over the whole page, in black on white, so that any red in
# it is the spelling marks.
EDITOR = """<!doctype html><html><head><meta charset="utf-8"><title>Notes</title>
<style>html, body { margin: 0; height: 100%; background: #fff; }
textarea { position: fixed; inset: 0; width: 100%; height: 100%; border: 0;
  padding: 20px; box-sizing: border-box; font: 32px sans-serif; color: #000;
  background: #fff; outline: none; resize: none; }</style></head>
<body><textarea id="notes" spellcheck="true"></textarea></body></html>"""


def marked_pixels(path, box):
    """The pixels of the spelling marks (saturated red) inside box =
    (x, y, width, height) of the screenshot at `path`."""
    x, y, w, h = box
    raw = subprocess.run(
        ["convert", str(path), "-crop", f"{w}x{h}+{x}+{y}", "+repage",
         "-depth", "8", "rgb:-"], check=True, capture_output=True,
        timeout=30).stdout
    found = []
    for i in range(0, len(raw) - 2, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        if r > 150 and g < 100 and b < 100:
            found.append(((i // 3) % w, (i // 3) // w))
    return found


@unittest.skipUnless(DICTIONARY.exists(),
                     "needs Debian's hunspell-en-us (scripts/setup)")
class Spelling(ShellTestCase):
    def open_editor(self, env=None):
        server = TestHTTPServer({"/notes": Response(EDITOR)}).start()
        self.addCleanup(server.stop)
        shell = self.launch(env={"PELLIX_SERVER_URL": server.url("/notes"),
                                 **(env or {})})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_for_render("/notes")
        return shell, window, inspector

    def type_into_editor(self, window, inspector, text):
        self.x11.click(window, 200, 200)
        inspector.wait_until(
            "/notes", "document.activeElement.id === 'notes'")
        self.x11.type_text(window, text)
        inspector.wait_until(
            "/notes", f"document.getElementById('notes').value === {text!r}")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args],
                       env={"DISPLAY": self.xvfb.display,
                            "PATH": "/usr/bin:/bin"}, check=True,
            timeout=timing.scaled(20))

    def wait_for_menu(self, menu, before, timeout=10.0):
        """The context menu once it has drawn its items."""
        deadline = timing.deadline(timeout)
        while True:
            for popup in menu.popups():
                if popup.id not in before and \
                        len(menu.item_centres(popup)) >= 4:
                    time.sleep(0.3)
                    return popup
            if time.monotonic() > deadline:
                self.fail("no context menu opened")
            time.sleep(0.1)

    def wait_for_marks(self, window, name, timeout=10.0):
        geo = self.x11.inner_geometry(window)
        deadline = timing.deadline(timeout)
        while True:
            shot = self.screenshot(name)
            marks = marked_pixels(shot, (geo.x, geo.y, geo.width,
                                         min(geo.height, 300)))
            if marks or time.monotonic() > deadline:
                return marks
            time.sleep(0.3)

    def test_misspelt_words_are_marked_and_the_menu_offers_a_suggestion(self):
        shell, window, inspector = self.open_editor()
        self.type_into_editor(window, inspector, "Good mornnig everyone ")
        marks = self.wait_for_marks(window, "misspelt")
        self.assertTrue(marks, "no spelling marks under the misspelt word")
        # The marks lie under the one misspelt word: a short run, not the
        # whole line.
        xs = [x for x, _ in marks]
        self.assertLess(max(xs) - min(xs), 260)

        # The context menu on the word offers its correction first.
        menu = FileMenu(self.x11)
        before = {w.id for w in menu.popups()}
        self.x11.press_and_release(window, 3, (min(xs) + max(xs)) // 2,
                                   min(y for _, y in marks) - 12)
        popup = self.wait_for_menu(menu, before)
        self.screenshot("suggestions")
        x, y = menu.item_centres(popup)[0]
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("mousemove", str(x + 1), str(y), "click", "1")
        self.assertEqual(inspector.wait_until(
            "/notes", "document.getElementById('notes').value.includes"
            "('morning') && document.getElementById('notes').value"),
            "Good morning everyone ")

    def test_a_word_added_to_the_dictionary_is_no_longer_marked(self):
        shell, window, inspector = self.open_editor()
        self.type_into_editor(window, inspector, "Ask Zorblax ")
        marks = self.wait_for_marks(window, "unknown-word")
        self.assertTrue(marks)
        xs = [x for x, _ in marks]
        menu = FileMenu(self.x11)
        before = {w.id for w in menu.popups()}
        geo = self.x11.inner_geometry(window)
        self.x11.press_and_release(window, 3, (min(xs) + max(xs)) // 2,
                                   min(y for _, y in marks) - 12)
        popup = self.wait_for_menu(menu, before)
        self.screenshot("add-to-dictionary")
        # The one guess, then Ignore Spelling and Add to Dictionary (the
        # disabled items are too light to count as rows of text).
        x, y = menu.item_centres(popup)[2]
        self.xdotool("mousemove", str(x), str(y))
        self.xdotool("mousemove", str(x + 1), str(y), "click", "1")
        # The user's own word list, where Enchant keeps added words.
        personal = self.profile.config_home / "enchant" / "en_US.dic"
        deadline = timing.deadline(10)
        while not (personal.exists() and
                   "Zorblax" in personal.read_text(encoding="utf-8")):
            if time.monotonic() > deadline:
                self.fail("the word did not reach the personal dictionary")
            time.sleep(0.2)
        # Typed again, it is no longer marked.
        inspector.evaluate("/notes",
                           "document.getElementById('notes').value = ''")
        self.type_into_editor(window, inspector, "Zorblax ")
        time.sleep(timing.scaled(1.5))
        shot = self.screenshot("added")
        self.assertEqual(marked_pixels(shot, (geo.x, geo.y, geo.width, 300)),
                         [])

    def test_correct_text_has_no_marks(self):
        shell, window, inspector = self.open_editor()
        self.type_into_editor(window, inspector, "Good morning everyone ")
        time.sleep(timing.scaled(1.5))
        geo = self.x11.inner_geometry(window)
        shot = self.screenshot("correct")
        self.assertEqual(marked_pixels(shot, (geo.x, geo.y, geo.width, 300)),
                         [])


if __name__ == "__main__":
    unittest.main()
