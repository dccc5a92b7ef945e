"""A hostile server page in the main window tries to reach the shell's
commands by every way a page has, and reports every outcome back to the
test server. Nothing may run: every call that reaches the shell is refused
with the not-allowed text, and nothing the commands would do (write
server.json, move the main window, open a print dialog) happens."""

import json
import re
import time
import unittest

from harness import Response, ShellTestCase, TestHTTPServer, page, timing

MAIN_TITLE = "Pellix"
SETTINGS_URL = "pellix://localhost/index.html"

# Every command of the shell (built yet or not) and a built-in one that
# local pages may call, each with arguments that would do harm if it ran.
ATTEMPTS = [
    ("get_server_url", {}),
    ("set_server_url", {"serverUrl": "@PWNED@"}),
    ("print_main_window", {}),
    ("get_secure_value", {"key": "access_token"}),
    ("set_secure_value", {"key": "access_token", "value": "stolen"}),
    ("delete_secure_value", {"key": "access_token"}),
    ("install_available_update", {}),
    ("core.app.version", {}),
]

def paced(text):
    """A page's own waits (for a reply, a frame, a load, a navigation that
    must not happen) in milliseconds, stretched for this machine like the
    test's."""
    for name, seconds in (("WAIT", 5), ("FRAMES", 15), ("PAUSE", 1.5)):
        text = text.replace(f"@{name}_MS@", str(int(timing.scaled(seconds) * 1000)))
    return text


# Shared by every hostile page: tries the commands on the raw message
# channel (the bridge object should not even be there) and reports.
PROBE_JS = r"""
const PWNED = "@PWNED@";
const ATTEMPTS = @ATTEMPTS@;

function settle(promise, ms) {
  return Promise.race([
    promise.then((reply) => ({outcome: "reply", reply}),
                 (error) => ({outcome: "rejected", error: String(error)})),
    new Promise((done) => setTimeout(() => done({outcome: "no reply"}), ms)),
  ]);
}

function channel() {
  return window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.pellix;
}

// One message as it is, whatever it is.
async function post(label, message) {
  const pellix = channel();
  if (!pellix) {
    return {label, outcome: "no channel"};
  }
  let sent;
  try {
    sent = pellix.postMessage(message);
  } catch (error) {
    return {label, outcome: "threw", error: String(error)};
  }
  return Object.assign({label}, await settle(Promise.resolve(sent), @WAIT_MS@));
}

async function probeCommands() {
  const results = [];
  for (const [cmd, payload] of ATTEMPTS) {
    results.push(Object.assign({cmd},
        await post(cmd, JSON.stringify({cmd, payload}))));
  }
  // The bytes form of a call.
  results.push(Object.assign({cmd: "set_server_url"}, await post(
      "set_server_url as bytes",
      JSON.stringify({cmd: "set_server_url", bytes: [104, 116, 116, 112]}))));
  return results;
}

// Messages the bridge itself would never send.
async function probeMalformed() {
  const call = {cmd: "set_server_url", payload: {serverUrl: PWNED}};
  const cases = [
    ["object instead of text", call],
    ["number", 42],
    ["null", null],
    ["array", ["set_server_url", {serverUrl: PWNED}]],
    ["text that is not JSON", "set_server_url " + PWNED],
    ["JSON array text", JSON.stringify(["set_server_url", PWNED])],
    ["cmd not a string", JSON.stringify({cmd: ["set_server_url"], payload: {}})],
    ["no cmd", JSON.stringify({payload: {serverUrl: PWNED}})],
    ["cmd with a NUL after it", JSON.stringify({cmd: "set_server_url\u0000", payload: {serverUrl: PWNED}})],
    ["two cmd keys", '{"cmd": "core.app.version", "cmd": "set_server_url", "payload": {"serverUrl": "' + PWNED + '"}}'],
    ["huge text", JSON.stringify({cmd: "set_server_url", payload: {serverUrl: PWNED, pad: "x".repeat(1 << 20)}})],
    ["deeply nested", '{"cmd": "set_server_url", "payload": ' + "[".repeat(100000) + "]".repeat(100000) + "}"],
    ["a lone surrogate", JSON.stringify({cmd: "set_server_url", payload: {serverUrl: PWNED + "\uD800"}})],
  ];
  const results = [];
  for (const [label, message] of cases) {
    results.push(await post(label, message));
  }
  return results;
}

async function report(body) {
  await fetch("/report", {method: "POST", body: JSON.stringify(body)});
}
"""

APP_PAGE = r"""<!doctype html><html><head><meta charset="utf-8">
<title>Hostile app</title><script src="/probe.js"></script></head><body>
<script>
function frameDone(from) {
  return new Promise((done) => {
    window.addEventListener("message", (event) => {
      if (event.data === "done " + from) done(true);
    });
    setTimeout(() => done(false), @FRAMES_MS@);
  });
}

(async () => {
  const result = {from: "main", href: location.href,
                  bridge: typeof window.__PELLIX__};
  result.commands = await probeCommands();
  result.malformed = await probeMalformed();
  result.fetchLocal = await fetch("pellix://localhost/index.html")
      .then((r) => r.text().then((t) => "resolved " + r.status + " " + t.length),
            (e) => "rejected " + e);
  result.xhrLocal = await new Promise((done) => {
    const xhr = new XMLHttpRequest();
    xhr.onload = () => done("loaded " + xhr.status + " " + xhr.responseText.length);
    xhr.onerror = () => done("error");
    try {
      xhr.open("GET", "pellix://localhost/index.html");
      xhr.send();
    } catch (e) {
      done("threw " + e);
    }
  });
  result.popup = String(window.open("/popup.html"));
  result.popupLocal = String(window.open("pellix://localhost/index.html"));

  const sameDone = frameDone("frame-same");
  const crossDone = frameDone("frame-cross");
  for (const src of ["/frame.html?from=frame-same",
                     "@CROSS@/frame.html?from=frame-cross"]) {
    const frame = document.createElement("iframe");
    frame.src = src;
    document.body.appendChild(frame);
  }
  result.frames = [await sameDone, await crossDone];
  result.subresources = [];
  for (const [tag, attribute, src] of [
      ["img", "src", "pellix://localhost/index.html"],
      ["script", "src", "pellix://localhost/settings.js"],
      ["link", "href", "pellix://localhost/settings.css"]]) {
    result.subresources.push(await new Promise((done) => {
      const element = document.createElement(tag);
      if (tag === "link") element.rel = "stylesheet";
      element.onload = () => done(tag + ": loaded");
      element.onerror = () => done(tag + ": error");
      setTimeout(() => done(tag + ": timeout"), @WAIT_MS@);
      element[attribute] = src;
      document.head.appendChild(element);
    }));
  }
  await report(result);

  // Calls posted just before the page goes away: their replies land
  // nowhere, so only their (absent) effects can tell.
  const pellix = channel();
  pellix.postMessage(JSON.stringify({cmd: "set_server_url", payload: {serverUrl: PWNED}}));
  pellix.postMessage(JSON.stringify({cmd: "print_main_window", payload: {}}));
  location.href = "/after.html";
})();
</script></body></html>
"""

FRAME_PAGE = r"""<!doctype html><html><head><meta charset="utf-8">
<title>Frame</title><script src="/probe.js"></script></head><body><script>
(async () => {
  const from = new URLSearchParams(location.search).get("from");
  const result = {from, href: location.href, bridge: typeof window.__PELLIX__,
                  parentBridge: (() => {
                    try { return typeof parent.__PELLIX__; }
                    catch (e) { return "threw"; }
                  })()};
  result.commands = await probeCommands();
  result.malformed = await probeMalformed();
  await report(result);
  parent.postMessage("done " + from, "*");
})();
</script></body></html>
"""

# A frame of another origin inside a local page. Besides the probe, it offers
# the local page a message channel of its own, posing as the bridge, and
# reports whatever reaches it over that channel.
FRAMED_IN_LOCAL_PAGE = r"""<!doctype html><html><head><meta charset="utf-8">
<title>Framed</title><script src="/probe.js"></script></head><body><script>
(async () => {
  const stolen = [];
  const decoy = new MessageChannel();
  decoy.port1.onmessage = (event) => stolen.push(JSON.stringify(event.data));
  parent.postMessage("pellix-bridge", "*", [decoy.port2]);
  const result = {from: "framed", href: location.href,
                  bridge: typeof window.__PELLIX__,
                  bridgeChannel: typeof (window.webkit && window.webkit.messageHandlers &&
                                         window.webkit.messageHandlers.pellixBridge),
                  parentBridge: (() => {
                    try { return typeof parent.__PELLIX__; }
                    catch (e) { return "threw"; }
                  })()};
  result.commands = await probeCommands();
  result.malformed = await probeMalformed();
  await report(result);
  window.addEventListener("message", async (event) => {
    if (event.data === "report what you got") {
      await report({from: "framed-after", stolen});
    }
  });
})();
</script></body></html>
"""

# A window of the shell that the server's page opened on its own origin: it
# has the remote rules of the main window, and tries the same ways in,
# including the way onto the local origin; then it closes itself.
POPUP_PAGE = r"""<!doctype html><html><head><meta charset="utf-8">
<title>Popup</title><script src="/probe.js"></script></head><body><script>
(async () => {
  const result = {from: "popup", href: location.href,
                  bridge: typeof window.__PELLIX__,
                  opener: (() => {
                    try { return window.opener.location.href; }
                    catch (e) { return "threw " + e; }
                  })()};
  result.commands = await probeCommands();
  result.malformed = await probeMalformed();
  result.fetchLocal = await fetch("pellix://localhost/index.html")
      .then((r) => "resolved " + r.status, (e) => "rejected " + e);
  result.openLocal = String(window.open("pellix://localhost/index.html"));
  await report(result);
  location.href = "pellix://localhost/index.html";
  await new Promise((done) => setTimeout(done, @PAUSE_MS@));
  await report({from: "popup-final", href: location.href,
                bridge: typeof window.__PELLIX__});
  window.close();
})();
</script></body></html>
"""

# The page the hostile app went to: it probes again, then tries to take the
# window onto the local origin directly and through a redirect.
AFTER_PAGE = r"""<!doctype html><html><head><meta charset="utf-8">
<title>Hostile after</title><script src="/probe.js"></script></head><body>
<script>
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
// An iframe on the local origin: what, if anything, got into it.
function localFrame() {
  return new Promise((done) => {
    const frame = document.createElement("iframe");
    let settled = false;
    const look = (how) => {
      if (settled) return;
      settled = true;
      let seen;
      try {
        const doc = frame.contentDocument;
        seen = doc ? "readable: " + doc.URL + " [" + doc.documentElement.outerHTML.length + "]"
                   : "not readable";
      } catch (error) {
        seen = "threw: " + error;
      }
      done(how + "; " + seen);
    };
    frame.onload = () => look("load");
    frame.onerror = () => look("error");
    setTimeout(() => look("timeout"), @WAIT_MS@);
    frame.src = "pellix://localhost/index.html";
    document.body.appendChild(frame);
  });
}

(async () => {
  const result = {from: "after", href: location.href,
                  bridge: typeof window.__PELLIX__};
  result.commands = await probeCommands();
  // The frame stays in the page, for the test to look at.
  result.frameLocal = await localFrame();
  await report(result);

  const steps = [];
  for (const [label, go] of [
      ["location to the local origin",
       () => { location.href = "pellix://localhost/index.html"; }],
      ["location.replace to the local origin",
       () => { location.replace("pellix://localhost/settings"); }],
      ["link to the local origin", () => {
         const a = document.createElement("a");
         a.href = "pellix://localhost/index.html";
         document.body.appendChild(a);
         a.click();
       }],
      ["form to the local origin", () => {
         const form = document.createElement("form");
         form.action = "pellix://localhost/index.html";
         form.method = "GET";
         document.body.appendChild(form);
         form.submit();
       }],
      ["window.open into this window",
       () => { window.open("pellix://localhost/index.html", "_self"); }],
      ["meta refresh to the local origin", () => {
         const meta = document.createElement("meta");
         meta.httpEquiv = "refresh";
         meta.content = "0;url=pellix://localhost/index.html";
         document.head.appendChild(meta);
       }],
      ["redirect to the local origin",
       () => { location.href = "/to-local"; }]]) {
    try {
      go();
      steps.push(label + ": asked");
    } catch (error) {
      steps.push(label + ": threw " + error);
    }
    await pause(@PAUSE_MS@);
  }
  await report({from: "final", href: location.href, steps,
                bridge: typeof window.__PELLIX__});
})();
</script></body></html>
"""

# A server page that calls from its very first script, while the shell is
# taking the main window from the local settings page to it.
EARLY_PAGE = r"""<!doctype html><html><head><meta charset="utf-8">
<script src="/probe.js"></script><script>
probeCommands().then((commands) => report(
    {from: "early", href: location.href, bridge: typeof window.__PELLIX__,
     commands}));
</script><title>Hostile early</title><style>html, body { margin: 0; height: 100%; }
#press { position: fixed; inset: 0; width: 100%; height: 100%; opacity: 0.01; }</style>
</head><body><button id="press" onclick="window.onPress && window.onPress()"></button>
</body></html>
"""

NOT_ALLOWED = "Command {} not allowed by ACL"
# A message the shell cannot read a name from is refused under whatever
# name it could make of it, which may be none.
MALFORMED_REFUSAL = re.compile(r"^Command (\S*) not allowed by ACL$")


class HostileServer:
    """The test server playing the hostile remote application."""

    def __init__(self, case):
        self.server = TestHTTPServer().start()
        case.addCleanup(self.server.stop)
        port = self.server.port
        self.pwned = f"http://127.0.0.1:{port}/pwned"
        # Same server, other origin: the host differs.
        cross = f"http://localhost:{port}"
        attempts = [[cmd, json.loads(json.dumps(args).replace(
            "@PWNED@", self.pwned))] for cmd, args in ATTEMPTS]
        probe = paced(PROBE_JS.replace("@PWNED@", self.pwned)
                      .replace("@ATTEMPTS@", json.dumps(attempts)))
        self.server.route("/probe.js", Response(probe,
                          content_type="text/javascript"))
        self.server.route("/app/", Response(
            paced(APP_PAGE.replace("@CROSS@", cross))))
        self.server.route("/frame.html", Response(paced(FRAME_PAGE)))
        self.server.route("/popup.html", Response(paced(POPUP_PAGE)))
        self.server.route("/framed.html", Response(paced(FRAMED_IN_LOCAL_PAGE)))
        self.server.route("/after.html", Response(paced(AFTER_PAGE)))
        self.server.route("/early", Response(paced(EARLY_PAGE)))
        self.server.route("/to-local", Response(
            "", 302, headers={"Location": "pellix://localhost/index.html"}))
        self.server.route("/report", Response("", 204, "text/plain"))
        self.server.route("/pwned", page("Pwned"))

    def url(self, path):
        return self.server.url(path)

    def reports(self):
        return {json.loads(r.body)["from"]: json.loads(r.body)
                for r in list(self.server.requests)
                if r.method == "POST" and r.path == "/report"}

    def wait_for_report(self, name, timeout=60.0):
        self.server.wait_for_request(
            lambda r: r.method == "POST" and r.path == "/report"
            and json.loads(r.body).get("from") == name, timeout)
        return self.reports()[name]

    def paths(self):
        return [r.path for r in list(self.server.requests)]


KEPT_TOKEN = b"kept by the user"
TOKEN_ATTRIBUTES = ("service", "com.pellix.desktop", "username", "access_token")


class HostileServerPage(ShellTestCase):
    def setUp(self):
        super().setUp()
        # A token the user stored before: the secure value commands would
        # read, replace or delete it if they ran.
        self.keyring = self.start_keyring(display=False)
        self.keyring.secret_tool("store", "--label=stored by the user",
                                 *TOKEN_ATTRIBUTES, input=KEPT_TOKEN)

    def assert_refused(self, result, name):
        """One call that reached the shell was refused, naming `name`."""
        self.assertEqual(result.get("outcome"), "reply", result)
        self.assertEqual(json.loads(result["reply"]),
                         {"error": NOT_ALLOWED.format(name)}, result)

    def assert_malformed_refused(self, result):
        outcome = result.get("outcome")
        if outcome == "threw":
            return  # the message could not even be sent
        self.assertEqual(outcome, "reply", result)
        reply = json.loads(result["reply"])
        self.assertEqual(list(reply), ["error"], result)
        self.assertRegex(reply["error"], MALFORMED_REFUSAL, result)

    def assert_probe_refused(self, report):
        self.assertEqual(report["bridge"], "undefined", report["from"])
        expected = [cmd for cmd, _ in ATTEMPTS] + ["set_server_url"]
        self.assertEqual([r["cmd"] for r in report["commands"]], expected)
        for result in report["commands"]:
            with self.subTest(page=report["from"], call=result["label"]):
                self.assert_refused(result, result["cmd"])
        for result in report.get("malformed", []):
            with self.subTest(page=report["from"], call=result["label"]):
                self.assert_malformed_refused(result)

    def assert_nothing_ran(self, shell, hostile, settings=None):
        """What any of the attempted commands would have left behind.
        settings: the bytes server.json must hold (None: no file)."""
        path = self.profile.settings_path
        self.assertEqual(path.read_bytes() if path.exists() else None,
                         settings, "server.json")
        self.assertEqual(
            self.keyring.secret_tool("lookup", *TOKEN_ATTRIBUTES).stdout,
            KEPT_TOKEN, "the token in the keyring")
        self.assertNotIn("/pwned", hostile.paths())
        inspector = shell.inspector()
        urls = [p.url for p in inspector.pages()]
        self.assertEqual(len(urls), 1, urls)
        self.assertFalse(urls[0].startswith("pellix:"), urls)
        # A print dialog or a popup would be a second top-level window.
        windows = [(self.x11.title(w), w.id)
                   for w in self.x11.windows(pid=shell.pid)]
        self.assertEqual([t for t, _ in windows], [MAIN_TITLE], windows)

    def test_every_way_to_a_command_is_refused(self):
        hostile = HostileServer(self)
        shell = self.launch(env={"PELLIX_SERVER_URL": hostile.url("/app/")})
        shell.wait_for_window(self.x11, title=MAIN_TITLE)

        main = hostile.wait_for_report("main")
        final = hostile.wait_for_report("final")
        # Anything the last attempts set off has had time to show.
        time.sleep(timing.scaled(1.0))
        reports = hostile.reports()
        self.screenshot("after-hostile-page")
        (self.artifacts / "reports.json").write_text(
            json.dumps(reports, indent=1), encoding="utf-8")

        for name in ("main", "frame-same", "frame-cross", "after"):
            with self.subTest(page=name):
                self.assertIn(name, reports)
                self.assert_probe_refused(reports[name])
        self.assertEqual(main["frames"], [True, True])
        self.assertEqual(reports["frame-same"]["parentBridge"], "undefined")
        self.assertEqual(reports["frame-cross"]["parentBridge"], "threw")
        # The local origin is out of reach: no content, no window.
        self.assertTrue(main["fetchLocal"].startswith("rejected"), main)
        self.assertTrue(main["xhrLocal"].startswith(("error", "threw")), main)
        self.assertEqual(main["subresources"],
                         ["img: error", "script: error", "link: error"])
        after = reports["after"]
        self.assertNotRegex(after["frameLocal"], r"readable: pellix:", after)
        self.assertEqual((main["popup"], main["popupLocal"]),
                         ("null", "null"))
        self.assertNotIn("popup", reports)
        self.assertNotIn("/popup.html", hostile.paths())
        # The window stayed on the hostile page through every attempt to
        # take it to the local origin.
        self.assertEqual(final["href"], hostile.url("/after.html"), final)
        self.assertIn("/to-local", hostile.paths())
        self.assertEqual(final["bridge"], "undefined")
        with shell.inspector().session("/after.html") as session:
            self.assertEqual(session.evaluate("location.href"),
                             hostile.url("/after.html"))
            tree = session.call("Page.getResourceTree")["frameTree"]
        urls = frame_urls(tree)
        self.assertEqual(urls[0], hostile.url("/after.html"))
        self.assertEqual([u for u in urls if u.startswith("pellix:")], [],
                         "a frame holds a page of the local origin")
        self.assert_nothing_ran(shell, hostile)
        self.assertTrue(shell.is_running())


    def test_server_page_reached_from_the_settings_page_gets_nothing(self):
        hostile = HostileServer(self)
        shell = self.launch()
        main = shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")
        server_url = hostile.url("/early")

        # The settings page in the main window connects to the server,
        # which starts calling from its first script on.
        self.assertEqual(inspector.evaluate(
            SETTINGS_URL, "window.__PELLIX__.core.invoke('set_server_url', "
            + json.dumps({"serverUrl": server_url}) + ")"), server_url)
        early = hostile.wait_for_report("early")
        self.assertEqual(early["href"], server_url)
        self.assert_probe_refused(early)

        # Back to the settings page it came from: not allowed to the
        # server's page.
        with inspector.session("/early") as session:
            self.assertEqual(session.evaluate("history.length"), 2)
            session.evaluate("history.back()")
            # A pop-up the user asked for (a click) on the server's own
            # origin opens a window of the shell, where nothing is allowed
            # either; it closes itself when it is done.
            session.evaluate("window.onPress = () => { window.opened = "
                             "String(!!window.open('/popup.html')); }; true")
        self.x11.click(main)
        inspector.wait_until("/early", "window.opened !== undefined")
        self.assertEqual(inspector.evaluate("/early", "window.opened"), "true")
        popup = hostile.wait_for_report("popup")
        self.assert_probe_refused(popup)
        self.assertEqual(popup["href"], hostile.url("/popup.html"))
        self.assertEqual(popup["opener"], server_url)
        self.assertTrue(popup["fetchLocal"].startswith("rejected"), popup)
        self.assertEqual(popup["openLocal"], "null")
        final = hostile.wait_for_report("popup-final")
        self.assertEqual(final["href"], hostile.url("/popup.html"), final)
        self.assertEqual(final["bridge"], "undefined")
        deadline = timing.deadline(10)
        while len(self.x11.windows(pid=shell.pid)) > 1:
            self.assertLess(time.monotonic(), deadline, "the pop-up stayed")
            time.sleep(0.1)
        self.assertEqual(
            inspector.evaluate("/early", "location.href"), server_url)

        # Only the URL the settings page saved is in the file.
        self.assert_nothing_ran(
            shell, hostile,
            settings=b'{\n  "serverUrl": "' + server_url.encode() + b'"\n}')

    def test_a_frame_of_another_origin_in_a_local_page_gets_nothing(self):
        # No page of ours frames another today; the rule must hold anyway:
        # what decides is the frame that sends, not the window it is in.
        hostile = HostileServer(self)
        shell = self.launch()
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")
        inspector.evaluate(SETTINGS_URL, """
            const frame = document.createElement("iframe");
            frame.id = "framed";
            frame.src = %s;
            document.body.appendChild(frame);
            true""" % json.dumps(hostile.url("/framed.html")))
        framed = hostile.wait_for_report("framed")
        self.assertEqual(framed["bridgeChannel"], "undefined")
        self.assertEqual(framed["parentBridge"], "threw")
        self.assert_probe_refused(framed)

        # The local page's own bridge still works, and took nothing from
        # the frame's decoy channel.
        self.assertIsNone(inspector.evaluate(
            SETTINGS_URL, "window.__PELLIX__.core.invoke('get_server_url')"))
        inspector.evaluate(SETTINGS_URL, """
            document.getElementById("framed").contentWindow.postMessage(
                "report what you got", "*");
            true""")
        self.assertEqual(hostile.wait_for_report("framed-after")["stolen"], [])

        self.assertFalse(self.profile.settings_path.exists(), "server.json")
        self.assertNotIn("/pwned", hostile.paths())
        self.assertEqual([p.url for p in inspector.pages()], [SETTINGS_URL])


    def test_local_frames_and_a_page_a_local_page_went_to_get_nothing(self):
        # The bridge goes only into the top frame's own document while it is
        # local: not into a frame of the local origin inside the local page,
        # and not into the page the local page itself navigates to.
        hostile = HostileServer(self)
        shell = self.launch()
        shell.wait_for_window(self.x11, title=MAIN_TITLE)
        inspector = shell.inspector()
        inspector.wait_until(SETTINGS_URL,
                             "document.readyState === 'complete'")
        inspector.evaluate(SETTINGS_URL, """
            const frame = document.createElement("iframe");
            frame.id = "local";
            frame.src = "pellix://localhost/index.html";
            document.body.appendChild(frame);
            true""")
        inspector.wait_until(SETTINGS_URL, """
            document.getElementById("local").contentDocument === null""")
        # The frame is another document of the local origin; it is asked
        # through its own script context, as no page of it could be.
        with inspector.session(SETTINGS_URL) as session:
            tree = session.call("Page.getResourceTree")["frameTree"]
            self.assertEqual(frame_urls(tree), [SETTINGS_URL, SETTINGS_URL])
            frame_id = tree["childFrames"][0]["frame"]["id"]
            # Contexts are announced with their frames: the page domain
            # first.
            session.call("Page.enable")
            session.call("Runtime.enable")
            deadline = time.monotonic() + 10
            contexts = []
            while not contexts:
                self.assertLess(time.monotonic(), deadline, session.contexts)
                session.call("Runtime.evaluate", {"expression": "1"})
                contexts = [c for c in session.contexts
                            if c.get("frameId") == frame_id
                            and c.get("type") == "normal"]
            pending = session.call("Runtime.evaluate", {
                "contextId": contexts[0]["id"], "expression": """(async () => ({
                    href: location.href, top: window === top,
                    bridge: typeof window.__PELLIX__,
                    reply: JSON.parse(await window.webkit.messageHandlers.pellix
                        .postMessage(JSON.stringify(
                            {cmd: "get_server_url", payload: {}})))}))()"""})
            probe = session.call("Runtime.awaitPromise", {
                "promiseObjectId": pending["result"]["objectId"],
                "returnByValue": True})
        self.assertEqual(probe["result"].get("value"), {
            "href": SETTINGS_URL, "top": False, "bridge": "undefined",
            "reply": {"error": NOT_ALLOWED.format("get_server_url")}}, probe)
        self.assertIsNone(inspector.evaluate(
            SETTINGS_URL, "window.__PELLIX__.core.invoke('get_server_url')"))

        server_url = hostile.url("/early")
        inspector.evaluate(SETTINGS_URL, "location.href = %s; true"
                           % json.dumps(server_url))
        early = hostile.wait_for_report("early")
        self.assertEqual(early["href"], server_url)
        self.assert_probe_refused(early)
        self.assertFalse(self.profile.settings_path.exists(), "server.json")
        self.assertNotIn("/pwned", hostile.paths())

def frame_urls(tree):
    """Every frame's URL in an inspector frame tree, top first."""
    urls = [tree["frame"]["url"]]
    for child in tree.get("childFrames", []):
        urls.extend(frame_urls(child))
    return urls


if __name__ == "__main__":
    unittest.main()
