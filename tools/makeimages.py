#!/usr/bin/env python3
"""Generates the images that start-up and the loading screens read (the fonts
come from tools/makefont.py).

Every image is drawn here from simple shapes and a seeded generator, so the
output is the same on every run; the results are committed under data/ and
packages/. Run from the source tree: python3 tools/makeimages.py
"""
import math
import os
import sys

from generated import lcg, pngbytes

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def writepng(path, width, height, pixels, alpha):
    """pixels: list of rows, each a list of (r, g, b[, a]) tuples of ints 0..255."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for px in row:
            raw.extend(int(max(0, min(255, round(c)))) for c in px[:channels])

    png = pngbytes(width, height, 6 if alpha else 2, raw)
    full = os.path.join(ROOT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(png)


def blank(w, h, px):
    return [[px for _ in range(w)] for _ in range(h)]


# Colours of the screens: a dark teal background and an amber logo. The
# program tests look for these hues in a screenshot of the start-up screen.
BG = (22, 66, 78)
LOGO = (240, 160, 40)


def notexture():
    size = 64
    rows = []
    for y in range(size):
        rows.append([(255, 0, 255) if ((x // 8) + (y // 8)) % 2 == 0 else (0, 0, 0) for x in range(size)])
    writepng("packages/textures/notexture.png", size, size, rows, False)


def background():
    # Tiles seamlessly: every term is periodic over 256 pixels.
    size = 256
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            a = 2 * math.pi * x / size
            b = 2 * math.pi * y / size
            v = math.sin(a * 2 + math.sin(b)) * 0.5 + math.cos(b * 3 + math.cos(a * 2)) * 0.5
            row.append((BG[0] + 6 * v, BG[1] + 10 * v, BG[2] + 12 * v))
        rows.append(row)
    writepng("data/background.png", size, size, rows, False)


def backgrounddetail():
    size = 512
    rnd = lcg(7)
    rows = blank(size, size, (255, 255, 255, 0))
    for _ in range(900):
        cx, cy, r = rnd.next() * size, rnd.next() * size, 1 + rnd.next() * 3
        strength = 10 + rnd.next() * 25
        for dy in range(-4, 5):
            for dx in range(-4, 5):
                d = math.hypot(dx, dy)
                if d > r:
                    continue
                x, y = int(cx + dx) % size, int(cy + dy) % size
                old = rows[y][x]
                rows[y][x] = (200, 230, 235, min(255, old[3] + strength * (1 - d / (r + 0.01))))
    writepng("data/background_detail.png", size, size, rows, True)


def backgrounddecal():
    # A faint quill: a curved shaft with barbs on both sides.
    size = 256
    rows = blank(size, size, (255, 255, 255, 0))
    for y in range(size):
        for x in range(size):
            u, v = x / size - 0.5, y / size - 0.5
            t = v + 0.5
            shaft = 0.08 * math.sin(t * math.pi)
            dist = abs(u - shaft)
            width = 0.22 * math.sin(t * math.pi) ** 0.7 if 0.05 < t < 0.9 else 0
            a = 0.0
            if dist < 0.012 and t < 0.98:
                a = 70
            elif dist < width:
                barb = 0.5 + 0.5 * math.cos((t * 60 + dist * 40) * math.pi)
                a = 40 * barb * (1 - dist / width)
            rows[y][x] = (210, 240, 245, a)
    writepng("data/background_decal.png", size, size, rows, True)


LETTERS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
}


def logo(path, width):
    height = width // 2
    rows = blank(width, height, (0, 0, 0, 0))
    word = "QUILLMARROW"
    cell = width // (len(word) * 6 + 4)
    left = (width - (len(word) * 6 - 1) * cell) // 2
    top = (height - 7 * cell) // 2
    for i, ch in enumerate(word):
        glyph = LETTERS[ch]
        for gy in range(7):
            for gx in range(5):
                if glyph[gy][gx] != "1":
                    continue
                for py in range(cell):
                    for px in range(cell):
                        x = left + (i * 6 + gx) * cell + px
                        y = top + gy * cell + py
                        shade = 1.0 - 0.35 * py / cell
                        rows[y][x] = (LOGO[0] * shade, LOGO[1] * shade, LOGO[2] * shade, 255)
    # A soft dark shadow under the letters keeps them readable on any tile.
    shadow = [row[:] for row in rows]
    off = max(1, cell // 3)
    for y in range(height):
        for x in range(width):
            if rows[y][x][3] == 0 and y >= off and x >= off and rows[y - off][x - off][3] == 255:
                shadow[y][x] = (0, 0, 0, 160)
    writepng(path, width, height, shadow, True)


def frame(path, w, h, fw, fh, border, fill):
    """A rounded frame filling fw x fh of a w x h image."""
    rows = blank(w, h, (0, 0, 0, 0))
    for y in range(fh):
        for x in range(fw):
            edge = min(x, y, fw - 1 - x, fh - 1 - y)
            if edge < border:
                rows[y][x] = (200, 215, 220, 255)
            elif fill:
                rows[y][x] = fill
    writepng(path, w, h, rows, True)


def loadingbar():
    # Caps and middle lie in u 0..0.9375 (480 px) and v 0..0.625 (40 px).
    w, h, bw, bh = 512, 64, 480, 40
    rows = blank(w, h, (0, 0, 0, 0))
    for y in range(bh):
        for x in range(bw):
            v = y / bh
            c = 1.0 - abs(v - 0.4) * 1.2
            rows[y][x] = (LOGO[0] * c, LOGO[1] * c, LOGO[2] * c, 255)
    writepng("data/loading_bar.png", w, h, rows, True)


def main():
    notexture()
    background()
    backgrounddetail()
    backgrounddecal()
    logo("data/logo.png", 512)
    logo("data/logo_1024.png", 1024)
    frame("data/mapshot_frame.png", 256, 256, 256, 256, 6, None)
    frame("data/loading_frame.png", 512, 64, 512, 52, 4, (10, 30, 36, 200))
    loadingbar()
    return 0


if __name__ == "__main__":
    sys.exit(main())
