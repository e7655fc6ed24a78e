#!/usr/bin/env python3
"""Writes the default attribute files of the display emulator: mono.att
(monochrome display rows and palette) and colr.att (colour display rows,
colour tables, custom colours). Each display row is font, foreground,
background, column separator, blink for one attribute 0x20-0x3F."""
import os
import re

# Colour palette: 0 black, 1 green, 2 white, 3 red, 4 turquoise, 5 yellow,
# 6 pink, 7 blue, then greys and the dark shades.
COLOUR = [(0, 0, 0), (0, 255, 0), (255, 255, 255), (255, 0, 0), (0, 255, 255),
          (255, 255, 0), (255, 0, 255), (0, 128, 255), (192, 192, 192), (128, 128, 128),
          (0, 128, 0), (128, 0, 0), (0, 128, 128), (128, 128, 0), (128, 0, 128), (0, 0, 128)]
# The classic look: the same colours on a dark blue ground.
CLASSIC = [(0, 0, 128)] + COLOUR[1:]
MONO = [(0, 0, 0), (192, 192, 192), (255, 255, 255), (128, 128, 128)] * 4
CUSTOM = [(255, 255, 255)] * 6

COLOUR_ROWS = [
    (0, 1, 0, 0, 0), (0, 0, 1, 0, 0), (0, 2, 0, 0, 0), (0, 0, 2, 0, 0),
    (2, 1, 0, 0, 0), (2, 0, 1, 0, 0), (2, 2, 0, 0, 0), (0, 1, 0, 0, 0),
    (0, 3, 0, 0, 0), (0, 0, 3, 0, 0), (0, 3, 0, 0, 1), (0, 0, 3, 0, 1),
    (2, 3, 0, 0, 0), (2, 0, 3, 0, 0), (2, 3, 0, 0, 1), (0, 3, 0, 0, 0),
    (0, 4, 0, 1, 0), (0, 0, 4, 1, 0), (0, 5, 0, 1, 0), (0, 0, 5, 1, 0),
    (2, 4, 0, 0, 0), (2, 0, 4, 0, 0), (2, 5, 0, 0, 0), (0, 4, 0, 0, 0),
    (0, 6, 0, 0, 0), (0, 0, 6, 0, 0), (0, 7, 0, 0, 0), (0, 0, 7, 0, 0),
    (2, 6, 0, 0, 0), (2, 0, 6, 0, 0), (2, 7, 0, 0, 0), (0, 7, 0, 0, 0),
]


def mono_rows():
    # Attribute bits: 0x10 blink, 0x08 column separator, 0x04 underline,
    # 0x02 high intensity, 0x01 reverse image; low three bits set: hidden.
    rows = []
    for a in range(32):
        if a & 7 == 7:
            rows.append((0, 1, 0, 0, 0))
            continue
        hi, ul, ri = a & 2, a & 4, a & 1
        ink = 2 if hi else 1
        rows.append(((2 if ul else 0) | (1 if hi else 0), 0 if ri else ink, ink if ri else 0,
                     1 if a & 8 else 0, 1 if a & 16 else 0))
    return rows


def attr_lines(rows):
    return ["ATTX%02X=%s" % (0x20 + i, " ".join("%X" % v for v in r)) for i, r in enumerate(rows)]


def colour_lines(colours, count=16):
    return ["CLRX%02X=%02X %02X %02X " % ((i,) + c) for i, c in enumerate(colours[:count])]


def write(path, lines):
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def work_table_name(here):
    # The colour editor finds the work table in its list by this name, which
    # is the language library's text 732.
    with open(os.path.join(here, "..", "nb400lng", "shell.rc"), encoding="ascii") as f:
        m = re.search(r'^\s*732,\s*"([^"]*)"', f.read(), re.M)
    if not m:
        raise SystemExit("text 732 is not in nb400lng/shell.rc")
    return m.group(1)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "mono.att"),
          ["; Monochrome display rows: font, foreground, background, column separator, blink.",
           "[AttrTab]"] + attr_lines(mono_rows()) + ["", "[FgndClr]"] + colour_lines(MONO))
    write(os.path.join(here, "colr.att"),
          ["; Colour display rows and colour tables.",
           "[GLOBAL]", "UpdateVer=101", "NumberOfColorTables=1", "",
           "[Table0]", "Description=Standard"] + colour_lines(COLOUR) +
          ["", "[Table1]", "Description=Classic"] + colour_lines(CLASSIC) +
          ["", "[UNSAVE]", "Description=" + work_table_name(here)] + colour_lines(COLOUR, 9) +
          ["", "[CUST]"] + colour_lines(CUSTOM, 6) +
          ["", "[AttrTab]"] + attr_lines(COLOUR_ROWS))


if __name__ == "__main__":
    main()
