#!/usr/bin/env python3
"""Writes the display emulator's icons (32 x 32, 16 colours), its help
cursor (32 x 32, monochrome) and the About box picture (the icon at twice
the size, 16 colours) into icons/, drawn here as character grids.
Run it again after changing a picture; the files it writes are kept."""
import os
import struct
import sys

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
INK = {'k': 0, 'B': 4, 'c': 6, 'l': 7, 'd': 8, 'y': 11, 'b': 12, 'w': 15, 'g': 10, 'r': 9}


def screen(badge):
    """A terminal screen with a keyboard; `badge` marks the corner."""
    g = [[' '] * 32 for _ in range(32)]
    for y in range(2, 22):
        for x in range(2, 30):
            edge = y in (2, 21) or x in (2, 29)
            g[y][x] = 'd' if edge else 'B'
    for y in (6, 9, 12, 15):
        for x in range(5, 20 if y != 12 else 14):
            g[y][x] = 'g'
    for y in range(24, 30):
        for x in range(1, 31):
            g[y][x] = 'd' if y in (24, 29) or x in (1, 30) else 'l'
    for y in (26, 27):
        for x in range(3, 29, 3):
            g[y][x] = g[y][x + 1] = 'k'
    for y, row in enumerate(badge):
        for x, ch in enumerate(row):
            if ch != ' ':
                g[y][22 + x] = ch
    return [''.join(r) for r in g]


ENVELOPE = [
    '          ',
    'kkkkkkkkkk',
    'kwwwwwwwwk',
    'kkwwwwwwkk',
    'kwkwwwwkwk',
    'kwwkkkkwwk',
    'kwwwwwwwwk',
    'kkkkkkkkkk',
]
DISK = [
    '          ',
    ' kkkkkkkk ',
    ' krrrrrrk ',
    ' krrrrrrk ',
    ' kkkkkkkk ',
    ' kkwwwwkk ',
    ' kkwwwwkk ',
    ' kkkkkkkk ',
]
HELP = [
    'X...............................',
    'XX..............................',
    'X#X.............................',
    'X##X............................',
    'X###X...........................',
    'X####X..........................',
    'X#####X.........................',
    'X######X........................',
    'X#######X.......................',
    'X########X......................',
    'X#####XXXXX.....................',
    'X##X##X.........................',
    'X#X.X##X...XXXXX................',
    'XX..X##X..XX###XX...............',
    'X....X##X.X##XX##X..............',
    '.....X##X.XXXXX##X..............',
    '......X##X...XX##X..............',
    '......XXXX..XX##X...............',
    '............X##X................',
    '............XXXX................',
    '............X##X................',
    '............XXXX................',
] + ['.' * 32] * 10


def dib_16(grid):
    rows = []
    for line in reversed(grid):
        px = [INK.get(c, 0) for c in line]
        rows.append(bytes((px[i] << 4) | px[i + 1] for i in range(0, 32, 2)))
    mask = []
    for line in reversed(grid):
        bits = 0
        for c in line:
            bits = (bits << 1) | (1 if c == ' ' else 0)
        mask.append(struct.pack('>I', bits))
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    head = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, len(rows) * 16 + 128, 0, 0, 16, 0)
    return head + pal + b''.join(rows) + b''.join(mask)


def dib_mono(grid):
    # '#' white, 'X' black, '.' transparent.
    xor, mask = [], []
    for line in reversed(grid):
        x = m = 0
        for c in line:
            x = (x << 1) | (1 if c == '#' else 0)
            m = (m << 1) | (1 if c == '.' else 0)
        xor.append(struct.pack('>I', x))
        mask.append(struct.pack('>I', m))
    pal = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    head = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 1, 0, 256, 0, 0, 2, 0)
    return head + pal + b''.join(xor) + b''.join(mask)


def write_bmp(path, grid, scale):
    size = 32 * scale
    rows = []
    for line in reversed(grid):
        px = [INK.get(c, 7) for c in line for _ in range(scale)]  # background light grey
        row = bytes((px[i] << 4) | px[i + 1] for i in range(0, size, 2))
        rows.extend([row] * scale)
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    bits = b''.join(rows)
    head = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 4, 0, len(bits), 0, 0, 16, 16)
    with open(path, 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + len(head) + len(pal) + len(bits), 0, 0,
                                    14 + len(head) + len(pal)) + head + pal + bits)


def write(path, kind, image, a, b):
    # Directory: reserved, type (1 icon, 2 cursor), count; one entry.
    entry = struct.pack('<BBBBHHII', 32, 32, 16 if kind == 1 else 2, 0, a, b, len(image), 22)
    with open(path, 'wb') as f:
        f.write(struct.pack('<HHH', 0, kind, 1) + entry + image)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), 'icons')
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, 'nimboicon.ico'), 1, dib_16(screen([])), 1, 4)
    write(os.path.join(out, 'monomsg.ico'), 1, dib_16(screen(ENVELOPE)), 1, 4)
    write(os.path.join(out, 'monoetu.ico'), 1, dib_16(screen(DISK)), 1, 4)
    write(os.path.join(out, 'helpcur.cur'), 2, dib_mono(HELP), 0, 0)  # hot spot 0,0
    write_bmp(os.path.join(out, 'about.bmp'), screen([]), 2)


if __name__ == '__main__':
    main()
