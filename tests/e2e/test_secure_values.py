"""The secure value commands in the real shell, called from the settings
page, against GNOME Keyring on the test's own session bus: the value goes to
the keyring (where the user's own tools find it) and nowhere else, and a
keyring that waits for the user to unlock it does not hold up the shell."""

import json
import time
import unittest

from harness import JavaScriptError, ShellTestCase

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"
ATTRIBUTES = ("service", "com.pellix.desktop", "username", "access_token")
# A GLib critical from the shell's own code is a fault.
SHELL_ENV = {"G_DEBUG": "fatal-criticals"}


class SecureValues(ShellTestCase):
    def start_shell(self):
        shell = self.launch(env=SHELL_ENV)
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL, "document.readyState === 'complete'")
        return shell, inspector

    def invoke(self, inspector, command, args):
        call = ("window.__PELLIX__.core.invoke(" + json.dumps(command) + ", "
                + json.dumps(args) + ")")
        try:
            return "ok", inspector.evaluate(SETTINGS_URL, call)
        except JavaScriptError as error:
            return "error", error.value

    def lookup(self, keyring):
        """What the user's own tools read under the shell's attributes."""
        found = keyring.secret_tool("lookup", *ATTRIBUTES)
        return found.stdout.decode("utf-8") if found.returncode == 0 else None

    def test_stores_reads_back_and_removes_the_token(self):
        keyring = self.start_keyring()
        shell, inspector = self.start_shell()
        token = "pellix-e2e-token-\u00e9\U0001F511-" + str(time.time_ns())

        self.assertEqual(
            self.invoke(inspector, "get_secure_value", {"key": "access_token"}),
            ("ok", None))
        self.assertEqual(
            self.invoke(inspector, "set_secure_value",
                        {"key": "access_token", "value": token}),
            ("ok", None))
        self.assertEqual(
            self.invoke(inspector, "get_secure_value", {"key": "access_token"}),
            ("ok", token))
        self.assertEqual(self.lookup(keyring), token)
        search = keyring.secret_tool("search", "--all", *ATTRIBUTES)
        self.assertIn(b"label = access_token.com.pellix.desktop",
                      search.stdout + search.stderr)

        # What another program changes is seen at the next call.
        keyring.secret_tool("store", "--label=changed elsewhere", *ATTRIBUTES,
                            input=b"changed")
        self.assertEqual(
            self.invoke(inspector, "get_secure_value", {"key": "access_token"}),
            ("ok", "changed"))

        self.assertEqual(
            self.invoke(inspector, "set_secure_value",
                        {"key": "Access_Token", "value": token}),
            ("error", "Refusing to access keychain entry 'Access_Token'"))
        self.assertEqual(
            self.invoke(inspector, "delete_secure_value", {"key": "access_token"}),
            ("ok", None))
        self.assertIsNone(self.lookup(keyring))
        self.assertEqual(
            self.invoke(inspector, "get_secure_value", {"key": "access_token"}),
            ("ok", None))
        self.assertEqual(
            self.invoke(inspector, "delete_secure_value", {"key": "access_token"}),
            ("ok", None))
        shell.stop()

        # The token went to the keyring only: not into the shell's output,
        # nor in clear into any file of this user (the keyring's own file
        # is encrypted).
        needle = token.encode("utf-8")
        self.assertNotIn(needle, shell.stdout_path.read_bytes())
        self.assertNotIn(needle, shell.stderr_path.read_bytes())
        for path in self.profile.root.rglob("*"):
            if path.is_file() and not path.is_symlink():
                self.assertNotIn(needle, path.read_bytes(), str(path))

    def test_the_shell_keeps_answering_while_an_unlock_prompt_waits(self):
        keyring = self.start_keyring(display=True)
        keyring.secret_tool("store", "--label=stored before", *ATTRIBUTES,
                            input=b"kept")
        keyring.lock()
        # The settings page asks for the stored token as it loads, so its own
        # call may open the prompt before or after the test's: either way the
        # keyring shows one prompt at a time, and one unlock answers both.
        shell, inspector = self.start_shell()

        inspector.evaluate(SETTINGS_URL, """
            window.__secure = null;
            window.__PELLIX__.core.invoke("get_secure_value", {key: "access_token"})
              .then((value) => { window.__secure = {ok: value}; },
                    (error) => { window.__secure = {error}; });
            true""", await_promise=False)
        # The keyring asks the user for its password in a window of its own.
        try:
            prompt = keyring.wait_for_prompt(self.x11)
        except TimeoutError as e:
            # What the call came to instead, for the report.
            raise TimeoutError(f"{e}; the call so far: " + repr(
                inspector.evaluate(SETTINGS_URL, "window.__secure"))) from e
        self.screenshot("unlock-prompt")

        # Nobody answers it; meanwhile the shell answers other calls, and
        # the secure call is still waiting.
        for _ in range(3):
            self.assertEqual(self.invoke(inspector, "get_server_url", {}),
                             ("ok", None))
        self.assertIsNone(inspector.evaluate(SETTINGS_URL, "window.__secure"))
        self.assertTrue(shell.is_running())

        # The user unlocks the keyring: the waiting call gets the value.
        self.x11.type_text(prompt, keyring.password)
        self.x11.key(prompt, "Return")
        self.assertEqual(inspector.wait_until(SETTINGS_URL, "window.__secure"),
                         {"ok": "kept"})


if __name__ == "__main__":
    unittest.main()
