"""The whole release road: a 0.2.0 package made by scripts/package, signed
and described by scripts/release with a key made here, served from a
loopback HTTPS server, found, verified and handed to the desktop's default
handler for Debian packages by an installed 0.1.0 package whose updater
points at that server and key; and a manifest edited after signing is
refused.

Both packages come from one copy of the source tree in one Release build
folder: the 0.1.0 package with the test's updater settings first, then the
0.2.0 one with the shipped settings, which only rebuilds what the version
and the settings touch."""

import base64
import json
import os
import pathlib
import shutil
import ssl
import subprocess
import tempfile
import time
import unittest

from harness import JavaScriptError, Response, ShellTestCase, TestHTTPServer
from package_under_test import REPO, Unpacked, identity

NEW_VERSION = "0.2.0"
DEB_TYPE = "application/vnd.debian.binary-package"
INVOKE = "window.__PELLIX__.core.invoke('install_available_update', {})"


def updater_setting_known():
    """Whether this build has the updater's test setting yet: the CMake cache
    of the build under test lists it with a type once the build defines it."""
    cache = pathlib.Path(os.environ.get("PELLIX_BUILD_DIR", REPO / "build")) / "CMakeCache.txt"
    try:
        text = cache.read_text(encoding="utf-8", errors="replace")
    except OSError:
        return False
    return any(line.startswith("PELLIX_UPDATER_CONFIG:")
               and not line.startswith("PELLIX_UPDATER_CONFIG:UNINITIALIZED")
               for line in text.splitlines())


class TLSServer(TestHTTPServer):
    """The harness's loopback server behind TLS with a certificate made by
    the test (self-signed, so the test build accepts invalid certificates)."""

    def __init__(self, cert, key, **kwargs):
        super().__init__(**kwargs)
        self._context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self._context.load_cert_chain(cert, key)

    def start(self):
        super().start()
        # Nobody knows the port before start() returns, so no connection
        # can have arrived on the plain socket.
        self._server.socket = self._context.wrap_socket(self._server.socket, server_side=True)
        return self

    def url(self, path="/"):
        return f"https://127.0.0.1:{self.port}{path}"


def copy_source_tree(destination):
    """The files of the checkout (tracked and new, not ignored ones)."""
    listed = subprocess.run(
        ["git", "-C", str(REPO), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        check=True, capture_output=True).stdout.decode().split("\0")
    for name in filter(None, listed):
        source = REPO / name
        if source.is_file():
            target = destination / name
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)


def package(source, build, dist, *cmake_args):
    done = subprocess.run([str(source / "scripts" / "package"), str(build), str(dist), "--",
                           *cmake_args], capture_output=True, text=True, timeout=3000)
    if done.returncode != 0:
        raise AssertionError(f"scripts/package failed:\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
    return pathlib.Path(done.stdout.strip().splitlines()[-1])


class UpdateRoundTrip(ShellTestCase):
    def setUp(self):
        if not updater_setting_known():
            self.skipTest("the updater has no PELLIX_UPDATER_CONFIG build setting yet, "
                          "so no test build can point it at a loopback server")
        super().setUp()
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="pellix-round-trip-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def make_keys(self):
        pub, key = self.work / "release.pub", self.work / "release.key"
        subprocess.run(["minisign", "-G", "-W", "-p", str(pub), "-s", str(key)],
                       check=True, capture_output=True)
        cert, tls_key = self.work / "tls.crt", self.work / "tls.key"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", str(tls_key), "-out", str(cert)],
                       check=True, capture_output=True)
        return pub, key, cert, tls_key

    def install_recording_handler(self):
        """The default application for Debian packages in this test's own
        XDG folders: a script that keeps a copy of what it is given."""
        record = self.work / "handed-over"
        script = self.work / "record-installer"
        # The argument list is written last and by rename, so once it is
        # there the copy is complete.
        script.write_text("#!/bin/sh\n"
                          f"cp \"$1\" '{record}.deb'\n"
                          f"printf '%s\\n' \"$@\" > '{record}.args.new'\n"
                          f"mv '{record}.args.new' '{record}.args'\n")
        script.chmod(0o755)
        applications = self.profile.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "pellix-test-installer.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test installer\n"
            f"Exec={script} %f\nMimeType={DEB_TYPE};\nNoDisplay=true\n")
        (self.profile.config_home / "mimeapps.list").write_text(
            f"[Default Applications]\n{DEB_TYPE}=pellix-test-installer.desktop\n")
        return record

    def test_installed_package_takes_the_signed_update(self):
        pub, key, cert, tls_key = self.make_keys()
        server = TLSServer(str(cert), str(tls_key), lifetime=1800).start()
        self.addCleanup(server.stop)
        endpoint = server.url("/releases/desktop/latest.json")

        source = self.work / "src"
        copy_source_tree(source)
        build = self.work / "build"
        settings = {"endpoints": [endpoint],
                    "pubkey": base64.b64encode(pub.read_bytes()).decode("ascii"),
                    "dangerousAcceptInvalidCerts": True}
        old = package(source, build, self.work / "dist-old",
                      "-DPELLIX_UPDATER_CONFIG=" + json.dumps(settings, separators=(",", ":")))
        self.assertEqual(old.name.split("_")[1], identity()["version"])

        app_json = source / "config" / "app.json"
        config = json.loads(app_json.read_text())
        config["identity"]["version"] = NEW_VERSION
        app_json.write_text(json.dumps(config, indent=2) + "\n")
        new = package(source, build, self.work / "dist-new", "-DPELLIX_UPDATER_CONFIG=")
        self.assertEqual(new.name.split("_")[1], NEW_VERSION)

        released = subprocess.run(
            [str(REPO / "scripts" / "release"), str(key), str(new), server.url("/releases/desktop")],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(released.returncode, 0, released.stderr)
        manifest = (new.parent / "latest.json").read_bytes()
        server.route(f"/releases/desktop/{new.name}",
                     Response(new.read_bytes(), content_type="application/vnd.debian.binary-package"))

        unpacked = Unpacked(old)
        self.addCleanup(unpacked.cleanup)
        record = self.install_recording_handler()
        env = {"G_DEBUG": "fatal-criticals"}

        # A manifest edited after signing: refused, nothing handed over.
        edited = json.loads(manifest)
        edited["version"] = "0.3.0"
        server.route("/releases/desktop/latest.json",
                     Response(json.dumps(edited), content_type="application/json"))
        shell = self.launch(binary=unpacked.root / "usr/bin/pellix-desktop", env=env)
        inspector = shell.inspector()
        inspector.wait_until("index.html", "document.readyState === 'complete'")
        with self.assertRaises(JavaScriptError) as refused:
            inspector.evaluate("index.html", INVOKE, timeout=120)
        # Until the updater lands, the command is not there at all.
        if refused.exception.value == "Command install_available_update not found":
            self.skipTest("the shell has no install_available_update command yet")
        self.assertTrue(str(refused.exception.value).startswith(
            "The update was signed for version 0.2.0 but the update endpoint announced "
            "version 0.3.0."), refused.exception.value)
        self.assertFalse(pathlib.Path(str(record) + ".deb").exists())
        self.assertIsNone(shell.returncode)
        shell.stop()

        # The manifest as released: found, verified, handed over.
        server.route("/releases/desktop/latest.json",
                     Response(manifest, content_type="application/json"))
        shell = self.launch(binary=unpacked.root / "usr/bin/pellix-desktop", env=env)
        inspector = shell.inspector()
        inspector.wait_until("index.html", "document.readyState === 'complete'")
        # The call never answers: the shell ends once the installer is
        # handed over.
        inspector.evaluate("index.html", INVOKE + ", true", await_promise=False)
        self.assertEqual(shell.wait(timeout=300), 0, shell.stderr_text())
        # The handler runs on after the shell has gone.
        args_file = pathlib.Path(str(record) + ".args")
        deadline = time.monotonic() + 60
        while not args_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(args_file.exists(), "the default handler was not started")
        handed = pathlib.Path(str(record) + ".deb")
        self.assertEqual(handed.read_bytes(), new.read_bytes())
        args = args_file.read_text().splitlines()
        self.assertEqual(len(args), 1)
        self.assertEqual(pathlib.Path(args[0]).name, f"Pellix-{NEW_VERSION}-installer.deb")
        paths = [r.path for r in server.requests]
        self.assertIn("/releases/desktop/latest.json", paths)
        self.assertIn(f"/releases/desktop/{new.name}", paths)


if __name__ == "__main__":
    unittest.main()
