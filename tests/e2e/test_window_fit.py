"""The window on screens smaller than its configured size: a 1080p screen at 200 % (GDK_SCALE=2)
and a small laptop. The window fills the work area instead of running off it, and its
smallest size gives way so that the user cannot be pushed off-screen either; on a screen with
room it keeps its 1280 x 800, centred (test_window.py)."""

import time

import harness


class FitCase:
    """One screen: its size, GDK_SCALE, and the window's expected place and size in pixels, and
    the smallest size it then keeps when asked for less."""
    scale = 1
    expected = None
    smallest = None

    def test_window_fits_the_screen(self):
        self.start_program({"GDK_SCALE": str(self.scale)})
        window = self.wait_for_window()
        self.wait_for_start_token()  # the page is up: the window has settled
        x, y, width, height, state = self.geometry(window)
        self.assertEqual(state, "IsViewable")
        self.assertEqual((x, y, width, height), self.expected)
        self.x("xdotool", "windowsize", str(window), "10", "10")
        deadline = time.monotonic() + 20
        while self.geometry(window)[2:4] != self.smallest and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.geometry(window)[2:4], self.smallest)


class FullHdAt200Percent(FitCase, harness.DesktopTestCase):
    # 960 x 540 logical pixels: 1280 x 800 does not fit, nor does the minimum's height.
    screen = (1920, 1080)
    scale = 2
    expected = (0, 0, 1920, 1080)
    smallest = (1800, 1080)


class SmallLaptop(FitCase, harness.DesktopTestCase):
    # Wide enough, not tall enough: the width stays, centred; the minimum fits as it is.
    screen = (1366, 768)
    expected = (43, 0, 1280, 768)
    smallest = (900, 600)


class FullHdAt200PercentUnderAWindowManager(harness.DesktopTestCase):
    """The same screen with openbox's frame: the frame with its title bar fits the work area,
    content and all, and the smallest size gives way to it as well (the screenshot of the
    whole screen shows the title bar on top and the page's bottom edge)."""
    screen = (1920, 1080)
    window_manager = True

    def outer(self, window):
        """The frame's (x, y, width, height) and its top, from the window manager's extents."""
        x, y, width, height, _ = self.geometry(window)
        extents = self.x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
        left, right, top, bottom = (int(v) for v in extents.split("=")[1].split(","))
        return (x - left, y - top, width + left + right, height + top + bottom), top

    def inside(self, window):
        (x, y, width, height), _ = self.outer(window)
        return x >= 0 and y >= 0 and x + width <= 1920 and y + height <= 1080

    def test_the_frame_fits_the_screen(self):
        self.start_program({"GDK_SCALE": "2"})
        window = self.wait_for_window()
        self.wait_for_start_token()
        harness.wait_until(lambda: self.inside(window), 10,
                           lambda: "the frame runs off the screen: %s; %s" % (self.outer(window), self.program.stderr_text()))
        _, top = self.outer(window)
        self.assertGreater(top, 0, "no title bar")
        self.screenshot("root", "framed-at-200-percent")
        self.x("xdotool", "windowsize", str(window), "10", "10")
        time.sleep(1)
        harness.wait_until(lambda: self.inside(window), 10,
                           lambda: "the smallest size runs off: %s" % (self.outer(window),))


if __name__ == "__main__":
    harness.main()
