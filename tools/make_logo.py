#!/usr/bin/env python3
"""Draws the program's logo, the small picture the "include the logo" option
puts at the foot of a message: a white envelope on a blue rounded square.

    tools/make_logo.py

Writes data/logo.png (committed; run again after changing the drawing).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_template_pictures import write_png  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "logo.png")
SIZE = 32
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y):
    r = 6.0
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def envelope(x, y):
    """0 outside, 1 paper, 2 a fold line."""
    left, right, top, bottom = 6.0, 26.0, 9.0, 23.0
    if not (left <= x <= right and top <= y <= bottom):
        return 0
    # The flap: two lines from the upper corners to the middle.
    mid = (left + right) / 2
    flap_y = top + (mid - abs(x - mid)) * 0.55
    if abs(y - flap_y) < 0.9 or x - left < 0.9 or right - x < 0.9 or y - top < 0.9 or bottom - y < 0.9:
        return 2
    return 1


def colour(x, y):
    if not inside_rounded_square(x, y):
        return (255, 255, 255)
    t = y / SIZE
    blue = (int(40 + 20 * t), int(110 - 30 * t), int(200 - 40 * t))
    kind = envelope(x, y)
    if kind == 1:
        return (255, 255, 255)
    if kind == 2:
        return (30, 70, 140)
    return blue


def main():
    def pixel(px, py):
        acc = [0, 0, 0]
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                c = colour(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                for i in range(3):
                    acc[i] += c[i]
        return tuple(int(round(a / (SAMPLES * SAMPLES))) for a in acc)

    write_png(OUT, SIZE, SIZE, pixel)


if __name__ == "__main__":
    main()
