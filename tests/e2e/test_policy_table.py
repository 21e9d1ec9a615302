"""The access policy end to end, as a table of callers x commands: the web app's page, a
page of another origin shown in the window, the web app host over plain http, frames of the
same and of another origin, and pages that call while the window navigates away. Commands
reach native code only as the policy says; refusals carry the exact texts; open_in_browser
reaches a recording xdg-open with the exact URL and answers after it has exited."""

import http.server
import json
import os
import shutil
import tempfile
import threading
import urllib.parse

import harness
import server as demo_server

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "policy_pages")
ACL = "Command %s not allowed by ACL"
NOT_FOUND = "Command %s not found"

RECORDER = """#!/usr/bin/env python3
# Records how it was called, stays a moment (the page must wait for it), records its exit.
import json, sys, time
with open(%(log)r, "a") as log:
    log.write(json.dumps({"phase": "start", "time": time.time() * 1000, "argv": sys.argv[1:]}) + "\\n")
time.sleep(0.5)
with open(%(log)r, "a") as log:
    log.write(json.dumps({"phase": "exit", "time": time.time() * 1000, "argv": sys.argv[1:]}) + "\\n")
"""


def allowed_table(token):
    """The answers a page of the web app gets."""
    return {
        "granted": {"ok": True, "value": harness.TITLE},
        "set_title": {"ok": False, "value": ACL % "plugin:window|set_title"},
        "deep_link": {"ok": False, "value": ACL % "plugin:deep-link|get_current"},
        "open_path": {"ok": False, "value": ACL % "plugin:opener|open_path"},
        "csrf": {"ok": True, "value": token},
        "open_in_browser": {"ok": True, "value": None},
        "unknown": {"ok": False, "value": NOT_FOUND % "no_such_command"},
        "case_changed": {"ok": False, "value": NOT_FOUND % "Get_Csrf_State"},
        "case_changed_group": {"ok": False, "value": ACL % "plugin:window|TITLE"},
        "module_title": {"ok": True, "value": harness.TITLE},
        "module_name": {"ok": True, "value": "Tovra AI"},
        "module_deep_link": {"ok": False, "value": ACL % "plugin:deep-link|get_current"},
        "module_open_path": {"ok": False, "value": ACL % "plugin:opener|open_path"},
    }


def refused_table():
    """The answers every other page gets: every command refused by the policy."""
    keys = {"granted": "plugin:window|title", "set_title": "plugin:window|set_title",
            "deep_link": "plugin:deep-link|get_current", "open_path": "plugin:opener|open_path",
            "csrf": "get_csrf_state", "open_in_browser": "open_in_browser",
            "unknown": "no_such_command", "case_changed": "Get_Csrf_State",
            "case_changed_group": "plugin:window|TITLE", "module_title": "plugin:window|title",
            "module_name": "plugin:app|name", "module_deep_link": "plugin:deep-link|get_current",
            "module_open_path": "plugin:opener|open_path"}
    return {name: {"ok": False, "value": ACL % key} for name, key in keys.items()}


def without_times(results):
    return {k: {"ok": v["ok"], "value": v["value"]} for k, v in results.items()
            if isinstance(v, dict) and "ok" in v}


class PolicyTableTest(harness.DesktopTestCase):

    def setUp(self):
        super().setUp()
        # The table's pages, served by the demo server from a folder of this test's own.
        self.pages = tempfile.mkdtemp(prefix="tovra-policy-pages-")
        self.addCleanup(shutil.rmtree, self.pages, True)
        for name in os.listdir(PAGES):
            shutil.copy(os.path.join(PAGES, name), self.pages)
        saved_dir = demo_server.APP_DIR
        demo_server.APP_DIR = self.pages
        self.addCleanup(setattr, demo_server, "APP_DIR", saved_dir)
        self.server.page_overrides["/app/"] = "table.html"

        cert, key = harness.env_setting("TOVRA_E2E_CERT"), harness.env_setting("TOVRA_E2E_KEY")
        self.foreign = demo_server.DemoServer(cert, key, "127.0.0.2", self.server.port,
                                              events=self.server.events).start()
        self.addCleanup(self.foreign.stop)
        self.plain = self._plain_http_server()

        # A recording xdg-open first on the program's PATH.
        bin_dir = os.path.join(self.home, "bin")
        os.makedirs(bin_dir)
        self.launches = os.path.join(self.home, "launches.jsonl")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write(RECORDER % {"log": self.launches})
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        saved_path = os.environ.get("PATH", "")
        os.environ["PATH"] = bin_dir + os.pathsep + saved_path
        self.addCleanup(os.environ.__setitem__, "PATH", saved_path)

    def _plain_http_server(self):
        """The web app host (127.0.0.1) over plain http, on a port of its own."""
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), demo_server.Handler)
        httpd.daemon_threads = True
        httpd.events = self.server.events
        httpd.page_overrides = {}
        httpd.verbose = False
        thread = threading.Thread(target=httpd.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(httpd.server_close)
        self.addCleanup(httpd.shutdown)
        return "http://127.0.0.1:%d/app/" % httpd.server_address[1]

    def _launches(self):
        if not os.path.exists(self.launches):
            return []
        with open(self.launches) as f:
            return [json.loads(line) for line in f]

    def test_callers_by_commands(self):
        https_app = self.base
        https_foreign = "https://127.0.0.2:%d/app/" % self.server.port
        q = urllib.parse.quote
        done = https_app + "done.html"
        race_foreign = (https_foreign + "race.html?to=" + q(done, safe="") +
                        "&probe=" + q("https://example.test/foreign-leaving", safe=""))
        race_app = (https_app + "race.html?to=" + q(race_foreign, safe="") +
                    "&probe=" + q("https://example.test/web-app-leaving", safe=""))
        plain = self.plain + "table.html?caller=http&next=" + q(race_app, safe="")
        foreign = https_foreign + "table.html?caller=foreign&next=" + q(plain, safe="")
        with open(os.path.join(self.pages, "chain.json"), "w") as f:
            json.dump({"next": foreign}, f)

        self.start_program()
        token = self.wait_for_start_token()
        tables = {}
        for caller in ("web_app", "foreign", "http"):
            tables[caller] = self.wait_for_beacon(
                lambda e, c=caller: e.get("event") == "table" and e.get("caller") == c,
                timeout=60, what="the table of caller %s" % caller)["results"]
        frames = {}
        for mode in ("same", "cross"):
            frames[mode] = self.wait_for_beacon(
                lambda e, m=mode: e.get("event") == "frame" and e["results"].get("mode") == m,
                what="the %s-origin frame's report" % mode)["results"]
        self.wait_for_beacon(lambda e: e.get("event") == "done", timeout=60,
                             what="the end of the navigation races")

        # Callers x commands.
        self.assertEqual(tables["web_app"]["api"], "object")
        self.assertEqual(without_times(tables["web_app"]), allowed_table(token))
        for caller in ("foreign", "http"):
            self.assertEqual(tables[caller]["api"], "object", caller)
            self.assertEqual(without_times(tables[caller]), refused_table(), caller)

        # A frame of the same origin has no object and no native function of its own, but it
        # may use the page's object, which calls as the page.
        same = frames["same"]
        self.assertEqual((same["own_api"], same["own_native"], same["parent"]),
                         ("undefined", "undefined", "object"))
        self.assertEqual(same["via_parent_granted"], {"ok": True, "value": harness.TITLE})
        self.assertEqual(same["via_parent_csrf"], {"ok": True, "value": token})
        self.assertEqual(same["via_parent_set_title"],
                         {"ok": False, "value": ACL % "plugin:window|set_title"})
        # A frame of another origin reaches nothing at all: no object, no answer.
        self.assertEqual(frames["cross"], {"mode": "cross", "own_api": "undefined",
                                           "own_native": "undefined", "parent": "SecurityError"})

        # open_in_browser: null for every edge case; only http:// and https:// prefixes open.
        edges = tables["web_app"]["edges"]
        self.assertEqual([(e["ok"], e["value"]) for e in edges], [(True, None)] * len(edges))
        opened_edges = ["https://example.test/a?b=c&d=%20e#f", "http://"]

        # The page waits for each of those calls; the five it makes as it leaves go out at
        # once, and their launchers run side by side (each waited for off the window's
        # thread), so they record their starts in any order.
        leaving = ["https://example.test/web-app-leaving#%d" % i for i in range(5)]

        def starts():
            return [l["argv"][0] for l in self._launches() if l["phase"] == "start"]

        harness.wait_until(lambda: len(starts()) >= 3 + len(leaving), 30, starts)
        launches = self._launches()
        for launch in launches:
            self.assertEqual(len(launch["argv"]), 1, launch)
        self.assertEqual(starts()[:3], ["https://example.test/from/web_app"] + opened_edges)
        self.assertEqual(sorted(starts()[3:]), leaving)

        # Each answer came only after the launcher had exited.
        exits = {l["argv"][0]: l["time"] for l in launches if l["phase"] == "exit"}
        self.assertGreaterEqual(tables["web_app"]["open_in_browser"]["at"],
                                exits["https://example.test/from/web_app"])
        for edge in edges:
            if edge["url"] in opened_edges:
                self.assertGreaterEqual(edge["at"], exits[edge["url"]], edge["url"])


if __name__ == "__main__":
    harness.main()
