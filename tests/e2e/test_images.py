"""The image commands under a page that wants to stall the window: a path naming a FIFO that
no one writes to, a progressive JPEG of two thousand near-empty scans. Both are refused at
once, a picture of ordinary work still decodes, and the answers keep the order of the calls
while the decoding happens away from the window. (How long the window waits meanwhile is a
benchmark's business: bench/attack/run.py.)"""

import os

import harness


class ImagesTest(harness.DesktopTestCase):

    def test_a_fifo_and_a_picture_of_endless_scans_are_refused_in_order(self):
        self.server.page_overrides["/app/"] = "images.html"
        fifo = os.path.join(self.home, "fifo")
        os.mkfifo(fifo)
        self.start_program()
        self.wait_for_window()
        report = self.wait_for_beacon(lambda e: e.get("event") in ("images", "images-error"),
                                      timeout=90, what="the images page's report")
        self.assertEqual(report["event"], "images", report.get("error"))
        r = report["results"]
        self.assertEqual(r["fifo"], {"ok": False,
                                     "value": "cannot read %s: not a regular file" % fifo})
        self.assertEqual(r["scans"], {"ok": False,
                                      "value": "cannot decode the image: it has more than 64 scans"})
        self.assertTrue(r["progressive"]["ok"], r["progressive"])
        self.assertEqual(r["size"], {"ok": True, "value": {"width": 256, "height": 256}})
        self.assertEqual(r["order"], ["decode", "size", "rgba", "bad"])
        self.assertEqual(r["rgba"], [1, 2, 3, 4])


if __name__ == "__main__":
    harness.main()
