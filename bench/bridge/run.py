#!/usr/bin/env python3
"""Page command round-trip benchmark: get_csrf_state and the window and web view getters
(inner_size, outer_position, is_maximized, scale_factor, webview_size) from the web app page
through the program's page API, web process module and bridge and back, against
the engine's floor (a bare script message handler with reply in a minimal WebKitGTK program,
floor_window.cpp), both on the same page from the same local HTTPS demo server, in the same
run.

Both programs run side by side on one Xvfb display. The harness grants the pages turns in
alternation (the order flips every round); a turn is --batches passes over the commands, each
a batch of --calls sequential calls of one command (each awaited before the next; the page
clock is too coarse for one call), timed in the page. Short turns, many rounds: a load from
outside comes and goes within seconds, and each round's two turns share it. A round's figure per program and command is its median
batch time / calls; after --warmup rounds, the figures are the medians over --runs rounds, and
the ratio is the median of each round's ours / floor (the two turns of a round are back to
back, so a load that comes and goes weighs on both alike). Target, for each command:
ours <= 1.25x the floor. Every answer is checked (ours must be the state token the program
handed the page, then sizes, a position, a bool and a scale).
Exits 1 when the target is missed or an answer is wrong.

  bench/bridge/run.py [--runs N] [--build-dir DIR] [--skip-build]

Builds first (unless --skip-build): a bench (Release) build pointed at the demo server,
trusting its certificate, which needs TOVRA_DEV_BUILD (as bench/app/run.py does).
"""

import argparse
import contextlib
import importlib.util
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "demo"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402  (Xvfb, the desktop environment, the listener port wait)
import server as demo_server  # noqa: E402


def _load_app_bench():
    module_spec = importlib.util.spec_from_file_location("app_bench", os.path.join(ROOT, "bench", "app",
                                                                            "run.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


app_bench = _load_app_bench()

# The program's address is built in: the bench build and demo server port are the whole-program
# benchmark's, so that one build serves both.
PORT = app_bench.PORT
TARGET = 1.25
PROGRAMS = ("ours", "floor")
COMMANDS = ("get_csrf_state", "inner_size", "outer_position", "is_maximized", "scale_factor",
            "webview_size")


def build(build_dir, cert):
    base = "https://127.0.0.1:%d/app/" % PORT
    subprocess.run(["cmake", "--preset", "bench", "-B", build_dir, "-DTOVRA_DEV_BUILD=ON",
                    app_bench.RELEASE_FLAGS, "-DTOVRA_WEB_APP_BASE=" + base,
                    "-DTOVRA_DEV_TRUSTED_CERT=" + cert],
                   check=True, cwd=ROOT, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "tovra-desktop",
                    "tovra_bench_bridge_floor", "-j2"], check=True, cwd=ROOT)


class Turns:
    """Whose turn it is: a page asks for round n and waits until the harness grants it."""

    def __init__(self):
        self._cond = threading.Condition()
        self._granted = {}
        self._stopped = False
        self.batches = 5
        self.calls = 200

    def grant(self, who, round_):
        with self._cond:
            self._granted[who] = round_
            self._cond.notify_all()

    def stop(self):
        with self._cond:
            self._stopped = True
            self._cond.notify_all()

    def wait(self, who, round_, timeout=120):
        with self._cond:
            self._cond.wait_for(lambda: self._stopped or self._granted.get(who) == round_,
                                timeout)
            if self._granted.get(who) == round_ and not self._stopped:
                return {"batches": self.batches, "calls": self.calls}
            return {"stop": True}


class BenchHandler(demo_server.Handler):
    """The demo server, but /app/ is the benchmark page and /bench/turn hands out turns."""

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/app/":
            with open(os.path.join(HERE, "page.html"), "rb") as f:
                return self._send(200, f.read(), "text/html; charset=utf-8")
        if parsed.path == "/bench/turn":
            query = urllib.parse.parse_qs(parsed.query)
            turn = self.server.turns.wait(query.get("who", [""])[0],
                                          int(query.get("round", ["-1"])[0]))
            with contextlib.suppress(OSError):  # the page may be gone by then
                self._send(200, json.dumps(turn).encode(), "application/json")
            return None
        return super().do_GET()


def start(command, display, home):
    env = harness.desktop_env(display, home)
    log = open(os.path.join(home, "stderr.txt"), "wb")
    proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=log, start_new_session=True)
    log.close()
    return proc


def stop(proc):
    with contextlib.suppress(ProcessLookupError):
        os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        pass
    # The engine's helper processes are in the same group.
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(proc.pid, signal.SIGKILL)
    proc.wait()


def cpu_seconds(root):
    """CPU time (user + system) so far of root's process tree, by process name."""
    tick = os.sysconf("SC_CLK_TCK")
    times = {}
    for pid in app_bench.process_tree(root):
        try:
            with open("/proc/%d/stat" % pid) as f:
                head, tail = f.read().rsplit(")", 1)
        except OSError:
            continue
        name = head.split("(", 1)[1]
        fields = tail.split()
        times[name] = times.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / tick
    return times


def check_answers(report):
    """An error text when a turn's answers were wrong, else None."""
    if report.get("bad"):
        return "%s: %d answers had the wrong shape (last: %r)" % (report["who"], report["bad"],
                                                                  report.get("last"))
    if report["who"] == "ours":
        match = re.search(r"#csrf_state=([0-9a-f]{64})$", report.get("href", ""))
        token = report.get("last", {}).get("get_csrf_state")
        if not match or match.group(1) != token:
            return "get_csrf_state answered %r, not the page's state token (%s)" % (
                token, report.get("href"))
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=31, help="measured rounds (default 31)")
    parser.add_argument("--warmup", type=int, default=3, help="rounds left out (default 3)")
    parser.add_argument("--batches", type=int, default=3, help="passes per turn (default 3)")
    parser.add_argument("--calls", type=int, default=100, help="calls per batch (default 100)")
    parser.add_argument("--build-dir", default=app_bench.BUILD)
    parser.add_argument("--skip-build", action="store_true")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build_dir)

    cert, key = demo_server.make_cert(os.path.join(build_dir, "cert"))
    if not args.skip_build:
        build(build_dir, cert)
    base = "https://127.0.0.1:%d/app/" % PORT
    commands = {
        "ours": [os.path.join(build_dir, "tovra-desktop")],
        "floor": [os.path.join(build_dir, "bench", "bridge", "tovra_bench_bridge_floor"), base,
                  cert],
    }

    samples = {command: {who: [] for who in PROGRAMS} for command in COMMANDS}
    failure = None
    with contextlib.ExitStack() as stack:
        home = tempfile.mkdtemp(prefix="tovra-bench-bridge-")
        stack.callback(shutil.rmtree, home, True)
        xvfb = harness.Xvfb()
        stack.callback(xvfb.stop)
        server = demo_server.DemoServer(cert, key, "127.0.0.1", PORT)
        server.httpd.RequestHandlerClass = BenchHandler
        turns = server.httpd.turns = Turns()
        turns.batches, turns.calls = args.batches, args.calls
        server.start()
        stack.callback(server.stop)
        stack.callback(turns.stop)
        # The program's sign-in listener has a fixed port; another run may hold it.
        harness.wait_until_port_free(harness.AUTH_PORT)
        procs = {}
        for who in PROGRAMS:
            own_home = os.path.join(home, who)
            os.makedirs(own_home)
            procs[who] = start(commands[who], xvfb.display, own_home)
            stack.callback(stop, procs[who])

        def wait_for_report(who, round_):
            event = server.events.wait_for(
                lambda e: e.get("kind") == "beacon" and e.get("who") == who and (
                    e.get("event") == "bench-error" or e.get("round") == round_), 120)
            if event is None:
                with open(os.path.join(home, who, "stderr.txt"), "rb") as f:
                    raise RuntimeError("no report from %s for round %d; its stderr: %s" % (
                        who, round_, f.read().decode("utf-8", "replace")[-2000:]))
            if event.get("event") == "bench-error":
                raise RuntimeError("%s: %s" % (who, event.get("error")))
            return event

        cpu_before = {}
        for round_ in range(args.warmup + args.runs):
            if round_ == args.warmup:
                cpu_before = {who: cpu_seconds(procs[who].pid) for who in PROGRAMS}
            order = PROGRAMS if round_ % 2 == 0 else tuple(reversed(PROGRAMS))
            for who in order:
                turns.grant(who, round_)
                report = wait_for_report(who, round_)
                failure = failure or check_answers(report)
                if round_ >= args.warmup:
                    for command in COMMANDS:
                        samples[command][who].append(
                            statistics.median(report["times"][command]) / args.calls)
        # Where the time goes: CPU per call of each program's processes over the measured runs.
        measured_calls = args.runs * args.batches * args.calls * len(COMMANDS)
        cpu = {}
        for who in PROGRAMS:
            after = cpu_seconds(procs[who].pid)
            cpu[who] = {name: (after[name] - cpu_before[who].get(name, 0.0)) / measured_calls * 1e6
                        for name in after}
        # Nobody waits for a turn once the runs are over.
        turns.stop()

    results = {}
    met = True
    print("Page command round trips, median of %d runs (%d batches of %d calls each, "
          "after %d warm-up runs)" % (args.runs, args.batches, args.calls, args.warmup))
    print("%-16s %10s %10s %8s %8s  %s" % ("command", "ours us", "floor us", "ratio",
                                          "target", ""))
    for command in COMMANDS:
        ours_runs, floor_runs = samples[command]["ours"], samples[command]["floor"]
        ours = statistics.median(ours_runs)
        floor = statistics.median(floor_runs)
        ratio = statistics.median(o / f for o, f in zip(ours_runs, floor_runs))
        met = met and ratio <= TARGET
        results[command] = {"ms_per_call": samples[command], "ours_ms": ours, "floor_ms": floor,
                            "ratio": ratio}
        print("%-16s %10.1f %10.1f %7.3fx %7.2fx  %s" % (
            command, ours * 1000, floor * 1000, ratio, TARGET,
            "met" if ratio <= TARGET else "MISSED"))
    floor_all = samples["get_csrf_state"]["floor"]
    print("floor over the runs: %.1f to %.1f us per call" % (min(floor_all) * 1000,
                                                            max(floor_all) * 1000))
    for who in PROGRAMS:
        print("%-8s CPU us per call: %s" % (who, ", ".join(
            "%s %.0f" % (name, us) for name, us in sorted(cpu[who].items()) if us >= 0.5)))
    if failure:
        print("wrong answer: " + failure)
    with open(os.path.join(build_dir, "bridge-results.json"), "w") as f:
        json.dump({"runs": args.runs, "batches": args.batches, "calls": args.calls,
                   "commands": results, "cpu_us_per_call": cpu}, f, indent=2)
    return 0 if met and not failure else 1


if __name__ == "__main__":
    sys.exit(main())
