"""The desktop around the shell, recorded: a default handler that writes
down every address it is given instead of opening it (the notification
server is in notifications.py)."""

import time

from . import timing


# Everything the shell may hand to the desktop, and schemes it must never
# hand out: with a handler for them installed, a launch would show.
HANDLED_TYPES = ("x-scheme-handler/http", "x-scheme-handler/https",
                 "x-scheme-handler/mailto", "x-scheme-handler/tel",
                 "x-scheme-handler/file", "inode/directory") + tuple(
                     "x-scheme-handler/" + scheme for scheme in (
                         "ssh", "smb", "sftp", "vscode", "ghelp", "help",
                         "view-source", "resource", "trash", "sms", "ftp"))

_DESKTOP_ID = "pellix-e2e-recorder.desktop"


class RecordingHandler:
    """Installed in a profile's own XDG folders (a .desktop file and
    mimeapps.list) as the default application for HANDLED_TYPES. Each
    launch appends its argument to `log`."""

    def __init__(self, profile):
        self.log = profile.root / "handed-out.log"
        script = profile.root / "record-handler"
        script.write_text(
            "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + str(self.log) + "\n",
            encoding="utf-8")
        script.chmod(0o755)
        applications = profile.data_home / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / _DESKTOP_ID).write_text(
            "[Desktop Entry]\nType=Application\nName=Recorder\n"
            f"Exec={script} %u\nNoDisplay=true\n"
            "MimeType=" + ";".join(HANDLED_TYPES) + ";\n", encoding="utf-8")
        (profile.config_home / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(
                f"{kind}={_DESKTOP_ID}\n" for kind in HANDLED_TYPES),
            encoding="utf-8")

    def addresses(self):
        if not self.log.exists():
            return []
        return self.log.read_text(encoding="utf-8").splitlines()

    def wait_for(self, predicate, timeout=15.0):
        """The recorded addresses once predicate(addresses) holds."""
        deadline = timing.deadline(timeout)
        while True:
            found = self.addresses()
            if predicate(found):
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"handed out: {found}")
            time.sleep(0.1)
