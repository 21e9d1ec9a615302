"""The shell's command groups through the real engine: a page calls every served command
once and checks the answers' shapes; the window's size and place reach it as events; a close
request that the page keeps leaves the window open. (Focus changes are not driven here: with
no window manager under Xvfb, moving the X input focus does not reach the toolkit as one.)"""

import os
import shutil
import time

import harness

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def is_position(v):
    return isinstance(v, dict) and set(v) == {"x", "y"} and all(isinstance(v[k], int) for k in v)


def is_size(v, positive=True):
    return (isinstance(v, dict) and set(v) == {"width", "height"}
            and all(isinstance(v[k], int) and (v[k] > 0 or not positive) for k in v))


def is_monitor(v):
    return (isinstance(v, dict) and is_position(v["position"]) and is_size(v["size"])
            and is_position(v["workArea"]["position"]) and is_size(v["workArea"]["size"])
            and v["scaleFactor"] >= 1 and (v["name"] is None or isinstance(v["name"], str)))


class CommandsTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.server.page_overrides["/app/"] = "commands.html"
        shutil.copy(os.path.join(REPO, "icons", "16x16.png"), os.path.join(self.home, "picture.png"))

    def start_and_sweep(self):
        self.start_program()
        self.window = self.wait_for_window()
        return self.wait_for_beacon(lambda e: e.get("event") == "commands", timeout=60,
                                    what="the commands page's report")["results"]

    def window_event(self, name, since, predicate=lambda payload: True, timeout=20, whole=False):
        heard = [(e.get("name"), e.get("payload")) for e in self.server.beacons()
                 if e.get("event") == "window-event"]
        event = self.wait_for_beacon(
            lambda e: e.get("event") == "window-event" and e.get("name") == name
            and e["time"] >= since and predicate(e.get("payload")),
            timeout=timeout, what="the %s event (heard before: %s)" % (name, heard))
        return event if whole else event["payload"]

    def test_every_served_command_answers_with_its_shape(self):
        r = self.start_and_sweep()
        home = self.home
        _, _, width, height, _ = self.geometry(self.window)
        inner = {"width": width, "height": height}
        booleans = ["is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                    "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
                    "is_visible", "is_enabled", "is_always_on_top"]
        expected = {
            "plugin:app|version": lambda v: v == "0.3.0",
            "plugin:app|name": lambda v: v == "Tovra AI",
            "plugin:app|shell_version": lambda v: isinstance(v, str) and v,
            "plugin:app|identifier": lambda v: v.endswith(".desktop"),
            "plugin:app|bundle_type": lambda v: v is None,  # run from the build tree
            "plugin:app|supports_multiple_windows": lambda v: v is True,
            "plugin:app|register_listener": lambda v: isinstance(v, int),
            "plugin:app|remove_listener": lambda v: v is None,
            "plugin:event|listen": lambda v: v == "function",
            "plugin:event|unlisten": lambda v: v is None,
            "plugin:event|emit": lambda v: v is None,
            "plugin:event|emit_to": lambda v: v is None,
            "plugin:image|new": lambda v: isinstance(v, int),
            "plugin:image|size": lambda v: v == {"width": 2, "height": 1},
            # the bytes cross as bytes, not as a list of numbers
            "plugin:image|rgba": lambda v: v == {"bytes": [255, 0, 0, 255, 0, 0, 255, 128]},
            "plugin:resources|close": lambda v: v is None,
            "plugin:image|from_bytes": lambda v: isinstance(v, int),
            "plugin:image|from_path": lambda v: isinstance(v, int),
            "plugin:path|resolve_directory":
                lambda v: v == os.path.join(home, "data", r["plugin:app|identifier"]["value"], "logs"),
            "plugin:path|resolve": lambda v: v == "/tmp/b",
            "plugin:path|normalize": lambda v: v == "/a/b",
            "plugin:path|join": lambda v: v == "a/b/c.txt",
            "plugin:path|dirname": lambda v: v == "/a/b",
            "plugin:path|extname": lambda v: v == ".txt",
            "plugin:path|basename": lambda v: v == "c",
            "plugin:path|is_absolute": lambda v: v is True,
            "plugin:webview|get_all_webviews": lambda v: v == [{"label": "main", "windowLabel": "main"}],
            "plugin:webview|webview_position": lambda v: v == {"x": 0, "y": 0},
            "plugin:webview|webview_size": lambda v: v == inner,
            "plugin:webview|internal_toggle_devtools": lambda v: v is None,
            "plugin:window|get_all_windows": lambda v: v == ["main"],
            "plugin:window|scale_factor": lambda v: v == 1,
            "plugin:window|inner_position": is_position,
            "plugin:window|outer_position": is_position,
            "plugin:window|inner_size": lambda v: v == inner,
            "plugin:window|outer_size": is_size,
            "plugin:window|title": lambda v: v == "Tovra AI",
            "plugin:window|current_monitor": is_monitor,
            "plugin:window|primary_monitor": is_monitor,
            "plugin:window|available_monitors": lambda v: len(v) == 1 and is_monitor(v[0]),
            "plugin:window|monitor_from_point": is_monitor,
            "plugin:window|cursor_position": is_position,
            "plugin:window|theme": lambda v: v in ("light", "dark"),
            "plugin:window|activity_name": lambda v: v is None,
            "plugin:window|scene_identifier": lambda v: v is None,
            "plugin:window|internal_toggle_maximize": lambda v: v is None,
        }
        expected.update({"plugin:window|" + name: lambda v: isinstance(v, bool) for name in booleans})
        for key, check in expected.items():
            self.assertIn(key, r, "the page did not call " + key)
            self.assertTrue(r[key]["ok"], "%s failed: %s" % (key, r[key]["value"]))
            self.assertTrue(check(r[key]["value"]), "%s answered %r" % (key, r[key]["value"]))
        self.assertEqual(r["home"], home)
        self.assertEqual(r["plugin:window|is_visible"]["value"], True)
        self.assertEqual(r["plugin:window|is_resizable"]["value"], True)
        # The CSS viewport at scale 1 is the window's inner size.
        self.assertEqual(r["css_size"][:2], [width, height])

        # A listener of any target heard the emit to all, to its window and to elsewhere; one
        # of its window not the last; neither anything after it unlistened.
        self.assertEqual(r["heard"], [{"n": 1}, {"n": 2}, {"n": 3}])
        self.assertEqual(r["heard_by_window"], [{"n": 1}, {"n": 2}])
        self.assertEqual(r["closed_size"]["value"],
                         "no resource with id %d" % r["plugin:image|new"]["value"])
        self.assertEqual(r["from_bytes_size"]["value"], {"width": 3, "height": 2})
        self.assertEqual(r["from_bytes_rgba"]["value"], [0, 255, 0, 255])
        self.assertFalse(r["bad_bytes"]["ok"])
        self.assertTrue(r["bad_bytes"]["value"].startswith("cannot decode the image"))
        self.assertEqual(r["missing_point"]["value"],
                         "invalid args `y` for command `plugin:window|monitor_from_point`: "
                         "command plugin:window|monitor_from_point missing required key y")

    def test_size_and_place_events_and_a_kept_close_request(self):
        self.start_and_sweep()
        window = self.window

        # The getters the page asks on hearing each event answer the new size and place (no
        # window manager here: the frame is the window itself).
        since = time.monotonic()
        self.x("xdotool", "windowsize", str(window), "1000", "700")
        resized = self.window_event("resized", since, lambda p: p["width"] == 1000, whole=True)
        self.assertEqual(resized["payload"], {"width": 1000, "height": 700})
        for getter in ("inner_size", "outer_size", "webview_size"):
            self.assertEqual(resized["getters"][getter], {"width": 1000, "height": 700}, getter)
        since = time.monotonic()
        self.x("xdotool", "windowmove", str(window), "40", "30")
        moved = self.window_event("moved", since, lambda p: p["x"] == 40, whole=True)
        self.assertEqual(moved["payload"], {"x": 40, "y": 30})
        for getter in ("inner_position", "outer_position"):
            self.assertEqual(moved["getters"][getter], {"x": 40, "y": 30}, getter)
        self.assertEqual(moved["getters"]["inner_size"], {"width": 1000, "height": 700})

        # The page keeps the first close request: the window stays.
        since = time.monotonic()
        self.close_window(window)
        self.assertEqual(self.window_event("close-requested", since), 1)
        self.assertIsNone(self.program.proc.poll(), "the window closed though the page kept it")
        self.assertEqual(self.geometry(window)[4], "IsViewable")
        # The second one it lets through, and the program ends with its last window.
        since = time.monotonic()
        self.close_window(window)
        self.assertEqual(self.window_event("close-requested", since), 2)
        try:
            self.program.proc.wait(timeout=20)
        except Exception:
            self.fail("the window did not close once the page allowed it")


if __name__ == "__main__":
    harness.main()
