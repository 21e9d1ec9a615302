"""The window on the web app: what the window record sets, the start address, closing."""

import os
import re
import shutil
import signal
import subprocess
import time

import harness

ICON_RGBA = os.path.join(harness.ROOT, "icons", "icon-256.rgba")


class WindowTest(harness.DesktopTestCase):

    def test_window_as_the_record_sets_it(self):
        self.start_program()
        window = self.wait_for_window()
        self.wait_for_start_token()  # the page is up: the window has settled
        x, y, width, height, state = self.geometry(window)
        self.assertEqual((width, height), (1280, 800))
        self.assertEqual((x, y), ((harness.SCREEN_WIDTH - 1280) // 2,
                                  (harness.SCREEN_HEIGHT - 800) // 2), "not centred")
        self.assertEqual(state, "IsViewable")
        self.assertEqual(self.x("xdotool", "getwindowname", str(window)).strip(), "Tovra AI")
        self.assertEqual(int(self.x("xdotool", "getwindowfocus").strip()), window)
        # Both parts of WM_CLASS name the identifier (the desktop entry matches it).
        self.assertEqual(re.findall(r'"([^"]*)"', self.x("xprop", "-id", str(window), "WM_CLASS")),
                         ["1.0.0.127.desktop"] * 2)

        # The default window icon, pixel for pixel (_NET_WM_ICON holds width, height, ARGB;
        # the format makes xprop list the numbers rather than draw the icon).
        values = [int(v) for v in re.findall(
            r"\d+", self.x("xprop", "-id", str(window), "-len", "1000000", "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+\\n",
                   "_NET_WM_ICON").split("=", 1)[1])]
        self.assertEqual(values[:2], [256, 256])
        with open(ICON_RGBA, "rb") as f:
            rgba = f.read()
        expected = [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
                    for i in range(0, len(rgba), 4)]
        self.assertEqual(values[2:2 + 256 * 256], expected)

    def test_cannot_shrink_below_minimum_but_can_grow(self):
        self.start_program()
        window = self.wait_for_window()
        self.wait_for_start_token()
        for asked, expected in [((500, 400), (900, 600)), ((850, 700), (900, 700)),
                                ((1000, 300), (1000, 600)), ((1700, 1000), (1700, 1000))]:
            self.x("xdotool", "windowsize", str(window), str(asked[0]), str(asked[1]))
            deadline = time.monotonic() + 20
            while True:
                size = self.geometry(window)[2:4]
                if size == expected or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertEqual(size, expected, "asked for %s" % (asked,))

    def test_zoom_hot_keys_are_off(self):
        self.start_program()
        self.wait_for_window()
        load = self.wait_for_beacon(lambda e: e.get("event") == "load", what="the page load")
        self.assertEqual(load["inner_width"], 1280)
        self.x("xdotool", "key", "ctrl+plus", "ctrl+equal", "ctrl+plus", "ctrl+minus",
               "ctrl+minus", "ctrl+0")
        self.x("xdotool", "mousemove", "640", "400", "keydown", "ctrl", "click", "4", "click",
               "4", "keyup", "ctrl")
        time.sleep(1.5)  # a zoom would have fired a resize by now
        widths = {b["inner_width"] for b in self.server.beacons() if "inner_width" in b}
        self.assertEqual(widths, {1280})

    def test_start_address(self):
        self.start_program()
        token = self.wait_for_start_token()
        self.assertRegex(token, r"^[0-9a-f]{64}$")
        events = self.server.events.snapshot()
        requests = [e for e in events if e["kind"] == "request"]
        # The first thing the web app is asked for is the base itself, nothing appended, and
        # only once: the start is one navigation, straight to the address with the token.
        self.assertEqual(requests[0]["path"], "/app/")
        self.assertEqual([r["path"] for r in requests].count("/app/"), 1)
        for beacon in self.server.beacons():
            self.assertEqual(beacon["href"], self.base + "#csrf_state=" + token)

    def test_a_start_load_that_gets_no_answer_is_asked_for_once_more(self):
        self.server.stalls["/app/"] = 1
        program = self.start_program()
        self.wait_for_start_token()
        events = self.server.events.snapshot()
        self.assertEqual([e["path"] for e in events if e["kind"] == "stalled"], ["/app/"])
        paths = [e["path"] for e in events if e["kind"] == "request"]
        self.assertEqual(paths.count("/app/"), 2, paths)
        self.assertIn('the web page of window "main" did not load in 8 s; loading it again\n',
                      program.stderr_text())

    def test_closing_the_window_ends_the_process(self):
        program = self.start_program()
        window = self.wait_for_window()
        self.wait_for_start_token()  # the listener is up and waiting in accept by now
        self.close_window(window)
        try:
            status = program.proc.wait(30)
        except Exception:  # noqa: BLE001 - report the hang as a failure, cleanup kills it
            self.fail("the process did not end after its window closed")
        self.assertEqual(status, 0, program.stderr_text())

    def test_web_profile_survives_a_restart(self):
        for run in (1, 2):
            self.server.events = type(self.server.events)()
            self.server.httpd.events = self.server.events
            program = self.start_program()
            window = self.wait_for_window()
            load = self.wait_for_beacon(lambda e: e.get("event") == "load",
                                        what="the page load, run %d" % run)
            self.assertEqual(load["visits"], {"local_storage": run, "cookie": run})
            self.close_window(window)
            self.assertEqual(program.proc.wait(30), 0)
        # The profile lives under the identifier in the user's data folder.
        self.assertTrue(os.path.isdir(os.path.join(self.home, "data", "1.0.0.127.desktop")))

    def test_a_crashed_page_loads_again(self):
        program = self.start_program()
        self.wait_for_window()
        first = self.wait_for_beacon(lambda e: e.get("event") == "load", what="the first load")
        # The launcher started the program proper (same process) with the toolkit's slice
        # allocator on malloc; the page process, started later, keeps GLib's default.
        self.assertEqual(os.readlink("/proc/%d/exe" % program.proc.pid),
                         os.path.join(os.path.dirname(harness.env_setting("TOVRA_E2E_PROGRAM")),
                                      "lib", "tovra-desktop",
                                      os.path.basename(harness.env_setting("TOVRA_E2E_PROGRAM"))))
        self.assertIn(b"G_SLICE=always-malloc", self.environment(program.proc.pid))
        for page in self.page_processes(program):
            self.assertNotIn(b"G_SLICE=", self.environment(int(page)))
        self.kill_page_process(program)
        self.wait_for_beacon(lambda e: e.get("event") == "load" and e is not first,
                             what="the load after the crash")
        self.assertIn('the web page of window "main" crashed; loading it again\n',
                      program.stderr_text())
        self.assertIsNone(program.proc.poll(), "the program should keep running")

    def test_a_page_that_crashes_again_at_once_stays_empty(self):
        program = self.start_program()
        self.wait_for_window()
        self.wait_for_beacon(lambda e: e.get("event") == "load", what="the first load")
        first_crash = time.monotonic()
        killed = self.kill_page_process(program)
        # Once the reload has asked for the page, its new page process is up (killing one
        # that is still starting takes the engine's UI process down with it): crash it too.
        harness.wait_until(lambda: self.requests_of("/app/") == 2, 30,
                           lambda: "no reload after the crash: " + program.stderr_text())
        self.kill_page_process(program, other_than=killed)
        gap = time.monotonic() - first_crash
        reload_line = 'the web page of window "main" crashed; loading it again\n'
        empty_line = 'the web page of window "main" crashed again; it stays empty\n'
        harness.wait_until(lambda: empty_line in program.stderr_text() or
                           program.stderr_text().count(reload_line) == 2, 30,
                           lambda: "no second crash reported: " + program.stderr_text())
        if gap > 10.5:
            # A machine this slow let the crash-loop window pass: that crash is a first one.
            self.assertEqual(program.stderr_text().count(reload_line), 2, program.stderr_text())
            return
        if gap < 9.5:
            self.assertIn(empty_line, program.stderr_text())
            self.assertEqual(program.stderr_text().count(reload_line), 1, program.stderr_text())
        if empty_line in program.stderr_text():
            time.sleep(1)
            self.assertEqual(self.requests_of("/app/"), 2, "loaded again after the second crash")
        self.assertIsNone(program.proc.poll(), "the program should keep running")

    def requests_of(self, path):
        return [e.get("path") for e in self.server.events.snapshot()
                if e.get("kind") == "request"].count(path)

    def page_processes(self, program):
        return subprocess.run(["pgrep", "-g", str(program.proc.pid), "WebKitWebProces"],
                              capture_output=True, text=True).stdout.split()

    def kill_page_process(self, program, other_than=None):
        """Kills the window's one page process (a new one, when other_than names the last);
        returns its id."""
        found = []

        def look():
            found[:] = [p for p in self.page_processes(program) if p != other_than]
            return found

        harness.wait_until(look, 30, lambda: "no page process other than %s" % other_than)
        pids = found
        self.assertEqual(len(pids), 1, "one page process expected")
        os.kill(int(pids[0]), signal.SIGKILL)
        return pids[0]

    @staticmethod
    def environment(pid):
        """The environment pid started with."""
        with open("/proc/%d/environ" % pid, "rb") as f:
            return f.read().split(b"\0")

    def test_a_missing_program_or_bridge_module_is_a_fatal_error(self):
        # Copies in a folder of their own: the launcher alone finds no program proper; with
        # the program proper beside it, that finds no page module.
        launcher = harness.env_setting("TOVRA_E2E_PROGRAM")
        name = os.path.basename(launcher)
        program = os.path.join(self.home, "lib", "tovra-desktop", name)
        folder = self.home + os.sep
        cases = [
            ("the program file %s is missing under %s" % (name, folder), False),
            ("the page command module libtovra-web-extension.so is missing beside %s" % program,
             True),
        ]
        shutil.copy(launcher, os.path.join(self.home, name))
        for message, with_program in cases:
            with self.subTest(with_program=with_program):
                if with_program:
                    os.makedirs(os.path.dirname(program))
                    shutil.copy(os.path.join(os.path.dirname(launcher), "lib", "tovra-desktop",
                                             name), program)
                result = subprocess.run([os.path.join(self.home, name)],
                                        env=harness.desktop_env(self.xvfb.display, self.home),
                                        capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 101)
                self.assertEqual(result.stderr,
                                 "running the application failed: %s\n" % message)
        self.assertEqual(self.server.events.snapshot(), [], "nothing should have loaded")

    def test_no_display_is_a_fatal_error(self):
        env = harness.desktop_env(self.xvfb.display, self.home)
        del env["DISPLAY"]
        result = subprocess.run([harness.env_setting("TOVRA_E2E_PROGRAM")], env=env,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 101)
        self.assertIn("running the application failed: cannot open the display\n",
                      result.stderr)
        self.assertEqual(self.server.events.snapshot(), [], "nothing should have loaded")


if __name__ == "__main__":
    harness.main()
