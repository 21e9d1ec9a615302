#!/usr/bin/env python3
"""Checks the Debian package as a user's system would meet it.

Builds the package from a configured and built tree with CPack (or takes a finished
.deb), then: the control fields and the file list (dpkg-deb -I/-c), the desktop entry
(desktop-file-validate), the AppStream metainfo (appstreamcli validate --no-net), the
icons, lintian, and last an install into a throw-away root whose package database is a
copy of this machine's (so dpkg checks the computed dependencies against what is really
installed), a run of the installed binary under Xvfb until its window shows, and a
purge after which nothing of ours may be left.

Usage: check_package.py (--build-dir DIR | --deb FILE) --icons DIR --identifier ID
"""

import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

ARGS = None
VERSION = "0.3.0"
ICON_FILES = {16: "16x16.png", 32: "32x32.png", 48: "48x48.png", 64: "64x64.png",
              128: "128x128.png", 256: "128x128@2x.png"}
# Libraries the program links; dpkg-shlibdeps must have found the packages behind them.
# The tray icons' library is opened at run time and named by hand.
EXPECTED_DEPENDS = ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libstdc++6",
                    "libayatana-appindicator3-1")


def run(cmd, **kwargs):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kwargs).stdout


def expected_files(identifier):
    """Every file the package installs, with its mode."""
    files = {
        "usr/bin/tovra-desktop": "-rwxr-xr-x",
        "usr/lib/tovra-desktop/tovra-desktop": "-rwxr-xr-x",
        "usr/lib/tovra-desktop/web-extension/libtovra-web-extension.so": "-rw-r--r--",
        f"usr/share/applications/{identifier}.desktop": "-rw-r--r--",
        f"usr/share/metainfo/{identifier}.metainfo.xml": "-rw-r--r--",
        "usr/share/man/man1/tovra-desktop.1.gz": "-rw-r--r--",
        "usr/share/doc/tovra-desktop/copyright": "-rw-r--r--",
        "usr/share/doc/tovra-desktop/changelog.gz": "-rw-r--r--",
        "usr/share/lintian/overrides/tovra-desktop": "-rw-r--r--",
    }
    for size in ICON_FILES:
        files[f"usr/share/icons/hicolor/{size}x{size}/apps/{identifier}.png"] = "-rw-r--r--"
    return files


def read_desktop_entry(path):
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif "=" in line and group == "[Desktop Entry]":
                key, value = line.split("=", 1)
                entry[key] = value
    return entry


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tovra-package-")
        if ARGS.deb:
            cls.deb = os.path.abspath(ARGS.deb)
        else:
            run(["cpack", "--config", os.path.join(ARGS.build_dir, "CPackConfig.cmake"),
                 "-B", os.path.join(cls.scratch, "out")])
            (cls.deb,) = glob.glob(os.path.join(cls.scratch, "out", "*.deb"))
        cls.tree = os.path.join(cls.scratch, "tree")
        run(["dpkg-deb", "-x", cls.deb, cls.tree])
        cls.identifier = ARGS.identifier
        cls.desktop_path = os.path.join(cls.tree, "usr/share/applications",
                                        cls.identifier + ".desktop")
        cls.metainfo_path = os.path.join(cls.tree, "usr/share/metainfo",
                                         cls.identifier + ".metainfo.xml")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_file_name(self):
        self.assertEqual(os.path.basename(self.deb), f"tovra-desktop_{VERSION}_amd64.deb")

    def test_control_fields(self):
        info = run(["dpkg-deb", "-I", self.deb])
        fields = {}
        for line in info.splitlines():
            match = re.match(r"^ ([A-Za-z-]+): (.*)$", line)
            if match:
                fields[match.group(1)] = match.group(2)
        self.assertEqual(fields.get("Package"), "tovra-desktop")
        self.assertEqual(fields.get("Version"), VERSION)
        self.assertEqual(fields.get("Architecture"), "amd64")
        self.assertEqual(fields.get("Section"), "web")
        self.assertEqual(fields.get("Priority"), "optional")
        self.assertRegex(fields.get("Maintainer", ""), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertEqual(fields.get("Description"), "Tovra AI web app in a desktop window")
        self.assertIn(" Tovra AI for the desktop opens the Tovra AI web app", info)
        self.assertTrue(fields.get("Homepage", "").startswith("https://"))
        depends = {d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")}
        for package in EXPECTED_DEPENDS:
            self.assertIn(package, depends)
        # No maintainer scripts: installing changes nothing but our own files.
        for script in ("preinst", "postinst", "prerm", "postrm"):
            self.assertNotRegex(info, rf"\b{script}\b")

    def test_contents(self):
        listing = run(["dpkg-deb", "-c", self.deb])
        files, dirs = {}, set()
        for line in listing.splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            path = path.removeprefix("./").rstrip("/")
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)
                dirs.add(path)
            else:
                files[path] = mode
        self.assertEqual(files, expected_files(self.identifier))
        for path in files:  # every directory on the way is in the package
            parent = os.path.dirname(path)
            while parent:
                self.assertIn(parent, dirs)
                parent = os.path.dirname(parent)

    def test_desktop_entry(self):
        result = subprocess.run(["desktop-file-validate", self.desktop_path],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = read_desktop_entry(self.desktop_path)
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Name"], "Tovra AI")
        self.assertTrue(entry["Comment"])
        self.assertEqual(entry["Exec"], "tovra-desktop")
        self.assertEqual(entry["Icon"], self.identifier)
        self.assertEqual(entry["StartupWMClass"], self.identifier)
        self.assertTrue(entry["Categories"].endswith(";"))

    def test_metainfo(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                                 self.metainfo_path], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        root = ET.parse(self.metainfo_path).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), self.identifier)
        self.assertEqual(root.findtext("name"), "Tovra AI")
        self.assertTrue(root.findtext("summary"))
        self.assertTrue(root.findall("description/p"))
        self.assertEqual(root.findtext("developer_name"), "doviroza")
        self.assertTrue(root.findtext("project_license"))
        self.assertEqual(root.find("content_rating").get("type"), "oars-1.1")
        launchable = root.find("launchable")
        self.assertEqual((launchable.get("type"), launchable.text),
                         ("desktop-id", self.identifier + ".desktop"))
        self.assertEqual([r.get("version") for r in root.findall("releases/release")], [VERSION])
        self.assertTrue(root.findtext("screenshots/screenshot/image", "").startswith("https://"))

    def test_icons_are_ours_at_every_size(self):
        for size, name in ICON_FILES.items():
            with self.subTest(size=size):
                path = os.path.join(self.tree, f"usr/share/icons/hicolor/{size}x{size}/apps",
                                    self.identifier + ".png")
                with open(path, "rb") as installed, open(os.path.join(ARGS.icons, name),
                                                         "rb") as drawn:
                    data = installed.read()
                    self.assertEqual(data, drawn.read())
                self.assertEqual(int.from_bytes(data[16:20], "big"), size)  # IHDR width

    def test_lintian(self):
        # Tags we accept are overridden, with a reason, in the package's own override file.
        result = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit",
                                 self.deb], capture_output=True, text=True)
        findings = [line for line in result.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((result.returncode, findings), (0, []), result.stdout + result.stderr)

    def test_install_run_and_remove(self):
        root = os.path.join(self.scratch, "root")
        admin = os.path.join(root, "var/lib/dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        shutil.copy("/var/lib/dpkg/status", os.path.join(admin, "status"))
        open(os.path.join(admin, "available"), "w").close()
        # The copied database names this machine's packages; give each an empty file list
        # so dpkg knows them without owning any file in the throw-away root.
        for package in run(["dpkg-query", "-W", "-f", "${binary:Package}\n"]).split():
            open(os.path.join(admin, "info", package + ".list"), "w").close()
        dpkg = ["dpkg", "--root=" + root, "--log=/dev/null"]
        if os.geteuid() != 0:
            dpkg = ["fakeroot"] + dpkg + ["--force-not-root"]

        run(dpkg + ["--install", self.deb])
        installed = set(run(dpkg + ["--listfiles", "tovra-desktop"]).split("\n")) - {""}
        for path in expected_files(self.identifier):
            self.assertIn("/" + path, installed)
            self.assertTrue(os.path.isfile(os.path.join(root, path)), path)

        self.check_window(os.path.join(root, "usr/bin/tovra-desktop"))

        run(dpkg + ["--purge", "tovra-desktop"])
        left = []
        for dirpath, dirnames, filenames in os.walk(root):
            for name in dirnames + filenames:
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                if rel not in ("var", "var/lib") and not rel.startswith("var/lib/dpkg"):
                    left.append(rel)
        self.assertEqual(left, [])
        self.assertEqual(glob.glob(os.path.join(admin, "info", "tovra-desktop*")), [])
        status = subprocess.run(dpkg + ["--status", "tovra-desktop"], capture_output=True,
                                text=True)
        self.assertNotIn("install ok installed", status.stdout)

    def check_window(self, binary):
        """Starts the installed binary under Xvfb and waits for its window: title, size,
        mapped, its icon, and the class the desktop entry's StartupWMClass names."""
        home = os.path.join(self.scratch, "home")
        os.makedirs(home)
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1920x1080x24", "-nolisten", "tcp"], pass_fds=[write_fd],
                                stderr=subprocess.DEVNULL)
        os.close(write_fd)
        app = None
        log = open(os.path.join(self.scratch, "program.log"), "w+")
        try:
            with os.fdopen(read_fd) as f:
                display = ":" + f.readline().strip()
            env = dict(os.environ, DISPLAY=display, HOME=home, NO_AT_BRIDGE="1",
                       XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CACHE_HOME=os.path.join(home, "cache"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"))
            env.pop("WAYLAND_DISPLAY", None)
            app = subprocess.Popen([binary], env=env, stdout=log, stderr=log,
                                   start_new_session=True)
            window = None
            deadline = time.monotonic() + 60
            while window is None and time.monotonic() < deadline:
                if app.poll() is not None:
                    log.seek(0)
                    self.fail(f"the program ended ({app.returncode}) before showing its window:"
                              f"\n{log.read()}")
                found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                        "^Tovra AI$"], env=env, capture_output=True, text=True)
                if found.stdout.split():
                    window = found.stdout.split()[0]
                else:
                    time.sleep(0.2)
            self.assertIsNotNone(window, "no visible window titled \"Tovra AI\" within 60 s")

            # The window shows the application icon: the 256-pixel picture, compiled in.
            icon = run(["xprop", "-len", str(1 << 24), "-id", window, "-notype", "32c",
                        "_NET_WM_ICON"], env=env)
            values = [int(v) for v in re.findall(r"\d+", icon.partition("=")[2])]
            images, pos = {}, 0
            while pos + 2 <= len(values):
                width, height = values[pos], values[pos + 1]
                argb = values[pos + 2 : pos + 2 + width * height]
                images[(width, height)] = b"".join(
                    bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24)) for p in argb)
                pos += 2 + width * height
            with open(os.path.join(ARGS.icons, "icon-256.rgba"), "rb") as f:
                expected = f.read()
            shown = images.get((256, 256))
            self.assertTrue(shown == expected, f"window icon sizes {sorted(images)}; the 256x256 "
                            f"one is {'missing' if shown is None else 'not our picture'}")

            info = run(["xwininfo", "-id", window], env=env)
            self.assertIn("Map State: IsViewable", info)
            self.assertRegex(info, r"Width: 1280\b")
            self.assertRegex(info, r"Height: 800\b")

            wm_class = run(["xprop", "-id", window, "WM_CLASS"], env=env)
            classes = re.findall(r'"([^"]*)"', wm_class)
            self.assertEqual(len(classes), 2, wm_class)
            entry = read_desktop_entry(self.desktop_path)
            # Instance and class: GTK's program name (also its Wayland app id) and class.
            self.assertEqual(classes, [self.identifier, entry["StartupWMClass"]])
        finally:
            if app is not None and app.poll() is None:
                os.killpg(app.pid, signal.SIGTERM)
                try:
                    app.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(app.pid, signal.SIGKILL)
                    app.wait()
            xvfb.terminate()
            xvfb.wait()
            log.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--build-dir")
    source.add_argument("--deb")
    parser.add_argument("--icons", required=True)
    parser.add_argument("--identifier", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
