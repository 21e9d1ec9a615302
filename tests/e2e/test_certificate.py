"""The trusted development certificate is trusted exactly: the same hosts served with any
other certificate get no page loaded."""

import os
import time

import harness
import server as demo_server


class CertificateTest(harness.DesktopTestCase):

    def test_another_certificate_for_the_same_host_is_refused(self):
        # Same host and port, same names in the certificate, but a different certificate.
        other = demo_server.make_cert(os.path.join(self.home, "other-cert"))
        self.server.stop()
        self.server = demo_server.DemoServer(*other, "127.0.0.1", self.server.port).start()
        self.addCleanup(self.server.stop)

        program = self.start_program()
        self.wait_for_window()
        time.sleep(8)  # ample time for the page to load, were the certificate accepted
        self.assertIsNone(program.proc.poll(), program.stderr_text())
        # The TLS handshake fails before any request is made.
        self.assertEqual([e for e in self.server.events.snapshot()
                          if e.get("kind") != "handshake-failed"], [])


if __name__ == "__main__":
    harness.main()
