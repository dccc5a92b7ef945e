"""Print dialogs and file choosers that pages open: a page cannot trap the
user in print dialogs, and a file input uploads the file the user picks in
the desktop's file chooser."""

import time
import unittest

from harness import Response, ShellTestCase, TestHTTPServer, timing

MAIN_TITLE = "Pellix"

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
