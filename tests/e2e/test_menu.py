"""The File menu and the settings window, used as a user uses them: the menu
opened with a click on "File" or with F10, items chosen with the pointer or
the arrow keys, accelerators pressed as keys. What happened is read from
X11 (windows, their sizes, hints and the input focus), from the loopback
server (what the main window asked for) and through the remote inspector
(what each page holds)."""

import json
import re
import time
import unittest

from harness import FileMenu, ShellTestCase, TestHTTPServer, page, timing

MAIN_TITLE = "Pellix"
SETTINGS_TITLE = "Pellix Desktop \u2014 Server settings"
SETTINGS_URL = "pellix://localhost/index.html"
OPEN_SETTINGS = "Server settings\u2026"
MAIN_PAGE = (1400, 900)
SETTINGS_PAGE = (520, 640)
SETTINGS_MINIMUM = (420, 520)
CONNECTED = "Connected. The main window now shows your server."
MAIN_UNAVAILABLE = "Main window is not available"

# What a page holds that a reload or a fresh window would lose.
PAGE_STATE = """({
  href: location.href,
  marker: window.__marker === undefined ? null : window.__marker,
  field: document.querySelector("#server-url").value,
  status: document.querySelector("#server-status").textContent,
})"""


def change_server_js(url):
    """The server change as the settings page makes it: the command through
    the bridge, its result or error text shown in the server status line.
    Resolves to that text."""
    return f"""
      (() => {{
        const field = document.querySelector("#server-url");
        const status = document.querySelector("#server-status");
        field.value = {json.dumps(url)};
        return window.__PELLIX__.core.invoke("set_server_url",
                                             {{serverUrl: field.value}})
          .then(() => {json.dumps(CONNECTED)}, (error) => error)
          .then((text) => {{ status.textContent = text; return text; }});
      }})()"""


class MenuTestCase(ShellTestCase):
    def start(self, env=None):
        env = dict(env or {})
        # GTK's accessibility bridge asks the test's session bus for the
        # AT-SPI bus, which may be gone or not yet there, and says so with a
        # critical of its own; accessibility is not what these tests look at.
        env.setdefault("GTK_A11Y", "none")
        shell = self.launch(env=env)
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        self.menu = FileMenu(self.x11)
        return shell, main, inspector

    def assert_no_glib_complaints(self, shell):
        """No GLib critical or warning from the shell's own process.

        Read from its log once it has ended rather than made fatal with
        G_DEBUG=fatal-criticals: that setting reaches WebKit's web
        processes too, and under load their accessibility code now and
        then logs a critical of its own, which would crash the page.
        Their lines say "(process:N)"; the shell's say its name and pid."""
        own = re.compile(r"^(\*\* )?\(pellix-desktop:\d+\): ([\w-]+-)?"
                         r"(CRITICAL|WARNING) \*\*", re.MULTILINE)
        self.assertIsNone(own.search(shell.stderr_text()),
                          shell.stderr_text())

    def settings_windows(self, shell):
        return [w.id for w in self.x11.windows(title=SETTINGS_TITLE,
                                                pid=shell.pid)]

    def wait_for_settings_page(self, inspector, exclude=()):
        """The inspector's page of the settings window: both windows show
        the same document, so it is told apart by its width. `exclude`
        names socket paths of pages already closed."""
        deadline = timing.deadline(20)
        while True:
            for candidate in inspector.pages():
                if candidate.socket_path in exclude:
                    continue
                match = self.by_socket(candidate.socket_path)
                try:
                    width, href = inspector.evaluate(
                        match, "[innerWidth, location.href]")
                except Exception:
                    continue
                # A new view's first document is a blank one of the same
                # width, until the settings page replaces it.
                if width == SETTINGS_PAGE[0] and href == SETTINGS_URL:
                    inspector.wait_for_render(match)
                    return candidate.socket_path
            if time.monotonic() > deadline:
                raise TimeoutError("no settings window page")
            time.sleep(0.2)

    @staticmethod
    def by_socket(socket_path):
        return lambda candidate: candidate.socket_path == socket_path

    def wait_for_focus(self, win, timeout=10.0):
        try:
            self.x11.wait_for_focus(win, timeout)
        except TimeoutError as e:
            self.fail(str(e))

    def wait_for_dialog(self, shell, known, timeout=20.0):
        deadline = timing.deadline(timeout)
        while True:
            new = [w for w in self.x11.windows(pid=shell.pid)
                   if w.id not in known]
            if new:
                return new[0]
            if time.monotonic() > deadline:
                raise TimeoutError("no print dialog appeared")
            time.sleep(0.1)


class SettingsWindow(MenuTestCase):
    def test_one_window_shown_focused_hidden_and_created_afresh(self):
        server = TestHTTPServer({"/erp": page("Pellix server")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        main_geometry = self.x11.settled_geometry(main)
        menubar = main_geometry.height - MAIN_PAGE[1]
        self.assertGreater(menubar, 0, "the main window shows a menu bar")

        self.menu.open_with_pointer(main)
        self.screenshot("main-window-file-menu")
        self.menu.dismiss()

        # Chosen with the pointer from the main window's menu.
        self.menu.choose_with_pointer(main, OPEN_SETTINGS)
        settings = shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        first_page = self.wait_for_settings_page(inspector)
        at = self.by_socket(first_page)
        self.assertEqual(inspector.evaluate(at, "[innerWidth, innerHeight]"),
                         list(SETTINGS_PAGE))
        geometry = self.x11.settled_geometry(settings)
        self.assertEqual((geometry.width, geometry.height),
                         (SETTINGS_PAGE[0], SETTINGS_PAGE[1] + menubar))
        self.assertEqual(self.x11.min_size(settings),
                         (SETTINGS_MINIMUM[0], SETTINGS_MINIMUM[1] + menubar))
        self.assertIsNone(settings.get_wm_transient_for(),
                          "an independent top-level window")
        self.assertEqual(inspector.evaluate(at, "location.href"), SETTINGS_URL)
        self.wait_for_focus(settings)
        inspector.evaluate(at, "window.__marker = 'first'; true")

        # Chosen again, with the keyboard, from the main window: still one
        # window, the same page, and it has the focus again.
        self.x11.focus(main)
        self.menu.choose_with_keyboard(main, OPEN_SETTINGS)
        self.wait_for_focus(settings)
        self.assertEqual(self.settings_windows(shell), [settings.id])
        self.assertEqual(inspector.evaluate(at, "window.__marker"), "first")

        # Chosen from the settings window's own menu: kept and focused.
        # Without a window manager a click moves no focus, so the focus is
        # put on the main window first: only the menu item brings it back.
        self.x11.focus(main)
        popup = self.menu.open_with_pointer(settings)
        self.screenshot("settings-window-file-menu")
        self.menu.pick(popup, OPEN_SETTINGS)
        self.wait_for_focus(settings)
        self.assertEqual(self.settings_windows(shell), [settings.id])

        # A successful server change hides it; the main window goes to the
        # server.
        self.assertEqual(
            inspector.evaluate(at, change_server_js(server.url("/erp"))),
            CONNECTED)
        self.x11.wait_for_gone(settings)
        server.wait_for_request(lambda r: r.path == "/erp")
        self.assertTrue(shell.is_running())
        state = inspector.evaluate(at, PAGE_STATE)

        # Shown again: the same page, its field and status line as they were.
        self.menu.choose_with_pointer(main, OPEN_SETTINGS)
        shown = shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        self.assertEqual(self.settings_windows(shell), [shown.id])
        self.wait_for_focus(shown)
        self.assertEqual(inspector.evaluate(at, PAGE_STATE), state)
        self.assertEqual(state["status"], CONNECTED)
        self.assertEqual(state["marker"], "first")

        # Closed by the user, the next one is a new window on a fresh page.
        self.x11.close(shown)
        self.x11.wait_for_gone(shown)
        self.assertTrue(shell.is_running())
        self.menu.choose_with_keyboard(main, OPEN_SETTINGS)
        fresh = shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        second_page = self.wait_for_settings_page(inspector,
                                                  exclude={first_page})
        fresh_state = inspector.evaluate(self.by_socket(second_page),
                                         PAGE_STATE)
        self.assertEqual(fresh_state["marker"], None)
        self.assertEqual(fresh_state["status"], "")
        self.assertEqual(fresh_state["href"], SETTINGS_URL)
        self.assertEqual(self.settings_windows(shell), [fresh.id])

        # Quit with both windows open.
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        self.assert_no_glib_complaints(shell)
        self.assertEqual(self.x11.windows(pid=shell.pid), [])

    def test_with_the_main_window_closed(self):
        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        self.menu.choose_with_keyboard(main, OPEN_SETTINGS)
        settings = shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        at = self.by_socket(self.wait_for_settings_page(inspector))
        self.x11.close(main)
        self.x11.wait_for_gone(main)
        self.assertTrue(shell.is_running(), "the settings window is open")
        inspector.evaluate(at, "window.__marker = 'kept'; true")

        # Print and Reload act on the main window only, which is gone.
        self.menu.choose_with_pointer(settings, "Print main window")
        self.menu.choose_with_keyboard(settings, "Reload")
        self.x11.key(settings, "ctrl+p")
        self.x11.key(settings, "ctrl+r")
        # The settings window still opens (and stays the one window); its
        # page was neither reloaded nor held by a print dialog.
        self.menu.choose_with_pointer(settings, OPEN_SETTINGS)
        self.wait_for_focus(settings)
        self.assertEqual(inspector.evaluate(at, "window.__marker"), "kept")
        self.assertEqual([w.id for w in self.x11.windows(pid=shell.pid)],
                         [settings.id])

        self.assertEqual(
            inspector.evaluate(at, change_server_js("https://erp.example")),
            MAIN_UNAVAILABLE)
        self.assertEqual(self.x11.windows(pid=shell.pid)[0].id, settings.id)

        self.menu.choose_with_pointer(settings, "Quit Pellix")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        self.assert_no_glib_complaints(shell)


class Accelerators(MenuTestCase):
    def test_reload_and_print_act_on_the_main_window(self):
        server = TestHTTPServer({"/app": page("Remote app")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/app")})
        inspector.wait_for_render("Remote app")

        def requests():
            return [r.path for r in server.requests if r.path == "/app"]

        self.assertEqual(requests(), ["/app"])
        self.x11.key(main, "ctrl+r")
        server.wait_for_request(lambda r: len(requests()) == 2)

        self.menu.choose_with_pointer(main, OPEN_SETTINGS)
        settings = shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        at = self.by_socket(self.wait_for_settings_page(inspector))
        inspector.evaluate(at, "window.__marker = 'kept'; true")

        # Pressed in the settings window, Control+R reloads the main window.
        self.x11.key(settings, "ctrl+r")
        server.wait_for_request(lambda r: len(requests()) == 3)
        inspector.wait_for_render("Remote app")
        self.assertEqual(inspector.evaluate(at, "window.__marker"), "kept")

        # Control+P, pressed in the main window and in the settings window,
        # prints the main window: its dialog belongs to the main window.
        for name, window in (("main", main), ("settings", settings)):
            with self.subTest(pressed_in=name):
                known = {main.id, settings.id}
                self.x11.key(window, "ctrl+p")
                dialog = self.wait_for_dialog(shell, known)
                # Let the dialog draw before the screenshot.
                time.sleep(timing.scaled(1.0))
                self.screenshot(f"print-dialog-from-{name}")
                self.assertEqual(dialog.get_wm_transient_for().id, main.id)
                # Cancelled with its button's mnemonic. Closing it from the
                # window manager instead makes WebKitGTK 2.50 destroy the
                # dialog a second time (a Gtk-CRITICAL inside WebKit), which
                # G_DEBUG=fatal-criticals would turn into a crash.
                self.x11.key(dialog, "alt+c")
                self.x11.wait_for_gone(dialog)

        # With the settings window hidden by a server change, Control+Q
        # still ends the process with 0.
        self.assertEqual(
            inspector.evaluate(at, change_server_js(server.url("/app"))),
            CONNECTED)
        self.x11.wait_for_gone(settings)
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        self.assert_no_glib_complaints(shell)

    def test_reload_keeps_the_local_page_and_goes_nowhere_else(self):
        server = TestHTTPServer({"/erp": page("Pellix server")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        inspector.evaluate(SETTINGS_URL, "window.__marker = 'old'; true")
        # A server is in force now, but a reload does not look for it.
        self.profile.write_settings({"serverUrl": server.url("/erp")})

        self.x11.key(main, "ctrl+r")
        inspector.wait_until(
            SETTINGS_URL, "document.readyState === 'complete' && "
            "window.__marker === undefined")
        self.assertEqual(inspector.evaluate(SETTINGS_URL, "location.href"),
                         SETTINGS_URL)
        self.assertEqual([p.url for p in inspector.pages()], [SETTINGS_URL])
        self.assertEqual(server.requests, [])

        # The menu item does the same as its accelerator.
        inspector.evaluate(SETTINGS_URL, "window.__marker = 'old'; true")
        self.menu.choose_with_pointer(main, "Reload")
        inspector.wait_until(
            SETTINGS_URL, "document.readyState === 'complete' && "
            "window.__marker === undefined")
        self.assertEqual(server.requests, [])

        # A hidden settings window does not keep the process alive once the
        # main window is closed.
        self.menu.choose_with_keyboard(main, OPEN_SETTINGS)
        settings = shell.wait_for_window(self.x11, title=SETTINGS_TITLE)
        at = self.by_socket(self.wait_for_settings_page(inspector))
        self.assertEqual(
            inspector.evaluate(at, change_server_js(server.url("/erp"))),
            CONNECTED)
        self.x11.wait_for_gone(settings)
        server.wait_for_request(lambda r: r.path == "/erp")
        self.x11.close(main)
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        self.assert_no_glib_complaints(shell)


class FrameUploadMemory(MenuTestCase):
    def test_no_shared_memory_segment_is_kept_once_the_window_is_still(self):
        # GTK's cairo renderer sends frames that repaint only the page below
        # the menu bar through a System V segment that cairo would keep
        # mapped for as long as nothing else is drawn (10 MiB resident).
        server = TestHTTPServer({"/app": page("Remote app")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/app"),
                 "GSK_RENDERER": "cairo"})
        inspector.wait_for_render("Remote app")
        self.menu.open_with_pointer(main)
        self.menu.dismiss()

        deadline = timing.deadline(20)
        while segments := sysv_segments(shell.pid):
            if time.monotonic() > deadline:
                self.fail(f"still mapped: {segments}")
            time.sleep(0.2)
        self.x11.close(main)
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        self.assert_no_glib_complaints(shell)


def sysv_segments(pid):
    """The System V shared-memory segments mapped into process `pid`."""
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
        return [line.split()[0] for line in maps if "/SYSV" in line]


if __name__ == "__main__":
    unittest.main()
