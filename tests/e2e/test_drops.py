"""Files dragged from another program (a small GTK drag source, driven with xdotool) and
dropped on the window: on the page's drop zone and outside it. Whichever it is, the window's
drag-drop event carries the paths and the window never leaves the web app for the file; the
page's drop zone gets its own drop."""

import os
import subprocess
import time

import harness

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers", "drag_source.py")
SOURCE_SPOT = (100, 50)  # the middle of the drag source's window, at the screen's top left


class DropsTest(harness.DesktopTestCase):

    def start_drag_source(self, paths):
        source = subprocess.Popen(["/usr/bin/python3", SOURCE] + paths,
                                  env=harness.desktop_env(self.xvfb.display, self.home),
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, source)
        self.assertEqual(source.stdout.readline().strip(), "ready", "no drag source")

    def drag_to(self, x, y):
        """Presses on the drag source, moves in steps (a drag starts past a threshold, and the
        target hears of the drag as the pointer moves over it) and lets go at (x, y)."""
        sx, sy = SOURCE_SPOT
        self.x("xdotool", "mousemove", str(sx), str(sy), "sleep", "0.3", "mousedown", "1",
               "sleep", "0.2", "mousemove", str(sx + 20), str(sy + 20), "sleep", "0.2",
               "mousemove", str((sx + x) // 2), str((sy + y) // 2), "sleep", "0.2",
               "mousemove", str(x - 5), str(y - 5), "sleep", "0.3",
               "mousemove", str(x), str(y), "sleep", "0.5", "mouseup", "1")

    def test_dropped_files(self):
        self.server.page_overrides["/app/"] = "drops.html"
        files = [os.path.join(self.home, "notes.txt"), os.path.join(self.home, "photo one.png")]
        for path, text in zip(files, ["hello", "not really a picture"]):
            with open(path, "w") as f:
                f.write(text)
        self.start_program()
        window = self.wait_for_window()
        ready = self.wait_for_beacon(lambda e: e.get("event") == "drops-ready",
                                     what="the drops page")
        self.start_drag_source(files)
        wx, wy, _, _, _ = self.geometry(window)
        scale = ready["scale"]

        # Outside the page's drop zone: the window's event, and the page stays.
        before = time.monotonic()
        self.drag_to(int(wx + ready["width"] * 0.75 * scale), int(wy + ready["height"] / 2 * scale))
        event = self.wait_for_beacon(
            lambda e: e.get("event") == "drag-drop" and e["time"] > before,
            what="the window's drag-drop event")
        self.assertEqual(event["payload"]["paths"], files)
        time.sleep(1.5)  # a navigation to the file would show by now
        requests_after = [e for e in self.server.events.snapshot()
                          if e.get("kind") == "beacon" and e.get("event") == "drops-ready" and
                          e["time"] > before]
        self.assertEqual(requests_after, [], "the page was replaced")
        self.assertNotIn("could not load", self.program.stderr_text())

        # On the drop zone: the page gets the files as in a browser, and the window's event too.
        before = time.monotonic()
        left, top, width, height = ready["zone"]
        self.drag_to(int(wx + (left + width / 2) * scale), int(wy + (top + height / 2) * scale))
        event = self.wait_for_beacon(
            lambda e: e.get("event") == "drag-drop" and e["time"] > before,
            what="the window's drag-drop event on the drop zone")
        self.assertEqual(event["payload"]["paths"], files)
        zone = self.wait_for_beacon(
            lambda e: e.get("event") == "zone-drop" and e["time"] > before,
            what="the page's own drop")
        # The page's own drop comes with the dragged addresses. WebKitGTK 2.50 (GTK 3) gives
        # it no File objects for them (dataTransfer.files stays empty, as in a bare WebKitGTK
        # window with the same drag source), so only the addresses are checked here.
        self.assertIn("text/uri-list", zone["types"])


if __name__ == "__main__":
    harness.main()
