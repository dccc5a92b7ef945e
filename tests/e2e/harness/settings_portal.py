"""A stand-in for the desktop's settings portal on a test's private bus,
holding the freedesktop colour-scheme preference (0 no preference, 1 dark,
2 light), which the test changes while the shell runs:

    portal = SettingsPortal(self.bus, color_scheme=1).start()
    portal.set_color_scheme(2)
"""

import pathlib

from .dbus import ServiceProcess

_SERVICE = pathlib.Path(__file__).with_name("settings_portal_service.py")


class SettingsPortal:
    def __init__(self, bus, color_scheme=0, timeout=10.0):
        self.color_scheme = color_scheme
        self._service = ServiceProcess(bus, _SERVICE, [color_scheme],
                                       "the settings portal", timeout=timeout)

    def start(self):
        self._service.start()
        return self

    def set_color_scheme(self, value):
        self._service.send_line(int(value))
        self._service.expect(b"changed")
        self.color_scheme = value

    def stop(self):
        self._service.stop()
