#!/usr/bin/env python3
"""Draws the main window's pictures and writes them as indexed image files.

    python3 res/make_main_pictures.py [output folder]   (default: res/)

    icon128_32.png  32 x 32, 256 colours  icon 128: a speech bubble of text lines
    icon128_16.png  16 x 16, 256 colours  icon 128, small size
    bitmap147.bmp  480 x  2,  16 colours  the thin line under the menu bar

Every picture is drawn here from simple shapes, pixel by pixel, so the files can
be rebuilt at any time and nothing in them comes from elsewhere. Pure Python,
no third-party modules.
"""

import os
import struct
import sys
import zlib

TRANSPARENT = 0


class Canvas:
    """A tiny indexed canvas; colour 0 is the transparent background."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[TRANSPARENT] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Filled rectangle, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def rounded(self, x0, y0, x1, y1, radius, fill, outline):
        """Filled rectangle with rounded corners and a one-pixel outline."""
        def inside(x, y):
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + radius * 0.8
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if not inside(x, y):
                    continue
                edge = not all(inside(x + dx, y + dy)
                               for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                self.put(x, y, outline if edge else fill)


# --------------------------------------------------------------------------
# Writers


def write_png(path, canvas, palette):
    """8-bit indexed PNG; palette entry 0 is fully transparent."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    padded = palette + [(0, 0, 0)] * (256 - len(palette))
    raw = b"".join(b"\x00" + bytes(row) for row in canvas.pixels)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in padded))
    png += chunk(b"tRNS", b"\x00")
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def write_bmp4(path, canvas, palette):
    """4-bit (16-colour) uncompressed BMP, rows bottom-up, padded to 4 bytes."""
    assert len(palette) <= 16
    padded = palette + [(0, 0, 0)] * (16 - len(palette))
    row_bytes = ((canvas.width + 1) // 2 + 3) & ~3
    rows = []
    for row in reversed(canvas.pixels):
        packed = bytearray()
        for x in range(0, canvas.width, 2):
            high = row[x]
            low = row[x + 1] if x + 1 < canvas.width else 0
            packed.append((high << 4) | low)
        packed.extend(b"\x00" * (row_bytes - len(packed)))
        rows.append(bytes(packed))
    pixels = b"".join(rows)
    colour_table = b"".join(bytes((b, g, r, 0)) for r, g, b in padded)
    offset = 14 + 40 + len(colour_table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 4, 0,
                       len(pixels), 2835, 2835, 16, 16)
    with open(path, "wb") as out:
        out.write(header + info + colour_table + pixels)


# --------------------------------------------------------------------------
# Pictures

ICON_PALETTE = [
    (0, 0, 0),        # 0 transparent
    (28, 36, 64),     # 1 outline, dark ink blue
    (250, 246, 232),  # 2 bubble, warm paper white
    (96, 112, 160),   # 3 text lines, slate blue
    (214, 120, 48),   # 4 bracket marks, amber
    (200, 196, 184),  # 5 bubble shadow
]


def small_icon():
    """The 16 x 16 icon: the same bubble with two text lines and an amber mark."""
    c = Canvas(16, 16)
    c.rounded(1, 2, 15, 12, 2, 5, 5)
    c.rounded(0, 1, 14, 11, 2, 2, 1)
    for i in range(3):
        for x in range(3, 6 - i):
            c.put(x, 12 + i, 2)
        c.put(2, 12 + i, 1)
        c.put(6 - i, 12 + i, 1)
    c.rect(3, 4, 11, 4, 3)
    c.rect(3, 7, 7, 7, 3)
    c.rect(9, 6, 11, 8, 4)
    return c


def icon(size):
    """A speech bubble holding lines of text and one amber bracket group."""
    c = Canvas(size, size)
    s = size / 32.0

    def px(v):
        return int(round(v * s))

    # Shadow, bubble and its tail.
    c.rounded(px(3), px(4), px(30), px(24), max(1, px(5)), 5, 5)
    c.rounded(px(1), px(2), px(28), px(22), max(1, px(5)), 2, 1)
    for i in range(px(6)):
        for x in range(px(7), px(7) + px(6) - i):
            c.put(x, px(22) + i, 2)
        c.put(px(7) - 1, px(22) + i, 1)
        c.put(px(7) + px(6) - i, px(22) + i, 1)
    # Text lines, the second with a bracket group in amber.
    line_height = max(1, px(2))
    for n, (x0, x1) in enumerate(((5, 24), (5, 14), (5, 19))):
        y = px(7) + n * px(5)
        c.rect(px(x0), y, px(x1), y + line_height - 1, 3)
    y = px(12)
    c.rect(px(17), y - 1, px(17), y + line_height, 4)
    c.rect(px(17), y - 1, px(18), y - 1, 4)
    c.rect(px(17), y + line_height, px(18), y + line_height, 4)
    c.rect(px(24), y - 1, px(24), y + line_height, 4)
    c.rect(px(23), y - 1, px(24), y - 1, 4)
    c.rect(px(23), y + line_height, px(24), y + line_height, 4)
    c.rect(px(20), y, px(21), y + line_height - 1, 4)
    return c


LINE_PALETTE = [
    (40, 52, 96),     # 0 dark slate blue
    (58, 72, 120),
    (78, 94, 144),
    (100, 116, 166),
    (124, 140, 186),
    (150, 164, 204),
    (176, 188, 220),
    (200, 208, 232),
    (222, 228, 242),  # 8 light grey-blue
]


def top_line():
    """480 x 2: a band that fades from dark to light and back, over a light row."""
    c = Canvas(480, 2)
    steps = len(LINE_PALETTE) - 1
    for x in range(480):
        # Dark at both ends, lightest in the middle of the window's width.
        t = 1.0 - abs(x - 240) / 240.0
        c.put(x, 0, min(steps, int(t * steps)))
        c.put(x, 1, steps)
    return c


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(folder, "icon128_32.png"), icon(32), ICON_PALETTE)
    write_png(os.path.join(folder, "icon128_16.png"), small_icon(), ICON_PALETTE)
    write_bmp4(os.path.join(folder, "bitmap147.bmp"), top_line(), LINE_PALETTE)


if __name__ == "__main__":
    main()
