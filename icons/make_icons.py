#!/usr/bin/env python3
"""Draws the Orvantide mark and writes the icon files the bundle settings name.

The files are committed; run this again only when the mark changes:
    python3 icons/make_icons.py
Writes icon.ico (16, 24, 32, 48, 64 and 256 pixels, the 16-pixel image first: the window
layer takes the default window icon and the tray image from it), icon.icns, 32x32.png,
128x128.png and 128x128@2x.png beside this script.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

TOP = (0x2b, 0x6c, 0xf0)     # the tile's colour at the top
BOTTOM = (0x14, 0x2f, 0x8a)  # and at the bottom
RING = (0xff, 0xff, 0xff)


def coverage(inside, x, y, samples=4):
    """Share of the pixel (x, y) that `inside` covers, sampled on a grid."""
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(size):
    """RGBA rows (top to bottom) of the mark at `size` pixels square."""
    radius = size * 0.22
    def in_tile(x, y):
        cx = min(max(x, radius), size - radius)
        cy = min(max(y, radius), size - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2
    outer, inner = size * 0.34, size * 0.20
    def in_ring(x, y):
        d = math.hypot(x - size / 2, y - size / 2)
        return inner <= d <= outer
    rows = []
    for y in range(size):
        t = y / max(size - 1, 1)
        base = tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))
        row = []
        for x in range(size):
            tile = coverage(in_tile, x, y)
            ring = coverage(in_ring, x, y)
            colour = tuple(round(base[i] + (RING[i] - base[i]) * ring) for i in range(3))
            row.append(colour + (round(255 * tile),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bitmap(rows):
    """The icon-file bitmap form: 32-bit BGRA rows bottom-up, then the 1-bit mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + colour + mask


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    marks = {size: draw(size) for size in (16, 24, 32, 48, 64, 128, 256)}
    small = [(size, bitmap(marks[size])) for size in (16, 24, 32, 48, 64)]
    write("icon.ico", ico(small + [(256, png(marks[256]))]))
    write("icon.icns", icns([(b"icp4", png(marks[16])), (b"icp5", png(marks[32])),
                             (b"ic07", png(marks[128])), (b"ic08", png(marks[256]))]))
    write("32x32.png", png(marks[32]))
    write("128x128.png", png(marks[128]))
    write("128x128@2x.png", png(marks[256]))


if __name__ == "__main__":
    main()
