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
--runs rounds after one warm-up start of each. Targets: load <= 1.05x and PSS <= 1.00x the
bare window, PSS <= 1.00x the bare window that paints alike, binary <= 2 MiB. Exits 1 when
a target is missed.

  bench/app/run.py [--runs N] [--skip-build] [--also NAME=PROGRAM ...]

--also measures further builds of the program in the same rounds (a variant with one part
turned off, to see what that part costs); they have no target.

Builds first: a bench build pointed at the demo server (build/bench-app; it trusts the demo
certificate, which needs TOVRA_DEV_BUILD) and a release build for the binary size
(build/bench-app-release). Starts its own Xvfb and demo server; cleans up on exit.
"""

import argparse
import contextlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "demo"))
import server as demo_server  # noqa: E402

PORT = 18643
BUILD = os.path.join(ROOT, "build", "bench-app")
RELEASE = os.path.join(ROOT, "build", "bench-app-release")
LOAD_TARGET, PSS_TARGET, SIZE_TARGET = 1.05, 1.00, 2 * 1024 * 1024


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
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "tovra-desktop")
        sh("strip", "-o", out, os.path.join(RELEASE, "tovra-desktop"))
        return os.path.getsize(out)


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
        self.server = demo_server.DemoServer(cert, key, "127.0.0.1", PORT).start()
        self.stack.callback(self.server.stop)
        self.cert = cert

    def close(self):
        self.stack.close()

    def start(self, command):
        """(seconds from exec to the load beacon, summed PSS in KiB 2 s later)."""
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
            time.sleep(2)
            pss = sum(pss_kib(pid) for pid in process_tree(proc.pid))
            return load, pss
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            shutil.rmtree(home, ignore_errors=True)


def paired_ratio(samples, ours, other, index):
    """The median over the rounds of ours / other, for the figure at index (0 load, 1 PSS)."""
    return statistics.median(o[index] / b[index] for o, b in zip(samples[ours], samples[other]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--skip-build", action="store_true")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                        help="a further program to measure beside (no target)")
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
        ("PSS, paint alike", "%.3fx" % alike_ratio, alike_ratio <= PSS_TARGET,
         "<= %.2fx" % PSS_TARGET),
        ("stripped binary", "%.2f MiB" % (size / 1048576), size <= SIZE_TARGET, "<= 2 MiB"),
    ]
    for what, value, ok, target in checks:
        print("%-17s %-11s target %-9s %s" % (what, value, target, "met" if ok else "MISSED"))
    results = {"runs": args.runs, "samples": samples, "medians": medians,
               "load_ratio": load_ratio, "pss_ratio": pss_ratio, "pss_alike_ratio": alike_ratio,
               "stripped_binary_bytes": size}
    with open(os.path.join(BUILD, "results.json"), "w") as f:
        json.dump(results, f, indent=2)
    return 0 if all(ok for _, _, ok, _ in checks) else 1


if __name__ == "__main__":
    sys.exit(main())
