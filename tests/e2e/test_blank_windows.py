"""Windows a page opens blank and then points somewhere, as a web app's "Download as" and "New"
do, under a window manager (openbox): the download goes to the program's save dialog and is
fetched with the web app's own session (the server refuses it without the cookie), a page goes
to the system's handler (a recording default application), and no second window ever shows.
A script without a person's action gets no window at all."""

import os
import subprocess
import time

import harness

DIALOG = "^Save File$"


class BlankWindowsTest(harness.DesktopTestCase):

    window_manager = True

    def setUp(self):
        super().setUp()
        self.server.page_overrides["/app/"] = "blank-windows.html"
        self.handled_path = os.path.join(self.home, "handled.txt")
        script = harness.install_url_recorder(self.home, self.handled_path)
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(self.bin)
        os.symlink(script, os.path.join(self.bin, "xdg-open"))

    def program_windows(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.program.proc.pid)],
                             env=harness.desktop_env(self.xvfb.display, self.home),
                             capture_output=True, text=True)
        return sorted(int(w) for w in out.stdout.split())

    def save_dialogs(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", DIALOG],
                             env=harness.desktop_env(self.xvfb.display, self.home),
                             capture_output=True, text=True)
        return [int(w) for w in out.stdout.split()]

    def open_blank(self, ready, row):
        before = time.monotonic()
        self.click_row(ready, row)
        report = self.wait_for_beacon(
            lambda e: e.get("event") == "blank-open" and e["row"] == row and e["time"] > before,
            what="the page's window.open for " + row)
        self.assertTrue(report["opened"], "the page got no window for " + row)
        return before

    def test_a_blank_window_pointed_somewhere_is_routed_and_never_shows(self):
        self.start_program({"PATH": self.bin + ":" + os.environ["PATH"]})
        self.window = self.wait_for_window()
        ready = self.wait_for_beacon(lambda e: e.get("event") == "blank-ready", what="the page")
        self.assertFalse(ready["unasked"], "a script got a window without a person's action")

        # "Download as": the save dialog over the window, the file as the signed-in user's.
        clicked = self.open_blank(ready, "download")
        harness.wait_until(self.save_dialogs, 30, lambda: "no save dialog; handled: %s" %
                           harness.recorded_urls(self.handled_path))
        dialog = self.save_dialogs()[0]
        path, brightness = self.screenshot("root", "save-dialog")
        self.assertGreater(brightness, 0.2, path)
        self.assertEqual(self.program_windows(), sorted([self.window, dialog]))
        self.x("xdotool", "windowfocus", "--sync", str(dialog))
        self.x("xdotool", "key", "--clearmodifiers", "Return")
        saved = os.path.join(self.home, "report.txt")
        harness.wait_until(lambda: os.path.isfile(saved) and os.path.getsize(saved) > 0, 30,
                           lambda: "report.txt was not saved")
        with open(saved, "rb") as f:
            self.assertEqual(f.read(), b"tovra download: report.txt\n")
        fetched = [e["path"] for e in self.server.events.snapshot()
                   if e.get("kind") == "request" and e["time"] > clicked and
                   e["path"].startswith("/app/download")]
        self.assertEqual(fetched, ["/app/download?name=report.txt&session=1"])

        # "New": a page elsewhere, and one of the web app's own, go to the system's handler.
        landing = self.base + "landing.html?new=1"
        for row, url in (("page", "https://example.com/new-document"), ("own-page", landing)):
            with self.subTest(row=row):
                self.open_blank(ready, row)
                harness.wait_until(lambda: url in harness.recorded_urls(self.handled_path), 30,
                                   lambda: "handled: %s" % harness.recorded_urls(
                                       self.handled_path))
        path, brightness = self.screenshot(self.window, "after-new")
        self.assertGreater(brightness, 0.5, path)
        self.assertEqual(self.program_windows(), [self.window], "a second window showed")
        self.assertEqual(harness.recorded_urls(self.handled_path),
                         ["https://example.com/new-document", landing])
        # The page itself never ran in a hidden window.
        self.assertFalse([b for b in self.server.beacons() if b.get("event") == "landing"])


if __name__ == "__main__":
    harness.main()
