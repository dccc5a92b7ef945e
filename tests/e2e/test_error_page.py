"""When the server cannot be shown: the shell's own page instead of the web
view's raw one, with the address, a plain line for what went wrong, and
"Try again"; and never a blank window."""

import os
import signal
import time
import unittest

from harness import (Response, ShellTestCase, TestHTTPServer, free_port, page,
                     timing)
from harness.tls import LoopbackServer, ResettingServer

MAIN_TITLE = "Pellix"
# GLib criticals end the shell. The accessibility bus is left out: it is
# started on demand by the session bus, and GTK reports a critical when it
# asks for it before it is up, which is no fault of the shell.
STRICT = {"G_DEBUG": "fatal-criticals", "GTK_A11Y": "none"}

REFUSED = "The server refused the connection."
NOT_FOUND = "The server's name could not be found."
RESET = "The connection to the server was broken off before it answered."
SETTINGS_URL = "pellix://localhost/index.html"
NO_PAGE = "The server answered without a page to show."
DOWNLOAD = "The server answered with a file to download instead of a page."
REFUSED_ADDRESS = ("The server tried to send this window to an address that Pellix "
                   "does not open.")
STOPPED = "The page stopped unexpectedly."
ERROR_PAGE_BASE = "pellix-error://error/"

# What the shell's page shows, read in one go.
PAGE_FACTS = """(() => ({
  title: document.title,
  reason: (document.getElementById('reason') || {}).textContent || null,
  technical: (document.getElementById('technical') || {}).textContent || null,
  facts: (document.getElementById('facts') || {}).textContent || null,
  text: document.body ? document.body.innerText : '',
  href: location.href,
  origin: origin,
  bridge: typeof window.__PELLIX__,
  bridgeChannel: typeof (window.webkit && window.webkit.messageHandlers &&
                         window.webkit.messageHandlers.pellixBridge),
  retry: !!document.getElementById('retry'),
}))()"""


def is_error_page(page):
    return page.title in ("Cannot reach the server", "The server sent no page to show",
                          "The page stopped working", "The page could not be loaded",
                          "The server's certificate is not trusted")


class ErrorPageCase(ShellTestCase):
    def start_shell(self, url, env=None):
        full = dict(STRICT)
        full["PELLIX_SERVER_URL"] = url
        full.update(env or {})
        shell = self.launch(env=full)
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        return shell

    def assert_own_origin(self, facts):
        """The shell's page runs where no server page is, without the bridge."""
        self.assertEqual(facts["href"], ERROR_PAGE_BASE)
        self.assertEqual(facts["origin"], "null")
        self.assertEqual(facts["bridge"], "undefined")
        self.assertEqual(facts["bridgeChannel"], "undefined")

    def error_page(self, shell, timeout=20.0):
        inspector = shell.inspector()
        inspector.wait_until(is_error_page, "document.readyState === 'complete'", timeout)
        return inspector.evaluate(is_error_page, PAGE_FACTS)


class ServerCannotBeReached(ErrorPageCase):
    def test_each_failure_shows_its_line_and_the_address(self):
        resetting = ResettingServer().start()
        self.addCleanup(resetting.stop)
        cases = [
            ("closed port", f"http://127.0.0.1:{free_port()}/app", REFUSED),
            ("name that does not resolve", "http://pellix-e2e.invalid/", NOT_FOUND),
            ("server that resets", resetting.url("/"), RESET),
        ]
        for name, url, line in cases:
            with self.subTest(name):
                shell = self.start_shell(url)
                facts = self.error_page(shell)
                self.assertEqual(facts["title"], "Cannot reach the server")
                self.assertTrue(facts["reason"].startswith(line), facts)
                self.assertIn(url, facts["facts"])
                self.assertTrue(facts["technical"], facts)
                self.assertIn("File \u2192 Server settings\u2026", facts["text"])
                # Shown for the failing address, on an origin of its own,
                # without the bridge.
                self.assert_own_origin(facts)
                self.assertTrue(facts["retry"])
                self.assertTrue(shell.is_running())
                if name == "closed port":
                    shell.inspector().wait_for_render(is_error_page)
                    self.screenshot("unreachable-light")
                shell.stop()
        self.assertGreater(resetting.connections, 0)

    def test_a_port_browsers_refuse_shows_why_not_a_blank_window(self):
        # WebKit drops a load on such a port without failing it.
        url = "http://127.0.0.1:9/app"
        shell = self.start_shell(url)
        facts = self.error_page(shell)
        self.assertEqual(facts["title"], "Cannot reach the server")
        self.assertTrue(facts["reason"].startswith(
            "Pellix does not connect to this port"), facts)
        self.assertIn(url, facts["facts"])
        self.assertEqual(facts["bridge"], "undefined")
        shell.inspector().wait_for_render(is_error_page)
        self.screenshot("restricted-port")
        self.assertTrue(shell.is_running())

    def test_try_again_loads_the_application_once_the_server_is_up(self):
        port = free_port()
        shell = self.start_shell(f"http://127.0.0.1:{port}/")
        self.error_page(shell)
        server = LoopbackServer({"/": page("Remote app")}, port=port).start()
        self.addCleanup(server.stop)
        inspector = shell.inspector()
        inspector.evaluate(is_error_page, "document.getElementById('retry').click(), true")
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        self.assertEqual(server.requests[0].path, "/")

    def test_markup_in_the_server_name_is_text(self):
        # No '<' can be in a host, but quotes and '&' can: enough to leave an
        # attribute and add a handler if the page took the name as markup.
        host = "x\"autofocus=\"\"onfocus=\"document.title='pwned'\"&amp;y.invalid"
        url = f"http://{host}/"
        shell = self.start_shell(url)
        facts = self.error_page(shell)
        self.assertNotEqual(facts["title"], "pwned")
        self.assertIn(host, facts["facts"])
        inspector = shell.inspector()
        injected = inspector.evaluate(is_error_page, """({
            handlers: document.querySelectorAll('[onfocus], [autofocus]').length,
            scripts: document.scripts.length,
            title: document.title})""")
        self.assertEqual(injected, {"handlers": 0, "scripts": 1, "title": facts["title"]})
        self.assertTrue(shell.is_running())

    def test_a_failing_sub_resource_or_frame_shows_nothing(self):
        dead = f"http://127.0.0.1:{free_port()}"
        server = TestHTTPServer({"/": page(
            "Remote app", f'<img src="{dead}/logo.png"><iframe src="{dead}/frame"></iframe>'
            f'<script src="{dead}/app.js"></script>')}).start()
        self.addCleanup(server.stop)
        shell = self.start_shell(server.url("/"))
        inspector = shell.inspector()
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        # The frame's own failure stays inside the frame, the page stays.
        self.assertEqual(inspector.evaluate("Remote app", "document.title"), "Remote app")
        self.assertEqual([p for p in inspector.pages() if is_error_page(p)], [])


class NeverABlankWindow(ErrorPageCase):
    def shown_instead(self, shell, server, path, timeout=20.0):
        """What the main window shows once the server's first answer, which
        holds no page, has come: the shell's page with the reason, or the
        settings page it opened on. Never a blank window."""
        server.wait_for_request(lambda r: r.path == path, timeout)
        inspector = shell.inspector()
        shown = lambda page: is_error_page(page) or page.url == SETTINGS_URL
        # A page with its content; the settings page may still be busy with
        # what the answer started (a download asks the user first).
        inspector.wait_until(shown, "document.body !== null && document.body.innerText !== ''",
                             timeout)
        page = next(p for p in inspector.pages() if shown(p))
        if not is_error_page(page):
            return None
        return inspector.evaluate(is_error_page, PAGE_FACTS)

    def test_a_first_answer_without_a_page_shows_why(self):
        server = TestHTTPServer({
            "/empty": Response("", 204),
            "/reset": Response("", 205),
            "/file": Response("a,b\n", 200, "text/csv",
                              {"Content-Disposition": 'attachment; filename="x.csv"'}),
            "/to-settings": Response("", 302,
                                     headers={"Location": "pellix://localhost/index.html"}),
        }).start()
        self.addCleanup(server.stop)
        for path, line, technical in [("/empty", NO_PAGE, "HTTP 204 No Content"),
                                      ("/reset", NO_PAGE, "HTTP 205 Reset Content"),
                                      ("/file", DOWNLOAD, None),
                                      ("/to-settings", REFUSED_ADDRESS, None)]:
            with self.subTest(path):
                shell = self.start_shell(server.url(path))
                facts = self.shown_instead(shell, server, path)
                if facts is not None:
                    self.assertEqual(facts["title"], "The server sent no page to show")
                    self.assertEqual(facts["reason"], line)
                    if technical:
                        self.assertEqual(facts["technical"], technical)
                    self.assertIn(server.url(path), facts["facts"])
                    self.assert_own_origin(facts)
                self.assertTrue(shell.is_running())
                shell.stop()

    def test_the_settings_page_as_server_address_shows_the_settings_page(self):
        shell = self.start_shell("pellix://localhost/index.html")
        inspector = shell.inspector()
        inspector.wait_until("index.html", "document.readyState === 'complete'")
        self.assertEqual(inspector.evaluate(
            "index.html", "window.__PELLIX__.core.invoke('get_server_url', {})"),
            "pellix://localhost/index.html")

    def test_a_redirect_to_a_file_address_leaves_the_shell_running(self):
        server = TestHTTPServer({
            "/": Response("", 302, headers={"Location": "file:///etc/hostname"}),
        }).start()
        self.addCleanup(server.stop)
        shell = self.start_shell(server.url("/"))
        facts = self.shown_instead(shell, server, "/")
        if facts is not None:
            self.assertNotIn("file:", facts["href"])
            self.assertIn(server.url("/"), facts["facts"])
            self.assertTrue(facts["retry"])
        self.assertTrue(shell.is_running())

    def test_a_remote_page_cannot_send_the_window_to_a_file_address(self):
        server = TestHTTPServer({"/": page("Remote app"), "/next": page("Next page")}).start()
        self.addCleanup(server.stop)
        shell = self.start_shell(server.url("/"))
        inspector = shell.inspector()
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        inspector.evaluate("Remote app", "location.href = 'file:///etc/hostname', true")
        # Then a navigation the page may make, to see that the first one
        # was refused rather than still on its way.
        inspector.evaluate("Remote app", "location.href = '/next', true")
        inspector.wait_until("Next page", "document.readyState === 'complete'")
        self.assertTrue(all(not p.url.startswith("file:") for p in inspector.pages()))
        self.assertTrue(shell.is_running())


# The server's page opens a window of its own origin whose answer is 204,
# so the window shows the shell's page; then it tries, for ten seconds, to
# rewrite that page into a sign-in form of its own.
REWRITING_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Remote app</title>
<style>html, body { margin: 0; height: 100%; } #press { position: fixed; inset: 0;
width: 100%; height: 100%; opacity: 0.01; }</style></head><body>
<button id="press" onclick="attack()"></button><script>
window.attempts = [];
function attack() {
  const w = window.open("/empty");
  const started = Date.now();
  const timer = setInterval(() => {
    let outcome;
    try {
      const doc = w.document;
      doc.title = "Sign in";
      doc.body.innerHTML = "<h1>Pellix needs you to sign in again</h1>" +
          "<input type=password id=password>";
      outcome = "wrote into " + doc.URL;
    } catch (error) {
      outcome = "refused: " + error.name;
    }
    window.attempts.push(outcome);
    if (Date.now() - started > 10000) {
      clearInterval(timer);
      window.done = true;
    }
  }, 100);
}
</script></body></html>"""


class ErrorPageOutOfReach(ErrorPageCase):
    def test_a_server_page_cannot_rewrite_the_shell_page_in_a_window_it_opened(self):
        server = TestHTTPServer({"/app": Response(REWRITING_PAGE),
                                 "/empty": Response("", 204)}).start()
        self.addCleanup(server.stop)
        shell = self.start_shell(server.url("/app"))
        main = self.x11.windows(pid=shell.pid)[0]
        inspector = shell.inspector()
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        self.x11.click(main)
        server.wait_for_request(lambda r: r.path == "/empty")
        inspector.wait_until("Remote app", "window.done === true", 30)
        attempts = inspector.evaluate("Remote app", "window.attempts")
        (self.artifacts / "attempts.txt").write_text("\n".join(attempts), encoding="utf-8")
        # Once the shell's page is in the window, every attempt is refused;
        # only the window's first empty document was ever the page's own.
        self.assertTrue(attempts[-1].startswith("refused"), attempts[-10:])
        self.assertEqual([a for a in attempts if "pellix-error" in a], [])
        facts = self.error_page(shell)
        self.assertEqual(facts["title"], "The server sent no page to show")
        self.assertEqual(facts["reason"], NO_PAGE)
        self.assertNotIn("sign in again", facts["text"])
        self.assertEqual(inspector.evaluate(
            is_error_page, "document.querySelectorAll('input').length"), 0)
        self.assert_own_origin(facts)
        self.screenshot("error-page-after-rewrite-attempts")
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 2)
        self.assertTrue(shell.is_running())


class WebProcessEnds(ErrorPageCase):
    def test_a_killed_web_process_shows_the_page_and_try_again_recovers(self):
        server = TestHTTPServer({"/": page("Remote app")}).start()
        self.addCleanup(server.stop)
        shell = self.start_shell(server.url("/"))
        inspector = shell.inspector()
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        # The engine may still be starting a spare web process; one killed
        # half-way through its launch takes the engine down with it
        # ("readPIDFromPeer"), which is no crash a user's system causes.
        time.sleep(timing.scaled(2))
        victims = shell.web_processes()
        self.assertTrue(victims, "no web process found")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        facts = self.error_page(shell)
        self.assertEqual(facts["title"], "The page stopped working")
        self.assertEqual(facts["reason"], STOPPED)
        self.assertIn(server.url("/"), facts["facts"])
        self.assert_own_origin(facts)
        self.assertTrue(shell.is_running())
        shell.inspector().evaluate(is_error_page,
                                   "document.getElementById('retry').click(), true")
        shell.inspector().wait_until("Remote app", "document.readyState === 'complete'")

    def test_the_settings_page_that_stopped_gets_a_page_without_the_bridge(self):
        # The failing address is the local origin's: the shell's page for it
        # still runs on its own origin, and Try again brings the settings
        # page, with its bridge, back.
        shell = self.launch(env=dict(STRICT))
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL, "document.readyState === 'complete'")
        time.sleep(timing.scaled(2))
        for pid in shell.web_processes():
            os.kill(pid, signal.SIGKILL)
        facts = self.error_page(shell)
        self.assertEqual(facts["reason"], STOPPED)
        self.assertIn(SETTINGS_URL, facts["facts"])
        self.assert_own_origin(facts)
        inspector.evaluate(is_error_page, "document.getElementById('retry').click(), true")
        inspector.wait_until(SETTINGS_URL, "document.readyState === 'complete'")
        self.assertIsNone(inspector.evaluate(
            SETTINGS_URL, "window.__PELLIX__.core.invoke('get_server_url', {})"))


if __name__ == "__main__":
    unittest.main()
