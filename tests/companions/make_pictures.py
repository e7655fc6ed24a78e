#!/usr/bin/env python3
"""Writes the button pad's picture fixtures into a folder, and beside each
picture Pillow's reading of it (<name>.pix: "w h", then one RRGGBBAA word
per pixel, rows from the top) for the loader tests to compare against.

Bitmaps of 1, 8 and 24 bits are written by Pillow; the 4-bit and top-down
bitmaps and the icons (BMP images with padded AND masks) are put together
here byte by byte, since Pillow writes neither."""
import struct
import sys
from pathlib import Path

from PIL import Image

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)


def colour(x, y, salt=0):
    return ((x * 37 + salt) % 256, (y * 53 + salt) % 256, ((x + y) * 29 + salt) % 256)


def pillow_dump(name):
    im = Image.open(out / name)
    im.load()
    im = im.convert("RGBA")
    w, h = im.size
    words = ["%02X%02X%02X%02X" % im.getpixel((x, y)) for y in range(h) for x in range(w)]
    (out / (name + ".pix")).write_text("%d %d\n%s\n" % (w, h, " ".join(words)))


def row_bytes(w, bits):
    return (w * bits + 31) // 32 * 4


def pack_rows(w, h, bits, value):
    """Bottom-up rows of `bits` per pixel; value(x, y) gives an index or (r, g, b)."""
    data = b""
    for y in reversed(range(h)):
        row = bytearray(row_bytes(w, bits))
        for x in range(w):
            v = value(x, y)
            if bits == 1:
                row[x // 8] |= (v & 1) << (7 - x % 8)
            elif bits == 4:
                row[x // 2] |= (v & 15) << (0 if x % 2 else 4)
            elif bits == 8:
                row[x] = v
            elif bits == 24:
                row[3 * x:3 * x + 3] = bytes((v[2], v[1], v[0]))
            elif bits == 32:
                row[4 * x:4 * x + 4] = bytes((v[2], v[1], v[0], v[3]))
        data += bytes(row)
    return data


def info_header(w, h, bits, colours, image):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, image, 2835, 2835, colours, 0)


def bitmap_file(name, w, h, bits, table, value, top_down=False):
    rows = pack_rows(w, h, bits, value)
    if top_down:  # the same picture stored from the top
        stride = row_bytes(w, bits)
        rows = b"".join(rows[i:i + stride] for i in reversed(range(0, len(rows), stride)))
    tab = b"".join(bytes((b, g, r, 0)) for (r, g, b) in table)
    offset = 14 + 40 + len(tab)
    head = info_header(w, -h if top_down else h, bits, len(table), len(rows))
    data = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + head + tab + rows
    (out / name).write_bytes(data)
    pillow_dump(name)


# Pillow's own bitmaps.
im = Image.new("1", (13, 7))
for y in range(7):
    for x in range(13):
        im.putpixel((x, y), 255 if (x * y + x) % 3 else 0)
im.save(out / "one.bmp")
pillow_dump("one.bmp")

im = Image.new("P", (10, 6))
im.putpalette([v for i in range(256) for v in colour(i, i, 7)])
for y in range(6):
    for x in range(10):
        im.putpixel((x, y), (x * 6 + y * 11) % 256)
im.save(out / "eight.bmp")
pillow_dump("eight.bmp")

im = Image.new("RGB", (9, 5))
for y in range(5):
    for x in range(9):
        im.putpixel((x, y), colour(x, y))
im.save(out / "true.bmp")
pillow_dump("true.bmp")

# Ours, which Pillow reads.
sixteen = [colour(i, 2 * i, 3) for i in range(16)]
bitmap_file("four.bmp", 11, 4, 4, sixteen, lambda x, y: (x + 3 * y) % 16)
grey = [(i, i, i) for i in range(256)]
bitmap_file("topdown.bmp", 6, 5, 8, grey, lambda x, y: (x * 40 + y) % 256, top_down=True)


def icon_image(w, h, bits, salt):
    """An image of an icon: masked out where (x + y) % 5 == 0 (colour 0 there)."""
    masked = lambda x, y: (x + y) % 5 == 0
    if bits <= 8:
        n = 1 << bits
        table = [colour(i, i, salt) for i in range(n)]
        tab = b"".join(bytes((b, g, r, 0)) for (r, g, b) in table)
        # Index 0 is black, so a masked pixel is the face colour alone.
        table[0] = (0, 0, 0)
        tab = bytes(4) + tab[4:]
        xor = pack_rows(w, h, bits, lambda x, y: 0 if masked(x, y) else 1 + (x * 3 + y) % (n - 1))
    else:
        tab = b""
        xor = pack_rows(w, h, 32, lambda x, y: (0, 0, 0, 0) if masked(x, y) else colour(x, y, salt) + (255,))
    mask = pack_rows(w, h, 1, lambda x, y: 1 if masked(x, y) else 0)
    return info_header(w, 2 * h, bits, 0, len(xor) + len(mask)) + tab + xor + mask


def icon_file(name, images):
    """images: (w, h, bits, salt) each."""
    blobs = [icon_image(*i) for i in images]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for (w, h, bits, _), blob in zip(images, blobs):
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    (out / name).write_bytes(head + entries + b"".join(blobs))


for w, bits in ((16, 4), (32, 8), (48, 32), (32, 1)):
    name = "icon%d_%d.ico" % (w, bits)
    icon_file(name, [(w, w, bits, w)])
    pillow_dump(name)

icon_file("several.ico", [(16, 16, 4, 1), (32, 32, 8, 2), (48, 48, 32, 3)])
