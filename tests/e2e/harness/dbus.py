"""A private D-Bus session bus, as every desktop session has one. Without
it GLib quietly skips whatever needs the bus (application uniqueness
among others), so behaviour that depends on it would go untested.

The bus is hermetic: it reads a configuration of its own, not the
system's session configuration, and the only services it can start on
demand are those in a folder of its own that the test fills
(`add_service`, `add_installed_service`). A notification daemon, the
desktop portals or the accessibility bus installed on the machine are
never started, so what a test proves does not depend on which packages
the machine happens to have."""

import os
import pathlib
import select
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from xml.sax.saxutils import escape

from . import timing
from .reaper import stop_process

# The system's session configuration, less what makes it the machine's:
# its service folders and the included local configuration. The limits
# are the session bus's usual ones (practically none).
_CONFIG = """<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
"""


def installed_service_file(name):
    """The service file a desktop session would use to start `name`."""
    dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
    for folder in dirs.split(":"):
        path = pathlib.Path(folder) / "dbus-1" / "services" / (name + ".service")
        if path.is_file():
            return path
    raise FileNotFoundError(f"no D-Bus service file for {name} is installed")


def read_line(stream, timeout):
    """The next line a child writes to the pipe `stream` (with its
    newline; without, if the child closed the pipe first), or None if none
    came within timeout seconds."""
    line = b""
    deadline = time.monotonic() + timeout
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        if select.select([stream], [], [], left)[0]:
            chunk = os.read(stream.fileno(), 256)
            if not chunk:
                break
            line += chunk
    return line


class SessionBus:
    """`folder` is the bus's own folder (logs of what runs on it may go
    there); `services` the folder of the services it can start."""

    def __init__(self, timeout=10.0, log_path=None):
        """`log_path`: where the bus and what it starts (the keyring's
        prompter, say) write their complaints; by default nowhere."""
        self.timeout = timeout
        self.log_path = log_path
        self.address = None
        self.folder = None
        self.services = None
        self._proc = None

    def start(self):
        if shutil.which("dbus-daemon") is None:
            raise RuntimeError(
                "dbus-daemon is not installed (Debian package dbus)")
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="pellix-bus-"))
        self.services = self.folder / "services"
        self.services.mkdir()
        socket_path = self.folder / "bus"
        config = self.folder / "session.conf"
        config.write_text(_CONFIG.format(socket=escape(str(socket_path)),
                                         services=escape(str(self.services))),
                          encoding="utf-8")
        # Services the bus starts keep their files in folders of this bus's
        # own, as they would in the user's session, never the test runner's.
        env = dict(os.environ)
        for name, var in (("home", "HOME"), ("runtime", "XDG_RUNTIME_DIR")):
            folder = self.folder / name
            folder.mkdir(mode=0o700)
            env[var] = str(folder)
        log = open(self.log_path, "ab") if self.log_path else None
        try:
            self._proc = subprocess.Popen(
                ["dbus-daemon", f"--config-file={config}", "--nofork",
                 "--nopidfile", "--print-address=1"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=log if log else subprocess.DEVNULL,
                start_new_session=True, env=env)
        finally:
            if log:
                log.close()
        try:
            line = read_line(self._proc.stdout, timing.scaled(self.timeout))
            if line is None:
                raise TimeoutError("dbus-daemon did not start in time")
            if not line.endswith(b"\n"):
                raise RuntimeError("dbus-daemon exited at start")
            self.address = line.decode().strip()
        except BaseException:
            self.stop()
            raise
        return self

    def add_service(self, name, command):
        """Lets the bus start `command` (a list of arguments) when a client
        asks for `name`. The bus looks for new service files when a name
        it does not know is asked for, so this may come at any time."""
        (self.services / (name + ".service")).write_text(
            f"[D-BUS Service]\nName={name}\nExec={shlex.join(command)}\n",
            encoding="utf-8")

    def add_installed_service(self, name):
        """Lets the bus start the machine's own service for `name`, as the
        desktop's session bus would (GNOME Keyring's prompter, say)."""
        shutil.copyfile(installed_service_file(name),
                        self.services / (name + ".service"))

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self, timeout=5.0):
        proc, self._proc = self._proc, None
        if proc is not None:
            stop_process(proc, timeout)
            proc.stdout.close()
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ServiceProcess:
    """A desktop service of the test's own on `bus` (a SessionBus): the
    Python script `script` with `args`, in a process of its own (see
    bus_service.py), spoken to through its standard input and output.
    `what` names it in errors; its standard error goes to the file
    `stderr_path`, or nowhere."""

    def __init__(self, bus, script, args, what, stderr_path=None,
                 timeout=10.0):
        self.bus = bus
        self.command = [sys.executable, str(script), *map(str, args)]
        self.what = what
        self.stderr_path = stderr_path
        self.timeout = timing.scaled(timeout)
        self._proc = None
        self._stderr = None

    def start(self):
        """Returns once the service owns its name on the bus."""
        self._stderr = (open(self.stderr_path, "wb") if self.stderr_path
                        else subprocess.DEVNULL)
        self._proc = subprocess.Popen(
            self.command, env={**os.environ, **self.bus.env()},
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self._stderr)
        try:
            self.expect(b"ready")
        except BaseException:
            self.stop()
            raise
        return self

    def send_line(self, text):
        self._proc.stdin.write(f"{text}\n".encode())
        self._proc.stdin.flush()

    def expect(self, word):
        """Waits for the service's next line, which must be `word`."""
        line = read_line(self._proc.stdout, self.timeout)
        if line is None:
            raise TimeoutError(f"{self.what} did not say {word!r} in time")
        if line.strip() != word:
            where = f" (see {self.stderr_path})" if self.stderr_path else ""
            raise RuntimeError(
                f"{self.what} said {line!r}, not {word!r}{where}")

    def stop(self):
        proc, self._proc = self._proc, None
        if proc is not None:
            proc.stdin.close()  # a service that reads its input ends here
            stop_process(proc, 5.0)
            proc.stdout.close()
        if self._stderr not in (None, subprocess.DEVNULL):
            self._stderr.close()
        self._stderr = None
