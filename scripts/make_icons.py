#!/usr/bin/env python3
"""Draws the application icon and writes the files of icons/.

The drawing is the one of ui/public/page-icon.svg and of the window icon in
src/lib/app_icon.cpp: a dark rounded tile, a cyan "Z" and a violet evening
star on a 32 x 32 canvas. Only the standard library is used; the output is
byte-for-byte reproducible.

    scripts/make_icons.py [OUTPUT_DIR]     (default: icons/ of the repository)
"""
import math
import os
import shutil
import struct
import sys
import zlib

TILE_FROM = (0x1B, 0x10, 0x35)
TILE_TO = (0x0A, 0x0A, 0x0F)
STROKE = (0x00, 0xF5, 0xFF)
STAR = (0xA8, 0x55, 0xF7)
Z_POINTS = ((8, 12), (20, 12), (8, 24), (20, 24))

HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
ICO_SIZES = (16, 24, 32, 48, 64, 256)
# (type, pixel size) of the PNG-based entries of an icns file.
ICNS_ENTRIES = (
    (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"icp6", 64), (b"ic12", 64),
    (b"ic07", 128), (b"ic13", 256), (b"ic08", 256), (b"ic14", 512), (b"ic09", 512),
)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def rounded_square_distance(x, y):
    center, half, radius = 16.0, 15.0, 7.0
    qx = abs(x - center) - (half - radius)
    qy = abs(y - center) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(x, y, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = clamp(((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return math.hypot(x - (a[0] + t * dx), y - (a[1] + t * dy))


def stroke_distance(x, y):
    return min(segment_distance(x, y, Z_POINTS[i], Z_POINTS[i + 1]) for i in range(3)) - 1.6


def star_distance(x, y):
    return math.hypot(x - 25, y - 7) - 2.4


def paint(pixel, color, coverage):
    r, g, b, a = pixel
    out = coverage + a * (1 - coverage)
    if out <= 0:
        return pixel
    keep = a * (1 - coverage)
    return (
        (color[0] * coverage + r * keep) / out,
        (color[1] * coverage + g * keep) / out,
        (color[2] * coverage + b * keep) / out,
        out,
    )


def draw(size):
    """size x size straight-alpha RGBA bytes, rows top to bottom."""
    scale = size / 32.0
    out = bytearray()
    for py in range(size):
        for px in range(size):
            x, y = (px + 0.5) / scale, (py + 0.5) / scale
            t = clamp(((x - 1) + (y - 1)) / 60, 0.0, 1.0)
            tile = tuple(f + (e - f) * t for f, e in zip(TILE_FROM, TILE_TO))
            p = (0.0, 0.0, 0.0, 0.0)
            p = paint(p, tile, clamp(0.5 - rounded_square_distance(x, y) * scale, 0.0, 1.0))
            p = paint(p, STROKE, clamp(0.5 - stroke_distance(x, y) * scale, 0.0, 1.0))
            p = paint(p, STAR, clamp(0.5 - star_distance(x, y) * scale, 0.0, 1.0))
            out += bytes(int(round(clamp(v, 0.0, 255.0))) for v in (p[0], p[1], p[2], p[3] * 255))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(pngs):
    """An ICO file whose images are PNG streams (one per size)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, data = b"", b""
    for size, blob in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def icns(entries):
    body = b"".join(kind + struct.pack(">I", 8 + len(blob)) + blob for kind, blob in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "icons")
    cache = {}

    def png_of(size):
        if size not in cache:
            cache[size] = png(size, draw(size))
        return cache[size]

    write(os.path.join(out_dir, "32x32.png"), png_of(32))
    write(os.path.join(out_dir, "128x128.png"), png_of(128))
    write(os.path.join(out_dir, "128x128@2x.png"), png_of(256))
    write(os.path.join(out_dir, "icon.ico"), ico([(s, png_of(s)) for s in ICO_SIZES]))
    write(os.path.join(out_dir, "icon.icns"), icns([(kind, png_of(s)) for kind, s in ICNS_ENTRIES]))
    for size in HICOLOR_SIZES:
        write(os.path.join(out_dir, "hicolor", f"{size}x{size}", "apps", "vesper.png"), png_of(size))
    scalable = os.path.join(out_dir, "hicolor", "scalable", "apps", "vesper.svg")
    os.makedirs(os.path.dirname(scalable), exist_ok=True)
    shutil.copyfile(os.path.join(root, "ui", "public", "page-icon.svg"), scalable)


if __name__ == "__main__":
    main()
