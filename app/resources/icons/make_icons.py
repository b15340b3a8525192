#!/usr/bin/env python3
"""Draws the launcher icons: hicolor/scalable/apps/ID.svg and hicolor/NxN/apps/ID.png.

The design of the program's icon (the window takes the 32 px one): a blue rounded tile with a
white downward arrow over a gold tray, on a transparent ground. It is laid out on a 32-unit
grid. The scalable SVG draws it as designed; each PNG size gets an SVG of its own whose edges
are moved onto that size's pixel grid (symmetric about the middle, with the arrow's slopes kept
at 45 degrees), so that no size is a blurred scaling of another. rsvg-convert renders them.

Run it again after changing the drawing (needs rsvg-convert, from librsvg2-bin); the SVG and
the PNGs are committed.
"""
import math
import os
import subprocess
import sys
import tempfile

ICON_ID = "io.github.tessvarn.tessvarn"
SIZES = (16, 24, 32, 48, 64, 128, 256)
TOP_BLUE, BOTTOM_BLUE = "#164ca0", "#327edc"
WHITE, GOLD = "#ffffff", "#f4bc28"

# The design on its 32-unit grid. Horizontal measures are half-widths about the middle.
DESIGN = {
    "radius": 5,          # tile corner
    "shaft_half": 3,      # arrow shaft
    "shaft_top": 5,
    "head_half": 9,       # arrow head; its tip lies head_half below its top
    "head_top": 14,
    "tray_half": 9,       # outer half-width of the tray
    "tray_post": 3,       # width of its two posts
    "tray_top": 21,       # top of the posts
    "tray_bar": 24,       # top of the bar
    "tray_bottom": 27,
}

# Where rounding to the grid alone would let parts touch or vanish at a small size, the
# measures in pixels for that size.
TUNED = {
    16: {"radius": 3, "shaft_half": 1, "shaft_top": 2, "head_half": 5, "head_top": 6,
         "tray_half": 6, "tray_post": 2, "tray_top": 10, "tray_bar": 12, "tray_bottom": 14},
    24: {"radius": 4, "shaft_half": 2, "shaft_top": 4, "head_half": 7, "head_top": 10,
         "tray_half": 7, "tray_post": 2, "tray_top": 15, "tray_bar": 18, "tray_bottom": 20},
}


def snapped(size):
    """The design's measures in pixels at `size`."""
    if size in TUNED:
        return dict(TUNED[size])
    scale = size / 32
    return {name: math.floor(value * scale + 0.5) for name, value in DESIGN.items()}


def svg(canvas, m):
    """The icon as SVG source on a canvas of `canvas` units, measures `m` in those units."""
    mid = canvas / 2
    tip = m["head_top"] + m["head_half"]
    arrow = (f"M{mid - m['shaft_half']},{m['shaft_top']} H{mid + m['shaft_half']} "
             f"V{m['head_top']} H{mid + m['head_half']} L{mid},{tip} "
             f"L{mid - m['head_half']},{m['head_top']} H{mid - m['shaft_half']} Z")
    left, right = mid - m["tray_half"], mid + m["tray_half"]
    tray = (f"M{left},{m['tray_top']} H{left + m['tray_post']} V{m['tray_bar']} "
            f"H{right - m['tray_post']} V{m['tray_top']} H{right} V{m['tray_bottom']} "
            f"H{left} Z")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{canvas}" height="{canvas}" viewBox="0 0 {canvas} {canvas}">
  <title>Tessvarn</title>
  <defs>
    <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="{TOP_BLUE}"/>
      <stop offset="1" stop-color="{BOTTOM_BLUE}"/>
    </linearGradient>
  </defs>
  <rect width="{canvas}" height="{canvas}" rx="{m['radius']}" fill="url(#tile)"/>
  <path d="{arrow}" fill="{WHITE}"/>
  <path d="{tray}" fill="{GOLD}"/>
</svg>
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(root):
    write(os.path.join(root, "hicolor/scalable/apps", ICON_ID + ".svg"), svg(32, DESIGN))
    with tempfile.TemporaryDirectory() as scratch:
        for size in SIZES:
            source = os.path.join(scratch, f"{size}.svg")
            write(source, svg(size, snapped(size)))
            target = os.path.join(root, f"hicolor/{size}x{size}/apps", ICON_ID + ".png")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", target,
                            source], check=True)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
