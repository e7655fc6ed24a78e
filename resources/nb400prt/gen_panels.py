#!/usr/bin/env python3
"""Writes the printer emulator's eight status-button bitmaps (46 x 50 pixels,
16 colours, 4 bits a pixel) into panels/: for each of the session, options,
local printer and network printer buttons an up and a down picture. The
pictures are drawn from rectangles; a down picture is the up one moved one
pixel right and down inside a sunken frame."""
import os
import struct
import sys

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK, GREY, WHITE, GREEN, BLUE, TEAL, RED = 0, 8, 7, 15, 2, 4, 6, 1
W, H = 46, 50


def canvas():
    return [[GREY] * W for _ in range(H)]


def rect(c, x0, y0, x1, y1, ink, fill=None):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            if edge:
                c[y][x] = ink
            elif fill is not None:
                c[y][x] = fill


def hline(c, x0, x1, y, ink):
    for x in range(x0, x1 + 1):
        c[y][x] = ink


def session(c):
    # The host: a tower with its panel and drive slots.
    rect(c, 14, 8, 31, 41, BLACK, DARK)
    rect(c, 16, 10, 29, 16, BLACK, TEAL)
    for y in (20, 24, 28):
        hline(c, 17, 28, y, WHITE)
    rect(c, 18, 33, 21, 36, BLACK, GREEN)


def options(c):
    # A sheet with three ticked lines.
    rect(c, 11, 7, 34, 42, BLACK, WHITE)
    for y in (14, 23, 32):
        rect(c, 14, y, 18, y + 4, BLACK, WHITE)
        c[y + 2][15] = c[y + 3][16] = c[y + 2][17] = c[y + 1][17] = GREEN
        hline(c, 21, 31, y + 2, DARK)


def printer(c):
    # A printer with its paper out on top.
    rect(c, 15, 8, 30, 20, BLACK, WHITE)
    for y in (12, 15, 18):
        hline(c, 17, 28, y, DARK)
    rect(c, 8, 20, 37, 33, BLACK, DARK)
    rect(c, 12, 24, 33, 27, BLACK, BLACK)
    c[30][33] = c[30][34] = GREEN


def local(c):
    printer(c)
    # Its cable to the machine.
    for y in range(34, 44):
        c[y][22] = BLACK
    rect(c, 18, 43, 26, 46, BLACK, BLUE)


def network(c):
    printer(c)
    # On the network: a line with stations.
    for y in range(34, 40):
        c[y][22] = BLACK
    hline(c, 6, 39, 40, BLACK)
    for x in (8, 22, 36):
        rect(c, x - 2, 42, x + 2, 46, BLACK, RED if x != 22 else BLUE)


def framed(draw, down):
    c = canvas()
    draw(c)
    if down:
        c = [[GREY] + row[:-1] for row in c]
        c = [[GREY] * W] + c[:-1]
    light, shade = (DARK, WHITE) if down else (WHITE, DARK)
    hline(c, 0, W - 1, 0, light)
    hline(c, 0, W - 1, H - 1, BLACK)
    hline(c, 1, W - 2, H - 2, shade)
    for y in range(H):
        c[y][0] = light
        c[y][W - 1] = BLACK
        if 0 < y < H - 1:
            c[y][W - 2] = shade
    return c


def bmp(c):
    rows = []
    stride = ((W * 4 + 31) // 32) * 4
    for line in c:
        px = line + [GREY] * (stride * 2 - W)
        rows.append(bytes((px[i] << 4) | px[i + 1] for i in range(0, stride * 2, 2)))
    bits = b"".join(reversed(rows))
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 4, 0, len(bits), 2835, 2835, 16, 0)
    off = 14 + len(info) + len(pal)
    return struct.pack("<2sIHHI", b"BM", off + len(bits), 0, 0, off) + info + pal + bits


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "panels")
    os.makedirs(out, exist_ok=True)
    rc = ["// The status buttons' bitmaps (written by gen_panels.py).", ""]
    number = 1502
    for name, draw in (("session", session), ("options", options), ("local", local), ("network", network)):
        for state in ("up", "down"):
            path = "panels/%s%s.bmp" % (name, state)
            with open(os.path.join(here, path), "wb") as f:
                f.write(bmp(framed(draw, state == "down")))
            rc.append('%d BITMAP "%s"' % (number, path))
            number += 1
    with open(os.path.join(here, "panels.rc"), "w") as f:
        f.write("\n".join(rc) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
