"""Updating the real shell from the settings page's bridge: a test build of
the shell whose compiled-in channel is https://updates.pellix.test/...,
reached through a proxy on 127.0.0.1 (the shell's HTTP client honours
https_proxy) that terminates TLS with a certificate made by the test. The
release is signed by the real minisign with the build's test key, and the
default application for Debian packages, in the test's own XDG folders, is
a script that records what it was given."""

import base64
import http.server
import json
import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import JavaScriptError, ShellTestCase

SETTINGS_URL = "pellix://localhost/index.html"
MANIFEST_PATH = "/releases/desktop/latest.json"
FIXTURE_BIN = os.environ.get("PELLIX_UPDATE_FIXTURE_BIN")
SECRET_KEY = os.environ.get("PELLIX_UPDATE_KEY")
MINISIGN = os.environ.get("PELLIX_MINISIGN") or shutil.which("minisign")


class ReleaseHost:
    """An HTTP proxy on 127.0.0.1 that answers CONNECT itself: the tunnel
    is wrapped in TLS with its own certificate and the requests inside it
    are served from `routes` ({path: (status, bytes)}). A route whose
    value is a threading.Event sends its headers and half of `held` and
    waits for the event before sending the rest; one whose value is the
    text "trickle" sends `held` one byte every 0.1 s."""

    def __init__(self, folder):
        self.routes = {}
        self.requests = []
        self.held = b""
        cert, key = folder / "cert.pem", folder / "key.pem"
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-subj", "/CN=updates.pellix.test", "-addext",
             "subjectAltName=DNS:updates.pellix.test",
             "-keyout", str(key), "-out", str(cert)],
            check=True, capture_output=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_CONNECT(self):
                self.send_response(200, "Connection established")
                self.end_headers()
                self.wfile.flush()
                tls = host.context.wrap_socket(self.connection,
                                               server_side=True)
                # The rest of this connection is the tunnel's HTTP.
                self.connection = tls
                self.rfile = tls.makefile("rb")
                self.wfile = tls.makefile("wb")
                self.close_connection = False

            def finish(self):
                super().finish()
                if isinstance(self.connection, ssl.SSLSocket):
                    self.connection.close()

            def do_GET(self):
                host.requests.append((self.path, dict(self.headers)))
                route = host.routes.get(self.path)
                if route is None:
                    status, body = 404, b"not here"
                elif isinstance(route, threading.Event):
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(host.held)))
                    self.end_headers()
                    half = len(host.held) // 2
                    self.wfile.write(host.held[:half])
                    self.wfile.flush()
                    route.wait(120)
                    self.wfile.write(host.held[half:])
                    self.wfile.flush()
                    return
                elif route == "trickle":
                    self.send_response(200)
                    self.send_header("Content-Length", str(len(host.held)))
                    self.end_headers()
                    try:
                        for i in range(len(host.held)):
                            self.wfile.write(host.held[i:i + 1])
                            self.wfile.flush()
                            time.sleep(0.1)
                    except OSError:
                        pass  # the shell went
                    return
                else:
                    status, body = route
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if status != 204:
                    self.wfile.write(body)
                self.wfile.flush()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                      Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True,
                         kwargs={"poll_interval": 0.1}).start()

    @property
    def proxy(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def stop(self):
        for route in self.routes.values():
            if isinstance(route, threading.Event):
                route.set()
        self.server.shutdown()
        self.server.server_close()


def sign(data, trusted_comment):
    """The manifest's form of a minisign signature: Base64 of the file."""
    with tempfile.TemporaryDirectory() as work:
        release = pathlib.Path(work) / "release.deb"
        release.write_bytes(data)
        subprocess.run([MINISIGN, "-S", "-s", SECRET_KEY, "-m", str(release),
                        "-t", trusted_comment], check=True,
                       capture_output=True)
        return base64.b64encode(
            (pathlib.Path(work) / "release.deb.minisig").read_bytes()).decode()


@unittest.skipUnless(FIXTURE_BIN and SECRET_KEY and MINISIGN,
                     "needs the update fixture build and minisign")
class InstallAvailableUpdate(ShellTestCase):
    def setUp(self):
        super().setUp()
        folder = pathlib.Path(tempfile.mkdtemp(prefix="pellix-release-"))
        self.addCleanup(shutil.rmtree, folder, True)
        self.host = ReleaseHost(folder)
        self.addCleanup(self.host.stop)
        self.tmp = self.profile.root / "tmp"
        self.tmp.mkdir()

    def start_shell(self):
        shell = self.launch(binary=FIXTURE_BIN, env={
            "https_proxy": self.host.proxy, "TMPDIR": str(self.tmp),
            # A critical of the updater's GIO use ends the shell; the
            # accessibility bus, which the private session lacks, is off.
            "G_DEBUG": "fatal-criticals", "GTK_A11Y": "none"})
        shell.wait_for_window(self.x11, title="Pellix")
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")
        return shell, inspector

    def install_recording_handler(self):
        record = self.profile.root / "handler-args"
        script = self.profile.root / "handler.sh"
        script.write_text(
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '{0}.part' && "
            "mv '{0}.part' '{0}'\n".format(record))
        script.chmod(0o755)
        applications = self.profile.data_home / "applications"
        applications.mkdir(parents=True)
        (applications / "record-installer.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Record installer\n"
            "Exec=%s %%f\nMimeType=application/vnd.debian.binary-package;\n"
            % script)
        (self.profile.config_home / "mimeapps.list").write_text(
            "[Default Applications]\napplication/vnd.debian.binary-package="
            "record-installer.desktop\n")
        return record

    def test_no_update_answers_null(self):
        self.host.routes[MANIFEST_PATH] = (204, b"")
        shell, inspector = self.start_shell()
        result = inspector.evaluate(
            SETTINGS_URL,
            "window.__PELLIX__.core.invoke('install_available_update')",
            timeout=30)
        self.assertIsNone(result)
        self.assertTrue(shell.is_running())
        path, headers = self.host.requests[0]
        self.assertEqual(path, MANIFEST_PATH)
        self.assertEqual(headers.get("Accept"), "application/json")
        self.assertTrue(headers.get("User-Agent", "").startswith(
            "pellix-desktop-updater/"))

    def test_a_signed_package_goes_to_the_default_handler_and_the_shell_ends(self):
        record = self.install_recording_handler()
        package = b"!<arch>\ndebian-binary   " + os.urandom(256 * 1024)
        released = threading.Event()
        self.host.held = package
        self.host.routes["/download/pellix.deb"] = released
        self.host.routes[MANIFEST_PATH] = (200, json.dumps({
            "version": "v0.2.0",
            "platforms": {"linux-" + os.uname().machine: {
                "url": "https://updates.pellix.test/download/pellix.deb",
                "signature": sign(package, "timestamp:1\tversion:0.2.0")}},
        }).encode())
        shell, inspector = self.start_shell()
        # Started, not awaited: once the installer runs, it never settles.
        inspector.evaluate(SETTINGS_URL, """
            window.__update = 'pending';
            window.__PELLIX__.core.invoke('install_available_update')
              .then(v => { window.__update = ['ok', v]; },
                    e => { window.__update = ['error', e]; });
            true""")
        for _ in range(200):
            if any(p == "/download/pellix.deb" for p, _ in self.host.requests):
                break
            threading.Event().wait(0.05)
        # The download is half way and stalled: the page still gets its
        # answers meanwhile.
        self.assertIsNone(inspector.evaluate(
            SETTINGS_URL, "window.__PELLIX__.core.invoke('get_server_url')"))
        self.assertEqual(
            inspector.evaluate(SETTINGS_URL, "window.__update"), "pending")
        # Nothing of the unverified half reached the disk.
        self.assertEqual(list(self.tmp.iterdir()), [])
        released.set()
        self.assertEqual(shell.wait(30), 0)
        args = []
        for _ in range(200):
            if record.exists():
                args = record.read_text().splitlines()
                break
            threading.Event().wait(0.05)
        self.assertEqual(len(args), 1, args)
        installer = pathlib.Path(args[0])
        self.assertEqual(installer.name, "Pellix-0.2.0-installer.deb")
        self.assertTrue(installer.parent.name.startswith("Pellix-0.2.0-updater-"))
        self.assertEqual(installer.parent.parent, self.tmp)
        self.assertEqual(installer.read_bytes(), package)
        _, headers = [r for r in self.host.requests
                      if r[0] == "/download/pellix.deb"][0]
        self.assertEqual(headers.get("Accept"), "application/octet-stream")

    def test_closing_the_shell_during_a_download_ends_normally(self):
        # The server trickles the release: the download would take hours.
        self.host.held = b"!<arch>\n" + os.urandom(64 * 1024)
        self.host.routes["/download/pellix.deb"] = "trickle"
        self.host.routes[MANIFEST_PATH] = (200, json.dumps({
            "version": "0.2.0",
            "url": "https://updates.pellix.test/download/pellix.deb",
            "signature": sign(self.host.held, "version:0.2.0"),
        }).encode())
        shell = self.launch(binary=FIXTURE_BIN, env={
            "https_proxy": self.host.proxy, "TMPDIR": str(self.tmp),
            "G_DEBUG": "fatal-criticals", "GTK_A11Y": "none"})
        window = shell.wait_for_window(self.x11, title="Pellix")
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")
        inspector.evaluate(SETTINGS_URL, """
            window.__PELLIX__.core.invoke('install_available_update');
            true""")
        for _ in range(200):
            if any(p == "/download/pellix.deb" for p, _ in self.host.requests):
                break
            threading.Event().wait(0.05)
        threading.Event().wait(0.5)
        # The task is waiting on the network when the user closes the last
        # window, which ends the application: the task is stopped and
        # joined before the application goes.
        closed = time.monotonic()
        self.x11.close(window)
        self.assertEqual(shell.wait(30), 0, shell.stderr_text())
        self.assertLess(time.monotonic() - closed, 10)
        self.assertEqual(list(self.tmp.iterdir()), [])
        # A sanitizer build reports what it found on standard error.
        self.assertNotIn("Sanitizer", shell.stderr_text())
        self.assertNotIn("runtime error", shell.stderr_text())

    def test_a_tampered_release_is_refused_and_the_shell_keeps_running(self):
        self.install_recording_handler()
        package = b"!<arch>\ndebian-binary   2.0\n"
        self.host.routes["/download/pellix.deb"] = (200, package + b"x")
        self.host.routes[MANIFEST_PATH] = (200, json.dumps({
            "version": "0.2.0",
            "url": "https://updates.pellix.test/download/pellix.deb",
            "signature": sign(package, "version:0.2.0"),
        }).encode())
        shell, inspector = self.start_shell()
        with self.assertRaises(JavaScriptError) as refused:
            inspector.evaluate(
                SETTINGS_URL,
                "window.__PELLIX__.core.invoke('install_available_update')",
                timeout=30)
        self.assertEqual(refused.exception.value,
                         "The signature verification failed")
        self.assertTrue(shell.is_running())
        self.assertEqual(list(self.tmp.iterdir()), [])


if __name__ == "__main__":
    unittest.main()
