"""The shell's commands called from the settings page through its bridge,
`window.__PELLIX__.core.invoke`, exactly as the page calls them: results,
whole error texts, and what each call leaves behind (server.json, the main
window's page, the print dialog)."""

import json
import re
import shutil
import socket
import threading
import time
import unittest

from harness import (InspectorError, JavaScriptError, Profile, ShellTestCase,
                     TestHTTPServer, page, timing)

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"
SETTINGS_DOCUMENT_TITLE = "Pellix Desktop \u2014 Server settings"
ARGS_ERROR = "invalid args `serverUrl` for command `set_server_url`: "
MISSING = ARGS_ERROR + "command set_server_url missing required key serverUrl"
BYTES = (ARGS_ERROR + "command set_server_url expected a value for key "
         "serverUrl but the IPC call used a bytes payload")
# The JSON reader's words for the value found are its own; the frame
# around them is fixed.
WRONG_TYPE = re.compile("^" + re.escape(ARGS_ERROR + "invalid type: ")
                        + ".+" + re.escape(", expected a string") + "$")


def settings_bytes(url):
    return b'{\n  "serverUrl": "' + url.encode("utf-8") + b'"\n}'


def profile_holds(profile, url):
    path = profile.settings_path
    try:
        return path.read_bytes() == settings_bytes(url)
    except OSError:
        return False


class SettingsPage(ShellTestCase):
    """Helpers for a shell whose main window shows the settings page."""

    def start_on_settings_page(self, env=None, settings=None, profile=None):
        profile = profile or self.profile
        if settings is not None:
            profile.write_settings(settings)
        shell = self.launch(env=env, profile=profile)
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")
        return shell, inspector

    def invoke(self, inspector, command, args_js=None):
        """("ok", value) or ("error", text) of one call; args_js is the
        script text of the argument (None: no argument). A server change
        replaces the page once it has answered, which may be before the
        inspector has asked for the answer."""
        call = "window.__PELLIX__.core.invoke(" + json.dumps(command)
        if args_js is not None:
            call += ", " + args_js
        try:
            return "ok", inspector.evaluate(SETTINGS_URL, call + ")",
                                            page_may_leave=True)
        except JavaScriptError as error:
            self.assertIsInstance(error.value, str,
                                  "a command error is a plain string")
            return "error", error.value

    def new_profile(self):
        profile = Profile()
        self.addCleanup(profile.cleanup)
        return profile

    def assert_on_settings_page(self, inspector):
        self.assertEqual([p.url for p in inspector.pages()], [SETTINGS_URL])
        self.assertEqual(inspector.evaluate(SETTINGS_URL, "document.title"),
                         SETTINGS_DOCUMENT_TITLE)


class GetServerUrl(SettingsPage):
    def test_reports_the_server_in_force_as_stored(self):
        # Values that do not parse as URLs, so the main window stays on the
        # settings page to call from; the command hands them over as they
        # are, only trimmed.
        cases = [
            ("nothing configured", None, None, None),
            ("the variable, trimmed", "  intranet \t", None, "intranet"),
            ("a blank variable: the file, trimmed", "   ",
             {"serverUrl": " erp box/ "}, "erp box/"),
            ("the variable wins over the file", "intranet",
             {"serverUrl": "other-box"}, "intranet"),
            # "\udcff" reaches the process as the byte 0xFF.
            ("a variable that is not UTF-8 counts as unset", "\udcffintranet",
             {"serverUrl": "other-box"}, "other-box"),
            ("serverUrl null", None, {"serverUrl": None}, None),
            ("serverUrl blank", None, {"serverUrl": " \u00a0 "}, None),
            ("serverUrl not a string", None, {"serverUrl": 5}, None),
            ("the one-element array form", None, '["erp-one"]', "erp-one"),
        ]
        for name, variable, settings, expected in cases:
            with self.subTest(name):
                profile = self.new_profile()
                shell, inspector = self.start_on_settings_page(
                    {"PELLIX_SERVER_URL": variable}, settings, profile)

                self.assertEqual(
                    self.invoke(inspector, "get_server_url"), ("ok", expected))
                # Arguments are ignored, whatever form they take.
                for args_js in ('{serverUrl: "http://127.0.0.1:1/"}',
                                "new Uint8Array([1, 2])"):
                    self.assertEqual(
                        self.invoke(inspector, "get_server_url", args_js),
                        ("ok", expected), args_js)
                shell.stop()

    def test_reads_the_file_afresh_at_every_call(self):
        shell, inspector = self.start_on_settings_page()
        self.assertEqual(self.invoke(inspector, "get_server_url"),
                         ("ok", None))

        self.profile.write_settings({"serverUrl": "erp-box"})
        self.assertEqual(self.invoke(inspector, "get_server_url"),
                         ("ok", "erp-box"))
        self.profile.write_settings("{}")
        self.assertEqual(self.invoke(inspector, "get_server_url"),
                         ("ok", None))


class SetServerUrl(SettingsPage):
    def test_bad_arguments_are_refused_and_change_nothing(self):
        shell, inspector = self.start_on_settings_page()
        cases = [
            ("{}", MISSING),
            ("{server_url: 'http://127.0.0.1/'}", MISSING),
            ("{ServerUrl: 'http://127.0.0.1/'}", MISSING),
            ("'http://127.0.0.1/'", MISSING),
            ("['http://127.0.0.1/']", MISSING),
            ("null", MISSING),
            ("{serverUrl: 5}",
             ARGS_ERROR + "invalid type: integer `5`, expected a string"),
            ("{serverUrl: null}", WRONG_TYPE),
            ("{serverUrl: true}", WRONG_TYPE),
            ("{serverUrl: ['http://127.0.0.1/']}", WRONG_TYPE),
            ("{serverUrl: {href: 'http://127.0.0.1/'}}", WRONG_TYPE),
            ("new Uint8Array([104, 116, 116, 112])", BYTES),
            ("new Uint8Array([]).buffer", BYTES),
            ("{serverUrl: ''}",
             "Invalid server URL: relative URL without a base"),
            ("{serverUrl: ' /// '}",
             "Invalid server URL: relative URL without a base"),
            ("{serverUrl: '10.0.0.5:8080'}",
             "Invalid server URL: relative URL without a base"),
            ("{serverUrl: 'intranet:8080'}",
             "Server URL must start with http:// or https:// (got intranet://)"),
            ("{serverUrl: 'ftp://files.example.com'}",
             "Server URL must start with http:// or https:// (got ftp://)"),
            ("{serverUrl: 'FILE:///etc/passwd'}",
             "Server URL must start with http:// or https:// (got file://)"),
            ("{serverUrl: 'pellix://localhost/index.html'}",
             "Server URL must start with http:// or https:// (got pellix://)"),
            ("{serverUrl: 'javascript:alert(1)'}",
             "Server URL must start with http:// or https:// (got javascript://)"),
            ("{serverUrl: 'https://'}", "Invalid server URL: empty host"),
            ("{serverUrl: 'http://10.0.0.256'}",
             "Invalid server URL: invalid IPv4 address"),
            ("{serverUrl: 'http://erp.example:65536'}",
             "Invalid server URL: invalid port number"),
            ("{serverUrl: 'http://[::1'}",
             "Invalid server URL: invalid IPv6 address"),
            ("{serverUrl: 'https://erp example.com'}",
             "Invalid server URL: invalid international domain name"),
            ("{serverUrl: 'foo://a b'}",
             "Invalid server URL: invalid domain character"),
        ]
        for args_js, expected in cases:
            with self.subTest(args_js):
                outcome, text = self.invoke(inspector, "set_server_url",
                                            args_js)
                self.assertEqual(outcome, "error", text)
                if isinstance(expected, str):
                    self.assertEqual(text, expected)
                else:
                    self.assertRegex(text, expected)

        # Neither the file nor its folder came into being, and the window
        # did not move.
        self.assertFalse(self.profile.settings_path.parent.exists())
        self.assert_on_settings_page(inspector)
        self.assertEqual(self.invoke(inspector, "get_server_url"),
                         ("ok", None))

    def test_saves_loads_and_returns_the_normalised_url(self):
        server = TestHTTPServer({"/": page("Pellix root"),
                                 "/erp": page("Pellix server")}).start()
        self.addCleanup(server.stop)
        port = str(server.port)
        root = "http://127.0.0.1:" + port
        cases = [
            # typed, result (= saved), request path and query, page URL
            (" HTTP://127.0.0.1:" + port + "/erp/// ", root + "/erp",
             ("/erp", ""), root + "/erp"),
            # Saved without a path; the browser asks for "/".
            (root + "/", root, ("/", ""), root + "/"),
            ("http://0x7f.0.0.1:" + port + "/erp?plant=2/",
             root + "/erp?plant=2", ("/erp", "plant=2"),
             root + "/erp?plant=2"),
            # A bare "%" is valid: stored and loaded, never judged again.
            (root + "/erp?a=%", root + "/erp?a=%", ("/erp", "a=%"),
             root + "/erp?a=%"),
        ]
        for typed, normalised, (path, query), page_url in cases:
            with self.subTest(typed):
                profile = self.new_profile()
                server.requests.clear()
                shell, inspector = self.start_on_settings_page(
                    profile=profile)

                result = self.invoke(inspector, "set_server_url",
                                     json.dumps({"serverUrl": typed}))

                self.assertEqual(result, ("ok", normalised))
                self.assertEqual(profile.settings_path.read_bytes(),
                                 settings_bytes(normalised))
                request = server.wait_for_request(lambda r: r.path == path)
                self.assertEqual((request.method, request.query),
                                 ("GET", query))
                # The server's page replaced the settings page in the main
                # window.
                inspector.wait_until(lambda p: p.url == page_url,
                                     "document.readyState === 'complete'")
                self.assertEqual([p.url for p in inspector.pages()],
                                 [page_url])
                self.assertEqual(
                    inspector.evaluate(page_url, "document.title"),
                    "Pellix root" if path == "/" else "Pellix server")
                self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
                shell.stop()

    def test_a_burst_of_calls_ends_on_the_last_url_with_few_web_processes(self):
        count = 1000
        server = TestHTTPServer({"/": page("Pellix root")}).start()
        self.addCleanup(server.stop)
        for i in range(count):
            server.route(f"/p{i}", page(f"Pellix {i}"))
        last = server.url(f"/p{count - 1}")
        shell, inspector = self.start_on_settings_page()

        # All calls in one go. The page is replaced while they run, which
        # may take the inspector's answer with it: the outcome is read from
        # the window and the file instead.
        burst = """
            for (let i = 0; i < %d; ++i) {
              window.__PELLIX__.core.invoke(
                  "set_server_url", {serverUrl: %s + "/p" + i});
            }
            true""" % (count, json.dumps(server.url("")))
        try:
            inspector.evaluate(SETTINGS_URL, burst, await_promise=False)
        except (InspectorError, TimeoutError):
            pass
        # Every navigation superseded before it committed used to start,
        # and keep, a web process of its own: hundreds for a few hundred
        # calls, until the X server ran out of clients and WebKit aborted.
        most = 0
        deadline = timing.deadline(120)
        while True:
            most = max(most, len(shell.web_processes(ended_too=True)))
            if profile_holds(self.profile, last) and \
                    last in [p.url for p in inspector.pages()]:
                break
            self.assertTrue(shell.is_running(), shell.stderr_text())
            self.assertLess(time.monotonic(), deadline, "no end in sight")
            time.sleep(0.2)
        inspector.wait_until(lambda p: p.url == last,
                             "document.readyState === 'complete'")
        self.assertEqual([p.url for p in inspector.pages()], [last])
        self.assertTrue(shell.is_running())
        self.assertLess(most, 10, "web processes alive at once")

    def test_a_connect_after_one_that_never_settles_reaches_its_server(self):
        # A server that accepts connections and never answers.
        silent = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        silent.bind(("127.0.0.1", 0))
        silent.listen(16)
        self.addCleanup(silent.close)
        held = []
        self.addCleanup(lambda: [c.close() for c in held])

        def accept():
            while True:
                try:
                    held.append(silent.accept()[0])
                except OSError:
                    return
        threading.Thread(target=accept, daemon=True).start()
        silent_url = "http://127.0.0.1:%d" % silent.getsockname()[1]
        server = TestHTTPServer({"/": page("Pellix root")}).start()
        self.addCleanup(server.stop)
        working = server.url("")
        shell, inspector = self.start_on_settings_page()

        self.assertEqual(
            self.invoke(inspector, "set_server_url",
                        json.dumps({"serverUrl": silent_url})),
            ("ok", silent_url))
        deadline = timing.deadline(20)
        while not held:
            self.assertLess(time.monotonic(), deadline, "no connection")
            time.sleep(0.05)
        # The first load is pending for good; the second Connect wins.
        asked = time.monotonic()
        self.assertEqual(
            self.invoke(inspector, "set_server_url",
                        json.dumps({"serverUrl": working})),
            ("ok", working))
        server.wait_for_request(lambda r: r.path == "/", timeout=10)
        # Long before the pending load's own network timeout.
        self.assertLess(time.monotonic() - asked, timing.scaled(10))
        inspector.wait_until(lambda p: p.url == working + "/",
                             "document.readyState === 'complete'")
        self.assertTrue(profile_holds(self.profile, working))
        self.assertTrue(shell.is_running())

    def test_a_server_url_of_200_mib_is_refused_and_changes_nothing(self):
        # Also the largest message the bridge carries in the suite, both
        # ways through the page's channel and the native reply path.
        # A value that does not parse keeps the main window on the settings
        # page to call from.
        shell, inspector = self.start_on_settings_page(
            settings={"serverUrl": "kept"})
        before = self.profile.settings_path.read_bytes()
        try:
            inspector.evaluate(SETTINGS_URL, """
                window.__PELLIX__.core.invoke("set_server_url", {
                  serverUrl: "https://erp.example/" + "p".repeat(200 * 1024 * 1024),
                })""", timeout=120)
            self.fail("a 200 MiB server URL was accepted")
        except JavaScriptError as error:
            self.assertEqual(error.value, "Server URL is too long: at most "
                             "2097152 bytes (2 MiB) are accepted")
        self.assertEqual(self.profile.settings_path.read_bytes(), before)
        self.assertEqual(self.invoke(inspector, "get_server_url"),
                         ("ok", "kept"))
        self.assert_on_settings_page(inspector)
        self.assertTrue(shell.is_running())

    def test_a_failed_save_is_reported_and_the_window_stays(self):
        server = TestHTTPServer({"/erp": page("Pellix server")}).start()
        self.addCleanup(server.stop)
        folder = self.profile.config_home / "com.pellix.desktop"
        cases = [
            # The application's folder is a file, so it cannot be created:
            # mkdir's EEXIST, or ENOTDIR where the check for an existing
            # folder speaks first.
            ("the folder is a file", lambda: folder.write_text("a file"),
             re.compile(r"^(File exists \(os error 17\)"
                        r"|Not a directory \(os error 20\))$")),
            # server.json is a folder, so it cannot be written.
            ("server.json is a folder",
             lambda: (folder / "server.json").mkdir(parents=True),
             "Is a directory (os error 21)"),
        ]
        for name, arrange, expected in cases:
            with self.subTest(name):
                if folder.is_dir():
                    shutil.rmtree(folder)
                elif folder.exists():
                    folder.unlink()
                arrange()
                shell, inspector = self.start_on_settings_page()

                outcome, text = self.invoke(
                    inspector, "set_server_url",
                    json.dumps({"serverUrl": server.url("/erp")}))

                self.assertEqual(outcome, "error", text)
                if isinstance(expected, str):
                    self.assertEqual(text, expected)
                else:
                    self.assertRegex(text, expected)
                # Nothing half-written is left beside the file.
                if folder.is_dir():
                    self.assertEqual(
                        [p.name for p in folder.iterdir()], ["server.json"])
                    self.assertEqual(
                        list((folder / "server.json").iterdir()), [])
                time.sleep(timing.scaled(1.0))
                self.assertEqual(server.requests, [])
                self.assert_on_settings_page(inspector)
                shell.stop()

    def test_with_the_variable_set_saves_but_the_variable_stays_in_force(self):
        server = TestHTTPServer({"/erp": page("Pellix server")}).start()
        self.addCleanup(server.stop)
        env = {"PELLIX_SERVER_URL": "intranet"}
        shell, inspector = self.start_on_settings_page(env)
        normalised = server.url("/erp")

        self.assertEqual(
            self.invoke(inspector, "set_server_url",
                        json.dumps({"serverUrl": normalised + "/"})),
            ("ok", normalised))
        server.wait_for_request(lambda r: r.path == "/erp")
        self.assertEqual(self.profile.settings_path.read_bytes(),
                         settings_bytes(normalised))
        shell.stop()

        # The next start: the variable still wins over the saved file.
        server.requests.clear()
        shell, inspector = self.start_on_settings_page(env)
        self.assertEqual(self.invoke(inspector, "get_server_url"),
                         ("ok", "intranet"))
        self.assert_on_settings_page(inspector)
        self.assertEqual(server.requests, [])


class CommandNames(SettingsPage):
    def test_names_are_matched_exactly_and_built_ins_are_limited(self):
        shell, inspector = self.start_on_settings_page()
        cases = [
            ("get_Server_URL", ("error", "Command get_Server_URL not found")),
            ("get_server_url ", ("error", "Command get_server_url  not found")),
            (" get_server_url", ("error", "Command  get_server_url not found")),
            ("GET_SERVER_URL", ("error", "Command GET_SERVER_URL not found")),
            ("print", ("error", "Command print not found")),
            ("", ("error", "Command  not found")),
            ("core.app.version", ("ok", "0.1.0")),
            ("core.app.name", ("ok", "Pellix")),
            ("core.app.identifier", ("ok", "com.pellix.desktop")),
            ("core.app.version ",
             ("error", "Command core.app.version  not allowed by ACL")),
            ("core.window.close",
             ("error", "Command core.window.close not allowed by ACL")),
            ("core.window.set_title",
             ("error", "Command core.window.set_title not allowed by ACL")),
            ("core.webview.print",
             ("error", "Command core.webview.print not allowed by ACL")),
            ("core.app.exit",
             ("error", "Command core.app.exit not allowed by ACL")),
            ("core.updater.check",
             ("error", "Command core.updater.check not allowed by ACL")),
        ]
        for name, expected in cases:
            with self.subTest(repr(name)):
                self.assertEqual(self.invoke(inspector, name, "{}"), expected)
        # Refused calls leave the page and the window as they were.
        self.assert_on_settings_page(inspector)
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
        self.assertTrue(shell.is_running())


class PrintMainWindow(SettingsPage):
    def test_opens_the_print_dialog_for_the_main_window(self):
        shell, inspector = self.start_on_settings_page()
        main = self.x11.wait_for_window(title=MAIN_TITLE, pid=shell.pid)
        inspector.wait_for_render(SETTINGS_URL)

        # The page printed is the calling page itself, and a page is held
        # in window.print() until its dialog closes: so the call is started
        # here and its result read once the dialog is gone.
        inspector.evaluate(SETTINGS_URL, """
            window.__printed = null;
            window.__PELLIX__.core.invoke("print_main_window").then(
                (value) => { window.__printed = {ok: value}; },
                (error) => { window.__printed = {error}; });
            true""", await_promise=False)
        dialog = self.wait_for_new_window(shell, {main.id})
        # Let the dialog draw before the screenshot.
        time.sleep(timing.scaled(1.0))
        self.screenshot("print-dialog")

        self.assertEqual(
            dialog.get_wm_transient_for().id, main.id,
            "the dialog belongs to the main window")
        self.x11.close(dialog)
        self.x11.wait_for_gone(dialog)

        printed = inspector.wait_until(SETTINGS_URL, "window.__printed")
        self.assertEqual(printed, {"ok": None})
        self.assertEqual(
            [w.id for w in self.x11.windows(pid=shell.pid)], [main.id])
        self.assert_on_settings_page(inspector)

    def wait_for_new_window(self, shell, known, timeout=20.0):
        deadline = timing.deadline(timeout)
        while True:
            new = [w for w in self.x11.windows(pid=shell.pid)
                   if w.id not in known]
            if new:
                return new[0]
            if time.monotonic() > deadline:
                raise TimeoutError("no print dialog appeared")
            time.sleep(0.1)


if __name__ == "__main__":
    unittest.main()
