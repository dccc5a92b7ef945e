"""Where the main window goes at start: the server in force from
PELLIX_SERVER_URL or server.json, loaded as the URL parser serialises it,
or nowhere (the settings page stays) when there is none or it does not
parse. The test server stands in for the Pellix server and records what
the shell asked it for."""

import json
import time
import unittest

from harness import Profile, ShellTestCase, TestHTTPServer, page, timing

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"
SETTINGS_DOCUMENT_TITLE = "Pellix Desktop \u2014 Server settings"
BOM = "\ufeff"


class StartNavigation(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer().start()
        self.addCleanup(self.server.stop)
        for path in ("/", "/app/", "/from-file/", "/f", "/env", "/file",
                     "/Case/Path%20x"):
            self.server.route(path, page("Server " + path))

    def start_shell(self, env=None, settings=None):
        """A shell for a fresh user with the given environment and
        server.json text (None: no file)."""
        profile = Profile()
        self.addCleanup(profile.cleanup)
        if settings is not None:
            profile.write_settings(settings)
        self.server.requests.clear()
        shell = self.launch(env=env, profile=profile)
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        return shell, profile

    def test_loads_the_server_in_force_in_its_serialised_form(self):
        port = self.server.port
        url = self.server.url
        cases = [
            # name, PELLIX_SERVER_URL, server.json, page URL, Host header
            ("variable", url("/app/"), None, url("/app/"), None),
            ("variable with blanks around it",
             " \t" + url("/app/") + " \n", None, url("/app/"), None),
            ("blank variable: the file",
             "   ", {"serverUrl": url("/from-file/")}, url("/from-file/"),
             None),
            ("no variable: the file, trimmed, other keys ignored", None,
             {"theme": "dark", "serverUrl": "\u3000 " + url("/f") + " \t"},
             url("/f"), None),
            ("the variable wins over the file", url("/env"),
             {"serverUrl": url("/file")}, url("/env"), None),
            ("upper-case scheme, a path kept as it is",
             f"HTTP://127.0.0.1:{port}/Case/Path x", None,
             url("/Case/Path%20x"), None),
            ("upper-case host and no path",
             f"HTTP://LOCALHOST:{port}", None, f"http://localhost:{port}/",
             f"localhost:{port}"),
        ]
        for name, variable, settings, expected, host in cases:
            with self.subTest(name):
                env = {"PELLIX_SERVER_URL": variable}
                shell, profile = self.start_shell(env, settings)
                path = expected[expected.index("/", len("http://")):]

                request = self.server.wait_for_request(
                    lambda r: r.path == path, timeout=20)
                inspector = shell.inspector()
                inspector.wait_until(
                    lambda p: p.url == expected,
                    "document.readyState === 'complete'")

                self.assertEqual(request.method, "GET")
                if host:
                    self.assertEqual(request.headers["host"], host)
                self.assertEqual([p.url for p in inspector.pages()],
                                 [expected])
                self.assertEqual(
                    inspector.evaluate(expected, "document.title"),
                    "Server " + request.path)
                self.assertEqual(
                    [r.path for r in self.server.requests
                     if r.path != "/favicon.ico"], [path])
                # Starting reads the file and never writes it.
                if settings is None:
                    self.assertFalse(profile.settings_path.exists())
                else:
                    self.assertEqual(
                        json.loads(profile.settings_path.read_text()),
                        settings)
                shell.stop()

    def test_keeps_the_settings_page_without_a_usable_server_url(self):
        url = self.server.url
        # Each file points at the test server, so reading it where it
        # should not be read shows up as a request.
        cases = [
            ("nothing configured", None, None),
            ("blank variable and no file", "  \t ", None),
            ("a bare host name in the variable", "intranet", None),
            ("a bare word in the variable hides a good file",
             "intranet", {"serverUrl": url("/app/")}),
            ("a bare host name and port in the file", None,
             {"serverUrl": " 10.0.0.5:8080/erp "}),
            ("a byte-order mark before the file's JSON", None,
             BOM + json.dumps({"serverUrl": url("/app/")})),
            ("serverUrl twice in the file", None,
             '{"serverUrl": "%s", "serverUrl": "%s"}' % (url("/app/"),
                                                         url("/f"))),
            ("serverUrl a number, another key the URL", None,
             {"serverUrl": 5, "url": url("/app/")}),
            ("text after the file's JSON", None,
             json.dumps({"serverUrl": url("/app/")}) + " x"),
        ]
        for name, variable, settings in cases:
            with self.subTest(name):
                env = {"PELLIX_SERVER_URL": variable}
                shell, profile = self.start_shell(env, settings)
                inspector = shell.inspector()
                inspector.wait_until(SETTINGS_URL,
                                     "document.readyState === 'complete'")
                # The start navigation is asked for before the first page
                # commits; give a wrong one time to show anyway.
                time.sleep(timing.scaled(1.0))

                self.assertEqual([p.url for p in inspector.pages()],
                                 [SETTINGS_URL])
                self.assertEqual(
                    inspector.evaluate(SETTINGS_URL, "document.title"),
                    SETTINGS_DOCUMENT_TITLE)
                self.assertEqual(self.server.requests, [])
                shell.stop()

    def test_a_url_of_another_scheme_is_loaded_all_the_same(self):
        # It parses, so the start navigation takes it, scheme and all: here
        # the shell's own origin with a query the settings page ignores.
        target = "pellix://localhost/index.html?from=variable"
        shell, _ = self.start_shell({"PELLIX_SERVER_URL": " " + target})
        inspector = shell.inspector()
        inspector.wait_until(lambda p: p.url == target,
                             "document.readyState === 'complete'")

        self.assertEqual([p.url for p in inspector.pages()], [target])
        self.assertEqual(inspector.evaluate(target, "document.title"),
                         SETTINGS_DOCUMENT_TITLE)

    def test_the_local_origin_without_a_slash_is_the_page_at_its_root(self):
        cases = [
            # PELLIX_SERVER_URL, the page's address
            ("pellix://localhost", "pellix://localhost/"),
            ("pellix://localhost/", "pellix://localhost/"),
        ]
        for variable, expected in cases:
            with self.subTest(variable):
                shell, _ = self.start_shell({"PELLIX_SERVER_URL": variable})
                inspector = shell.inspector()
                inspector.wait_until(lambda p: p.url == expected,
                                     "document.readyState === 'complete'")
                self.assertEqual([p.url for p in inspector.pages()],
                                 [expected])
                self.assertEqual(
                    inspector.evaluate(expected, "document.title"),
                    SETTINGS_DOCUMENT_TITLE)
                # The same bridge as on every local page.
                self.assertEqual(inspector.evaluate(
                    expected, "window.__PELLIX__.core.invoke('get_server_url')"),
                    variable)
                shell.stop()

    def test_valid_urls_with_a_bare_percent_sign_are_loaded(self):
        # Valid for the URL Standard and for the web view; the shell's own
        # parser has decided, and nothing judges them again by other rules.
        self.server.route("/a%zz", page("Server /a%zz"))
        url = self.server.url
        cases = [
            # PELLIX_SERVER_URL, path and query the server sees
            (url("/app/?a=%"), "/app/", "a=%"),
            (url("/a%zz"), "/a%zz", ""),
        ]
        for variable, path, query in cases:
            with self.subTest(variable):
                shell, _ = self.start_shell({"PELLIX_SERVER_URL": variable})
                request = self.server.wait_for_request(
                    lambda r: r.path == path, timeout=20)
                self.assertEqual(request.query, query)
                inspector = shell.inspector()
                inspector.wait_until(lambda p: p.url == variable,
                                     "document.readyState === 'complete'")
                self.assertEqual([p.url for p in inspector.pages()],
                                 [variable])
                shell.stop()


class OneWebProcessForOnePage(ShellTestCase):
    """The settings page commits first at start, then the server: the
    settings page's web process is ended, not kept suspended beside the
    server's, and that end shows no error page. The server's web process
    starts beside the settings page's, and nothing of that is seen."""

    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({"/": page("Remote app"),
                                      "/other": page("Other app")}).start()
        self.addCleanup(self.server.stop)

    def settled_processes(self, shell, expected, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            pids = shell.web_processes()
            if len(pids) <= expected or time.monotonic() > deadline:
                return pids
            time.sleep(0.2)

    def test_at_start_the_server_gets_the_only_web_process(self):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url("/"),
                                 "G_DEBUG": "fatal-criticals",
                                 "GTK_A11Y": "none"})
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        # Settled: anything WebKit would keep or prepare is there by now.
        time.sleep(2.0)
        self.assertEqual(len(shell.web_processes()), 1, shell.web_processes())
        self.assertEqual([(p.title, p.url) for p in inspector.pages()],
                         [("Remote app", self.server.url("/"))])
        self.assertEqual([r.path for r in self.server.requests], ["/"])
        # The server's page is the first and only entry of the history:
        # neither the settings page nor the blank document its web process
        # started on is left for Back to show.
        self.assertEqual(inspector.evaluate("Remote app", "history.length"), 1)
        # Back within the server still works from its page cache.
        with inspector.session("Remote app") as session:
            session.evaluate("location.href = '/other'; true")
        inspector.wait_until("Other app", "document.readyState === 'complete'")
        self.assertTrue(shell.is_running())
        self.screenshot("server-at-start")

    def test_the_window_closes_at_any_point_of_the_move_to_the_server(self):
        # From its first frame to the server's page: while the settings page
        # loads, while the server's web process starts beside it, while the
        # window changes views, and after.
        for delay in (0.0, 0.05, 0.15, 0.3, 0.6, 1.2):
            with self.subTest(delay=delay):
                shell = self.launch(env={
                    "PELLIX_SERVER_URL": self.server.url("/"),
                    "G_DEBUG": "fatal-criticals"})
                window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
                time.sleep(delay)
                self.x11.close(window)
                self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
                self.assertEqual(self.x11.windows(pid=shell.pid), [])
                self.assertEqual(shell.glib_messages(), [])

    def test_connect_from_the_settings_page_leaves_no_suspended_page(self):
        shell = self.launch()
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL, "document.readyState === 'complete'")
        before = shell.web_processes()
        self.assertEqual(len(before), 1, before)
        url = self.server.url("/")
        self.assertEqual(inspector.evaluate(
            SETTINGS_URL, "window.__PELLIX__.core.invoke('set_server_url', "
            + json.dumps({"serverUrl": url}) + ")"), url.rstrip("/"))
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        after = self.settled_processes(shell, 1)
        self.assertNotIn(before[0], after, "the settings page stayed suspended")
        # Later moves within the server keep WebKit's page cache.
        with inspector.session("Remote app") as session:
            session.evaluate("location.href = '/other'; true")
        inspector.wait_until("Other app", "document.readyState === 'complete'")
        with inspector.session("Other app") as session:
            session.evaluate("history.back(); true")
        inspector.wait_until("Remote app", "document.readyState === 'complete'")
        self.assertEqual([r.path for r in self.server.requests], ["/", "/other"])

if __name__ == "__main__":
    unittest.main()
