#!/usr/bin/env python3
"""Draws the main window's artwork (button states, bar backgrounds, icons,
the wait spinner) into app/resources/window/. Run once; the results are
committed. Pure Python: a small anti-aliased painter, PNG and GIF writers."""

import math
import os
import struct
import sys
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "resources", "window")
SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, rgba, cover):
        if cover <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        r, g, b, a = rgba
        a = a / 255.0 * cover
        d = self.px[y * self.w + x]
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i, c in enumerate((r, g, b)):
            d[i] = (c * a + d[i] * da * (1 - a)) / oa
        d[3] = oa * 255.0

    def shape(self, inside, colour):
        """Fills where inside(x, y) holds; colour is rgba or f(x, y) -> rgba."""
        for y in range(self.h):
            for x in range(self.w):
                n = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            n += 1
                if n:
                    c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                    self.blend(x, y, c, n / (SS * SS))

    def rect(self, x0, y0, x1, y1, colour, radius=0.0):
        def inside(x, y):
            if x < x0 or x > x1 or y < y0 or y > y1:
                return False
            cx = min(max(x, x0 + radius), x1 - radius)
            cy = min(max(y, y0 + radius), y1 - radius)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + 1e-9
        self.shape(inside, colour)

    def circle(self, cx, cy, r, colour, inner=0.0):
        self.shape(lambda x, y: inner * inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def polygon(self, pts, colour):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        self.shape(inside, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        dx, dy = x1 - x0, y1 - y0
        ln = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / ln * width / 2, dx / ln * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)

    def rgba_bytes(self):
        return [tuple(int(round(min(max(v, 0), 255))) for v in p) for p in self.px]


def vgrad(y0, y1, top, bottom):
    def f(x, y):
        t = min(max((y - y0) / max(y1 - y0, 1e-6), 0.0), 1.0)
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(4))
    return f


def write_png(path, canvas):
    raw = bytearray()
    px = canvas.rgba_bytes()
    for y in range(canvas.h):
        raw.append(0)
        for x in range(canvas.w):
            raw.extend(px[y * canvas.w + x])

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def lzw_gif(indices, min_code):
    clear, end = 1 << min_code, (1 << min_code) + 1
    out, bits, nbits = bytearray(), 0, 0
    size = min_code + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    nxt = end + 1
    emit(clear)
    w = ()
    for k in indices:
        wk = w + (k,)
        if wk in table:
            w = wk
            continue
        emit(table[w])
        if nxt < 4096:
            table[wk] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            nxt = end + 1
            size = min_code + 1
        w = (k,)
    if w:
        emit(table[w])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray()
    for i in range(0, len(out), 255):
        part = out[i:i + 255]
        blocks.append(len(part))
        blocks.extend(part)
    blocks.append(0)
    return bytes(blocks)


def write_gif(path, frames, palette, delay_cs):
    """frames: lists of palette indices; palette: 256 rgb triples; index 0
    is transparent."""
    w, h = frames[0][0], frames[0][1]
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", w, h, 0xF7, 0, 0)
    for c in palette:
        data += bytes(c)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for fw, fh, idx in frames:
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x09, delay_cs, 0, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, fw, fh, 0)
        data += bytes([8]) + lzw_gif(idx, 8)
    data += b"\x3B"
    with open(path, "wb") as f:
        f.write(data)


# --- the artwork -------------------------------------------------------------

def button(w, h, top, bottom, border, radius=3.0):
    c = Canvas(w, h)
    c.rect(0, 0, w, h, border, radius)
    c.rect(1, 1, w - 1, h - 1, vgrad(1, h - 1, top, bottom), radius - 1)
    return c


NEUTRAL = ((86, 90, 96, 255), (58, 61, 66, 255))
HOVER = ((108, 113, 120, 255), (72, 76, 82, 255))
ACTIVE = ((44, 46, 50, 255), (66, 69, 74, 255))
EDGE = (24, 25, 27, 255)


def button_states(prefix_names, w, h, radius=3.0):
    for name, (top, bottom) in zip(prefix_names, (NEUTRAL, HOVER, ACTIVE)):
        write_png(os.path.join(OUT, "images", name), button(w, h, top, bottom, EDGE, radius))


def strip(name, w, h, top, bottom, line=None):
    c = Canvas(w, h)
    c.rect(0, 0, w, h, vgrad(0, h, top, bottom))
    if line:
        c.rect(0, h - 1, w, h, line)
    write_png(os.path.join(OUT, "images", name), c)


def tab(name, top, bottom, accent=None):
    c = Canvas(73, 21)
    c.rect(0, 0, 73, 21, vgrad(0, 21, top, bottom))
    c.rect(72, 3, 73, 18, (30, 32, 34, 255))
    if accent:
        c.rect(4, 18, 69, 21, accent)
    write_png(os.path.join(OUT, "images", name), c)


def split_icon(name, w, base, panes):
    c = button(w, 21, base[0], base[1], EDGE, 2.0)
    fg = (215, 218, 222, 255)
    x0, x1, y0, y1 = 6.0, w - 6.0, 5.0, 16.0
    c.rect(x0, y0, x1, y1, fg, 1.0)
    c.rect(x0 + 1.2, y0 + 1.2, x1 - 1.2, y1 - 1.2, (60, 63, 68, 255))
    if panes == 2:
        mid = (x0 + x1) / 2
        c.rect(mid - 0.6, y0, mid + 0.6, y1, fg)
    write_png(os.path.join(OUT, "images", name), c)


def magnifier(name, plus):
    c = Canvas(13, 13)
    fg = (225, 228, 232, 255)
    c.circle(5.5, 5.5, 5.0, fg, inner=3.6)
    c.line(9.0, 9.0, 12.5, 12.5, 2.2, fg)
    c.rect(3.2, 5.0, 7.8, 6.0, fg)
    if plus:
        c.rect(5.0, 3.2, 6.0, 7.8, fg)
    write_png(os.path.join(OUT, "images", name), c)


def fitscreen(path):
    c = Canvas(16, 16)
    fg = (225, 228, 232, 255)
    for (x, y, dx, dy) in ((1, 1, 1, 1), (15, 1, -1, 1), (1, 15, 1, -1), (15, 15, -1, -1)):
        c.polygon([(x, y), (x + 5 * dx, y), (x, y + 5 * dy)], fg)
    c.rect(5, 5, 11, 11, fg, 1.0)
    c.rect(6.2, 6.2, 9.8, 9.8, (0, 0, 0, 0))
    write_png(path, c)


def carrot(name, right):
    c = Canvas(8, 12)
    fg = (210, 213, 218, 255)
    pts = [(1.5, 1.5), (6.5, 6.0), (1.5, 10.5)] if right else [(6.5, 1.5), (1.5, 6.0), (6.5, 10.5)]
    c.polygon(pts, fg)
    write_png(os.path.join(OUT, "images", name), c)


def bulb(name):
    c = Canvas(16, 16)
    glass = (246, 214, 92, 255)
    c.circle(8.0, 6.5, 5.0, glass)
    c.polygon([(5.0, 9.0), (11.0, 9.0), (10.0, 12.0), (6.0, 12.0)], glass)
    c.rect(6.0, 12.4, 10.0, 13.4, (190, 192, 196, 255))
    c.rect(6.5, 14.0, 9.5, 15.0, (190, 192, 196, 255))
    write_png(os.path.join(OUT, "images", name), c)


def arrow(path, right):
    c = Canvas(32, 32)
    fg = (230, 232, 236, 255)
    if right:
        c.polygon([(6, 13), (18, 13), (18, 6), (28, 16), (18, 26), (18, 19), (6, 19)], fg)
    else:
        c.polygon([(26, 13), (14, 13), (14, 6), (4, 16), (14, 26), (14, 19), (26, 19)], fg)
    write_png(path, c)


def app_icon(path):
    c = Canvas(64, 64)
    c.rect(2, 2, 62, 62, vgrad(2, 62, (52, 72, 110, 255), (24, 30, 44, 255)), 12.0)
    c.circle(32, 32, 20, (236, 180, 64, 255), inner=13)
    c.circle(32, 32, 8, (120, 196, 240, 255))
    write_png(path, c)


def apply_view(path):
    c = Canvas(16, 16)
    c.rect(1, 3, 15, 13, (200, 203, 208, 255), 1.5)
    c.rect(2.2, 4.2, 13.8, 11.8, (70, 110, 160, 255))
    write_png(path, c)


def spinner(path):
    size, dots, frames = 48, 12, 12
    # Palette: 0 transparent, then grey levels of the dots over the
    # dialog's rgb(50,50,50).
    palette = [(50, 50, 50)] + [(50 + int(170 * i / 254), 50 + int(170 * i / 254), 50 + int(175 * i / 254))
                                for i in range(255)]
    out = []
    for f in range(frames):
        c = Canvas(size, size, bg=(50, 50, 50, 255))
        for d in range(dots):
            age = (f - d) % dots
            level = max(0.15, 1.0 - age / dots)
            ang = 2 * math.pi * d / dots - math.pi / 2
            cx, cy = size / 2 + 16 * math.cos(ang), size / 2 + 16 * math.sin(ang)
            g = 50 + 170 * level
            c.circle(cx, cy, 3.6, (g, g, g + 5 * level, 255))
        idx = []
        for p in c.rgba_bytes():
            lvl = (p[0] - 50) / 170.0
            idx.append(max(1, min(255, 1 + int(round(lvl * 254)))) if lvl > 0.01 else 0)
        out.append((size, size, idx))
    palette += [(0, 0, 0)] * (256 - len(palette))
    write_gif(path, out, palette, 8)


def stylesheets():
    tip = "QToolTip { background-color: rgb(40,40,40); color: rgb(221,221,221); border: 1px solid rgb(80,80,80); }\n"

    def states(neutral, hover, pressed, checked=None, extra="", push_font=False, edge=2):
        sel = "QPushButton, QToolButton"
        s = ("%s { border-image: url(%s) 4 4 4 4 stretch stretch; border-width: %dpx; padding: 0px;"
             " color: rgb(221,221,221);%s }\n" % (sel, neutral, edge, extra))
        s += "QPushButton:hover, QToolButton:hover { border-image: url(%s) 4 4 4 4 stretch stretch; }\n" % hover
        s += "QPushButton:pressed, QToolButton:pressed { border-image: url(%s) 4 4 4 4 stretch stretch; }\n" % pressed
        if checked:
            s += ("QPushButton:checked, QToolButton:checked { border-image: url(%s) 4 4 4 4 stretch stretch; }\n"
                  % checked)
        s += "QPushButton:disabled, QToolButton:disabled { color: rgb(110,110,110); }\n"
        if push_font:
            s += "QPushButton { font-size: 9px; color: rgb(221,221,221); }\n"
        s += "QToolButton::menu-indicator { image: none; }\n"
        return s + tip

    sheets = {
        "bottombutton.qss": states(":/images/button-neutral.png", ":/images/button-hover.png",
                                   ":/images/button-active.png", edge=4),
        "toolbutton.qss": states(":/images/blank-neutral.png", ":/images/blank-hover.png",
                                 ":/images/blank-active.png", push_font=True),
        "thintoolbutton.qss": states(":/images/thinButtonNeutral.png", ":/images/thinButtonHover.png",
                                     ":/images/thinButtonActive.png", push_font=True),
        "tabbutton.qss": states(":/images/-right-button-neutral.png", ":/images/-right-button-hover.png",
                                ":/images/top-right-button-active.png", ":/images/-right-button-checked.png",
                                extra=" background: transparent;", edge=1),
        "splitbutton.qss": states(":/images/split-neutral.png", ":/images/split-hover.png",
                                  ":/images/split-active.png", ":/images/split-active.png", push_font=True),
        "unsplitbutton.qss": states(":/images/single-neutral.png", ":/images/single-hover.png",
                                    ":/images/single-active.png", ":/images/single-active.png", push_font=True),
    }
    os.makedirs(os.path.join(OUT, "qss"), exist_ok=True)
    for name, text in sheets.items():
        with open(os.path.join(OUT, "qss", name), "w", encoding="latin-1") as f:
            f.write(text)


def main():
    stylesheets()
    button_states(["button-neutral.png", "button-hover.png", "button-active.png"], 96, 28)
    button_states(["blank-neutral.png", "blank-hover.png", "blank-active.png"], 23, 23, 2.5)
    button_states(["thinButtonNeutral.png", "thinButtonHover.png", "thinButtonActive.png"], 16, 21, 2.0)
    tab("-right-button-neutral.png", (62, 66, 71, 255), (50, 53, 57, 255))
    tab("-right-button-hover.png", (80, 85, 91, 255), (62, 66, 71, 255))
    tab("top-right-button-active.png", (40, 42, 45, 255), (52, 55, 59, 255))
    tab("-right-button-checked.png", (74, 79, 85, 255), (68, 73, 77, 255), accent=(222, 150, 50, 255))
    for prefix, panes in (("split", 2), ("single", 1)):
        w = 25 if panes == 2 else 24
        split_icon("%s-neutral.png" % prefix, w, NEUTRAL, panes)
        split_icon("%s-hover.png" % prefix, w, HOVER, panes)
        split_icon("%s-active.png" % prefix, w, ((150, 104, 40, 255), (112, 76, 28, 255)), panes)
    strip("header-top-repeat-x.png", 4, 31, (66, 70, 75, 255), (44, 47, 50, 255), line=(20, 21, 23, 255))
    strip("bottom-mid-repeat-x.png", 4, 34, (58, 61, 66, 255), (36, 38, 41, 255))
    strip("der-repeat-x.png", 4, 31, (60, 64, 69, 255), (46, 49, 53, 255), line=(20, 21, 23, 255))
    magnifier("zoomout.png", False)
    magnifier("zoomin.png", True)
    carrot("left-carrot.png", False)
    carrot("right-carrot.png", True)
    bulb("bulb.png")
    icons = os.path.join(OUT, "images", "icons", "187Icons")
    os.makedirs(icons, exist_ok=True)
    arrow(os.path.join(icons, "BWIcons187_0000s_0027_ic_action_goleft.png"), False)
    arrow(os.path.join(icons, "BWIcons187_0000s_0026_ic_action_goright.png"), True)
    os.makedirs(os.path.join(OUT, "resources"), exist_ok=True)
    fitscreen(os.path.join(OUT, "resources", "fitscreen.png"))
    app_icon(os.path.join(OUT, "resources", "myApp_icon.png"))
    apply_view(os.path.join(OUT, "resources", "applyView.png"))
    spinner(os.path.join(OUT, "images", "Load.gif"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
