"""No white frame on a dark desktop: before the web app's first page paints, the window shows
the theme's dark background, not the engine's white. Deterministic: the demo server holds the
first request of the page unanswered, so the screenshot is taken while no page can have
painted, however fast or slow the machine."""

import harness


class ThemeBackgroundTest(harness.DesktopTestCase):

    def near_white_fraction(self, path):
        return float(self.x("convert", path, "-colorspace", "Gray", "-threshold", "90%",
                            "-format", "%[fx:mean]", "info:"))

    def test_dark_desktop_shows_no_white_before_the_first_page(self):
        self.server.stalls["/app/"] = 1
        self.start_program({"GTK_THEME": "Adwaita:dark"})
        window = self.wait_for_window()
        self.assertIsNotNone(self.server.events.wait_for(
            lambda e: e.get("kind") == "stalled", 30), "the page was never asked for")
        path, brightness = self.screenshot(window, "before-first-page")
        self.assertEqual(self.near_white_fraction(path), 0.0, path)
        self.assertLess(brightness, 0.3, path)
        # The page itself, once it comes, shows as it is (the demo's pages are light).
        self.wait_for_start_token()


if __name__ == "__main__":
    harness.main()
