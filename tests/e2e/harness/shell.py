"""Starting and stopping the real shell binary the way a user's session
would: its own home and XDG folders, a display or none, and WebKit's remote
inspector on a loopback port so tests can look inside its pages."""

import fcntl
import json
import os
import pathlib
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from . import timing


# Variables taken over from the test runner's environment; everything else
# is built from scratch so that the developer's own session (their display,
# D-Bus, XDG folders, PELLIX_SERVER_URL) never leaks into a test.
# The language is not among them: the shell speaks the user's, and the
# tests read its English unless they ask for another (env={"LANG": ...}).
_PASSED_THROUGH = ("PATH", "TZ", "LD_LIBRARY_PATH",
                   "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS",
                   "TSAN_OPTIONS")


def repo_root():
    return pathlib.Path(__file__).resolve().parents[3]


def _app_identifier():
    """The application identifier, from the configuration the shell is built
    with: the folder name of its settings under the per-user config folder."""
    with open(repo_root() / "config" / "app.json", encoding="utf-8") as f:
        return json.load(f)["identity"]["identifier"]


APP_IDENTIFIER = _app_identifier()


def default_binary():
    """`PELLIX_DESKTOP_BIN` (CTest sets it), else the usual build folder."""
    explicit = os.environ.get("PELLIX_DESKTOP_BIN")
    if explicit:
        return pathlib.Path(explicit)
    return repo_root() / "build" / "src" / "pellix-desktop"


def artifacts_dir():
    """Where screenshots and logs are kept after a run."""
    path = pathlib.Path(os.environ.get("PELLIX_E2E_ARTIFACTS")
                        or repo_root() / "build" / "e2e")
    path.mkdir(parents=True, exist_ok=True)
    return path


# Ports handed out by free_port(), each held by a lock file for the life of
# the test process, so tests running side by side never get the same one.
_PORT_LOCKS = pathlib.Path(tempfile.gettempdir()) / "pellix-e2e-ports"
_claimed = {}


def _ephemeral_range():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low, high = (int(v) for v in f.read().split())
        return low, high
    except (OSError, ValueError):
        return 32768, 60999


def _claim(port):
    """Takes the port for this process unless another test process has."""
    _PORT_LOCKS.mkdir(mode=0o1777, exist_ok=True)
    fd = os.open(_PORT_LOCKS / str(port), os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _claimed[port] = fd
    return True


def free_port():
    """A loopback TCP port that is free and stays this test process's: not
    one the kernel hands out for outgoing connections (which would take it
    between this check and the shell's bind), nor one another test process
    has been given."""
    low, high = _ephemeral_range()
    first, last = (10000, low - 1) if low > 12000 else (high + 1, 65535)
    for _ in range(1000):
        port = random.randint(first, last)
        if port in _claimed or not _claim(port):
            continue
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
        return port
    raise RuntimeError(f"no free loopback port in {first}-{last}")


class Profile:
    """A throw-away user: HOME and the four XDG folders in one temp dir.

    Two shells started with the same profile are the same user launching
    the program twice.
    """

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="pellix-e2e-"))
        self.home = self.root / "home"
        self.config_home = self.root / "config"
        self.data_home = self.root / "data"
        self.cache_home = self.root / "cache"
        self.runtime_dir = self.root / "runtime"
        for folder in (self.home, self.config_home, self.data_home,
                       self.cache_home):
            folder.mkdir()
        # The XDG base directory rules require 0700 for the runtime dir;
        # GLib warns and WebKit's sandbox may refuse it otherwise.
        self.runtime_dir.mkdir(mode=0o700)

    @property
    def settings_path(self):
        return self.config_home / APP_IDENTIFIER / "server.json"

    def write_settings(self, value):
        """Writes `value` (JSON-encoded unless it is already text) as the
        settings file."""
        self.settings_path.parent.mkdir(parents=True, exist_ok=True)
        text = value if isinstance(value, str) else json.dumps(value)
        self.settings_path.write_text(text, encoding="utf-8")

    def env(self):
        return {
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
        }

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


# A critical or warning in GLib's log format, whichever domain and process
# wrote it: "(prog:12): Gtk-CRITICAL **: ..." or "** (prog:12): WARNING **: ...".
GLIB_MESSAGE = re.compile(
    r"^(?:\*\* )?\([^()\n]*:\d+\): (?:[\w-]+-)?(?:CRITICAL|WARNING) \*\*.*$",
    re.MULTILINE)

# A web process starts its remote inspector client at once, and says so when
# the UI process's inspector server (WEBKIT_INSPECTOR_HTTP_SERVER, set for
# the tests only) is not listening yet. Users never set that variable.
_TEST_INSPECTOR_MESSAGE = re.compile(
    r"WARNING \*\*: [\d:.]+: RemoteInspector failed to connect to inspector "
    r"server at: 127\.0\.0\.1:\d+: ")
# WebKit's own web and network processes log under the program name
# "process" (the shell's process logs under its identifier). Of ours only the
# bridge's web process extension runs in them, and it logs nothing: what they
# report about the accessibility bus, the session bus or an address they were
# handed is the engine's. The web processes inherit G_DEBUG, so a critical
# there (the extension's included) still ends that process, which the tests
# see as a page that stopped working; the harness then prints these lines
# (Shell.engine_messages) with the reason the page gives.
_WEBKIT_PROCESS_MESSAGE = re.compile(r"^(?:\*\* )?\((?:process|WebKit\w*Process):\d+\): ")


# The title of the shell's page for a web process that ended.
ENDED_PAGE_TITLE = "The page stopped working"


class ShellNotRunning(RuntimeError):
    pass


class Shell:
    """One process of the shell.

    display: ":N", or None for a process with no display at all (neither
        DISPLAY nor WAYLAND_DISPLAY is set).
    env: extra variables; a value of None removes the variable.
    log_dir: where `<name>.stdout` / `<name>.stderr` go (default: the
        profile's folder).

    No sandbox switch is set: WebKitGTK's bubblewrap sandbox starts fine
    as root under Xvfb here, so tests run the web processes exactly as
    users get them.
    """

    def __init__(self, display, profile, env=None, binary=None,
                 log_dir=None, name="shell"):
        self.display = display
        self.profile = profile
        self.extra_env = dict(env or {})
        self.binary = pathlib.Path(binary) if binary else default_binary()
        self.name = name
        log_dir = pathlib.Path(log_dir) if log_dir else profile.root
        log_dir.mkdir(parents=True, exist_ok=True)
        self.stdout_path = log_dir / (name + ".stdout")
        self.stderr_path = log_dir / (name + ".stderr")
        self.inspector_port = free_port()
        self._proc = None

    def environment(self):
        env = {k: os.environ[k] for k in _PASSED_THROUGH if k in os.environ}
        env.setdefault("PATH", "/usr/local/bin:/usr/bin:/bin")
        env["LANG"] = "C.UTF-8"
        env.update(self.profile.env())
        if self.display is not None:
            env["DISPLAY"] = self.display
        env["WEBKIT_INSPECTOR_HTTP_SERVER"] = \
            "127.0.0.1:" + str(self.inspector_port)
        # A GLib critical is a fault: it ends the shell, and the test sees it.
        env.setdefault("G_DEBUG", "fatal-criticals")
        # The desktop around the shell is only what the test gives it: the
        # test's session bus (which starts nothing it was not given; without
        # one, an address with no bus behind it, so GLib launches none), no
        # accessibility bus for GTK or for WebKit's web processes (which
        # find it through AT_SPI_BUS_ADDRESS, here a socket that does not
        # exist, so they only warn that there is none), no portals (the
        # bus has none to start), and settings kept in memory rather than
        # written through dconf's service.
        env.setdefault("DBUS_SESSION_BUS_ADDRESS",
                       "unix:path=" + str(self.profile.root / "no-session-bus"))
        env.setdefault("GTK_A11Y", "none")
        env.setdefault("NO_AT_BRIDGE", "1")
        env.setdefault("AT_SPI_BUS_ADDRESS",
                       "unix:path=" + str(self.profile.root / "no-a11y-bus"))
        env.setdefault("GSETTINGS_BACKEND", "memory")
        # WebKit's web process is built without the sanitizers, and the
        # shell's web process extension of a sanitizer build brings their
        # runtime in only when it is loaded. The runtime ends such a
        # process at once ("ASan runtime does not come first") unless told
        # that it need not come first; the extension's own code is then
        # still checked.
        if timing.sanitized():
            options = env.get("ASAN_OPTIONS", "")
            if "verify_asan_link_order" not in options:
                env["ASAN_OPTIONS"] = ":".join(
                    o for o in (options, "verify_asan_link_order=0") if o)
        for key, value in self.extra_env.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def start(self):
        if not self.binary.is_file():
            raise FileNotFoundError(
                f"shell binary not found: {self.binary} "
                "(build it, or set PELLIX_DESKTOP_BIN)")
        with open(self.stdout_path, "wb") as out, \
                open(self.stderr_path, "wb") as err:
            # Its own session, so stop() can end the whole process group
            # (helpers included) without touching anything else.
            self._proc = subprocess.Popen(
                [str(self.binary)], env=self.environment(),
                cwd=self.profile.home, stdin=subprocess.DEVNULL,
                stdout=out, stderr=err, start_new_session=True)
        return self

    @property
    def pid(self):
        if self._proc is None:
            raise ShellNotRunning("the shell was not started")
        return self._proc.pid

    @property
    def returncode(self):
        """Exit status; None while running; -N when killed by signal N."""
        return None if self._proc is None else self._proc.poll()

    def is_running(self):
        return self._proc is not None and self._proc.poll() is None

    def wait(self, timeout=15.0):
        """Waits for the process to end by itself and returns its status;
        raises TimeoutError when it is still running after `timeout`."""
        if self._proc is None:
            raise ShellNotRunning("the shell was not started")
        timeout = timing.scaled(timeout)
        try:
            return self._proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(
                f"{self.name} still running after {timeout:g}s") from None

    def stop(self, timeout=5.0):
        """Ends the process (SIGTERM, then SIGKILL after `timeout`) if it
        still runs, and returns its exit status."""
        proc = self._proc
        if proc is None:
            return None
        timeout = timing.scaled(timeout)
        if proc.poll() is None:
            self._signal_group(signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self._signal_group(signal.SIGKILL)
                proc.wait(timeout)
        # Helpers still in the group (WebKit's network process, say) go too.
        self._signal_group(signal.SIGKILL)
        return proc.returncode

    def _signal_group(self, sig):
        try:
            os.killpg(self._proc.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass

    def stdout_text(self):
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")

    def stderr_text(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def glib_messages(self):
        """The GLib criticals and warnings the shell's own process wrote on
        standard error, as lines, but for those the tests' own remote
        inspector causes."""
        return [m.group(0) for m in GLIB_MESSAGE.finditer(self.stderr_text())
                if not _TEST_INSPECTOR_MESSAGE.search(m.group(0))
                and not _WEBKIT_PROCESS_MESSAGE.search(m.group(0))]

    def engine_messages(self):
        """What WebKit's own web and network processes wrote in GLib's
        format (left out of glib_messages): under G_DEBUG one of their
        criticals ends that process."""
        return [m.group(0) for m in GLIB_MESSAGE.finditer(self.stderr_text())
                if _WEBKIT_PROCESS_MESSAGE.search(m.group(0))]

    def ended_pages(self):
        """(address, technical line) of each page showing the shell's "The
        page stopped working", whose line says how the web process ended:
        crashed, went over its memory limit, or was ended. Empty when the
        shell no longer runs or its inspector does not answer."""
        from .inspector import InspectorError, JavaScriptError
        if not self.is_running():
            return []
        inspector = self.inspector()
        try:
            pages = inspector.pages(timeout=2.0)
        except InspectorError:
            return []
        found = []
        for page in pages:
            if page.title != ENDED_PAGE_TITLE:
                continue
            try:
                technical = inspector.evaluate(
                    lambda p, url=page.url: p.url == url,
                    "(document.getElementById('technical') || {})"
                    ".textContent || null", timeout=5.0)
            except (InspectorError, JavaScriptError, OSError,
                    TimeoutError) as error:
                technical = f"(its line could not be read: {error})"
            found.append((page.url, technical))
        return found

    def inspector(self):
        from .inspector import Inspector
        return Inspector(self.inspector_port, alive=self.is_running)

    def web_processes(self, ended_too=False):
        """The pids of this shell's WebKit web processes (those of its
        session). ended_too: also those that have ended and that the shell
        has not reaped yet."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                    stat = f.read()
            except OSError:
                continue
            name = stat[stat.index("(") + 1:stat.rindex(")")]
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) == self.pid \
                    and name.startswith("WebKitWebProces") \
                    and (ended_too or fields[0] != "Z"):
                pids.append(int(entry))
        return pids

    def wait_for_window(self, x11, title=None, timeout=20.0, interval=0.1):
        """The first top-level window of this process (optionally with the
        given title) once it is mapped."""
        return x11.wait_for_window(title=title, pid=self.pid,
                                   timeout=timeout, alive=self.is_running,
                                   interval=interval)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
