#!/usr/bin/env python3
"""Draws the program icon (a white V with a ledger line on the theme's blue) and writes it as a
Windows icon file with six images: 16, 24, 32, 48 and 64 pixels as 32-bit bitmaps, 256 as PNG.

Usage: make_app_icon.py OUTPUT.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
BLUE = (0x2F, 0x6F, 0xED)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis, for smooth edges


def rounded_square(x, y, radius=0.22, inset=0.03):
    """Signed distance (negative inside) of the background square with round corners."""
    half = 0.5 - inset
    qx = abs(x - 0.5) - (half - radius)
    qy = abs(y - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, ax, ay, bx, by):
    """Distance to the segment from a to b."""
    px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - t * dx, py - t * dy)


def mark(x, y):
    """True inside the white mark: a V over a short ledger line."""
    stroke = 0.075
    v = min(segment(x, y, 0.29, 0.25, 0.5, 0.66), segment(x, y, 0.71, 0.25, 0.5, 0.66))
    line = segment(x, y, 0.33, 0.77, 0.67, 0.77)
    return v < stroke or line < stroke * 0.7


def pixel(size, px, py):
    """Premultiplied-free RGBA of one pixel, averaged over SAMPLES x SAMPLES points."""
    bg = fg = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if rounded_square(x, y) < 0:
                if mark(x, y):
                    fg += 1
                else:
                    bg += 1
    n = SAMPLES * SAMPLES
    covered = bg + fg
    if covered == 0:
        return (0, 0, 0, 0)
    rgb = tuple(round((BLUE[i] * bg + WHITE[i] * fg) / covered) for i in range(3))
    return rgb + (round(255 * covered / n),)


def draw(size):
    return [[pixel(size, x, y) for x in range(size)] for y in range(size)]


def png(size, rows):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib(size, rows):
    # BITMAPINFOHEADER with the height doubled (colour image over the mask), rows bottom-up.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main(path):
    images = []
    for size in SIZES:
        rows = draw(size)
        images.append((size, png(size, rows) if size >= 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
