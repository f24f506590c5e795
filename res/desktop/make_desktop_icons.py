#!/usr/bin/env python3
"""Writes the editor's icon at the sizes a desktop's menus and file managers
ask for, drawn by the same code as the window's own icon (res/make_main_pictures.py).

    python3 res/desktop/make_desktop_icons.py [output folder]   (default: res/desktop/)

    stonehaven-editor-48.png, -64.png, -128.png, -256.png

The 16 and 32 pixel icons are the window's own, res/icon128_16.png and
res/icon128_32.png, installed as they are.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from make_main_pictures import ICON_PALETTE, icon, write_png  # noqa: E402

SIZES = (48, 64, 128, 256)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        write_png(os.path.join(folder, "stonehaven-editor-%d.png" % size), icon(size), ICON_PALETTE)


if __name__ == "__main__":
    main()
