#!/usr/bin/env python3
"""Draws the close cross of the quick-look grid and the hover pop-up (our
own artwork) into presetviews/.

Run from anywhere: python3 app/resources/draw_presetviews_artwork.py
Only the standard library: 4 x 4 supersampling, RGBA PNG.
"""
import math
import os
import struct
import zlib

SS = 4
HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, w, h, rows):
    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def cross(size=48, colour=(221, 221, 221), half_width=2.6, margin=12.0):
    """Two diagonal bars with round ends, light grey on transparency."""
    a, b = margin, size - margin

    def near(px, py, x0, y0, x1, y1):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= half_width

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    px, py = x + (sx + 0.5) / SS, y + (sy + 0.5) / SS
                    if near(px, py, a, a, b, b) or near(px, py, a, b, b, a):
                        hits += 1
            row += [colour[0], colour[1], colour[2], round(255 * hits / (SS * SS))]
        rows.append(row)
    return rows


if __name__ == "__main__":
    png(os.path.join(HERE, "presetviews/images/icons/221Icons/BWIcons221_0000s_0015_ic_action_cancel.png"),
        48, 48, cross())
