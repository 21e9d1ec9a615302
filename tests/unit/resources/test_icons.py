#!/usr/bin/env python3
"""The committed icon files: reproducible from icons/draw_icons.py, and one picture in
every file and size. Usage: test_icons.py ICONS_DIR"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_codec  # noqa: E402

ICONS = None  # set from the command line

# The files the configuration lists for packaging, plus the extra hicolor sizes.
PNG_FILES = {"16x16.png": 16, "32x32.png": 32, "48x48.png": 48, "64x64.png": 64,
             "128x128.png": 128, "128x128@2x.png": 256}
ICO_ORDER = [256, 128, 64, 48, 32, 16]
ICNS_SIZES = {b"icp4": 16, b"icp5": 32, b"ic11": 32, b"icp6": 64, b"ic12": 64,
              b"ic07": 128, b"ic13": 256, b"ic08": 256}


def read(name):
    with open(os.path.join(ICONS, name), "rb") as f:
        return f.read()


def png_pixels():
    """{size: RGBA} from the committed PNG files."""
    out = {}
    for name, size in PNG_FILES.items():
        width, height, _, rgba = icon_codec.decode_png(read(name))
        assert (width, height) == (size, size), name
        out[size] = rgba
    return out


class Reproducible(unittest.TestCase):
    def test_regenerating_gives_identical_bytes(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([sys.executable, os.path.join(ICONS, "draw_icons.py"), scratch],
                           check=True)
            written = sorted(os.listdir(scratch))
            self.assertIn("icon-256.rgba", written)
            for name in written:
                with self.subTest(file=name), open(os.path.join(scratch, name), "rb") as f:
                    self.assertEqual(f.read(), read(name),
                                     f"icons/{name} differs from what draw_icons.py draws; "
                                     "run icons/draw_icons.py and commit the result")


class OnePicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pixels = png_pixels()

    def test_pngs_are_8_bit_rgba_non_interlaced_and_opaque(self):
        for name, size in PNG_FILES.items():
            with self.subTest(file=name):
                width, height, header, rgba = icon_codec.decode_png(read(name))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(header, {"depth": 8, "colour": 6, "compression": 0,
                                          "filter": 0, "interlace": 0})
                self.assertEqual(set(rgba[3::4]), {255})

    def test_raw_pixels_are_the_256_png(self):
        raw = read("icon-256.rgba")
        self.assertEqual(len(raw), 262144)
        self.assertEqual(raw, self.pixels[256])
        # Not a flat fill: the picture has a mark on a gradient.
        self.assertGreater(len({raw[i : i + 3] for i in range(0, len(raw), 4)}), 100)

    def test_ico_holds_the_six_sizes_in_order(self):
        entries = icon_codec.parse_ico(read("icon.ico"))
        self.assertEqual([e["width"] for e in entries], ICO_ORDER)
        for entry in entries:
            size = entry["width"]
            with self.subTest(size=size):
                self.assertEqual(entry["height"], size)
                self.assertEqual((entry["width_byte"], entry["height_byte"]),
                                 (0, 0) if size == 256 else (size, size))
                self.assertEqual((entry["colours"], entry["reserved"], entry["planes"],
                                  entry["bits"]), (0, 0, 1, 32))
                self.assertEqual(entry["length"], len(entry["data"]))
                width, height, rgba, is_png = icon_codec.decode_icon_image(entry["data"])
                self.assertEqual((width, height, is_png), (size, size, size == 256))
                self.assertEqual(rgba, self.pixels[size])

    def test_icns_entries_are_the_pngs(self):
        data = read("icon.icns")
        magic, total = struct.unpack_from(">4sI", data, 0)
        self.assertEqual((magic, total), (b"icns", len(data)))
        seen = {}
        pos = 8
        while pos < len(data):
            kind, length = struct.unpack_from(">4sI", data, pos)
            self.assertGreater(length, 8)
            width, _, _, rgba = icon_codec.decode_png(data[pos + 8 : pos + length])
            seen[kind] = width
            self.assertEqual(rgba, self.pixels[width], kind)
            pos += length
        self.assertEqual(pos, len(data))
        self.assertEqual(seen, ICNS_SIZES)


class CodecRejectsDamage(unittest.TestCase):
    """The readers above must be able to fail, or the checks built on them prove nothing."""

    def test_damaged_files_are_rejected(self):
        png = read("32x32.png")
        ico = read("icon.ico")
        bitmap = icon_codec.parse_ico(ico)[-1]["data"]
        masked = bitmap[:-4] + b"\x80\x00\x00\x00"
        cases = [
            ("png crc", lambda: icon_codec.decode_png(png[:40] + bytes([png[40] ^ 1]) + png[41:])),
            ("png signature", lambda: icon_codec.decode_png(b"x" + png[1:])),
            ("bitmap truncated", lambda: icon_codec.decode_icon_bitmap(bitmap[:-1])),
            ("mask not clear", lambda: icon_codec.decode_icon_image(masked)),
            ("not an ico", lambda: icon_codec.parse_ico(b"\x00\x00\x02\x00\x00\x00")),
        ]
        for name, call in cases:
            with self.subTest(case=name):
                self.assertRaises(ValueError, call)


if __name__ == "__main__":
    ICONS = os.path.abspath(sys.argv.pop(1))
    unittest.main()
