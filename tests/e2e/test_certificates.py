"""Servers with private certificates: the error page names the host, the
problem and the fingerprint; trusting happens only through the shell's
native bar and dialog, is remembered per host and fingerprint, and a
company's own authority can be given as a file."""

import json
import subprocess
import time
import unittest

from harness import Response, ShellTestCase, page, timing
from harness.tls import LoopbackServer, authority, self_signed, signed_by

MAIN_TITLE = "Pellix"
DIALOG_TITLE = "Trust Certificate"
UNTRUSTED = "The server's certificate is not trusted"
# See test_error_page.py for why the accessibility bus is left out.
STRICT = {"G_DEBUG": "fatal-criticals", "GTK_A11Y": "none"}

FACTS = """(() => ({
  title: document.title,
  facts: document.getElementById('facts').innerText,
  fingerprint: (document.getElementById('fingerprint') || {}).textContent || null,
  trust: (document.getElementById('trust') || {}).textContent || null,
  bridge: typeof window.__PELLIX__,
}))()"""


def untrusted(page):
    return page.title == UNTRUSTED


class PrivateCertificates(ShellTestCase):
    def https_server(self, certificate):
        server = LoopbackServer({"/": page("Remote app")},
                                certificate=certificate.certificate,
                                key=certificate.key).start()
        self.addCleanup(server.stop)
        return server

    def start_shell(self, url, env=None):
        full = dict(STRICT)
        full["PELLIX_SERVER_URL"] = url
        full.update(env or {})
        shell = self.launch(env=full)
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        return shell, window

    def untrusted_page(self, shell):
        inspector = shell.inspector()
        try:
            inspector.wait_for_render(untrusted)
        except TimeoutError as e:
            shown = inspector.evaluate(None, "document.body.innerText")
            raise AssertionError(f"{e}; the window shows: {shown!r}") from None
        return inspector.evaluate(untrusted, FACTS)

    def trust_through_dialog(self, shell, window, screenshot=None):
        # The bar's button, by its mnemonic, as a user at the keyboard would.
        self.x11.key(window, "alt+t")
        dialog = shell.wait_for_window(self.x11, title=DIALOG_TITLE)
        if screenshot:
            self.screenshot_when_drawn(screenshot, dialog)
        # Cancel has the focus; the trust button is the next one.
        self.x11.key(dialog, "Tab", "space")
        self.x11.wait_for_gone(dialog)

    def screenshot_when_drawn(self, name, win, attempts=40):
        """A picture of the dialog `win` once it is drawn: mapped comes
        first, and until it is drawn the screen shows what lies beneath.
        Drawn means its red trust button is in the picture."""
        for _ in range(attempts):
            path = self.screenshot(name, win)
            red = subprocess.run(
                ["convert", str(path), "-fx", "r > 0.7 && g < 0.3 && b < 0.3 ? 1 : 0",
                 "-format", "%[fx:mean]", "info:"],
                capture_output=True, text=True, check=True,
                timeout=timing.scaled(60)).stdout
            if float(red) > 0.002:
                return path
            time.sleep(0.25)
        self.fail("the trust dialog was never drawn")

    @property
    def trust_file(self):
        return self.profile.config_home / "com.pellix.desktop" / "trusted-certificates.json"

    def test_self_signed_certificate_trusted_through_the_dialog_and_remembered(self):
        folder = self.profile.root / "certs"
        first = self_signed(folder, "first")
        server = self.https_server(first)
        shell, window = self.start_shell(server.url("/"))

        facts = self.untrusted_page(shell)
        self.assertIn("127.0.0.1", facts["facts"])
        self.assertIn("not issued by an authority this computer trusts", facts["facts"])
        self.assertEqual(facts["fingerprint"], first.sha256)
        self.assertIn("bar above this page", facts["trust"])
        self.assertEqual(facts["bridge"], "undefined")
        self.screenshot("untrusted-certificate-light")
        self.assertFalse(self.trust_file.exists())

        self.trust_through_dialog(shell, window, screenshot="trust-dialog")
        shell.inspector().wait_until("Remote app", "document.readyState === 'complete'")
        remembered = json.loads(self.trust_file.read_text())
        self.assertEqual([(e["host"], e["sha256"]) for e in remembered["certificates"]],
                         [("127.0.0.1", first.sha256)])
        shell.stop()

        # The next start loads the server straight away.
        again, _ = self.start_shell(server.url("/"))
        again.inspector().wait_until("Remote app", "document.readyState === 'complete'")
        again.stop()

        # Another certificate for the same host is asked about again.
        second = self_signed(folder, "second")
        other = self.https_server(second)
        third, window = self.start_shell(other.url("/"))
        facts = self.untrusted_page(third)
        self.assertEqual(facts["fingerprint"], second.sha256)
        self.assertNotEqual(second.sha256, first.sha256)

    def test_a_choice_that_cannot_be_remembered_still_holds_until_the_shell_ends(self):
        certificate = self_signed(self.profile.root / "certs", "server")
        server = self.https_server(certificate)
        # A folder where the file belongs: it can be neither read nor replaced.
        self.trust_file.mkdir(parents=True)
        shell, window = self.start_shell(server.url("/"))
        self.untrusted_page(shell)
        self.trust_through_dialog(shell, window)
        shell.inspector().wait_for_render("Remote app")
        self.screenshot("not-remembered-notice")
        self.assertTrue(self.trust_file.is_dir())
        shell.stop()
        again, _ = self.start_shell(server.url("/"))
        self.assertEqual(self.untrusted_page(again)["fingerprint"], certificate.sha256)

    def test_cancelling_the_dialog_trusts_nothing(self):
        certificate = self_signed(self.profile.root / "certs", "server")
        server = self.https_server(certificate)
        shell, window = self.start_shell(server.url("/"))
        self.untrusted_page(shell)
        self.x11.key(window, "alt+t")
        dialog = shell.wait_for_window(self.x11, title=DIALOG_TITLE)
        self.x11.key(dialog, "Escape")
        self.x11.wait_for_gone(dialog)
        self.assertFalse(self.trust_file.exists())
        self.assertEqual(shell.inspector().evaluate(untrusted, "document.title"), UNTRUSTED)

    def test_a_company_authority_file_makes_its_certificates_trusted(self):
        folder = self.profile.root / "certs"
        ca = authority(folder)
        certificate = signed_by(ca, folder, "server")
        server = self.https_server(certificate)
        settings = self.profile.config_home / "com.pellix.desktop"
        settings.mkdir(parents=True, exist_ok=True)
        (settings / "server-ca.pem").write_text(ca.pem)
        shell, _ = self.start_shell(server.url("/"))
        shell.inspector().wait_until("Remote app", "document.readyState === 'complete'")
        self.assertFalse(self.trust_file.exists())

    def test_the_authority_file_also_covers_parts_of_the_page_from_other_hosts(self):
        folder = self.profile.root / "certs"
        ca = authority(folder)
        assets = LoopbackServer({"/logo.svg": Response(
            '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>', 200,
            "image/svg+xml")}, certificate=signed_by(ca, folder, "assets", "localhost").certificate,
            key=folder / "assets.key").start()
        self.addCleanup(assets.stop)
        logo = f"https://localhost:{assets.port}/logo.svg"
        app = LoopbackServer({"/": page("Remote app", f'<img id="logo" src="{logo}">')},
                             certificate=signed_by(ca, folder, "app").certificate,
                             key=folder / "app.key").start()
        self.addCleanup(app.stop)
        settings = self.profile.config_home / "com.pellix.desktop"
        settings.mkdir(parents=True, exist_ok=True)
        (settings / "server-ca.pem").write_text(ca.pem)
        shell, _ = self.start_shell(app.url("/"))
        shell.inspector().wait_until(
            "Remote app", "document.readyState === 'complete' && "
            "document.getElementById('logo').naturalWidth === 4")

    def test_without_the_authority_file_its_certificates_are_not_trusted(self):
        folder = self.profile.root / "certs"
        certificate = signed_by(authority(folder), folder, "server")
        server = self.https_server(certificate)
        shell, _ = self.start_shell(server.url("/"))
        facts = self.untrusted_page(shell)
        self.assertEqual(facts["fingerprint"], certificate.sha256)

    def test_error_page_in_the_dark(self):
        certificate = self_signed(self.profile.root / "certs", "server")
        server = self.https_server(certificate)
        shell, _ = self.start_shell(server.url("/"), env={"GTK_THEME": "Adwaita:dark"})
        self.untrusted_page(shell)
        self.assertTrue(shell.inspector().evaluate(
            untrusted, "matchMedia('(prefers-color-scheme: dark)').matches"))
        self.screenshot("untrusted-certificate-dark")


if __name__ == "__main__":
    unittest.main()
