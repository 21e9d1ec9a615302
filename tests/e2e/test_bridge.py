"""Page commands through the bridge: the access policy and the program's commands answer
the web app's page; a frame of another origin cannot reach the bridge at all."""

import harness
import server as demo_server

ACL = "Command %s not allowed by ACL"


class BridgeTest(harness.DesktopTestCase):

    def test_page_commands_and_foreign_frame(self):
        # The page at the base address is the probe; the frame comes from 127.0.0.2.
        self.server.page_overrides["/app/"] = "probe.html"
        foreign = demo_server.DemoServer(harness.env_setting("TOVRA_E2E_CERT"),
                                         harness.env_setting("TOVRA_E2E_KEY"), "127.0.0.2",
                                         self.server.port, events=self.server.events).start()
        self.addCleanup(foreign.stop)

        self.start_program()
        token = self.wait_for_start_token()
        probe = self.wait_for_beacon(lambda e: e.get("event") == "probe", timeout=40,
                                     what="the probe's report")["results"]
        frame = self.wait_for_beacon(lambda e: e.get("event") == "frame",
                                     what="the frame's report")

        self.assertEqual(probe["api"], "object")
        self.assertEqual(probe["native"], "undefined", "the native function leaks into the page")
        cases = {
            "csrf": {"ok": True, "value": token},
            "title": {"ok": True, "value": "Tovra AI"},
            "set_title": {"ok": False, "value": ACL % "plugin:window|set_title"},
            "name": {"ok": True, "value": "Tovra AI"},
            "version": {"ok": True, "value": "0.3.0"},
            "wrong_case": {"ok": False, "value": "Command Get_csrf_state not found"},
            "missing_url": {"ok": False, "value": "invalid args `url` for command "
                            "`open_in_browser`: command open_in_browser missing required key url"},
            "deep_link": {"ok": False, "value": ACL % "plugin:deep-link|get_current"},
        }
        for key, expected in cases.items():
            self.assertEqual(probe[key], expected, key)

        self.assertTrue(frame["href"].startswith("https://127.0.0.2:"), frame["href"])
        self.assertEqual(frame["results"], {"api": "undefined", "native": "undefined",
                                            "parent": "SecurityError"})


if __name__ == "__main__":
    harness.main()
