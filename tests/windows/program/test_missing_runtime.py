#!/usr/bin/env python3
"""tovra-desktop.exe under Wine, where no WebView2 runtime is installed: with the real loader
beside it, and with no loader at all. Either way the user sees a message box that says what
is missing and where to get it, standard error carries the same line, the process ends with
101 and leaves nothing running.
Usage: test_missing_runtime.py EXE LOADER_DLL DIALOG_TEXT_EXE"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EXE = LOADER = DIALOG_TEXT = None  # set from the command line
TITLE = "Tovra AI"
# Bounds for a broken build, so it fails instead of hanging; nothing here is timed.
WAIT = 120


class Display:
    """A private Xvfb server for one run."""

    def __enter__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1920x1080x24"],
            pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()


def wine_processes_in(folder):
    out = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    marker = os.path.basename(folder)
    return [line for line in out.splitlines() if marker in line and "tovra-desktop" in line]


class MissingRuntime(unittest.TestCase):
    def run_case(self, with_loader):
        folder = tempfile.mkdtemp(prefix="tovra-no-runtime-")
        self.addCleanup(shutil.rmtree, folder, True)
        exe = shutil.copy(EXE, folder)
        if with_loader:
            shutil.copy(LOADER, folder)
        with Display() as display:
            env = dict(os.environ, DISPLAY=display.name, WINEDEBUG="-all")
            program = subprocess.Popen(["wine", exe], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, text=True)
            try:
                found = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{TITLE}$"],
                                       env=env, capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(found.returncode, 0, "no message box appeared")
                box = subprocess.run(["wine", DIALOG_TEXT, TITLE], env=env, capture_output=True,
                                     text=True, timeout=WAIT)
                self.assertEqual(box.returncode, 0, "the message box is not a dialog: " + box.stderr)
                _, stderr = program.communicate(timeout=WAIT)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait()
        text = box.stdout.strip().replace("\r", "")
        return program.returncode, stderr, text, folder

    def test_message_box_fatal_line_and_status(self):
        for with_loader in (True, False):
            with self.subTest(with_loader=with_loader):
                status, stderr, text, folder = self.run_case(with_loader)
                self.assertEqual(status, 101)
                if with_loader:
                    self.assertIn("The Microsoft Edge WebView2 Runtime is not installed.", text)
                    self.assertIn("install the Evergreen WebView2 Runtime from "
                                  "https://go.microsoft.com/fwlink/p/?LinkId=2124703", text)
                else:
                    # A program folder without its loader is a broken install, not a
                    # missing runtime: installing the runtime would not help.
                    self.assertIn("Tovra AI is incomplete: WebView2Loader.dll", text)
                    self.assertIn("Install Tovra AI again.", text)
                    self.assertNotIn("Runtime is not installed", text)
                # One fatal line on standard error, the box's text.
                lines = [line for line in stderr.splitlines() if line]
                self.assertEqual(lines, [text])
                self.assertEqual(wine_processes_in(folder), [])


if __name__ == "__main__":
    EXE, LOADER, DIALOG_TEXT = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1])
