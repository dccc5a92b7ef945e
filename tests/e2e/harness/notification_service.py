"""The process behind NotificationServer (notifications.py): a
notification daemon on the session bus named by DBUS_SESSION_BUS_ADDRESS
that appends each event, as a line of JSON, to the file named by its first
argument. Its second argument is the JSON list of capabilities it reports.
It prints "ready" once it owns the name."""

import json
import sys

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.pellix.E2E.Notifications"

# The reasons NotificationClosed gives.
EXPIRED, DISMISSED, CLOSED_BY_CALL, UNDEFINED = 1, 2, 3, 4

_INTERFACES = f"""
<node>
  <interface name="{NAME}">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{{sv}}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
    <signal name="ActionInvoked">
      <arg type="u" name="id"/>
      <arg type="s" name="action_key"/>
    </signal>
  </interface>
  <interface name="{CONTROL}">
    <method name="InvokeAction">
      <arg direction="in" type="u" name="id"/>
      <arg direction="in" type="s" name="action_key"/>
    </method>
    <method name="Close">
      <arg direction="in" type="u" name="id"/>
      <arg direction="in" type="u" name="reason"/>
    </method>
  </interface>
</node>
"""


# Hints that carry a picture as (width, height, rowstride, has_alpha,
# bits_per_sample, channels, data).
_IMAGES = ("image-data", "image_data", "icon_data")


def _plain(value):
    """A hint's value as JSON data."""
    if isinstance(value, (bytes, bytearray)):
        return f"<{len(value)} bytes>"
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    return value


def _hints(hints):
    """The hints as JSON data, a picture as its size and its data's."""
    found = {}
    for key, value in hints.items():
        if key in _IMAGES and len(value) == 7:
            found[key] = {"width": value[0], "height": value[1],
                          "bytes": len(value[6])}
        else:
            found[key] = _plain(value)
    return found


def _serve(log_path, capabilities):
    from gi.repository import GLib

    # Run as a script, so its neighbour is imported from this folder.
    from bus_service import BusObject

    log = open(log_path, "a", buffering=1, encoding="utf-8")
    state = {"next": 1, "shown": set()}
    service = BusObject(PATH)

    def record(**event):
        log.write(json.dumps(event) + "\n")

    def closed(nid, reason):
        if nid in state["shown"]:
            state["shown"].discard(nid)
            record(event="closed", id=nid, reason=reason)
            service.emit(NAME, "NotificationClosed", "(uu)", nid, reason)

    def call(conn, sender, path, interface, method, params, invocation):
        args = params.unpack()
        reply = None
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, expire = args
            if replaces and replaces in state["shown"]:
                nid = replaces
            else:
                nid = state["next"]
                state["next"] += 1
            state["shown"].add(nid)
            record(event="notify", id=nid, app_name=app, replaces_id=replaces,
                   app_icon=icon, summary=summary, body=body,
                   actions=list(actions), hints=_hints(hints),
                   expire_timeout=expire, sender=sender)
            reply = GLib.Variant("(u)", (nid,))
        elif method == "CloseNotification":
            record(event="close-call", id=args[0])
            closed(args[0], CLOSED_BY_CALL)
        elif method == "GetCapabilities":
            reply = GLib.Variant("(as)", (capabilities,))
        elif method == "GetServerInformation":
            reply = GLib.Variant("(ssss)", ("pellix-e2e", "Pellix", "1",
                                            "1.2"))
        elif method == "InvokeAction":
            record(event="action", id=args[0], key=args[1])
            service.emit(NAME, "ActionInvoked", "(us)", args[0], args[1])
        elif method == "Close":
            closed(args[0], args[1])
        invocation.return_value(reply)

    service.register(_INTERFACES, call)
    service.run(NAME)


if __name__ == "__main__":
    _serve(sys.argv[1], json.loads(sys.argv[2]))
