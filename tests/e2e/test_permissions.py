"""Permissions and notifications under Xvfb, with real devices: a PulseAudio sound server
with a silent source stands in for the microphone, and a notification service of our own on
a private session bus records what the desktop is asked to show and clicks it. The native
prompt is answered with real keys, its "Remember this decision" box ticked or not. Each step
checks what the page heard, what navigator.permissions.query says, and whether the user was
asked; an answer not remembered lasts until the program ends."""

import glob
import json
import os
import subprocess
import textwrap
import time

import harness
import server as demo_server

COPIED = "words copied in another program"
ALLOW, DONT_ALLOW, REMEMBER = "alt+a", "alt+d", "alt+r"
# The prompt's title says only what kind of window it is; its headline is the question.
PROMPT_TITLE = "Permission request"
# What the prompt says, by the page's row: its headline (after the product's name), and the
# lines every prompt has.
HEADLINES = {"microphone": "wants to use your microphone",
             "notifications": "wants to show notifications",
             "clipboard": "wants to see what you copy"}
EVERY_PROMPT = ("Remember this decision", "--reset-permissions\" in a terminal")
# The notification service (helpers/notification_service.py) records each Notify call and
# clicks a notification on "invoke ID".
HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers")

# Another program that has copied COPIED (GTK through the system Python's binding): the page
# may read it only once the user allows.
CLIPBOARD_OWNER = textwrap.dedent("""
    import sys
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gdk, Gtk
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.argv[1], -1)
    print("ready", flush=True)
    Gtk.main()
""")


class PermissionsTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.env = harness.desktop_env(self.xvfb.display, self.home)
        self._start_sound_server()
        bus = harness.SessionBus(self.home)
        self.addCleanup(bus.stop)
        self.bus_address = bus.address
        self.record = os.path.join(self.home, "notifications.jsonl")
        self.service = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HELPERS, "notification_service.py"), bus.address,
             self.record],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, self.service)
        self.addCleanup(self.service.stdin.close)
        self.assertEqual(self.service.stdout.readline().strip(), "ready")
        owner = subprocess.Popen(["/usr/bin/python3", "-c", CLIPBOARD_OWNER, COPIED], env=self.env,
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(harness.stop_process, owner)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        self.server.page_overrides["/app/"] = "permissions.html"
        foreign = demo_server.DemoServer(harness.env_setting("TOVRA_E2E_CERT"),
                                         harness.env_setting("TOVRA_E2E_KEY"), "127.0.0.2",
                                         self.server.port, events=self.server.events).start()
        self.addCleanup(foreign.stop)

    def _start_sound_server(self):
        """PulseAudio in the test's own runtime folder, which the program's environment
        names too, with one silent source as the only microphone."""
        self.sound = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "-L", "module-native-protocol-unix", "-L", "module-null-source source_name=mic"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, self.sound)
        harness.wait_until(
            lambda: subprocess.run(["pactl", "info"], env=self.env,
                                   capture_output=True).returncode == 0,
            20, lambda: "the sound server did not start")

    # --- steps -----------------------------------------------------------------------------

    def start(self):
        started = time.monotonic()
        self.start_program({"DBUS_SESSION_BUS_ADDRESS": self.bus_address})
        self.window = self.wait_for_window()
        ready = self.wait_for_beacon(
            lambda e: e.get("event") == "permissions-ready" and e["time"] > started and
            not e["framed"], what="the permissions page")
        return ready, started

    def stop(self):
        self.program.stop()

    def prompts(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                              "^%s$" % PROMPT_TITLE],
                             env=self.env, capture_output=True, text=True)
        return [int(w) for w in out.stdout.split()]

    def ask(self, ready, row, keys=()):
        """Clicks row; when keys are given, a prompt must come up and is answered with them,
        after a screenshot of it. Returns what the page heard."""
        clicked = time.monotonic()
        self.click_row(ready, row)
        if keys:
            found = []
            harness.wait_until(lambda: found.extend(self.prompts()) or found, 20,
                               lambda: "no prompt for %s" % row)
            path, _ = self.screenshot(found[0], "prompt-" + row)
            self.x("xdotool", "windowfocus", "--sync", str(found[0]))
            for key in keys:
                self.x("xdotool", "key", "--clearmodifiers", key)
            harness.wait_until(lambda: not self.prompts(), 20,
                               lambda: "the prompt for %s stayed after %s" % (row, keys))
            # Read once it has been answered: the picture is the prompt as it first showed.
            words = self.read_text(path, "prompt-%s-text" % row, lines=3)
            for said in (HEADLINES[row],) + EVERY_PROMPT:
                self.assertIn(said, words, path)
        answer = self.wait_for_beacon(
            lambda e: e.get("event") == "permission-answer" and e["row"] == row and
            e["time"] > clicked, what="the answer to " + row)
        # Answered without a prompt, or the prompt has gone with its answer.
        self.assertEqual(self.prompts(), [])
        return answer

    def notifications(self):
        """The Notify calls the service has recorded."""
        if not os.path.exists(self.record):
            return []
        with open(self.record) as f:
            return [json.loads(line) for line in f]

    def store(self):
        files = glob.glob(os.path.join(self.home, "data", "*", "permissions.json"))
        self.assertEqual(len(files), 1, files)
        with open(files[0]) as f:
            return os.path.basename(os.path.dirname(files[0])), json.load(f)["answers"]

    # --- the test --------------------------------------------------------------------------

    def test_asked_once_kept_refused_for_others_and_reset(self):
        origin = self.base[:-len("/app/")]

        # A first start: nothing answered yet, and another origin's frame is refused unasked.
        ready, started = self.start()
        # (WebKitGTK shows a refusal as "prompt" until the page's request has met it: see
        # below. Geolocation is refused at every request.)
        del ready["states"]["geolocation"]
        self.assertEqual(ready["states"], {"microphone": "prompt", "camera": "prompt",
                                           "notifications": "prompt"})
        self.assertEqual(ready["notification"], "default")
        frame = self.wait_for_beacon(lambda e: e.get("event") == "frame-permissions" and
                                     e["time"] > started, what="the foreign frame's answers")
        self.assertEqual(frame["microphone"], {"error": "NotAllowedError"})
        self.assertEqual(frame["notifications"], {"ok": "denied"})
        self.assertEqual(self.prompts(), [])

        steps = [
            # row, the keys that answer its prompt (none: no prompt), what the page hears, what
            # query says afterwards
            ("microphone", (REMEMBER, ALLOW), {"ok": 1}, ("microphone", "granted")),
            # Enter never grants, and the box starts unticked: this run only.
            ("notifications", ("Return",), {"ok": "denied"}, ("notifications", "denied")),
            ("clipboard", (ALLOW,), {"ok": COPIED}, ("microphone", "granted")),
            ("clipboard", (), {"ok": COPIED}, ("microphone", "granted")),
            ("geolocation", (), {"error": 1}, ("microphone", "granted")),
        ]
        for row, keys, heard, (name, state) in steps:
            with self.subTest(row=row, keys=keys):
                answer = self.ask(ready, row, keys)
                self.assertEqual(answer["result"], heard)
                self.assertEqual(answer["states"][name], state)
        identifier, kept = self.store()
        self.assertEqual(kept, {origin: {"microphone": "allow"}})

        # A second start remembers the remembered answer and asks nothing for it; the answers
        # for that run only are asked again, and a refusal is remembered this time. A kept
        # refusal shows only once the page has asked in its document (WebKitGTK does not tell
        # a page of a refusal it has not met).
        self.stop()
        ready, _ = self.start()
        self.assertEqual(ready["states"]["microphone"], "granted")
        self.assertEqual(ready["states"]["notifications"], "prompt")
        self.assertEqual(self.ask(ready, "microphone")["result"], {"ok": 1})
        answer = self.ask(ready, "notifications", (REMEMBER, DONT_ALLOW))
        self.assertEqual((answer["result"], answer["states"]["notifications"],
                          answer["notification"]), ({"ok": "denied"}, "denied", "denied"))
        self.assertEqual(self.ask(ready, "clipboard", (ALLOW,))["result"], {"ok": COPIED})
        self.assertEqual(self.store(), (identifier, {origin: {"microphone": "allow",
                                                              "notifications": "deny"}}))
        self.stop()
        ready, _ = self.start()
        answer = self.ask(ready, "notifications")
        self.assertEqual((answer["result"], answer["notification"]), ({"ok": "denied"}, "denied"))
        self.stop()

        # The user's reset: every kind is asked again.
        reset = subprocess.run([harness.env_setting("TOVRA_E2E_PROGRAM"), "--reset-permissions"],
                               env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual((reset.returncode, reset.stderr), (0, ""))
        self.assertEqual(self.store(), (identifier, {}))
        # It says what it forgot, once.
        origin = self.base.split("/app/")[0]
        forgot = reset.stdout.splitlines()
        self.assertEqual(len(forgot), 2, reset.stdout)
        self.assertTrue(forgot[0].startswith("Forgot these permission answers"), reset.stdout)
        self.assertTrue(forgot[1].startswith("  %s: " % origin), reset.stdout)
        self.assertIn("microphone allowed", forgot[1])
        self.assertIn("notifications refused", forgot[1])
        again = subprocess.run([harness.env_setting("TOVRA_E2E_PROGRAM"), "--reset-permissions"],
                               env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual((again.returncode, again.stdout),
                         (0, "No permission answers were remembered; nothing to forget.\n"))
        ready, _ = self.start()
        self.assertEqual((ready["states"]["microphone"], ready["notification"]),
                         ("prompt", "default"))
        answer = self.ask(ready, "microphone", (DONT_ALLOW,))
        self.assertEqual((answer["result"], answer["states"]["microphone"]),
                         ({"error": "NotAllowedError"}, "denied"))
        answer = self.ask(ready, "notifications", (ALLOW,))
        self.assertEqual((answer["result"], answer["notification"]), ({"ok": "granted"},
                                                                       "granted"))

        # A notification reaches the desktop's service under the app's name and icon, and a
        # click on it reaches the page.
        self.assertEqual(self.ask(ready, "notify")["result"], {"ok": "granted"})
        harness.wait_until(lambda: self.notifications(), 20,
                           lambda: "no notification reached the service")
        shown = self.notifications()
        self.assertEqual(shown, [{"id": 1, "app": "Tovra AI", "icon": identifier,
                                  "title": "Voice note ready", "body": "Your answer is waiting.",
                                  "actions": ["default", "Open"], "entry": identifier}])
        clicked = time.monotonic()
        self.service.stdin.write("invoke 1\n")
        self.service.stdin.flush()
        self.wait_for_beacon(lambda e: e.get("event") == "notification-click" and
                             e["time"] > clicked, what="the page's click on its notification")


if __name__ == "__main__":
    harness.main()
