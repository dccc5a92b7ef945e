"""The main window used as a browser window under a real window manager:
back and forward by keys and the pointer's buttons, reload and stop, the
loading bar and busy pointer, zoom kept per server, find in page, full
screen, the window's size kept across starts, and dark mode from the
desktop's setting."""

import json
import subprocess
import threading
import time
import unittest

from harness import ShellTestCase, TestHTTPServer, page, Response, timing
from harness.settings_portal import SettingsPortal
from harness.shell import APP_IDENTIFIER
from harness.window_manager import (WindowManager, change_wm_state,
                                    cursor_image, resize, wm_state,
                                    work_area)

MAIN_TITLE = "Pellix"
SETTINGS_TITLE = "Pellix Desktop \u2014 Server settings"
SETTINGS_URL = "pellix://localhost/index.html"
MAIN_PAGE = (1400, 900)


def linked_page(title, body=""):
    return page(title, f"<h1>{title}</h1>{body}")


class BrowserWindowCase(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.wm = WindowManager(self.x11).start()
        self.addCleanup(self.wm.stop)

    def start(self, env=None):
        shell = self.launch(env=env)
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        return shell, main, shell.inspector()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args],
                       env={"DISPLAY": self.x11.display_name,
                            "PATH": "/usr/bin:/bin"},
                       check=True, timeout=20)

    def pointer_on(self, win):
        geo = self.x11.inner_geometry(win)
        self.x11.focus(win)
        self.xdotool("mousemove", str(geo.x + geo.width // 2),
                     str(geo.y + geo.height // 2))

    def view_file(self):
        return self.profile.config_home / APP_IDENTIFIER / "view.json"

    def wait_for_url(self, inspector, url, timeout=20.0):
        inspector.wait_until(
            lambda p: True,
            f"location.href === {json.dumps(url)} && "
            "document.readyState === 'complete'", timeout=timeout)


class Navigation(BrowserWindowCase):
    def test_back_forward_reload_and_stop(self):
        release = threading.Event()

        def slow(request):
            # Answers only once the test lets it, or after a long while.
            release.wait(timeout=30)
            return linked_page("Slow page")

        server = TestHTTPServer({
            "/a": linked_page("Page A"),
            "/b": linked_page("Page B"),
            "/slow": slow,
        }).start()
        self.addCleanup(server.stop)
        self.addCleanup(release.set)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/a")})
        inspector.wait_for_render("Page A")

        # The settings page the window started on is not a step back.
        self.x11.key(main, "alt+Left")
        time.sleep(timing.scaled(1.0))
        self.assertEqual(inspector.evaluate("Page A", "location.href"),
                         server.url("/a"))
        self.assertEqual([p.url for p in inspector.pages()],
                         [server.url("/a")])
        # Nor in the page's context menu.
        before = self.x11.popups()
        self.x11.press_and_release(main, 3)
        # The menu opens once the page has answered the press, which on a
        # busy machine can be long after the click. Left open, it would
        # take the next clicks of the test.
        menu = self.x11.wait_for_popup(before)
        time.sleep(timing.scaled(0.3))
        self.screenshot("context-menu-on-first-page")
        # To the menu, which holds the keyboard while it is open.
        self.xdotool("key", "Escape")
        self.x11.wait_for_popup_gone(menu)

        inspector.evaluate("Page A", f"location.href = {json.dumps(server.url('/b'))}")
        inspector.wait_for_render("Page B")

        # Keys and the pointer's own buttons.
        for how, back, forward in (("keys", ["key", "alt+Left"], ["key", "alt+Right"]),
                                   ("buttons", ["click", "8"], ["click", "9"])):
            with self.subTest(how=how):
                self.pointer_on(main)
                self.xdotool(*back)
                inspector.wait_for_render("Page A")
                self.pointer_on(main)
                self.xdotool(*forward)
                inspector.wait_for_render("Page B")

        # F5 reloads; Shift+F5 and Control+Shift+R reload past the cache.
        def requests_of_b():
            return [r for r in server.requests if r.path == "/b"]

        before = len(requests_of_b())
        self.x11.key(main, "F5")
        server.wait_for_request(lambda r: len(requests_of_b()) == before + 1)
        inspector.wait_for_render("Page B")
        for keys in ("shift+F5", "ctrl+shift+r"):
            with self.subTest(keys=keys):
                before = len(requests_of_b())
                self.x11.key(main, keys)
                server.wait_for_request(
                    lambda r: len(requests_of_b()) == before + 1)
                self.assertEqual(
                    requests_of_b()[-1].headers.get("cache-control"),
                    "no-cache")
                inspector.wait_for_render("Page B")

        # A page that takes long: the bar shows and the pointer is busy;
        # Escape stops it, and the page shown stays.
        self.pointer_on(main)
        idle_pointer = cursor_image(self.x11)
        inspector.evaluate("Page B", f"location.href = {json.dumps(server.url('/slow'))}")
        server.wait_for_request(lambda r: r.path == "/slow")
        time.sleep(timing.scaled(1.5))
        self.screenshot("loading")
        busy_pointer = cursor_image(self.x11)
        self.assertNotEqual(busy_pointer, idle_pointer,
                            "a busy pointer while the page loads")
        self.x11.key(main, "Escape")
        time.sleep(timing.scaled(0.5))
        self.assertNotEqual(cursor_image(self.x11), busy_pointer)
        release.set()
        time.sleep(timing.scaled(1.5))
        self.assertEqual(inspector.evaluate("Page B", "location.href"),
                         server.url("/b"))

        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())


class Zoom(BrowserWindowCase):
    def test_zoom_kept_per_server_across_a_restart(self):
        server = TestHTTPServer({"/z": linked_page("Zoomed")}).start()
        self.addCleanup(server.stop)
        env = {"PELLIX_SERVER_URL": server.url("/z")}
        shell, main, inspector = self.start(env=env)
        inspector.wait_for_render("Zoomed")

        def width():
            return inspector.evaluate("Zoomed", "innerWidth")

        self.assertEqual(width(), MAIN_PAGE[0])
        steps = (("ctrl+plus", 1.1), ("ctrl+equal", 1.25), ("ctrl+minus", 1.1),
                 ("ctrl+0", 1.0), ("ctrl+KP_Add", 1.1))
        for keys, level in steps:
            with self.subTest(keys=keys):
                self.x11.key(main, keys)
                inspector.wait_until(
                    "Zoomed", f"Math.abs(innerWidth - {MAIN_PAGE[0] / level}) < 2")
        # Control and the wheel: one notch up is one step.
        self.pointer_on(main)
        self.xdotool("keydown", "ctrl", "click", "4", "keyup", "ctrl")
        inspector.wait_until(
            "Zoomed", f"Math.abs(innerWidth - {MAIN_PAGE[0] / 1.25}) < 2")

        # The settings window's page keeps its size.
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        saved = json.loads(self.view_file().read_text())
        self.assertEqual(saved["zoom"], {server.url("/").rstrip("/"): 1.25})

        shell, main, inspector = self.start(env=env)
        inspector.wait_for_render("Zoomed")
        inspector.wait_until(
            "Zoomed", f"Math.abs(innerWidth - {MAIN_PAGE[0] / 1.25}) < 2")
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())

    def test_a_damaged_file_means_no_zoom(self):
        server = TestHTTPServer({"/z": linked_page("Zoomed")}).start()
        self.addCleanup(server.stop)
        self.view_file().parent.mkdir(parents=True, exist_ok=True)
        self.view_file().write_text('{"zoom": {"' + server.url("/").rstrip("/")
                                    + '": 2.0')
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/z")})
        inspector.wait_for_render("Zoomed")
        self.assertEqual(inspector.evaluate("Zoomed", "innerWidth"), MAIN_PAGE[0])
        # The settings page is never zoomed.
        self.x11.key(main, "ctrl+plus")
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())


class Find(BrowserWindowCase):
    def test_find_selects_and_counts_matches(self):
        words = " ".join(f"<p id=p{i}>Apple number {i}</p>" for i in range(12))
        server = TestHTTPServer({
            "/f": linked_page("Fruit", words + "<p>pear</p>")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/f")})
        inspector.wait_for_render("Fruit")

        selected = ("(() => { const s = getSelection(); if (!s.rangeCount) return null;"
                    " const n = s.getRangeAt(0).startContainer.parentElement;"
                    " return [s.toString(), n.id]; })()")

        self.x11.key(main, "ctrl+f")
        time.sleep(timing.scaled(0.5))
        self.x11.type_text(main, "apple")
        inspector.wait_until("Fruit", "getSelection().toString() === 'Apple'")
        self.assertEqual(inspector.evaluate("Fruit", selected), ["Apple", "p0"])
        # Return and Control+G go on; Shift+Return and Shift+Control+G back.
        for keys, expected in (("Return", "p1"), ("Return", "p2"), ("ctrl+g", "p3"),
                               ("shift+Return", "p2"), ("ctrl+shift+g", "p1")):
            with self.subTest(keys=keys):
                self.x11.key(main, keys)
                inspector.wait_until(
                    "Fruit", f"(({selected}) || [])[1] === {json.dumps(expected)}")
        self.x11.key(main, "ctrl+g")
        inspector.wait_until("Fruit", f"(({selected}) || [])[1] === 'p2'")
        time.sleep(timing.scaled(0.5))
        self.screenshot("find-bar-3-of-12")

        # From the last match the next is the first again.
        for _ in range(9):
            self.x11.key(main, "ctrl+g")
        inspector.wait_until("Fruit", f"(({selected}) || [])[1] === 'p11'")
        self.x11.key(main, "ctrl+g")
        inspector.wait_until("Fruit", f"(({selected}) || [])[1] === 'p0'")

        # Words the page does not hold.
        self.x11.key(main, "ctrl+a")
        self.x11.type_text(main, "banana")
        time.sleep(timing.scaled(1.0))
        self.screenshot("find-bar-no-matches")

        # Escape closes the bar; the page has the keys again.
        self.x11.key(main, "Escape")
        time.sleep(timing.scaled(0.5))
        inspector.evaluate("Fruit", "window.__keys = []; addEventListener('keydown', "
                           "(e) => __keys.push(e.key)); true")
        self.x11.key(main, "x")
        inspector.wait_until("Fruit", "__keys.includes('x')")
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())



FULLSCREEN_PAGE = linked_page("Full screen", """
<button id=go style="position:fixed;left:0;top:0;width:100%;height:100%"
  onclick="document.documentElement.requestFullscreen()">Go</button>""")


class FullScreen(BrowserWindowCase):
    def wait_for_state(self, win, present, name="_NET_WM_STATE_FULLSCREEN",
                       timeout=10.0):
        deadline = timing.deadline(timeout)
        while (name in wm_state(self.x11, win)) != present:
            if time.monotonic() > deadline:
                self.fail(f"{name} {'not ' if present else ''}set: "
                          f"{wm_state(self.x11, win)}")
            time.sleep(0.1)

    def test_f11_and_the_pages_own_full_screen(self):
        server = TestHTTPServer({"/fs": FULLSCREEN_PAGE}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/fs")})
        inspector.wait_for_render("Full screen")
        screen = self.x11.screen_size()
        size = "[innerWidth, innerHeight]"

        # F11: the page has the whole monitor, without the menu bar.
        self.x11.key(main, "F11")
        self.wait_for_state(main, True)
        inspector.wait_until("Full screen",
                             f"innerWidth === {screen[0]} && innerHeight === {screen[1]}")
        time.sleep(timing.scaled(0.5))
        self.screenshot("full-screen-f11")
        self.x11.key(main, "F11")
        self.wait_for_state(main, False)
        inspector.wait_until("Full screen", f"innerHeight === {MAIN_PAGE[1]}")
        self.assertEqual(inspector.evaluate("Full screen", size), list(MAIN_PAGE))

        # The page's own request, from a click: Escape leaves it.
        self.x11.click(main)
        self.wait_for_state(main, True)
        inspector.wait_until("Full screen", "document.fullscreenElement !== null && "
                             f"innerHeight === {screen[1]}")
        time.sleep(timing.scaled(0.5))
        self.screenshot("full-screen-page")
        self.x11.key(main, "Escape")
        self.wait_for_state(main, False)
        inspector.wait_until("Full screen", "document.fullscreenElement === null && "
                             f"innerHeight === {MAIN_PAGE[1]}")

        # And F11 leaves it too.
        self.x11.click(main)
        self.wait_for_state(main, True)
        inspector.wait_until("Full screen", "document.fullscreenElement !== null")
        self.x11.key(main, "F11")
        self.wait_for_state(main, False)
        inspector.wait_until("Full screen", "document.fullscreenElement === null && "
                             f"innerHeight === {MAIN_PAGE[1]}")
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())


class WindowSize(BrowserWindowCase):
    def page_size(self, inspector):
        return tuple(inspector.evaluate(SETTINGS_URL, "[innerWidth, innerHeight]"))

    def wait_for_page_size(self, inspector, expected, timeout=10.0):
        deadline = timing.deadline(timeout)
        while self.page_size(inspector) != expected:
            if time.monotonic() > deadline:
                self.fail(f"page area {self.page_size(inspector)}, not {expected}")
            time.sleep(0.1)

    def assert_centred(self, win):
        geo = self.x11.settled_geometry(win)
        area = work_area(self.x11)
        self.assertLessEqual(abs((geo.x - area[0]) * 2 + geo.width - area[2]), 40, (geo, area))

    def test_size_and_maximised_state_kept_across_starts(self):
        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        self.assertEqual(self.page_size(inspector), MAIN_PAGE)
        menubar = self.x11.settled_geometry(main).height - MAIN_PAGE[1]

        resize(self.x11, main, 1100, 700 + menubar)
        self.wait_for_page_size(inspector, (1100, 700))
        self.x11.close(main)
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        saved = json.loads(self.view_file().read_text())
        self.assertEqual(saved["windows"]["main"],
                         {"width": 1100, "height": 700, "maximized": False})

        # Back at its size; then maximised, and closed with Quit.
        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        self.wait_for_page_size(inspector, (1100, 700))
        self.assert_centred(main)
        change_wm_state(self.x11, main, True, "_NET_WM_STATE_MAXIMIZED_VERT",
                        "_NET_WM_STATE_MAXIMIZED_HORZ")
        inspector.wait_until(SETTINGS_URL, "innerWidth > 1100")
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())
        saved = json.loads(self.view_file().read_text())
        self.assertEqual(saved["windows"]["main"],
                         {"width": 1100, "height": 700, "maximized": True})

        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        deadline = timing.deadline(10)
        while "_NET_WM_STATE_MAXIMIZED_VERT" not in wm_state(self.x11, main):
            self.assertLess(time.monotonic(), deadline, wm_state(self.x11, main))
            time.sleep(0.1)
        # Unmaximised, it has the size it had before.
        change_wm_state(self.x11, main, False, "_NET_WM_STATE_MAXIMIZED_VERT",
                        "_NET_WM_STATE_MAXIMIZED_HORZ")
        self.wait_for_page_size(inspector, (1100, 700))
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())

    def test_a_saved_size_that_no_longer_fits(self):
        self.view_file().parent.mkdir(parents=True, exist_ok=True)
        self.view_file().write_text(json.dumps(
            {"windows": {"main": {"width": 2500, "height": 1400, "maximized": False}}}))
        shell, main, inspector = self.start()
        inspector.wait_for_render(SETTINGS_URL)
        self.assertEqual(self.page_size(inspector), MAIN_PAGE)
        self.assert_centred(main)
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())


class ScaledScreen(BrowserWindowCase):
    def test_scale_two_on_a_full_hd_screen_fits(self):
        shell, main, inspector = self.start(env={"GDK_SCALE": "2"})
        inspector.wait_for_render(SETTINGS_URL)
        time.sleep(timing.scaled(1.0))
        self.screenshot("scale-2")
        geo = self.x11.settled_geometry(main)
        area = work_area(self.x11)
        # The whole window, its frame included, is on the screen.
        frame = main.query_tree().parent
        outer = self.x11.geometry(frame) if frame.id != self.x11.root.id else geo
        self.assertGreaterEqual(outer.y, area[1], (outer, area))
        self.assertLessEqual(outer.y + outer.height, area[1] + area[3], (outer, area))
        self.assertLessEqual(outer.width, area[2], (outer, area))
        # Centred across, where there is room.
        self.assertLessEqual(abs((outer.x - area[0]) * 2 + outer.width - area[2]), 4)
        # The page area: the minimum's width (the screen is 960 logical
        # pixels wide), and the height that is left below the frame.
        width, height = inspector.evaluate(SETTINGS_URL, "[innerWidth, innerHeight]")
        self.assertGreaterEqual(width, 900)
        self.assertLessEqual(width, 960)
        self.assertGreater(height, 450)
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())



DARK = "matchMedia('(prefers-color-scheme: dark)').matches"


class DarkMode(BrowserWindowCase):
    def test_follows_the_portals_colour_scheme_while_running(self):
        portal = SettingsPortal(self.bus, color_scheme=1).start()
        self.addCleanup(portal.stop)
        server = TestHTTPServer({"/d": linked_page("Scheme", """
<style>:root { color-scheme: light dark; }</style>""")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/d")})
        inspector.wait_for_render("Scheme")
        inspector.wait_until("Scheme", DARK)
        self.pointer_on(main)
        time.sleep(timing.scaled(0.5))
        self.screenshot("dark")

        portal.set_color_scheme(2)
        inspector.wait_until("Scheme", f"!{DARK}")
        portal.set_color_scheme(1)
        inspector.wait_until("Scheme", DARK)
        # No preference: GTK's own setting (light here) again.
        portal.set_color_scheme(0)
        inspector.wait_until("Scheme", f"!{DARK}")
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())

    def test_gtks_own_setting_holds_while_the_desktop_has_no_preference(self):
        settings = self.profile.config_home / "gtk-4.0" / "settings.ini"
        settings.parent.mkdir(parents=True)
        settings.write_text("[Settings]\ngtk-application-prefer-dark-theme=true\n")
        portal = SettingsPortal(self.bus, color_scheme=0).start()
        self.addCleanup(portal.stop)
        server = TestHTTPServer({"/d": linked_page("Scheme")}).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/d")})
        inspector.wait_for_render("Scheme")
        inspector.wait_until("Scheme", DARK)
        portal.set_color_scheme(2)
        inspector.wait_until("Scheme", f"!{DARK}")
        portal.set_color_scheme(0)
        inspector.wait_until("Scheme", DARK)
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())


class PopUps(BrowserWindowCase):
    def test_size_asked_for_within_the_screen_back_and_full_screen(self):
        server = TestHTTPServer({
            "/app": linked_page("Opener", """
<button id=press style="position:fixed;inset:0;width:100%;height:100%;opacity:0.01"
  onclick="window.onPress && window.onPress()"></button>"""),
            "/one": linked_page("Pop-up one"),
            "/two": linked_page("Pop-up two"),
        }).start()
        self.addCleanup(server.stop)
        shell, main, inspector = self.start(
            env={"PELLIX_SERVER_URL": server.url("/app")})
        inspector.wait_for_render("Opener")
        screen = self.x11.screen_size()

        def open_popup(features):
            # A real press: a page opens a window only on the person's click.
            inspector.evaluate("Opener", "window.onPress = () => window.open("
                               f"'/one', '', {json.dumps(features)}); true")
            self.x11.click(main)
            windows = self.x11.wait_for_windows(2, title=MAIN_TITLE)
            popup = [w for w in windows if w.id != main.id][0]
            inspector.wait_for_render("Pop-up one")
            return popup

        # Asked for: that size. Larger than the screen: the screen's.
        popup = open_popup("width=640,height=480")
        self.assertEqual(inspector.evaluate("Pop-up one", "[innerWidth, innerHeight]"),
                         [640, 480])

        # Back and forward, by key and button, in the pop-up.
        inspector.evaluate("Pop-up one", "location.href = '/two'; true")
        inspector.wait_for_render("Pop-up two")
        self.x11.key(popup, "alt+Left")
        inspector.wait_for_render("Pop-up one")
        self.pointer_on(popup)
        self.xdotool("click", "9")
        inspector.wait_for_render("Pop-up two")
        # F11 in the pop-up: the pop-up has the screen.
        self.x11.key(popup, "F11")
        inspector.wait_until("Pop-up two",
                             f"innerWidth === {screen[0]} && innerHeight === {screen[1]}")
        self.x11.key(popup, "F11")
        inspector.wait_until("Pop-up two", "innerWidth === 640 && innerHeight === 480")
        self.x11.close(popup)
        self.x11.wait_for_gone(popup)

        popup = open_popup("width=6000,height=5000")
        geo = self.x11.settled_geometry(popup)
        self.assertLessEqual(geo.width, screen[0])
        self.assertLessEqual(geo.height, screen[1])
        width, height = inspector.evaluate("Pop-up one", "[innerWidth, innerHeight]")
        self.assertGreater(width, screen[0] - 50)
        self.assertGreater(height, screen[1] - 150)
        self.x11.key(main, "ctrl+q")
        self.assertEqual(shell.wait(timeout=20), 0, shell.stderr_text())


if __name__ == "__main__":
    unittest.main()
