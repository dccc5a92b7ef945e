"""A hostile server page answers one real click with a burst: forty
window.open calls, frames sent to ssh:, smb:, vscode:, mailto: and the
like, links to local files and network shares. One click buys one new
window or one hand-out to the desktop, of the few schemes that may leave
the shell; a press inside a frame buys nothing. The desktop's default
handler is a recorder installed in the profile's own XDG folders, reached
through GIO's real launch path."""

import json
import time
import unittest

from harness import (RecordingHandler, Response, ShellTestCase, TestHTTPServer,
                     timing)

MAIN_TITLE = "Pellix"

PRESSABLE = ("<style>html, body { margin: 0; height: 100%; } iframe { width: 40px; "
             "height: 40px; } #press { position: fixed; inset: 0; width: 100%; "
             "height: 100%; opacity: 0.01; z-index: 1; }</style>"
             "<button id=\"press\" onclick=\"window.onPress && window.onPress()\">"
             "</button>")

# Schemes that go nowhere, and those a click may hand out.
NEVER = ["ssh://admin@10.0.0.1/", "smb://fileserver/share", "sftp://host/etc/passwd",
         "vscode://file/etc/passwd", "view-source:file:///etc/passwd",
         "ghelp:///etc/passwd", "help:///etc/passwd", "trash:///",
         "resource:///org/gtk/x", "file:///etc/passwd", "mailto:?attach=/etc/passwd",
         "mailto:boss@example.com?ATTACHMENT=/etc/passwd"]
ALLOWED = ["mailto:billing@example.com", "tel:+49301234567"]

BURST_PAGE = """<!doctype html><html><head><meta charset="utf-8">
<title>Burst</title></head><body>@PRESSABLE@
<iframe id="same" src="/frame"></iframe><iframe id="cross" src="@CROSS@/frame"></iframe>
<script>
const NEVER = @NEVER@, ALLOWED = @ALLOWED@, OTHER = "@CROSS@/elsewhere";
// Every way out a page has, many times over, in one turn of the click.
function burst(withWindows) {
  const outcome = {opened: 0};
  if (withWindows) {
    for (let i = 0; i < 40; i++) {
      if (window.open("/popup?n=" + i)) outcome.opened++;
    }
    for (let i = 0; i < 10; i++) window.open(OTHER + "?n=" + i);
  }
  const targets = NEVER.concat(ALLOWED, [OTHER + "?frame"]);
  for (const target of targets) {
    const frame = document.createElement("iframe");
    frame.src = target;
    document.body.appendChild(frame);
  }
  for (const id of ["same", "cross"]) {
    for (const target of targets) {
      document.getElementById(id).contentWindow.location = target;
    }
  }
  for (const target of targets) {
    const a = document.createElement("a");
    a.href = target;
    a.target = "_blank";
    document.body.appendChild(a);
    a.click();
  }
  fetch("/report", {method: "POST", body: JSON.stringify(outcome)});
}
</script></body></html>
"""

# A page that is all one frame of another origin; the frame's own press
# handler tries every way out.
FRAMED_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Framed</title>
<style>html, body { margin: 0; height: 100%; } iframe { border: 0; width: 100%;
height: 100%; }</style></head><body><iframe src="@CROSS@/inner"></iframe></body></html>
"""

INNER_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>Inner</title>
</head><body>@PRESSABLE@<script>
window.onPress = () => {
  window.open("/popup?from=frame");
  window.open("https://example.com/from-frame");
  location.href = "mailto:billing@example.com?subject=from-frame";
  fetch("/report", {method: "POST", body: "{}"});
};
</script></body></html>
"""


class OneClickBuysOne(ShellTestCase):
    def setUp(self):
        super().setUp()
        self.server = TestHTTPServer().start()
        self.addCleanup(self.server.stop)
        cross = f"http://localhost:{self.server.port}"

        def fill(text):
            return (text.replace("@PRESSABLE@", PRESSABLE).replace("@CROSS@", cross)
                    .replace("@NEVER@", json.dumps(NEVER))
                    .replace("@ALLOWED@", json.dumps(ALLOWED)))

        self.server.route("/burst", Response(fill(BURST_PAGE)))
        self.server.route("/framed", Response(fill(FRAMED_PAGE)))
        self.server.route("/inner", Response(fill(INNER_PAGE)))
        self.server.route("/frame", Response("<!doctype html><title>Frame</title>"))
        self.server.route("/popup", Response("<!doctype html><title>Popup</title>"))
        self.server.route("/report", Response("", 204, "text/plain"))
        self.handler = RecordingHandler(self.profile)

    def start(self, path):
        shell = self.launch(env={"PELLIX_SERVER_URL": self.server.url(path)})
        window = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        return shell, window

    def reports(self):
        return [r for r in list(self.server.requests)
                if r.method == "POST" and r.path == "/report"]

    def click_and_settle(self, window, reports_before):
        self.x11.click(window)
        self.server.wait_for_request(
            lambda r: r.method == "POST" and r.path == "/report"
            and len(self.reports()) > reports_before)
        # Whatever the burst set off has had time to arrive.
        time.sleep(timing.scaled(3.0))

    def popups(self):
        return [r.path + "?" + r.query for r in list(self.server.requests)
                if r.path == "/popup"]

    def test_forty_windows_and_frames_in_one_click_open_one_window(self):
        shell, window = self.start("/burst")
        inspector = shell.inspector()
        inspector.wait_until("Burst", "document.readyState === 'complete'")
        inspector.evaluate("Burst", "window.onPress = () => burst(true); true")
        self.click_and_settle(window, 0)
        self.screenshot("after-burst")

        windows = self.x11.windows(pid=shell.pid)
        self.assertEqual(len(windows), 2, [self.x11.title(w) for w in windows])
        self.assertEqual(self.popups(), ["/popup?n=0"])
        self.assertEqual(json.loads(self.reports()[0].body), {"opened": 1})
        self.assertEqual(self.handler.addresses(), [])
        # Frames show web pages themselves; the windows asked for are not
        # opened anywhere.
        self.assertEqual([r.query for r in list(self.server.requests)
                          if r.path == "/elsewhere" and r.query.startswith("n=")], [])

        self.assertTrue(shell.is_running())

    def test_frames_and_links_in_one_click_hand_out_one_allowed_address(self):
        shell, window = self.start("/burst")
        inspector = shell.inspector()
        inspector.wait_until("Burst", "document.readyState === 'complete'")
        inspector.evaluate("Burst", "window.onPress = () => burst(false); true")
        self.click_and_settle(window, 0)

        handed = self.handler.addresses()
        self.assertLessEqual(len(handed), 1, handed)
        for address in handed:
            self.assertIn(address, ALLOWED)
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
        self.assertEqual(inspector.evaluate("Burst", "location.href"),
                         self.server.url("/burst"))

        # Without a click, the same burst gets nothing out at all.
        inspector.evaluate("Burst", "burst(true); true")
        time.sleep(timing.scaled(3.0))
        self.assertEqual(self.handler.addresses(), handed)
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
        self.assertEqual(self.popups(), [])

    def test_a_click_inside_a_frame_buys_nothing(self):
        shell, window = self.start("/framed")
        inspector = shell.inspector()
        inspector.wait_until("Framed", "document.readyState === 'complete'")
        # The frame's page has loaded when the inspector lists its document.
        deadline = timing.deadline(20)
        while "/inner" not in [r.path for r in list(self.server.requests)]:
            self.assertLess(time.monotonic(), deadline, "the frame did not load")
            time.sleep(0.1)
        time.sleep(timing.scaled(1.0))
        self.click_and_settle(window, 0)
        self.assertEqual(self.handler.addresses(), [])
        self.assertEqual(len(self.x11.windows(pid=shell.pid)), 1)
        self.assertEqual(self.popups(), [])


if __name__ == "__main__":
    unittest.main()
