#!/usr/bin/env python3
"""Draws the keyboard map editor's icon (kbcfg.ico): a keyboard with one key
picked out. Run it from this folder after changing the drawing; the file it
writes is kept beside it and compiled into the editor's resources. The
drawing helpers are the button pad's."""
import os
import sys

sys.dont_write_bytecode = True

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "jotboard", "art"))
from draw import icon  # noqa: E402

# 16 colours of the standard palette by hex digit, '.' transparent.
ICON = """
................................
................................
................................
................................
................................
................................
................................
................................
..0000000000000000000000000000..
..0777777777777777777777777780..
..07f0f0f0f0f0f0f0f0f0f0f0f080..
..0700000000000000000000000080..
..0777777777777777777777777780..
..07f0f0f0f0f0f0f0f0ccf0f0f080..
..0700000000000000000000000080..
..0777777777777777777777777780..
..07ff0f0f0f0f0f0f0f0f0f0fff80..
..0700000000000000000000000080..
..0777777777777777777777777780..
..07fff0f0f0f0f0f0f0f0f0fff080..
..0700000000000000000000000080..
..0777777777777777777777777780..
..0777ff0fffffffffffff0ff77780..
..0777000000000000000000077780..
..0888888888888888888888888880..
..0000000000000000000000000000..
................................
................................
................................
................................
................................
................................
"""

if __name__ == "__main__":
    with open("kbcfg.ico", "wb") as f:
        f.write(icon(ICON))
