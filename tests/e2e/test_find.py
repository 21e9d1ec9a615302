"""Find in page: real keys (xdotool) in the window on a long page. Ctrl+F opens the find bar,
typing finds, F3 and Shift+F3 step through the matches, Esc closes the bar and the keys go to
the page again, where they were: the text typed in the composer before goes on. The bar sits
over the page, which keeps its size and scroll position, and counts the matches ("2 of 3",
"No results"), read off its screenshot by OCR; its buttons step and close. A page that takes
Ctrl+F itself keeps it."""

import time

import harness

# The find bar's corner of the window: its top right, in screen pixels; and its count, as
# (width, height, left of the window's right edge, below its top).
BAR_AREA = (640, 64)
COUNT_AREA = (100, 36, 242, 2)
# Its buttons' middles: to the left of the bar's right edge (which keeps this far from the
# window's), and below the window's top.
BAR_RIGHT_MARGIN = 16
NEXT_BUTTON, PREVIOUS_BUTTON, CLOSE_BUTTON = 66, 106, 26
BUTTON_MIDDLE = 20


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

    def key_reached_page(self, after, key):
        """The page's report of key (beacons may arrive in any order, so each is waited for)."""
        return self.wait_for_beacon(lambda e: e.get("event") == "key" and e["key"] == key and
                                    e["time"] > after, what="%s on the page" % key)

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
        # The page sees Ctrl+F first and hands it back; the bar then takes the keyboard.
        self.wait_for_beacon(lambda e: e.get("event") == "blur" and e["time"] > start,
                             what="the find bar taking the keyboard")
        self.x("xdotool", "type", "--delay", "50", "needle")
        self.selected_after(start, "n1")
        # What is typed into the bar never reaches the page; Ctrl+F itself did, first.
        self.key_reached_page(start, "f")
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
        self.keys("Escape")
        self.wait_for_beacon(lambda e: e.get("event") == "focus" and e["time"] > before,
                             what="the page's keyboard back after Esc")
        self.keys("x")
        self.wait_for_beacon(lambda e: e.get("event") == "key" and e["key"] == "x" and
                             e["time"] > before, what="a key on the page after Esc")
        # F3 with the bar closed opens it again and finds its text once more.
        before = time.monotonic()
        self.keys("F3")
        self.wait_for_beacon(lambda e: e.get("event") == "selection" and e["time"] > before and
                             e["text"] == "needle", what="a match after F3")
        self.key_reached_page(before, "F3")  # the page saw it first
        self.assertEqual(self.keys_seen(before), ["F3"])
        self.keys("Escape")

        # Typing in the composer, a find, Esc: the typing goes on where it was.
        before = time.monotonic()
        self.keys("F2")
        self.x("xdotool", "type", "--delay", "50", "ab")
        self.wait_for_beacon(lambda e: e.get("event") == "input" and e["value"] == "ab",
                             what="the composer's text")
        self.keys("ctrl+f")
        self.wait_for_beacon(lambda e: e.get("event") == "blur" and e["time"] > before,
                             what="the find bar taking the keyboard")
        self.x("xdotool", "type", "--delay", "50", "third")
        time.sleep(0.5)
        self.keys("Escape")
        self.wait_for_beacon(lambda e: e.get("event") == "focus" and e["time"] > before,
                             what="the page's keyboard back after Esc")
        self.x("xdotool", "type", "--delay", "50", "c")
        self.wait_for_beacon(lambda e: e.get("event") == "input" and e["value"] == "abc",
                             timeout=5, what="the key typed where the caret was")

    def bar_text(self, name, area=BAR_AREA + (BAR_AREA[0], 0)):
        """The words in an area of the find bar's corner of the window (width, height, left
        of the window's right edge, below its top), read off a screenshot."""
        path, _ = self.screenshot(self.window, name)
        width = self.geometry(self.window)[2]
        return self.read_text(path, name + "-bar", "%dx%d+%d+%d" % (
            area[0], area[1], width - area[2], area[3]))

    def wait_for_count(self, count, name):
        """Waits until the bar shows count (the engine counts after it finds)."""
        seen = []
        harness.wait_until(lambda: seen.append(self.bar_text(name, COUNT_AREA)) or
                           seen[-1] == count, 20,
                           lambda: "the bar showed %r, not %r" % (seen[-1:], count))

    def test_the_bar_counts_matches_over_the_page(self):
        ready = self.start_on("find.html")
        self.press_keys(self.window)
        start = time.monotonic()
        self.keys("ctrl+f")
        self.wait_for_beacon(lambda e: e.get("event") == "blur" and e["time"] > start,
                             what="the find bar taking the keyboard")
        self.x("xdotool", "type", "--delay", "50", "needle")
        # The page neither shrank nor scrolled as the bar came.
        found = self.selected_after(start, "n1")
        self.assertEqual((found["height"], found["scroll"]), (ready["height"], 0))
        self.wait_for_count("1 of 3", "first")
        # key, the needle selected, the count; Shift+F3 from the first goes round to the last
        steps = [("F3", "n2", "2 of 3"), ("shift+F3", "n1", "1 of 3"),
                 ("shift+F3", "n3", "3 of 3"), ("F3", "n1", "1 of 3")]
        for key, needle, count in steps:
            with self.subTest(key=key, needle=needle):
                before = time.monotonic()
                self.keys(key)
                self.selected_after(before, needle)
                self.wait_for_count(count, "step-" + needle)
        # The arrow buttons and the close button, to the right of the count.
        x, y, width, _, _ = self.geometry(self.window)
        bar_right = x + width - BAR_RIGHT_MARGIN
        for offset, needle, count in ((NEXT_BUTTON, "n2", "2 of 3"),
                                      (PREVIOUS_BUTTON, "n1", "1 of 3")):
            with self.subTest(button=count):
                before = time.monotonic()
                self.x("xdotool", "mousemove", str(bar_right - offset), str(y + BUTTON_MIDDLE),
                       "click", "1")
                self.selected_after(before, needle)
                self.wait_for_count(count, "button-" + needle)
        self.keys("ctrl+a")
        self.x("xdotool", "type", "--delay", "50", "haystack")
        self.wait_for_count("No results", "no-results")
        before = time.monotonic()
        self.x("xdotool", "mousemove", str(bar_right - CLOSE_BUTTON), str(y + BUTTON_MIDDLE),
               "click", "1")
        self.wait_for_beacon(lambda e: e.get("event") == "focus" and e["time"] > before,
                             what="the page's keyboard back after the close button")
        closed = self.bar_text("closed")
        self.assertNotIn("results", closed)
        self.assertNotIn("haystack", closed)

    def test_a_page_that_takes_ctrl_f_keeps_it(self):
        self.start_on("find-own.html")
        self.press_keys(self.window)
        start = time.monotonic()
        self.keys("ctrl+f", "n")
        self.assertTrue(self.key_reached_page(start, "f")["prevented"])
        self.assertFalse(self.key_reached_page(start, "n")["prevented"])


if __name__ == "__main__":
    harness.main()
