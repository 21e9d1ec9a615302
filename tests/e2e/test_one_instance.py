"""One instance per session, through the session bus: a second start brings the running
window to the front, un-minimised, and ends with status 0; a crashed instance does not
block the next start; without a session bus the program starts all the same."""

import os
import re
import signal
import subprocess
import time

import harness


class OneInstanceTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        bus = harness.SessionBus(self.home)
        self.addCleanup(bus.stop)
        self.bus_env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}

    def search(self, *args):
        """The ids xdotool search finds (none is not an error here)."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible"] + list(args),
                             env=harness.desktop_env(self.xvfb.display, self.home),
                             capture_output=True, text=True)
        return [int(i) for i in out.stdout.split()]

    def top_level_windows(self):
        """The root window's mapped children, bottom of the stack first."""
        out = self.x("xwininfo", "-root", "-children")
        ids = [int(m, 16) for m in re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M)]
        # xwininfo lists the top of the stack first.
        return [i for i in reversed(ids) if self.geometry(i)[4] == "IsViewable"]

    def own_stderr(self, program):
        """The program's standard error, less the web engine's grumbles about the missing
        accessibility bus and the listener's bind error (another build's tests on this
        machine may hold the fixed port for a moment)."""
        return [line for line in program.stderr_text().splitlines()
                if line.strip() and "WebKitWebProcess" not in line and
                not line.startswith("Auth server bind error: ")]

    def wait_until(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.2)

    def test_a_second_start_brings_the_window_to_the_front(self):
        program = self.start_program(self.bus_env)
        window = self.wait_for_window()
        self.wait_for_start_token()

        # Another program's window on top with the focus, and ours minimised (a window
        # manager unmaps a minimised window; none runs here, so the test does it).
        clock = subprocess.Popen(["xclock", "-geometry", "1400x900+0+0"],
                                 env=harness.desktop_env(self.xvfb.display, self.home))
        self.addCleanup(clock.wait)
        self.addCleanup(clock.kill)
        self.wait_until(lambda: self.search("--class", "XClock"), "the other window")
        other = self.search("--class", "XClock")[0]
        self.x("xdotool", "windowfocus", "--sync", str(other))
        self.x("xdotool", "windowunmap", "--sync", str(window))
        self.assertEqual(self.geometry(window)[4], "IsUnMapped")
        requests = len(self.server.events.snapshot())

        second = subprocess.run([harness.env_setting("TOVRA_E2E_PROGRAM")],
                                env=dict(program.env), capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stderr, "")

        self.wait_until(lambda: self.geometry(window)[4] == "IsViewable", "the window to show")
        self.wait_until(lambda: int(self.x("xdotool", "getwindowfocus").strip()) == window,
                        "the window to take the focus")
        self.wait_until(lambda: self.top_level_windows()[-1] == window,
                        "the window to come to the top")
        # One window, and the second start loaded nothing.
        self.assertEqual(self.search("--name", "^%s$" % harness.TITLE), [window])
        self.assertEqual(self.server.events.snapshot()[requests:], [])
        self.assertIsNone(program.proc.poll())
        self.assertEqual(self.own_stderr(program), [])

    def test_a_crashed_instance_does_not_block_the_next_start(self):
        crashed = self.start_program(self.bus_env)
        self.wait_for_window()
        self.wait_for_start_token()
        os.killpg(crashed.proc.pid, signal.SIGKILL)
        crashed.proc.wait(10)

        self.server.events = type(self.server.events)()
        self.server.httpd.events = self.server.events
        program = self.start_program(self.bus_env)
        self.wait_for_window()
        self.wait_for_start_token()
        self.assertIsNone(program.proc.poll(), "the new start ended")

    def test_without_a_session_bus_the_program_starts_quietly(self):
        # The harness's own environment points the session bus at nothing.
        program = self.start_program()
        self.wait_for_window()
        self.wait_for_start_token()
        self.assertIsNone(program.proc.poll())
        self.assertEqual(self.own_stderr(program), [])


if __name__ == "__main__":
    harness.main()
