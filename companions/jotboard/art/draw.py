#!/usr/bin/env python3
"""Draws the button pad's cursors and icon (move.cur, help.cur, appicon.ico).

Run it from this folder after changing a drawing; the files it writes are
kept beside it and compiled into the pad's resources."""
import struct

# Cursors: '#' black, 'o' white, '.' transparent. 32 x 32, hot spot given.
MOVE = """
...............#
..............#o#
.............#ooo#
............#ooooo#
...........#ooooooo#
..........#####o#####
..............#o#
..............#o#
......##......#o#......##
.....#o#......#o#......#o#
....#oo#......#o#......#oo#
...#ooo#########o#########ooo#
..#ooooooooooooooooooooooooooo#
...#ooo#########o#########ooo#
....#oo#......#o#......#oo#
.....#o#......#o#......#o#
......##......#o#......##
..............#o#
..............#o#
..........#####o#####
...........#ooooooo#
............#ooooo#
.............#ooo#
..............#o#
...............#
"""

HELP = """
#
##
#o#
#oo#
#ooo#
#oooo#
#ooooo#
#oooooo#
#ooooooo#
#oooooooo#
#ooooo#####
#oo#oo#
#o#.#oo#.......######
##..#oo#......#oooooo#
#....#oo#....#oo####oo#
.....#oo#....#o#...#oo#
......#oo#.........#oo#
......#oo#........#oo#
.......##........#oo#
................#oo#
................#oo#
................####
................#oo#
................#oo#
................####
"""

# Icon: 16 colours of the standard palette by hex digit, '.' transparent.
ICON = """
................................
..000000000000000000000000000...
..0777777777777777777777777770..
..0744444444444444444444444470..
..07444444444fffff4444444444470.
..0744444444444444444444444470..
..0777777777777777777777777770..
..0788888888888888888888888870..
..078ffffff078ffffff078ffffff0..
..078f9999f078fcccff078faaaff0..
..078f9999f078fcccff078faaaff0..
..078ffffff078ffffff078ffffff0..
..0700000000700000000700000000..
..0788888888888888888888888870..
..078ffffff078ffffff078ffffff0..
..078feeeef078f111ff078f222ff0..
..078feeeef078f111ff078f222ff0..
..078ffffff078ffffff078ffffff0..
..0700000000700000000700000000..
..0788888888888888888888888870..
..0788888888888888888888888870..
..07ffffffffffffffffffffffff70..
..07f00000000000000000000000f0..
..07ffffffffffffffffffffffff70..
..0777777777777777777777777770..
..000000000000000000000000000...
................................
................................
................................
................................
................................
................................
"""

PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def rows(drawing):
    lines = drawing.strip("\n").split("\n")
    return [(line + "." * 32)[:32] for line in lines] + ["." * 32] * (32 - len(lines))


def info_header(bits):
    return struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, bits, 0, 0, 0, 0, 0, 0)


def mask_bits(grid, on):
    out = b""
    for line in reversed(grid):  # bottom-up
        v = 0
        for x, ch in enumerate(line):
            if on(ch):
                v |= 1 << (31 - x)
        out += struct.pack(">I", v)
    return out


def cursor(drawing, hot):
    grid = rows(drawing)
    image = (info_header(1) + struct.pack("<II", 0, 0xFFFFFF) +
             mask_bits(grid, lambda c: c == "o") + mask_bits(grid, lambda c: c == "."))
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 32, 32, 2, 0, hot[0], hot[1],
                                                      len(image), 22) + image


def icon(drawing):
    grid = rows(drawing)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = b""
    for line in reversed(grid):
        digits = [0 if c == "." else int(c, 16) for c in line]
        colour += bytes((digits[i] << 4) | digits[i + 1] for i in range(0, 32, 2))
    image = info_header(4) + table + colour + mask_bits(grid, lambda c: c == ".")
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image),
                                                      22) + image


if __name__ == "__main__":
    with open("move.cur", "wb") as f:
        f.write(cursor(MOVE, (15, 12)))
    with open("help.cur", "wb") as f:
        f.write(cursor(HELP, (0, 0)))
    with open("appicon.ico", "wb") as f:
        f.write(icon(ICON))
