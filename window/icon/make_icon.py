#!/usr/bin/env python3
"""Draws tessvarn.png, the program's 32 x 32 icon in 24-bit colour (RGB, no alpha).

A blue tile with a white downward arrow over a gold tray: an address turned into a download.
Run it again after changing the drawing; the PNG is committed and built into the program.
"""
import struct
import sys
import zlib

SIZE = 32


def pixel(x, y):
    # Rounded tile: corners outside a radius of 5 px show the light frame colour.
    r = 5
    cx = min(max(x, r), SIZE - 1 - r)
    cy = min(max(y, r), SIZE - 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (240, 240, 240)
    # Vertical gradient from a deep to a brighter blue.
    t = y / (SIZE - 1)
    bg = (int(22 + 28 * t), int(76 + 50 * t), int(160 + 60 * t))
    # Arrow shaft.
    if 13 <= x <= 18 and 5 <= y <= 15:
        return (255, 255, 255)
    # Arrow head: a triangle from y 14 to y 22.
    if 14 <= y <= 22 and abs(x - 15.5) <= (22 - y) + 0.5:
        return (255, 255, 255)
    # Gold tray under the arrow.
    if 24 <= y <= 26 and 7 <= x <= 24:
        return (244, 188, 40)
    if 21 <= y <= 26 and (7 <= x <= 9 or 22 <= x <= 24):
        return (244, 188, 40)
    return bg


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = b"".join(
        b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0))  # 8-bit RGB
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tessvarn.png")
