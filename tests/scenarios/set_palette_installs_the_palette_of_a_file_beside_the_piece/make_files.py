#!/usr/bin/env python3
"""Writes the palette files of this scenario beside this script."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def riff_palette(entries, claimed=None):
    """A RIFF "PAL " file: its logical palette names `claimed` entries
    (len(entries) when None) and holds those given."""
    claimed = len(entries) if claimed is None else claimed
    logical = struct.pack("<HH", 0x300, claimed) + b"".join(
        bytes([r, g, b, 0]) for r, g, b in entries)
    data = b"data" + struct.pack("<I", len(logical)) + logical
    body = b"PAL " + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def bmp8(table, width=4, height=4):
    """An 8-bit Windows bitmap with the colour table given (red, green,
    blue), each pixel the index of its place."""
    row = (width + 3) // 4 * 4
    pixels = b"".join(
        bytes((y * width + x) % len(table) for x in range(width)) + bytes(row - width)
        for y in range(height))
    colours = b"".join(bytes([b, g, r, 0]) for r, g, b in table)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835,
                       len(table), 0)
    offset = 14 + 40 + len(colours)
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    return head + info + colours + pixels


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


# 256 greys, black to white.
write("GREYS.PAL", riff_palette([(i, i, i) for i in range(256)]))
# 256 warm colours: red rising, green a quarter of it, no blue.
write("WARM.BMP", bmp8([(i, i // 4, 0) for i in range(256)]))
# A count of 256 over the data of 16 entries.
write("PASTDATA.PAL", riff_palette([(255, 0, 255)] * 16, claimed=256))
# A text, neither a palette nor a bitmap.
write("NOTES.TXT", b"Not a palette.\r\n")
