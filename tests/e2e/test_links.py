"""External links under Xvfb: real clicks (xdotool) and synthetic ones on the demo's links
page. A recording default handler stands in for the browser, mail and telephony programs,
and a recording file manager on a private session bus answers ShowItems. Every row checks
where the URL went (the handler) and where the window is (did it navigate?)."""

import collections
import json
import os
import subprocess
import textwrap
import time

import harness
import server as demo_server

ACL = "Command %s not allowed by ACL"
REFUSED = "Not allowed to open url %s"
SCHEMES = ("https", "http", "mailto", "tel")

# Speaks D-Bus through GIO's Python binding (Debian's python3-gi, so the system Python):
# owns org.freedesktop.FileManager1 on the given bus and appends each ShowItems call's URIs
# to the record as one JSON line.
FILE_MANAGER = textwrap.dedent("""
    import json, sys
    from gi.repository import Gio, GLib
    address, record = sys.argv[1], sys.argv[2]
    node = Gio.DBusNodeInfo.new_for_xml(
        '<node><interface name="org.freedesktop.FileManager1"><method name="ShowItems">'
        '<arg type="as" direction="in"/><arg type="s" direction="in"/></method>'
        '</interface></node>')
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    def on_call(conn, sender, path, iface, method, params, invocation):
        with open(record, "a") as f:
            f.write(json.dumps(params.unpack()[0]) + "\\n")
        invocation.return_value(None)
    bus.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", ("org.freedesktop.FileManager1", 4)),
                  None, Gio.DBusCallFlags.NONE, -1, None)
    print("ready", flush=True)
    GLib.MainLoop().run()
""")

class LinksTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.handled_path = os.path.join(self.home, "handled.txt")
        self.shown_path = os.path.join(self.home, "shown.txt")
        harness.install_url_recorder(self.home, self.handled_path, SCHEMES)
        self.bus_address = self._start_bus()
        self._start_file_manager()

    # --- fixtures --------------------------------------------------------------------------

    def _start_bus(self):
        bus = harness.SessionBus(self.home)
        self.addCleanup(bus.stop)
        return bus.address

    def _start_file_manager(self):
        manager = subprocess.Popen(["/usr/bin/python3", "-c", FILE_MANAGER, self.bus_address,
                                    self.shown_path], stdout=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, manager)
        self.assertEqual(manager.stdout.readline().strip(), "ready",
                         "the recording file manager did not start")

    # --- what happened ---------------------------------------------------------------------

    def handled(self):
        return harness.recorded_urls(self.handled_path)

    def wait_handled(self, count, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and len(self.handled()) < count:
            time.sleep(0.1)
        return self.handled()

    def landings(self):
        """The rows whose link the window itself followed."""
        return [e["path"].split("row=", 1)[1] for e in self.server.events.snapshot()
                if e.get("kind") == "request" and e["path"].startswith("/app/landing.html?row=")]

    def wait_ready(self, after, host="127.0.0.1"):
        return self.wait_for_beacon(
            lambda e: e.get("event") == "links-ready" and e["time"] > after and
            e["host"].startswith(host + ":"), what="the links page on " + host)

    # --- clicking --------------------------------------------------------------------------

    def click(self, ready, row, keys=(), button=1):
        """A real click in the middle of row's link, with keys held; returns the page's report
        of it (the click, or for other buttons the auxclick)."""
        x, y, _, _, _ = self.geometry(self.window)
        left, top, width, height = ready["rects"][row]
        scale = ready["scale"]
        px, py = int(x + (left + width / 2) * scale), int(y + (top + height / 2) * scale)
        start = time.monotonic()
        args = ["xdotool"]
        for key in keys:
            args += ["keydown", key]
        # (--sync would wait forever when the pointer is already there.)
        args += ["mousemove", str(px), str(py), "sleep", "0.2", "click", str(button)]
        for key in reversed(keys):
            args += ["keyup", key]
        self.x(*args)
        return self.wait_for_beacon(
            lambda e: e.get("event") == "click" and e.get("row") == row and e["time"] > start,
            what="the page's report of the click on " + row)

    # --- the test --------------------------------------------------------------------------

    def test_links(self):
        self.server.page_overrides["/app/"] = "links.html"
        foreign = demo_server.DemoServer(harness.env_setting("TOVRA_E2E_CERT"),
                                         harness.env_setting("TOVRA_E2E_KEY"), "127.0.0.2",
                                         self.server.port, events=self.server.events).start()
        self.addCleanup(foreign.stop)
        for name in ("reveal-one.txt", "reveal-three.txt", os.path.join("sub", "reveal-two.txt")):
            os.makedirs(os.path.dirname(os.path.join(self.home, name)), exist_ok=True)
            open(os.path.join(self.home, name), "w").close()
        # Relative paths given to revealItemInDir are made absolute against the program's
        # working folder.
        cwd = os.getcwd()
        os.chdir(self.home)
        self.addCleanup(os.chdir, cwd)

        self.start_program({"DBUS_SESSION_BUS_ADDRESS": self.bus_address})
        self.window = self.wait_for_window()
        ready = self.wait_ready(0)
        base = self.base
        landing = base + "landing.html?row="
        expected = collections.Counter()

        # row, keys held, mouse button, handler gets (None: nothing), default prevented
        rows = [
            ("blank", (), 1, landing + "blank", True),
            ("modifier", ("ctrl",), 1, landing + "modifier", True),
            ("modifier", ("shift",), 1, landing + "modifier", True),
            ("alt", ("alt",), 1, None, False),
            ("middle", (), 2, None, False),
            ("prevented", (), 1, None, True),
            ("stopped", (), 1, None, False),
            ("ftp", (), 1, None, False),
            ("file", (), 1, None, False),
            ("custom", (), 1, None, False),
            ("mailto", (), 1, "mailto:help@tovra.example?subject=Links", True),
            ("tel", (), 1, "tel:+15550100", True),
            ("shadow", (), 1, landing + "shadow", True),
        ]
        for row, keys, button, url, prevented in rows:
            with self.subTest(row=row, keys=keys, button=button):
                report = self.click(ready, row, keys, button)
                self.assertEqual(report["prevented"], prevented)
                if url:
                    expected[url] += 1
                    self.wait_handled(sum(expected.values()))
                self.assertEqual(collections.Counter(self.handled()), expected)
                self.assertEqual(self.landings(), [], "the window followed the link")

        # A mail or telephone link without a target, which the click script leaves alone, and
        # a script's window.open: the system's handler gets them, the page stays and no
        # window opens.
        rows = [
            ("plain_mailto", "mailto:plain@tovra.example"),
            ("plain_tel", "tel:+15550199"),
            ("window_open", "https://example.com/opened"),
            ("window_open_file", None),
        ]
        for row, url in rows:
            with self.subTest(row=row):
                before = time.monotonic()
                self.click(ready, row)
                if row.startswith("window_open"):
                    report = self.wait_for_beacon(
                        lambda e: e.get("event") == "window-open" and e["time"] > before,
                        what="the page's report of window.open")
                    self.assertFalse(report["opened"])
                if url:
                    expected[url] += 1
                    self.wait_handled(sum(expected.values()))
                self.assertEqual(collections.Counter(self.handled()), expected)
        time.sleep(1)  # a page that went would say so now
        self.assertEqual(self.landings(), [])
        self.assertIsNone(self.server.events.wait_for(
            lambda e: e.get("kind") == "beacon" and e.get("event") == "links-ready" and
            e["time"] > ready["time"], 0), "the page was replaced")

        # A plain click is the window's own: it navigates, the handler gets nothing.
        before = time.monotonic()
        self.assertFalse(self.click(ready, "plain")["prevented"])
        self.wait_for_beacon(lambda e: e.get("event") == "landing" and e["time"] > before,
                             what="the window on the link's page")
        self.assertEqual(self.landings(), ["plain"])
        ready = self.wait_ready(before)  # the landing page goes back to the links

        # Clicks a script makes are no person's: the desktop's listener leaves them alone.
        start = time.monotonic()
        self.click(ready, "run_synthetic")
        synthetic = self.wait_for_beacon(
            lambda e: e.get("event") == "synthetic" and e["time"] > start)["results"]
        self.assertEqual(synthetic, {"blank": False, "ctrl": False, "shift": False,
                                     "meta": False, "alt": False, "middle": False,
                                     "secondary": False, "shadow": False, "not_bubbling": False})

        # The page API: the scope's refusals, the policy's, and the file manager.
        start = time.monotonic()
        self.click(ready, "run_api")
        api = self.wait_for_beacon(lambda e: e.get("event") == "api" and e["time"] > start,
                                   what="the page API's answers")["results"]
        home = "file://" + self.home
        self.assertEqual(api, {
            "upper": {"ok": False, "value": REFUSED % "HTTPS://example.com/upper"},
            "with_program": {"ok": False,
                             "value": REFUSED % "https://example.com/with with firefox"},
            "file": {"ok": False, "value": REFUSED % "file:///etc/hostname"},
            "bare": {"ok": False, "value": REFUSED % "/etc/hostname"},
            "open_path": {"ok": False, "value": ACL % "plugin:opener|open_path"},
            "allowed": {"ok": True, "value": None},
            "reveal_one": {"ok": True, "value": None},
            "reveal_many": {"ok": True, "value": None},
        })
        expected["https://example.com/allowed"] += 1
        with open(self.shown_path) as f:
            shown = [json.loads(line) for line in f]
        self.assertEqual(shown, [
            [home + "/reveal-one.txt"],
            [home + "/reveal-one.txt", home + "/reveal-three.txt"],
            [home + "/sub/reveal-two.txt"],
        ])

        # On a page of another origin in the window, an intercepted click does nothing.
        before = time.monotonic()
        self.click(ready, "foreign")
        foreign_ready = self.wait_ready(before, "127.0.0.2")
        report = self.click(foreign_ready, "blank")
        self.assertTrue(report["prevented"])
        self.assertTrue(report["host"].startswith("127.0.0.2:"))
        # Nor does its mail link or its window.open reach the system.
        self.click(foreign_ready, "plain_mailto")
        before = time.monotonic()
        self.click(foreign_ready, "window_open")
        self.assertFalse(self.wait_for_beacon(
            lambda e: e.get("event") == "window-open" and e["time"] > before)["opened"])

        time.sleep(1.5)  # anything late would show now
        self.assertEqual(collections.Counter(self.handled()), expected)
        self.assertEqual(self.landings(), ["plain"])
        # Nothing of the program's own on standard error (the web engine's processes may
        # grumble about the missing accessibility bus).
        own = [line for line in self.program.stderr_text().splitlines()
               if line.strip() and "WebKitWebProcess" not in line]
        self.assertEqual(own, [])


if __name__ == "__main__":
    harness.main()
