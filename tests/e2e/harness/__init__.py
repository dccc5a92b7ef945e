"""End-to-end test harness: the real shell under a private Xvfb, driven
through X11 and WebKit's remote inspector."""

from .dbus import SessionBus
from .desktop import RecordingHandler
from .notifications import NotificationServer
from .http_server import Request, Response, TestHTTPServer, page
from .keyring import Keyring
from .menu import FILE_ITEMS, FileMenu, MenuError
from .inspector import Inspector, InspectorError, JavaScriptError, Session
from .shell import (APP_IDENTIFIER, Profile, Shell, artifacts_dir,
                    default_binary, free_port)
from .x11 import X11, Extents, Geometry
from .xvfb import Xvfb, XvfbError
from .case import ShellTestCase
from . import guard, timing

__all__ = [
    "APP_IDENTIFIER", "Extents", "FILE_ITEMS", "FileMenu", "MenuError", "Geometry", "Inspector",
    "InspectorError", "JavaScriptError", "Keyring", "NotificationServer", "Profile",
    "RecordingHandler", "Request", "Response", "Session", "SessionBus", "Shell",
    "ShellTestCase", "TestHTTPServer", "X11", "Xvfb", "XvfbError",
    "artifacts_dir", "default_binary", "free_port", "guard", "page", "timing",
]
