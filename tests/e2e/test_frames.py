"""A frame of another origin inside the web app's page, and the page's own scripts, as an
attacker uses them: the frame may not read the clipboard nor open windows, no script without
a person's click reaches the system's handlers, a flood of launches meets one bound, a
message over the size bound is refused, and moves through the history never bring back a
spent sign-in or state token. One program start serves every check."""

import os
import subprocess
import time
import urllib.parse

import harness

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "frame_pages")
CALLBACK = "http://127.0.0.1:%d/callback" % harness.AUTH_PORT
TOO_MANY = "Too many addresses opened in a short time: https://example.com/opener/%d was not opened"


def fragment_keys(href):
    fragment = urllib.parse.urlsplit(href).fragment
    return {k: v for k, v in urllib.parse.parse_qsl(fragment, keep_blank_values=True)}


class FramesTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.foreign = self.serve_pages(PAGES, "app.html")
        self.server.page_overrides["/app/chat/9"] = "app.html"
        self.handled_path = os.path.join(self.home, "handled.txt")
        # Every way out records: GIO's default application, and xdg-open (the launcher).
        script = harness.install_url_recorder(self.home, self.handled_path)
        self.bin = os.path.join(self.home, "bin")
        os.makedirs(self.bin)
        os.symlink(script, os.path.join(self.bin, "xdg-open"))

    def handled(self):
        return harness.recorded_urls(self.handled_path)

    def beacon(self, event, what=None, after=0):
        return self.wait_for_beacon(lambda e: e.get("event") == event and e["time"] > after,
                                    what=what or "the page's %r report" % event)

    def click_at(self, left, top):
        x, y, _, _, _ = self.geometry(self.window)
        self.x("xdotool", "mousemove", str(x + left), str(y + top), "sleep", "0.2", "click", "1")

    def sign_in(self, state, token):
        query = urllib.parse.urlencode({"token": token, "email": "e@example.com", "name": "N",
                                        "state": state}, quote_via=urllib.parse.quote)
        status, body = harness.http_get(CALLBACK + "?" + query)
        self.assertEqual(status, 200, body)

    def seen_hrefs(self):
        return [b["href"] for b in self.server.beacons() if b.get("event") == "seen"]

    def test_frames_and_scripts_are_kept_from_the_windows_requests(self):
        self.start_program({"PATH": self.bin + ":" + os.environ["PATH"]})
        self.window = self.wait_for_window()
        start_state = self.wait_for_start_token()

        # The web app's documents keep what they may use; the foreign frame and the realm it
        # made have neither the clipboard's reads nor a window.open that opens anything.
        self.assertEqual({k: v for k, v in self.beacon("top").items()
                          if k in ("readText", "open")},
                         {"readText": "function", "open": "function"})
        same = self.beacon("same", "the web app's own frame")
        self.assertEqual((same["readText"], same["open"]), ("function", "function"))
        frame = self.beacon("frame", "the foreign frame")
        self.assertEqual({k: frame[k] for k in ("readText", "read", "childReadText", "open",
                                                 "childOpen", "documentOpen")},
                         {"readText": "undefined", "read": "undefined",
                          "childReadText": "undefined", "open": None, "childOpen": None,
                          "documentOpen": None})

        # The size bound: refused unread, by the call; a call within it is answered.
        sizes = self.beacon("sizes", "the answers to long messages")
        self.assertEqual(sizes["over"], {"ok": False, "value":
                                         "invalid IPC message: longer than 33554432 bytes"})
        self.assertEqual(sizes["within"], start_state)

        # No click: the frame's loop of mail addresses and the page's own timer opened nothing.
        self.beacon("loop-done", "the frame's loop of mail addresses")
        time.sleep(1)
        self.assertEqual(self.handled(), [])

        # A person's click in the frame: still no window and no clipboard question.
        before = time.monotonic()
        self.click_at(150, 100)
        self.assertEqual(self.beacon("frame-clicked", after=before)["opened"], 0)
        time.sleep(1)
        self.assertEqual(self.handled(), [])
        self.screenshot(self.window, "after-frame-click")
        self.assertEqual(self.visible_windows(), [self.window],
                         "a question came up for the frame")

        # A person's click on the web app's own button that asks for 220 launches: a few
        # start, the rest are refused, and the program does not grow a thread per launch.
        before = time.monotonic()
        self.click_at(550, 100)
        flooded = self.beacon("flooded", "the page's flood of launches", after=before)
        self.assertEqual(flooded["browser"], [None] * 200)
        self.assertTrue(flooded["refusals"], "every openUrl call opened")
        self.assertTrue(all(r.startswith("Too many addresses opened in a short time: ")
                            for r in flooded["refusals"]), flooded["refusals"])
        threads = len(os.listdir("/proc/%d/task" % self.program.proc.pid))
        time.sleep(2)
        handled = self.handled()
        self.assertGreaterEqual(len(handled), 1)
        self.assertLessEqual(len(handled), 10, handled)
        self.assertLess(threads, 60, "threads in the program during the flood")

        # Two sign-ins; then the frame walks the history back over both hand-offs and the
        # start address and forward to the second: none reaches the page again.
        self.sign_in(start_state, "first")
        first = self.beacon("signed-in", "the first sign-in")
        self.sign_in(first["state"], "second")
        second = self.beacon("signed-in", "the second sign-in", after=first["time"])
        self.assertEqual(fragment_keys(second["href"])["auth_token"], "second")
        # The walk went through: the page is back at the second hand-off's entry, which the
        # guard turned back to the address without its fragment.
        walked = self.beacon("walked", "the frame's walk through the history", after=second["time"])
        self.assertEqual(walked["href"], self.base)
        after_forge = self.beacon("after-forge", "the frame's forged sign-in after a pushState",
                                  after=second["time"])
        heard_in_walk = [b["href"] for b in self.server.beacons()
                         if b.get("event") == "seen" and b.get("walking")]
        reserved = [h for h in heard_in_walk
                    if {"auth_token", "csrf_state"} & set(fragment_keys(h))]
        self.assertEqual(reserved, [], "the page heard a spent hand-off again")
        # The forged fragment was turned back at the path the page had pushed, not an older one.
        self.assertEqual(after_forge["href"], self.base + "chat/9")
        self.assertIsNone(self.program.proc.poll(), self.program.stderr_text())

    def visible_windows(self):
        """The program's visible windows (a question would be one)."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.program.proc.pid)],
                             env=harness.desktop_env(self.xvfb.display, self.home),
                             capture_output=True, text=True)
        return [int(w) for w in out.stdout.split()]


if __name__ == "__main__":
    harness.main()
