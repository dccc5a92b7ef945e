"""Loopback servers for the error-page and certificate tests: HTTP or HTTPS
on a port the test may choose (so a server can appear where a window found
none), a server that resets every connection, and certificates made with
the real `openssl` tool."""

import hashlib
import pathlib
import socket
import ssl
import struct
import subprocess
import threading

from . import timing
from .http_server import TestHTTPServer


class LoopbackServer(TestHTTPServer):
    """TestHTTPServer on a given port (0: any free one), optionally behind
    TLS with `certificate` / `key` PEM files."""

    def __init__(self, routes=None, port=0, certificate=None, key=None,
                 lifetime=300.0):
        super().__init__(routes, lifetime)
        self._wanted_port = port
        self._tls = None
        if certificate is not None:
            self._tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self._tls.load_cert_chain(str(certificate), str(key))

    def url(self, path="/"):
        scheme = "https" if self._tls else "http"
        return f"{scheme}://127.0.0.1:{self.port}{path}"

    def _make_server(self, handler):
        from .http_server import _QuietServer
        wanted, tls = self._wanted_port, self._tls

        class Server(_QuietServer):
            allow_reuse_address = True

            def get_request(self):
                sock, address = super().get_request()
                if tls is not None:
                    sock.settimeout(timing.scaled(10))
                    # A client that gives up on the certificate ends the
                    # handshake; that is no error of the server's.
                    sock = tls.wrap_socket(sock, server_side=True)
                return sock, address

            def handle_error(self, request, client_address):
                pass

        return Server(("127.0.0.1", wanted), handler)


class ResettingServer:
    """Accepts connections on loopback and resets each one at once (an RST,
    not an orderly close), as a crashed or hostile server does."""

    def __init__(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self._sock.settimeout(0.2)
        self.connections = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    @property
    def port(self):
        return self._sock.getsockname()[1]

    def url(self, path="/"):
        return f"http://127.0.0.1:{self.port}{path}"

    def start(self):
        self._thread.start()
        return self

    def _run(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except (socket.timeout, OSError):
                continue
            self.connections += 1
            try:
                conn.recv(4096)
            except OSError:
                pass
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                            struct.pack("ii", 1, 0))
            conn.close()

    def stop(self):
        self._stop.set()
        self._thread.join(5.0)
        self._sock.close()


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   timeout=timing.scaled(60),
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


class Certificate:
    def __init__(self, certificate, key):
        self.certificate = pathlib.Path(certificate)
        self.key = pathlib.Path(key)

    @property
    def pem(self):
        return self.certificate.read_text()

    @property
    def sha256(self):
        """'AB:CD:...' of the DER bytes, as a browser shows it."""
        der = ssl.PEM_cert_to_DER_cert(self.pem)
        digest = hashlib.sha256(der).hexdigest().upper()
        return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


def self_signed(folder, name, host="127.0.0.1"):
    """A self-signed server certificate for an IP address host."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-keyout", f"{name}.key", "-out", f"{name}.pem",
             "-subj", f"/CN={host}", "-addext", f"subjectAltName=IP:{host}",
             cwd=folder)
    return Certificate(folder / f"{name}.pem", folder / f"{name}.key")


def authority(folder, name="authority"):
    """A certificate authority of the test's own."""
    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
             "-keyout", f"{name}.key", "-out", f"{name}.pem",
             "-subj", "/CN=Pellix Test Authority",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    return Certificate(folder / f"{name}.pem", folder / f"{name}.key")


def signed_by(ca, folder, name, host="127.0.0.1"):
    """A server certificate for `host` (an IP address or a DNS name) issued
    by the authority `ca`."""
    folder = pathlib.Path(folder)
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr",
             "-subj", f"/CN={host}", cwd=folder)
    kind = "IP" if host.replace(".", "").isdigit() or ":" in host else "DNS"
    (folder / f"{name}.ext").write_text(
        f"subjectAltName={kind}:{host}\nbasicConstraints=CA:FALSE\n"
        "extendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", str(ca.certificate),
             "-CAkey", str(ca.key), "-CAcreateserial", "-days", "2",
             "-extfile", f"{name}.ext", "-out", f"{name}.pem", cwd=folder)
    return Certificate(folder / f"{name}.pem", folder / f"{name}.key")
