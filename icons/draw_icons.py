#!/usr/bin/env python3
"""Draws the Tovra AI application icon and writes every icon file the build uses.

The picture is described once, in unit coordinates (0..1, y downwards): a square
filled with a diagonal indigo-to-cyan gradient, carrying a white geometric "T" made
of two round-ended bars, a soft drop shadow under it and a small cyan dot beside
its stem. Every size is rendered from that description (not scaled from a larger
bitmap), so the small sizes stay crisp. Edges are anti-aliased by supersampling;
pixels far from every edge are evaluated once at their centre, which gives the same
result as supersampling a linear gradient and keeps the script fast.

Every pixel is fully opaque. Output is byte-for-byte reproducible: the test suite
runs this script into a scratch folder and compares the result with the committed
files.

Usage: draw_icons.py [OUTPUT_DIR]   (default: the folder of this script)
"""

import math
import os
import struct
import sys
import zlib

# Colours (sRGB, 0..255).
GRADIENT_START = (79, 70, 229)  # top left: indigo
GRADIENT_END = (6, 182, 212)  # bottom right: cyan
MARK = (255, 255, 255)
ACCENT = (165, 243, 252)
SHADOW = (15, 23, 42)
SHADOW_OPACITY = 0.22

# The mark: round-ended bars given as (x0, y0, x1, y1, radius), and the accent dot.
BAR_RADIUS = 0.085
TOP_BAR = (0.265, 0.300, 0.735, 0.300, BAR_RADIUS)
STEM = (0.500, 0.300, 0.500, 0.735, BAR_RADIUS)
DOT = (0.700, 0.735, 0.062)
SHADOW_OFFSET = (0.012, 0.022)

# Square sizes written as PNG files next to the packaging names.
PNG_SIZES = (16, 32, 48, 64, 128, 256)
ICO_SIZES = (256, 128, 64, 48, 32, 16)
# icns entries: (type, pixel size), every one stored as PNG.
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"ic11", 32),
    (b"icp6", 64),
    (b"ic12", 64),
    (b"ic07", 128),
    (b"ic13", 256),
    (b"ic08", 256),
)


def capsule_distance(px, py, capsule):
    """Signed distance from (px, py) to a round-ended bar (negative inside)."""
    x0, y0, x1, y1, r = capsule
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length2))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) - r


def mark_distance(px, py):
    return min(capsule_distance(px, py, TOP_BAR), capsule_distance(px, py, STEM))


def dot_distance(px, py):
    cx, cy, r = DOT
    return math.hypot(px - cx, py - cy) - r


def shadow_distance(px, py):
    ox, oy = SHADOW_OFFSET
    return min(mark_distance(px - ox, py - oy), dot_distance(px - ox, py - oy))


SHAPES = (mark_distance, dot_distance, shadow_distance)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def colour_at(px, py):
    """The colour of the picture at one point, channels as floats 0..255."""
    colour = mix(GRADIENT_START, GRADIENT_END, max(0.0, min(1.0, (px + py) / 2.0)))
    if shadow_distance(px, py) <= 0:
        colour = mix(colour, SHADOW, SHADOW_OPACITY)
    if dot_distance(px, py) <= 0:
        colour = ACCENT
    if mark_distance(px, py) <= 0:
        colour = MARK
    return colour


def render(size):
    """Returns size*size RGBA pixels, rows top to bottom, alpha always 255."""
    samples = 4 if size >= 64 else 8
    pixel = 1.0 / size
    # A pixel whose centre is farther than this from every edge lies wholly on one side.
    margin = pixel * math.sqrt(0.5)
    offsets = [(i + 0.5) / samples * pixel for i in range(samples)]
    out = bytearray()
    for row in range(size):
        for col in range(size):
            cx, cy = (col + 0.5) * pixel, (row + 0.5) * pixel
            if all(abs(shape(cx, cy)) > margin for shape in SHAPES):
                colour = colour_at(cx, cy)
            else:
                x0, y0 = col * pixel, row * pixel
                total = [0.0, 0.0, 0.0]
                for oy in offsets:
                    for ox in offsets:
                        c = colour_at(x0 + ox, y0 + oy)
                        total[0] += c[0]
                        total[1] += c[1]
                        total[2] += c[2]
                colour = [t / (samples * samples) for t in total]
            out += bytes(max(0, min(255, int(c + 0.5))) for c in colour)
            out.append(255)
    return bytes(out)


def png(size, rgba):
    """An 8-bit RGBA, non-interlaced PNG."""

    def chunk(kind, data):
        crc = struct.pack(">I", zlib.crc32(kind + data))
        return struct.pack(">I", len(data)) + kind + data + crc

    stride = size * 4
    raw = bytearray()
    for row in range(size):
        raw.append(0)  # filter type None: simple, and the files stay small enough
        raw += rgba[row * stride : (row + 1) * stride]
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        + chunk(b"IEND", b"")
    )


def dib(size, rgba):
    """The icon image form of a bitmap: header with doubled height, BGRA bottom row
    first, then the 1-bit AND mask (all zero: every pixel opaque), rows padded to 32 bits."""
    stride = size * 4
    pixels = bytearray()
    for row in reversed(range(size)):
        line = rgba[row * stride : (row + 1) * stride]
        for i in range(0, stride, 4):
            r, g, b, a = line[i : i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = (size + 31) // 32 * 4
    mask = bytes(mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + bytes(pixels) + mask


def ico(images):
    """images: list of (size, data) in file order; the 256 one is a PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = bytearray()
    for size, data in images:
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + bytes(entries) + b"".join(data for _, data in images)


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def build():
    """Returns {file name: bytes} for every file this script writes."""
    pixels = {size: render(size) for size in PNG_SIZES}
    pngs = {size: png(size, pixels[size]) for size in PNG_SIZES}
    files = {f"{size}x{size}.png": pngs[size] for size in PNG_SIZES if size != 256}
    files["128x128@2x.png"] = pngs[256]
    files["icon.ico"] = ico([(s, pngs[s] if s == 256 else dib(s, pixels[s])) for s in ICO_SIZES])
    files["icon.icns"] = icns([(kind, pngs[size]) for kind, size in ICNS_ENTRIES])
    files["icon-256.rgba"] = pixels[256]
    return files


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    for name, data in sorted(build().items()):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
