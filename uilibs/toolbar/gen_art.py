#!/usr/bin/env python3
"""Draws the toolbar library's pictures and writes them beside this script
(art/): the drag cursor's frame (301), its mask (302), the spacer picture
(303) and the four cursors; and the glyph strip of the language library
(resources/nb400lng/glyphs.bmp, bitmap 1000: 256 glyphs of 16 x 15 pixels
on face grey, 16 colours). The glyphs the programs name are drawn as
pictures; every other one shows its index in small digits."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
INK = {'.': 7, 'k': 0, 'R': 1, 'G': 2, 'Y': 3, 'B': 4, 'd': 8, 'r': 9, 'g': 10, 'y': 11,
       'b': 12, 'm': 13, 'c': 14, 'w': 15}
GW, GH = 16, 15


def bmp4(width, height, pixels):
    """A 16-colour packed DIB file; pixels[y][x] are palette indices."""
    row = ((width + 7) // 8) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(row)
        for x in range(width):
            v = pixels[y][x]
            line[x // 2] |= v << 4 if x % 2 == 0 else v
        data += line
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 0, len(data), 0, 0, 16, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + 40 + 64 + len(data), 0, 0, 14 + 40 + 64)
    return head + info + pal + data


def bmp1(width, height, bits):
    """A monochrome DIB file; bits[y][x] 1 = white."""
    row = ((width + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(row)
        for x in range(width):
            if bits[y][x]:
                line[x // 8] |= 0x80 >> (x % 8)
        data += line
    pal = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 1, 0, len(data), 0, 0, 2, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + 40 + 8 + len(data), 0, 0, 14 + 40 + 8)
    return head + info + pal + data


def cur(hot, xor, andm):
    """A 32 x 32 monochrome cursor file: XOR rows (1 white) and AND rows
    (1 transparent)."""
    w = h = 32

    def rows(bits):
        out = bytearray()
        for y in range(h - 1, -1, -1):
            line = bytearray(4)
            for x in range(w):
                if bits[y][x]:
                    line[x // 8] |= 0x80 >> (x % 8)
            out += line
        return out
    info = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    image = info + bytes((0, 0, 0, 0, 255, 255, 255, 0)) + rows(xor) + rows(andm)
    head = struct.pack('<HHH', 0, 2, 1)
    entry = struct.pack('<BBBBHHII', w, h, 2, 0, hot[0], hot[1], len(image), 6 + 16)
    return head + entry + image


def grid(rows, w, h):
    """Character rows to palette indices, padded with face grey."""
    out = [[7] * w for _ in range(h)]
    for y, line in enumerate(rows[:h]):
        for x, ch in enumerate(line[:w]):
            out[y][x] = INK[ch]
    return out

# Digits 3 x 5 for the unnamed glyphs.
DIGITS = {
    '0': ["kkk", "k.k", "k.k", "k.k", "kkk"], '1': [".k.", "kk.", ".k.", ".k.", "kkk"],
    '2': ["kkk", "..k", "kkk", "k..", "kkk"], '3': ["kkk", "..k", ".kk", "..k", "kkk"],
    '4': ["k.k", "k.k", "kkk", "..k", "..k"], '5': ["kkk", "k..", "kkk", "..k", "kkk"],
    '6': ["kkk", "k..", "kkk", "k.k", "kkk"], '7': ["kkk", "..k", ".k.", ".k.", ".k."],
    '8': ["kkk", "k.k", "kkk", "k.k", "kkk"], '9': ["kkk", "k.k", "kkk", "..k", "kkk"],
}

# Letters 5 x 7 for the user buttons (glyph 111 + letter).
FONT5 = {
    'A': ".kkk.k...kk...kkkkkkk...kk...kk...k", 'B': "kkkk.k...kk...kkkkk.k...kk...kkkkk.",
    'C': ".kkk.k...kk....k....k....k...k.kkk.", 'D': "kkkk.k...kk...kk...kk...kk...kkkkk.",
    'E': "kkkkkk....k....kkkk.k....k....kkkkk", 'F': "kkkkkk....k....kkkk.k....k....k....",
    'G': ".kkk.k...kk....k.kkkk...kk...k.kkkk", 'H': "k...kk...kk...kkkkkkk...kk...kk...k",
    'I': ".kkk...k....k....k....k....k...kkk.", 'J': "..kkk...k....k....k....kk...k.kkk..",
    'K': "k...kk..k.k.k..kk...k.k..k..k.k...k", 'L': "k....k....k....k....k....k....kkkkk",
    'M': "k...kkk.kkk.k.kk...kk...kk...kk...k", 'N': "k...kkk..kk.k.kk..kkk...kk...kk...k",
    'O': ".kkk.k...kk...kk...kk...kk...k.kkk.", 'P': "kkkk.k...kk...kkkkk.k....k....k....",
    'Q': ".kkk.k...kk...kk...kk.k.kk..k..kk.k", 'R': "kkkk.k...kk...kkkkk.k.k..k..k.k...k",
    'S': ".kkkkk....k.....kkk.....k....kkkkk.", 'T': "kkkkk..k....k....k....k....k....k..",
    'U': "k...kk...kk...kk...kk...kk...k.kkk.", 'V': "k...kk...kk...kk...kk...k.k.k...k..",
    'W': "k...kk...kk...kk.k.kk.k.kkk.kkk...k", 'X': "k...kk...k.k.k...k...k.k.k...kk...k",
    'Y': "k...kk...k.k.k...k....k....k....k..", 'Z': "kkkkk....k...k...k...k...k....kkkkk",
}

PICTURES = {
    # Configuration: a wrench.
    29: ["..........kkk..", ".........kyyyk.", "........kyyk.k.", "........kyk....",
         ".......kyyk....", "......kyyk.....", ".....kyyk......", "....kyyk.......",
         "...kyyk........", "..kyyk.........", ".kyyk..........", "kyyk...........",
         "kyk............", ".k.............", "..............."],
    # Print screen and print set-up: a printer.
    96: ["....kkkkkkk....", "....kwwwwwk....", "....kwkkkwk....", "....kwwwwwk....",
         ".kkkkkkkkkkkkk.", "kdddddddddddddk", "kwwwwwwwwwwgwwk", "kwwwwwwwwwwwwwk",
         "kdddddddddddddk", "kkkkkkkkkkkkkkk", "...kwwwwwwwk...", "...kwkkkkkwk...",
         "...kwwwwwwwk...", "...kkkkkkkkk...", "..............."],
    # Copy: two pages.
    6: ["kkkkkkk........", "kwwwwwkk.......", "kwkkkwkwk......", "kwwwwwkkkk.....",
        "kwkkkkkkkkkk...", "kwwwwkwwwwwkk..", "kwkkkkwkkkwkwk.", "kwwwwkwwwwwkkkk",
        "kkkkkkwkkkkkkwk", ".....kwwwwwwwwk", ".....kwkkkkkkwk", ".....kwwwwwwwwk",
        ".....kwkkkkkkwk", ".....kwwwwwwwwk", ".....kkkkkkkkkk"],
    # Paste: a clipboard with a page.
    7: ["....kkkkk......", ".kkkkyyykkkk...", ".kdddkkkdddk...", ".kdddddddddk...",
        ".kdddkkkkkkkkk.", ".kdddkwwwwwwwk.", ".kdddkwkkkkkwk.", ".kdddkwwwwwwwk.",
        ".kdddkwkkkkkwk.", ".kdddkwwwwwwwk.", ".kdddkwkkkkkwk.", ".kkkkkwwwwwwwk.",
        ".....kkkkkkkkk.", "...............", "..............."],
    # Send: a page with an arrow up.
    46: ["......bb.......", ".....bbbb......", "....bbbbbb.....", "...bbbbbbbb....",
         "......bb.......", "......bb.......", "......bb.......", "..kkkkkkkkkk...",
         "..kwwwwwwwwk...", "..kwkkkkkkwk...", "..kwwwwwwwwk...", "..kwkkkkkkwk...",
         "..kwwwwwwwwk...", "..kkkkkkkkkk...", "..............."],
    # Receive: a page with an arrow down.
    47: ["..kkkkkkkkkk...", "..kwwwwwwwwk...", "..kwkkkkkkwk...", "..kwwwwwwwwk...",
         "..kwkkkkkkwk...", "..kwwwwwwwwk...", "..kkkkkkkkkk...", "......GG.......",
         "......GG.......", "......GG.......", "...GGGGGGGG....", "....GGGGGG.....",
         ".....GGGG......", "......GG.......", "..............."],
    # Colours: a palette.
    64: ["....kkkkkk.....", "..kkwwwwwwkk...", ".kwwrrwwbbwwk..", "kwwwrrwwbbwwwk.",
         "kwggwwwwwwyywk.", "kwggwwwwwwyywk.", "kwwwwwkkwwwwwk.", "kwccwkk.kwmmwk.",
         "kwccwk..kwmmwk.", ".kwwwk..kwwwk..", "..kkk....kkk...", "...............",
         "...............", "...............", "..............."],
    # Smaller font: a small A with an arrow down.
    15: ["...............", "...............", "...............", "....k.....k....",
         "...k.k....k....", "..k...k...k....", "..kkkkk.kkkkk..", "..k...k..kkk...",
         "..k...k...k....", "...............", "...............", "...............",
         "...............", "...............", "..............."],
    # Larger font: a big A with an arrow up.
    14: ["......k......k.", ".....kkk....kkk", "....kk.kk..kkkkk", "...kk...kk...k.",
         "...kk...kk...k.", "..kkkkkkkkk..k.", "..kk.....kk....", ".kk.......kk...",
         ".kk.......kk...", "...............", "...............", "...............",
         "...............", "...............", "..............."],
    # Communication status: a plug with a spark.
    34: ["........y......", ".......yy......", "......yyyy.....", ".........y.....",
         "..kk..kk.......", "..kk..kk.......", ".kkkkkkkk......", ".kddddddk......",
         ".kddddddk......", "..kddddk.......", "...kkkk........", "....kk.........",
         "....kk.........", "....kk.........", "..............."],
    # Next session: two windows.
    206: ["kkkkkkkkk......", "kBBBBBBBk......", "kwwwwwwwk......", "kwwwwwwwk......",
          "kwwwkkkkkkkkk..", "kwwwkBBBBBBBk..", "kkkkkwwwwwwwk..", "....kwwwwwwwk..",
          "....kwwwwwwwk..", "....kwwwwwwwk..", "....kkkkkkkkk..", "...............",
          "...............", "...............", "..............."],
    # Keyboard map: a keyboard.
    61: ["...............", "...............", "...............", "kkkkkkkkkkkkkkk",
         "kwdwdwdwdwdwdwk", "kdwdwdwdwdwdwdk", "kwdwdwdwdwdwdwk", "kddwwwwwwwwwddk",
         "kkkkkkkkkkkkkkk", "...............", "...............", "...............",
         "...............", "...............", "..............."],
    # Help: a question mark.
    160: ["....kkkkkk.....", "...kkBBBBkk....", "..kkBBkkBBkk...", "..kBBk..kBBk...",
          "........kBBk...", ".......kBBk....", "......kBBk.....", ".....kBBk......",
          ".....kBBk......", ".....kkkk......", "...............", ".....kBBk......",
          ".....kBBk......", ".....kkkk......", "..............."],
    # Printer set-up: a printer with a gear mark.
    3: ["....kkkkkkk....", "....kwwwwwk....", "....kwwwwwk....", ".kkkkkkkkkkkkk.",
        "kdddddddddddddk", "kwwwwwwwwwwrwwk", "kdddddddddddddk", "kkkkkkkkkkkkkkk",
        "...kwwwwwwwk...", "...kkkkkkkkk...", "...............", "...............",
        "...............", "...............", "..............."],
    # Page layout: a page with margins.
    146: ["..kkkkkkkkkk...", "..kwwwwwwwwk...", "..kwdddddwwk...", "..kwwwwwwwwk...",
          "..kwdddddwwk...", "..kwwwwwwwwk...", "..kwdddddwwk...", "..kwwwwwwwwk...",
          "..kwdddddwwk...", "..kwwwwwwwwk...", "..kkkkkkkkkk...", "...............",
          "...............", "...............", "..............."],
    # Expand the status panel: a panel with a down arrow; 148 is its checked twin.
    147: ["kkkkkkkkkkkkkk.", "kwwwwwwwwwwwwk.", "kkkkkkkkkkkkkk.", "...............",
          "......kk.......", "......kk.......", "....kkkkkk.....", ".....kkkk......",
          "......kk.......", "...............", "...............", "...............",
          "...............", "...............", "..............."],
    148: ["kkkkkkkkkkkkkk.", "kwwwwwwwwwwwwk.", "kwwwwwwwwwwwwk.", "kwwwwwwwwwwwwk.",
          "kkkkkkkkkkkkkk.", "......kk.......", ".....kkkk......", "....kkkkkk.....",
          "......kk.......", "......kk.......", "...............", "...............",
          "...............", "...............", "..............."],
    # Start and stop: a traffic light; 83 is its checked twin (red lit).
    82: ["....kkkkk......", "....kdddk......", "....kdddk......", "....kkkkk......",
         "....kdddk......", "....kdddk......", "....kkkkk......", "....kgggk......",
         "....kgggk......", "....kkkkk......", "......k........", "......k........",
         "....kkkkk......", "...............", "..............."],
    83: ["....kkkkk......", "....krrrk......", "....krrrk......", "....kkkkk......",
         "....kdddk......", "....kdddk......", "....kkkkk......", "....kdddk......",
         "....kdddk......", "....kkkkk......", "......k........", "......k........",
         "....kkkkk......", "...............", "..............."],
}


def glyph(n):
    if n in PICTURES:
        return grid(PICTURES[n], GW, GH)
    if 176 <= n <= 201:
        g = [[7] * GW for _ in range(GH)]
        bits = FONT5[chr(n - 111)]
        for y in range(7):
            for x in range(5):
                if bits[y * 5 + x] == 'k':
                    g[2 + y][5 + x] = 0
        # A line below the letter marks the user buttons.
        for x in range(2, 14):
            g[11][x] = 8
        return g
    g = [[7] * GW for _ in range(GH)]
    text = str(n)
    x0 = (GW - (4 * len(text) - 1)) // 2
    for i, ch in enumerate(text):
        for y, line in enumerate(DIGITS[ch]):
            for x, c in enumerate(line):
                if c == 'k':
                    g[5 + y][x0 + 4 * i + x] = 8
    return g


def strip():
    rows = [[7] * (GW * 256) for _ in range(GH)]
    for n in range(256):
        g = glyph(n)
        for y in range(GH):
            rows[y][n * GW:(n + 1) * GW] = g[y]
    return rows


def frame_and_mask():
    """301: a button outline, white inside (XOR plane); 302: opaque there."""
    fw, fh = 20, 19
    xor = [[0] * 32 for _ in range(32)]
    andm = [[1] * 32 for _ in range(32)]
    for y in range(fh):
        for x in range(fw):
            andm[y][x] = 0
            edge = x in (0, fw - 1) or y in (0, fh - 1)
            xor[y][x] = 0 if edge else 1
    return xor, andm


def spacer_picture():
    rows = ["................", "................", "..kkkk....kkkk..", "..k..........k..",
            "..k..........k..", "..k..k....k..k..", "..k.kk....kk.k..", "..kkkkkkkkkkkk..",
            "..k.kk....kk.k..", "..k..k....k..k..", "..k..........k..", "..k..........k..",
            "..kkkk....kkkk..", "................", "................"]
    return [[0 if c == 'k' else 1 for c in line] for line in rows]


def arrow_cursor(extra):
    """A pointer arrow with a mark at the lower right drawn by `extra`."""
    xor = [[0] * 32 for _ in range(32)]
    andm = [[1] * 32 for _ in range(32)]
    for y in range(16):
        for x in range(y // 2 + 1 if y < 12 else 0):
            andm[y][x] = 0
            xor[y][x] = 0 if x in (0, y // 2) or y == 11 else 1
    extra(xor, andm)
    return xor, andm


def mark_cross(xor, andm):
    for i in range(9):
        for x, y in ((16 + i, 16 + i), (24 - i, 16 + i)):
            for dx in (0, 1):
                andm[y][x + dx] = 0
                xor[y][x + dx] = 0


def mark_box(xor, andm):
    for y in range(16, 26):
        for x in range(14, 26):
            andm[y][x] = 0
            xor[y][x] = 0 if x in (14, 25) or y in (16, 25) else 1


def mark_circle(xor, andm):
    for y in range(16, 28):
        for x in range(14, 26):
            d = (x - 19.5) ** 2 + (y - 21.5) ** 2
            if 20 <= d <= 36 or abs((x - 19.5) + (y - 21.5)) < 1:
                andm[y][x] = 0
                xor[y][x] = 0


def mark_dot(xor, andm):
    for y in range(18, 24):
        for x in range(16, 22):
            andm[y][x] = 0
            xor[y][x] = 0


def main():
    art = os.path.join(HERE, 'art')
    os.makedirs(art, exist_ok=True)
    xor, andm = frame_and_mask()
    with open(os.path.join(art, 'dragframe.bmp'), 'wb') as f:
        f.write(bmp1(32, 32, xor))
    with open(os.path.join(art, 'dragmask.bmp'), 'wb') as f:
        f.write(bmp1(32, 32, andm))
    with open(os.path.join(art, 'spacer.bmp'), 'wb') as f:
        f.write(bmp1(16, 15, spacer_picture()))
    for name, mark in (('move', mark_box), ('nodrop', mark_circle), ('remove', mark_cross),
                       ('notify', mark_dot)):
        x, a = arrow_cursor(mark)
        with open(os.path.join(art, name + '.cur'), 'wb') as f:
            f.write(cur((0, 0), x, a))
    with open(os.path.join(ROOT, 'resources', 'nb400lng', 'glyphs.bmp'), 'wb') as f:
        f.write(bmp4(GW * 256, GH, strip()))


if __name__ == '__main__':
    main()
