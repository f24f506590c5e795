#!/usr/bin/env python3
"""Draws the secondary windows' pictures and writes them as indexed BMP files.

    python3 res/make_dialog_pictures.py [output folder]   (default: res/)

Every picture is drawn here from simple shapes, pixel by pixel, so the files
can be rebuilt at any time and nothing in them comes from elsewhere:

    bitmap133.bmp  150 x 154, 256 colours  a grinning cartoon face (About box)
    bitmap145.bmp   32 x  66, 256 colours  a pixel-art character figure (ROM Info)
    bitmap148.bmp   64 x  64, 256 colours  a toolbox and a machine (Misc. Info)
    bitmap149.bmp   32 x  32, 256 colours  a computer screen (Misc. Info)
    bitmap150.bmp  250 x   2,  16 colours  an etched divider line (Misc. Info)
    bitmap164.bmp   48 x  48,  16 colours  a face with an open mouth (novelty dialog)

Pure Python, no third-party modules.
"""

import os
import struct
import sys

# --------------------------------------------------------------------------
# A tiny indexed canvas


class Canvas:
    def __init__(self, width, height, palette, background=0):
        self.width = width
        self.height = height
        self.palette = palette  # list of (r, g, b)
        self.pixels = [[background] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Filled rectangle, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def ellipse(self, cx, cy, rx, ry, colour, outline=None, thickness=1.0):
        """Filled ellipse centred on (cx, cy); optional outline ring."""
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if d <= 1.0:
                    inner = ((x - cx) / max(rx - thickness, 0.5)) ** 2 + \
                            ((y - cy) / max(ry - thickness, 0.5)) ** 2
                    if outline is not None and inner > 1.0:
                        self.put(x, y, outline)
                    else:
                        self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)


# --------------------------------------------------------------------------
# Writing indexed BMP files (BITMAPINFOHEADER, uncompressed, bottom-up rows)


def write_bmp(path, canvas, bits):
    colours = 1 << bits
    palette = list(canvas.palette) + [(0, 0, 0)] * (colours - len(canvas.palette))
    assert len(palette) == colours, path
    row_bytes = (canvas.width * bits + 31) // 32 * 4
    rows = []
    for y in range(canvas.height - 1, -1, -1):
        line = canvas.pixels[y]
        assert all(0 <= c < colours for c in line), path
        if bits == 8:
            data = bytes(line)
        else:  # 4 bits: two pixels a byte, the left one in the high nibble
            padded = line + [0] * (canvas.width % 2)
            data = bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
        rows.append(data + b"\0" * (row_bytes - len(data)))
    pixel_data = b"".join(rows)
    palette_data = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(palette_data)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixel_data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, bits, 0,
                       len(pixel_data), 2835, 2835, colours, 0)
    with open(path, "wb") as out:
        out.write(header + info + palette_data + pixel_data)


def palette_256(named):
    """The named colours first, then a grey ramp to fill all 256 entries."""
    entries = list(named)
    ramp = 256 - len(entries)
    entries += [(i * 255 // (ramp - 1),) * 3 for i in range(ramp)]
    return entries


# --------------------------------------------------------------------------
# The pictures


def grinning_face():
    """133: a big yellow face with raised brows, squinting eyes and a toothy grin."""
    pal = palette_256([
        (239, 239, 239),  # 0 background
        (40, 28, 20),     # 1 outline
        (255, 214, 64),   # 2 face
        (232, 176, 40),   # 3 face shadow
        (255, 255, 255),  # 4 white
        (150, 30, 40),    # 5 mouth
        (240, 120, 140),  # 6 tongue / cheeks
        (60, 110, 200),   # 7 eyes
        (120, 80, 40),    # 8 hair
    ])
    c = Canvas(150, 154, pal)
    cx, cy = 75, 80
    c.ellipse(cx + 3, cy + 3, 66, 68, 3)               # drop shadow
    c.ellipse(cx, cy, 66, 68, 2, outline=1, thickness=2.5)
    # a tuft of hair
    for i, dx in enumerate((-14, -6, 2, 10)):
        c.line(cx + dx, 16, cx + dx + 6, 2 + (i % 2) * 4, 8)
        c.line(cx + dx + 1, 16, cx + dx + 7, 2 + (i % 2) * 4, 8)
    # cheeks
    c.ellipse(cx - 42, cy + 14, 10, 7, 6)
    c.ellipse(cx + 42, cy + 14, 10, 7, 6)
    # eyes: white with blue pupils looking sideways
    for ex in (cx - 24, cx + 24):
        c.ellipse(ex, cy - 20, 13, 16, 4, outline=1, thickness=2)
        c.ellipse(ex + 4, cy - 16, 6, 7, 7)
        c.ellipse(ex + 5, cy - 16, 2.5, 3, 1)
        # raised, mischievous brows
        c.line(ex - 14, cy - 44 + (0 if ex < cx else 4), ex + 12, cy - 40 - (0 if ex < cx else 4), 1)
        c.line(ex - 14, cy - 43 + (0 if ex < cx else 4), ex + 12, cy - 39 - (0 if ex < cx else 4), 1)
    # the grin: the lower half of an ellipse, with a row of teeth and a tongue
    for y in range(cy + 8, cy + 52):
        for x in range(cx - 48, cx + 49):
            d = ((x - cx) / 48.0) ** 2 + ((y - (cy + 8)) / 44.0) ** 2
            if d <= 1.0:
                c.put(x, y, 1 if d > 0.88 else 5)
    c.rect(cx - 44, cy + 8, cx + 44, cy + 10, 1)
    for i in range(-5, 6):                             # upper teeth
        x0 = cx + i * 8 - 3
        c.rect(x0, cy + 11, x0 + 6, cy + 20, 4)
        c.frame(x0, cy + 11, x0 + 6, cy + 20, 1)
    c.ellipse(cx + 6, cy + 42, 18, 8, 6)              # tongue
    c.line(cx + 6, cy + 36, cx + 6, cy + 46, 5)
    return c


def character_figure():
    """145: a small adventurer standing upright, 32 x 66."""
    pal = palette_256([
        (239, 239, 239),  # 0 background (the face colour of the page)
        (24, 16, 16),     # 1 outline
        (248, 200, 160),  # 2 skin
        (200, 60, 30),    # 3 hair
        (40, 90, 180),    # 4 tunic
        (30, 60, 120),    # 5 tunic shadow
        (120, 80, 40),    # 6 belt / boots
        (230, 230, 230),  # 7 eye white
        (90, 90, 90),     # 8 trousers
    ])
    c = Canvas(32, 66, pal)
    c.rect(10, 2, 21, 6, 3)            # hair
    c.rect(9, 5, 22, 8, 3)
    c.rect(10, 8, 21, 17, 2)           # face
    c.frame(9, 2, 22, 18, 1)
    c.put(13, 11, 7); c.put(14, 11, 1)  # eyes
    c.put(18, 11, 7); c.put(17, 11, 1)
    c.rect(14, 15, 17, 15, 1)          # mouth
    c.rect(14, 19, 17, 20, 2)          # neck
    c.rect(8, 21, 23, 38, 4)           # tunic
    c.rect(8, 21, 10, 38, 5)
    c.frame(7, 21, 24, 38, 1)
    c.rect(3, 22, 6, 35, 4)            # arms
    c.rect(25, 22, 28, 35, 4)
    c.rect(3, 36, 6, 39, 2)            # hands
    c.rect(25, 36, 28, 39, 2)
    c.rect(8, 34, 23, 36, 6)           # belt
    c.rect(14, 34, 17, 36, 7)          # buckle
    c.rect(9, 39, 14, 56, 8)           # legs
    c.rect(17, 39, 22, 56, 8)
    c.frame(9, 39, 14, 56, 1)
    c.frame(17, 39, 22, 56, 1)
    c.rect(7, 57, 14, 62, 6)           # boots
    c.rect(17, 57, 24, 62, 6)
    c.frame(7, 57, 14, 62, 1)
    c.frame(17, 57, 24, 62, 1)
    c.rect(6, 63, 25, 64, 5)           # shadow on the ground
    return c


def toolbox_and_machine():
    """148: a red toolbox with a wrench in front of a grey machine with dials."""
    pal = palette_256([
        (239, 239, 239),  # 0 background
        (20, 20, 24),     # 1 outline
        (150, 150, 160),  # 2 machine
        (100, 100, 112),  # 3 machine shadow
        (200, 40, 30),    # 4 toolbox
        (140, 24, 20),    # 5 toolbox shadow
        (250, 220, 60),   # 6 lamp
        (60, 200, 90),    # 7 screen
        (220, 220, 230),  # 8 steel
    ])
    c = Canvas(64, 64, pal)
    # the machine, behind and to the right
    c.rect(26, 4, 60, 48, 2)
    c.rect(56, 4, 60, 48, 3)
    c.frame(26, 4, 60, 48, 1)
    c.rect(31, 9, 52, 20, 7)           # display
    c.frame(31, 9, 52, 20, 1)
    for x in range(33, 51, 3):
        c.put(x, 15 - (x % 4), 1)
    for i, dx in enumerate((33, 45)):  # two dials
        c.ellipse(dx + 3, 30, 4.5, 4.5, 8, outline=1)
        c.line(dx + 3, 30, dx + 3 + (2 if i else -2), 27, 1)
    c.ellipse(55, 9, 2.5, 2.5, 6, outline=1)  # lamp
    c.rect(30, 38, 52, 41, 3)          # vent
    for x in range(31, 52, 3):
        c.put(x, 39, 1); c.put(x, 40, 1)
    c.rect(28, 49, 32, 52, 1)          # feet
    c.rect(54, 49, 58, 52, 1)
    # the toolbox, in front and to the left
    c.rect(2, 36, 38, 60, 4)
    c.rect(2, 52, 38, 60, 5)
    c.frame(2, 36, 38, 60, 1)
    c.rect(2, 44, 38, 45, 1)           # lid seam
    c.frame(13, 29, 27, 36, 1)         # handle
    c.frame(14, 30, 26, 36, 1)
    c.rect(18, 46, 22, 49, 8)          # latch
    c.frame(18, 46, 22, 49, 1)
    # a wrench lying on the lid
    c.line(6, 42, 30, 34, 8)
    c.line(6, 41, 30, 33, 8)
    c.ellipse(31, 33, 3, 3, 8, outline=1)
    c.put(32, 32, 0)
    return c


def computer_screen():
    """149: a monitor on a stand, its screen showing lines of text."""
    pal = palette_256([
        (239, 239, 239),  # 0 background
        (20, 20, 24),     # 1 outline
        (210, 205, 190),  # 2 case
        (160, 155, 140),  # 3 case shadow
        (20, 40, 140),    # 4 screen
        (230, 230, 255),  # 5 text
        (60, 220, 80),    # 6 power lamp
    ])
    c = Canvas(32, 32, pal)
    c.rect(2, 2, 29, 23, 2)
    c.rect(27, 2, 29, 23, 3)
    c.frame(2, 2, 29, 23, 1)
    c.rect(5, 5, 25, 19, 4)
    c.frame(5, 5, 25, 19, 1)
    for y, length in ((7, 14), (9, 10), (11, 16), (13, 8), (15, 12)):
        c.rect(7, y, 7 + length, y, 5)
    c.put(23, 21, 6)
    c.rect(13, 24, 18, 26, 3)          # neck
    c.rect(8, 27, 23, 29, 2)           # foot
    c.frame(8, 27, 23, 29, 1)
    return c


def divider_line():
    """150: an etched line, a dark slate-blue row over a light grey-blue row."""
    pal = [(0, 0, 0)] * 16
    pal[1] = (72, 61, 139)    # dark slate blue
    pal[2] = (196, 208, 226)  # light grey-blue
    c = Canvas(250, 2, pal)
    c.rect(0, 0, 249, 0, 1)
    c.rect(0, 1, 249, 1, 2)
    return c


def open_mouth_face():
    """164: a round face with wide eyes and a mouth open in surprise, 16 colours."""
    pal = [(0, 0, 0)] * 16
    pal[0] = (239, 239, 239)  # background
    pal[1] = (0, 0, 0)        # outline
    pal[2] = (255, 255, 0)    # face
    pal[3] = (255, 255, 255)  # eye white
    pal[4] = (128, 0, 0)      # mouth
    pal[5] = (255, 0, 0)      # tongue
    pal[6] = (0, 0, 128)      # pupils
    pal[7] = (128, 128, 0)    # face shadow
    c = Canvas(48, 48, pal)
    c.ellipse(24.5, 24.5, 21, 21, 7)
    c.ellipse(23.5, 23.5, 21, 21, 2, outline=1, thickness=1.5)
    for ex in (16, 31):
        c.ellipse(ex, 17, 5, 6, 3, outline=1)
        c.ellipse(ex, 18, 2, 2.5, 6)
        c.line(ex - 5, 8, ex + 4, 7, 1)
    c.ellipse(23.5, 33, 8, 8.5, 4, outline=1, thickness=1.5)
    c.ellipse(23.5, 38, 5, 3, 5)
    return c


PICTURES = [
    ("bitmap133.bmp", grinning_face, 8),
    ("bitmap145.bmp", character_figure, 8),
    ("bitmap148.bmp", toolbox_and_machine, 8),
    ("bitmap149.bmp", computer_screen, 8),
    ("bitmap150.bmp", divider_line, 4),
    ("bitmap164.bmp", open_mouth_face, 4),
]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    for name, draw, bits in PICTURES:
        canvas = draw()
        write_bmp(os.path.join(folder, name), canvas, bits)


if __name__ == "__main__":
    main()
