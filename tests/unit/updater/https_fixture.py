"""A small HTTPS server on 127.0.0.1 for the updater's tests.

    https_fixture.py FOLDER

FOLDER holds cert.pem, key.pem and routes.json, a map from request path to
{"status": N, "body": FILE}. Unknown paths answer 404. Every
request is appended to FOLDER/requests.log as "GET /path<TAB>Accept: ...
<TAB>User-Agent: ...". The server prints its port on stdout once it listens
and ends when its standard input closes, so it never outlives the test.
"""

import http.server
import json
import os
import ssl
import sys
import threading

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
            body, status = b"not here", 404
        else:
            with open(route["body"], "rb") as f:
                body = f.read()
            status = route["status"]
        self.send_response(status)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "cert.pem"),
                        os.path.join(folder, "key.pem"))
server.socket = context.wrap_socket(server.socket, server_side=True)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
sys.stdin.read()
server.shutdown()
