"""The desktop around the shell, recorded: a default handler that writes
down every address it is given instead of opening it, and a notification
server on the test's session bus that writes down every notification and
can press its buttons."""

import json
import os
import pathlib
import subprocess
import sys
import time

from .reaper import stop_process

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
        deadline = time.monotonic() + timeout
        while True:
            found = self.addresses()
            if predicate(found):
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"handed out: {found}")
            time.sleep(0.1)


_SERVER = r'''
import json, sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
log = open(sys.argv[1], "a", buffering=1)
IFACE = "org.freedesktop.Notifications"

class Server(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.next_id = 1

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i",
                         out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints,
               timeout):
        nid = self.next_id
        self.next_id += 1
        log.write(json.dumps({"id": nid, "app": str(app),
                              "summary": str(summary), "body": str(body),
                              "actions": [str(a) for a in actions]}) + "\n")
        return nid

    @dbus.service.method(IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(IFACE, in_signature="",
                         out_signature="ssss")
    def GetServerInformation(self):
        return ("pellix-e2e", "pellix", "1", "1.2")

    @dbus.service.method(IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        pass

    @dbus.service.method("org.pellix.E2E", in_signature="us",
                         out_signature="")
    def Press(self, nid, action):
        self.ActionInvoked(nid, action)

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

bus = dbus.SessionBus()
name = dbus.service.BusName(IFACE, bus)
server = Server(bus)
print("ready", flush=True)
GLib.MainLoop().run()
'''


class NotificationServer:
    """org.freedesktop.Notifications on `bus`; `notifications()` lists what
    was shown, `press(id, action)` clicks a button of one."""

    def __init__(self, bus, folder):
        self.bus = bus
        self.log = pathlib.Path(folder) / "notifications.log"
        self._proc = None

    def start(self):
        env = dict(os.environ)
        env.update(self.bus.env())
        self._proc = subprocess.Popen(
            ["/usr/bin/python3", "-c", _SERVER, str(self.log)], env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        if self._proc.stdout.readline().strip() != b"ready":
            self.stop()
            raise RuntimeError("notification server did not start")
        return self

    def stop(self):
        proc, self._proc = self._proc, None
        if proc is not None:
            stop_process(proc, 5.0)
            proc.stdout.close()

    def notifications(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in
                self.log.read_text(encoding="utf-8").splitlines() if line]

    def wait_for(self, predicate, timeout=20.0):
        """The notifications once predicate(notifications) holds."""
        deadline = time.monotonic() + timeout
        while True:
            found = self.notifications()
            if predicate(found):
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"notifications: {found}")
            time.sleep(0.1)

    def press(self, nid, action):
        subprocess.run(
            ["gdbus", "call", "--session", "--dest",
             "org.freedesktop.Notifications", "--object-path",
             "/org/freedesktop/Notifications", "--method",
             "org.pellix.E2E.Press", str(nid), action],
            env={**os.environ, **self.bus.env()}, check=True,
            stdout=subprocess.DEVNULL, timeout=10)
