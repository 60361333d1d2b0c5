"""A release server for the updater's HTTPS client tests, on loopback only.

Prints "<https port> <http port>" and serves until its parent process ends.
/sized/N and /chunked/N answer N bytes ("MZ", then zeros), with a
Content-Length or chunked.
Usage: https_server.py TLS_DIR INSTALLER_FILE
"""

import http.server
import os
import ssl
import sys
import threading
import time

tls_dir, installer_file = sys.argv[1], sys.argv[2]
ports = {}


def installer():
    """The installer file as it is when asked for: a server started before
    its test finds the file only once the test has written it."""
    with open(installer_file, "rb") as f:
        return f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, size, chunked):
        """An installer-like body of `size` bytes ("MZ", then zeros), with a
        Content-Length or in chunks, made as it is sent."""
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding" if chunked else "Content-Length", "chunked" if chunked else str(size))
        self.end_headers()
        sent = 0
        try:
            while sent < size:
                piece = (b"MZ" if sent == 0 else b"") + bytes(min(64 * 1024, size - sent) - (2 if sent == 0 else 0))
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                sent += len(piece)
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True  # the client stopped reading

    def do_GET(self):
        for kind in ("sized", "chunked"):
            if self.path.startswith(f"/{kind}/"):
                return self.stream(int(self.path.split("/")[2]), kind == "chunked")
        if self.path == "/manifest.json":
            self.answer(200, b'{"version":"0.1.5"}', [("Content-Type", "application/json")])
        elif self.path == "/none":
            self.answer(204)
        elif self.path == "/missing":
            self.answer(404, b"missing")
        elif self.path == "/installer":
            self.answer(200, installer(), [("Content-Type", "application/octet-stream")])
        elif self.path == "/echo":
            text = "%s\n%s" % (self.headers.get("User-Agent"), self.headers.get("Accept"))
            self.answer(200, text.encode())
        elif self.path == "/to-https":
            self.answer(302, headers=[("Location", "https://localhost:%d/manifest.json" % ports["https"])])
        elif self.path == "/to-http":
            self.answer(302, headers=[("Location", "http://localhost:%d/manifest.json" % ports["http"])])
        else:
            self.answer(404)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


https = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(tls_dir, "server.pem"), os.path.join(tls_dir, "server.key"))
https.socket = context.wrap_socket(https.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
ports["https"], ports["http"] = https.server_address[1], plain.server_address[1]
serve(https)
serve(plain)
print(ports["https"], ports["http"], flush=True)

parent = os.getppid()
deadline = time.monotonic() + 120
while os.getppid() == parent and time.monotonic() < deadline:
    time.sleep(0.1)
