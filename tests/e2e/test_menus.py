"""Menus and tray icons under Xvfb: a page builds a window menu, a context menu and a tray
icon; real keys and clicks (xdotool) choose items, and a StatusNotifierWatcher of our own on
a private session bus sees the tray icon and clicks it over D-Bus."""

import json
import re
import subprocess
import textwrap
import time

import harness

# Speaks D-Bus through GIO's Python binding (Debian's python3-gi, so the system Python): owns
# org.kde.StatusNotifierWatcher on the given bus. For each item that registers it prints the
# item's properties as one JSON line; a line "activate X Y" on its input calls Activate on
# the last item, "middle" SecondaryActivate, and each call's outcome is printed; "properties"
# prints the last item's properties again.
WATCHER = textwrap.dedent("""
    import json, sys
    from gi.repository import Gio, GLib
    address = sys.argv[1]
    node = Gio.DBusNodeInfo.new_for_xml(
        '<node><interface name="org.kde.StatusNotifierWatcher">'
        '<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>'
        '<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>'
        '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
        '<property name="ProtocolVersion" type="i" access="read"/>'
        '</interface></node>')
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    items = []
    def item_call(method, args):
        sender, path = items[-1]
        try:
            bus.call_sync(sender, path, "org.kde.StatusNotifierItem", method, args, None,
                          Gio.DBusCallFlags.NONE, 5000, None)
            print(json.dumps({"called": method}), flush=True)
        except GLib.Error as e:
            print(json.dumps({"called": method, "error": e.message}), flush=True)
    def on_call(conn, sender, path, iface, method, params, invocation):
        invocation.return_value(None)
        if method != "RegisterStatusNotifierItem":
            return
        item_path = params.unpack()[0]
        items.append((sender, item_path))
        props = bus.call_sync(sender, item_path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                              Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        print(json.dumps({"path": item_path, "properties": props}), flush=True)
    def print_properties():
        sender, item_path = items[-1]
        props = bus.call_sync(sender, item_path, "org.freedesktop.DBus.Properties", "GetAll",
                              GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                              Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        print(json.dumps({"properties": props}), flush=True)
    def on_get(conn, sender, path, iface, name):
        return GLib.Variant("b", True) if name == "IsStatusNotifierHostRegistered" else GLib.Variant("i", 0)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", ("org.kde.StatusNotifierWatcher", 4)),
                  None, Gio.DBusCallFlags.NONE, -1, None)
    def on_input(channel, condition):
        line = sys.stdin.readline().split()
        if not line:
            GLib.MainLoop().quit()
            return False
        if line[0] == "activate":
            item_call("Activate", GLib.Variant("(ii)", (int(line[1]), int(line[2]))))
        elif line[0] == "middle":
            item_call("SecondaryActivate", GLib.Variant("(ii)", (0, 0)))
        elif line[0] == "properties":
            print_properties()
        return True
    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN, on_input)
    print("ready", flush=True)
    GLib.MainLoop().run()
""")


class MenusTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.server.page_overrides["/app/"] = "menus.html"

    def ready(self):
        return self.wait_for_beacon(lambda e: e.get("event") == "menus-ready", timeout=40,
                                    what="the menus page")

    def assert_quiet(self):
        """The program itself warned about nothing (the engine's own processes may)."""
        self.assertNotRegex(self.program.stderr_text(),
                            r"\(1\.0\.0\.127\.desktop:\d+\): [\w-]+-(WARNING|CRITICAL)")

    def tray_libraries(self):
        """The tray icons' library and those it brings, as mapped into the program."""
        with open("/proc/%d/maps" % self.program.proc.pid, encoding="utf-8") as f:
            return {match.group(1) for match in
                    re.finditer(r"/(lib(?:ayatana|dbusmenu)-[^/]*?)\.so[^/]*$", f.read(), re.M)}

    def notification_area(self):
        """A session bus of the test's own with our watcher on it: (bus address, watcher)."""
        bus = harness.SessionBus(self.home)
        self.addCleanup(bus.stop)
        watcher = subprocess.Popen(["/usr/bin/python3", "-c", WATCHER, bus.address],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(watcher.stdout.close)
        self.addCleanup(watcher.stdin.close)
        self.addCleanup(harness.stop_process, watcher)
        self.assertEqual(watcher.stdout.readline().strip(), "ready", "the watcher did not start")
        return bus.address, watcher

    def wait_menu_event(self, item_id):
        return self.wait_for_beacon(
            lambda e: e.get("event") == "menu-event" and e.get("id") == item_id,
            what="the menu event of %r" % item_id)

    def test_window_menu_context_menu_and_bad_input(self):
        self.start_program()
        self.window = self.wait_for_window()
        ready = self.ready()
        results = ready["results"]
        expected = {
            "stale": "no menu or menu item has the id 4000000 (it was closed, or this page "
                     "never made it)",
            "menu_as_item": "the id 4 is a Menu, which cannot be an item of another menu (make "
                            "it a Submenu)",
            "cycle": "submenu 3 cannot go into menu 3: the menu would contain itself",
            "huge": "a menu holds at most 1000 items; menu 7 has 0 and 1001 more were given",
            "bad_accelerator": "invalid accelerator \"Ctrl+Hyper\": \"Hyper\" is no key or "
                               "modifier",
            "tray": "this desktop has no notification area: no session bus (Could not connect: "
                    "No such file or directory)",
        }
        for key, message in expected.items():
            self.assertEqual(results[key], {"ok": False, "value": message}, key)
        self.assertEqual(results["items"], {"ok": True, "value": [[1, "MenuItem"], [2, "Check"]]})
        # Ticking the box of an item on show reported no click of its own.
        self.assertEqual(results["checked"], {"ok": True, "value": True})
        # The page is up and its menus made; with nowhere to show an icon, the tray icons'
        # library was never loaded.
        self.assertEqual(self.tray_libraries(), set())

        # The menu bar takes its row above the page.
        bar_height = 800 - ready["inner_height"] * ready["scale"]
        self.assertGreater(bar_height, 10)
        self.assertLess(bar_height, 60)

        # The accelerator fires the item.
        self.x("xdotool", "key", "--window", str(self.window), "ctrl+shift+k")
        self.wait_menu_event("hello")

        # A real click on "File", then on its second item, the check item.
        x, y, _, _, _ = self.geometry(self.window)
        self.x("xdotool", "mousemove", str(x + 20), str(y + int(bar_height / 2)), "click", "1")
        time.sleep(0.5)
        item_height = 26
        self.x("xdotool", "mousemove", str(x + 40),
               str(y + int(bar_height) + 6 + item_height + item_height // 2), "click", "1")
        # The box was ticked by the page; the click clears it, and only the click was heard.
        self.assertEqual(self.wait_menu_event("wrap")["checked"], False)
        self.assertEqual(len([e for e in self.server.beacons() if e.get("id") == "wrap"]), 1)

        # A right click opens the page's context menu at the pointer; its item is chosen.
        px, py = x + 400, y + 300
        self.x("xdotool", "mousemove", str(px), str(py), "click", "3")
        time.sleep(0.5)
        self.x("xdotool", "mousemove", str(px + 30), str(py + 14), "click", "1")
        self.wait_menu_event("from-context")
        self.assert_quiet()

    def test_tray_icon_on_a_notification_area_of_our_own(self):
        address, watcher = self.notification_area()
        self.start_program({"DBUS_SESSION_BUS_ADDRESS": address})
        self.window = self.wait_for_window()
        ready = self.ready()
        self.assertEqual(ready["results"]["tray"]["ok"], True, ready["results"]["tray"])
        rid, tray_id = ready["results"]["tray"]["value"]
        self.assertEqual(tray_id, "status")
        # The first icon loaded the library, and with it the libraries it needs.
        self.assertEqual(self.tray_libraries(),
                         {"libayatana-appindicator3", "libayatana-indicator3",
                          "libayatana-ido3-0.4", "libdbusmenu-glib", "libdbusmenu-gtk3"})

        registered = json.loads(watcher.stdout.readline())
        properties = registered["properties"]
        self.assertEqual(properties["Title"], "Tovra")
        self.assertEqual(properties["IconAccessibleDesc"], "Tovra is ready")
        self.assertEqual(properties["Status"], "Active")
        self.assertTrue(properties["IconName"].endswith(".png"), properties["IconName"])
        with open(properties["IconName"], "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        # The application's icon (256 pixels) is written at the size a notification area
        # shows, at most 64 pixels a side.
        width, height = int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")
        self.assertLessEqual(max(width, height), 64, (width, height))
        icon_written = harness.os.stat(properties["IconName"]).st_mtime_ns

        # The icon has a menu that opens on a left click: the host is told to open it, and
        # the page hears of the click.
        watcher.stdin.write("activate 5 7\n")
        watcher.stdin.flush()
        self.assertEqual(json.loads(watcher.stdout.readline()),
                         {"called": "Activate", "error": "GDBus.Error:org.freedesktop.DBus."
                          "Error.NotSupported: this item shows its menu on a left click"})
        event = self.wait_for_beacon(lambda e: e.get("event") == "tray-event",
                                     what="the tray icon's left click")
        self.assertEqual(event["detail"], {"id": "status", "rid": rid, "type": "Click",
                                           "button": "Left", "position": {"x": 5, "y": 7}})
        watcher.stdin.write("middle\n")
        watcher.stdin.flush()
        self.assertEqual(json.loads(watcher.stdout.readline()), {"called": "SecondaryActivate"})
        self.wait_for_beacon(lambda e: e.get("event") == "tray-event" and
                             e["detail"]["button"] == "Middle", what="the middle click")
        # The page changed the icon's text on that click: the text shows, and the icon's file
        # is the one written before, untouched.
        watcher.stdin.write("properties\n")
        watcher.stdin.flush()
        changed = json.loads(watcher.stdout.readline())["properties"]
        self.assertEqual(changed["IconAccessibleDesc"], "Tovra was clicked")
        self.assertEqual(changed["IconName"], properties["IconName"])
        self.assertEqual(harness.os.stat(properties["IconName"]).st_mtime_ns, icon_written)

        # The icon and its file go with the page.
        self.close_window(self.window)
        self.assertEqual(self.program.proc.wait(30), 0, self.program.stderr_text())
        self.assertFalse(harness.os.path.exists(properties["IconName"]))
        self.assert_quiet()

    def test_tray_icon_without_its_library(self):
        # An empty file of the library's name, first on the loader's path: the program finds
        # it in place of the installed library and cannot load it.
        shadow = harness.os.path.join(self.home, "libs")
        harness.os.makedirs(shadow)
        open(harness.os.path.join(shadow, "libayatana-appindicator3.so.1"), "wb").close()
        address, _ = self.notification_area()
        self.start_program({"DBUS_SESSION_BUS_ADDRESS": address, "LD_LIBRARY_PATH": shadow})
        self.window = self.wait_for_window()
        ready = self.ready()
        self.assertEqual(ready["results"]["tray"], {
            "ok": False,
            "value": "tray icons need the library libayatana-appindicator3.so.1, which cannot be "
                     "loaded (%s/libayatana-appindicator3.so.1: file too short)" % shadow})
        self.assertEqual(self.tray_libraries(), set())
        # The program goes on: the window menu's accelerator still fires.
        self.x("xdotool", "key", "--window", str(self.window), "ctrl+shift+k")
        self.wait_menu_event("hello")
        self.assert_quiet()


if __name__ == "__main__":
    harness.main()
