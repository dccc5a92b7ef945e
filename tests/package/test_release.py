"""scripts/release on a built package: the signature made by minisign, the
manifest beside the package, and what it refuses."""

import base64
import datetime
import json
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from package_under_test import REPO, built_package, control_field, identity

RELEASE = REPO / "scripts" / "release"
ARCHITECTURES = {"amd64": "x86_64", "arm64": "aarch64", "i386": "i686", "armhf": "armv7"}


def make_key(folder, password=None):
    """A minisign key pair; without a password it is left unencrypted."""
    pub, key = folder / "test.pub", folder / "test.key"
    command = ["minisign", "-G", "-f", "-p", str(pub), "-s", str(key)]
    if password is None:
        command.append("-W")
    subprocess.run(command, check=True, capture_output=True,
                   input=None if password is None else f"{password}\n{password}\n", text=True)
    return pub, key


class Release(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="pellix-release-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.keys = self.folder / "keys"
        self.keys.mkdir()
        # A copy, since the release files are written next to the package.
        self.out = self.folder / "out"
        self.out.mkdir()
        self.package = self.out / built_package().name
        shutil.copyfile(built_package(), self.package)

    def release(self, key, base_url, package=None, password=None):
        return subprocess.run(
            [str(RELEASE), str(key), str(package or self.package), base_url],
            capture_output=True, text=True, input=password and password + "\n",
            timeout=120)

    def test_signs_and_describes_the_package(self):
        pub, key = make_key(self.keys)
        done = self.release(key, "https://downloads.example.com/desktop/")
        self.assertEqual(done.returncode, 0, done.stderr)

        version = identity()["version"]
        arch = ARCHITECTURES[control_field(self.package, "Architecture")]
        manifest = json.loads((self.out / "latest.json").read_text())
        self.assertEqual(set(manifest), {"version", "pub_date", "platforms"})
        self.assertEqual(manifest["version"], version)
        self.assertEqual(list(manifest["platforms"]), [f"linux-{arch}-deb"])
        entry = manifest["platforms"][f"linux-{arch}-deb"]
        self.assertEqual(entry["url"],
                         f"https://downloads.example.com/desktop/{self.package.name}")
        signature_file = self.out / (self.package.name + ".minisig")
        self.assertEqual(base64.b64decode(entry["signature"], validate=True),
                         signature_file.read_bytes())
        published = datetime.datetime.fromisoformat(manifest["pub_date"].replace("Z", "+00:00"))
        self.assertEqual(published.utcoffset(), datetime.timedelta(0))

        verified = subprocess.run(
            ["minisign", "-V", "-p", str(pub), "-m", str(self.package), "-x", str(signature_file)],
            capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        comment = next(line for line in verified.stdout.splitlines()
                       if line.startswith("Trusted comment: "))
        fields = dict(f.split(":", 1) for f in comment.removeprefix("Trusted comment: ").split("\t"))
        self.assertEqual(fields["version"], version)
        self.assertEqual(int(fields["timestamp"]), int(published.timestamp()))

        # The signature covers the package's bytes: one flipped byte fails.
        data = bytearray(self.package.read_bytes())
        data[len(data) // 2] ^= 0x01
        self.package.write_bytes(bytes(data))
        tampered = subprocess.run(
            ["minisign", "-V", "-p", str(pub), "-m", str(self.package), "-x", str(signature_file)],
            capture_output=True, text=True)
        self.assertNotEqual(tampered.returncode, 0)

    def test_password_protected_key(self):
        pub, key = make_key(self.keys, password="release manager")
        with self.subTest("wrong password"):
            done = self.release(key, "https://downloads.example.com", password="guess")
            self.assertNotEqual(done.returncode, 0)
            self.assertFalse((self.out / "latest.json").exists())
        with self.subTest("right password"):
            done = self.release(key, "https://downloads.example.com", password="release manager")
            self.assertEqual(done.returncode, 0, done.stderr)
            manifest = json.loads((self.out / "latest.json").read_text())
            (entry,) = manifest["platforms"].values()
            self.assertEqual(entry["url"], f"https://downloads.example.com/{self.package.name}")

    def test_refusals_write_nothing(self):
        _, key = make_key(self.keys)
        not_a_package = self.out / "notes.txt"
        not_a_package.write_text("not a Debian package\n")
        for name, key_path, package, base_url in (
                ("no key", self.keys / "missing.key", self.package, "https://a.example"),
                ("no package", key, self.out / "missing.deb", "https://a.example"),
                ("not a package", key, not_a_package, "https://a.example"),
                ("base URL not http(s)", key, self.package, "ftp://a.example/"),
                ("base URL without a host", key, self.package, "https://")):
            with self.subTest(name):
                done = self.release(key_path, base_url, package=package)
                self.assertNotEqual(done.returncode, 0)
                self.assertRegex(done.stderr, r"^release: ")
                self.assertEqual(sorted(p.name for p in self.out.iterdir()),
                                 sorted([self.package.name, not_a_package.name]))


if __name__ == "__main__":
    unittest.main()
