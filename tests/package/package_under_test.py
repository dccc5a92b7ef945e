"""The package that package.build made, and what the tests need around it:
its path, its control fields, its contents unpacked into a folder."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile

REPO = pathlib.Path(__file__).resolve().parents[2]


def identity(root=REPO):
    with open(root / "config" / "app.json", encoding="utf-8") as f:
        return json.load(f)["identity"]


def deb_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], check=True,
                          capture_output=True, text=True).stdout.strip()


def built_package():
    """dist/<package>_<version>_<arch>.deb of the current configuration."""
    dist = pathlib.Path(os.environ.get("PELLIX_PACKAGE_DIST")
                        or REPO / "build" / "package" / "dist")
    ident = identity()
    path = dist / f"{ident['packageName']}_{ident['version']}_{deb_architecture()}.deb"
    if not path.is_file():
        raise FileNotFoundError(f"{path} is missing: run the package.build test "
                                "(scripts/package) first")
    return path


def control_field(package, name):
    return subprocess.run(["dpkg-deb", "-f", str(package), name], check=True,
                          capture_output=True, text=True).stdout.strip()


class Unpacked:
    """The package's files under a temporary root, as dpkg would lay them
    out under /."""

    def __init__(self, package):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="pellix-deb-"))
        subprocess.run(["dpkg-deb", "-x", str(package), str(self.root)],
                       check=True)

    def files(self):
        return {str(p.relative_to(self.root)): p.stat().st_mode & 0o7777
                for p in self.root.rglob("*") if p.is_file()}

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
