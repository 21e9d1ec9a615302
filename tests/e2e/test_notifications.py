"""Page notifications against a notification service of our own on a private session bus,
with another program of the user on the same bus: markup in a body reaches a service that
reads markup as text, titles and bodies are cut, a flood is cut to a burst, and a click
counts only from the service a notification was sent to."""

import json
import os
import subprocess

import harness

HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers")
ELLIPSIS = "\u2026"


class NotificationsTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.env = harness.desktop_env(self.xvfb.display, self.home)
        bus = harness.SessionBus(self.home)
        self.addCleanup(bus.stop)
        self.bus_address = bus.address
        self.record = os.path.join(self.home, "notifications.jsonl")
        self.service = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HELPERS, "notification_service.py"), bus.address,
             self.record], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, self.service)
        self.addCleanup(self.service.stdin.close)
        self.assertEqual(self.service.stdout.readline().strip(), "ready")

    def allow_notifications(self):
        """The user's earlier Allow, kept where the program keeps it: the identifier is the
        web app's host backwards, then ".desktop"."""
        host = self.base.split("/")[2].split(":")[0]
        folder = os.path.join(self.home, "data", ".".join(reversed(host.split("."))) + ".desktop")
        os.makedirs(folder)
        origin = self.base[:-len("/app/")]
        with open(os.path.join(folder, "permissions.json"), "w") as f:
            json.dump({"answers": {origin: {"notifications": "allow"}}}, f)

    def tell_service(self, command):
        self.service.stdin.write(command + "\n")
        self.service.stdin.flush()
        self.assertEqual(self.service.stdout.readline().strip(), "done")

    def shown(self):
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f]

    def test_markup_sizes_flood_and_forged_clicks(self):
        self.allow_notifications()
        self.server.page_overrides["/app/"] = "notifications.html"
        self.start_program({"DBUS_SESSION_BUS_ADDRESS": self.bus_address})
        self.wait_for_window()
        shown = self.wait_for_beacon(lambda e: e.get("event") == "notifications-shown",
                                     timeout=60, what="the page's notifications")
        self.assertEqual(shown["permission"], "granted")
        # Past the burst of five the page hears each one close, and the service sees nothing.
        self.wait_for_beacon(lambda e: e.get("event") == "notification-closes" and
                             e["closes"] == 15, what="the flood's notifications closing")
        harness.wait_until(lambda: len(self.shown()) >= 5, 20,
                           lambda: "the service was shown %r" % self.shown())

        # Another program sends the service's click for the first; the service then clicks
        # the second. The page hears the second only.
        self.tell_service("forge 1")
        self.tell_service("invoke 2")
        clicks = self.wait_for_beacon(lambda e: e.get("event") == "notification-clicks",
                                      what="the page's click")
        self.assertEqual(clicks["clicks"], ["T" * 20])

        shown = self.shown()
        self.assertEqual([n["title"] for n in shown],
                         ["Markup", "T" * 253 + ELLIPSIS, "Flood 0", "Flood 1", "Flood 2"])
        self.assertEqual(shown[0]["body"],
                         "&lt;a href=&quot;https://127.0.0.2/&quot;&gt;win&lt;/a&gt; &amp; "
                         "&lt;img src=&quot;file:///etc/hostname&quot;&gt;")
        self.assertEqual(shown[1]["body"], "B" * 4093 + ELLIPSIS)


if __name__ == "__main__":
    harness.main()
