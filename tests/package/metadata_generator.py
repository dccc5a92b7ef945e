"""packaging/linux/generate.cmake: the release list of the AppStream
metadata from the configuration's version and the published releases, and
the values it takes from the configuration."""

import json
import pathlib
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

REPO = pathlib.Path(__file__).resolve().parents[2]
LINUX = REPO / "packaging" / "linux"


class ReleaseList(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="pellix-metainfo-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def generate(self, version, releases, summary="Pellix <desktop> & more"):
        app = json.loads((REPO / "config" / "app.json").read_text())
        app["identity"]["version"] = version
        app["identity"]["summary"] = summary
        (self.folder / "app.json").write_text(json.dumps(app))
        (self.folder / "releases").write_text("# published\n" + "".join(f"{r}\n" for r in releases))
        out = self.folder / "out.xml"
        done = subprocess.run(
            ["cmake", f"-DAPP_JSON={self.folder / 'app.json'}",
             f"-DRELEASES={self.folder / 'releases'}", "-DUPDATE_HOST=downloads.example.com",
             "-DFORMAT=xml", f"-DTEMPLATE={LINUX / 'metainfo.xml.in'}", f"-DOUTPUT={out}",
             "-P", str(LINUX / "generate.cmake")],
            capture_output=True, text=True, env={"PATH": "/usr/bin:/bin", "SOURCE_DATE_EPOCH": "1700000000"})
        return done, out

    def test_release_lists(self):
        # SOURCE_DATE_EPOCH 1700000000 is 2023-11-14 (UTC).
        for name, version, releases, expected in (
                ("first release, not yet listed", "0.1.0", [], [("0.1.0", "2023-11-14")]),
                ("listed: its own date", "0.1.0", ["0.1.0 2023-01-02"], [("0.1.0", "2023-01-02")]),
                ("older ones follow, newest first", "0.3.0",
                 ["0.2.0 2023-05-01", "0.1.0 2023-01-02"],
                 [("0.3.0", "2023-11-14"), ("0.2.0", "2023-05-01"), ("0.1.0", "2023-01-02")]),
                ("numeric, not textual, order", "0.10.0", ["0.9.0 2023-05-01"],
                 [("0.10.0", "2023-11-14"), ("0.9.0", "2023-05-01")])):
            with self.subTest(name):
                done, out = self.generate(version, releases)
                self.assertEqual(done.returncode, 0, done.stderr)
                root = ET.parse(out).getroot()
                got = [(r.get("version"), r.get("date")) for r in root.find("releases")]
                self.assertEqual(got, expected)

    def test_refused_histories(self):
        for name, version, releases, message in (
                ("a published release newer than the configuration", "0.1.0",
                 ["0.2.0 2023-05-01"], "newer than the configuration's version 0.1.0"),
                ("a line that is not version and date", "0.1.0", ["0.1.0 yesterday"],
                 'not "<version> <YYYY-MM-DD>"')):
            with self.subTest(name):
                done, out = self.generate(version, releases)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(message, " ".join(done.stderr.split()))
                self.assertFalse(out.exists())

    def test_configuration_text_is_escaped(self):
        done, out = self.generate("0.1.0", [])
        self.assertEqual(done.returncode, 0, done.stderr)
        root = ET.parse(out).getroot()
        self.assertEqual(root.find("summary").text, "Pellix <desktop> & more")
        self.assertEqual(root.find("id").text, "com.pellix.desktop")


if __name__ == "__main__":
    unittest.main()
