"""Downloads under Xvfb: a download asks where to save, offering a safe form of the server's
name in a folder the user sees; cancelling saves nothing; a page of another origin than the
web app's cannot start one, in the window or in a frame of the web app's page. The home folder is the test's own, so any file the engine
wrote anywhere in it shows."""

import os
import subprocess
import time

import harness
import server as demo_server

DIALOG = "^Save File$"


def files_under(folder, skip=("data", "cache", "runtime", "config")):
    """Every file below folder, as paths relative to it, leaving out the program's profile."""
    found = set()
    for root, dirs, names in os.walk(folder):
        if root == folder:
            dirs[:] = [d for d in dirs if d not in skip]
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


class DownloadsTest(harness.DesktopTestCase):

    def dialogs(self):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", DIALOG],
                             env=harness.desktop_env(self.xvfb.display, self.home),
                             capture_output=True, text=True)
        return [int(i) for i in out.stdout.split()]

    def wait_for_dialog(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.dialogs()
            if found:
                return found[0]
            time.sleep(0.2)
        self.fail("no save dialog appeared; files: %s; stderr: %s" % (
            files_under(self.home), self.program.stderr_text()))

    def answer(self, dialog, key):
        """Presses key in the dialog (Return saves under the offered name, Escape cancels)
        and waits until the dialog has gone."""
        self.x("xdotool", "windowfocus", "--sync", str(dialog))
        self.x("xdotool", "key", "--clearmodifiers", key)
        deadline = time.monotonic() + 20
        while dialog in self.dialogs():
            self.assertLess(time.monotonic(), deadline, "the save dialog stayed open")
            time.sleep(0.2)

    def wait_for_file(self, name, timeout=30):
        path = os.path.join(self.home, name)
        deadline = time.monotonic() + timeout
        while not os.path.isfile(path):
            if time.monotonic() > deadline:
                self.fail("%s was not saved; files: %s" % (name, files_under(self.home)))
            time.sleep(0.2)
        with open(path, "rb") as f:
            return f.read()

    def wait_ready(self, after, host, framed=False):
        return self.wait_for_beacon(
            lambda e: e.get("event") == "downloads-ready" and e["time"] > after and
            e["host"].startswith(host + ":") and e.get("framed", False) == framed,
            what="the downloads page on " + host)

    def foreign_server(self):
        foreign = demo_server.DemoServer(harness.env_setting("TOVRA_E2E_CERT"),
                                         harness.env_setting("TOVRA_E2E_KEY"), "127.0.0.2",
                                         self.server.port, events=self.server.events).start()
        self.addCleanup(foreign.stop)
        return foreign

    def test_a_frame_of_another_origin_cannot_start_a_download(self):
        self.server.page_overrides["/app/"] = "frame-downloads.html"
        self.foreign_server()
        self.start_program()
        self.window = self.wait_for_window()
        top = self.wait_for_beacon(lambda e: e.get("event") == "frame-downloads-ready",
                                   what="the web app's page with the frame")
        inner = self.wait_ready(0, "127.0.0.2", framed=True)
        before = files_under(self.home)
        frame_left, frame_top = top["frame"][0], top["frame"][1]

        def click_in_frame(row):
            left, top_edge, width, height = inner["rects"][row]
            self.click_row({"rects": {row: [frame_left + left, frame_top + top_edge, width,
                                            height]}, "scale": top["scale"]}, row)

        # Links inside the frame to a file of its own origin and to one of the web app's:
        # both are asked for, neither may be saved.
        for row, host in (("climbing", "127.0.0.2"), ("app-file", "127.0.0.1")):
            with self.subTest(row=row):
                clicked = time.monotonic()
                click_in_frame(row)
                self.assertIsNotNone(self.server.events.wait_for(
                    lambda e: e.get("kind") == "request" and e["time"] > clicked and
                    e["host"].startswith(host + ":") and e["path"].startswith("/app/download"),
                    30), "the frame's download was never asked for")
        # The web app's page loads again (a save dialog would hold the window's input): by
        # then the frame's download has long been decided.
        again = time.monotonic()
        self.click_row(top, "home")
        self.wait_for_beacon(lambda e: e.get("event") == "frame-downloads-ready" and
                             e["time"] > again, what="the web app's page, loaded again")
        self.assertEqual(self.dialogs(), [])
        self.assertEqual(files_under(self.home), before)

    def test_downloads_ask_where_to_save(self):
        self.server.page_overrides["/app/"] = "downloads.html"
        self.foreign_server()
        self.start_program()
        self.window = self.wait_for_window()
        ready = self.wait_ready(0, "127.0.0.1")
        before = files_under(self.home)

        # name in the server's answer, name offered (and saved under when accepted), key
        rows = [
            ("climbing", "evil name.txt", "Return"),
            ("hidden", "profile", "Return"),
            ("attribute", "bashrc", "Escape"),
        ]
        saved = set()
        for row, offered, key in rows:
            with self.subTest(row=row):
                self.click_row(ready, row)
                dialog = self.wait_for_dialog()
                # Nothing is written while the dialog waits for an answer.
                self.assertEqual(files_under(self.home), before | saved)
                self.answer(dialog, key)
                if key == "Return":
                    body = self.wait_for_file(offered)
                    self.assertTrue(body.startswith(b"tovra download: "), body)
                    saved.add(offered)
        self.assertEqual(files_under(self.home), before | saved,
                         "a cancelled download left a file")

        # A page of another origin in the window cannot start a download: the server
        # answers, no dialog opens and nothing is written.
        start = time.monotonic()
        self.click_row(ready, "foreign")
        foreign_ready = self.wait_ready(start, "127.0.0.2")
        clicked = time.monotonic()
        self.click_row(foreign_ready, "climbing")
        self.assertIsNotNone(self.server.events.wait_for(
            lambda e: e.get("kind") == "request" and e["time"] > clicked and
            e["host"].startswith("127.0.0.2:") and e["path"].startswith("/app/download"), 30),
            "the foreign page's download was never asked for")
        # Back to the web app: by the time its page has loaded, the refused download has long
        # been decided.
        back = time.monotonic()
        self.click_row(foreign_ready, "home")
        self.wait_ready(back, "127.0.0.1")
        self.assertEqual(self.dialogs(), [])
        self.assertEqual(files_under(self.home), before | saved)


if __name__ == "__main__":
    harness.main()
