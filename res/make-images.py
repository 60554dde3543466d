#!/usr/bin/python3
"""Draws the program's own images: the banner (banner.bmp, 24-bit, 500x57)
and the icon (haulmark.ico, 16x16 and 32x32, 32-bit with alpha).

Run it from anywhere; it writes next to itself. The output depends on
nothing but this file, so the images can be made again byte for byte."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

BANNER_WIDTH, BANNER_HEIGHT = 500, 57

# 5x7 block letters, one string per row, '#' set.
GLYPHS = {
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    " ": ["....."] * 7,
}


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def text_mask(text, scale):
    """The set (x, y) of pixels the text covers, from its top left corner."""
    covered = set()
    for index, letter in enumerate(text):
        left = index * 6 * scale
        for row, line in enumerate(GLYPHS[letter]):
            for column, cell in enumerate(line):
                if cell == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            covered.add((left + column * scale + dx, row * scale + dy))
    return covered


def banner_pixels():
    """Rows top to bottom of (r, g, b): a calm gradient with the name on it."""
    left_color, right_color = (24, 62, 112), (70, 150, 170)
    scale = 5
    text = text_mask("Haul Mark", scale)
    text_left, text_top = 24, (BANNER_HEIGHT - 7 * scale) // 2
    rows = []
    for y in range(BANNER_HEIGHT):
        row = []
        for x in range(BANNER_WIDTH):
            color = mix(left_color, right_color, x / (BANNER_WIDTH - 1))
            color = mix(color, (255, 255, 255), 0.08 * (1 - y / (BANNER_HEIGHT - 1)))
            point = (x - text_left, y - text_top)
            shadow = (x - text_left - 2, y - text_top - 2)
            if point in text:
                color = (250, 250, 245)
            elif shadow in text:
                color = mix(color, (0, 0, 0), 0.35)
            row.append(color)
        rows.append(row)
    return rows


def bmp_24(rows):
    """A BMP file: 24 bits a pixel, rows stored bottom-up, each padded to 4 bytes."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    return header + info + pixels


def icon_pixels(size):
    """Rows top to bottom of (r, g, b, a): a rounded blue tile with a white
    arrow pointing down onto a bar."""
    radius = size / 5
    top_color, bottom_color = (60, 140, 190), (22, 60, 110)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            cx, cy = x + 0.5, y + 0.5
            # Outside the rounded corners: transparent.
            dx = max(radius - cx, 0, cx - (size - radius))
            dy = max(radius - cy, 0, cy - (size - radius))
            if dx * dx + dy * dy > radius * radius:
                row.append((0, 0, 0, 0))
                continue
            color = mix(top_color, bottom_color, y / (size - 1))
            u, v = cx / size, cy / size  # 0..1 across the tile
            shaft = abs(u - 0.5) < 0.09 and 0.18 < v < 0.55
            head = 0.5 <= v < 0.72 and abs(u - 0.5) < (0.72 - v) * 1.2
            bar = 0.78 < v < 0.86 and 0.22 < u < 0.78
            if shaft or head or bar:
                color = (255, 255, 255)
            row.append(color + (255,))
        rows.append(row)
    return rows


def icon_image(rows):
    """One icon image: a 32-bit DIB (height doubled for the mask), the
    pixels bottom-up, then the 1-bit AND mask."""
    size = len(rows)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return info + pixels + mask


def ico(images):
    """An .ico file of square images (size, bytes)."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def main():
    write("banner.bmp", bmp_24(banner_pixels()))
    write("haulmark.ico", ico([(size, icon_image(icon_pixels(size))) for size in (16, 32)]))


if __name__ == "__main__":
    main()
