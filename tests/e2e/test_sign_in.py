"""Sign-in end to end: the browser's callback at the loopback listener, the hand-off into
the window (which stays on its page), and the listener's port already taken."""

import re
import socket
import time
import urllib.parse

import harness

CALLBACK = "http://127.0.0.1:%d/callback" % harness.AUTH_PORT


class SignInTest(harness.DesktopTestCase):

    def test_sign_in_reaches_the_page(self):
        self.start_program()
        state = self.wait_for_start_token()
        values = {"token": "tok-123_abc.~", "email": "ada+test@example.com",
                  "name": "Adélaïde Lovelace"}
        query = urllib.parse.urlencode(dict(values, state=state), quote_via=urllib.parse.quote)
        status, body = harness.http_get(CALLBACK + "?" + query)
        self.assertEqual(status, 200, body)

        expected_href = (self.base + "#auth_token=tok-123_abc.~"
                         "&auth_email=ada%2Btest%40example.com"
                         "&auth_name=Ad%C3%A9la%C3%AFde%20Lovelace")
        event = self.wait_for_beacon(lambda e: "auth_token=" in e.get("href", ""),
                                     what="the sign-in hand-off")
        self.assertEqual(event["href"], expected_href)
        self.assertEqual(event["fragment"], {"auth_token": values["token"],
                                             "auth_email": values["email"],
                                             "auth_name": values["name"]})

        # The hand-off moved within the page, which stays: past the program's commit
        # timeout, nothing asked for the start page again, the page did not load again, and
        # the program had nothing to say.
        stderr = self.program.stderr_text()
        time.sleep(12)
        later = [e for e in self.server.events.snapshot() if e["time"] > event["time"]]
        self.assertEqual([e["path"] for e in later
                          if e.get("kind") == "request" and e["path"].startswith("/app/")], [])
        self.assertEqual([e for e in later if e.get("event") == "load"], [])
        self.assertEqual(self.program.stderr_text(), stderr)

        # The state was renewed by the accepted callback: the same callback is refused.
        status, _ = harness.http_get(CALLBACK + "?" + query)
        self.assertEqual(status, 403)

    def test_port_taken_still_shows_the_web_app(self):
        harness.wait_until_port_free(harness.AUTH_PORT)
        blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(blocker.close)
        # Connections of an earlier test may still linger in TIME_WAIT on the port; they do
        # not stop a listener, and neither does this option let the program share the port.
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("127.0.0.1", harness.AUTH_PORT))
        blocker.listen(1)

        program = self.start_program(wait_for_port=False)
        self.wait_for_window()
        self.wait_for_start_token()
        prefix = "Auth server bind error: "
        harness.wait_until(lambda: prefix in program.stderr_text(), 30,
                           lambda: "no bind error line: " + program.stderr_text())
        time.sleep(0.5)  # a second line, if any, would come right after the first
        lines = [l for l in program.stderr_text().splitlines() if l.startswith(prefix)]
        self.assertEqual(len(lines), 1, program.stderr_text())
        self.assertGreater(len(lines[0]), len(prefix), "no system error text")
        self.assertIsNone(program.proc.poll(), "the program ended")


if __name__ == "__main__":
    harness.main()
