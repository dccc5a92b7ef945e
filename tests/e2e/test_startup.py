"""What the user sees when the shell starts with no server configured, how
it ends, and that separate launches stay separate."""

import os
import re
import shutil
import unittest

from harness import ShellTestCase, default_binary

MAIN_TITLE = "Pellix"
INNER_SIZE = (1400, 900)
MIN_SIZE = (900, 600)
SETTINGS_URL = "pellix://localhost/index.html"
SETTINGS_DOCUMENT_TITLE = "Pellix Desktop \u2014 Server settings"
SETTINGS_HEADING = "Pellix Desktop"
FATAL_START = re.compile(r"^error while running Pellix Desktop: \S",
                         re.MULTILINE)

PAGE_STATE = """({
  href: location.href,
  title: document.title,
  heading: (document.querySelector("h1") || {}).textContent,
  bridge: typeof (window.__PELLIX__ && window.__PELLIX__.core &&
                  window.__PELLIX__.core.invoke),
})"""


class MainWindowAtStart(ShellTestCase):
    def assert_centred(self, geometry, screen):
        for axis, position, size, screen_size in (
                ("x", geometry.x, geometry.width, screen[0]),
                ("y", geometry.y, geometry.height, screen[1])):
            self.assertLessEqual(
                abs(position - (screen_size - size) / 2), 2,
                f"{axis} = {position} for size {size} on a screen of "
                f"{screen_size}: {geometry}")

    def test_opens_centred_at_its_size_with_its_minimum_size(self):
        # Two screen sizes, so a position that is only right for one of
        # them shows up.
        for width, height in (self.screen, (2560, 1440)):
            with self.subTest(screen=f"{width}x{height}"):
                if (width, height) == self.screen:
                    x11, display = self.x11, True
                else:
                    xvfb, x11 = self.extra_display(width, height)
                    display = xvfb.display
                shell = self.launch(display=display)
                window = shell.wait_for_window(x11, title=MAIN_TITLE)
                # Once the page has painted GTK has long finished placing
                # the window, and the screenshot shows what a user sees.
                inspector = shell.inspector()
                inspector.wait_for_render(SETTINGS_URL)
                geometry = x11.settled_geometry(window)
                path = self.artifacts / f"main-window-{width}x{height}.png"
                x11.screenshot(path, window)

                self.assertEqual(x11.title(window), MAIN_TITLE)
                # The sizes are the page's; the menu bar above it is extra.
                page = inspector.evaluate(SETTINGS_URL,
                                          "[innerWidth, innerHeight]")
                self.assertEqual(tuple(page), INNER_SIZE)
                menubar = geometry.height - INNER_SIZE[1]
                self.assertGreater(menubar, 0, "the File menu bar is shown")
                self.assertEqual(geometry.width, INNER_SIZE[0], geometry)
                self.assert_centred(geometry, (width, height))
                self.assertEqual(x11.min_size(window),
                                 (MIN_SIZE[0], MIN_SIZE[1] + menubar))
                self.assertIsNone(x11.max_size(window))
                shell.stop()

    def test_shows_the_packaged_settings_page_with_the_bridge(self):
        # A copy of the binary in an empty folder, with only the bridge's web
        # process extension where an install puts it (lib/ beside bin/): the
        # page has to come from inside the executable, not from files beside
        # it.
        alone = self.profile.root / "bin"
        alone.mkdir()
        binary = alone / "pellix-desktop"
        shutil.copy2(default_binary(), binary)
        # Without the extension the shell cannot offer its page a bridge,
        # and says so instead of showing a page whose buttons do nothing.
        shell = self.launch(binary=binary)
        self.assertEqual(shell.wait(timeout=20), 101, shell.stderr_text())
        self.assertRegex(shell.stderr_text(), FATAL_START)
        self.assertIn("web process extension libpellix-bridge.so is missing",
                      shell.stderr_text())
        extensions = self.profile.root / "lib" / "pellix-desktop" / "web-extensions"
        extensions.mkdir(parents=True)
        shutil.copy2(default_binary().parents[1] / "platform" / "framework"
                     / "web-extensions" / "libpellix-bridge.so", extensions)
        shell = self.launch(binary=binary)
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")

        state = inspector.evaluate(SETTINGS_URL, PAGE_STATE)

        self.assertEqual(state, {
            "href": SETTINGS_URL,
            "title": SETTINGS_DOCUMENT_TITLE,
            "heading": SETTINGS_HEADING,
            "bridge": "function",
        })
        # Only the main window exists at start.
        self.assertEqual([p.url for p in inspector.pages()], [SETTINGS_URL])
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
        self.assertNotRegex(shell.stderr_text(),
                            r"error while running|Failed to setup app")

    def test_closing_the_main_window_ends_the_process_with_status_0(self):
        shell = self.launch()
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        shell.inspector().wait_for_page(SETTINGS_URL)

        self.x11.close(window)

        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        self.assertEqual(self.x11.windows(pid=shell.pid), [])


class StartWithoutDisplay(ShellTestCase):
    def test_ends_with_status_101_and_says_why(self):
        cases = {
            "no display at all": {"DISPLAY": None, "WAYLAND_DISPLAY": None},
            "a display that cannot be opened": {
                "DISPLAY": unused_display(), "WAYLAND_DISPLAY": None},
        }
        for name, env in cases.items():
            with self.subTest(name):
                shell = self.launch(display=False, env=env)

                status = shell.wait(timeout=20)

                self.assertEqual(status, 101, shell.stderr_text())
                self.assertRegex(shell.stderr_text(), FATAL_START)


class StartWithUnusableFolders(ShellTestCase):
    def test_a_user_folder_that_is_not_a_folder_ends_with_status_101(self):
        # WebKit's web process sandbox mounts paths below each of these
        # folders, and cannot start when one is a file or a device.
        a_file = self.profile.root / "a-file"
        a_file.write_text("not a folder")
        cases = [
            # variable, value, the folder's kind in the message
            ("XDG_CONFIG_HOME", "/dev/null", "configuration"),
            ("XDG_DATA_HOME", str(a_file), "data"),
            ("XDG_CACHE_HOME", str(a_file / "below"), "cache"),
        ]
        for variable, value, kind in cases:
            with self.subTest(variable):
                shell = self.launch(env={variable: value})

                status = shell.wait(timeout=20)

                self.assertEqual(status, 101, shell.stderr_text())
                self.assertEqual(
                    shell.stderr_text(),
                    "error while running Pellix Desktop: cannot start the "
                    f"web view: the user's {kind} folder {value} is not a "
                    "folder\n")
                self.assertEqual(self.x11.windows(pid=shell.pid), [])


class StartWithAStaleSessionBusAddress(ShellTestCase):
    def test_an_address_in_a_missing_folder_does_not_end_the_start(self):
        # A leftover address in a terminal, while the user's own bus is at
        # its standard place in the runtime folder.
        bus_socket = self.bus.address.split("unix:path=", 1)[1].split(",")[0]
        (self.profile.runtime_dir / "bus").symlink_to(bus_socket)
        cases = {
            "a folder that has gone": "unix:path=/some/missing/folder/bus",
            # The web process sandbox read the second address as part of
            # the first one's folder.
            "a list of addresses": self.bus.address
            + ";unix:path=/some/missing/folder/bus",
        }
        for name, address in cases.items():
            with self.subTest(name):
                shell = self.launch(env={"DBUS_SESSION_BUS_ADDRESS": address})
                window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
                shell.inspector().wait_for_page(SETTINGS_URL)
                self.assertEqual(
                    shell.inspector().evaluate(SETTINGS_URL, "document.title"),
                    SETTINGS_DOCUMENT_TITLE)

                self.x11.close(window)

                self.assertEqual(shell.wait(timeout=20), 0,
                                 shell.stderr_text())
                self.assertNotIn("dbus-proxy", shell.stderr_text())


class SecondLaunch(ShellTestCase):
    def test_runs_beside_the_first_as_its_own_process(self):
        first = self.launch()
        first_window = first.wait_for_window(self.x11, title=MAIN_TITLE)
        first.inspector().wait_for_page(SETTINGS_URL)

        # The same user starting the program again.
        second = self.launch()
        second_window = second.wait_for_window(self.x11, title=MAIN_TITLE)
        second.inspector().wait_for_page(SETTINGS_URL)

        self.assertTrue(first.is_running() and second.is_running())
        self.assertNotEqual(first_window.id, second_window.id)
        self.assertEqual(len(self.x11.windows(title=MAIN_TITLE)), 2)
        self.assertEqual(len(self.x11.windows(pid=first.pid)), 1)

        # Closing the first leaves the second untouched and working.
        self.x11.close(first_window)
        self.assertEqual(first.wait(timeout=20), 0, first.stderr_text())
        self.assertTrue(second.is_running())
        self.assertEqual(self.x11.windows(title=MAIN_TITLE), [second_window])
        self.assertEqual(
            second.inspector().evaluate(SETTINGS_URL, "document.title"),
            SETTINGS_DOCUMENT_TITLE)

        self.x11.close(second_window)
        self.assertEqual(second.wait(timeout=20), 0, second.stderr_text())


def unused_display():
    """A display number with no server behind it."""
    for number in range(4000, 5000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no unused display number")


if __name__ == "__main__":
    unittest.main()
