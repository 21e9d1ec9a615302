#!/usr/bin/env python3
"""N cold starts of the program with fresh profiles against the demo web app.

Each start gets a home folder of its own (so a new web profile), runs on one shared Xvfb,
and counts as loaded when the page's load beacon reaches the demo server. Prints the starts
that never loaded within the time-out and the percentiles of the time from exec to the load
event; exits 1 when any start never loaded.

  tools/start_check.py [N] [--timeout SECONDS] [--skip-build]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

PORT = 18743
BUILD = os.path.join(ROOT, "build", "start-check")


def build():
    cert_dir = os.path.join(BUILD, "cert")
    subprocess.run([sys.executable, os.path.join(ROOT, "demo", "server.py"), "--make-cert",
                    cert_dir], check=True)
    subprocess.run(["cmake", "--preset", "dev", "-B", BUILD, "-DTOVRA_BUILD_TESTS=OFF",
                    "-DTOVRA_WEB_APP_BASE=https://127.0.0.1:%d/app/" % PORT,
                    "-DTOVRA_DEV_TRUSTED_CERT=" + os.path.join(cert_dir, "cert.pem")],
                   check=True, cwd=ROOT, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "tovra-desktop"], check=True, cwd=ROOT)


def percentile(sorted_values, p):
    index = min(len(sorted_values) - 1, max(0, round(p / 100 * (len(sorted_values) - 1))))
    return sorted_values[index]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("starts", nargs="?", type=int, default=200)
    parser.add_argument("--timeout", type=float, default=30.0,
                        help="seconds a start may take to load (default 30)")
    parser.add_argument("--skip-build", action="store_true")
    args = parser.parse_args()
    if not args.skip_build:
        build()
    cert_dir = os.path.join(BUILD, "cert")
    os.environ["TOVRA_E2E_PROGRAM"] = os.path.join(BUILD, "tovra-desktop")

    xvfb = harness.Xvfb()
    server = harness.demo_server.DemoServer(os.path.join(cert_dir, "cert.pem"),
                                            os.path.join(cert_dir, "key.pem"), "127.0.0.1",
                                            PORT).start()
    times, blank, retried = [], [], 0
    try:
        for start in range(1, args.starts + 1):
            harness.wait_until_port_free(harness.AUTH_PORT)
            home = tempfile.mkdtemp(prefix="tovra-start-")
            server.events = type(server.events)()
            server.httpd.events = server.events
            began = time.monotonic()
            program = harness.Program(xvfb.display, home)
            try:
                loaded = server.events.wait_for(
                    lambda e: e.get("kind") == "beacon" and e.get("event") == "load",
                    args.timeout)
                if loaded is None:
                    blank.append(start)
                    print("start %d: never loaded; requests %s; stderr %r" % (
                        start, [e.get("path") for e in server.events.snapshot()
                                if e.get("kind") == "request"], program.stderr_text()))
                else:
                    times.append(time.monotonic() - began)
                if "loading it again" in program.stderr_text():
                    retried += 1
            finally:
                program.stop()
                shutil.rmtree(home, True)
            if start % 20 == 0:
                print("%d starts, %d never loaded" % (start, len(blank)), flush=True)
    finally:
        server.stop()
        xvfb.stop()

    times.sort()
    print("starts: %d  never loaded: %d  loaded again by the shell: %d" % (
        args.starts, len(blank), retried))
    if times:
        print("time to load event (s): p50 %.3f  p90 %.3f  p99 %.3f  max %.3f" % tuple(
            percentile(times, p) for p in (50, 90, 99, 100)))
    return 1 if blank else 0


if __name__ == "__main__":
    sys.exit(main())
