"""Readers for the icon formats the build ships: PNG, icon-image bitmaps and .ico files.

Written from the formats' own descriptions (PNG: ISO/IEC 15948; ICO/DIB: the Win32
documentation), independent of icons/draw_icons.py, so the tests check the writer
against a second reading of the format rather than against itself.
"""

import struct
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunks(data):
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG file")
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        kind = data[pos + 4 : pos + 8]
        body = data[pos + 8 : pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in PNG chunk {kind!r}")
        yield kind, body
        pos += 12 + length


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(data):
    """Returns (width, height, header fields, RGBA bytes). Only 8-bit RGBA, as we ship."""
    chunks = list(png_chunks(data))
    if chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ValueError("PNG must start with IHDR and end with IEND")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1]
    )
    header = {"depth": depth, "colour": colour, "compression": compression,
              "filter": filtering, "interlace": interlace}
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"unsupported PNG form {header}")
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise ValueError("PNG image data has the wrong length")
    out = bytearray()
    previous = bytearray(stride)
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for i in range(stride if kind else 0):  # type 0 (None) stores the bytes as they are
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            up_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, up_left)) & 0xFF
            elif kind != 0:
                raise ValueError(f"bad PNG filter type {kind}")
        out += line
        previous = line
    return width, height, header, bytes(out)


def decode_icon_bitmap(data):
    """An icon image stored as a bitmap: returns (width, height, RGBA top row first,
    AND mask bytes). Checks the layout an icon image must have."""
    (size, width, double_height, planes, bits, compression, image_size) = struct.unpack_from(
        "<IiiHHII", data, 0
    )
    if size != 40 or planes != 1 or bits != 32 or compression != 0:
        raise ValueError("icon bitmap must have a 40-byte header, 1 plane, 32 bits, no compression")
    height = double_height // 2
    if double_height != 2 * width or height <= 0:
        raise ValueError("icon bitmap height must be twice the image height")
    stride = width * 4
    mask_stride = (width + 31) // 32 * 4
    if len(data) != 40 + stride * height + mask_stride * height:
        raise ValueError("icon bitmap has the wrong length")
    if image_size not in (0, stride * height + mask_stride * height):
        raise ValueError("icon bitmap header gives a wrong image size")
    rows = []
    for row in range(height):  # bottom row first in the file
        line = data[40 + row * stride : 40 + (row + 1) * stride]
        rgba = bytearray()
        for i in range(0, stride, 4):
            b, g, r, a = line[i : i + 4]
            rgba += bytes((r, g, b, a))
        rows.append(bytes(rgba))
    mask = data[40 + stride * height :]
    return width, height, b"".join(reversed(rows)), mask


def parse_ico(data):
    """Returns a list of directory entries as dicts, each with the image bytes."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    entries = []
    for i in range(count):
        w, h, colours, res, planes, bits, length, offset = struct.unpack_from(
            "<BBBBHHII", data, 6 + 16 * i
        )
        entries.append({"width": w or 256, "height": h or 256, "width_byte": w, "height_byte": h,
                        "colours": colours, "reserved": res, "planes": planes, "bits": bits,
                        "data": data[offset : offset + length], "length": length})
    return entries


def decode_icon_image(data):
    """An icon image in either form: returns (width, height, RGBA, is_png)."""
    if data.startswith(PNG_SIGNATURE):
        width, height, _, rgba = decode_png(data)
        return width, height, rgba, True
    width, height, rgba, mask = decode_icon_bitmap(data)
    if any(mask):
        raise ValueError("icon bitmap mask marks pixels transparent")
    return width, height, rgba, False
