#!/usr/bin/env python3
"""Writes the icon fixtures for icon_check.exe: 32 x 32 icons in the classic DIB form, each
with a resource script that makes it icon group 32512 of a fixture DLL.

  make_fixture_icons.py OUTPUT_DIR

The pixel rules below are repeated in icon_check.cpp, which compares against them:
  colour(x, y) = (red 8x, green 8y, blue 100 + (x*y) % 100), rows counted from the top
  alpha_mask.ico  32-bit, every alpha byte 0, mask set (transparent) where (x + 2y) % 5 == 0
  alpha_kept.ico  32-bit, alpha (9x + 3y) % 256 (so some bytes are 0), mask set everywhere
  monochrome.ico  1-bit colour image, checkerboard
"""
import os
import struct
import sys

SIDE = 32


def colour(x, y):
    return 8 * x, 8 * y, 100 + (x * y) % 100


def mask_rows(transparent):
    """AND mask rows, bottom row first, each padded to 4 bytes."""
    stride = ((SIDE + 31) // 32) * 4
    out = bytearray()
    for y in reversed(range(SIDE)):
        row = bytearray(stride)
        for x in range(SIDE):
            if transparent(x, y):
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def dib(bit_count, palette, xor_bits, and_bits):
    header = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE * 2, 1, bit_count, 0,
                         len(xor_bits) + len(and_bits), 0, 0, len(palette) // 4, 0)
    return header + palette + xor_bits + and_bits


def icon_file(bit_count, colours, image):
    entry = struct.pack("<BBBBHHII", SIDE, SIDE, colours, 0, 1, bit_count, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def rgba_icon(alpha, transparent):
    xor = bytearray()
    for y in reversed(range(SIDE)):
        for x in range(SIDE):
            r, g, b = colour(x, y)
            xor += bytes((b, g, r, alpha(x, y)))
    return icon_file(32, 0, dib(32, b"", bytes(xor), mask_rows(transparent)))


def monochrome_icon():
    stride = ((SIDE + 31) // 32) * 4
    xor = bytearray()
    for y in reversed(range(SIDE)):
        row = bytearray(stride)
        for x in range(SIDE):
            if (x + y) % 2:
                row[x // 8] |= 0x80 >> (x % 8)
        xor += row
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    return icon_file(1, 2, dib(1, palette, bytes(xor), mask_rows(lambda x, y: False)))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fixtures = {
        "alpha_mask": rgba_icon(lambda x, y: 0, lambda x, y: (x + 2 * y) % 5 == 0),
        "alpha_kept": rgba_icon(lambda x, y: (9 * x + 3 * y) % 256, lambda x, y: True),
        "monochrome": monochrome_icon(),
    }
    for name, data in fixtures.items():
        ico = os.path.join(out, name + ".ico")
        with open(ico, "wb") as f:
            f.write(data)
        with open(os.path.join(out, name + ".rc"), "w") as f:
            f.write('32512 ICON "%s"\n' % ico)
    # A module without icon group 32512.
    with open(os.path.join(out, "no_icon.rc"), "w") as f:
        f.write('1 RCDATA { "no icon here" }\n')


if __name__ == "__main__":
    main()
