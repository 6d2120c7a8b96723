#!/usr/bin/env python3
"""Draws the canvas's cursor pictures (our own artwork) into view/.

Run from anywhere: python3 app/resources/draw_view_artwork.py
Only the standard library: shapes are rasterised with 4 x 4 supersampling
and written as RGBA PNG files.
"""
import math
import os
import struct
import zlib

SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(w)] for _ in range(h)]

    def paint(self, inside, colour):
        """Composites colour over every pixel by the covered fraction."""
        r, g, b, a = colour
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if not hits:
                    continue
                ca = a * hits / (SS * SS)
                pr, pg, pb, pa = self.px[y][x]
                na = ca + pa * (1 - ca)
                if na <= 0:
                    continue
                mix = lambda c, p: (c * ca + p * pa * (1 - ca)) / na
                self.px[y][x] = (mix(r, pr), mix(g, pg), mix(b, pb), na)

    def png(self, path):
        rows = b''
        for row in self.px:
            rows += b'\0' + bytes(
                v for p in row for v in (round(p[0] * 255), round(p[1] * 255), round(p[2] * 255), round(p[3] * 255)))

        def chunk(tag, data):
            body = tag + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)

        head = struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0)
        with open(path, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', head) + chunk(b'IDAT', zlib.compress(rows, 9)) +
                    chunk(b'IEND', b''))


def segment(x0, y0, x1, y1, half):
    """A thick line with round ends."""
    dx, dy = x1 - x0, y1 - y0
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / ll))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= half * half
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return inside


def grow(points, cx, cy, d):
    """The polygon pushed outwards from (cx, cy) by d pixels."""
    out = []
    for x, y in points:
        vx, vy = x - cx, y - cy
        n = math.hypot(vx, vy) or 1.0
        out.append((x + vx / n * d, y + vy / n * d))
    return out


BLACK = (0.0, 0.0, 0.0, 1.0)
WHITE = (1.0, 1.0, 1.0, 1.0)


def fill_cursor(colour):
    """A tipped paint bucket pouring a drop whose tip is the hot spot (9, 19)."""
    c = Canvas(20, 20)
    bucket = [(6.0, 3.0), (15.5, 6.5), (13.0, 14.0), (5.0, 11.0)]
    cx, cy = 10.0, 8.5
    c.paint(polygon(grow(bucket, cx, cy, 1.6)), WHITE)
    c.paint(polygon(grow(bucket, cx, cy, 0.8)), BLACK)
    c.paint(polygon(bucket), (0.85, 0.85, 0.85, 1.0))
    c.paint(segment(6.0, 3.0, 15.5, 6.5, 0.9), BLACK)       # rim
    c.paint(segment(8.0, 2.0, 12.5, 0.8, 0.6), BLACK)       # handle
    drop = [(9.5, 19.5), (6.8, 15.6), (8.0, 12.2), (11.0, 12.2), (12.2, 15.6)]
    c.paint(polygon(grow(drop, 9.5, 15.0, 1.0)), WHITE)
    c.paint(polygon(drop), colour)
    return c


def picker(square=None):
    """A pipette from top right down to its tip at the hot spot (2, 19);
    square marks foreground (white over black) or background (black over white)."""
    c = Canvas(24, 24)
    c.paint(segment(2.5, 19.5, 15.0, 7.0, 2.6), WHITE)
    c.paint(segment(2.5, 19.5, 15.0, 7.0, 1.6), BLACK)
    c.paint(segment(3.5, 18.5, 14.0, 8.0, 0.7), (0.75, 0.85, 0.95, 1.0))
    c.paint(segment(13.0, 5.0, 19.0, 11.0, 2.2), WHITE)      # collar
    c.paint(segment(13.0, 5.0, 19.0, 11.0, 1.3), BLACK)
    c.paint(disc(19.0, 5.0, 4.2), WHITE)                     # bulb
    c.paint(disc(19.0, 5.0, 3.2), BLACK)
    if square:
        front, back = square
        c.paint(polygon([(13, 14), (22, 14), (22, 23), (13, 23)]), back)
        c.paint(polygon([(14, 15), (21, 15), (21, 22), (14, 22)]), front)
    return c


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'view')
    os.makedirs(out, exist_ok=True)
    fill_cursor((0.9, 0.1, 0.1, 1.0)).png(os.path.join(out, 'fillcursor_red.png'))
    fill_cursor((0.1, 0.75, 0.2, 1.0)).png(os.path.join(out, 'fillcursor_green.png'))
    fill_cursor((0.15, 0.3, 0.95, 1.0)).png(os.path.join(out, 'fillcursor_blue.png'))
    picker().png(os.path.join(out, 'color_picker.png'))
    picker((WHITE, BLACK)).png(os.path.join(out, 'fgcolor_picker.png'))
    picker((BLACK, WHITE)).png(os.path.join(out, 'bgcolor_picker.png'))


if __name__ == '__main__':
    main()
