"""A loopback HTTP server for tests: the shell's remote application, a
release host, anything the shell fetches. It records every request and
stops by itself after `lifetime` seconds if a test forgets to."""

import collections
import http.server
import socket
import sys
import threading
import time
import urllib.parse

from . import timing

Request = collections.namedtuple("Request", "method path query headers body")


class Response:
    """headers: {name: value}, or {name: [value, ...]} for a header sent
    more than once (Set-Cookie). cut_after: announce the whole body but
    send only that many bytes of it, then drop the connection, as a server
    that fails half-way does. trickle: (bytes, seconds): send the body that
    many bytes at a time with that pause in between, as a slow server does;
    the transfer ends early, without error, when the client goes."""

    def __init__(self, body=b"", status=200, content_type="text/html",
                 headers=None, cut_after=None, trickle=None):
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.status = status
        self.headers = {"Content-Type": content_type}
        self.headers.update(headers or {})
        self.cut_after = cut_after
        self.trickle = trickle


def page(title, body=""):
    """A minimal UTF-8 HTML page."""
    return Response(
        "<!doctype html><html><head><meta charset=\"utf-8\">"
        f"<title>{title}</title></head><body>{body}</body></html>")


class _QuietServer(http.server.ThreadingHTTPServer):
    """A client that drops its connection (a shell that ends, a download
    it stops) is no error of the server's."""

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class TestHTTPServer:
    """Threaded HTTP/1.1 server on 127.0.0.1 and a free port.

    routes: {path: Response | callable(Request) -> Response}; the path is
        matched without the query string. Unknown paths get 404.
    """

    def __init__(self, routes=None, lifetime=300.0):
        self.routes = dict(routes or {})
        self.requests = []
        self._lock = threading.Condition()
        self._lifetime = lifetime
        self._server = None
        self._thread = None
        self._timer = None

    def route(self, path, response):
        self.routes[path] = response

    @property
    def port(self):
        return self._server.server_address[1]

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def start(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                parts = urllib.parse.urlsplit(self.path)
                request = Request(self.command, parts.path, parts.query,
                                  {k.lower(): v for k, v in
                                   self.headers.items()}, body)
                with owner._lock:
                    owner.requests.append(request)
                    owner._lock.notify_all()
                target = owner.routes.get(parts.path)
                try:
                    if target is None:
                        response = Response("not found", 404, "text/plain")
                    elif callable(target):
                        response = target(request)
                    else:
                        response = target
                except Exception as e:  # a broken handler is a 500
                    response = Response(f"handler failed: {e!r}", 500,
                                        "text/plain")
                self.send_response(response.status)
                for key, value in response.headers.items():
                    for one in value if isinstance(value, list) else [value]:
                        self.send_header(key, one)
                self.send_header("Content-Length", str(len(response.body)))
                self.end_headers()
                if self.command == "HEAD":
                    return
                if response.trickle is not None:
                    size, pause = response.trickle
                    try:
                        for start in range(0, len(response.body), size):
                            self.wfile.write(response.body[start:start + size])
                            self.wfile.flush()
                            time.sleep(pause)
                    except OSError:
                        self.close_connection = True
                    return
                if response.cut_after is None:
                    self.wfile.write(response.body)
                    return
                self.close_connection = True
                try:
                    self.wfile.write(response.body[:response.cut_after])
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass  # the client may have gone first

            do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = \
                _handle

            def log_message(self, *args):
                pass

        self._server = self._make_server(Handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._thread.start()
        self._timer = threading.Timer(self._lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()
        return self

    def _make_server(self, handler):
        """The listening server; a subclass may choose its port or wrap its
        connections."""
        return _QuietServer(("127.0.0.1", 0), handler)

    def stop(self):
        """Stops serving; safe to call more than once and from the
        self-stop timer."""
        with self._lock:
            thread, self._thread = self._thread, None
        timer = self._timer
        if timer is not None and timer is not threading.current_thread():
            timer.cancel()
        if thread is not None:
            self._server.shutdown()
            self._server.server_close()
            thread.join(5.0)

    def wait_for_request(self, predicate=None, timeout=10.0):
        """The first recorded request for which predicate(request) is true
        (any request when no predicate), waiting up to `timeout`."""
        deadline = timing.deadline(timeout)
        with self._lock:
            while True:
                for request in self.requests:
                    if predicate is None or predicate(request):
                        return request
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(
                        f"no matching request; got {self.requests}")
                self._lock.wait(left)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
