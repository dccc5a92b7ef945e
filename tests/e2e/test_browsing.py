"""The server's application works as in a browser: its sign-in lasts from
one launch to the next, its pop-ups open windows of the shell, links to
other sites and other schemes go to the desktop's own programs, and the
local page reads its own files."""

import json
import pathlib
import unittest

from harness import RecordingHandler, Response, ShellTestCase, TestHTTPServer

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"
WWW = pathlib.Path(__file__).resolve().parents[2] / "www"


def app_page(title, body=""):
    return Response(f"<!doctype html><html><head><meta charset=\"utf-8\">"
                    f"<title>{title}</title></head><body>{body}</body></html>")


# A page the user presses anywhere on: the press runs window.onPress.
PRESSABLE = ("<style>html, body { margin: 0; height: 100%; }"
             "#press { position: fixed; inset: 0; width: 100%; height: 100%; "
             "opacity: 0.01; }</style>"
             "<button id=\"press\" onclick=\"window.onPress && window.onPress()\">"
             "</button>")


def press(x11, window, inspector, page, script):
    """Has the page run `script` (a function body) on the user's next real
    click, and clicks: pop-ups and hand-outs need a press of the user."""
    inspector.evaluate(page, "window.onPress = () => {" + script + "}; true")
    x11.click(window)


class LastingWebData(ShellTestCase):
    def test_a_cookie_with_max_age_outlives_a_restart_a_session_cookie_does_not(self):
        server = TestHTTPServer({"/": Response(
            "<!doctype html><title>Signed in</title>", headers={
                "Set-Cookie": ["lasting=yes; Max-Age=3600; Path=/",
                               "session=yes; Path=/"]})}).start()
        self.addCleanup(server.stop)
        env = {"PELLIX_SERVER_URL": server.url("/")}

        first = self.launch(env=env)
        window = first.wait_for_window(self.x11, title=MAIN_TITLE)
        first.inspector().wait_until("Signed in",
                                     "document.readyState === 'complete'")
        # Both cookies hold while this launch runs.
        self.assertEqual(first.inspector().evaluate(
            "Signed in", "document.cookie.split('; ').sort().join(' ')"),
            "lasting=yes session=yes")
        self.x11.close(window)
        self.assertEqual(first.wait(), 0)
        self.assertEqual(len(server.requests), 1)

        second = self.launch(env=env)
        second.wait_for_window(self.x11, title=MAIN_TITLE)
        again = server.wait_for_request(lambda r: r is not server.requests[0])
        self.assertEqual(again.headers.get("cookie"), "lasting=yes")
        data = self.profile.data_home / "com.pellix.desktop"
        self.assertTrue((data / "cookies.sqlite").is_file())

    def test_two_launches_at_once_share_the_sign_in_data(self):
        launches = []

        def sign_in(request):
            # Each launch that arrives without a cookie gets its own.
            if "cookie" not in request.headers:
                launches.append(request)
                return Response("<!doctype html><title>Signed in</title>",
                                headers={"Set-Cookie": f"user{len(launches)}=yes; "
                                         "Max-Age=3600; Path=/"})
            return Response("<!doctype html><title>Signed in</title>")

        server = TestHTTPServer({"/": sign_in}).start()
        self.addCleanup(server.stop)
        env = {"PELLIX_SERVER_URL": server.url("/")}
        shells = [self.launch(env=env), self.launch(env=env)]
        windows = self.x11.wait_for_windows(2, title=MAIN_TITLE)
        for shell in shells:
            shell.inspector().wait_until("Signed in",
                                         "document.readyState === 'complete'")
        self.assertEqual(len(launches), 2)
        for window in windows:
            self.x11.close(window)
        self.assertEqual([shell.wait() for shell in shells], [0, 0])

        third = self.launch(env=env)
        third.wait_for_window(self.x11, title=MAIN_TITLE)
        last = server.wait_for_request(lambda r: "cookie" in r.headers)
        self.assertEqual(sorted(last.headers["cookie"].split("; ")),
                         ["user1=yes", "user2=yes"])


class NewWindows(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({
            "/app": app_page("Main app", PRESSABLE),
            "/popup": app_page("Print preview", "<script>addEventListener("
                               "'message', () => window.close());</script>"),
        }).start()
        self.addCleanup(self.server.stop)
        # The same server under another name is another origin.
        self.other = f"http://localhost:{self.server.port}/elsewhere"

    def test_window_open_to_the_server_opens_a_shell_window_with_opener(self):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/app")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until("Main app", "document.readyState === 'complete'")
        press(self.x11, main, inspector, "Main app",
              "window.popup = window.open('/popup');")

        windows = self.x11.wait_for_windows(2, title=MAIN_TITLE)
        popup = [w for w in windows if w.id != main.id][0]
        inspector.wait_until("Print preview",
                             "document.readyState === 'complete'")
        self.assertEqual(inspector.evaluate("Print preview", "[typeof window.__PELLIX__, "
                                            "window.opener.document.title, "
                                            "window.opener.location.href]"),
                         ["undefined", "Main app", self.server.url("/app")])
        # The pop-up carries the application menu as the main window does:
        # the same band of either window above the page.
        def menu_band(win, page):
            return self.x11.inner_geometry(win).height - inspector.evaluate(
                page, "window.innerHeight")
        self.assertEqual(menu_band(popup, "Print preview"),
                         menu_band(main, "Main app"))
        # The opener reaches the pop-up too, and the pop-up closes itself.
        self.assertEqual(inspector.evaluate(
            "Main app", "window.popup.document.title"), "Print preview")
        # The opener asks; the pop-up's own page closes it.
        inspector.evaluate("Main app", "window.popup.postMessage('close', '*'); 1")
        self.x11.wait_for_gone(popup)
        self.assertEqual([w.id for w in self.x11.windows(pid=shell.pid)], [main.id])
        self.assertTrue(shell.is_running())

    def test_other_sites_and_schemes_go_to_the_default_handler_and_never_files(self):
        handler = RecordingHandler(self.profile)
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/app")})
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until("Main app", "document.readyState === 'complete'")
        refused = ["file:///etc/passwd", "javascript:alert(1)",
                   "data:text/html,<b>x</b>", SETTINGS_URL,
                   "view-source:file:///etc/passwd", "ghelp:///etc/passwd",
                   "smb://fileserver/share", "mailto:?attach=/etc/passwd"]
        # What goes nowhere spends nothing: after it, the same press still
        # opens a link with target=_blank to another site; a second press
        # opens a mailto link.
        for href, target in (
                (self.other, "_blank"),
                ("mailto:billing@example.com?subject=Invoice%2042", "")):
            press(self.x11, main, inspector, "Main app", f"""
                window.refused = {json.dumps(refused)}.map(
                    (address) => String(window.open(address)));
                const a = document.createElement("a");
                a.href = {json.dumps(href)}; a.target = "{target}";
                document.body.appendChild(a);
                a.click();""")
            inspector.wait_until("Main app", "window.refused !== undefined")
            self.assertEqual(inspector.evaluate("Main app", "window.refused"),
                             ["null"] * len(refused))
            inspector.evaluate("Main app", "window.refused = undefined; true")
        expected = [self.other, "mailto:billing@example.com?subject=Invoice%2042"]
        handed = handler.wait_for(lambda a: len(a) >= 2)
        self.assertEqual(sorted(handed), sorted(expected))
        # Nothing else went out, nothing opened in the shell, and the main
        # window stayed where it was.
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
        self.assertEqual(inspector.evaluate("Main app", "location.href"),
                         self.server.url("/app"))
        self.assertNotIn("/elsewhere", [r.path for r in self.server.requests])
        self.assertEqual(sorted(handler.addresses()), sorted(expected))

        # The main window's own move to another site (a sign-in redirect)
        # stays in the main window.
        inspector.evaluate("Main app", f"location.href = {json.dumps(self.other)}; 1")
        self.server.wait_for_request(lambda r: r.path == "/elsewhere")
        self.assertEqual(sorted(handler.addresses()), sorted(expected))
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)


class LocalOrigin(ShellTestCase):
    def test_the_settings_page_reads_its_own_files(self):
        shell = self.launch()
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL, "document.readyState === 'complete'")
        css = (WWW / "settings.css").read_text(encoding="utf-8")
        self.assertEqual(inspector.evaluate(
            SETTINGS_URL, "fetch('settings.css').then((r) => r.text())"), css)
        self.assertEqual(inspector.evaluate(SETTINGS_URL, """
            new Promise((done, fail) => {
              const xhr = new XMLHttpRequest();
              xhr.onload = () => done(xhr.status + ' ' + xhr.responseText.length);
              xhr.onerror = () => fail('error');
              xhr.open('GET', 'pellix://localhost/settings.js');
              xhr.send();
            })"""), f"200 {len((WWW / 'settings.js').read_text(encoding='utf-8'))}")


if __name__ == "__main__":
    unittest.main()
