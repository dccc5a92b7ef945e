"""Downloads from the server's pages: they land in the download folder as
complete files under safe names, never replace a file, leave nothing when
they fail, are announced by a notification, and a download the page starts
by itself is asked about first."""

import json
import os
import pathlib
import signal
import subprocess
import time
import unittest

from harness import (APP_IDENTIFIER, FileMenu, RecordingHandler, Response,
                     ShellTestCase, TestHTTPServer, guard, timing)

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
        self.assertEqual(notes[0]["app"], "Pellix")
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

        # The user reloads it; this time they allow the download, once the
        # question has been on screen long enough to take an answer.
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        FileMenu(self.x11).choose_with_pointer(main, "Reload")
        question = shell.wait_for_window(self.x11, title="Allow download?")
        time.sleep(timing.scaled(1.5))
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


# Adds a hidden frame with an attachment every 200 ms, for as long as it is
# open: a page that would bury the person in questions.
HOSTILE_PAGE = """<!doctype html><title>Hostile</title><body><script>
let n = 0;
setInterval(() => {
  const frame = document.createElement("iframe");
  frame.style.display = "none";
  frame.src = "/payload?" + (++n);
  document.body.appendChild(frame);
}, 200);
</script></body>"""

QUESTION = "Allow download?"


class HostilePage(ShellTestCase):
    """A page that starts downloads by itself without end cannot lock the
    person in: the question is not modal, a refusal holds for the page, and
    the window closes and the shell quits whatever is open."""

    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({
            "/": Response(HOSTILE_PAGE),
            "/payload": attachment("payload.sh", b"#!/bin/sh\necho owned\n"),
        }).start()
        self.addCleanup(self.server.stop)
        self.notifications = self.start_notifications()
        self.downloads = self.profile.home / "Downloads"

    def start(self):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        question = shell.wait_for_window(self.x11, title=QUESTION)
        # Without a window manager the question opens over the top left
        # corner of the window, where "File" is. It is mapped before GTK
        # raises and focuses it: a test that raised the window in between
        # would click into the question.
        self.x11.wait_for_focus(question)
        return shell, main, question

    def saved(self):
        return sorted(p.name for p in self.downloads.iterdir()) \
            if self.downloads.exists() else []

    def payload_requests(self):
        return sum(1 for r in list(self.server.requests)
                   if r.path == "/payload")

    def assert_no_question_for(self, shell, seconds):
        deadline = timing.deadline(seconds)
        while time.monotonic() < deadline:
            self.assertEqual(self.x11.windows(title=QUESTION, pid=shell.pid),
                             [], "asked again")
            time.sleep(0.1)

    def test_after_one_refusal_the_page_is_refused_without_asking(self):
        shell, main, question = self.start()
        self.x11.key(question, "Escape")
        self.x11.wait_for_gone(question)
        tried = self.payload_requests()
        self.assert_no_question_for(shell, 3)
        # The page went on trying all the while, and got nothing.
        self.assertGreater(self.payload_requests(), tried + 5)
        self.assertEqual(self.saved(), [])
        self.screenshot("blocked")  # the bar counts the blocked downloads
        # Reloading itself earns the page no new question either.
        shell.inspector().evaluate("Hostile", "location.reload()")
        self.assert_no_question_for(shell, 2)

        # The person reloads: this page may ask again.
        FileMenu(self.x11).choose_with_pointer(main, "Reload")
        question = shell.wait_for_window(self.x11, title=QUESTION)
        self.x11.key(question, "Escape")
        self.x11.wait_for_gone(question)
        self.assertEqual(self.saved(), [])
        self.assertTrue(shell.is_running())

    def test_the_window_closes_and_the_shell_quits_while_asked(self):
        ways = {
            "close button": lambda main, question: self.x11.close(main),
            "ctrl+q in the question":
                lambda main, question: self.x11.key(question, "ctrl+q"),
            "ctrl+q in the window":
                lambda main, question: self.x11.key(main, "ctrl+q"),
            "the File menu": lambda main, question: FileMenu(
                self.x11).choose_with_pointer(main, "Quit Pellix"),
        }
        for way, act in ways.items():
            with self.subTest(way=way):
                shell, main, question = self.start()
                act(main, question)
                self.assertEqual(shell.wait(20), 0)
                self.assertEqual(self.saved(), [])

    def test_a_quick_answer_meant_for_the_page_does_not_accept(self):
        shells = []

        def ask():
            # A fresh shell and an empty folder: a late attempt's answer may
            # have been taken after the guard and started the download.
            for old in shells:
                old.stop()
            for path in self.saved():
                (self.downloads / path).unlink()
            shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/")})
            shells.append(shell)
            main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
            question = shell.wait_for_window(self.x11, title=QUESTION,
                                             interval=0.02)
            return time.monotonic(), (shell, main, question)

        def answer(state):
            question = state[2]
            geo = self.x11.inner_geometry(question)
            self.x11.focus(question)
            # Where Download sits: the right half of the button row at the
            # bottom. A double-click there the moment the question shows,
            # then Tab to the next button and Space, and the mnemonic, all
            # from one xdotool so that they go out at once (the screenshot
            # comes after: on a slow machine it would take the moment).
            subprocess.run(
                ["xdotool", "mousemove", str(geo.x + geo.width * 3 // 4),
                 str(geo.y + geo.height - 18), "click", "--repeat", "2",
                 "--delay", "80", "1", "key", "--clearmodifiers", "--delay",
                 "30", "Tab", "space", "alt+d"],
                env={"DISPLAY": self.x11.display_name, "PATH": "/usr/bin:/bin"},
                check=True,
                timeout=timing.scaled(20))

        shell, main, question = guard.in_time(self, ask, answer)
        self.screenshot("question")
        time.sleep(timing.scaled(0.5))
        self.assertEqual(self.saved(), [])
        # Enter answers with the refusal, which has the focus.
        self.x11.key(question, "Return")
        self.x11.wait_for_gone(question)
        time.sleep(timing.scaled(1))
        self.assertEqual(self.saved(), [])

        # Once the question has been seen for a moment, Download works.
        FileMenu(self.x11).choose_with_pointer(main, "Reload")
        question = shell.wait_for_window(self.x11, title=QUESTION)
        time.sleep(timing.scaled(1.5))
        self.x11.key(question, "alt+d")
        self.x11.wait_for_gone(question)
        deadline = timing.deadline(20)
        while "payload.sh" not in self.saved():
            self.assertLess(time.monotonic(), deadline, self.saved())
            time.sleep(0.1)


# Two links, one over each half of the page.
TWO_LINKS = """<!doctype html><html><head><meta charset="utf-8">
<title>Files</title><style>html, body {{ margin: 0; height: 100%; }}
a {{ position: fixed; left: 0; right: 0; display: block; }}</style></head>
<body><a href="{top}" style="top: 0; bottom: 50%">top</a>
<a href="{bottom}" style="top: 50%; bottom: 0">bottom</a></body></html>"""

# The user's own files, named like the shell's temporary files once were.
USERS_PART_FILES = ("notes.backup.part", "thesis.final1.part",
                    "Budget.2024Q3.part", "Report.2024Q4.part")


def ledger_path(profile):
    return (profile.home / ".local" / "state" / APP_IDENTIFIER /
            "partial-downloads.json")


def ledger_entries(profile):
    path = ledger_path(profile)
    if not path.exists():
        return []
    return json.loads(path.read_text(encoding="utf-8"))["partials"]


class PartialFiles(ShellTestCase):
    """The shell cleans up only the temporary files it made itself, known
    from its own record, never by their names."""

    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({
            "/slow": attachment("export.csv", bytes(4 * 1024 * 1024),
                                trickle=(16384, 0.05)),
            "/invoice": attachment("invoice-42.pdf"),
        }).start()
        self.addCleanup(self.server.stop)
        self.server.route("/", Response(TWO_LINKS.format(top="/slow",
                                                         bottom="/invoice")))
        self.notifications = self.start_notifications()
        self.downloads = self.profile.home / "Downloads"
        self.downloads.mkdir()
        old = time.time() - 3 * 24 * 3600
        for name in USERS_PART_FILES:
            (self.downloads / name).write_text("the user's own " + name)
            os.utime(self.downloads / name, (old, old))

    def files(self):
        return sorted(p.name for p in self.downloads.iterdir())

    def wait_until(self, condition, what, timeout=20.0):
        deadline = timing.deadline(timeout)
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"{what}; the folder holds {self.files()}")
            time.sleep(0.1)

    def recorded_and_underway(self):
        entries = ledger_entries(self.profile)
        if len(entries) != 1 or "inode" not in entries[0]:
            return False
        path = pathlib.Path(entries[0]["path"])
        data = pathlib.Path(str(path) + ".wkdownload")
        try:
            return (path.parent == self.downloads and
                    path.stat().st_ino == entries[0]["inode"] and
                    data.stat().st_size > 0)
        except FileNotFoundError:
            return False

    def open_page(self):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/")})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("Files")
        return shell, window

    def test_a_killed_launchs_leftover_goes_and_the_users_files_stay(self):
        shell, window = self.open_page()
        geo = self.x11.inner_geometry(window)
        self.x11.click(window, y=geo.height // 4)  # the slow export
        self.wait_until(lambda: any(n.startswith("export.csv.")
                                    for n in self.files()), "no download")
        # Recorded as the very file that is there, while data arrives.
        self.wait_until(lambda: self.recorded_and_underway(),
                        "not recorded or not underway")
        # The shell dies mid-download with its helper processes, leaving its
        # temporary files.
        os.killpg(shell.pid, signal.SIGKILL)
        shell.wait(10)
        left = [n for n in self.files() if n not in USERS_PART_FILES]
        self.assertTrue(left, self.files())

        # The next launch cleans up what the dead one made, and only that.
        shell, window = self.open_page()
        self.wait_until(lambda: sorted(self.files()) == sorted(
            USERS_PART_FILES), "the leftovers are still there")
        self.assertEqual(ledger_entries(self.profile), [])
        self.x11.click(window, y=geo.height * 3 // 4)  # the invoice
        self.wait_until(lambda: "invoice-42.pdf" in self.files(),
                        "no invoice")
        self.assertEqual(sorted(self.files()),
                         sorted(USERS_PART_FILES + ("invoice-42.pdf",)))
        for name in USERS_PART_FILES:
            self.assertEqual((self.downloads / name).read_text(),
                             "the user's own " + name)
        self.assertEqual(ledger_entries(self.profile), [])

    def test_a_record_naming_a_users_file_does_not_delete_it(self):
        # A record that names the user's file (as a damaged or planted one
        # might) does not match the file that is there.
        path = ledger_path(self.profile)
        path.parent.mkdir(parents=True)
        victim = self.downloads / "notes.backup.part"
        stat = victim.stat()
        path.write_text(json.dumps({"version": 1, "partials": [
            {"path": str(victim), "created": int(time.time()) - 60,
             "device": stat.st_dev, "inode": stat.st_ino + 1},
            {"path": str(self.downloads / "thesis.final1.part"),
             "created": int(time.time())}]}), encoding="utf-8")
        shell, window = self.open_page()
        geo = self.x11.inner_geometry(window)
        self.x11.click(window, y=geo.height * 3 // 4)
        self.wait_until(lambda: "invoice-42.pdf" in self.files(),
                        "no invoice")
        self.assertEqual(sorted(self.files()),
                         sorted(USERS_PART_FILES + ("invoice-42.pdf",)))
        self.assertEqual(ledger_entries(self.profile), [])


class DownloadList(ShellTestCase):
    """The window shows the downloads of this run: a slow one with its
    progress and a Cancel that leaves nothing behind, a finished one with
    Open and Show in Folder."""

    def test_a_slow_download_shows_progress_and_cancels_to_nothing(self):
        server = TestHTTPServer({
            "/slow": attachment("export.csv", bytes(16 * 1024 * 1024),
                                trickle=(32768, 0.1)),
            "/invoice": attachment("invoice-42.pdf"),
        }).start()
        self.addCleanup(server.stop)
        server.route("/", Response(TWO_LINKS.format(top="/slow",
                                                    bottom="/invoice")))
        notifications = self.start_notifications()
        handler = RecordingHandler(self.profile)
        downloads = self.profile.home / "Downloads"
        shell = self.launch(env={"PELLIX_SERVER_URL": server.url("/")})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_render("Files")
        geo = self.x11.inner_geometry(window)
        self.x11.click(window, y=geo.height * 3 // 4)  # the invoice
        notifications.wait_for(lambda n: len(n) >= 1)
        self.x11.click(window, y=geo.height // 4)  # the slow export
        deadline = timing.deadline(20)
        while not any(p.name.startswith("export.csv.")
                      for p in downloads.iterdir()):
            self.assertLess(time.monotonic(), deadline, "no download")
            time.sleep(0.1)
        self.assertEqual(len(ledger_entries(self.profile)), 1)

        # The bar below the page; its button opens the list.
        geo = self.x11.inner_geometry(window)
        popup = self.open_list(window, geo)
        self.screenshot("downloads-list")
        first = self.popup_pixels(popup)
        time.sleep(timing.scaled(1.5))
        self.assertNotEqual(self.popup_pixels(popup), first,
                            "the list does not follow the download")
        self.screenshot("downloads-list-running")

        # The finished one: Show in Folder, then Open (the file only).
        self.x11.key(popup, "alt+s")
        handler.wait_for(lambda a: len(a) >= 1)
        popup = self.open_list(window, geo)
        self.x11.key(popup, "alt+o")
        opened = handler.wait_for(lambda a: len(a) >= 2)
        self.assertEqual([a.removeprefix("file://") for a in opened],
                         [str(downloads), str(downloads / "invoice-42.pdf")])

        # Cancel the running one.
        popup = self.open_list(window, geo)
        self.x11.key(popup, "alt+c")
        deadline = timing.deadline(20)
        while sorted(p.name for p in downloads.iterdir()) != \
                ["invoice-42.pdf"]:
            self.assertLess(time.monotonic(), deadline,
                            sorted(p.name for p in downloads.iterdir()))
            time.sleep(0.1)
        self.assertEqual(ledger_entries(self.profile), [])
        time.sleep(timing.scaled(1))
        self.assertEqual([n["summary"] for n in notifications.notifications()],
                         ["Download complete"])
        self.screenshot("downloads-list-after")
        self.assertTrue(shell.is_running())

    def open_list(self, window, geo):
        """Clicks the downloads button at the left of the bar below the
        page and returns the list's popup window once it is drawn."""
        before = self.x11.popups()
        self.x11.click(window, x=80, y=geo.height - 14)
        try:
            popup = self.x11.wait_for_popup(before)
        except TimeoutError as e:
            self.fail(f"no downloads list: {e}")
        time.sleep(timing.scaled(0.5))
        return popup

    def popup_pixels(self, popup):
        path = self.artifacts / "popup.ppm"  # pixels only, no time stamps
        self.x11.screenshot(path, popup)
        return path.read_bytes()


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
