"""The settings page in the real shell, used the way a user uses it: the
mouse on its fields and buttons, text typed on the keyboard, and the
remote inspector only to read what the page shows (and, once, to reload
it). Screenshots of the page in both colour schemes, with a success and an
error on show, land in the test's artifact folder.

The cases for the credential store and the updater need commands that a
build may not have yet; they skip themselves when the shell answers
"Command ... not found", and the update case also needs a test build whose
compiled-in update endpoint is on loopback."""

import http.server
import json
import os
import pathlib
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from harness import (JavaScriptError, ShellTestCase, TestHTTPServer, page,
                     timing)
from harness.reaper import stop_process

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"
DEFAULT_TOKEN_PLACEHOLDER = "Leave blank when nothing is stored"
STORED_TOKEN_PLACEHOLDER = "A token is stored in the keychain"
STATUS_LINES = ("server-status", "credential-status", "updates-status",
                "bridge-status")
DARK_THEME = "Adwaita:dark"

# What the page shows: its status lines, its fields, the token placeholder.
PAGE_STATE = """(() => {
  const line = (id) => {
    const element = document.getElementById(id);
    return [element.textContent, element.classList.contains("error")];
  };
  const token = document.getElementById("credential-value");
  return {
    lines: Object.fromEntries(%s.map((id) => [id, line(id)])),
    serverUrl: document.getElementById("server-url").value,
    token: token.value,
    tokenPlaceholder: token.placeholder,
  };
})()""" % json.dumps(list(STATUS_LINES))


# Every status line empty and in the normal colour: [text, is error].
NOTHING_SAID = {line: ["", False] for line in STATUS_LINES}


def missing_command(error, command):
    return isinstance(error, str) and error == f"Command {command} not found"


class SettingsPageTestCase(ShellTestCase):
    """A shell whose main window shows the settings page, and a user's
    hands on it."""

    def open_settings_page(self, env=None):
        self.shell = self.launch(env=env)
        self.window = self.shell.wait_for_window(self.x11, title=MAIN_TITLE)
        self.inspector = self.shell.inspector()
        self.inspector.wait_for_render(SETTINGS_URL)
        # The page asks the shell for its state as its script runs; a call
        # made now is answered after those, so once it has settled the page
        # has filled in whatever it was given.
        self.round_trip()

    def evaluate(self, expression, **kwargs):
        return self.inspector.evaluate(SETTINGS_URL, expression, **kwargs)

    def round_trip(self):
        self.evaluate("window.__PELLIX__.core.invoke('get_server_url')"
                      ".then(() => true)")

    def state(self):
        return self.evaluate(PAGE_STATE)

    def wait_for_line(self, line, predicate="text !== ''", timeout=20.0):
        """Waits until the status line's text fits `predicate` (a script
        expression over `text`) and returns [text, is error]."""
        return self.inspector.wait_until(
            SETTINGS_URL,
            f"""(() => {{
              const element = document.getElementById({json.dumps(line)});
              const text = element.textContent;
              return ({predicate})
                  ? [text, element.classList.contains("error")] : null;
            }})()""", timeout=timeout)

    def click(self, selector):
        """Clicks the middle of the element as a user would."""
        box = self.evaluate(
            f"""(() => {{
              const element = document.querySelector({json.dumps(selector)});
              element.scrollIntoView({{block: "nearest"}});
              const r = element.getBoundingClientRect();
              return [r.left + r.width / 2, r.top + r.height / 2,
                      innerWidth, innerHeight];
            }})()""")
        x, y, view_width, view_height = box
        inner = self.x11.inner_geometry(self.window)
        # The web view fills the window below anything GTK draws on top.
        self.x11.click(self.window, round(inner.width - view_width + x),
                       round(inner.height - view_height + y))

    def type_into(self, selector, text):
        self.click(selector)
        self.inspector.wait_until(
            SETTINGS_URL, "document.activeElement === document.querySelector("
            + json.dumps(selector) + ")")
        self.x11.type_text(self.window, text)
        # Typing is done once the field holds all of it.
        self.inspector.wait_until(
            SETTINGS_URL, "document.querySelector(" + json.dumps(selector)
            + ").value === " + json.dumps(text))

    def command_answer(self, command, args=None):
        """The shell's answer to one call from the page: ("ok", value) or
        ("error", text)."""
        call = "window.__PELLIX__.core.invoke(" + json.dumps(command)
        if args is not None:
            call += ", " + json.dumps(args)
        try:
            return "ok", self.evaluate(call + ")")
        except JavaScriptError as error:
            return "error", error.value


class AtLoad(SettingsPageTestCase):
    def test_the_server_field_shows_the_server_in_force(self):
        # Values that do not parse as URLs, so the main window stays on the
        # settings page instead of going there.
        cases = [
            ("PELLIX_SERVER_URL, trimmed",
             {"PELLIX_SERVER_URL": "  http://erp.intranet:80800/ \t"}, None,
             "http://erp.intranet:80800/"),
            ("server.json", {}, {"serverUrl": "erp-box"}, "erp-box"),
            ("nothing configured", {}, None, ""),
        ]
        for name, env, settings, expected in cases:
            with self.subTest(name):
                if settings is None:
                    self.profile.settings_path.unlink(missing_ok=True)
                else:
                    self.profile.write_settings(settings)
                self.open_settings_page(env)
                state = self.state()
                self.assertEqual(state["serverUrl"], expected)
                # Inside the shell the page says nothing at load.
                self.assertEqual(state["lines"], NOTHING_SAID)
                self.assertEqual(state["token"], "")
                self.shell.stop()


class Connect(SettingsPageTestCase):
    def test_a_typed_url_opens_the_server_and_is_saved(self):
        server = TestHTTPServer({"/erp": page("Pellix server")}).start()
        self.addCleanup(server.stop)
        self.open_settings_page()
        normalised = server.url("/erp")

        self.type_into("#server-url", f"HTTP://127.0.0.1:{server.port}/erp/")
        self.click("button[type=submit]")

        request = server.wait_for_request(lambda r: r.path == "/erp",
                                          timeout=20)
        self.assertEqual(request.method, "GET")
        self.inspector.wait_until(lambda p: p.url == normalised,
                                  "document.readyState === 'complete'")
        self.assertEqual([p.url for p in self.inspector.pages()],
                         [normalised])
        self.assertEqual(self.profile.settings_path.read_bytes(),
                         b'{\n  "serverUrl": "' + normalised.encode()
                         + b'"\n}')

    def test_a_refused_url_is_explained_and_kept(self):
        self.open_settings_page()
        typed = "ftp://files.example.com/erp"

        self.type_into("#server-url", typed)
        # Enter in the field submits the form, like the Connect button.
        self.x11.key(self.window, "Return")

        self.assertEqual(
            self.wait_for_line("server-status"),
            ["Server URL must start with http:// or https:// (got ftp://)",
             True])
        state = self.state()
        self.assertEqual(state["serverUrl"], typed)
        self.assertFalse(self.profile.settings_path.exists())
        self.assertEqual([p.url for p in self.inspector.pages()],
                         [SETTINGS_URL])


class Screenshots(SettingsPageTestCase):
    def test_light_and_dark_with_a_success_and_an_error(self):
        # No Secret Service runs on this test's bus, so storing a token
        # fails whether or not the build has the credential commands.
        for scheme, theme in (("light", None), ("dark", DARK_THEME)):
            with self.subTest(scheme):
                self.open_settings_page({"GTK_THEME": theme})
                self.assertEqual(
                    self.evaluate("matchMedia('(prefers-color-scheme: dark)')"
                                  ".matches"), scheme == "dark")

                # Print: the dialog holds the page until it is closed.
                known = {w.id for w in self.x11.windows(pid=self.shell.pid)}
                self.click("#print-button")
                dialog = self.wait_for_new_window(known)
                self.x11.close(dialog)
                self.x11.wait_for_gone(dialog)
                self.assertEqual(
                    self.wait_for_line("server-status"),
                    ["Sent the main window to the print dialog.", False])

                self.click("#credential-store")
                text, is_error = self.wait_for_line("credential-status")
                self.assertTrue(is_error, text)

                # As the window opens: scrolled to the top.
                self.evaluate("scrollTo(0, 0)")
                self.inspector.wait_for_render(SETTINGS_URL)
                self.screenshot(f"settings-page-{scheme}", self.window)
                self.shell.stop()

    def wait_for_new_window(self, known, timeout=20.0):
        deadline = timing.deadline(timeout)
        while True:
            new = [w for w in self.x11.windows(pid=self.shell.pid)
                   if w.id not in known]
            if new:
                return new[0]
            if time.monotonic() > deadline:
                raise TimeoutError("no print dialog appeared")
            time.sleep(0.1)


class Keyring:
    """GNOME Keyring's Secret Service on the test's own session bus, with
    a login collection unlocked by a password made up here."""

    def __init__(self, bus, profile):
        self.bus = bus
        self.profile = profile
        self._proc = None

    def env(self):
        env = {k: os.environ[k] for k in ("PATH", "LANG") if k in os.environ}
        env.update(self.profile.env())
        env.update(self.bus.env())
        return env

    def start(self, timeout=10.0):
        if shutil.which("gnome-keyring-daemon") is None:
            raise unittest.SkipTest("gnome-keyring is not installed")
        self._proc = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--components=secrets",
             "--unlock"],
            env=self.env(), stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self._proc.stdin.write(b"e2e-keyring-password")
        self._proc.stdin.close()
        deadline = timing.deadline(timeout)
        while not self._owns_name():
            if self._proc.poll() is not None:
                raise RuntimeError("gnome-keyring-daemon ended at start")
            if time.monotonic() > deadline:
                raise TimeoutError("the Secret Service did not appear")
            time.sleep(0.1)
        return self

    def _owns_name(self):
        result = subprocess.run(
            ["dbus-send", "--session", "--print-reply",
             "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner",
             "string:org.freedesktop.secrets"],
            env=self.env(), capture_output=True, text=True,
            timeout=timing.scaled(10))
        return result.returncode == 0 and "boolean true" in result.stdout

    def stop(self):
        proc, self._proc = self._proc, None
        if proc is not None:
            stop_process(proc, 5.0)


class StoreToken(SettingsPageTestCase):
    def test_a_stored_token_shows_in_the_placeholder_after_a_reload(self):
        keyring = Keyring(self.bus, self.profile).start()
        self.addCleanup(keyring.stop)
        self.open_settings_page()
        outcome, answer = self.command_answer("get_secure_value",
                                              {"key": "access_token"})
        if outcome == "error" and missing_command(answer, "get_secure_value"):
            self.skipTest("this build has no credential store commands "
                          f"yet ({answer})")
        self.assertEqual((outcome, answer), ("ok", None))
        # Typed key by key, so plain ASCII: other values are the store tests' business.
        token = "e2e-token-1"

        self.type_into("#credential-value", token)
        self.click("#credential-store")

        self.assertEqual(self.wait_for_line("credential-status"),
                         ["Stored in the OS keychain.", False])
        state = self.state()
        self.assertEqual((state["token"], state["tokenPlaceholder"]),
                         ("", DEFAULT_TOKEN_PLACEHOLDER))

        self.evaluate("location.reload(); true", await_promise=False)
        self.inspector.wait_until(
            SETTINGS_URL, "document.getElementById('credential-value')"
            ".placeholder === " + json.dumps(STORED_TOKEN_PLACEHOLDER))
        state = self.state()
        self.assertEqual(state["token"], "")
        self.assertEqual(state["lines"], NOTHING_SAID)
        self.assertNotIn(token, self.evaluate(
            "document.documentElement.outerHTML"))


class UpdateCheck(SettingsPageTestCase):
    def test_an_endpoint_answering_204_means_no_update(self):
        endpoint = compiled_in_loopback_endpoint(self)
        channel = NoUpdateChannel(endpoint).start()
        self.addCleanup(channel.stop)
        self.open_settings_page()

        self.click("#updates-button")
        text, is_error = self.wait_for_line(
            "updates-status", "text !== 'Checking the update channel\\u2026'"
            " && text !== ''", timeout=30)
        if missing_command(text, "install_available_update"):
            self.skipTest(f"this build has no update command yet ({text})")

        self.assertEqual([text, is_error], ["No update available.", False])
        self.assertEqual(channel.paths, [urllib.parse.urlsplit(endpoint).path])
        self.assertTrue(self.shell.is_running())


def compiled_in_loopback_endpoint(test):
    """The first update endpoint of the updater settings this build was
    given with -DPELLIX_UPDATER_CONFIG (CTest hands the test a file with
    them in PELLIX_E2E_UPDATER_CONFIG), when it is on loopback; otherwise
    the test is skipped."""
    path = os.environ.get("PELLIX_E2E_UPDATER_CONFIG")
    text = pathlib.Path(path).read_text(encoding="utf-8").strip() \
        if path and pathlib.Path(path).is_file() else ""
    if not text:
        test.skipTest("the shell's update endpoint is the shipped one; build "
                      "with -DPELLIX_UPDATER_CONFIG=<updater settings with a "
                      "loopback endpoint> to run this")
    settings = json.loads(text)
    endpoint = settings["endpoints"][0]
    parts = urllib.parse.urlsplit(endpoint)
    if parts.hostname not in ("127.0.0.1", "localhost", "::1"):
        test.skipTest(f"the first update endpoint is not on loopback: "
                      f"{endpoint}")
    if parts.scheme == "https" and \
            not settings.get("dangerousAcceptInvalidCerts"):
        test.skipTest("an https endpoint on loopback needs "
                      "dangerousAcceptInvalidCerts for a certificate made "
                      "by the test")
    return endpoint


class NoUpdateChannel:
    """The update channel on the compiled-in loopback port, answering 204
    No Content: there is no update. Over TLS with a certificate made here
    when the endpoint is https. Stops by itself after `lifetime`."""

    def __init__(self, endpoint, lifetime=120.0):
        self.parts = urllib.parse.urlsplit(endpoint)
        self.paths = []
        self._lifetime = lifetime
        self._dir = None
        self._server = None

    def start(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner.paths.append(urllib.parse.urlsplit(self.path).path)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        host = self.parts.hostname
        family_server = http.server.ThreadingHTTPServer
        if ":" in host:
            class V6Server(http.server.ThreadingHTTPServer):
                address_family = socket.AF_INET6
            family_server = V6Server
        port = self.parts.port or (443 if self.parts.scheme == "https"
                                   else 80)
        self._server = family_server((host, port), Handler)
        self._server.daemon_threads = True
        if self.parts.scheme == "https":
            self._server.socket = self._tls_context().wrap_socket(
                self._server.socket, server_side=True)
        threading.Thread(target=self._server.serve_forever,
                         kwargs={"poll_interval": 0.1}, daemon=True).start()
        self._timer = threading.Timer(self._lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()
        return self

    def _tls_context(self):
        self._dir = pathlib.Path(tempfile.mkdtemp(prefix="pellix-channel-"))
        key, cert = self._dir / "key.pem", self._dir / "cert.pem"
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1",
             "-subj", "/CN=localhost", "-addext",
             "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1",
             "-keyout", str(key), "-out", str(cert)],
            check=True, capture_output=True,
            timeout=timing.scaled(30))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    def stop(self):
        server, self._server = self._server, None
        if server is not None:
            self._timer.cancel()
            server.shutdown()
            server.server_close()
        if self._dir is not None:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None


if __name__ == "__main__":
    unittest.main()
