"""The D-Bus side of a desktop service of the test's own (the notification
server, the settings portal), on GLib's D-Bus implementation, in the
service's own process:

    service = BusObject(PATH)
    service.register(INTERFACES_XML, call, get_property)
    service.emit(INTERFACE, "Changed", "(s)", "value")
    service.run(NAME)   # prints "ready" once it owns NAME; ends on SIGTERM

The services run as scripts beside this module (started with
dbus.ServiceProcess), which import it as a plain module: it uses nothing
else of the harness."""

import os
import signal

from gi.repository import Gio, GLib


class BusObject:
    """One object path on the bus named by DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self, path):
        self.path = path
        self.connection = Gio.DBusConnection.new_for_address_sync(
            os.environ["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.loop = GLib.MainLoop()

    def register(self, xml, call, get_property=None):
        """Serves every interface of the introspection `xml` at this path:
        call(connection, sender, path, interface, method, parameters,
        invocation) answers methods, get_property(connection, sender, path,
        interface, name) properties."""
        node = Gio.DBusNodeInfo.new_for_xml(xml)
        for interface in node.interfaces:
            self.connection.register_object(self.path, interface, call,
                                            get_property, None)

    def emit(self, interface, signal_name, signature, *args):
        """Broadcasts a signal from this path."""
        self.connection.emit_signal(None, self.path, interface, signal_name,
                                    GLib.Variant(signature, args))

    def run(self, name):
        """Owns `name`, saying "ready" on standard output once it does
        ("name taken" if another connection has it), and serves until the
        name is lost or SIGTERM comes."""
        def lost(*_):
            print("name taken", flush=True)
            self.loop.quit()

        Gio.bus_own_name_on_connection(
            self.connection, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
            lambda *_: print("ready", flush=True), lost)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT,
                                   signal.SIGTERM, self.loop.quit)
        self.loop.run()
