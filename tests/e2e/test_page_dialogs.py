"""A page's dialogs and right-click menu as a user meets them under a window manager (openbox): alert, confirm and
prompt as the program's own dialogs, titled with the product's name and never with the page's
address (whose fragment carries the sign-in's state token); closing the window with unsaved
text asks first; and the outage with unsaved text: F5 asks, "Stay" keeps the page with
nothing loading over it, "Leave" brings the failure screen once, which tries again at once
when the user comes back to the window, and the page comes back with the server; the right-click menu has no browser items (none at all on the page, only
Copy Link on a link); a site outside the web app that fails is not tried again, and F5 on its
screen goes back to the web app. Screenshots are kept among the test's artefacts."""

import os
import socket
import subprocess
import threading
import time

import harness
import server as demo_server

FAILURE_LINE = "could not load"


class PageDialogsTest(harness.DesktopTestCase):

    window_manager = True

    def setUp(self):
        super().setUp()
        self.server.page_overrides["/app/"] = "dialogs.html"

    def restart_server(self):
        """The demo server again on its port, after stop(), recording into the same events."""
        server = demo_server.DemoServer(harness.env_setting("TOVRA_E2E_CERT"),
                                        harness.env_setting("TOVRA_E2E_KEY"), "127.0.0.1",
                                        self.server.port, events=self.server.events)
        server.page_overrides.update(self.server.page_overrides)
        self.server = server.start()
        self.addCleanup(server.stop)

    def app_requests(self, after):
        return [e for e in self.server.events.snapshot()
                if e.get("kind") == "request" and e["path"] == "/app/" and e["time"] > after]

    def visible_windows(self):
        """{X id: name} of every visible window with a name."""
        env = harness.desktop_env(self.xvfb.display, self.home)
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env,
                             capture_output=True, text=True)
        names = {}
        for wid in out.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], env=env,
                                  capture_output=True, text=True).stdout.strip()
            if name:
                names[int(wid)] = name
        return names

    def dialogs(self):
        return [wid for wid, name in self.visible_windows().items() if wid != self.window]

    def wait_for_dialog(self, what):
        """The X id of the one dialog over the window, once it shows; its title is the
        product's name alone."""
        found = []

        def shown():
            found[:] = self.dialogs()
            return bool(found)
        harness.wait_until(shown, 10, lambda: "no %s showed; stderr: %s" % (
            what, self.program.stderr_text()))
        time.sleep(0.5)  # mapped, focused and painted
        names = self.visible_windows()
        self.assertEqual([names[wid] for wid in found], [harness.TITLE], names)
        for name in names.values():
            self.assertNotIn("csrf_state", name)
            self.assertNotIn("https://", name)
        return found[0]

    def wait_for_no_dialog(self):
        harness.wait_until(lambda: not self.dialogs(), 5,
                           lambda: "a dialog stayed: %s" % self.visible_windows())

    def answer(self, dialog, name, *keys):
        """Screenshots the dialog (with its frame: the title bar the window manager draws),
        then answers it with keys."""
        path, brightness = self.screenshot(dialog, name, frame=True)
        self.assertGreater(brightness, 0.2, path)  # a painted dialog, not a black box
        for key in keys:
            self.x("xdotool", "key", "--clearmodifiers", key)
        self.wait_for_no_dialog()

    def page_answer(self, dialog, after):
        return self.wait_for_beacon(
            lambda e: e.get("event") == "answer" and e["dialog"] == dialog and e["time"] > after,
            what="the page's %s answer" % dialog)

    def right_click_menu(self, x, y, name):
        """The height in pixels of what a right click at (x, y) on the screen brings up (a
        menu), 0 when nothing; the screen with it is kept as name.png."""
        folder = self.home
        before = os.path.join(folder, "before.png")
        self.x("xdotool", "mousemove", str(x), str(y), "sleep", "0.3")
        self.x("import", "-window", "root", before, timeout=30)
        self.x("xdotool", "click", "3", "sleep", "1")
        path, _ = self.screenshot("root", name)
        box = self.x("convert", before, path, "-compose", "difference", "-composite",
                     "-threshold", "1%", "-format", "%@", "info:")
        self.x("xdotool", "key", "Escape", "sleep", "0.5")
        return int(box.split("+")[0].split("x")[1])

    def test_dialogs_the_close_question_and_an_outage_with_unsaved_text(self):
        self.start_program()
        self.window = self.wait_for_window()
        load = self.wait_for_beacon(lambda e: e.get("event") == "load", what="the page")
        self.assertIn("#csrf_state=", load["href"])

        # The right-click menu: nothing on the page itself (a browser has Back, Reload...),
        # one item on a link (Copy Link; no Open Link in New Window, no Download).
        x, y, w, h, _ = self.geometry(self.window)
        self.assertEqual(self.right_click_menu(x + w // 2, y + h - 40, "menu-on-page"), 0)
        left, top, width, height = load["rects"]["link"]
        scale = load["scale"]
        link_menu = self.right_click_menu(int(x + (left + width / 2) * scale),
                                          int(y + (top + height / 2) * scale), "menu-on-link")
        self.assertGreater(link_menu, 0, "no menu on a link")
        self.assertLess(link_menu, 60, "more than one item on a link")

        # alert, confirm, prompt: our own dialogs, with the page's answers.
        started = time.monotonic()
        self.press_keys(self.window, "a")
        self.answer(self.wait_for_dialog("alert"), "alert", "Return")
        self.page_answer("alert", started)
        started = time.monotonic()
        self.press_keys(self.window, "c")
        self.answer(self.wait_for_dialog("confirm"), "confirm", "Escape")
        self.assertIs(self.page_answer("confirm", started)["value"], False)
        started = time.monotonic()
        self.press_keys(self.window, "q")
        self.answer(self.wait_for_dialog("prompt"), "prompt", "ctrl+a", "I", "d", "e", "a",
                    "s", "Return")
        self.assertEqual(self.page_answer("prompt", started)["value"], "Ideas")

        # Unsaved text in the composer: Ctrl+W asks; Enter stays.
        self.press_keys(self.window, "e")
        self.wait_for_beacon(lambda e: e.get("event") == "composing", what="the composer")
        self.x("xdotool", "type", "draft")
        self.wait_for_beacon(lambda e: e.get("event") == "typed" and e["draft"] == "draft",
                             what="the draft typed")
        self.x("xdotool", "key", "--clearmodifiers", "ctrl+w")
        self.answer(self.wait_for_dialog("the close question"), "close-question", "Return")
        time.sleep(1)
        self.assertIsNone(self.program.proc.poll(), "the window closed with unsaved text")
        self.assertIn(self.window, self.visible_windows())

        # The server goes; F5 asks, and "Stay" keeps the page: no screen, no load, no
        # question again and no "isn't responding" while the timers of a failed load and of
        # the watchdog would have run out.
        self.server.stop()
        self.press_keys(self.window, "F5")
        stayed = time.monotonic()
        self.answer(self.wait_for_dialog("the leave-page question"), "leave-question", "Return")
        harness.wait_until(lambda: time.monotonic() - stayed > 12 or self.dialogs(), 15,
                           lambda: "")
        self.assertEqual(self.dialogs(), [], self.visible_windows())
        self.assertNotIn(FAILURE_LINE, self.program.stderr_text())
        self.assertNotIn("did not load", self.program.stderr_text())
        # The page is the same document, its text kept, and it answers (heard through the
        # server, back for a moment).
        self.restart_server()
        started = time.monotonic()
        self.press_keys(self.window, "c")
        self.answer(self.wait_for_dialog("confirm"), "confirm-after-stay", "Return")
        kept = self.page_answer("confirm", started)
        self.assertEqual((kept["instance"], kept["draft"]), (load["instance"], "draft"))

        # F5 again, "Leave", the web app's gateway answering 502: the failure screen comes,
        # asked about no more.
        self.server.statuses["/app/"] = 502
        left = time.monotonic()
        self.press_keys(self.window, "F5")
        self.answer(self.wait_for_dialog("the leave-page question"), "leave-question-2",
                    "alt+l")
        harness.wait_until(lambda: FAILURE_LINE in self.program.stderr_text(), 15,
                           lambda: "no failure screen: " + self.program.stderr_text())
        # F5's try, then the screen's after 2 s and 4 s: the next one is 8 s away.
        harness.wait_until(lambda: len(self.app_requests(left)) >= 3, 20,
                           lambda: "the screen did not retry: %s" % self.app_requests(left))
        third = self.app_requests(left)[2]["time"]
        self.assertEqual(self.dialogs(), [], self.visible_windows())
        path, brightness = self.screenshot(self.window, "failure-screen")
        self.assertGreater(brightness, 0.7, path)

        # The user goes to another window and comes back: the screen tries at once.
        env = harness.desktop_env(self.xvfb.display, self.home)
        other = subprocess.Popen(["xlogo"], env=env)
        self.addCleanup(harness.stop_process, other)
        harness.wait_until(lambda: self.x("xdotool", "getactivewindow").strip() !=
                           str(self.window), 10, lambda: "the other window took no focus")
        self.assertEqual(len(self.app_requests(left)), 3)
        self.x("xdotool", "windowactivate", str(self.window))
        harness.wait_until(lambda: len(self.app_requests(left)) >= 4, 4,
                           lambda: "no try on coming back: %s" % self.app_requests(left))
        self.assertLess(self.app_requests(left)[3]["time"], third + 8,
                        "the try came from the timer, not from coming back")
        harness.stop_process(other)

        # The gateway answers again: F5 on the screen loads the page, a new document.
        self.server.statuses.clear()
        self.press_keys(self.window, "F5")
        back = self.wait_for_beacon(lambda e: e.get("event") == "load" and
                                    e["instance"] != load["instance"], timeout=20,
                                    what="the page after the outage")
        self.assertEqual(back["draft"], "")
        time.sleep(1)
        self.screenshot(self.window, "page-back")

        # Another site, down: its screen offers the way back and tries nothing by itself.
        foreign = socket.create_server(("127.0.0.2", self.server.port))
        self.addCleanup(foreign.close)
        tries = []

        def refuse():
            while True:
                try:
                    connection, _ = foreign.accept()
                except OSError:
                    return
                tries.append(time.monotonic())
                connection.close()
        threading.Thread(target=refuse, daemon=True).start()
        self.press_keys(self.window, "f")
        harness.wait_until(lambda: "offering the way back" in self.program.stderr_text(), 15,
                           lambda: "no screen for the other site: " + self.program.stderr_text())
        first_tries = len(tries)
        time.sleep(7)  # past the retries of a failed page of the web app (2 s, then 4 s)
        self.assertEqual(len(tries), first_tries, "the other site was tried again")
        path, brightness = self.screenshot(self.window, "failure-screen-other-site")
        self.assertGreater(brightness, 0.7, path)
        self.press_keys(self.window, "F5")
        home = self.wait_for_beacon(lambda e: e.get("event") == "load" and
                                    e["instance"] != back["instance"], timeout=15,
                                    what="the web app after F5 on the other site's screen")
        self.assertTrue(home["href"].startswith(self.base), home["href"])
        self.assertEqual(len(tries), first_tries, "F5 tried the other site again")

        # Nothing unsaved: Alt+F4 closes at once.
        self.press_keys(self.window, "Escape")
        self.x("xdotool", "key", "--clearmodifiers", "alt+F4")
        self.program.proc.wait(15)


if __name__ == "__main__":
    harness.main()
