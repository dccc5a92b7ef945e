"""A small HTTPS server on 127.0.0.1 for the updater's tests.

    https_fixture.py FOLDER

FOLDER holds cert.pem, key.pem and routes.json, a map from request path to
{"status": N, "body": FILE} with optional "location" (a Location header),
"length" (the Content-Length announced, whatever the body) and "serve":
"whole" (the default), "endless" (the body again and again, without a
length, until the client goes) or "trickle" (the announced length, one byte
of the body every 0.2 s). Unknown paths answer 404. Every request is
appended to FOLDER/requests.log as "GET /path<TAB>Accept: ...<TAB>
User-Agent: ...". The same routes are served over plain HTTP on a second
port (redirect targets). The server prints "HTTPS_PORT HTTP_PORT" on stdout
once it listens and ends when its standard input closes, so it never
outlives the test.
"""

import http.server
import json
import os
import ssl
import sys
import threading
import time

folder = sys.argv[1]
with open(os.path.join(folder, "routes.json"), encoding="utf-8") as f:
    routes = json.load(f)
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with log_lock, open(os.path.join(folder, "requests.log"), "a",
                            encoding="utf-8") as log:
            log.write("GET %s\tAccept: %s\tUser-Agent: %s\n" % (
                self.path, self.headers.get("Accept", ""),
                self.headers.get("User-Agent", "")))
        route = routes.get(self.path)
        if route is None:
            route = {"status": 404}
            body = b"not here"
        else:
            with open(route["body"], "rb") as f:
                body = f.read()
        status = route["status"]
        serve = route.get("serve", "whole")
        self.send_response(status)
        if "location" in route:
            self.send_header("Location", route["location"])
        if serve == "endless":
            self.send_header("Connection", "close")
        elif status not in (204, 304):
            self.send_header("Content-Length", str(route.get("length", len(body))))
        self.end_headers()
        if status in (204, 304):
            return
        try:
            if serve == "endless":
                while True:
                    self.wfile.write(body)
            elif serve == "trickle":
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(0.2)
            else:
                self.wfile.write(body)
        except OSError:
            pass  # the client went

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "cert.pem"),
                        os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
for each in (server, plain):
    each.daemon_threads = True
    threading.Thread(target=each.serve_forever, daemon=True).start()
print(server.server_address[1], plain.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
plain.shutdown()
