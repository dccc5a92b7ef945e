"""Downloads from the server's pages: they land in the download folder as
complete files under safe names, never replace a file, leave nothing when
they fail, are announced by a notification, and a download the page starts
by itself is asked about first."""

import os
import subprocess
import time
import unittest

from harness import (APP_IDENTIFIER, RecordingHandler, Response, ShellTestCase,
                     TestHTTPServer, timing)

MAIN_TITLE = "Pellix"
INVOICE = bytes(range(256)) * 2048  # 512 KiB, every byte value

# One link over the whole page: a click anywhere in the window follows it.
LINK_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<title>Files</title><style>html, body {{ margin: 0; height: 100%; }}
a {{ position: fixed; inset: 0; display: block; }}</style></head>
<body><a id="link" href="{href}">download</a></body></html>"""


def attachment(name, body=INVOICE, **kwargs):
    return Response(body, content_type="application/pdf", headers={
        "Content-Disposition": f'attachment; filename="{name}"'}, **kwargs)


class Downloads(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({
            "/invoice": attachment("invoice-42.pdf"),
            "/climb": attachment("../../.profile", b"climbing"),
            "/slashes": attachment("a/b\\\\c.pdf", b"slashes"),
            "/cut": attachment("cut.pdf", cut_after=100000),
            "/auto": Response(
                "<!doctype html><title>Auto</title><body><script>"
                "location.href = '/invoice';</script></body>"),
        }).start()
        self.addCleanup(self.server.stop)
        self.notifications = self.start_notifications()
        self.downloads = self.profile.home / "Downloads"
        # The user's own file by the name the server suggests.
        self.downloads.mkdir()
        (self.downloads / "invoice-42.pdf").write_bytes(b"the user's own")

    def open_page(self, href):
        """The shell on a page whose every pixel is a link to `href`."""
        self.server.route("/page" + href,
                          Response(LINK_PAGE.format(href=href)))
        shell = self.launch(env={
            "PELLIX_SERVER_URL": self.server.url("/page" + href)})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("/page" + href)
        return shell, window

    def files(self):
        return sorted(p.name for p in self.downloads.iterdir())

    def wait_for_files(self, expected, timeout=20.0):
        deadline = timing.deadline(timeout)
        while self.files() != expected:
            if time.monotonic() > deadline:
                self.fail(f"download folder holds {self.files()}, "
                          f"not {expected}")
            time.sleep(0.1)

    def summaries(self, count):
        found = self.notifications.wait_for(lambda n: len(n) >= count)
        return [n["summary"] for n in found]

    def test_two_downloads_of_one_name_are_two_files_and_replace_nothing(self):
        shell, window = self.open_page("/invoice")
        self.x11.click(window)
        self.wait_for_files(["invoice-42 (1).pdf", "invoice-42.pdf"])
        self.x11.click(window)
        self.wait_for_files(["invoice-42 (1).pdf", "invoice-42 (2).pdf",
                             "invoice-42.pdf"])
        self.assertEqual((self.downloads / "invoice-42.pdf").read_bytes(),
                         b"the user's own")
        for name in ("invoice-42 (1).pdf", "invoice-42 (2).pdf"):
            self.assertEqual((self.downloads / name).read_bytes(), INVOICE)

        # Each was announced, with a button that opens the folder.
        notes = self.notifications.wait_for(lambda n: len(n) >= 2)
        self.assertEqual([n["summary"] for n in notes],
                         ["Download complete"] * 2)
        self.assertIn("invoice-42 (1).pdf", notes[0]["body"])
        self.assertIn("Open Folder", notes[0]["actions"])
        handler = RecordingHandler(self.profile)
        action = notes[0]["actions"][notes[0]["actions"].index(
            "Open Folder") - 1]
        self.notifications.press(notes[0]["id"], action)
        opened = handler.wait_for(lambda a: len(a) >= 1)
        # As a URI or as a path, as the launcher prefers.
        self.assertIn(opened[0].removeprefix("file://"),
                      [str(self.downloads)])
        self.assertTrue(shell.is_running())

    def test_names_from_the_server_stay_plain_files_in_the_folder(self):
        for path, body in (("/climb", b"climbing"), ("/slashes", b"slashes")):
            with self.subTest(path=path):
                before = set(self.files())
                shell, window = self.open_page(path)
                self.x11.click(window)
                self.summaries(1 if path == "/climb" else 2)
                new = sorted(set(self.files()) - before)
                self.assertEqual(len(new), 1, self.files())
                name = new[0]
                target = self.downloads / name
                self.assertFalse(name.startswith("."), name)
                self.assertNotIn("/", name)
                self.assertTrue(target.is_file() and not target.is_symlink())
                self.assertEqual(target.read_bytes(), body)
                shell.stop()
        self.assertFalse((self.profile.home / ".profile").exists())
        self.assertFalse((self.profile.root / ".profile").exists())

    def test_a_download_cut_off_by_the_server_leaves_nothing(self):
        shell, window = self.open_page("/cut")
        self.x11.click(window)
        self.assertEqual(self.summaries(1), ["Download failed"])
        self.assertIn("cut.pdf", self.notifications.notifications()[0]["body"])
        self.assertEqual(self.files(), ["invoice-42.pdf"])

    def test_a_download_the_page_starts_by_itself_is_asked_about(self):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/auto")})
        question = shell.wait_for_window(self.x11, title="Allow download?")
        self.screenshot("question")
        # Nothing is written while the user has not answered.
        self.assertEqual(self.files(), ["invoice-42.pdf"])
        self.x11.key(question, "Escape")
        self.x11.wait_for_gone(question)
        # Refused: no file, and no notification either (the user chose).
        shell.inspector().evaluate("/auto", "1")
        self.assertEqual(self.files(), ["invoice-42.pdf"])

        # The page tries again; this time the user allows it.
        shell.inspector().evaluate("/auto", "location.reload()")
        question = shell.wait_for_window(self.x11, title="Allow download?")
        self.x11.key(question, "alt+d")
        self.wait_for_files(["invoice-42 (1).pdf", "invoice-42.pdf"])
        self.assertEqual((self.downloads / "invoice-42 (1).pdf").read_bytes(),
                         INVOICE)
        self.assertEqual(self.summaries(1), ["Download complete"])

    def test_a_click_in_a_frame_of_another_site_is_asked_about(self):
        # The frame is the same server under another name: another origin.
        frame = f"http://localhost:{self.server.port}/framed"
        self.server.route("/framed", Response(LINK_PAGE.format(href="/invoice")))
        self.server.route("/", Response(
            "<!doctype html><title>Framed</title><style>html, body, iframe "
            "{ margin: 0; border: 0; width: 100%; height: 100%; }</style>"
            f"<body><iframe src=\"{frame}\" "
            "onload=\"document.title = 'Framed ready'\"></iframe></body>"))
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/")})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("Framed ready")
        self.x11.click(window)
        question = shell.wait_for_window(self.x11, title="Allow download?")
        self.x11.key(question, "Escape")
        self.x11.wait_for_gone(question)
        self.assertEqual(self.files(), ["invoice-42.pdf"])


class DownloadFolder(ShellTestCase):
    def test_missing_folder_is_created_and_xdg_setting_is_followed(self):
        server = TestHTTPServer({"/invoice": attachment("invoice-42.pdf")})
        server.start()
        self.addCleanup(server.stop)
        notifications = self.start_notifications()
        chosen = self.profile.home / "Files" / "Incoming"
        (self.profile.config_home / "user-dirs.dirs").write_text(
            'XDG_DOWNLOAD_DIR="$HOME/Files/Incoming"\n', encoding="utf-8")
        server.route("/", Response(LINK_PAGE.format(href="/invoice")))
        shell = self.launch(env={"PELLIX_SERVER_URL": server.url("/")})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("127.0.0.1")
        self.x11.click(window)
        deadline = timing.deadline(20)
        while not (chosen / "invoice-42.pdf").exists():
            self.assertLess(time.monotonic(), deadline, "no download")
            time.sleep(0.1)
        self.assertEqual((chosen / "invoice-42.pdf").read_bytes(), INVOICE)
        self.assertFalse((self.profile.home / "Downloads").exists())
        self.assertEqual(os.listdir(chosen), ["invoice-42.pdf"])
        # Announced on the test's own notification server, naming the
        # chosen folder, as coming from the shell's launcher entry.
        [note] = notifications.wait_for(lambda n: len(n) >= 1)
        self.assertEqual(note["summary"], "Download complete")
        self.assertEqual(note["body"], "\u201cinvoice-42.pdf\u201d was saved "
                         f"in {chosen}.")
        self.assertEqual(note["hints"].get("desktop-entry"), APP_IDENTIFIER)
        self.assertIn("Open Folder", note["actions"])


class FreeSpace(ShellTestCase):
    """A download folder on a small file system of its own (a 300 MiB
    tmpfs; mounting needs root, the test is skipped without it)."""

    def setUp(self):
        super().setUp()
        self.downloads = self.profile.home / "Downloads"
        self.downloads.mkdir()
        mounted = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=300m,mode=0700", "tmpfs",
             str(self.downloads)], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a small file system: " +
                          mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(self.downloads)])

    def test_a_download_that_would_fill_the_disk_is_stopped_and_said_so(self):
        big = 100 * 1024 * 1024  # leaves less than the 256 MiB margin
        server = TestHTTPServer({
            "/small": attachment("small.pdf"),
            "/big": attachment("big.iso", b"\0" * big),
        }).start()
        self.addCleanup(server.stop)
        notifications = self.start_notifications()
        server.route("/", Response(
            LINK_PAGE.format(href="/big").replace(
                '<a id="link"', '<a id="small" href="/small" style="bottom: 50%">small</a>'
                '<a id="link" style="top: 50%"')))
        shell = self.launch(env={"PELLIX_SERVER_URL": server.url("/")})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("127.0.0.1")
        geo = self.x11.inner_geometry(window)

        self.x11.click(window, y=geo.height // 4)  # the small file
        notifications.wait_for(lambda n: len(n) >= 1)
        self.x11.click(window, y=geo.height * 3 // 4)  # the big one
        notes = notifications.wait_for(lambda n: len(n) >= 2)
        self.assertEqual([n["summary"] for n in notes],
                         ["Download complete", "Download failed"])
        self.assertIn('The download of "big.iso" was stopped: the disk '
                      "would be almost full.", notes[1]["body"])
        self.assertEqual(sorted(os.listdir(self.downloads)), ["small.pdf"])


if __name__ == "__main__":
    unittest.main()
