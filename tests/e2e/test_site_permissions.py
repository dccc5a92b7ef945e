"""What the server's pages may ask of the desktop: a page of the server in
force that asks for notifications gets a bar above the page naming the site
and what it asks, answered with Alt+A (Allow) or Alt+D (Deny); the answer is
kept in the settings folder and holds at the next start; its notifications
reach the desktop's notification service under the product's name, and a
click on one comes back to the page. Other sites in frames are refused
without a question, and a page asking in a loop gets one question."""

import json
import subprocess
import time
import unittest

from harness import Response, ShellTestCase, TestHTTPServer, guard, timing

MAIN_TITLE = "Pellix"

# A click anywhere asks; the answer lands in the title and in `answers`.
ASKING_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<title>Payments</title><style>html, body {{ margin: 0; height: 100%; }}
button {{ position: fixed; inset: 0; width: 100%; font-size: 40px; }}</style>
</head><body><button id="ask">Tell me when a payment arrives</button><script>
window.answers = [];
window.clicks = 0;
window.closes = 0;
document.getElementById("ask").addEventListener("click", () => {{
  for (let i = 0; i < {times}; i++) {{
    Notification.requestPermission().then(r => {{
      window.answers.push(r);
      document.title = "answer:" + r;
      if (window.parent !== window) {{
        window.parent.postMessage(r, "*");
      }}
    }});
  }}
}});
window.notifyPayment = () => {{
  const n = new Notification("Payment arrived", {{body: "Invoice 42 was paid"}});
  n.onclick = () => {{ window.clicks += 1; }};
  n.onclose = () => {{ window.closes += 1; }};
  return true;
}};
</script></body></html>"""

# The whole page is a frame of another site that asks on a click.
FRAME_HOST = """<!doctype html><html><head><meta charset="utf-8">
<title>Host</title><style>html, body {{ margin: 0; height: 100%; }}
iframe {{ position: fixed; inset: 0; width: 100%; height: 100%; border: 0; }}
</style></head><body><iframe src="{frame}"></iframe><script>
window.answers = [];
addEventListener("message", e => window.answers.push(e.data));
</script></body></html>"""


# A click asks for the location; the error code lands in `answers`.
LOCATING_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<title>Deliveries</title><style>html, body { margin: 0; height: 100%; }
button { position: fixed; inset: 0; width: 100%; }</style></head><body>
<button id="ask">Where am I?</button><script>
window.answers = [];
document.getElementById("ask").addEventListener("click", () => {
  navigator.geolocation.getCurrentPosition(
    () => window.answers.push("position"),
    e => window.answers.push(e.code === e.PERMISSION_DENIED ? "denied" : "failed"));
});
</script></body></html>"""


# A click reads the clipboard.
READING_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<title>Paste</title><style>html, body { margin: 0; height: 100%; }
button { position: fixed; inset: 0; width: 100%; }</style></head><body>
<button id="ask">Paste</button><script>
window.answers = [];
document.getElementById("ask").addEventListener("click", () => {
  navigator.clipboard.readText().then(t => window.answers.push("text:" + t),
                                      e => window.answers.push(e.name));
});
</script></body></html>"""

# Another program on the display that owns the clipboard with some text, as
# a text editor does after a copy.
CLIPBOARD_OWNER = r"""
import sys
from Xlib import X, Xatom, display
from Xlib.protocol import event
d = display.Display(sys.argv[1])
text = sys.argv[2].encode()
win = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
clipboard = d.intern_atom("CLIPBOARD")
targets = d.intern_atom("TARGETS")
kinds = [d.intern_atom(n) for n in ("UTF8_STRING", "text/plain;charset=utf-8",
                                     "text/plain")] + [Xatom.STRING]
win.set_selection_owner(clipboard, X.CurrentTime)
d.sync()
print("ready", flush=True)
while True:
    e = d.next_event()
    if e.type != X.SelectionRequest:
        continue
    prop = e.property or e.target
    if e.target == targets:
        e.requestor.change_property(prop, Xatom.ATOM, 32, [targets] + kinds)
    elif e.target in kinds:
        e.requestor.change_property(prop, e.target, 8, text)
    else:
        prop = X.NONE
    e.requestor.send_event(event.SelectionNotify(
        time=e.time, requestor=e.requestor, selection=e.selection,
        target=e.target, property=prop), onerror=None)
    d.flush()
"""


class SitePermissions(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer({
            "/app": Response(ASKING_PAGE.format(times=1)),
            "/hostile": Response(ASKING_PAGE.format(times=100)),
            "/where": Response(LOCATING_PAGE),
            "/paste": Response(READING_PAGE),
        }).start()
        self.addCleanup(self.server.stop)
        self.notifications = self.start_notifications()
        self.kept_file = (self.profile.config_home / "com.pellix.desktop" /
                          "site-permissions.json")

    def open(self, path="/app"):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url(path)})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_for_render(path)
        return shell, window, inspector

    def page_height(self, inspector, match="/"):
        return inspector.evaluate(match, "window.innerHeight")

    def wait_for_bar(self, inspector, full_height, match="/", shown=True,
                     timeout=10.0, interval=0.1):
        """The bar takes its height from the page: the page's viewport is
        the only sign of it a page-side check can see."""
        deadline = timing.deadline(timeout)
        while True:
            height = self.page_height(inspector, match)
            if (height < full_height) == shown:
                return height
            if time.monotonic() > deadline:
                self.fail(f"the bar is {'not ' if shown else ''}shown "
                          f"(page height {height} of {full_height})")
            time.sleep(interval)

    def answer_with(self, window, inspector, key):
        # Allow cannot be chosen in the bar's first second.
        time.sleep(timing.scaled(1.2))
        self.x11.key(window, key)
        return inspector.wait_until(
            "/", "window.answers.length > 0 ? window.answers[0] : false")

    def kept(self):
        return json.loads(self.kept_file.read_text(encoding="utf-8"))

    def test_alt_a_allows_and_notifications_reach_the_desktop_and_come_back(self):
        shell, window, inspector = self.open()
        self.assertEqual(inspector.evaluate("/app", "Notification.permission"),
                         "default")
        full = self.page_height(inspector)
        self.x11.click(window)
        self.wait_for_bar(inspector, full)
        self.screenshot("permission-bar")
        self.assertEqual(inspector.evaluate("/app", "window.answers"), [])

        self.assertEqual(self.answer_with(window, inspector, "alt+a"),
                         "granted")
        self.wait_for_bar(inspector, full, shown=False)
        self.assertEqual(self.kept(), {"origins": {
            self.server.url("/").rstrip("/"): {"notifications": "allow"}}})

        self.assertTrue(inspector.evaluate("/app", "window.notifyPayment()"))
        found = self.notifications.wait_for(lambda n: len(n) >= 1)
        self.assertEqual(len(found), 1)
        shown = found[0]
        self.assertEqual(shown["app"], "Pellix")
        self.assertEqual(shown["summary"], "Payment arrived")
        self.assertEqual(shown["body"], "Invoice 42 was paid")
        self.assertEqual(shown["hints"].get("desktop-entry"),
                         "com.pellix.desktop")

        # A click on the notification is the page's click.
        self.notifications.press(shown["id"], "default")
        inspector.wait_until("/app", "window.clicks === 1")
        # Dismissed on the desktop, it is closed for the page too.
        self.notifications.close(shown["id"])
        inspector.wait_until("/app", "window.closes === 1")

        # The answer holds at the next start, without a question.
        shell.stop()
        shell, window, inspector = self.open()
        self.assertEqual(inspector.evaluate("/app", "Notification.permission"),
                         "granted")
        full = self.page_height(inspector)
        self.x11.click(window)
        self.assertEqual(inspector.wait_until(
            "/app", "window.answers.length > 0 ? window.answers[0] : false"),
            "granted")
        self.assertEqual(self.page_height(inspector), full)

    def test_allow_cannot_be_chosen_the_moment_the_bar_appears(self):
        shells = []

        def ask():
            # A fresh shell with nothing kept: a late attempt's key may have
            # been taken after the guard and allowed.
            for old in shells:
                old.stop()
            self.kept_file.unlink(missing_ok=True)
            shell, window, inspector = self.open()
            shells.append(shell)
            full = self.page_height(inspector)
            self.x11.click(window)
            self.wait_for_bar(inspector, full, interval=0.02)
            return time.monotonic(), (shell, window, inspector)

        shell, window, inspector = guard.in_time(
            self, ask, lambda state: self.x11.key(state[1], "alt+a"))
        time.sleep(0.3)
        self.assertEqual(inspector.evaluate("/app", "window.answers"), [])
        # Once the moment has passed, it can.
        self.assertEqual(self.answer_with(window, inspector, "alt+a"),
                         "granted")

    def test_alt_d_denies_and_the_refusal_is_kept(self):
        shell, window, inspector = self.open()
        full = self.page_height(inspector)
        self.x11.click(window)
        self.wait_for_bar(inspector, full)
        self.assertEqual(self.answer_with(window, inspector, "alt+d"),
                         "denied")
        self.wait_for_bar(inspector, full, shown=False)
        self.assertEqual(self.kept(), {"origins": {
            self.server.url("/").rstrip("/"): {"notifications": "deny"}}})
        # A refused page shows nothing on the desktop.
        inspector.evaluate("/app", "window.notifyPayment()")
        time.sleep(timing.scaled(1))
        self.assertEqual(self.notifications.notifications(), [])

        shell.stop()
        # At the next start the page asks again and is refused without a
        # question. (WebKit reports a refusal handed to a new web process as
        # "default" until the page has asked once.)
        shell, window, inspector = self.open()
        full = self.page_height(inspector)
        self.x11.click(window)
        self.assertEqual(inspector.wait_until(
            "/app", "window.answers.length > 0 ? window.answers[0] : false"),
            "denied")
        self.assertEqual(self.page_height(inspector), full)
        self.assertEqual(inspector.evaluate("/app", "Notification.permission"),
                         "denied")

    def test_location_is_asked_for_too_and_a_refusal_kept(self):
        shell, window, inspector = self.open("/where")
        full = self.page_height(inspector, "/where")
        self.x11.click(window)
        self.wait_for_bar(inspector, full, match="/where")
        self.screenshot("location-bar")
        self.x11.key(window, "alt+d")
        self.assertEqual(inspector.wait_until(
            "/where", "window.answers.length > 0 && window.answers[0]"),
            "denied")
        self.assertEqual(self.kept(), {"origins": {
            self.server.url("/").rstrip("/"): {"geolocation": "deny"}}})

    def own_clipboard(self, text):
        owner = subprocess.Popen(
            ["/usr/bin/python3", "-c", CLIPBOARD_OWNER, self.xvfb.display,
             text], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (owner.kill(), owner.wait(),
                                 owner.stdout.close()))
        self.assertEqual(owner.stdout.readline().strip(), b"ready")

    def test_reading_the_clipboard_is_asked_for(self):
        self.own_clipboard("IBAN DE02 1203 0000 0000 2020 51")
        shell, window, inspector = self.open("/paste")
        self.x11.click(window)
        # WebKit holds the page until the answer (its read waits for it), so
        # the page cannot be asked about the bar meanwhile: it is seen.
        time.sleep(timing.scaled(1.5))
        self.screenshot("clipboard-bar")
        self.x11.key(window, "alt+a")
        self.assertEqual(inspector.wait_until(
            "/paste", "window.answers.length > 0 && window.answers[0]"),
            "text:IBAN DE02 1203 0000 0000 2020 51")
        self.assertEqual(self.kept(), {"origins": {
            self.server.url("/").rstrip("/"): {"clipboard-read": "allow"}}})

    def test_closing_the_window_while_asked_ends_the_shell_and_keeps_nothing(self):
        shell, window, inspector = self.open()
        full = self.page_height(inspector)
        self.x11.click(window)
        self.wait_for_bar(inspector, full)
        self.x11.close(window)
        self.assertEqual(shell.wait(), 0)
        self.assertFalse(self.kept_file.exists())

    def test_a_damaged_file_counts_as_nothing_decided(self):
        self.kept_file.parent.mkdir(parents=True, exist_ok=True)
        self.kept_file.write_text('{"origins": {"' +
                                  self.server.url("/").rstrip("/") +
                                  '": {"notifications": "allow"', "utf-8")
        shell, window, inspector = self.open()
        self.assertEqual(inspector.evaluate("/app", "Notification.permission"),
                         "default")
        full = self.page_height(inspector)
        self.x11.click(window)
        self.wait_for_bar(inspector, full)

    def allow_beforehand(self):
        self.kept_file.parent.mkdir(parents=True, exist_ok=True)
        self.kept_file.write_text(json.dumps({"origins": {
            self.server.url("/").rstrip("/"): {"notifications": "allow"}}}),
            encoding="utf-8")

    def test_a_page_flooding_the_desktop_gets_a_few_notifications(self):
        self.allow_beforehand()
        shell, window, inspector = self.open()
        self.assertEqual(inspector.evaluate("/app", "Notification.permission"),
                         "granted")
        inspector.evaluate("/app", """
            for (let i = 0; i < 200; i++) {
              new Notification("Flood " + i, {body: "x".repeat(100000)});
            }
            true""")
        found = self.notifications.wait_for(lambda n: len(n) >= 3)
        time.sleep(timing.scaled(2))
        found = self.notifications.notifications()
        self.assertEqual([n["summary"] for n in found],
                         ["Flood 0", "Flood 1", "Flood 2"])
        # A body is cut to what a notification can show.
        self.assertLessEqual(len(found[0]["body"].encode()), 1000)
        self.assertTrue(found[0]["body"].endswith("\u2026"))

    def test_page_text_is_never_markup_to_the_desktop(self):
        self.notifications.stop()
        self.notifications = self.start_notifications(
            capabilities=("actions", "body", "body-markup"))
        self.allow_beforehand()
        shell, window, inspector = self.open()
        inspector.evaluate("/app", """new Notification("<b>Paid</b>",
            {body: '<a href="file:///etc/passwd">open</a> & <img src=x>'});
            true""")
        found = self.notifications.wait_for(lambda n: len(n) >= 1)
        self.assertEqual(found[0]["summary"], "<b>Paid</b>")
        self.assertEqual(found[0]["body"],
                         "&lt;a href=&quot;file:///etc/passwd&quot;&gt;open"
                         "&lt;/a&gt; &amp; &lt;img src=x&gt;")

    def test_a_page_asking_in_a_loop_gets_one_question(self):
        shell, window, inspector = self.open("/hostile")
        full = self.page_height(inspector)
        self.x11.click(window)
        self.wait_for_bar(inspector, full)
        self.x11.key(window, "alt+d")  # too soon for Allow, not for Deny
        inspector.wait_until("/hostile", "window.answers.length === 100")
        self.assertEqual(
            set(inspector.evaluate("/hostile", "window.answers")), {"denied"})
        # No second question follows the first.
        self.wait_for_bar(inspector, full, match="/hostile", shown=False)
        time.sleep(timing.scaled(1.5))
        self.assertEqual(self.page_height(inspector, "/hostile"), full)

    def test_a_frame_of_another_site_is_refused_without_a_question(self):
        other = TestHTTPServer({"/frame": Response(
            ASKING_PAGE.format(times=1))}).start()
        self.addCleanup(other.stop)
        # Another origin: the same server's pages by another host name.
        frame = other.url("/frame").replace("127.0.0.1", "localhost")
        self.server.route("/host", Response(FRAME_HOST.format(frame=frame)))
        shell, window, inspector = self.open("/host")
        other.wait_for_request(lambda r: r.path == "/frame")
        time.sleep(timing.scaled(1))
        full = self.page_height(inspector, "/host")
        self.x11.click(window)
        self.assertEqual(inspector.wait_until(
            "/host", "window.answers.length > 0 ? window.answers[0] : false"),
            "denied")
        time.sleep(timing.scaled(1.5))
        self.assertEqual(self.page_height(inspector, "/host"), full)
        self.assertFalse(self.kept_file.exists())


if __name__ == "__main__":
    unittest.main()
