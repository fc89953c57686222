#!/usr/bin/env python3
"""Draws the pictures of the shipped message templates and the theme icons.

Every picture is computed here (gradients, shapes, dots), so the templates
carry no third-party artwork. Writes PNG files into data/Templates/:

    tools/make_template_pictures.py

The outputs are committed; run again after changing a drawing.
"""
import math
import os
import random
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "Templates")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b); an RGB PNG."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r, g, b = pixel(x, y)
            rows += bytes((max(0, min(255, int(r))), max(0, min(255, int(g))), max(0, min(255, int(b)))))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def soft_disc(x, y, cx, cy, r, edge=1.5):
    d = math.hypot(x - cx, y - cy)
    return max(0.0, min(1.0, (r - d) / edge + 0.5))


def newsletter_header(x, y, w=600, h=160):
    c = mix((22, 78, 140), (30, 160, 160), x / w * 0.8 + y / h * 0.2)
    rnd = random.Random(7)
    for _ in range(14):
        cx, cy, r = rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(12, 50)
        c = mix(c, (255, 255, 255), 0.12 * soft_disc(x, y, cx, cy, r, 6))
    return c


def newsletter_article(x, y, w=260, h=170):
    c = mix((250, 214, 150), (140, 190, 235), 1 - y / (h * 0.65))
    c = mix(c, (255, 240, 200), soft_disc(x, y, 190, 55, 22, 2))
    for base, amp, freq, colour in ((110, 14, 0.021, (96, 150, 96)), (128, 10, 0.033, (60, 120, 72)), (148, 6, 0.05, (40, 92, 56))):
        if y > base + amp * math.sin(x * freq + base):
            c = colour
    return c


def promotion_banner(x, y, w=600, h=220):
    c = mix((230, 70, 50), (250, 160, 40), x / w)
    if ((x + y) // 18) % 2 == 0:
        c = mix(c, (255, 255, 255), 0.07)
    c = mix(c, (255, 255, 255), soft_disc(x, y, 490, 110, 78, 2))
    c = mix(c, (230, 70, 50), soft_disc(x, y, 490, 110, 70, 2) - soft_disc(x, y, 490, 110, 64, 2))
    return c


def promotion_product(x, y, w=240, h=240):
    c = mix((252, 246, 238), (240, 228, 214), y / h)
    c = mix(c, (210, 200, 190), 0.5 * soft_disc(x, y / 0.25 - 760, 120, 0, 95, 8) if y > 190 else 0)
    if 50 <= x <= 190 and 95 <= y <= 200:
        c = mix((200, 40, 60), (160, 20, 40), (x - 50) / 140)
    if 40 <= x <= 200 and 75 <= y <= 100:
        c = (220, 60, 80)
    if 112 <= x <= 128 and 75 <= y <= 200:
        c = (250, 205, 70)
    for cx in (100, 140):
        ring = soft_disc(x, y, cx, 62, 18, 1.5) - soft_disc(x, y, cx, 62, 11, 1.5)
        c = mix(c, (250, 205, 70), ring)
    return c


def invitation_header(x, y, w=600, h=200):
    c = mix((28, 16, 64), (98, 40, 120), y / h + 0.15 * math.sin(x / 90))
    rnd = random.Random(11)
    for _ in range(90):
        sx, sy, r = rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(0.6, 1.8)
        c = mix(c, (255, 250, 220), soft_disc(x, y, sx, sy, r, 1))
    rnd = random.Random(3)
    for _ in range(40):
        sx, sy = rnd.uniform(0, w), rnd.uniform(0, h)
        colour = rnd.choice(((250, 200, 60), (240, 90, 140), (90, 200, 230)))
        if abs(x - sx) < 3 and abs(y - sy) < 7 - abs(x - sx):
            c = colour
    return c


def icon(colour, shape):
    def pixel(x, y):
        c = (255, 255, 255)
        inside = 3 <= x <= 28 and 3 <= y <= 28
        if inside:
            c = mix(colour, (255, 255, 255), 0.1 + (y - 3) / 60)
        if shape == "lines" and inside and 8 <= x <= 23 and y in (9, 10, 14, 18, 22):
            c = (255, 255, 255)
        if shape == "tag":
            c = mix(c, (255, 255, 255), soft_disc(x, y, 16, 16, 6, 1))
        if shape == "star":
            a = math.atan2(y - 16, x - 16)
            r = 5 + 4 * (0.5 + 0.5 * math.cos(5 * a))
            c = mix(c, (255, 230, 120), soft_disc(x, y, 16, 16, r, 1) if inside else 0)
        return c
    return pixel


def main():
    pictures = {
        "Newsletter": [("header.png", 600, 160, newsletter_header), ("article.png", 260, 170, newsletter_article)],
        "Promotion": [("banner.png", 600, 220, promotion_banner), ("gift.png", 240, 240, promotion_product)],
        "Invitation": [("night.png", 600, 200, invitation_header)],
    }
    templates = {"Newsletter": ("Lettre", "Letter"), "Promotion": ("Offre", "Offer"), "Invitation": ("Soiree", "Evening")}
    icons = {"Newsletter": ((30, 110, 160), "lines"), "Promotion": ((220, 80, 50), "tag"), "Invitation": ((90, 40, 120), "star")}
    for theme, items in pictures.items():
        for name, w, h, draw in items:
            for template in templates[theme]:
                write_png(os.path.join(ROOT, theme, template, "Files", name), w, h, draw)
        write_png(os.path.join(ROOT, theme, "Icon.png"), 32, 32, icon(*icons[theme]))


if __name__ == "__main__":
    main()
