"""The shell in the user's language: started under LANG=de_DE.UTF-8 (and no
LANGUAGE), its menu, its settings page, its error page, a download question
and the notification of a finished download are German. The other suites
run under C.UTF-8 and read the English texts."""

import re
import subprocess
import time
import unittest

from harness import (APP_IDENTIFIER, FileMenu, Response, ShellTestCase,
                     TestHTTPServer, free_port)

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"
GERMAN = {"LANG": "de_DE.UTF-8", "LANGUAGE": None, "LC_ALL": None,
          "LC_MESSAGES": None, "GTK_A11Y": "none"}

PAGE_TEXTS = """(() => ({
  lang: document.documentElement.lang,
  title: document.title,
  label: document.querySelector('label[for="server-url"]').textContent,
  connect: document.querySelector('#server-form button[type="submit"]').textContent,
  token: document.getElementById('credential-value').placeholder,
  lede: document.querySelector('.lede').textContent,
}))()"""

# A change of server as the page makes it, with an address the shell refuses:
# the shell's own error text, in the user's language.
REFUSED_CHANGE = """window.__PELLIX__.core.invoke("set_server_url",
  {serverUrl: "ftp://erp.example.com"}).then(() => "accepted", (error) => String(error))"""

ERROR_TEXTS = """(() => ({
  lang: document.documentElement.lang,
  title: document.title,
  reason: document.getElementById('reason').textContent,
  retry: document.getElementById('retry').textContent,
  facts: document.getElementById('facts').textContent,
}))()"""


def gdbus(bus_address, *args):
    return subprocess.run(
        ["gdbus", "call", "--session"] + list(args),
        env={"DBUS_SESSION_BUS_ADDRESS": bus_address, "PATH": "/usr/bin:/bin",
             "LANG": "C.UTF-8"},
        capture_output=True, text=True, timeout=10, check=True).stdout


def connection_of(bus_address, pid):
    """The unique bus name of the process: the shell is not unique, so it
    owns no well-known name, but it is on the bus all the same."""
    names = gdbus(bus_address, "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
    for name in re.findall(r"'(:[0-9.]+)'", names):
        try:
            owner = gdbus(bus_address, "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        except subprocess.CalledProcessError:
            continue
        if re.search(rf"\buint32 {pid}\b", owner):
            return name
    return None


def menu_labels(bus_address, pid):
    """The labels of the menu bar as the shell exports it on its session
    bus (org.gtk.Menus), the model a desktop's global menu reads."""
    connection = connection_of(bus_address, pid)
    if connection is None:
        return []
    path = "/" + APP_IDENTIFIER.replace(".", "/") + "/menus/menubar"
    try:
        out = gdbus(bus_address, "--dest", connection, "--object-path", path,
                    "--method", "org.gtk.Menus.Start", "[0, 1, 2, 3]")
    except subprocess.CalledProcessError:
        return []
    return re.findall(r"'label': <'([^']*)'>", out)


class German(ShellTestCase):
    def test_menu_and_settings_page(self):
        shell = self.launch(env=GERMAN)
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_for_render(SETTINGS_URL)
        texts = inspector.evaluate(SETTINGS_URL, PAGE_TEXTS)
        self.assertEqual(texts["lang"], "de")
        self.assertEqual(texts["title"], "Pellix Desktop \u2014 Servereinstellungen")
        self.assertEqual(texts["label"], "Server-Adresse")
        self.assertEqual(texts["connect"], "Verbinden")
        self.assertEqual(texts["token"], "Leer lassen, wenn nichts gespeichert ist")
        self.assertTrue(texts["lede"].startswith("W\u00e4hlen Sie den Pellix-Server"),
                        texts["lede"])
        self.screenshot("settings-de", main)
        # A text of the shell's own that a command answers with.
        self.assertEqual(
            inspector.evaluate(SETTINGS_URL, REFUSED_CHANGE),
            "Die Server-Adresse muss mit http:// oder https:// beginnen "
            "(erhalten: ftp://)")

        deadline = time.monotonic() + 10
        labels = []
        while time.monotonic() < deadline:
            labels = menu_labels(self.bus.address, shell.pid)
            if labels:
                break
            time.sleep(0.2)
        self.assertEqual(labels, ["Datei", "Hauptfenster drucken",
                                  "Servereinstellungen \u2026", "Neu laden",
                                  "Pellix beenden"])
        # The second item opens the settings window, under its German title.
        FileMenu(self.x11).choose_with_pointer(main, "Server settings\u2026")
        shell.wait_for_window(self.x11, title="Pellix Desktop \u2014 Servereinstellungen")

    def test_error_page(self):
        url = f"http://127.0.0.1:{free_port()}/"
        shell = self.launch(env=dict(GERMAN, PELLIX_SERVER_URL=url))
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(
            lambda page: page.title == "Der Server ist nicht erreichbar",
            "document.readyState === 'complete'", 20)
        texts = inspector.evaluate(
            lambda page: page.title == "Der Server ist nicht erreichbar", ERROR_TEXTS)
        self.assertEqual(texts["lang"], "de")
        self.assertTrue(texts["reason"].startswith(
            "Der Server hat die Verbindung abgelehnt."), texts["reason"])
        self.assertEqual(texts["retry"], "Erneut versuchen")
        self.assertIn("Server", texts["facts"])
        time.sleep(0.5)
        self.screenshot("error-page-de", main)

    def test_download_question_and_notification(self):
        invoice = b"%PDF-1.4 invoice\n" * 64
        server = TestHTTPServer({
            "/invoice": Response(invoice, content_type="application/pdf", headers={
                "Content-Disposition": 'attachment; filename="rechnung.pdf"'}),
            "/auto": Response("<!doctype html><title>Auto</title><body><script>"
                              "location.href = '/invoice';</script></body>"),
        }).start()
        self.addCleanup(server.stop)
        notifications = self.start_notifications()
        downloads = self.profile.home / "Downloads"
        downloads.mkdir()
        shell = self.launch(env=dict(GERMAN, PELLIX_SERVER_URL=server.url("/auto")))
        question = shell.wait_for_window(self.x11, title="Download erlauben?")
        self.screenshot("download-question-de")
        # The German button's mnemonic, once the question takes an answer.
        time.sleep(1.5)
        self.x11.key(question, "alt+h")
        [note] = notifications.wait_for(lambda n: len(n) >= 1)
        self.assertEqual(note["summary"], "Download abgeschlossen")
        self.assertEqual(note["body"],
                         f"\u201erechnung.pdf\u201c wurde in {downloads} gespeichert.")
        self.assertIn("Ordner \u00f6ffnen", note["actions"][1::2])
        self.assertEqual((downloads / "rechnung.pdf").read_bytes(), invoice)


    def test_start_up_failure(self):
        shell = self.launch(display=False, env=dict(GERMAN, DISPLAY=None, WAYLAND_DISPLAY=None))
        status = shell.wait(timeout=20)
        self.assertEqual(status, 101, shell.stderr_text())
        # The shell's own words in German; the toolkit's detail as it says it.
        self.assertRegex(shell.stderr_text(),
                         r"^Fehler beim Ausführen von Pellix Desktop: .*display")


if __name__ == "__main__":
    unittest.main()
