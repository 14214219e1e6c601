#!/usr/bin/env python3
"""Writes the demo's scene images into examples/demo/cg/ (run from anywhere).

Every picture is a closed formula of its pixel position, so a test can work
out any pixel the engine should show without reading these files:

  day.png    640x480 RGB   the daytime background: a sky gradient over a
                           striped meadow from row 330 down
  night.png  640x480 RGB   the same place at night, with a few stars
  wipe.png   640x480 RGB   grey ramp, 255 at the left edge down to 0 at the
                           right: the mask of the day-to-night transition
  hero.png   200x300 RGBA  a figure: an opaque head and body and a
                           half-transparent cape around the body
  ghost.png  200x300 RGBA  an opaque ellipse with a faint rim

tests/graphics/demo_game_test.cpp holds the same formulas; change both.
"""
import os
import struct
import sys
import zlib


def day(x, y):
    if y >= 330:
        return (70 + x % 40, 120 + y // 8, 60)
    return (90 + y * 100 // 479, 150 + x * 60 // 639, 230 - y * 90 // 479)


def night(x, y):
    if y >= 330:
        return (30, 40 + (x % 40) // 2, 50)
    if (x * x + x * y + y * 71) % 509 == 0:
        return (255, 255, 230)
    return (20 + y * 30 // 479, 20 + x * 20 // 639, 70 + y * 50 // 479)


def wipe(x, y):
    v = 255 - x * 255 // 639
    return (v, v, v)


def hero(x, y):
    dx, dy = x - 100, y - 60
    if dx * dx + dy * dy <= 45 * 45:
        return (235 - y // 2, 160 + x // 3, 150, 255)
    if 40 <= x <= 159 and 110 <= y <= 299:
        return (160, 40 + x // 2, 60 + y // 3, 255)
    if 10 <= x <= 189 and 150 <= y <= 299:
        return (80 + y // 4, 80, 200, 120)
    return (0, 0, 0, 0)


def inside(x, y, rx, ry):
    dx, dy = x - 100, y - 150
    return dx * dx * ry * ry + dy * dy * rx * rx <= rx * rx * ry * ry


def ghost(x, y):
    if inside(x, y, 90, 140):
        return (120 + x // 2, 200, 255 - y // 2, 255)
    if inside(x, y, 98, 148):
        return (250, 250, 250, 96)
    return (0, 0, 0, 0)


def png(path, width, height, pixel, alpha):
    channels = 4 if alpha else 3
    rows = []
    prev = bytes(width * channels)
    for y in range(height):
        raw = bytes(v for x in range(width) for v in pixel(x, y)[:channels])
        # The cheapest of the filters none, sub and up for this row.
        sub = bytes((raw[i] - (raw[i - channels] if i >= channels else 0)) & 255 for i in range(len(raw)))
        up = bytes((raw[i] - prev[i]) & 255 for i in range(len(raw)))
        cost = lambda r: sum(min(b, 256 - b) for b in r)
        best = min(((cost(raw), 0, raw), (cost(sub), 1, sub), (cost(up), 2, up)))
        rows.append(bytes([best[1]]) + best[2])
        prev = raw

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + \
        chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "demo", "cg")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    png(os.path.join(out, "day.png"), 640, 480, day, False)
    png(os.path.join(out, "night.png"), 640, 480, night, False)
    png(os.path.join(out, "wipe.png"), 640, 480, wipe, False)
    png(os.path.join(out, "hero.png"), 200, 300, hero, True)
    png(os.path.join(out, "ghost.png"), 200, 300, ghost, True)


if __name__ == "__main__":
    main()
