#!/usr/bin/env python3
"""Draws the program's logo, the small picture the "include the logo" option
puts at the foot of a message: a white envelope on a blue rounded square.

    tools/make_logo.py

Writes data/logo.gif (committed; run again after changing the drawing). The
program copies it into the user's application-data folder at its first start.
"""
import os

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "logo.gif")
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


def palette_of(pixels):
    """A palette of at most 256 colours for the pixels, and each pixel's index:
    the colours as they are when they fit, else rounded to coarser steps."""
    step = 1
    while True:
        rounded = [tuple(min(255, (c // step) * step + step // 2) if step > 1 else c for c in p) for p in pixels]
        colours = sorted(set(rounded))
        if len(colours) <= 256:
            index = {c: i for i, c in enumerate(colours)}
            return colours, [index[c] for c in rounded]
        step *= 2


def lzw(indices, min_size):
    """The GIF flavour of LZW: variable-width codes, least significant bit first."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0
    width = min_size + 1

    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    put(clear)
    current = ()
    for i in indices:
        grown = current + (i,)
        if grown in table:
            current = grown
            continue
        put(table[current])
        if next_code < 4096:
            table[grown] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            put(clear)
            table = {(k,): k for k in range(clear)}
            next_code = end + 1
            width = min_size + 1
        current = (i,)
    if current:
        put(table[current])
    put(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def write_gif(path, width, height, pixels):
    colours, indices = palette_of(pixels)
    depth = max(1, (len(colours) - 1).bit_length())
    table = bytearray()
    for c in colours + [(0, 0, 0)] * ((1 << depth) - len(colours)):
        table += bytes(c)
    min_size = max(2, depth)
    data = lzw(indices, min_size)
    blocks = b"".join(bytes((len(data[i:i + 255]),)) + data[i:i + 255] for i in range(0, len(data), 255))
    gif = b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little")
    gif += bytes((0x80 | 0x70 | (depth - 1), 0, 0)) + table
    gif += b"," + (0).to_bytes(4, "little") + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\x00"
    gif += bytes((min_size,)) + blocks + b"\x00;"
    with open(path, "wb") as f:
        f.write(gif)


def main():
    def pixel(px, py):
        acc = [0, 0, 0]
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                c = colour(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                for i in range(3):
                    acc[i] += c[i]
        return tuple(int(round(a / (SAMPLES * SAMPLES))) for a in acc)

    write_gif(OUT, SIZE, SIZE, [pixel(x, y) for y in range(SIZE) for x in range(SIZE)])


if __name__ == "__main__":
    main()
