#!/usr/bin/env python3
"""Attack benchmark: the heaviest page input the program accepts, and how the window fares
meanwhile. One program start serves every phase; the page runs a phase when the harness
grants it its turn:

  decode  eight progressive JPEGs at once, each 2048 x 2048 with the most scans allowed
  rgba    the pixels of a 2048 x 2048 image, four times at once (64 MB of answer each)
  menus   a menu bar of 300 icon items sharing a 2048 x 2048 picture and one icon item
          placed 3,000 times, whose text changes 20 times

A phase first makes what it needs (not timed; the menu bar of 3,300 items is built then),
then marks the start of its attack. From the mark until the phase is done, the harness pings
the window (_NET_WM_PING, which the toolkit answers from the UI thread's event loop) every
20 ms and keeps the slowest answer; the page calls a native getter (window innerSize) over
and over and keeps the slowest round trip (not held in the rgba phase, where the page itself
is busy reading its answers, not the UI). Targets:
every ping and every getter answered within 100 ms, and the program's peak resident memory
(VmHWM) at most 300 MB. Exits 1 when a target is missed or a phase fails.

  bench/attack/run.py [--rounds N] [--build-dir DIR] [--skip-build] [--phases decode,rgba]
  bench/attack/run.py --program P --cert-dir D --port N   (a program built elsewhere, e.g.
                                                         the dev build's e2e program)

Builds first (unless --skip-build or --program), the same build as bench/bridge/run.py.
"""

import argparse
import contextlib
import ctypes
import ctypes.util
import importlib.util
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "demo"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402  (Xvfb, the desktop environment, the listener port wait)
import server as demo_server  # noqa: E402


def _load(name, path):
    module_spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, path))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


app_bench = _load("app_bench", "bench/app/run.py")
bridge_bench = _load("bridge_bench", "bench/bridge/run.py")

PORT = app_bench.PORT
PHASES = ("decode", "rgba", "menus")
GETTER_PHASES = ("decode", "menus")
MAX_DELAY_MS = 100
MAX_RSS_MB = 300
PING_EVERY = 0.02


class Turns:
    """Which phase the page runs next: a page asks for round n and waits for it."""

    def __init__(self):
        self._cond = threading.Condition()
        self._granted = {}
        self._stopped = False

    def grant(self, round_, phase):
        with self._cond:
            self._granted[round_] = phase
            self._cond.notify_all()

    def stop(self):
        with self._cond:
            self._stopped = True
            self._cond.notify_all()

    def wait(self, round_, timeout=300):
        with self._cond:
            self._cond.wait_for(lambda: self._stopped or round_ in self._granted, timeout)
            if round_ in self._granted and not self._stopped:
                return {"phase": self._granted[round_]}
            return {"stop": True}


class AttackHandler(demo_server.Handler):
    """The demo server, but /app/ is the attack page and /bench/turn hands out phases."""

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/app/":
            with open(os.path.join(HERE, "page.html"), "rb") as f:
                return self._send(200, f.read(), "text/html; charset=utf-8")
        if parsed.path == "/bench/mark":
            round_ = int(urllib.parse.parse_qs(parsed.query).get("round", ["-1"])[0])
            self.server.events.add({"kind": "mark", "round": round_})
            return self._send(204, b"", "text/plain")
        if parsed.path == "/bench/turn":
            round_ = int(urllib.parse.parse_qs(parsed.query).get("round", ["-1"])[0])
            turn = self.server.turns.wait(round_)
            with contextlib.suppress(OSError):  # the page may be gone by then
                self._send(200, json.dumps(turn).encode(), "application/json")
            return None
        return super().do_GET()


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", harness._XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class Pinger:
    """_NET_WM_PING through libX11, as a window manager sends it: the toolkit sends the
    event back to the root window from its event loop, so the time to the answer is how long
    the UI thread kept its events waiting."""

    CLIENT_MESSAGE = 33
    SUBSTRUCTURE = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask

    def __init__(self, display_name, window):
        x11 = self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        self.window = window
        self.root = x11.XDefaultRootWindow(self.display)
        self.protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.ping_atom = x11.XInternAtom(self.display, b"_NET_WM_PING", 0)
        # No window manager runs under Xvfb, so the root's redirect is free to take.
        x11.XSelectInput(self.display, self.root, self.SUBSTRUCTURE)
        self.serial = 0

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def ping(self, timeout=30):
        """Seconds until the window answered a ping."""
        self.serial += 1
        event = _XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = self.window
        event.xclient.message_type = self.protocols
        event.xclient.format = 32
        event.xclient.data[0] = self.ping_atom
        event.xclient.data[1] = self.serial  # the timestamp, which comes back as it went
        event.xclient.data[2] = self.window
        start = time.monotonic()
        self.x11.XSendEvent(self.display, self.window, 0, 0, ctypes.byref(event))
        self.x11.XFlush(self.display)
        fd = self.x11.XConnectionNumber(self.display)
        while time.monotonic() - start < timeout:
            while self.x11.XPending(self.display):
                got = _XEvent()
                self.x11.XNextEvent(self.display, ctypes.byref(got))
                if (got.xclient.type == self.CLIENT_MESSAGE and
                        got.xclient.data[0] == self.ping_atom and
                        got.xclient.data[1] == self.serial):
                    return time.monotonic() - start
            select.select([fd], [], [], 0.01)
        raise RuntimeError("the window answered no ping for %d s" % timeout)


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=3, help="times each phase runs (default 3)")
    parser.add_argument("--build-dir", default=app_bench.BUILD)
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--program", help="run this program instead of the bench build's")
    parser.add_argument("--cert-dir", help="the demo certificate the program trusts")
    parser.add_argument("--port", type=int, default=PORT, help="the program's web app port")
    parser.add_argument("--phases", default=",".join(PHASES),
                        help="the phases to run, comma-separated (default all)")
    args = parser.parse_args()
    phases = [p for p in PHASES if p in args.phases.split(",")]
    build_dir = os.path.abspath(args.build_dir)
    os.makedirs(build_dir, exist_ok=True)

    cert, key = demo_server.make_cert(args.cert_dir or os.path.join(build_dir, "cert"))
    if not args.skip_build and not args.program:
        bridge_bench.build(build_dir, cert)
    program = args.program or os.path.join(build_dir, "tovra-desktop")

    worst = {phase: {"ping_ms": 0.0, "getter_ms": 0.0} for phase in PHASES}
    failure = None
    with contextlib.ExitStack() as stack:
        home = tempfile.mkdtemp(prefix="tovra-bench-attack-")
        stack.callback(shutil.rmtree, home, True)
        xvfb = harness.Xvfb()
        stack.callback(xvfb.stop)
        server = demo_server.DemoServer(cert, key, "127.0.0.1", args.port)
        server.httpd.RequestHandlerClass = AttackHandler
        turns = server.httpd.turns = Turns()
        server.start()
        stack.callback(server.stop)
        stack.callback(turns.stop)
        harness.wait_until_port_free(harness.AUTH_PORT)
        proc = bridge_bench.start([program], xvfb.display, home)
        stack.callback(bridge_bench.stop, proc)

        env = harness.desktop_env(xvfb.display, home)
        window = None
        deadline = time.monotonic() + 60
        while window is None and time.monotonic() < deadline:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^%s$" % harness.TITLE], env=env, capture_output=True, text=True)
            window = int(out.stdout.split()[0]) if out.stdout.split() else None
            time.sleep(0.2)
        if window is None:
            raise RuntimeError("the program's window did not appear")
        pinger = Pinger(xvfb.display, window)
        stack.callback(pinger.close)

        round_ = 0
        for _ in range(args.rounds):
            for phase in phases:
                turns.grant(round_, phase)
                marked = False
                while True:
                    event = server.events.wait_for(
                        lambda e, r=round_: e.get("kind") == "beacon" and (
                            e.get("event") == "bench-error" or e.get("round") == r), 0)
                    if event is not None:
                        break
                    marked = marked or server.events.wait_for(
                        lambda e, r=round_: e.get("kind") == "mark" and e["round"] == r,
                        0) is not None
                    delay = pinger.ping() * 1000
                    if marked:
                        worst[phase]["ping_ms"] = max(worst[phase]["ping_ms"], delay)
                    time.sleep(PING_EVERY)
                if event.get("event") == "bench-error":
                    failure = event.get("error")
                    break
                if phase in GETTER_PHASES:
                    worst[phase]["getter_ms"] = max(worst[phase]["getter_ms"],
                                                    event["getter"]["worst_ms"])
                # The peak so far, after the phase: which phase raised it.
                worst[phase]["peak_mb"] = max(worst[phase].get("peak_mb", 0.0),
                                              peak_rss_mb(proc.pid))
                round_ += 1
            if failure:
                break
        peak = peak_rss_mb(proc.pid)
        turns.stop()

    met = failure is None and peak <= MAX_RSS_MB
    print("Page input attacks, the slowest of %d rounds (targets: %d ms, %d MB)" % (
        args.rounds, MAX_DELAY_MS, MAX_RSS_MB))
    print("%-8s %10s %10s %12s" % ("phase", "ping ms", "getter ms", "peak MB after"))
    for phase in phases:
        figures = worst[phase]
        phase_met = figures["ping_ms"] <= MAX_DELAY_MS and figures["getter_ms"] <= MAX_DELAY_MS
        met = met and phase_met
        print("%-8s %10.1f %10s %12.0f  %s" % (
            phase, figures["ping_ms"],
            "%.1f" % figures["getter_ms"] if phase in GETTER_PHASES else "-",
            figures.get("peak_mb", 0.0), "met" if phase_met else "MISSED"))
    print("peak resident memory of the program: %.0f MB  %s" % (
        peak, "met" if peak <= MAX_RSS_MB else "MISSED"))
    if failure:
        print("a phase failed: " + failure)
    with open(os.path.join(build_dir, "attack-results.json"), "w") as f:
        json.dump({"rounds": args.rounds, "phases": worst, "peak_rss_mb": peak}, f, indent=2)
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
