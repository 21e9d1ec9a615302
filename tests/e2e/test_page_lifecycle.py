"""The window's page through what goes wrong: the web app's host down at start or answering
through a gateway's 502, the program's own failure screen (screenshots among the test's
artefacts, light and dark) and its recovery by itself; then, on the page, the reload keys,
a page's forged sign-in hand-off, a killed page process, and a page too busy to answer.
The demo's lifecycle page reports each load with an id of its document and the history the
web app sees."""

import os
import re
import signal
import subprocess
import time

import harness
import server as demo_server

FAILURE_LINE = "could not load"
CRASH_LINE = "crashed; loading it again"
PROMPT = "^%s isn't responding$" % harness.TITLE


class PageLifecycleTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        self.server.page_overrides["/app/"] = "lifecycle.html"
        self.seen = set()  # the page documents reported so far

    def start_token_pattern(self):
        return re.compile(re.escape(self.base) + "#csrf_state=[0-9a-f]{64}$")

    def restart_server(self):
        """The demo server again on its port, after stop(), recording into the same events."""
        server = demo_server.DemoServer(harness.env_setting("TOVRA_E2E_CERT"),
                                        harness.env_setting("TOVRA_E2E_KEY"), "127.0.0.1",
                                        self.server.port, events=self.server.events)
        server.page_overrides.update(self.server.page_overrides)
        self.server = server.start()
        self.addCleanup(server.stop)

    def next_load(self, timeout=15, what="a new load of the page"):
        """The load report of a page document not seen before."""
        event = self.wait_for_beacon(
            lambda e: e.get("event") == "load" and e["instance"] not in self.seen,
            timeout=timeout, what=what)
        self.seen.add(event["instance"])
        return event

    def loads(self):
        return [b for b in self.server.beacons() if b.get("event") == "load"]

    def lines(self, text):
        return [l for l in self.program.stderr_text().splitlines() if text in l]

    def wait_for_prompt(self, present, timeout):
        """The X id of the unresponsive prompt once it shows (present), or None once it has
        gone."""
        found = []

        def check():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", PROMPT],
                                 env=harness.desktop_env(self.xvfb.display, self.home),
                                 capture_output=True, text=True)
            found[:] = [int(i) for i in out.stdout.split()]
            return bool(found) == present
        harness.wait_until(check, timeout, lambda: "the prompt %s; stderr: %s" % (
            "never showed" if present else "stayed", self.program.stderr_text()))
        return found[0] if found else None

    def app_requests(self, after=0.0):
        return [e for e in self.server.events.snapshot()
                if e.get("kind") == "request" and e["path"] == "/app/" and e["time"] > after]

    def recovers_by_itself(self, started, outage_ends, theme, reload_key=False):
        """The failure screen shows (its screenshot is taken), the outage ends 6 s after the
        start, and the web app loads by itself within 10 s, with its sign-in state. With
        reload_key, F5 on the screen first tries the page at once."""
        window = self.wait_for_window()
        harness.wait_until(lambda: self.lines(FAILURE_LINE), 20,
                           lambda: "no failed load: " + self.program.stderr_text())
        time.sleep(1.5)  # the screen paints
        path, brightness = self.screenshot(window, "failure-screen-" + theme)
        if theme == "light":
            self.assertGreater(brightness, 0.7, path)
        else:
            self.assertLess(brightness, 0.3, path)
        if reload_key:
            pressed = time.monotonic()
            self.press_keys(window, "F5")
            harness.wait_until(lambda: self.app_requests(pressed), 2,
                               lambda: "F5 on the failure screen tried nothing")
        self.assertEqual(self.loads(), [], "the web app showed during the outage")

        time.sleep(max(0.0, started + 6 - time.monotonic()))
        outage_ends()
        up = time.monotonic()
        load = self.next_load(timeout=20, what="the web app after the outage")
        self.assertLess(load["time"] - up, 10, "the web app took too long to come back")
        self.assertRegex(load["href"], self.start_token_pattern())
        # The screen took no place in the history the web app sees.
        self.assertEqual(load["history_length"], 1)
        self.assertEqual(len(self.lines(FAILURE_LINE)), 1, self.program.stderr_text())
        return window, load

    def test_a_host_down_at_start_then_faults_of_the_page(self):
        self.server.stop()
        self.start_program()
        started = time.monotonic()
        window, load = self.recovers_by_itself(started, self.restart_server, "light")

        # F5 reloads the web app, after the page has seen the key; the state token stays.
        self.press_keys(window, "F5")
        self.wait_for_beacon(lambda e: e.get("event") == "reload-key" and not e["kept"],
                             what="the page's own sight of F5")
        again = self.next_load(what="the reload by F5")
        self.assertEqual(again["href"], load["href"])
        self.assertEqual(again["history_length"], 1)

        # A page that keeps the key to itself is not reloaded.
        self.press_keys(window, "p")
        self.wait_for_beacon(lambda e: e.get("event") == "keep-reload-keys" and e["kept"],
                             what="the page keeping the reload keys")
        kept_at = time.monotonic()
        self.press_keys(window, "ctrl+r")
        self.wait_for_beacon(lambda e: e.get("event") == "reload-key" and e["kept"],
                             what="the page's own sight of Ctrl+R")
        time.sleep(2)
        self.assertEqual([l for l in self.loads() if l["time"] > kept_at], [],
                         "a key the page kept reloaded it")

        # A sign-in hand-off forged by the page is turned back before the page hears of it.
        self.press_keys(window, "h")
        forged = self.wait_for_beacon(lambda e: e.get("event") == "forged",
                                      what="the page's forged hand-off")
        self.assertEqual(forged["hashes"], [])
        self.assertEqual(forged["href"], load["href"])

        # A killed page process: the page loads again once, with its state token.
        pids = self.web_processes()
        self.assertTrue(pids, "no web process found")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        crashed_at = time.monotonic()
        reloaded = self.next_load(what="the reload after the crash")
        self.assertEqual(reloaded["href"], load["href"])
        time.sleep(3)
        self.assertEqual(len([l for l in self.loads() if l["time"] > crashed_at]), 1)
        self.assertEqual(len(self.lines(CRASH_LINE)), 1, self.program.stderr_text())

        # A page too busy to take a key gets the prompt, which goes once it answers again.
        self.press_keys(window, "s")
        self.wait_for_beacon(lambda e: e.get("event") == "busy" and
                             e["instance"] == reloaded["instance"], what="the busy page")
        time.sleep(0.5)
        self.press_keys(window, "x")
        self.wait_for_prompt(True, 8)
        self.wait_for_beacon(lambda e: e.get("event") == "answering", timeout=15,
                             what="the page answering again")
        self.wait_for_prompt(False, 5)

        # Reload in the prompt ends the stuck page's process and loads the page again.
        busy_at = time.monotonic()
        self.press_keys(window, "b")
        self.wait_for_beacon(lambda e: e.get("event") == "busy" and e["time"] > busy_at,
                             what="the page busy again")
        time.sleep(0.5)
        self.press_keys(window, "x")
        prompt = self.wait_for_prompt(True, 8)
        self.press_keys(prompt, "alt+r")
        fresh = self.next_load(timeout=10, what="the reload the prompt asked for")
        self.assertEqual(fresh["href"], load["href"])
        self.wait_for_prompt(False, 5)
        self.assertEqual(len(self.lines(CRASH_LINE)), 1, self.program.stderr_text())
        self.assertIsNone(self.program.proc.poll(), "the program ended")

    def test_a_gateway_error_then_the_web_app_in_the_dark_theme(self):
        settings = os.path.join(self.home, "config", "gtk-3.0")
        os.makedirs(settings)
        with open(os.path.join(settings, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        self.server.statuses["/app/"] = 502
        self.start_program()
        started = time.monotonic()
        self.recovers_by_itself(started, lambda: self.server.statuses.clear(), "dark",
                                reload_key=True)


if __name__ == "__main__":
    harness.main()
