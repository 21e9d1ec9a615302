"""A frame of another origin inside the web app tries to plant a sign-in in the top page:
two moves of the top page's address before the page can handle the first, then moves that
leave a forged address in the history, a move away and a history load back to it. The web
app's own code must never see a sign-in the desktop did not hand it."""

import os
import time
import urllib.parse

import harness

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "forged_pages")


def carries_sign_in(href):
    fragment = urllib.parse.urlsplit(href).fragment
    keys = {k for k, _ in urllib.parse.parse_qsl(fragment, keep_blank_values=True)}
    return bool(keys & {"auth_token", "auth_email", "auth_name"})


class ForgedSignInTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.foreign = self.serve_pages(PAGES, "app.html")

    def seen(self):
        return [b for b in self.server.beacons() if b.get("event") == "seen"]

    def test_a_foreign_frame_cannot_plant_a_sign_in(self):
        self.start_program()
        self.wait_for_window()
        self.wait_for_start_token()
        # The frame's first moves reached the page (so the attack ran) ...
        self.wait_for_beacon(lambda e: e.get("event") == "seen" and
                             e.get("href", "").endswith("#chat=1"), what="the frame's first move")
        self.wait_for_beacon(lambda e: e.get("event") == "away", timeout=30,
                             what="the frame sending the app away")
        # ... and the history load back to the forged entry has had time to happen.
        time.sleep(4)
        forged = [b for b in self.seen() if carries_sign_in(b["href"])]
        self.assertEqual(forged, [], "the web app saw a sign-in it was not handed")
        self.assertTrue(any(b["href"].endswith("#chat=3") for b in self.seen()),
                        "the frame's later moves never reached the page: %s" % self.seen())
        self.assertIsNone(self.program.proc.poll(), self.program.stderr_text())


if __name__ == "__main__":
    harness.main()
