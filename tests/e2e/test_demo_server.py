"""The demo server itself: one client that stalls its TLS handshake holds nobody else up."""

import os
import socket
import ssl
import unittest
import urllib.request

import harness  # noqa: F401 - puts the demo server on the path
import server as demo_server


class DemoServerTest(unittest.TestCase):

    def test_a_stalled_handshake_does_not_hold_up_other_visitors(self):
        server = demo_server.DemoServer(os.environ["TOVRA_E2E_CERT"], os.environ["TOVRA_E2E_KEY"],
                                        port=0).start()
        self.addCleanup(server.stop)
        stalled = socket.create_connection(("127.0.0.1", server.port))  # never says hello
        self.addCleanup(stalled.close)
        context = ssl.create_default_context(cafile=os.environ["TOVRA_E2E_CERT"])
        with urllib.request.urlopen(server.base, context=context, timeout=5) as response:
            self.assertEqual(response.status, 200)
        self.assertEqual([e["path"] for e in server.events.snapshot()
                          if e["kind"] == "request"], ["/app/"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
