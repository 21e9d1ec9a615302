#!/usr/bin/env python3
"""The demo web app's HTTPS server: a stand-in for the remote web app, for the demo, the
end-to-end tests and the benchmarks. Python standard library only.

Serves demo/app/ under /app/ and records what the pages report. Pages POST a JSON object to
/beacon (their address after each load and fragment change, what the desktop handed them);
every beacon and every request is kept as an event, with the time it arrived, so a test or
benchmark that runs the server in-process can wait for them.

  server.py --cert CERT --key KEY [--host 127.0.0.1] [--port 18443] [--make-cert DIR]

--make-cert DIR writes DIR/cert.pem and DIR/key.pem (a self-signed certificate for
127.0.0.1, 127.0.0.2 and the names in CERT_NAMES, made with openssl) if they do not exist
yet, and exits.
"""

import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

APP_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "app")
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
}


# The names the certificate is for: the two loopback hosts, and two names under the
# reserved .invalid domain that a test's stand-in for a hostile proxy answers for (the
# packaged-asset host, and another one that nothing refuses).
CERT_NAMES = "IP:127.0.0.1,IP:127.0.0.2,DNS:assets.tovra.invalid,DNS:proxy-check.tovra.invalid"


def make_cert(directory):
    """Writes a self-signed certificate and key for CERT_NAMES, unless there is one already."""
    os.makedirs(directory, exist_ok=True)
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    if os.path.exists(cert) and os.path.exists(key):
        names = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-ext",
                                "subjectAltName"], capture_output=True, text=True).stdout
        if "proxy-check.tovra.invalid" in names:
            return cert, key
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
         "-days", "3650", "-subj", "/CN=Tovra demo web app",
         "-addext", "subjectAltName=" + CERT_NAMES,
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Events:
    """What the server saw, in order, shared between the server threads and a waiter."""

    def __init__(self):
        self._items = []
        self._cond = threading.Condition()

    def add(self, item):
        item["time"] = time.monotonic()
        with self._cond:
            self._items.append(item)
            self._cond.notify_all()

    def snapshot(self):
        with self._cond:
            return list(self._items)

    def wait_for(self, predicate, timeout):
        """The first event matching predicate, waiting up to timeout seconds; else None."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for item in self._items:
                    if predicate(item):
                        return item
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self._cond.wait(left)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TovraDemo/1"
    timeout = 30  # a client that goes quiet mid-request lets its thread go

    def log_message(self, fmt, *args):  # quiet: events are the record
        if self.server.verbose:
            sys.stderr.write("demo: " + (fmt % args) + "\n")

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        self.server.events.add({"kind": "request", "method": "GET", "path": self.path,
                                "host": self.headers.get("Host", "")})
        path = parsed.path
        take_stall = getattr(self.server, "take_stall", None)  # a plain test server has none
        if take_stall and take_stall(path):
            # Answer nothing and keep the connection open, as a lost or stuck request would.
            self.server.events.add({"kind": "stalled", "path": self.path})
            self.server.stopping.wait(60)
            self.close_connection = True
            return
        status = getattr(self.server, "statuses", {}).get(path)  # a plain test server has none
        if status:
            # A gateway in front of the web app answering for it (a test's outage).
            return self._send(status, b"<h1>%d</h1><p>The gateway has no answer.</p>" % status,
                              CONTENT_TYPES[".html"])
        if path == "/" or path == "/app":
            return self._redirect("/app/")
        if not path.startswith("/app/"):
            return self._send(404, b"not found", "text/plain")
        if path == "/app/redirect":
            # A redirect to another path of this server, for pages that test redirects.
            target = urllib.parse.parse_qs(parsed.query).get("to", [""])[0]
            if not target.startswith("/") or target.startswith("//"):
                return self._send(400, b"bad redirect", "text/plain")
            return self._redirect(target)
        if path == "/app/download":
            # A file the browser saves rather than shows, under the name the query gives.
            query = urllib.parse.parse_qs(parsed.query)
            name = query.get("name", ["download.txt"])[0]
            if "session" in query and "tovra_session=1" not in self.headers.get("Cookie", ""):
                # A signed-in user's file: without the web app's cookie, as a browser of its
                # own would ask, the server refuses it.
                return self._send(403, b"forbidden", "text/plain")
            body = ("tovra download: %s\n" % name).encode("utf-8")
            return self._send(200, body, "application/octet-stream", {
                "Content-Disposition": "attachment; filename*=UTF-8''" +
                                       urllib.parse.quote(name, safe="")})
        name = self.server.page_overrides.get(path) or path[len("/app/"):] or "index.html"
        if "/" in name or name.startswith("."):
            return self._send(404, b"not found", "text/plain")
        file = os.path.join(APP_DIR, name)
        if not os.path.isfile(file):
            return self._send(404, b"not found", "text/plain")
        with open(file, "rb") as f:
            body = f.read()
        self._send(200, body, CONTENT_TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length else b""
        if self.path != "/beacon":
            return self._send(404, b"not found", "text/plain")
        try:
            report = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return self._send(400, b"bad beacon", "text/plain")
        if not isinstance(report, dict):
            return self._send(400, b"bad beacon", "text/plain")
        report["kind"] = "beacon"
        report["host"] = self.headers.get("Host", "")
        self.server.events.add(report)
        if self.server.verbose:
            sys.stderr.write("demo: page reports %s\n" % json.dumps(report, ensure_ascii=False))
        self._send(204, b"", "text/plain")

    def _redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def _send(self, status, body, content_type, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for header, value in (headers or {}).items():
            self.send_header(header, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if body:
            self.wfile.write(body)


class TlsServer(http.server.ThreadingHTTPServer):
    """HTTPS with the TLS handshake in each connection's own thread, bounded in time.

    Wrapping the listening socket instead would run every handshake inside accept() on the
    one serving thread, so a single client that connects and stalls (a page process killed
    mid-handshake, a speculative connection) would hold every later visitor up.
    """

    daemon_threads = True
    handshake_timeout = 10

    def __init__(self, address, handler, context):
        self.tls_context = context
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        request.settimeout(self.handshake_timeout)
        try:
            tls = self.tls_context.wrap_socket(request, server_side=True)
        except OSError as error:
            self.events.add({"kind": "handshake-failed", "error": str(error)})
            return
        try:
            tls.settimeout(None)
            super().finish_request(tls, client_address)
        finally:
            tls.close()


class DemoServer:
    """The HTTPS demo server on host:port, serving from its own thread until stop()."""

    def __init__(self, cert, key, host="127.0.0.1", port=18443, verbose=False, events=None):
        self.events = events or Events()
        # Path -> file of app/ served there instead (a test's page at the base address).
        self.page_overrides = {}
        # Path -> HTTP status answered there instead, as a gateway would (a test's outage).
        self.statuses = {}
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd = TlsServer((host, port), Handler, context)
        self.httpd.events = self.events
        self.httpd.page_overrides = self.page_overrides
        self.httpd.statuses = self.statuses
        # Path -> how many more requests for it get no answer (a test's stuck load).
        self.stalls = {}
        self._stalls_lock = threading.Lock()
        self.httpd.take_stall = self._take_stall
        self.httpd.stopping = threading.Event()
        self.httpd.verbose = verbose
        self.port = self.httpd.server_address[1]
        self.base = "https://%s:%d/app/" % (host, self.port)
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def _take_stall(self, path):
        with self._stalls_lock:
            left = self.stalls.get(path, 0)
            if left:
                self.stalls[path] = left - 1
            return left > 0

    def stop(self):
        self.httpd.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def beacons(self):
        return [e for e in self.events.snapshot() if e.get("kind") == "beacon"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=18443)
    parser.add_argument("--make-cert", metavar="DIR")
    args = parser.parse_args()
    if args.make_cert:
        make_cert(args.make_cert)
        return 0
    if not args.cert or not args.key:
        parser.error("--cert and --key are required")
    server = DemoServer(args.cert, args.key, args.host, args.port, verbose=True).start()
    sys.stderr.write("demo: serving %s\n" % server.base)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        pass
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
