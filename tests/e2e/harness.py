"""End-to-end harness: a private X server (Xvfb), the demo web app's HTTPS server, and the
program under test, all stopped again when the test ends, also when it fails.

Python standard library only. The program, the demo server's certificate and its key come
from the environment that ctest sets (see CMakeLists.txt):
  TOVRA_E2E_PROGRAM, TOVRA_E2E_CERT, TOVRA_E2E_KEY, TOVRA_E2E_PORT
"""

import contextlib
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "demo"))
import server as demo_server  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 1920, 1080
AUTH_PORT = 17291
TITLE = "Tovra AI"


def env_setting(name):
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest("%s is not set (run through ctest)" % name)
    return value


def stop_process(proc):
    """Ends a helper process: politely, then by force after 5 s; closes its output pipe."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if proc.stdout:
        proc.stdout.close()


class Xvfb:
    """A private X server on a display it picks itself (-displayfd), so parallel runs and a
    desktop session on the same machine never clash."""

    def __init__(self, size=(SCREEN_WIDTH, SCREEN_HEIGHT)):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        stop_process(self.proc)


class WindowManager:
    """openbox on display, as on a desktop: frames with title bars, focus to new windows,
    Alt+F4. Ready once it has announced itself on the root window."""

    def __init__(self, display, home):
        env = desktop_env(display, home)
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def announced():
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                 capture_output=True, text=True)
            return "window id" in out.stdout
        try:
            wait_until(announced, 10, lambda: "openbox did not start")
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        stop_process(self.proc)


class Program:
    """The program under test, in its own process group, with its own home folder."""

    def __init__(self, display, home, extra_env=None):
        self.home = home
        self.stderr_path = os.path.join(home, "stderr.txt")
        self.env = desktop_env(display, home)
        self.env.update(extra_env or {})
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([env_setting("TOVRA_E2E_PROGRAM")], env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self._stderr, start_new_session=True)

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stop(self):
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        # The web engine's helper processes are in the same group.
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(self.proc.pid, signal.SIGKILL)
        self._stderr.close()


def desktop_env(display, home):
    """The environment of a desktop program on display with its own home folder."""
    env = dict(os.environ)
    runtime_dir = os.path.join(home, "runtime")
    os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
    env.update({
        "DISPLAY": display,
        "GDK_BACKEND": "x11",
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_RUNTIME_DIR": runtime_dir,
        # No accessibility bus and no GPU on a headless machine.
        "NO_AT_BRIDGE": "1",
        "LIBGL_ALWAYS_SOFTWARE": "1",
    })
    # No session bus: nothing may be started on one (an accessibility bus, say) that would
    # outlive the test.
    no_bus = "unix:path=" + os.path.join(runtime_dir, "no-bus")
    env["DBUS_SESSION_BUS_ADDRESS"] = no_bus
    env["WEBKIT_A11Y_BUS_ADDRESS"] = no_bus
    env.pop("WAYLAND_DISPLAY", None)
    return env


class DesktopTestCase(unittest.TestCase):
    """Starts Xvfb and the demo server per test; start_program() starts the program."""

    # The private X server's screen; a test class may choose a smaller one.
    screen = (SCREEN_WIDTH, SCREEN_HEIGHT)
    # Whether a window manager (openbox) runs on the screen.
    window_manager = False

    def setUp(self):
        self._stack = contextlib.ExitStack()
        self.addCleanup(self._stack.close)
        self.home = tempfile.mkdtemp(prefix="tovra-e2e-")
        self._stack.callback(shutil.rmtree, self.home, True)
        self.xvfb = Xvfb(self.screen)
        self._stack.callback(self.xvfb.stop)
        if self.window_manager:
            self._stack.callback(WindowManager(self.xvfb.display, self.home).stop)
        self.server = demo_server.DemoServer(env_setting("TOVRA_E2E_CERT"),
                                             env_setting("TOVRA_E2E_KEY"), "127.0.0.1",
                                             int(env_setting("TOVRA_E2E_PORT"))).start()
        self._stack.callback(self.server.stop)
        self.base = self.server.base
        self.program = None

    def start_program(self, extra_env=None, wait_for_port=True):
        """Starts the program; extra_env adds to or overrides its desktop environment."""
        if wait_for_port:
            wait_until_port_free(AUTH_PORT)
        self.program = Program(self.xvfb.display, self.home, extra_env)
        self._stack.callback(self.program.stop)
        return self.program

    def x(self, *args, timeout=10):
        """Runs an X tool on the test's display and returns its standard output."""
        out = subprocess.run(list(args), env=desktop_env(self.xvfb.display, self.home),
                             capture_output=True, text=True, timeout=timeout)
        if out.returncode != 0:
            raise AssertionError("%s failed: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def wait_for_window(self, timeout=30):
        """The X id of the program's visible window titled TITLE."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.assertIsNone(self.program.proc.poll(),
                              "the program ended early: " + self.program.stderr_text())
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                                 env=desktop_env(self.xvfb.display, self.home),
                                 capture_output=True, text=True)
            ids = out.stdout.split()
            if ids:
                return int(ids[0])
            time.sleep(0.2)
        self.fail("no window titled %r appeared; stderr: %s" % (TITLE, self.program.stderr_text()))

    def geometry(self, window):
        """(x, y, width, height, map state) as xwininfo reports them."""
        info = self.x("xwininfo", "-id", str(window))
        def field(name):
            return re.search(r"^\s*%s:\s*(\S+)" % re.escape(name), info, re.M).group(1)
        return (int(field("Absolute upper-left X")), int(field("Absolute upper-left Y")),
                int(field("Width")), int(field("Height")), field("Map State"))

    def wait_for_beacon(self, predicate, timeout=30, what="a page report"):
        event = self.server.events.wait_for(
            lambda e: e.get("kind") == "beacon" and predicate(e), timeout)
        if event is None:
            self.fail("timed out waiting for %s; requests: %s; the page reported %s; stderr: %s" % (
                what, [e.get("path") or "handshake failed: " + e.get("error", "")
                       for e in self.server.events.snapshot()
                       if e.get("kind") in ("request", "handshake-failed")],
                [b.get("href") for b in self.server.beacons()],
                self.program.stderr_text() if self.program else ""))
        return event

    def wait_for_start_token(self):
        """The state token that the start navigation handed to the web app."""
        pattern = re.compile(re.escape(self.base) + "#csrf_state=([0-9a-f]{64})$")
        event = self.wait_for_beacon(lambda e: pattern.match(e.get("href", "")),
                                     what="the start address with the state token")
        return pattern.match(event["href"]).group(1)

    def click_row(self, ready, row):
        """A real left click in the middle of a row that the page reported: ready["rects"]
        holds each row's CSS-pixel rectangle and ready["scale"] the device pixel ratio."""
        x, y, _, _, _ = self.geometry(self.window)
        left, top, width, height = ready["rects"][row]
        scale = ready["scale"]
        px, py = int(x + (left + width / 2) * scale), int(y + (top + height / 2) * scale)
        self.x("xdotool", "mousemove", str(px), str(py), "sleep", "0.2", "click", "1")

    def close_window(self, window):
        """Asks the window to close the way a window manager's close button does."""
        send_delete_window(self.xvfb.display, window)

    def press_keys(self, window, *keys):
        """Real key presses into window: a click near its top left corner first, which gives
        it the keyboard on a display without a window manager."""
        x, y, _, _, _ = self.geometry(window)
        self.x("xdotool", "mousemove", str(x + 8), str(y + 8), "click", "1")
        for key in keys:
            self.x("xdotool", "key", "--clearmodifiers", key)

    def screenshot(self, window, name, frame=False):
        """Saves window as name.png among the test's artefacts (TOVRA_E2E_ARTEFACTS, else the
        test's home) and returns its path and its mean brightness from 0 (black) to 1. With
        frame, the window manager's frame (its title bar) is in the picture too."""
        folder = os.environ.get("TOVRA_E2E_ARTEFACTS") or self.home
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name + ".png")
        self.x("import", *(["-frame"] if frame else []), "-window", str(window), path,
               timeout=30)
        mean = self.x("convert", path, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:")
        return path, float(mean)

    def read_text(self, path, name, crop=None, lines=1):
        """The words in the picture at path (within crop, "WxH+X+Y" in its pixels), read by
        OCR as one line (or a block of lines) from a copy enlarged four times and saved beside
        it as name.png; one string with single spaces."""
        enlarged = os.path.join(os.path.dirname(path), name + ".png")
        self.x("convert", path, *(["-crop", crop, "+repage"] if crop else []), "-colorspace",
               "Gray", "-resize", "400%", enlarged, timeout=30)
        mode = "7" if lines == 1 else "6"
        return " ".join(self.x("tesseract", enlarged, "-", "--psm", mode, timeout=30).split())

    def serve_pages(self, folder, start_page):
        """Serves the files of folder under /app/ (start_page at /app/ itself), and the same
        on 127.0.0.2, another origin; returns that second server."""
        pages = os.path.join(self.home, "pages")
        shutil.copytree(folder, pages)
        saved_dir = demo_server.APP_DIR
        demo_server.APP_DIR = pages
        self.addCleanup(setattr, demo_server, "APP_DIR", saved_dir)
        self.server.page_overrides["/app/"] = start_page
        foreign = demo_server.DemoServer(env_setting("TOVRA_E2E_CERT"), env_setting("TOVRA_E2E_KEY"),
                                         "127.0.0.2", self.server.port,
                                         events=self.server.events).start()
        self.addCleanup(foreign.stop)
        return foreign

    def web_processes(self):
        """The ids of the program's web page processes (its session holds them all)."""
        out = subprocess.run(["pgrep", "-s", str(self.program.proc.pid), "-f", "WebKitWebProcess"],
                             capture_output=True, text=True)
        return [int(pid) for pid in out.stdout.split()]


def install_url_recorder(home, record_path, schemes=("https", "http", "mailto", "tel")):
    """Makes a script that appends its argument to record_path the desktop's default
    application for schemes (as GIO and xdg-open find it under home's XDG folders); returns
    the script's path."""
    script = os.path.join(home, "record-url")
    with open(script, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % record_path)
    os.chmod(script, 0o755)
    apps = os.path.join(home, "data", "applications")
    os.makedirs(apps, exist_ok=True)
    mimes = ["x-scheme-handler/" + s for s in schemes]
    with open(os.path.join(apps, "tovra-test-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\n"
                "Exec=%s %%u\nMimeType=%s;\n" % (script, ";".join(mimes)))
    config = os.path.join(home, "config")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" +
                "".join("%s=tovra-test-recorder.desktop\n" % m for m in mimes))
    return script


def recorded_urls(record_path):
    """The addresses install_url_recorder's script has received, in order."""
    try:
        with open(record_path) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def wait_until(condition, timeout, describe):
    """Polls condition until it holds; fails with describe() after timeout seconds. For
    conditions that no event announces (a file, a process, a line on standard error)."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out after %g s: %s" % (timeout, describe()))
        time.sleep(0.1)


# A session bus that activates nothing: only what the test starts lives on it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus (dbus-daemon) in folder; address is what a client connects to."""

    def __init__(self, folder):
        bus_dir = os.path.join(folder, "bus")
        os.makedirs(bus_dir)
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG % bus_dir)
        self.proc = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                      "--print-address"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon gave no address")

    def stop(self):
        stop_process(self.proc)


class RecordingProxy:
    """A stand-in for a hostile web proxy on 127.0.0.1: records the host of every request
    (CONNECT for https and wss, absolute URLs for plain http) and tunnels CONNECTs for the
    loopback hosts, and for the names in routes to the address routes gives them; any other
    request gets 502 and goes no further."""

    def __init__(self, routes=None):
        self.routes = {"127.0.0.1": "127.0.0.1", "127.0.0.2": "127.0.0.2"}
        self.routes.update(routes or {})
        self.hosts = []
        self._lock = threading.Lock()
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.address = "http://127.0.0.1:%d" % self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def seen(self):
        with self._lock:
            return list(self.hosts)

    def stop(self):
        self._listener.close()

    def _serve(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._handle, args=(client,), daemon=True).start()

    def _handle(self, client):
        with client:
            client.settimeout(30)
            head = b""
            try:
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    chunk = client.recv(4096)
                    if not chunk:
                        return
                    head += chunk
            except OSError:
                return
            method, target = (head.split(b"\r\n", 1)[0].decode("latin-1").split(" ") + [""])[:2]
            if method == "CONNECT":
                host, _, port = target.rpartition(":")
            else:
                parsed = urllib.parse.urlsplit(target)
                host, port = parsed.hostname or "", parsed.port or 80
            with self._lock:
                self.hosts.append(host)
            if method != "CONNECT" or host not in self.routes:
                with contextlib.suppress(OSError):
                    client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                                   b"Connection: close\r\n\r\n")
                return
            try:
                upstream = socket.create_connection((self.routes[host], int(port)), timeout=10)
            except OSError:
                return
            with upstream:
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                leftover = head.split(b"\r\n\r\n", 1)[1]
                if leftover:
                    upstream.sendall(leftover)
                pump = threading.Thread(target=self._pump, args=(upstream, client), daemon=True)
                pump.start()
                self._pump(client, upstream)
                pump.join(30)

    @staticmethod
    def _pump(source, sink):
        source.settimeout(None)
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        with contextlib.suppress(OSError):
            sink.shutdown(socket.SHUT_WR)


def wait_until_port_free(port, timeout=180):
    """Waits while another run of the program (another build's tests, say) holds the
    listener's fixed port, so that this run does not see a bind error of its own."""
    deadline = time.monotonic() + timeout
    while True:
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
            return
        except OSError:
            if time.monotonic() > deadline:
                raise AssertionError("port %d stays taken by another program" % port)
            time.sleep(0.5)
        finally:
            probe.close()


def http_get(url, timeout=10):
    """(status, body text) of a plain HTTP GET."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as response:
            return response.status, response.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode("utf-8", "replace")


# --- WM_DELETE_WINDOW through libX11, since no window manager runs under Xvfb -------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display " + display_name)
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def main():
    unittest.main(verbosity=2)
