"""Find in page: real keys (xdotool) in the window on a long page. Ctrl+F opens the find bar,
typing finds, F3 and Shift+F3 step through the matches, Esc closes the bar and the keys go to
the page again. A page that takes Ctrl+F itself keeps it."""

import time

import harness


class FindTest(harness.DesktopTestCase):

    def start_on(self, page):
        self.server.page_overrides["/app/"] = page
        self.start_program()
        self.window = self.wait_for_window()
        return self.wait_for_beacon(lambda e: e.get("event") == "find-ready", what="the page")

    def keys(self, *keys):
        for key in keys:
            self.x("xdotool", "key", "--clearmodifiers", key)

    def selected_after(self, before, needle):
        return self.wait_for_beacon(
            lambda e: e.get("event") == "selection" and e["time"] > before and e["id"] == needle,
            what="the selection on " + needle)

    def keys_seen(self, after):
        """The keys the page saw after a time, modifiers left out."""
        return [e["key"] for e in self.server.events.snapshot()
                if e.get("kind") == "beacon" and e.get("event") == "key" and e["time"] > after and
                e["key"] not in ("Control", "Shift", "Alt")]

    def test_find_bar(self):
        self.start_on("find.html")
        self.press_keys(self.window)  # the window has the keyboard
        start = time.monotonic()
        self.keys("ctrl+f")
        self.x("xdotool", "type", "--delay", "50", "needle")
        self.selected_after(start, "n1")
        # What is typed into the bar never reaches the page; Ctrl+F itself did, first.
        self.assertEqual(self.keys_seen(start), ["f"])
        before = time.monotonic()
        self.keys("F3")
        self.selected_after(before, "n2")
        before = time.monotonic()
        self.keys("F3")
        self.selected_after(before, "n3")
        before = time.monotonic()
        self.keys("shift+F3")
        self.selected_after(before, "n2")
        # Enter in the bar goes on as F3 does.
        before = time.monotonic()
        self.keys("Return")
        self.selected_after(before, "n3")
        # Esc closes the bar and the page has the keyboard again.
        before = time.monotonic()
        self.keys("Escape", "x")
        self.wait_for_beacon(lambda e: e.get("event") == "key" and e["key"] == "x" and
                             e["time"] > before, what="a key on the page after Esc")
        # F3 with the bar closed opens it again and finds its text once more.
        before = time.monotonic()
        self.keys("F3")
        self.wait_for_beacon(lambda e: e.get("event") == "selection" and e["time"] > before and
                             e["text"] == "needle", what="a match after F3")
        self.assertEqual(self.keys_seen(before), [])

    def test_a_page_that_takes_ctrl_f_keeps_it(self):
        self.start_on("find-own.html")
        self.press_keys(self.window)
        start = time.monotonic()
        self.keys("ctrl+f", "n")
        event = self.wait_for_beacon(lambda e: e.get("event") == "key" and e["key"] == "n" and
                                     e["time"] > start, what="the next key on the page")
        self.assertFalse(event["prevented"])
        ctrl_f = [e for e in self.server.events.snapshot() if e.get("event") == "key" and
                  e.get("key") == "f" and e["time"] > start]
        self.assertEqual([e["prevented"] for e in ctrl_f], [True])


if __name__ == "__main__":
    harness.main()
