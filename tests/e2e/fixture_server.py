#!/usr/bin/python3
"""The fixture console server of the end-to-end world.

Serves HTTPS on 127.0.0.1:443 for every host of the world (one certificate
from the world's test authority), the same on 127.0.0.1:8443 (a port other
than the default), plain HTTP on 127.0.0.1:80, and HTTPS on
127.0.0.1:8444 with a self-signed certificate that nothing trusts (to show
that a client checks certificates). Every request is appended to
$WORLD/requests.log as one JSON object per line: {"time", "scheme", "port",
"host", "method", "path", "headers"}, so that a test can tell which server
saw what, and which saw nothing. A TLS handshake that fails is logged as
{"time", "scheme", "port", "sni", "tls_error"}.

Routes on both, for every host:
  GET  /services on the apex domain  the fixture console (fixture/console.html)
  POST /report                       appends the JSON body, with "host" added,
                                     to $WORLD/reports.log
  GET  /next-step                    long poll of a page's step loop: the next
                                     queued step that targets the page, or 204
                                     after STEP_POLL_SECONDS
  GET  /fixture/NAME                 static files from fixture/
  any path that exists under $WORLD/serve/HOST/
                                     that file (for release manifests and the like)
  anything else                      a small page titled by ?title=..., which
                                     reports "loaded" and runs the step loop

Page responses (console, small page) take these query parameters:
  title=TEXT             the document title of the small page
  header=NAME:VALUE      an extra response header, repeatable (for example a
                         Content-Security-Policy)
  status=NNN             the response status
  redirect=URL           answer 302 with this Location instead of a page
  cut=1                  promise a long body, send a little of it and close
                         the connection (a download that fails half-way)
  hold=NAME              answer only once the test releases NAME (at most
                         after HOLD_SECONDS)

The control server (plain HTTP on 127.0.0.1:CONTROL_PORT, not logged):
  POST /control/step   {"code": JS, "target": {...}} -> {"id": N}
  POST /control/cancel {"id": N}                     -> {"cancelled": bool}
  POST /control/reset                                drops every queued step
                                                     and releases every hold
  POST /control/release {"name": NAME}               answers the requests held as NAME
  GET  /control/pending                              the queued steps
  POST /control/service {"state": STATE}             port 443 as the program sees
                                                     it: "up", "down" (nothing
                                                     listens: connections are
                                                     refused) or "rogue" (a
                                                     certificate nothing trusts)

A step's code is the body of an async JavaScript function. The page that takes
it reports {"event": "step", "step": N, "ok": true, "value": ...} or
{"event": "step", "step": N, "ok": false, "error": "..."} through /report.
A target selects the pages that may take the step; every given key must
match: "page" (the page id of its reports), "role" ("main" for a top-level
page without opener, "popup" for a page with an opener, "frame"), "host",
"href" (a prefix of location.href).
"""

import argparse
import json
import mimetypes
import os
import select
import ssl
import sys
import threading
import time
import urllib.parse
from html import escape
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

APEX = "harrowlight.cloud"
FIXTURE_DIR = Path(__file__).resolve().parent / "fixture"
STEP_POLL_SECONDS = 20
HOLD_SECONDS = 60


class JsonLines:
    """An append-only file of JSON lines, written whole under a lock."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        Path(path).touch()

    def append(self, record):
        line = json.dumps(record, ensure_ascii=False) + "\n"
        with self.lock, open(self.path, "a", encoding="utf-8") as f:
            f.write(line)


class StepQueue:
    def __init__(self):
        self.cond = threading.Condition()
        self.pending = []
        self.next_id = 1

    def add(self, code, target):
        with self.cond:
            step = {"id": self.next_id, "code": code, "target": target or {}}
            self.next_id += 1
            self.pending.append(step)
            self.cond.notify_all()
            return step["id"]

    def cancel(self, step_id):
        with self.cond:
            before = len(self.pending)
            self.pending = [s for s in self.pending if s["id"] != step_id]
            return len(self.pending) != before

    def reset(self):
        with self.cond:
            self.pending = []

    def requeue(self, step):
        with self.cond:
            self.pending.insert(0, step)
            self.cond.notify_all()

    def take(self, page, timeout, gone):
        """The first queued step for page, or None after timeout or once
        gone() says that the page has given up waiting."""
        def first_match():
            for step in self.pending:
                if matches(step["target"], page):
                    return step
            return None

        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                step = first_match()
                # A page that navigated away has dropped its poll; the step
                # must stay for the page that replaces it.
                if gone():
                    return None
                if step is not None:
                    self.pending.remove(step)
                    return step
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.cond.wait(min(remaining, 0.25))

    def snapshot(self):
        with self.cond:
            return list(self.pending)


class Holds:
    """Named gates that held responses wait at until the test opens them."""

    def __init__(self):
        self.lock = threading.Lock()
        self.gates = {}

    def gate(self, name):
        with self.lock:
            return self.gates.setdefault(name, threading.Event())

    def release(self, name):
        self.gate(name).set()

    def reset(self):
        with self.lock:
            gates, self.gates = self.gates, {}
        for gate in gates.values():
            gate.set()


def matches(target, page):
    for key in ("page", "role", "host"):
        if key in target and target[key] != page.get(key):
            return False
    if "href" in target and not page.get("href", "").startswith(target["href"]):
        return False
    return True


class SiteHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FixtureConsole/1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.handle_any()

    do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = do_PATCH = do_GET

    def handle_any(self):
        world = self.server.world
        host_header = (self.headers.get("Host") or "").lower()
        host = host_header if host_header.startswith("[") else host_header.rsplit(":", 1)[0]
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        world.requests.append({
            "time": time.time(),
            "scheme": self.server.scheme,
            "port": self.server.server_address[1],
            "host": host,
            "method": self.command,
            "path": self.path,
            "headers": dict(self.headers.items()),
        })

        if self.command == "OPTIONS":
            return self.send(204)
        if url.path == "/report" and self.command == "POST":
            try:
                record = json.loads(body.decode("utf-8"))
                if not isinstance(record, dict):
                    record = {"value": record}
            except ValueError:
                record = {"raw": body.decode("utf-8", "replace")}
            record["host"] = host
            world.reports.append(record)
            return self.send(204)
        if url.path == "/next-step":
            page = {k: v[0] for k, v in query.items()}
            page["host"] = host
            step = world.steps.take(page, STEP_POLL_SECONDS, self.client_gone)
            if step is None:
                return self.send(204)
            try:
                return self.send(200, json.dumps(step).encode(), "application/json")
            except OSError:
                world.steps.requeue(step)
                raise
        if url.path.startswith("/fixture/"):
            return self.send_file(FIXTURE_DIR, url.path[len("/fixture/"):])
        if self.send_file(world.dir / "serve" / host, url.path.lstrip("/"), missing_ok=True):
            return
        if url.path == "/favicon.ico":
            return self.send(404)
        return self.send_page(host, url.path, query)

    def client_gone(self):
        """True once the client closed or reset the connection. A client
        that waits for an answer sends nothing more, so anything to read
        means that it has gone."""
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
        except (OSError, ValueError):
            return True
        return bool(readable)

    def send_page(self, host, path, query):
        status = int(query.get("status", ["200"])[0])
        extra = []
        for header in query.get("header", []):
            name, _, value = header.partition(":")
            extra.append((name.strip(), value.strip()))
        if "hold" in query:
            self.server.world.holds.gate(query["hold"][0]).wait(HOLD_SECONDS)
        if "redirect" in query:
            return self.send(302, extra=extra + [("Location", query["redirect"][0])])
        if "cut" in query:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
            return True
        if host == APEX and path == "/services":
            content = (FIXTURE_DIR / "console.html").read_bytes()
        else:
            title = query.get("title", [f"Fixture page {host}{path}"])[0]
            content = PAGE.format(title=escape(title), where=escape(f"{host}{path}")).encode()
        return self.send(status, content, "text/html; charset=utf-8", extra)

    def send_file(self, root, relative, missing_ok=False):
        """Sends a file below root; False when there is none and missing_ok."""
        root = Path(root).resolve()
        path = (root / urllib.parse.unquote(relative)).resolve()
        if root not in path.parents or not path.is_file():
            return False if missing_ok else self.send(404)
        kind = mimetypes.guess_type(path.name)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind in ("application/javascript", "application/json"):
            kind += "; charset=utf-8"
        return self.send(200, path.read_bytes(), kind)

    def send(self, status, content=b"", kind=None, extra=()):
        self.send_response(status)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "*")
        if kind:
            self.send_header("Content-Type", kind)
        for name, value in extra:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        if self.command != "HEAD" and status not in (204, 304):
            self.wfile.write(content)
        return True


PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>{title}</title>
<script src="/fixture/steps.js"></script></head>
<body><h1>{title}</h1><p>{where}</p></body></html>
"""


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        if self.path == "/control/pending":
            return self.answer(200, self.server.world.steps.snapshot())
        return self.answer(404, {"error": "no such control"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        try:
            request = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            return self.answer(400, {"error": "body is not JSON"})
        steps = self.server.world.steps
        if self.path == "/control/step":
            return self.answer(200, {"id": steps.add(request["code"], request.get("target"))})
        if self.path == "/control/cancel":
            return self.answer(200, {"cancelled": steps.cancel(request["id"])})
        if self.path == "/control/reset":
            steps.reset()
            self.server.world.holds.reset()
            return self.answer(200, {})
        if self.path == "/control/release":
            self.server.world.holds.release(request["name"])
            return self.answer(200, {})
        if self.path == "/control/service":
            if request.get("state") not in ("up", "down", "rogue"):
                return self.answer(400, {"error": "state is up, down or rogue"})
            self.server.world.service.set(request["state"])
            return self.answer(200, {})
        return self.answer(404, {"error": "no such control"})

    def answer(self, status, value):
        content = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        self.wfile.write(content)


class Server(ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, address, handler, world, scheme, tls=None):
        self.world = world
        self.scheme = scheme
        self.tls = tls
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        if self.tls is None:
            return super().finish_request(request, client_address)
        # The handshake runs here, in the connection's own thread, so that a
        # client that stalls in it does not hold up the accepting thread.
        handshake.sni = None
        try:
            request.settimeout(30)
            connection = self.tls.wrap_socket(request, server_side=True)
            connection.settimeout(None)
        except (ssl.SSLError, OSError) as error:
            self.world.requests.append({
                "time": time.time(), "scheme": self.scheme,
                "port": self.server_address[1], "sni": handshake.sni,
                "tls_error": str(error),
            })
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        finally:
            try:
                connection.close()
            except OSError:
                pass


# The name the client asked for in its handshake, per connection thread.
handshake = threading.local()


def remember_sni(connection, name, context):
    handshake.sni = name


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.sni_callback = remember_sni
    return context


class World:
    def __init__(self, directory):
        self.dir = Path(directory)
        self.requests = JsonLines(self.dir / "requests.log")
        self.reports = JsonLines(self.dir / "reports.log")
        self.steps = StepQueue()
        self.holds = Holds()
        self.service = None


class ServiceSwitch:
    """Port 443: up, down (no listener at all) or with a rogue certificate."""

    def __init__(self, make_server, trusted, rogue):
        self.make_server = make_server
        self.trusted = trusted
        self.rogue = rogue
        self.lock = threading.Lock()
        self.server = None
        self.start()

    def start(self):
        self.server = self.make_server()
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def set(self, state):
        with self.lock:
            if state == "down":
                if self.server is not None:
                    self.server.shutdown()
                    self.server.server_close()
                    self.server = None
                return
            if self.server is None:
                self.start()
            self.server.tls = self.rogue if state == "rogue" else self.trusted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--world", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--untrusted-cert", required=True)
    parser.add_argument("--untrusted-key", required=True)
    parser.add_argument("--control-port", type=int, default=8765)
    parser.add_argument("--address", default="127.0.0.1")
    args = parser.parse_args()

    world = World(args.world)
    trusted = tls_context(args.cert, args.key)
    rogue = tls_context(args.untrusted_cert, args.untrusted_key)
    world.service = ServiceSwitch(lambda: Server((args.address, 443), SiteHandler, world, "https", trusted),
                                  trusted, rogue)
    servers = [
        Server((args.address, 8443), SiteHandler, world, "https", tls_context(args.cert, args.key)),
        Server((args.address, 8444), SiteHandler, world, "https", rogue),
        Server((args.address, 80), SiteHandler, world, "http"),
        Server((args.address, args.control_port), ControlHandler, world, "control"),
    ]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    (world.dir / "server.ready").write_text(str(os.getpid()))
    print("fixture server ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
