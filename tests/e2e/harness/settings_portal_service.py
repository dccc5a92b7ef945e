"""The process behind SettingsPortal (settings_portal.py): the settings
interface of the desktop portal (org.freedesktop.portal.Settings) on the
session bus named by DBUS_SESSION_BUS_ADDRESS, holding one setting,
org.freedesktop.appearance color-scheme, given as its first argument. Each
line on standard input is a new value, announced with SettingChanged as
the real portal does. It prints "ready" once it owns the name."""

import sys

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.portal.Settings"
NAMESPACE = "org.freedesktop.appearance"
KEY = "color-scheme"

_INTERFACES = f"""
<node>
  <interface name="{INTERFACE}">
    <method name="ReadAll">
      <arg direction="in" type="as" name="namespaces"/>
      <arg direction="out" type="a{{sa{{sv}}}}" name="value"/>
    </method>
    <method name="Read">
      <arg direction="in" type="s" name="namespace"/>
      <arg direction="in" type="s" name="key"/>
      <arg direction="out" type="v" name="value"/>
    </method>
    <method name="ReadOne">
      <arg direction="in" type="s" name="namespace"/>
      <arg direction="in" type="s" name="key"/>
      <arg direction="out" type="v" name="value"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def _serve(initial):
    from gi.repository import GLib

    # Run as a script, so its neighbour is imported from this folder.
    from bus_service import BusObject

    state = {"value": initial}
    service = BusObject(PATH)

    def current():
        return GLib.Variant("u", state["value"])

    def call(conn, sender, path, interface, method, params, invocation):
        if method == "ReadAll":
            wanted = params.unpack()[0]
            found = {}
            if not wanted or NAMESPACE in wanted or "" in wanted:
                found[NAMESPACE] = {KEY: current()}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
            return
        name_space, key = params.unpack()
        if (name_space, key) != (NAMESPACE, KEY):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
            return
        value = current()
        if method == "Read":  # the older method wraps the value once more
            value = GLib.Variant("v", value)
        invocation.return_value(GLib.Variant("(v)", (value,)))

    def get_property(conn, sender, path, interface, name):
        return GLib.Variant("u", 2)

    service.register(_INTERFACES, call, get_property)

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            service.loop.quit()
            return False
        state["value"] = int(line)
        service.emit(INTERFACE, "SettingChanged", "(ssv)", NAMESPACE, KEY,
                     current())
        service.connection.flush_sync(None)
        print("changed", flush=True)
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                      GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN |
                      GLib.IOCondition.HUP, on_input)
    service.run(NAME)


if __name__ == "__main__":
    _serve(int(sys.argv[1]))
