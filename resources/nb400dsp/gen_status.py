#!/usr/bin/env python3
"""Writes the 17 status-line bitmaps of the display emulator (16 x 15 pixels,
16 colours, 4 bits a pixel) into status/, and status.rc naming them.

The pictures are drawn here as character grids; the painter shows the upper
left 15 x 15 of each, so the last column stays background."""
import os
import struct
import sys

# The desktop's 16 colours, by index.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
INK = {'.': 7, 'k': 0, 'R': 1, 'G': 2, 'd': 8, 'r': 9, 'g': 10, 'y': 11, 'b': 12,
       'c': 14, 'w': 15, 'B': 4}

KEYBOARD = [
    "...............",
    "...............",
    "...............",
    "kkkkkkkkkkkkkkk",
    "kwdwdwdwdwdwdwk",
    "kdwdwdwdwdwdwdk",
    "kwdwdwdwdwdwdwk",
    "kddwwwwwwwwwddk",
    "kkkkkkkkkkkkkkk",
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
    "...............",
]


def overlay(base, top):
    return ["".join(t if t != ' ' else b for b, t in zip(br, tr)) for br, tr in zip(base, top)]


CROSS = [
    "r.............r",
    ".r...........r.",
    "..r.........r..",
    "   r.......r   ",
    "    r.....r    ",
    "     r...r     ",
    "      r.r      ",
    "       r       ",
    "      r.r      ",
    "     r...r     ",
    "    r.....r    ",
    "   r.......r   ",
    "..r.........r..",
    ".r...........r.",
    "r.............r",
]
CROSS = [row.replace('.', ' ') for row in CROSS]

DOTS = [" " * 15] * 11 + [
    "  yy  yy  yy   ",
    "  yy  yy  yy   ",
    " " * 15,
    " " * 15,
]

PICTURES = {
    # Window fit: a frame with nothing to fit, and one with arrows out.
    "NOOPT": [
        "...............",
        ".ddddddddddddd.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".d...........d.",
        ".ddddddddddddd.",
        "...............",
    ],
    "OPTIMIZE": [
        "kkkk.......kkkk",
        "kkk.........kkk",
        "kk.k.......k.kk",
        "k...k.....k...k",
        ".....k...k.....",
        "......bbb......",
        "......bbb......",
        "......bbb......",
        ".....k...k.....",
        "k...k.....k...k",
        "kk.k.......k.kk",
        "kkk.........kkk",
        "kkkk.......kkkk",
        "...............",
        "...............",
    ],
    # Session: a lit green lamp, or a dark red one with a bar.
    "SYSAVAIL": [
        "...............",
        ".....kkkkk.....",
        "...kkgggggkk...",
        "..kggwwggggggk.",
        "..kgwwgggggggk.",
        ".kggwggggggggk.",
        ".kgggggggggggk.",
        ".kgggggggggggk.",
        ".kgggggggggggk.",
        "..kgggggggggk..",
        "..kgggggggggk..",
        "...kkgggggkk...",
        ".....kkkkk.....",
        "...............",
        "...............",
    ],
    "SYSNA": [
        "...............",
        ".....kkkkk.....",
        "...kkRRRRRkk...",
        "..kRRRRRRRRRk..",
        "..kRRRRRRRRRk..",
        ".kRRRRRRRRRRRk.",
        ".kRwwwwwwwwwRk.",
        ".kRwwwwwwwwwRk.",
        ".kRRRRRRRRRRRk.",
        "..kRRRRRRRRRk..",
        "..kRRRRRRRRRk..",
        "...kkRRRRRkk...",
        ".....kkkkk.....",
        "...............",
        "...............",
    ],
    # Keyboard: free, inhibited, keys waiting, both.
    "INPUTOK": overlay(KEYBOARD, [" " * 15] * 10 + [
        "     ggggg     ",
        "      ggg      ",
        "       g       ",
        " " * 15, " " * 15]),
    "INPUTINH": overlay(KEYBOARD, CROSS),
    "KBBUFF": overlay(KEYBOARD, DOTS),
    "IIKBBUFF": overlay(overlay(KEYBOARD, CROSS), DOTS),
    # Message waiting: a yellow letter, or an empty outline.
    "MSGWAIT": [
        "...............",
        "...............",
        "...............",
        "kkkkkkkkkkkkkkk",
        "kkyyyyyyyyyyykk",
        "kykyyyyyyyyykyk",
        "kyykyyyyyyykyyk",
        "kyyykyyyyykyyyk",
        "kyyyykyyykyyyyk",
        "kyyyyykkkyyyyyk",
        "kyyyyyyyyyyyyyk",
        "kkkkkkkkkkkkkkk",
        "...............",
        "...............",
        "...............",
    ],
    "MSGNW": [
        "...............",
        "...............",
        "...............",
        "ddddddddddddddd",
        "dd...........dd",
        "d.d.........d.d",
        "d..d.......d..d",
        "d...d.....d...d",
        "d....d...d....d",
        "d.....ddd.....d",
        "d.............d",
        "ddddddddddddddd",
        "...............",
        "...............",
        "...............",
    ],
    # Insert: a caret between letters; overwrite: a block cursor.
    "INSMODE": [
        "...............",
        "...............",
        "kk.........kk..",
        "kk....b....kk..",
        "kk....b....kk..",
        "kk....b....kk..",
        "kk....b....kk..",
        "kk....b....kk..",
        "kk....b....kk..",
        "kk....b....kk..",
        "kk...bbb...kk..",
        "....bb.bb......",
        "...bb...bb.....",
        "...............",
        "...............",
    ],
    "OVRMODE": [
        "...............",
        "...............",
        "...............",
        "....bbbbbbb....",
        "....bbbbbbb....",
        "....bbwwwbb....",
        "....bwbbbwb....",
        "....bwbbbwb....",
        "....bwbbbwb....",
        "....bbwwwbb....",
        "....bbbbbbb....",
        "....bbbbbbb....",
        "...............",
        "...............",
        "...............",
    ],
    # Macro: an empty tape, play, play paused, record, record paused.
    "NOMACRO": [
        "...............",
        "...............",
        "...............",
        "..ddddddddddd..",
        "..d.........d..",
        "..d.ddd.ddd.d..",
        "..d.d.d.d.d.d..",
        "..d.ddd.ddd.d..",
        "..d.........d..",
        "..ddddddddddd..",
        "...............",
        "...............",
        "...............",
        "...............",
        "...............",
    ],
    "KBPLAY": [
        "...............",
        "...............",
        "...kk..........",
        "...kgk.........",
        "...kggk........",
        "...kgggk.......",
        "...kggggk......",
        "...kgggggk.....",
        "...kggggk......",
        "...kgggk.......",
        "...kggk........",
        "...kgk.........",
        "...kk..........",
        "...............",
        "...............",
    ],
    "KBPPAS": [
        "...............",
        "...............",
        "kk.......kk.kk.",
        "kgk......kk.kk.",
        "kggk.....kk.kk.",
        "kgggk....kk.kk.",
        "kggggk...kk.kk.",
        "kgggggk..kk.kk.",
        "kggggk...kk.kk.",
        "kgggk....kk.kk.",
        "kggk.....kk.kk.",
        "kgk......kk.kk.",
        "kk.......kk.kk.",
        "...............",
        "...............",
    ],
    "KBRCRD": [
        "...............",
        "...............",
        ".....kkkkk.....",
        "....krrrrrk....",
        "...krrrrrrrk...",
        "..krrrrrrrrrk..",
        "..krrrrrrrrrk..",
        "..krrrrrrrrrk..",
        "..krrrrrrrrrk..",
        "..krrrrrrrrrk..",
        "...krrrrrrrk...",
        "....krrrrrk....",
        ".....kkkkk.....",
        "...............",
        "...............",
    ],
    "KBRPAS": [
        "...............",
        "...............",
        "..kkkk...kk.kk.",
        ".krrrrk..kk.kk.",
        "krrrrrrk.kk.kk.",
        "krrrrrrk.kk.kk.",
        "krrrrrrk.kk.kk.",
        "krrrrrrk.kk.kk.",
        "krrrrrrk.kk.kk.",
        ".krrrrk..kk.kk.",
        "..kkkk...kk.kk.",
        "...............",
        "...............",
        "...............",
        "...............",
    ],
}

ORDER = ["NOOPT", "OPTIMIZE", "SYSAVAIL", "SYSNA", "INPUTOK", "INPUTINH", "KBBUFF",
         "IIKBBUFF", "MSGWAIT", "MSGNW", "INSMODE", "OVRMODE", "NOMACRO", "KBPLAY",
         "KBPPAS", "KBRCRD", "KBRPAS"]


def bmp(grid):
    w, h = 16, 15
    assert len(grid) == h, len(grid)
    rows = []
    for line in grid:
        assert len(line) == 15, line
        px = [INK[ch] for ch in line] + [7]
        row = bytes((px[i] << 4) | px[i + 1] for i in range(0, w, 2))
        rows.append(row)  # 8 bytes, already a multiple of 4
    bits = b"".join(reversed(rows))  # bottom-up
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(bits), 2835, 2835, 16, 0)
    off = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", off + len(bits), 0, 0, off)
    return head + info + pal + bits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "status")
    os.makedirs(out, exist_ok=True)
    rc = ["// The status line's bitmaps (written by gen_status.py).", ""]
    seen = set()
    for name in ORDER:
        data = bmp(PICTURES[name])
        assert data not in seen, name + " looks like another bitmap"
        seen.add(data)
        with open(os.path.join(out, name.lower() + ".bmp"), "wb") as f:
            f.write(data)
        rc.append('%-9s BITMAP "status/%s.bmp"' % (name, name.lower()))
    with open(os.path.join(here, "status.rc"), "w") as f:
        f.write("\n".join(rc) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
