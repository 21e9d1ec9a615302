"""Tab under a window manager (openbox), with real keys: it goes round the page's fields and
buttons and from the last straight back to the first (Shift+Tab the other way), with no stop
outside the page where the keyboard would go nowhere visible."""

import time

import harness


class TabOrderTest(harness.DesktopTestCase):

    window_manager = True

    def focused_after(self, after, element):
        return self.wait_for_beacon(
            lambda e: e.get("event") == "focused" and e["id"] == element and e["time"] > after,
            what="the keyboard on #" + element)

    def test_tab_goes_round_the_page(self):
        self.server.page_overrides["/app/"] = "tab.html"
        self.start_program()
        self.window = self.wait_for_window()
        self.wait_for_beacon(lambda e: e.get("event") == "tab-ready", what="the page")
        # A click into the window gives it the keyboard; F2 puts it in the first field (where
        # the click may have put it already).
        before = time.monotonic()
        self.press_keys(self.window, "F2")
        self.focused_after(before, "first")
        # key, where the keyboard goes
        steps = [("Tab", "second"), ("Tab", "send"), ("Tab", "first"), ("shift+Tab", "send"),
                 ("Tab", "first"), ("shift+Tab", "send")]
        for key, element in steps:
            with self.subTest(key=key, element=element):
                before = time.monotonic()
                self.x("xdotool", "key", "--clearmodifiers", key)
                self.focused_after(before, element)
        path, brightness = self.screenshot(self.window, "tab-round")
        self.assertGreater(brightness, 0.5, path)


if __name__ == "__main__":
    harness.main()
