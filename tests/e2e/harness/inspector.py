"""A client for WebKitGTK's remote inspector, the only way into the shell's
pages that needs no test hook in the product.

With WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT the UI process serves:

* GET / : an HTML page listing the inspectable targets; each row has the
  page title (div.targetname), its URL (div.targeturl) and an "Inspect"
  button whose onclick names the socket path "/socket/<conn>/<target>/
  WebPage". There is no JSON listing (/json answers with nothing).
* A WebSocket on that path. Right after connecting it sends
  Target.targetCreated {targetInfo: {targetId: "page-N", type: "page"}};
  commands for the page go inside Target.sendMessageToTarget {targetId,
  message: "<JSON text>"}, which is answered first with an empty result for
  the wrapper and then by Target.dispatchMessageFromTarget {targetId,
  message: "<JSON text of the page's reply>"}. Domains such as Runtime are
  only reachable that way ("'Runtime' domain was not found" otherwise).
* Runtime.evaluate has no awaitPromise here. A promise comes back as an
  object handle (className "Promise"); Runtime.awaitPromise
  {promiseObjectId, returnByValue} settles it. A rejection or a throw is
  reported as wasThrown: true with the thrown value: a string as
  {type: "string", value}, an Error as {description: "TypeError: ..."}.
"""

import html.parser
import json
import re
import select
import time
import urllib.error
import urllib.request
import uuid

import websocket

from . import timing

_SOCKET_PATH = re.compile(r"/socket/\d+/\d+/WebPage")
_OBJECT_GROUP = "pellix-e2e"
# The longest one attempt of wait_until() may take, in seconds before
# stretching: much longer than a page takes to answer.
_ATTEMPT = 10.0
# How long the inspector server takes, at most, to let a page go once its
# socket is closed, and how long a socket it took stays silent before it
# names the page's target, both in seconds before stretching (see
# Session.close()).
_SETTLE = 0.1
_SILENT_SOCKET = 3.0
# When each page's last socket was closed: {(port, socket path): time}.
_closed = {}
# An expression whose promise also reports how it settled through the
# page's console, as one text: the token, then {"value"}, {"thrown"} (a
# thrown string) or {"description"} as JSON. See evaluate(page_may_leave).
_REPORTING = """(() => {
  const report = (outcome) => console.debug(%s + JSON.stringify(outcome));
  const settling = (%s);
  Promise.resolve(settling).then(
      (value) => report({value: value === undefined ? null : value}),
      (error) => report(typeof error === "string" ? {thrown: error}
                                                  : {description: String(error)}));
  return settling;
})()"""


class InspectorError(RuntimeError):
    """The inspector could not be reached, or answered with a protocol
    error (its message is the exception's text) or with a reply that lacks
    what the command returns."""


class JavaScriptError(Exception):
    """The evaluated script threw, or its promise was rejected.

    `value` is the thrown value when it is a primitive (a command's error
    text is a plain string); str(exc) is that text or the error's
    description ("TypeError: ...").
    """

    def __init__(self, text, value=None, remote=None):
        super().__init__(text)
        self.value = value
        self.remote = remote or {}


class Page:
    def __init__(self, title, url, socket_path):
        self.title = title
        self.url = url
        self.socket_path = socket_path

    def matches(self, match):
        if match is None:
            return True
        if callable(match):
            return bool(match(self))
        return match in self.url or match in self.title

    def __repr__(self):
        return f"Page(title={self.title!r}, url={self.url!r}, " \
               f"socket={self.socket_path!r})"


class _ListingParser(html.parser.HTMLParser):
    """Reads the rows of the inspector's target listing."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pages = []
        self._field = None
        self._current = {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        cls = attrs.get("class", "")
        if tag == "div" and cls in ("targetname", "targeturl"):
            self._field = cls
            self._current[cls] = ""
        elif tag == "input" and "onclick" in attrs:
            found = _SOCKET_PATH.search(attrs["onclick"])
            if found:
                self.pages.append(Page(self._current.get("targetname", ""),
                                       self._current.get("targeturl", ""),
                                       found.group(0)))
            self._current = {}

    def handle_endtag(self, tag):
        if tag == "div":
            self._field = None

    def handle_data(self, data):
        if self._field:
            self._current[self._field] += data


class Session:
    """One WebSocket to one page. Follows the page when WebKit swaps its
    web process on a navigation (a provisional target that is committed
    replaces the old one)."""

    def __init__(self, port, page, timeout=10.0):
        self.page = page
        self._key = (port, page.socket_path)
        deadline = timing.deadline(timeout)
        while True:
            self._connect(port, timeout)
            try:
                # The page's target comes at once on a socket the server
                # took; on one it lost (see close()) nothing ever comes, or
                # the server ends it: then it is opened again, once the
                # server has had its time.
                self._pump_until_target(
                    min(deadline, timing.deadline(_SILENT_SOCKET)))
                return
            except (TimeoutError, InspectorError):
                self.close()
                if time.monotonic() > deadline:
                    raise

    def _connect(self, port, timeout):
        # A page's socket is opened only a while after its last one was
        # closed (see close()).
        pause = _closed.get(self._key, 0.0) + timing.scaled(_SETTLE) \
            - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        self._ws = websocket.create_connection(
            f"ws://127.0.0.1:{port}{self.page.socket_path}",
            timeout=timing.scaled(timeout))
        self._next_id = 1
        self._target = None
        self._replies = {}
        # The target each command in flight went to: a reply counts only
        # from that target (another, such as a provisional one during a
        # navigation, numbers its own messages).
        self._sent = {}
        # Script contexts the page announced (after Page.enable and
        # Runtime.enable), one per frame and world: {"id", "frameId",
        # "type", "name"}.
        self.contexts = []
        # The console texts that start with a token this session waits for.
        self._tokens = set()
        self._reports = {}

    def _pump_until_target(self, deadline):
        while self._target is None:
            self._pump(deadline)

    def close(self):
        """Ends the session. The inspector server keeps one socket per
        page, filed under the page: when it has seen a socket closed, it
        disconnects the page and then ends whichever socket the page has
        by then. A socket opened to the same page before the server is done
        with the last one gets no answers, or is ended under it (and its own
        close then does the same to the next). So the time of the close is
        kept, and the next socket to the page waits for the server."""
        try:
            self._ws.close()
        except Exception:
            pass
        _closed[self._key] = time.monotonic()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _pump(self, deadline):
        """Reads one message and files it."""
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no answer from the inspector in time")
        self._ws.settimeout(left)
        try:
            raw = self._ws.recv()
        except websocket.WebSocketTimeoutException:
            raise TimeoutError("no answer from the inspector in time") \
                from None
        except websocket.WebSocketConnectionClosedException:
            raise InspectorError("the inspector closed the connection") \
                from None
        if not raw:
            # A close frame reads as nothing: the server ended the socket,
            # as it does when the page goes away while it is opened.
            raise InspectorError("the inspector closed the connection")
        message = json.loads(raw)
        method = message.get("method")
        params = message.get("params", {})
        if method == "Target.targetCreated":
            info = params.get("targetInfo", {})
            if info.get("type") == "page" and not info.get("isProvisional"):
                self._target = info["targetId"]
        elif method == "Target.didCommitProvisionalTarget":
            self._target = params.get("newTargetId")
        elif method == "Target.targetDestroyed":
            if params.get("targetId") == self._target:
                self._target = None
        elif method == "Target.dispatchMessageFromTarget":
            inner = json.loads(params["message"])
            if "id" in inner and \
                    self._sent.get(inner["id"]) == params.get("targetId"):
                self._replies[inner["id"]] = inner
            elif inner.get("method") == "Runtime.executionContextCreated":
                self.contexts.append(inner["params"]["context"])
            elif inner.get("method") == "Console.messageAdded":
                text = inner["params"].get("message", {}).get("text", "")
                for token in self._tokens:
                    if text.startswith(token):
                        self._reports[token] = text[len(token):]
        elif "error" in message:
            raise InspectorError(
                "the inspector refused a message: " +
                _error_text(message["error"]))

    def _drain(self):
        """Files whatever has arrived unasked (target swaps, mostly), so the
        next command goes to the page's current target."""
        while select.select([self._ws.sock], [], [], 0)[0]:
            self._pump(timing.deadline(2.0))

    def call(self, method, params=None, timeout=10.0):
        """Sends one command to the page and returns its `result`; an
        error reply raises InspectorError with the inspector's message."""
        return self._call(method, params, timing.deadline(timeout))

    def _call(self, method, params, deadline):
        self._drain()
        while self._target is None:
            self._pump(deadline)
        target = self._target
        ident = self._next_id
        self._next_id += 1
        inner = json.dumps({"id": ident, "method": method,
                            "params": params or {}})
        self._sent[ident] = target
        try:
            self._ws.send(json.dumps({
                "id": ident, "method": "Target.sendMessageToTarget",
                "params": {"targetId": target, "message": inner}}))
            while ident not in self._replies:
                if self._target != target:
                    raise InspectorError(
                        f"{method}: the page was replaced before it answered")
                self._pump(deadline)
        finally:
            self._sent.pop(ident, None)
        reply = self._replies.pop(ident)
        if "error" in reply:
            raise InspectorError(f"{method}: {_error_text(reply['error'])}")
        if "result" not in reply:
            raise InspectorError(f"{method}: a reply without a result: "
                                 + json.dumps(reply))
        return reply["result"]

    def _remote(self, method, params, deadline):
        """A Runtime command's reply, which carries the value (or the thrown
        one) as `result`."""
        reply = self._call(method, params, deadline)
        if not isinstance(reply.get("result"), dict):
            raise InspectorError(f"{method}: a reply without a value: "
                                 + json.dumps(reply))
        return reply

    def evaluate(self, expression, await_promise=True, timeout=10.0,
                 page_may_leave=False):
        """Evaluates `expression` in the page and returns its value as JSON
        data (None for undefined/null). When the value is a promise and
        await_promise is set, waits for it to settle. Raises JavaScriptError
        when the script throws or the promise is rejected.

        page_may_leave: the page may be replaced as soon as the promise has
        settled (a server change made from the main window's settings
        page). The inspector has no way to wait for a promise in the same
        command that makes it, so a page replaced between the two commands
        takes the answer with it; with this set, the promise also reports
        its outcome through the page's console as it settles, and that
        report is read when the page is gone. `expression` must then be an
        expression, not statements."""
        return self._evaluate(expression, await_promise,
                              timing.deadline(timeout), page_may_leave)

    def _evaluate(self, expression, await_promise, deadline,
                  page_may_leave=False):
        token = None
        if await_promise and page_may_leave:
            token = f"pellix-e2e-outcome-{uuid.uuid4().hex}:"
            self._tokens.add(token)
            self._call("Console.enable", {}, deadline)
            expression = _REPORTING % (json.dumps(token), expression)
        try:
            reply = self._remote("Runtime.evaluate", {
                "expression": expression, "objectGroup": _OBJECT_GROUP,
                "includeCommandLineAPI": False}, deadline)
            remote = reply["result"]
            if not reply.get("wasThrown") and await_promise \
                    and remote.get("className") == "Promise":
                try:
                    reply = self._remote("Runtime.awaitPromise", {
                        "promiseObjectId": remote["objectId"],
                        "returnByValue": True}, deadline)
                except InspectorError:
                    if token is None:
                        raise
                    return self._reported_outcome(token, deadline)
                remote = reply["result"]
            if reply.get("wasThrown"):
                raise _thrown(remote)
            return self._value_of(remote, deadline)
        finally:
            self._tokens.discard(token)
            try:
                self._call("Runtime.releaseObjectGroup",
                           {"objectGroup": _OBJECT_GROUP},
                           timing.deadline(2.0))
            except (InspectorError, TimeoutError):
                pass

    def _reported_outcome(self, token, deadline):
        """The outcome the promise sent through the console, read after its
        page went away. Its messages came before the page's end, on this
        same socket, so they are filed already or still to be read."""
        try:
            while token not in self._reports:
                self._pump(deadline)
        except InspectorError as e:
            raise InspectorError(
                "the page went away before its promise settled") from e
        outcome = json.loads(self._reports.pop(token))
        if "value" in outcome:
            return outcome["value"]
        if "thrown" in outcome:
            raise JavaScriptError(outcome["thrown"], outcome["thrown"])
        raise JavaScriptError(outcome["description"])

    def _value_of(self, remote, deadline):
        if "value" in remote:
            return remote["value"]
        if remote.get("type") == "undefined" or \
                remote.get("subtype") == "null":
            return None
        if "objectId" in remote:
            # An object handle: ask the page for its JSON value.
            reply = self._remote("Runtime.callFunctionOn", {
                "objectId": remote["objectId"],
                "functionDeclaration": "function() { return this; }",
                "returnByValue": True}, deadline)
            if reply.get("wasThrown"):
                raise _thrown(reply["result"])
            return reply["result"].get("value")
        return remote.get("description")


def _error_text(error):
    """The inspector's own words for an error reply."""
    if not isinstance(error, dict):
        return str(error)
    text = error.get("message") or json.dumps(error)
    if error.get("data"):
        text += " (" + json.dumps(error["data"]) + ")"
    return text


def _thrown(remote):
    if "value" in remote and isinstance(remote["value"], str):
        return JavaScriptError(remote["value"], remote["value"], remote)
    if "value" in remote:
        return JavaScriptError(json.dumps(remote["value"]), remote["value"],
                               remote)
    return JavaScriptError(remote.get("description", "exception"), None,
                           remote)


class Inspector:
    """The inspector server of one shell process.

    `alive` (optional callable) lets waits give up as soon as the process
    is gone instead of running into their timeout.
    """

    def __init__(self, port, alive=None):
        self.port = port
        self.alive = alive

    def pages(self, timeout=5.0):
        """The inspectable pages now, as Page(title, url, socket_path)."""
        try:
            with urllib.request.urlopen(
                    f"http://127.0.0.1:{self.port}/",
                    timeout=timing.scaled(timeout)) as r:
                body = r.read().decode("utf-8", errors="replace")
        except (urllib.error.URLError, OSError) as e:
            raise InspectorError(
                f"inspector on port {self.port} not reachable: {e}") from e
        parser = _ListingParser()
        parser.feed(body)
        return parser.pages

    def wait_for_page(self, match=None, timeout=20.0):
        """The first page whose URL or title contains `match` (or for which
        the callable `match` is true), waiting until it is listed."""
        return self._wait_for_page(match, timing.deadline(timeout))

    def _wait_for_page(self, match, deadline):
        last = None
        while True:
            try:
                pages = self.pages()
                found = [p for p in pages if p.matches(match)]
                if found:
                    return found[0]
                last = f"listed pages: {pages}"
            except InspectorError as e:
                last = str(e)
            if self.alive is not None and not self.alive():
                raise InspectorError(f"process ended ({last})")
            if time.monotonic() > deadline:
                raise TimeoutError(f"no page matching {match!r}: {last}")
            time.sleep(0.2)

    def session(self, match=None, timeout=20.0):
        page = self.wait_for_page(match, timeout)
        return Session(self.port, page, timeout=min(timeout, 10.0))

    def evaluate(self, match, expression, await_promise=True, timeout=10.0,
                 page_may_leave=False):
        """Evaluates `expression` in the page chosen by `match` (URL or
        title substring, or a callable on Page) and returns its JSON value;
        raises JavaScriptError with the thrown text. page_may_leave: see
        Session.evaluate()."""
        return self._evaluate(match, expression, await_promise,
                              timing.scaled(timeout), page_may_leave)

    def _evaluate(self, match, expression, await_promise, span,
                  page_may_leave=False):
        """evaluate() with `span` seconds, already stretched, for finding
        the page and as much again for the script."""
        page = self._wait_for_page(match, time.monotonic() + span)
        with Session(self.port, page,
                     timeout=min(span / timing.factor(), 10.0)) as s:
            return s._evaluate(expression, await_promise,
                               time.monotonic() + span, page_may_leave)

    def wait_for_render(self, match=None, timeout=20.0):
        """Waits until the page has loaded and painted at least one frame
        with its content, e.g. before a screenshot: the page is listed
        (and its window mapped) well before WebKit draws anything."""
        # One script that settles only once the document is complete and
        # two frames later, asked again until it does: the page may still
        # be swapped for another document (WebKit moves a new view's first
        # load to another web process), which drops a promise in flight.
        self.wait_until(
            match,
            "document.readyState === 'complete' && new Promise(done => "
            "requestAnimationFrame(() => requestAnimationFrame("
            "() => done(true))))",
            timeout)

    def wait_until(self, match, expression, timeout=20.0, interval=0.2):
        """Evaluates `expression` until it yields a truthy value and returns
        that value. Script errors while the page is still loading count as
        not yet."""
        deadline = timing.deadline(timeout)
        last = None
        while True:
            try:
                # No one attempt takes the whole wait: a session whose
                # target went away while it was asked never answers, and
                # the next attempt opens a new one on the current page.
                value = self._evaluate(
                    match, expression, True,
                    max(1.0, min(deadline - time.monotonic(),
                                 timing.scaled(_ATTEMPT))))
                if value:
                    return value
                last = f"value {value!r}"
            except (JavaScriptError, InspectorError, TimeoutError) as e:
                last = f"{type(e).__name__}: {e}"
            if time.monotonic() > deadline:
                raise TimeoutError(
                    f"{expression!r} not true after "
                    f"{timing.scaled(timeout):g}s ({last})")
            time.sleep(interval)
