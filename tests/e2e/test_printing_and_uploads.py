"""Print dialogs and file choosers that pages open: a page cannot trap the
user in print dialogs, and a file input uploads the file the user picks in
the desktop's file chooser."""

import time
import unittest

from harness import FileMenu, Response, ShellTestCase, TestHTTPServer, timing

MAIN_TITLE = "Pellix"
SETTINGS_TITLE = "Pellix Desktop \u2014 Server settings"

# Prints again as soon as each dialog is gone, and tells the server.
PRINT_LOOP = """<!doctype html><title>Print loop</title><body><script>
let n = 0;
function again() {
  n += 1;
  fetch("/printed?" + n);
  window.print();
  setTimeout(again, 50);
}
again();
</script></body>"""


class PrintLoop(ShellTestCase):
    def test_a_page_printing_in_a_loop_is_stopped_after_a_few(self):
        server = TestHTTPServer({"/": Response(PRINT_LOOP),
                                 "/printed": Response("", 204)}).start()
        self.addCleanup(server.stop)
        shell = self.launch(env={"PELLIX_SERVER_URL": server.url("/")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        dialogs = 0
        # The user dismisses every print dialog that comes; after the third
        # the page's requests go on without one.
        while True:
            printed = [r.query for r in list(server.requests)
                       if r.path == "/printed"]
            others = [w for w in self.x11.windows(pid=shell.pid)
                      if w.id != main.id]
            if others:
                dialogs += 1
                self.x11.key(others[0], "Escape")
                self.x11.wait_for_gone(others[0])
                continue
            if len(printed) >= 8:
                break
            self.assertTrue(shell.is_running())
            time.sleep(0.1)
        self.assertEqual(dialogs, 3)
        self.assertEqual([w.id for w in self.x11.windows(pid=shell.pid)],
                         [main.id])


# Prints four times each time it loads, each as soon as the last dialog is
# gone, then reloads itself.
PRINT_AND_RELOAD = """<!doctype html><title>Print and reload</title><body><script>
fetch("/loaded");
let n = 0;
function again() {
  if (n++ == 4) {
    location.reload();
    return;
  }
  window.print();
  setTimeout(again, 50);
}
again();
</script></body>"""

# Prints four times when it loads, and no more.
PRINT_FOUR = """<!doctype html><title>Print four</title><body><script>
let n = 0;
function again() {
  if (n++ == 4) {
    return;
  }
  fetch("/printed?" + n);
  window.print();
  setTimeout(again, 50);
}
again();
</script></body>"""


class PrintGuard(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({
            "/reloading": Response(PRINT_AND_RELOAD),
            "/four": Response(PRINT_FOUR),
            "/loaded": Response("", 204),
            "/printed": Response("", 204),
        }).start()
        self.addCleanup(self.server.stop)

    def dialogs(self, shell, main):
        return [w for w in self.x11.windows(pid=shell.pid)
                if w.id != main.id and self.x11.title(w) != SETTINGS_TITLE]

    def dismiss_dialogs_until(self, shell, main, done, timeout=40.0):
        """Presses Escape in every print dialog that comes until done()."""
        dismissed = 0
        deadline = timing.deadline(timeout)
        while not done():
            self.assertLess(time.monotonic(), deadline, "never done")
            dialogs = self.dialogs(shell, main)
            if dialogs:
                dismissed += 1
                self.x11.key(dialogs[0], "Escape")
                self.x11.wait_for_gone(dialogs[0])
                continue
            self.assertTrue(shell.is_running())
            time.sleep(0.1)
        return dismissed

    def count(self, path):
        return sum(1 for r in list(self.server.requests) if r.path == path)

    def test_reloading_itself_does_not_start_the_count_again(self):
        shell = self.launch(env={
            "PELLIX_SERVER_URL": self.server.url("/reloading")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shown = self.dismiss_dialogs_until(
            shell, main, lambda: self.count("/loaded") >= 5)
        self.assertEqual(shown, 3)

    def wait_for_dialog(self, shell, main):
        deadline = timing.deadline(20)
        while not self.dialogs(shell, main):
            self.assertLess(time.monotonic(), deadline, "no print dialog")
            time.sleep(0.1)
        return self.dialogs(shell, main)[0]

    def test_a_print_the_person_asks_for_is_always_shown(self):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/four")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shown = self.dismiss_dialogs_until(
            shell, main, lambda: self.count("/printed") >= 4)
        time.sleep(timing.scaled(1))
        self.assertEqual(shown + len(self.dialogs(shell, main)), 3)
        menu = FileMenu(self.x11)
        # From the menu, twice.
        for _ in range(2):
            menu.choose_with_pointer(main, "Print main window")
            dialog = self.wait_for_dialog(shell, main)
            self.x11.key(dialog, "Escape")
            self.x11.wait_for_gone(dialog)
        # From the settings page, four times in a row.
        menu.choose_with_pointer(main, "Server settings\u2026")
        shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        inspector = shell.inspector()
        for i in range(4):
            reply = inspector.evaluate(
                "pellix://",
                "window.__PELLIX__.core.invoke('print_main_window', {})")
            self.assertIsNone(reply)
            dialog = self.wait_for_dialog(shell, main)
            self.x11.key(dialog, "Escape")
            self.x11.wait_for_gone(dialog)

    def test_the_window_closes_and_the_shell_quits_while_a_print_dialog_is_up(self):
        ways = {
            "close button": lambda main, dialog: self.x11.close(main),
            "ctrl+q in the dialog":
                lambda main, dialog: self.x11.key(dialog, "ctrl+q"),
            "ctrl+q in the window":
                lambda main, dialog: self.x11.key(main, "ctrl+q"),
        }
        for way, act in ways.items():
            with self.subTest(way=way):
                shell = self.launch(env={
                    "PELLIX_SERVER_URL": self.server.url("/four")})
                main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
                dialog = self.wait_for_dialog(shell, main)
                act(main, dialog)
                self.assertEqual(shell.wait(20), 0)


# A file input over the whole page; the chosen file is posted back.
UPLOAD_PAGE = """<!doctype html><title>Upload</title><style>
html, body { margin: 0; height: 100%; }
input { position: fixed; inset: 0; width: 100%; height: 100%; }
</style><body><input type="file" id="file"><script>
document.getElementById("file").addEventListener("change", async (event) => {
  const file = event.target.files[0];
  await fetch("/upload?name=" + encodeURIComponent(file.name),
              {method: "POST", body: file});
});
</script></body>"""


class Upload(ShellTestCase):
    def test_a_file_input_uploads_the_file_chosen_in_the_file_chooser(self):
        server = TestHTTPServer({"/": Response(UPLOAD_PAGE),
                                 "/upload": Response("", 204)}).start()
        self.addCleanup(server.stop)
        chosen = self.profile.home / "scan-2024.pdf"
        chosen.write_bytes(b"%PDF-1.4 the user's scan\n" * 100)
        shell = self.launch(env={"PELLIX_SERVER_URL": server.url("/")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("127.0.0.1")
        self.x11.click(main)
        deadline = timing.deadline(20)
        while True:
            others = [w for w in self.x11.windows(pid=shell.pid)
                      if w.id != main.id]
            if others:
                break
            self.assertLess(time.monotonic(), deadline, "no file chooser")
            time.sleep(0.1)
        chooser = others[0]
        self.screenshot("file-chooser")
        # The location entry of the chooser takes a typed path.
        self.x11.key(chooser, "ctrl+l")
        self.x11.type_text(chooser, str(chosen))
        self.x11.key(chooser, "Return")
        upload = server.wait_for_request(lambda r: r.path == "/upload",
                                         timeout=20)
        self.assertEqual(upload.query, "name=scan-2024.pdf")
        self.assertEqual(upload.body, chosen.read_bytes())


if __name__ == "__main__":
    unittest.main()
