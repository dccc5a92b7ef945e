"""The Debian package's files, its control data, the validators on what it
installs, and the shell started from the unpacked package."""

import subprocess
import unittest

from Xlib import X

from harness import ShellTestCase
from package_under_test import (REPO, Unpacked, built_package, control_field,
                                deb_architecture, identity)

IDENT = identity()
APP_ID = IDENT["identifier"]
NAME = IDENT["packageName"]
ICONS = "usr/share/icons/hicolor"

# Every file the package holds, with its mode; anything more or less is a
# fault of the install rules or of scripts/package.
EXPECTED_FILES = {
    f"usr/bin/{NAME}": 0o755,
    f"usr/lib/{NAME}/web-extensions/libpellix-bridge.so": 0o644,
    f"usr/share/applications/{APP_ID}.desktop": 0o644,
    f"usr/share/metainfo/{APP_ID}.metainfo.xml": 0o644,
    f"{ICONS}/32x32/apps/{APP_ID}.png": 0o644,
    f"{ICONS}/128x128/apps/{APP_ID}.png": 0o644,
    f"{ICONS}/128x128@2/apps/{APP_ID}.png": 0o644,
    f"{ICONS}/256x256/apps/{APP_ID}.png": 0o644,
    f"{ICONS}/scalable/apps/{APP_ID}.svg": 0o644,
    f"usr/share/man/man1/{NAME}.1.gz": 0o644,
    f"usr/share/doc/{NAME}/copyright": 0o644,
    f"usr/share/doc/{NAME}/changelog.gz": 0o644,
}
# The translations, one catalogue per language of po/LINGUAS.
LANGUAGES = (REPO / "po" / "LINGUAS").read_text().split()
EXPECTED_FILES.update({f"usr/share/locale/{language}/LC_MESSAGES/{NAME}.mo": 0o644
                       for language in LANGUAGES})


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.package = built_package()
        cls.unpacked = Unpacked(cls.package)

    @classmethod
    def tearDownClass(cls):
        cls.unpacked.cleanup()

    def test_holds_exactly_the_installed_files(self):
        self.assertEqual(self.unpacked.files(), EXPECTED_FILES)

    def test_icons_are_the_sizes_their_folders_name(self):
        for folder, size in (("32x32", 32), ("128x128", 128),
                             ("128x128@2", 256), ("256x256", 256)):
            with self.subTest(folder=folder):
                path = self.unpacked.root / ICONS / folder / "apps" / f"{APP_ID}.png"
                out = run("identify", "-format", "%w %h", str(path))
                self.assertEqual(out.stdout, f"{size} {size}", out.stderr)

    def test_control_data(self):
        self.assertEqual(self.package.name,
                         f"{NAME}_{IDENT['version']}_{deb_architecture()}.deb")
        for field, expected in (("Package", NAME), ("Version", IDENT["version"]),
                                ("Architecture", deb_architecture())):
            with self.subTest(field=field):
                self.assertEqual(control_field(self.package, field), expected)
        self.assertRegex(control_field(self.package, "Maintainer"), r"^.+ <[^@ ]+@[^@ ]+>$")
        description = control_field(self.package, "Description").splitlines()
        self.assertEqual(description[0], IDENT["summary"])
        self.assertGreater(len(description), 1, "no long description")
        # From dpkg-shlibdeps: the libraries the executable links, with
        # versions, not a hand-kept list.
        depends = [d.strip().split(" ")[0]
                   for d in control_field(self.package, "Depends").split(",")]
        for library in ("libgtk-4-1", "libwebkitgtk-6.0-4", "libc6"):
            self.assertIn(library, depends)

    def test_launcher_entry(self):
        path = self.unpacked.root / "usr/share/applications" / f"{APP_ID}.desktop"
        entry = dict(line.split("=", 1) for line in path.read_text().splitlines()
                     if "=" in line)
        for key, value in (("Name", IDENT["productName"]), ("Exec", NAME),
                           ("Icon", APP_ID), ("StartupWMClass", APP_ID),
                           ("StartupNotify", "true"), ("Comment", IDENT["summary"])):
            with self.subTest(key=key):
                self.assertEqual(entry.get(key), value)
        self.assertNotIn("MimeType", entry)
        # In German too, from the same catalogue as the shell's texts.
        self.assertEqual(entry.get("Comment[de]"),
                         "Dokumente, Lagerbest\u00e4nde und Rechnungen von Ihrem Pellix-Server")

    def test_metadata_names_this_version(self):
        text = (self.unpacked.root / "usr/share/metainfo" / f"{APP_ID}.metainfo.xml").read_text()
        self.assertIn(f'<release version="{IDENT["version"]}"', text)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', text)

    def test_validators_pass_without_a_remark(self):
        root = str(self.unpacked.root)
        desktop = f"{root}/usr/share/applications/{APP_ID}.desktop"
        for name, command in (
                ("desktop-file-validate", ["desktop-file-validate", desktop]),
                ("appstreamcli", ["appstreamcli", "validate-tree", "--no-net", "--pedantic", root])):
            with self.subTest(name):
                out = run(*command)
                self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
                remarks = [line for line in (out.stdout + out.stderr).splitlines()
                           if line.strip() and not line.startswith("\u2714 Validation was successful")]
                self.assertEqual(remarks, [])

    def test_lintian_reports_no_error_or_warning(self):
        out = run("lintian", "--fail-on", "error,warning", str(self.package))
        tags = [line for line in out.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(tags, [])


class StartsFromThePackage(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.unpacked = Unpacked(built_package())
        self.addCleanup(self.unpacked.cleanup)

    def test_window_carries_the_desktop_identity(self):
        share = self.unpacked.root / "usr" / "share"
        shell = self.launch(
            binary=self.unpacked.root / "usr" / "bin" / NAME,
            # The unpacked share/ first, as /usr/share is for an installed
            # package: the icon theme is looked up there.
            env={"XDG_DATA_DIRS": f"{share}:/usr/share", "G_DEBUG": "fatal-criticals"})
        window = shell.wait_for_window(self.x11, title=IDENT["productName"])
        self.assertEqual(window.get_wm_class(), (APP_ID, APP_ID))
        # The icon named by the launcher entry was found in the package's
        # hicolor folders and handed to the window.
        icon = window.get_full_property(self.x11.atom("_NET_WM_ICON"), X.AnyPropertyType)
        self.assertIsNotNone(icon, "the window has no icon")
        self.assertGreater(len(icon.value), 2)
        inspector = shell.inspector()
        heading = inspector.wait_until(
            "index.html", "document.readyState === 'complete' && "
            "document.querySelector('h1') && document.querySelector('h1').textContent")
        self.assertEqual(heading, "Pellix Desktop")
        # The bridge works: the web process found the package's own
        # extension beside the executable.
        self.assertIsNone(inspector.evaluate(
            "index.html", "window.__PELLIX__.core.invoke('get_server_url')"))
        self.screenshot("from-package", window)
        self.assertIsNone(shell.returncode)


if __name__ == "__main__":
    unittest.main()
