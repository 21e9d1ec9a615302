#!/usr/bin/env python3
"""Whole-program benchmark: Tovra Desktop against a bare WebKitGTK window (the engine's own
floor) on the same demo page, in one run: the bare window as the engine paints by default,
and the bare window painting the way the program does (--cpu-painting: no hardware
acceleration, no WebGL), which is the like-for-like comparison.

Measures, per start:
  load  time from exec to the page's load event (the page's beacon reaching the demo server)
  pss   summed PSS (/proc/PID/smaps_rollup) of the whole process tree, 2 s after load
and the size of the stripped release binary. The programs start one after another in rounds
whose order rotates, so that a load from outside weighs on each alike; a ratio is the median
of the rounds' ratios (each round's starts are back to back), the figures the medians over
--runs rounds after one warm-up start of each. Targets: load <= 1.00x and PSS <= 1.00x the
bare window, PSS <= 0.95x the bare window that paints alike (the program sets the engine up
for one web app, which a general window cannot), binary <= 2 MiB.

Then, the program against both bare windows (the order rotating round by round):
  idle  CPU time (utime + stime of every thread of every process in the tree) and wake-ups
        (voluntary + involuntary context switches of those threads) over --idle-seconds,
        5 s after the page loaded, with the page idle; and again with the web app's address
        refusing connections, our failure screen against the engine's own error page.
        --idle-rounds starts of each; a ratio is the median of the rounds' ratios.
        Target: <= 1.00x each bare window, CPU and wake-ups, in both states.
  keys  --keys keys in all (spread over --key-rounds starts, --key-interval ms apart) typed
        through the X test extension into a text field of the bench's own page (keys.html).
        The page records when each keydown reached it and when the first frame after it ran
        (a requestAnimationFrame in the handler), both wall-clock; the harness the time it
        sent each key. Target: median and p99 of both delays <= 1.05x each bare window.
Exits 1 when a target is missed.

  bench/app/run.py [--runs N] [--skip-build] [--also NAME=PROGRAM ...]
                   [--idle-seconds S] [--idle-rounds N] [--keys N] [--key-rounds N]
                   [--key-interval MS]

A quick run: --runs 1 --idle-seconds 10 --idle-rounds 1 --keys 200 --key-rounds 2.

--also measures further builds of the program in the same rounds (a variant with one part
turned off, to see what that part costs); they have no target.

Builds first: a bench build pointed at the demo server (build/bench-app; it trusts the demo
certificate, which needs TOVRA_DEV_BUILD) and a release build for the binary size
(build/bench-app-release). Starts its own Xvfb and demo server; cleans up on exit.
"""

import argparse
import contextlib
import ctypes
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "demo"))
import server as demo_server  # noqa: E402

PORT = 18643
BUILD = os.path.join(ROOT, "build", "bench-app")
RELEASE = os.path.join(ROOT, "build", "bench-app-release")
LOAD_TARGET, PSS_TARGET, SIZE_TARGET = 1.00, 1.00, 2 * 1024 * 1024
PSS_ALIKE_TARGET = 0.95
IDLE_TARGET, KEY_TARGET = 1.00, 1.05
FAILURE_SHOWS = 3  # seconds after start by which a refused connection's failure page is up
KEY_NAMES = "abcdefghijklmnopqrstuvwxyz"


def sh(*cmd, **kw):
    subprocess.run(list(cmd), check=True, cwd=ROOT, **kw)


# g++ 12 at -O3 reports false -Wrestrict warnings inside std::string (GCC bug 105329).
RELEASE_FLAGS = "-DCMAKE_CXX_FLAGS=-Wno-error=restrict"


def build(cert):
    base = "https://127.0.0.1:%d/app/" % PORT
    sh("cmake", "--preset", "bench", "-B", BUILD, "-DTOVRA_DEV_BUILD=ON", RELEASE_FLAGS,
       "-DTOVRA_WEB_APP_BASE=" + base, "-DTOVRA_DEV_TRUSTED_CERT=" + cert,
       stdout=subprocess.DEVNULL)
    sh("cmake", "--build", BUILD, "--target", "tovra-desktop", "tovra_bench_bare_window", "-j2")
    sh("cmake", "--preset", "release", "-B", RELEASE, RELEASE_FLAGS, stdout=subprocess.DEVNULL)
    sh("cmake", "--build", RELEASE, "--target", "tovra-desktop", "-j2")


def stripped_size():
    """The launcher and the program proper, stripped."""
    size = 0
    with tempfile.TemporaryDirectory() as tmp:
        for part in ("tovra-desktop", os.path.join("lib", "tovra-desktop", "tovra-desktop")):
            out = os.path.join(tmp, "stripped")
            sh("strip", "-o", out, os.path.join(RELEASE, part))
            size += os.path.getsize(out)
    return size


def process_tree(root):
    """root and every process descended from it or in its session."""
    parents, sessions = {}, {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(name)] = int(fields[1])
        sessions[int(name)] = int(fields[3])
    tree = {root}
    changed = True
    while changed:
        changed = False
        for pid, ppid in parents.items():
            if pid not in tree and (ppid in tree or sessions.get(pid) == root):
                tree.add(pid)
                changed = True
    return tree


def process_names(root):
    names = []
    for pid in process_tree(root):
        with contextlib.suppress(OSError):
            with open("/proc/%d/comm" % pid) as f:
                names.append(f.read().strip())
    return names


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def task_counters(root):
    """Thread id -> (CPU seconds, context switches) so far, for every thread of every process
    in root's tree."""
    tick = os.sysconf("SC_CLK_TCK")
    counters = {}
    for pid in process_tree(root):
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue  # the process ended meanwhile
        for tid in tasks:
            base = "/proc/%d/task/%s/" % (pid, tid)
            try:
                with open(base + "stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(base + "status") as f:
                    status = dict(line.split(":", 1) for line in f if ":" in line)
            except OSError:
                continue  # the thread ended meanwhile
            cpu = (int(fields[11]) + int(fields[12])) / tick
            switches = (int(status["voluntary_ctxt_switches"]) +
                        int(status["nonvoluntary_ctxt_switches"]))
            counters[int(tid)] = (cpu, switches)
    return counters


def find_window(display, pid, timeout=30):
    """The X id of pid's visible top-level window."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             env=env, capture_output=True, text=True)
        if out.stdout.split():
            return int(out.stdout.split()[0])
        time.sleep(0.2)
    raise RuntimeError("no window of process %d" % pid)


class XKeyboard:
    """Key presses through the X server's test extension, each sent at once (no process
    started per key, so the time taken before sending is the press's own)."""

    def __init__(self, display):
        self.display_name = display
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = None
        self.codes = {}

    def __enter__(self):
        self.dpy = self.x11.XOpenDisplay(self.display_name.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + self.display_name)
        return self

    def __exit__(self, *_):
        self.x11.XCloseDisplay(self.dpy)

    def click_in(self, window):
        subprocess.run(["xdotool", "mousemove", "--window", str(window), "200", "200",
                        "click", "1"], env=dict(os.environ, DISPLAY=self.display_name),
                       check=True)

    def tap(self, name):
        """Presses and releases the key; returns the wall-clock ms the press was sent at."""
        code = self.codes.get(name)
        if code is None:
            code = self.codes[name] = self.x11.XKeysymToKeycode(
                self.dpy, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        sent = time.time() * 1000
        self.x11.XFlush(self.dpy)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)
        return sent


class BenchHandler(demo_server.Handler):
    """The demo server, but with a page of the bench's own at the web app's address while
    one is set."""

    def do_GET(self):
        if self.server.page and urllib.parse.urlsplit(self.path).path == "/app/":
            self.server.events.add({"kind": "request", "method": "GET", "path": self.path})
            with open(self.server.page, "rb") as f:
                return self._send(200, f.read(), "text/html; charset=utf-8")
        return super().do_GET()


class Bench:
    def __init__(self, cert, key):
        self.stack = contextlib.ExitStack()
        read_fd, write_fd = os.pipe()
        # -noreset: the server otherwise resets as each program's last client goes, and the
        # next program's connection, made during the reset, can wait forever for its setup.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_fd,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.stack.callback(lambda: (xvfb.terminate(), xvfb.wait()))
        with os.fdopen(read_fd) as pipe:
            self.display = ":" + pipe.readline().strip()
        self.cert, self.key = cert, key
        self.server = None
        self.serve_again()
        self.stack.callback(lambda: self.server.stop())

    def close(self):
        self.stack.close()

    def stop_serving(self):
        """The web app's address stops answering (connections refused), as a host that is down."""
        self.server.stop()

    def serve_again(self):
        events = self.server.events if self.server else None
        self.server = demo_server.DemoServer(self.cert, self.key, "127.0.0.1", PORT,
                                             events=events)
        self.server.httpd.RequestHandlerClass = BenchHandler
        self.server.httpd.page = None
        self.server.start()

    def serve_page(self, page):
        """Serves page (a file beside this script) at the web app's address, or the demo's
        own page for None."""
        self.server.httpd.page = page and os.path.join(HERE, page)

    @contextlib.contextmanager
    def running(self, command, wait_for_load=True):
        """Starts command; yields (its process, seconds from exec to the load beacon, or None
        without wait_for_load); kills its whole tree on leaving."""
        home = tempfile.mkdtemp(prefix="tovra-bench-")
        runtime = os.path.join(home, "runtime")
        os.makedirs(runtime, mode=0o700)
        no_bus = "unix:path=" + os.path.join(runtime, "no-bus")
        env = dict(os.environ, DISPLAY=self.display, HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), GDK_BACKEND="x11",
                   NO_AT_BRIDGE="1", LIBGL_ALWAYS_SOFTWARE="1",
                   DBUS_SESSION_BUS_ADDRESS=no_bus, WEBKIT_A11Y_BUS_ADDRESS=no_bus)
        t0 = time.monotonic()
        with open(os.path.join(home, "stderr.txt"), "wb") as log:
            proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=log,
                                    start_new_session=True)
        try:
            load = None
            if wait_for_load:
                event = self.server.events.wait_for(
                    lambda e: e.get("kind") == "beacon" and e.get("event") == "load"
                    and e["time"] >= t0, 60)
                if event is None:
                    with open(os.path.join(home, "stderr.txt"), "rb") as f:
                        seen = [(e.get("kind"), e.get("path"), e.get("event"))
                                for e in self.server.events.snapshot() if e["time"] >= t0]
                        seen.append(sorted(process_names(proc.pid)))
                        raise RuntimeError("no load event from %s (exit %s); the server saw %s; "
                                           "its stderr: %s" % (
                                               command[0], proc.poll(), seen,
                                               f.read().decode("utf-8", "replace")[-2000:]))
                load = event["time"] - t0
            yield proc, load
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            shutil.rmtree(home, ignore_errors=True)

    def start(self, command):
        """(seconds from exec to the load beacon, summed PSS in KiB 2 s later)."""
        with self.running(command) as (proc, load):
            time.sleep(2)
            return load, sum(pss_kib(pid) for pid in process_tree(proc.pid))

    def idle(self, command, settle, seconds, failing=False):
        """(CPU seconds, context switches) of command's whole tree over seconds, once its page
        has loaded (or, failing, once it has had the time to show its failure) and settled."""
        with self.running(command, wait_for_load=not failing) as (proc, _):
            time.sleep(settle + (FAILURE_SHOWS if failing else 0))
            before = task_counters(proc.pid)
            time.sleep(seconds)
            after = task_counters(proc.pid)
        cpu = sum(c - before.get(task, (0, 0))[0] for task, (c, _) in after.items())
        switches = sum(w - before.get(task, (0, 0))[1] for task, (_, w) in after.items())
        return cpu, switches

    def keys(self, command, count, interval):
        """(ms from each key press sent to its keydown in the page, ms to the next frame) for
        count keys typed into the key page's text field."""
        self.serve_page("keys.html")
        try:
            with self.running(command) as (proc, _):
                window = find_window(self.display, proc.pid)
                with XKeyboard(self.display) as keyboard:
                    keyboard.click_in(window)
                    time.sleep(1)  # the click's focus and its frame are behind us
                    sent = []
                    for i in range(count):
                        sent.append(keyboard.tap(KEY_NAMES[i % len(KEY_NAMES)]))
                        time.sleep(interval)
                    t_end = time.monotonic()
                    keyboard.tap("Escape")
                event = self.server.events.wait_for(
                    lambda e: e.get("kind") == "beacon" and e.get("event") == "keys"
                    and e["time"] >= t_end, 30)
        finally:
            self.serve_page(None)
        if event is None or len(event["down"]) != count or None in event["frame"]:
            raise RuntimeError("%s: the page saw %s of %d keys" % (
                command[0], "none" if event is None else len(event["down"]), count))
        return ([d - s for d, s in zip(event["down"], sent)],
                [f - s for f, s in zip(event["frame"], sent)])


def paired_ratio(samples, ours, other, index):
    """The median over the rounds of ours / other, for the figure at index (0 load, 1 PSS)."""
    return statistics.median(o[index] / b[index] for o, b in zip(samples[ours], samples[other]))


# The idle and key figures compare the program with the engine's own window, as it paints by
# default and as it paints the way the program does.
OURS = "tovra-desktop"
BARE = ("bare window", "bare, CPU paint")
PAIR = (OURS,) + BARE
SETTLE = 5  # seconds after load before an idle window starts: late loads and first paints


def rotations(rounds):
    """The order of PAIR in each round: rotating, so that none always goes first."""
    return [PAIR[i % len(PAIR):] + PAIR[:i % len(PAIR)] for i in range(rounds)]


def idle_rounds(bench, programs, args):
    """state -> program -> [(CPU seconds, context switches)] per round, with the page idle
    and with the web app's address refusing connections (our failure screen against the
    engine's own error page)."""
    idle = {"page": {n: [] for n in PAIR}, "failure": {n: [] for n in PAIR}}
    for order in rotations(args.idle_rounds):
        for name in order:
            idle["page"][name].append(bench.idle(programs[name], SETTLE, args.idle_seconds))
    bench.stop_serving()
    try:
        for order in rotations(args.idle_rounds):
            for name in order:
                idle["failure"][name].append(
                    bench.idle(programs[name], SETTLE, args.idle_seconds, failing=True))
    finally:
        bench.serve_again()
    return idle


def key_rounds(bench, programs, args):
    """program -> ([ms to keydown], [ms to the next frame]) over all its keys."""
    keys = {n: ([], []) for n in PAIR}
    per_round = max(1, args.keys // args.key_rounds)
    for order in rotations(args.key_rounds):
        for name in order:
            down, frame = bench.keys(programs[name], per_round, args.key_interval / 1000)
            keys[name][0].extend(down)
            keys[name][1].extend(frame)
    return keys


def ratio(ours, theirs):
    return ours / theirs if theirs else (1.0 if ours == theirs else float("inf"))


def report_idle(idle):
    """Prints the idle figures; returns their checks (ours / the bare window, median of the
    rounds' ratios)."""
    checks = []
    print("%-16s %-8s %12s %12s" % ("idle", "state", "CPU (ms)", "wake-ups"))
    for state, runs in idle.items():
        for name in PAIR:
            print("%-16s %-8s %12.0f %12.0f" % (
                name, state, statistics.median(r[0] for r in runs[name]) * 1000,
                statistics.median(r[1] for r in runs[name])))
        for bare, short in zip(BARE, ("", ", alike")):
            for index, what in ((0, "CPU"), (1, "wake-ups")):
                value = statistics.median(ratio(o[index], b[index])
                                          for o, b in zip(runs[OURS], runs[bare]))
                checks.append(("idle %s, %s%s" % (what, state, short), "%.3fx" % value,
                               value <= IDLE_TARGET, "<= %.2fx" % IDLE_TARGET))
    return checks


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def report_keys(keys):
    """Prints the key delays; returns their checks (ours / the bare window, median and p99)."""
    checks = []
    print("%-16s %14s %14s %14s %14s" % ("keys (ms)", "keydown med", "keydown p99",
                                          "frame med", "frame p99"))
    figures = {}
    for name in PAIR:
        down, frame = keys[name]
        figures[name] = (statistics.median(down), percentile(down, 0.99),
                         statistics.median(frame), percentile(frame, 0.99))
        print("%-16s %14.2f %14.2f %14.2f %14.2f" % ((name,) + figures[name]))
    labels = ("keydown median", "keydown p99", "frame median", "frame p99")
    for bare, short in zip(BARE, ("", ", alike")):
        for index, label in enumerate(labels):
            value = ratio(figures[OURS][index], figures[bare][index])
            checks.append(("key " + label + short, "%.3fx" % value, value <= KEY_TARGET,
                           "<= %.2fx" % KEY_TARGET))
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                        help="a further program to measure beside (no target)")
    parser.add_argument("--idle-seconds", type=float, default=60,
                        help="the idle window per start (shorter for a quick run)")
    parser.add_argument("--idle-rounds", type=int, default=3)
    parser.add_argument("--keys", type=int, default=2000,
                        help="keys typed into each program, spread over --key-rounds starts")
    parser.add_argument("--key-rounds", type=int, default=4)
    parser.add_argument("--key-interval", type=float, default=30,
                        help="ms between two keys")
    args = parser.parse_args()

    cert, key = demo_server.make_cert(os.path.join(BUILD, "cert"))
    if not args.skip_build:
        build(cert)
    bare = os.path.join(BUILD, "bench", "app", "tovra_bench_bare_window")
    url = "https://127.0.0.1:%d/app/" % PORT
    programs = {
        "tovra-desktop": [os.path.join(BUILD, "tovra-desktop")],
        "bare window": [bare, url, cert],
        "bare, CPU paint": [bare, "--cpu-painting", url, cert],
    }
    for also in args.also:
        name, _, program = also.partition("=")
        programs[name] = [os.path.abspath(program)]
    samples = {name: [] for name in programs}
    bench = Bench(cert, key)
    try:
        for name, command in programs.items():  # warm-up: page cache, fonts, shaders
            bench.start(command)
        names = list(programs)
        for i in range(args.runs):
            order = names[i % len(names):] + names[:i % len(names)]
            if i // len(names) % 2:
                order.reverse()
            for name in order:
                samples[name].append(bench.start(programs[name]))
        idle = idle_rounds(bench, programs, args)
        keys = key_rounds(bench, programs, args)
    finally:
        bench.close()

    medians = {name: (statistics.median(s[0] for s in runs), statistics.median(s[1] for s in runs))
               for name, runs in samples.items()}
    size = stripped_size()
    load_ratio = paired_ratio(samples, "tovra-desktop", "bare window", 0)
    pss_ratio = paired_ratio(samples, "tovra-desktop", "bare window", 1)
    alike_ratio = paired_ratio(samples, "tovra-desktop", "bare, CPU paint", 1)
    print("%-16s %10s %12s %14s" % ("", "load (ms)", "PSS (MiB)", "PSS spread"))
    for name, (load, pss) in medians.items():
        spread = [s[1] / 1024 for s in samples[name]]
        print("%-16s %10.0f %12.1f %6.1f..%-6.1f" % (name, load * 1000, pss / 1024, min(spread),
                                                     max(spread)))
    for name in programs:
        if name not in ("tovra-desktop", "bare window", "bare, CPU paint"):
            print("%-16s PSS %+.1f MiB against tovra-desktop (median of the rounds)" % (
                name, statistics.median(
                    (a[1] - o[1]) / 1024
                    for a, o in zip(samples[name], samples["tovra-desktop"]))))
    checks = [
        ("load ratio", "%.3fx" % load_ratio, load_ratio <= LOAD_TARGET, "<= %.2fx" % LOAD_TARGET),
        ("PSS ratio", "%.3fx" % pss_ratio, pss_ratio <= PSS_TARGET, "<= %.2fx" % PSS_TARGET),
        ("PSS, paint alike", "%.3fx" % alike_ratio, alike_ratio <= PSS_ALIKE_TARGET,
         "<= %.2fx" % PSS_ALIKE_TARGET),
        ("stripped binary", "%.2f MiB" % (size / 1048576), size <= SIZE_TARGET, "<= 2 MiB"),
    ]
    checks += report_idle(idle) + report_keys(keys)
    for what, value, ok, target in checks:
        print("%-28s %-11s target %-9s %s" % (what, value, target, "met" if ok else "MISSED"))
    results = {"runs": args.runs, "samples": samples, "medians": medians,
               "load_ratio": load_ratio, "pss_ratio": pss_ratio, "pss_alike_ratio": alike_ratio,
               "stripped_binary_bytes": size, "idle": idle, "keys": keys}
    with open(os.path.join(BUILD, "results.json"), "w") as f:
        json.dump(results, f, indent=2)
    return 0 if all(ok for _, _, ok, _ in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
