"""Navigations only the desktop may make, tried by a page: addresses whose fragment carries
the sign-in hand-off's or the start address's keys, and the packaged-asset origin (which
nothing serves while no assets are packaged). Real clicks (xdotool) and script tries on the
demo's navigations page; a recording proxy stands in for a hostile network that would answer
for the asset origin, so any load of it that left the program shows there."""

import glob
import os
import time
import urllib.parse

import harness

ASSET_HOST = "assets.tovra.invalid"
CHECK_HOST = "proxy-check.tovra.invalid"
RESERVED = ("auth_token", "auth_email", "auth_name", "csrf_state")


def reserved_keys(href):
    fragment = href.partition("#")[2]
    return {k for k, _ in urllib.parse.parse_qsl(fragment.lstrip("?"), keep_blank_values=True)
            if k in RESERVED}


class NavigationsTest(harness.DesktopTestCase):

    def control(self, ready, name):
        """A real click on the control button, which loads a frame the desktop allows; waits
        until it has loaded. Navigations started before it have been decided by then."""
        self.click_row(ready, "control")
        self.wait_for_beacon(lambda e: e.get("event") == "control" and e.get("name") == name,
                             what="the control " + name)

    def test_pages_cannot_make_the_desktops_own_navigations(self):
        self.server.page_overrides["/app/"] = "navigations.html"
        # The proxy answers for the asset origin as a hostile one would, with the demo
        # server behind a certificate the build trusts for that name.
        proxy = harness.RecordingProxy({ASSET_HOST: "127.0.0.1", CHECK_HOST: "127.0.0.1"})
        self.addCleanup(proxy.stop)
        self.start_program({"https_proxy": proxy.address, "http_proxy": proxy.address})
        self.window = self.wait_for_window()
        token = self.wait_for_start_token()
        ready = self.wait_for_beacon(lambda e: e.get("event") == "navigations-ready")

        # Plain clicks on links in the web app's content: the same document, the web app's
        # base as an absolute address, another page, a planted state, the asset origin.
        rows = ["same_document", "absolute", "other_page", "state", "asset", "harmless"]
        for number, row in enumerate(rows, 1):
            with self.subTest(row=row):
                self.click_row(ready, row)
                self.control(ready, "click-%d" % number)

        # The same from scripts, forms, a server redirect and frames, then subresources of
        # the asset origin.
        start = time.monotonic()
        self.click_row(ready, "run")
        done = self.wait_for_beacon(lambda e: e.get("event") == "done" and e["time"] > start,
                                    timeout=120, what="the script navigations")

        # The page was never left, and the only fragments it came to show were the start
        # address's and the harmless link's.
        pages = {b["instance"] for b in self.server.beacons() if "instance" in b}
        self.assertEqual(len(pages), 1, "the navigations page was left")
        shown = [h for h in done["hashes"] if reserved_keys(h)]
        self.assertEqual(shown, ["#csrf_state=" + token][:len(shown)],
                         "a page-started navigation carried a reserved key")
        self.assertIn("#chat=42&state=abc", done["hashes"])
        self.assertEqual(done["href"], self.base + "#chat=42&state=abc",
                         "the script's same-document tries changed the address")
        # Nor did a frame's page hear of its own same-document try.
        self.assertEqual(done["frame"], {"seen": ["#frame-control"], "hash": "#frame-control"})

        # Nothing with a reserved key, and nothing of the asset origin, was asked for.
        requested = [e["path"] for e in self.server.events.snapshot()
                     if e.get("kind") == "request"]
        self.assertEqual([p for p in requested if "row=" in p], [])
        self.assertTrue([p for p in requested if p.startswith("/app/redirect?to=")],
                        "the redirect's first leg, which carries no reserved key, was refused")

        # No load of the asset origin reached the server behind the proxy; a load of
        # another name it answers for did, so one of the asset origin would have too.
        hosts = [e["host"].rsplit(":", 1)[0] for e in self.server.events.snapshot()
                 if e.get("kind") == "request"]
        self.assertIn(CHECK_HOST, hosts)
        self.assertNotIn(ASSET_HOST, hosts)
        self.assertEqual([k for k, v in done["loads"].items() if v == "loaded"], [],
                         done["loads"])

        # A second start reads back the rules the first one compiled, leaving the saved
        # compilation as it is, and still refuses every load of the asset origin, the
        # WebSocket (which only the rules see) included.
        saved = glob.glob(os.path.join(self.home, "cache", "*", "content-rules", "*"))
        self.assertEqual(len(saved), 1, saved)
        written = os.stat(saved[0]).st_mtime_ns
        self.program.stop()
        restart = time.monotonic()
        self.start_program({"https_proxy": proxy.address, "http_proxy": proxy.address})
        self.window = self.wait_for_window()
        ready = self.wait_for_beacon(
            lambda e: e.get("event") == "navigations-ready" and e["time"] > restart,
            what="the navigations page after the second start")
        self.click_row(ready, "run")
        done = self.wait_for_beacon(lambda e: e.get("event") == "done" and e["time"] > restart,
                                    timeout=120, what="the script navigations, second start")
        self.assertEqual(done["loads"]["socket"], "error", done["loads"])
        self.assertEqual([k for k, v in done["loads"].items() if v == "loaded"], [],
                         done["loads"])
        hosts = [e["host"].rsplit(":", 1)[0] for e in self.server.events.snapshot()
                 if e.get("kind") == "request" and e["time"] > restart]
        self.assertIn(CHECK_HOST, hosts)
        self.assertNotIn(ASSET_HOST, hosts)
        self.assertEqual(glob.glob(os.path.join(self.home, "cache", "*", "content-rules", "*")),
                         saved)
        self.assertEqual(os.stat(saved[0]).st_mtime_ns, written, "the rules were compiled again")


if __name__ == "__main__":
    harness.main()
