"""Spelling as the user types (real keys, xdotool) in the user's language (LANG=en_US.UTF-8,
with the hunspell en_US dictionary): misspelled words in the composer get the engine's red
marks; the same words where the page turned checking off get none, nor do correct ones."""

import os
import time

import harness

TEXT = "Thiss sentense iss wrongg "
CORRECT = "This sentence is right "


class SpellingTest(harness.DesktopTestCase):

    def red_pixels(self, shot, rect, scale):
        """The clearly red pixels (the engine's marks are red, anti-aliased) in a text area's
        part of the window's screenshot."""
        left, top, width, height = [int(v * scale) for v in rect]
        crop = os.path.join(os.path.dirname(shot), "crop-%d-%d.png" % (left, top))
        self.x("convert", shot, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
               crop)
        return round(float(self.x("convert", crop, "-fx",
                                  "(r>0.7 && r-g>0.25 && r-b>0.25) ? 1 : 0",
                                  "-format", "%[fx:mean*w*h]", "info:", timeout=60)))

    def type_into(self, ready, area, text):
        x, y, _, _, _ = self.geometry(self.window)
        left, top, width, height = ready["rects"][area]
        scale = ready["scale"]
        self.x("xdotool", "mousemove", str(int(x + (left + 20) * scale)),
               str(int(y + (top + height / 2) * scale)), "click", "1")
        before = time.monotonic()
        self.x("xdotool", "type", "--delay", "40", text)
        self.wait_for_beacon(lambda e: e.get("event") == "typed" and e["id"] == area and
                             e["value"] == text and e["time"] > before, what="the typed text")

    def start_on_page(self):
        self.server.page_overrides["/app/"] = "spelling.html"
        self.start_program({"LANG": "en_US.UTF-8", "LANGUAGE": "", "LC_ALL": ""})
        self.window = self.wait_for_window()
        return self.wait_for_beacon(lambda e: e.get("event") == "spelling-ready",
                                    what="the spelling page")

    def test_misspelled_words_are_marked(self):
        ready = self.start_on_page()
        self.type_into(ready, "checked", TEXT)
        self.type_into(ready, "unchecked", TEXT)
        # The marks come when the engine has checked the words; give it a moment.
        deadline = time.monotonic() + 15
        while True:
            shot, _ = self.screenshot(self.window, "spelling")
            checked = self.red_pixels(shot, ready["rects"]["checked"], ready["scale"])
            if checked > 50 or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        # Four marked words: hundreds of red pixels (some 340 at 20 px text).
        self.assertGreater(checked, 50, shot)
        self.assertEqual(self.red_pixels(shot, ready["rects"]["unchecked"], ready["scale"]), 0,
                         shot)

    def test_correct_words_are_not_marked(self):
        ready = self.start_on_page()
        self.type_into(ready, "checked", CORRECT)
        time.sleep(2)  # as long as marks take to come in the other test
        shot, _ = self.screenshot(self.window, "spelling-correct")
        self.assertEqual(self.red_pixels(shot, ready["rects"]["checked"], ready["scale"]), 0,
                         shot)


if __name__ == "__main__":
    harness.main()
