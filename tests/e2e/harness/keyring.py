"""GNOME Keyring's Secret Service on a test's private session bus, for the
test's throw-away user: its keyring files live under the profile's data
folder, and the unlock prompter the keyring asks for is started by the bus
on the test's display (or nowhere, when there is none)."""

import os
import signal
import subprocess
import time

from . import timing
from .reaper import stop_process

SECRETS_NAME = "org.freedesktop.secrets"
LOGIN_COLLECTION = "/org/freedesktop/secrets/collection/login"
PROMPTERS = ("org.gnome.keyring.SystemPrompter",
             "org.gnome.keyring.PrivatePrompter")


class Keyring:
    def __init__(self, bus, profile, display=None, password="pellix-e2e",
                 log_dir=None, timeout=10.0):
        self.bus = bus
        self.profile = profile
        self.display = display
        self.password = password
        self.timeout = timeout
        self._log_path = os.path.join(log_dir or str(profile.root),
                                      "gnome-keyring.log")
        self._log = None
        self._proc = None

    def env(self):
        # Its prompter is a GTK program: like the shells, it gets no
        # accessibility bus and keeps its settings in memory.
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none",
               "GSETTINGS_BACKEND": "memory"}
        env.update(self.profile.env())
        env.update(self.bus.env())
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def start(self):
        env = self.env()
        # The unlock prompt is GNOME's prompter, started by the bus when the
        # keyring asks for it; the test's bus knows only what it is given.
        for prompter in PROMPTERS:
            self.bus.add_installed_service(prompter)
        # What the bus starts on demand (the unlock prompter) gets this user
        # and display rather than the test runner's.
        activation = {k: v for k, v in env.items()
                      if k not in ("DBUS_SESSION_BUS_ADDRESS", "PATH")}
        subprocess.run(
            ["dbus-update-activation-environment"]
            + [f"{k}={v}" for k, v in activation.items()],
            env=env, check=True, timeout=timing.scaled(self.timeout),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._log = open(self._log_path, "wb")
        # In the foreground, so that it stays this test's child; --unlock
        # creates the login keyring with the password from stdin, unlocked.
        self._proc = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock",
             "--components=secrets"],
            env=env, stdin=subprocess.PIPE, stdout=self._log,
            stderr=subprocess.STDOUT, start_new_session=True)
        self._proc.stdin.write(self.password.encode())
        self._proc.stdin.close()
        try:
            self._wait_for_service()
        except BaseException:
            self.stop()
            raise
        return self

    def _wait_for_service(self):
        deadline = timing.deadline(self.timeout)
        while True:
            if self._proc.poll() is not None:
                raise RuntimeError("gnome-keyring-daemon exited at start")
            owned = self._gdbus("--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus",
                                "--method", "org.freedesktop.DBus.NameHasOwner",
                                SECRETS_NAME)
            # Owned, and the login keyring made by --unlock is there.
            if owned.returncode == 0 and "true" in owned.stdout and \
                    self._has_login():
                return
            if time.monotonic() > deadline:
                raise TimeoutError("the Secret Service did not start in time")
            time.sleep(0.05)

    def _has_login(self):
        found = self._gdbus(
            "--dest", SECRETS_NAME, "--object-path", "/org/freedesktop/secrets",
            "--method", "org.freedesktop.DBus.Properties.Get",
            "org.freedesktop.Secret.Service", "Collections")
        return LOGIN_COLLECTION in found.stdout

    def _gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args],
                              env=self.env(), capture_output=True, text=True,
                              timeout=timing.scaled(self.timeout))

    def lock(self):
        """Locks the login keyring, as the desktop does after a while."""
        result = self._gdbus(
            "--dest", SECRETS_NAME, "--object-path", "/org/freedesktop/secrets",
            "--method", "org.freedesktop.Secret.Service.Lock",
            f"['{LOGIN_COLLECTION}']")
        if result.returncode != 0 or LOGIN_COLLECTION not in result.stdout:
            raise RuntimeError("could not lock the keyring: " + result.stderr)

    def prompter_pid(self):
        """The process showing this keyring's unlock prompts, or None while
        the bus has not started one."""
        for name in PROMPTERS:
            found = self._gdbus(
                "--dest", "org.freedesktop.DBus",
                "--object-path", "/org/freedesktop/DBus", "--method",
                "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
            # "(uint32 1234,)"
            if found.returncode == 0:
                return int(found.stdout.strip("(),\n").split()[-1])
        return None

    def wait_for_prompt(self, x11, timeout=20.0):
        """The unlock prompt's window on `x11` (the keyring's display), by
        the process that shows it: the shell's own windows, and what they
        open, are never taken for it, whenever they appear."""
        deadline = timing.deadline(timeout)
        while True:
            pid = self.prompter_pid()
            found = x11.windows(pid=pid) if pid is not None else []
            if found:
                return found[0]
            if time.monotonic() > deadline:
                raise TimeoutError(
                    "no unlock prompt appeared" if pid is not None else
                    "no unlock prompt appeared (no prompter on the bus)")
            time.sleep(0.1)

    def _stop_prompter(self, timeout):
        try:
            pid = self.prompter_pid()
        except (subprocess.SubprocessError, ValueError):
            return
        if pid is None:
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        # The bus, its parent, collects it.
        deadline = time.monotonic() + timeout
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)

    def secret_tool(self, *args, input=None):
        """Runs secret-tool against this keyring, as the user's own tools
        would; returns the CompletedProcess (stdout as bytes)."""
        return subprocess.run(["secret-tool", *args], env=self.env(),
                              input=input, capture_output=True,
                              timeout=timing.scaled(self.timeout))

    def stop(self, timeout=5.0):
        proc, self._proc = self._proc, None
        if proc is not None:
            # The prompter the bus started would otherwise outlive the keyring
            # and only learn of the end when the bus goes, and report that as
            # a bus it "couldn't connect to".
            self._stop_prompter(timeout)
            stop_process(proc, timeout)
        if self._log is not None:
            self._log.close()
            self._log = None
