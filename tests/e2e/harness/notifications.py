"""A notification server of the test's own on its private session bus: it
implements org.freedesktop.Notifications as a desktop's notification daemon
does, writes down every notification the shell sends, and presses a button
of one or closes it when the test says so.

The server runs in a process of its own (notification_service.py, on
GLib's D-Bus implementation); the test talks to it through the file it
records to and a small control interface next to the standard one.

    notes = self.start_notifications()      # ShellTestCase
    ...
    found = notes.wait_for(lambda n: len(n) >= 1)
    found[0]["summary"], found[0]["body"], found[0]["hints"]["desktop-entry"]
    notes.invoke_action(found[0]["id"], found[0]["actions"][0])
    notes.close(found[0]["id"])              # as if the user dismissed it
"""

import json
import os
import pathlib
import subprocess
import time

from . import timing
from .dbus import ServiceProcess
from .notification_service import (CLOSED_BY_CALL, CONTROL, DISMISSED,
                                   EXPIRED, NAME, PATH, UNDEFINED)

_SERVICE = pathlib.Path(__file__).with_name("notification_service.py")

DEFAULT_CAPABILITIES = ("actions", "body")

class NotificationServer:
    """org.freedesktop.Notifications on `bus` (a SessionBus), recording to
    `<folder>/notifications.log` (default: the bus's own folder).

    notifications(): one dict per notification, in the order they were
        first shown: id, app_name (also as app), replaces_id, app_icon,
        summary, body, actions (the flat [key, label, ...] list of the
        protocol), hints (desktop-entry, urgency, ...; image data as its
        size), expire_timeout, closed (None while shown, else the reason).
        A notification that replaces another keeps its entry, updated.
    events(): everything in order: {"event": "notify" | "close-call" |
        "action" | "closed", ...}.
    wait_for(predicate): notifications() once predicate holds.
    invoke_action(id, key): emits ActionInvoked, as a click on that button
        (key "default": on the notification itself).
    close(id, reason=DISMISSED): emits NotificationClosed.
    """

    def __init__(self, bus, folder=None, capabilities=DEFAULT_CAPABILITIES,
                 timeout=10.0):
        self.bus = bus
        folder = pathlib.Path(folder) if folder else bus.folder
        self.log = folder / "notifications.log"
        self.capabilities = tuple(capabilities)
        self.timeout = timing.scaled(timeout)
        self._service = ServiceProcess(
            bus, _SERVICE, [self.log, json.dumps(self.capabilities)],
            "the notification server",
            stderr_path=self.log.with_suffix(".stderr"), timeout=timeout)

    def start(self):
        self.log.write_text("", encoding="utf-8")
        self._service.start()
        return self

    def stop(self):
        self._service.stop()

    def events(self):
        if not self.log.exists():
            return []
        return [json.loads(line) for line in
                self.log.read_text(encoding="utf-8").splitlines() if line]

    def notifications(self):
        shown = {}
        for event in self.events():
            if event["event"] == "notify":
                record = {k: v for k, v in event.items() if k != "event"}
                record["app"] = record["app_name"]
                record["closed"] = None
                if record["id"] in shown:
                    shown[record["id"]].update(record)
                else:
                    shown[record["id"]] = record
            elif event["event"] == "closed" and event["id"] in shown:
                shown[event["id"]]["closed"] = event["reason"]
        return list(shown.values())

    def wait_for(self, predicate, timeout=20.0):
        """The notifications once predicate(notifications) holds."""
        deadline = time.monotonic() + timing.scaled(timeout)
        while True:
            found = self.notifications()
            if predicate(found):
                return found
            if time.monotonic() > deadline:
                raise TimeoutError(f"notifications: {found}")
            time.sleep(0.1)

    def invoke_action(self, nid, key):
        self._control("InvokeAction", str(int(nid)), json.dumps(key))

    # The name the first tests used.
    press = invoke_action

    def close(self, nid, reason=DISMISSED):
        self._control("Close", str(int(nid)), str(int(reason)))

    def _control(self, method, *args):
        subprocess.run(
            ["gdbus", "call", "--session", "--dest", NAME, "--object-path",
             PATH, "--method", f"{CONTROL}.{method}", *args],
            env={**os.environ, **self.bus.env()}, check=True,
            stdout=subprocess.DEVNULL, timeout=self.timeout)
