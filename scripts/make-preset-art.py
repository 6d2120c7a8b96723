#!/usr/bin/env python3
"""Draws the preset panel's artwork (bar icons, stars, camera, header,
divider, folders) into app/resources/presets/ with the painter of
make-window-art.py. Run once; the results are committed."""

import importlib.util
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
loader = importlib.util.spec_from_file_location("art", os.path.join(HERE, "make-window-art.py"))
art = importlib.util.module_from_spec(loader)
loader.loader.exec_module(art)
Canvas, write_png, vgrad = art.Canvas, art.write_png, art.vgrad

OUT = os.path.join(HERE, "..", "app", "resources", "presets")
FG = (225, 228, 232, 255)


def save(rel, c):
    write_png(os.path.join(OUT, rel), c)


def star(colour):
    c = Canvas(48, 48)
    pts = []
    for i in range(10):
        r = 22.0 if i % 2 == 0 else 9.5
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((24 + r * math.cos(a), 25 + r * math.sin(a)))
    c.polygon(pts, colour)
    return c


def plus():
    c = Canvas(15, 15)
    c.rect(6, 1, 9, 14, FG)
    c.rect(1, 6, 14, 9, FG)
    return c


def trash():
    c = Canvas(15, 15)
    c.rect(2, 2.5, 13, 4, FG)
    c.rect(5.5, 1, 9.5, 2.5, FG)
    c.polygon([(3, 5), (12, 5), (11, 14), (4, 14)], FG)
    for x in (5.6, 7.5, 9.4):
        c.rect(x - 0.45, 6.5, x + 0.45, 12.5, (40, 42, 45, 255))
    return c


def tray_arrow(up):
    c = Canvas(32, 32)
    c.rect(4, 22, 28, 25, FG)
    c.rect(4, 17, 7, 25, FG)
    c.rect(25, 17, 28, 25, FG)
    if up:
        c.polygon([(16, 3), (24, 11), (19, 11), (19, 19), (13, 19), (13, 11), (8, 11)], FG)
    else:
        c.polygon([(13, 3), (19, 3), (19, 11), (24, 11), (16, 19), (8, 11), (13, 11)], FG)
    return c


def tiles():
    c = Canvas(32, 32)
    for row in range(3):
        for col in range(3):
            x, y = 3 + col * 9.5, 3 + row * 9.5
            c.rect(x, y, x + 7, y + 7, FG, 1.0)
    return c


def camera():
    c = Canvas(32, 32)
    body = (200, 204, 210, 255)
    c.rect(2, 9, 30, 27, body, 3.0)
    c.rect(10, 5, 20, 10, body, 1.5)
    c.circle(16, 18, 7.0, (40, 42, 45, 255))
    c.circle(16, 18, 4.5, (120, 150, 185, 255))
    c.rect(24, 11.5, 27, 13.5, (40, 42, 45, 255))
    return c


def header():
    c = Canvas(265, 31)
    c.rect(0, 0, 265, 31, vgrad(0, 31, (66, 70, 75, 255), (44, 47, 50, 255)))
    c.rect(0, 30, 265, 31, (20, 21, 23, 255))
    return c


def divider():
    c = Canvas(250, 1)
    for x in range(250):
        c.px[x] = [60, 64, 68, 230]
    return c


def options():
    c = Canvas(16, 16)
    c.circle(8, 8, 6.2, FG, inner=3.4)
    for i in range(8):
        a = i * math.pi / 4
        x, y = 8 + 6.6 * math.cos(a), 8 + 6.6 * math.sin(a)
        c.circle(x, y, 1.6, FG)
    c.circle(8, 8, 1.6, FG)
    return c


def folder(opened):
    c = Canvas(16, 16)
    tab = (214, 170, 78, 255)
    c.rect(1, 3, 7, 6, tab, 1.0)
    c.rect(1, 5, 15, 14, (196, 150, 60, 255), 1.0)
    if opened:
        c.polygon([(3, 8), (16, 8), (14, 14), (1, 14)], (236, 196, 106, 255))
    return c


def main():
    save("images/plus.png", plus())
    save("images/trash.png", trash())
    save("images/Camera.png", camera())
    save("images/header-left.png", header())
    save("images/horizontal-divider2.png", divider())
    icons187 = "images/icons/187Icons/"
    save(icons187 + "BWIcons187_0000s_0024_ic_action_import.png", tray_arrow(False))
    save(icons187 + "BWIcons187_0000s_0028_ic_action_export.png", tray_arrow(True))
    save(icons187 + "BWIcons187_0000s_0018_ic_action_tiles_small.png", tiles())
    save("images/icons/221Icons/BWIcons221_0000s_0003_star_48.png", star((221, 221, 221, 255)))
    save("images/icons/140Icons/BWIcons140_0000s_0003_star_48.png", star((82, 111, 136, 255)))
    save("resources/options.png", options())
    save("resources/folder_closed.png", folder(False))
    save("resources/folder_open.png", folder(True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
