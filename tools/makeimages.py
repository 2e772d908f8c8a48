#!/usr/bin/env python3
"""Generates the images that start-up, the loading screens and the GUI read
(the fonts come from tools/makefont.py).

Every image is drawn here from simple shapes and a seeded generator, so the
output is the same on every run; the results are committed under data/ and
packages/. Run from anywhere: python3 tools/makeimages.py [ROOT] (into ROOT/data
and ROOT/packages, the source tree's when ROOT is left out).
"""
import math
import os
import sys

from generated import commandline, lcg, pngbytes

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# The folder the images' paths are taken in: the source tree, or the ROOT
# given to main().
OUT = ROOT


def writepng(path, width, height, pixels, alpha):
    """pixels: list of rows, each a list of (r, g, b[, a]) tuples of ints 0..255."""
    channels = 4 if alpha else 3
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for px in row:
            raw.extend(int(max(0, min(255, round(c)))) for c in px[:channels])

    png = pngbytes(width, height, 6 if alpha else 2, raw)
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(png)


# --- JPEG: every ".jpg" file is written by this baseline encoder ----------------------
# YCbCr without subsampling, one scan, the standard quantisation and Huffman
# tables of the JPEG specification's examples, scaled to a quality.
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,
          7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
          39, 46, 53, 60, 61, 54, 47, 55, 62, 63]
LUMAQ = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
         14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
         49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMAQ = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
           47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32
# (code lengths 1..16, symbols) of the DC and AC tables, luminance and chrominance.
DCLUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DCCHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
def acsymbols(irregular, rows):
    """The symbols of an AC table: its irregular start, then for each high
    nibble of rows the run of low nibbles given."""
    return bytes.fromhex(irregular) + bytes(hi << 4 | lo for hi, los in rows for lo in los)


ACLUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d], acsymbols(
    "01 02 03 00 04 11 05 12 21 31 41 06 13 51 61 07 22 71 14 32 81 91 a1 08 23 42 b1 c1 15 52 d1 f0 24 33 62 72"
    " 82 09 0a 16 17 18 19 1a 25 26 27 28 29 2a 34 35 36 37 38 39 3a",
    [(hi, range(3, 11)) for hi in range(4, 9)] + [(hi, range(2, 11)) for hi in range(9, 14)] +
    [(14, range(1, 11)), (15, range(1, 11))]))
ACCHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], acsymbols(
    "00 01 02 03 11 04 05 21 31 06 12 41 51 07 61 71 13 22 32 81 08 14 42 91 a1 b1 c1 09 23 33 52 f0 15 62 72 d1"
    " 0a 16 24 34 e1 25 f1 17 18 19 1a 26 27 28 29 2a",
    [(hi, range(5, 11)) for hi in range(3, 4)] + [(hi, range(3, 11)) for hi in range(4, 8)] +
    [(hi, range(2, 11)) for hi in range(8, 16)]))


def huffcodes(table):
    """symbol -> (code, length) of a table of code lengths and symbols."""
    counts, symbols = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class bitwriter:
    def __init__(self):
        self.out, self.acc, self.bits = bytearray(), 0, 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.bits += length
        while self.bits >= 8:
            byte = (self.acc >> (self.bits - 8)) & 0xFF
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # a stuffed zero keeps 0xFF from reading as a marker
            self.bits -= 8
        self.acc &= (1 << self.bits) - 1

    def flush(self):
        if self.bits:
            self.put(0x7F, 8 - self.bits)  # padded with ones


def magnitude(v):
    """(size category, bits) of a coefficient."""
    a = abs(v)
    size = a.bit_length()
    return size, (v if v >= 0 else v + (1 << size) - 1)


COSINES = [[math.cos((2 * x + 1) * u * math.pi / 16) * (math.sqrt(0.5) if u == 0 else 1) for x in range(8)]
           for u in range(8)]


def fdct(block):
    """The 8 x 8 forward DCT of 64 samples (rows first), as 64 coefficients."""
    rows = [[sum(block[y * 8 + x] * COSINES[u][x] for x in range(8)) / 2 for u in range(8)] for y in range(8)]
    return [sum(rows[y][u] * COSINES[v][y] for y in range(8)) / 2 for v in range(8) for u in range(8)]


def writejpeg(path, width, height, pixels, quality=92):
    """pixels: rows of (r, g, b) tuples."""
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    tables = [[max(1, min(255, (q * scale + 50) // 100)) for q in base] for base in (LUMAQ, CHROMAQ)]
    out = bytearray(b"\xff\xd8")
    out += b"\xff\xe0" + (16).to_bytes(2, "big") + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    for i, t in enumerate(tables):
        out += b"\xff\xdb" + (67).to_bytes(2, "big") + bytes([i]) + bytes(t[z] for z in ZIGZAG)
    out += b"\xff\xc0" + (17).to_bytes(2, "big") + bytes([8]) + height.to_bytes(2, "big") + width.to_bytes(2, "big")
    out += bytes([3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1])
    for cls, ident, table in ((0, 0, DCLUMA), (1, 0, ACLUMA), (0, 1, DCCHROMA), (1, 1, ACCHROMA)):
        body = bytes([cls << 4 | ident]) + bytes(table[0]) + bytes(table[1])
        out += b"\xff\xc4" + (len(body) + 2).to_bytes(2, "big") + body
    out += b"\xff\xda" + (12).to_bytes(2, "big") + bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0])
    dc = [huffcodes(DCLUMA), huffcodes(DCCHROMA)]
    ac = [huffcodes(ACLUMA), huffcodes(ACCHROMA)]
    bits = bitwriter()
    previous = [0, 0, 0]

    def sample(x, y):
        r, g, b = pixels[min(y, height - 1)][min(x, width - 1)][:3]
        return (0.299 * r + 0.587 * g + 0.114 * b - 128,
                -0.168736 * r - 0.331264 * g + 0.5 * b,
                0.5 * r - 0.418688 * g - 0.081312 * b)

    for by in range(0, height, 8):
        for bx in range(0, width, 8):
            ycc = [sample(bx + i % 8, by + i // 8) for i in range(64)]
            for c in range(3):
                t = 0 if c == 0 else 1
                coeffs = fdct([p[c] for p in ycc])
                q = [int(round(coeffs[z] / tables[t][z])) for z in ZIGZAG]
                size, value = magnitude(q[0] - previous[c])
                previous[c] = q[0]
                bits.put(*dc[t][size])
                bits.put(value, size)
                run = 0
                for k in range(1, 64):
                    if q[k] == 0:
                        run += 1
                        continue
                    while run > 15:
                        bits.put(*ac[t][0xF0])
                        run -= 16
                    size, value = magnitude(q[k])
                    bits.put(*ac[t][run << 4 | size])
                    bits.put(value, size)
                    run = 0
                if run:
                    bits.put(*ac[t][0x00])
    bits.flush()
    out += bits.out + b"\xff\xd9"
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(out)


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


# The logo is drawn over the top half of the screen. Its lettering starts
# below the console's five lines at the top and ends above LOGOLETTERING of
# the image's height, below which the program shows the main menu's windows
# (the same value in engine/app/screens.cpp).
LOGOLETTERING = 0.54


def logo(path, width):
    height = width // 2
    rows = blank(width, height, (0, 0, 0, 0))
    word = "QUILLMARROW"
    cell = width // (len(word) * 6 + 4)
    left = (width - (len(word) * 6 - 1) * cell) // 2
    top = height * 5 // 16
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
    assert top + 7 * cell + off <= LOGOLETTERING * height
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


# --- The GUI: the window skin, the picture overlay, the slider and the icons ------------
# The skin is read on a grid of 256 x 128 pixels: the window frame around the
# centre (x 23..229, y 56..104), the tab band above it (the filler at x
# 119..137, y 34..48), the selected tab (x 23..119, y 7..48) and the others
# (x 137..229). The program tests look for the centre's colour.
SKINCENTRE = (30, 60, 140)
SKINFRAME = (70, 90, 130)
SKINBORDER = (190, 205, 225)


def roundedbox(rows, x1, y1, x2, y2, radius, fill, border, open_bottom=False):
    """Fills x1..x2-1, y1..y2-1 with fill inside a border line of 2 pixels,
    the corners rounded (transparent outside); open_bottom leaves the lower
    corners square and the bottom edge unbordered."""
    for y in range(y1, y2):
        for x in range(x1, x2):
            cx = min(max(x + 0.5, x1 + radius), x2 - radius)
            cy = min(max(y + 0.5, y1 + radius), (y2 - radius) if not open_bottom else y + 0.5)
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d > radius:
                continue
            inner = radius - d < 2 or x < x1 + 2 or x >= x2 - 2 or y < y1 + 2 or (y >= y2 - 2 and not open_bottom)
            rows[y][x] = border + (255,) if inner else fill + (255,)


def guiskin():
    rows = blank(256, 128, (0, 0, 0, 0))
    roundedbox(rows, 11, 34, 246, 117, 8, SKINFRAME, SKINBORDER)
    # The tab band: clear between the top corners, then the filler.
    for y in range(34, 48):
        for x in range(23, 229):
            rows[y][x] = (0, 0, 0, 0)
    for y in range(34, 48):
        for x in range(119, 137):
            rows[y][x] = SKINBORDER + (255,) if y < 36 else SKINFRAME + (255,)
    # The centre reaches one pixel into the frame: filtering at the edges of
    # its tiles then blends in its own colour.
    for y in range(55, 105):
        for x in range(22, 230):
            rows[y][x] = SKINCENTRE + (255,)
    roundedbox(rows, 23, 7, 119, 48, 8, (95, 120, 175), SKINBORDER, True)
    roundedbox(rows, 137, 7, 229, 48, 8, (50, 62, 92), SKINBORDER, True)
    writepng("data/guiskin.png", 256, 128, rows, True)


def guioverlay():
    size = 64
    rows = blank(size, size, (0, 0, 0, 0))
    for y in range(size):
        for x in range(size):
            if min(x, y, size - 1 - x, size - 1 - y) < 3:
                rows[y][x] = (230, 235, 240, 200)
    writepng("data/guioverlay.png", size, size, rows, True)


def guislider():
    # Upright: a strip across a vertical list is drawn turned a quarter.
    w, h = 32, 128
    rows = blank(w, h, (0, 0, 0, 0))
    for y in range(h):
        for x in range(w):
            c = 1.0 - abs((x + 0.5) / w - 0.5) * 1.2
            rows[y][x] = (120 * c, 140 * c, 180 * c, 220)
    writepng("data/guislider.png", w, h, rows, True)


def icon(name, draw):
    """A 64 x 64 icon on a dark ground: draw(x, y) gives a colour or None."""
    size = 64
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            c = draw((x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1)
            row.append(c or (36, 40, 48))
        rows.append(row)
    writejpeg("packages/icons/%s.jpg" % name, size, size, rows)


def icons():
    white, blue, amber = (235, 238, 242), (60, 120, 220), (240, 160, 40)

    def info(x, y):
        r = math.hypot(x, y)
        if r > 0.85:
            return None
        if abs(x) < 0.12 and (-0.2 < y < 0.55 or abs(y + 0.45) < 0.12):
            return white
        return blue

    def action(x, y):
        return amber if -0.6 < x < 0.7 and abs(y) < 0.7 * (0.7 - x) / 1.3 + 0.05 else None

    def menu(x, y):
        return white if abs(x) < 0.7 and any(abs(y - c) < 0.12 for c in (-0.45, 0, 0.45)) else None

    def box(checked):
        def draw(x, y):
            edge = max(abs(x), abs(y))
            if 0.62 < edge < 0.75:
                return white
            if checked and edge < 0.62 and abs(y - (abs(x + 0.1) - 0.3)) < 0.15 and -0.45 < x < 0.5:
                return amber
            return None
        return draw

    def radio(on):
        def draw(x, y):
            r = math.hypot(x, y)
            if 0.62 < r < 0.75:
                return white
            return amber if on and r < 0.4 else None
        return draw

    icon("info", info)
    icon("action", action)
    icon("menu", menu)
    icon("checkbox_on", box(True))
    icon("checkbox_off", box(False))
    icon("radio_on", radio(True))
    icon("radio_off", radio(False))


# --- The HUD: crosshairs, the GUI cursor and the damage flash ---------------------------
def coverage(size, inside):
    """How much of each pixel of a size x size square inside(x, y) covers,
    x and y -1..1 sampled 4 x 4 per pixel."""
    cover = [[0.0] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            hits = 0
            for sy in range(4):
                for sx in range(4):
                    px = (x + (sx + 0.5) / 4) / size * 2 - 1
                    py = (y + (sy + 0.5) / 4) / size * 2 - 1
                    hits += 1 if inside(px, py) else 0
            cover[y][x] = hits / 16
    return cover


def rimmed(cover, x, y, strength):
    """A pixel's cover and the dark rim that the cover within two pixels
    casts around a shape: (cover, rim, alpha)."""
    size = len(cover)
    c = cover[y][x]
    near = max(cover[ny][nx] for ny in range(max(0, y - 2), min(size, y + 3))
               for nx in range(max(0, x - 2), min(size, x + 3)))
    rim = strength * near * (1 - c)
    return c, rim, c + rim


def shape(path, size, inside):
    """A white shape on a clear ground with a soft dark rim, so that it shows
    on bright and dark scenes alike: inside(x, y) tells whether a point (both
    -1..1) is part of it."""
    cover = coverage(size, inside)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            c, rim, alpha = rimmed(cover, x, y, 0.4)
            grey = 255 * c / alpha if alpha > 0 else 0
            row.append((grey, grey, grey, 255 * alpha))
        rows.append(row)
    writepng(path, size, size, rows, True)


def crosshairs():
    # Default: four bars with a gap at the centre, reaching the edges.
    # The bars are thick: the crosshair is drawn some 10 to 20 pixels wide.
    def cross(x, y):
        return (abs(x) < 0.2 and 0.2 < abs(y) < 0.95) or (abs(y) < 0.2 and 0.2 < abs(x) < 0.95)

    # Teammate: a ring, so a friend under the crosshair is plain to see.
    def ring(x, y):
        return 0.5 < math.hypot(x, y) < 0.85

    # Hit: a cross turned by 45 degrees.
    def turned(x, y):
        return cross((x - y) / math.sqrt(2) * 1.3, (x + y) / math.sqrt(2) * 1.3)

    shape("data/crosshair.png", 64, cross)
    shape("data/teammate.png", 64, ring)
    shape("data/hit.png", 64, turned)


def guicursor():
    # An arrow with its tip at the top left corner: the cursor's hot spot.
    def arrow(x, y):
        u, v = (x + 1) / 2, (y + 1) / 2
        head = u >= 0 and v >= 0 and u <= 0.55 and v <= 0.8 and u * 0.8 <= v * 0.55 + 1e-9 and v - u * 0.36 <= 0.8 - 0.55 * 0.36 + 0.18 * (0.55 - u)
        tail = abs((u - 0.3) - (v - 0.55) * 0.45) < 0.07 and 0.5 < v < 0.95
        return head or tail

    shape("data/guicursor.png", 64, arrow)


def damageflash():
    # Red, deeper towards the edges of the screen.
    size = 64
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            edge = min(1.0, (u * u + v * v) / 2)
            row.append((200 + 55 * edge, 0, 0, 150 + 105 * edge))
        rows.append(row)
    writepng("packages/hud/damage.png", size, size, rows, True)


# --- The HUD's icon sheet and the server browser's icons ------------------------------
# Cells of the 4 x 4 sheet "packages/hud/items.png", row by row: the armours of
# kinds 0 (blue), 1 (green) and 2 (yellow), health, the seven guns (fist,
# shotgun, chaingun, rocket launcher, rifle, grenade launcher, pistol), quad
# damage, the flags as a carrier sees them (the enemy's red, its own team's
# blue, the neutral one) and a skull. Each is a flat colour
# with a dark rim, and every shape covers its cell's centre: the program
# tests read the health, armour and gun colours there, so none is near a
# colour of the checker room (tools/makemaps.py) nor a crate's brown.
ITEMCOLOURS = [(90, 160, 255), (0, 255, 140), (255, 235, 120), (255, 30, 70),
               (200, 150, 110), (120, 130, 150), (255, 130, 0), (120, 130, 40),
               (150, 70, 200), (30, 110, 60), (40, 200, 210), (230, 60, 200),
               (170, 20, 90), (40, 60, 200), (235, 235, 235), (225, 215, 180)]


def itemshapes():
    """inside(x, y) for each cell, x and y in -1..1 with y downwards."""
    def shield(x, y):
        if y < -0.2:
            return abs(x) < 0.7 and y > -0.8
        return abs(x) < 0.7 * (1 - (y + 0.2) / 1.05) and y < 0.85

    def cross(x, y):
        return (abs(x) < 0.25 and abs(y) < 0.8) or (abs(y) < 0.25 and abs(x) < 0.8)

    def fist(x, y):
        knuckles = y < -0.2 and any(math.hypot(x - cx, y + 0.35) < 0.2 for cx in (-0.45, -0.15, 0.15, 0.45))
        return knuckles or (abs(x) < 0.62 and -0.35 < y < 0.6)

    def shotgun(x, y):
        return (-0.9 < x < 0.8 and (abs(y + 0.1) < 0.11 or abs(y - 0.1) < 0.11)) or (-0.9 < x < -0.3 and -0.1 < y < 0.55)

    def chaingun(x, y):
        return (abs(x) < 0.8 and abs(y) < 0.3) or math.hypot(x + 0.2, y) < 0.45

    def rocket(x, y):
        return (-0.85 < x < 0.4 and abs(y) < 0.25) or (0.4 <= x < 0.85 and abs(y) < 0.25 * (0.85 - x) / 0.45 + 0.02)

    def rifle(x, y):
        return (-0.95 < x < 0.95 and abs(y) < 0.1) or (-0.95 < x < -0.35 and 0 < y < 0.4) or math.hypot(x, y + 0.2) < 0.18

    def grenade(x, y):
        return math.hypot(x, y + 0.05) < 0.55 or (abs(x) < 0.15 and -0.85 < y < -0.4)

    def pistol(x, y):
        return (-0.6 < x < 0.7 and -0.35 < y < 0.05) or (-0.6 < x < -0.2 and -0.35 < y < 0.7) or math.hypot(x, y) < 0.2

    def quad(x, y):
        return abs(x) + abs(y) < 0.85

    def flag(x, y):
        return (-0.7 < x < -0.55 and -0.85 < y < 0.85) or (-0.6 < x < 0.7 and -0.8 < y < 0.2)

    def skull(x, y):
        head = math.hypot(x, (y + 0.1) * 1.1) < 0.7
        jaw = abs(x) < 0.38 and 0.3 < y < 0.8
        eyes = math.hypot(abs(x) - 0.3, y + 0.05) < 0.17
        return (head or jaw) and not eyes

    return [shield, shield, shield, cross, fist, shotgun, chaingun, rocket, rifle, grenade, pistol, quad,
            flag, flag, flag, skull]


def itemsheet():
    cell = 64
    size = 4 * cell
    rows = blank(size, size, (0, 0, 0, 0))
    for i, inside in enumerate(itemshapes()):
        colour = ITEMCOLOURS[i]
        ox, oy = (i % 4) * cell, (i // 4) * cell
        cover = coverage(cell, inside)
        for y in range(cell):
            for x in range(cell):
                c, rim, alpha = rimmed(cover, x, y, 0.8)
                if alpha <= 0:
                    continue
                # The rim is a dark shade of the colour.
                rgb = tuple((ch * c + ch * 0.25 * rim) / alpha for ch in colour)
                rows[oy + y][ox + x] = rgb + (255 * min(1.0, alpha),)
    writepng("packages/hud/items.png", size, size, rows, True)


def servericons():
    white, green, amber, red, grey = (235, 238, 242), (60, 190, 80), (240, 160, 40), (215, 50, 50), (150, 155, 165)

    def disc(colour):
        def draw(x, y):
            return colour if math.hypot(x, y) < 0.6 else None
        return draw

    def full(x, y):
        if abs(y) < 0.14 and abs(x) < 0.4:
            return white
        return red if math.hypot(x, y) < 0.6 else None

    def lock(x, y):
        if 0.3 < math.hypot(x, y + 0.15) < 0.45 and y < -0.15:
            return amber
        return amber if abs(x) < 0.5 and -0.15 <= y < 0.6 else None

    def private(x, y):
        if math.hypot(x + 0.3, y) < 0.3:
            return red if math.hypot(x + 0.3, y) > 0.12 else None
        return red if -0.05 < x < 0.75 and abs(y) < 0.1 or (0.45 < x < 0.55 and 0 < y < 0.3) else None

    def unknown(x, y):
        ring = 0.25 < math.hypot(x, y + 0.25) < 0.42 and not (y > -0.25 and x < 0)
        stem = abs(x) < 0.09 and -0.05 < y < 0.3
        dot = math.hypot(x, y - 0.52) < 0.1
        return grey if ring or stem or dot else None

    icon("server", disc(green))
    icon("serverfull", full)
    icon("serverlock", lock)
    icon("serverpriv", private)
    icon("serverunk", unknown)


# --- The scoreboard's icons -------------------------------------------------------------
# A head for each player model (the rows of game/client/playermodels.cpp), in
# plain colours and in the blue and red team colours, and the spectator's eye.
SCOREMODELS = ["mrfixit", "snoutx10k", "ogro", "inky", "captaincannon"]


def scoreheads():
    """inside(x, y) of each model's head and what marks it: (face, detail)."""
    def mrfixit(x, y):
        head = math.hypot(x, y * 1.1) < 0.62
        visor = abs(y + 0.05) < 0.12 and abs(x) < 0.45
        return head, visor

    def snout(x, y):
        head = math.hypot(x + 0.15, y + 0.1) < 0.5 or (math.hypot((x - 0.35) / 1.6, y - 0.15) < 0.25)
        eye = math.hypot(x + 0.05, y + 0.25) < 0.09
        return head, eye

    def ogro(x, y):
        head = abs(x) < 0.6 and -0.45 < y < 0.6 and math.hypot(x, (y - 0.05) * 0.8) < 0.68
        horns = any(math.hypot(x - s * 0.55, y + 0.6) < 0.16 for s in (-1, 1))
        brow = abs(y + 0.15) < 0.08 and abs(x) < 0.45
        return head or horns, brow

    def inky(x, y):
        head = math.hypot(x, y + 0.2) < 0.5 or (y >= -0.2 and y < 0.75 and abs(x) < 0.5
                                                and math.cos((x + 0.5) * 12) > -0.2)
        eyes = any(math.hypot(x - s * 0.2, y + 0.3) < 0.1 for s in (-1, 1))
        return head, eyes

    def captain(x, y):
        head = math.hypot(x, y * 1.05) < 0.58
        helmet = y < -0.1 and math.hypot(x, y) < 0.7 and not math.hypot(x, y) < 0.5
        strap = abs(y - 0.05) < 0.07 and abs(x) < 0.5
        return head or helmet, strap or helmet

    return [mrfixit, snout, ogro, inky, captain]


def scoreicons():
    tints = {"": (205, 190, 160), "_blue": (70, 110, 235), "_red": (225, 60, 55)}
    for name, inside in zip(SCOREMODELS, scoreheads()):
        for suffix, tint in tints.items():
            dark = tuple(c // 3 for c in tint)

            def draw(x, y, inside=inside, tint=tint, dark=dark):
                face, detail = inside(x, y)
                if not face:
                    return None
                return dark if detail else tint
            icon(name + suffix, draw)

    def eye(x, y):
        r = math.hypot(x, y)
        if math.hypot(x, y * 2.2) >= 0.75:
            return None
        if r < 0.16:
            return (20, 24, 30)
        return (90, 170, 120) if r < 0.33 else (235, 238, 242)
    icon("spectator", eye)


# --- Blend brushes: greyscale shapes, 0 where they paint fully, 255 outside -------------
# The editor takes the first byte of each pixel; the brush configuration
# (data/brush.cfg) names them.
def blendbrushes():
    def brush(name, size, value):
        rows = []
        for y in range(size):
            row = []
            for x in range(size):
                v = value((x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1)
                row.append((v, v, v))
            rows.append(row)
        writepng("packages/brushes/%s.png" % name, size, size, rows, False)

    def softcircle(x, y):
        r = math.hypot(x, y)
        return 255 if r >= 1 else 255 * (1 - (math.cos(r * math.pi) + 1) / 2)

    def hardcircle(x, y):
        return 0 if math.hypot(x, y) < 0.9 else 255

    def square(x, y):
        return 0

    for size in (16, 32, 64):
        brush("circle_soft_%d" % size, size, softcircle)
        brush("circle_hard_%d" % size, size, hardcircle)
        brush("square_%d" % size, size, square)


# --- The radar of the team modes ------------------------------------------------------
def radarframe():
    # A ring around the mini-map disc: the disc fills 450 of the frame's 486
    # units, so the ring's inner edge sits at 450 / 486 of its radius. The
    # inside stays clear for the map to show through.
    size = 256
    inner, outer = 450 / 486, 0.985
    cover = coverage(size, lambda x, y: inner <= math.hypot(x, y) <= outer)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            c = cover[y][x]
            u, v = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
            light = 0.75 + 0.25 * (-u - v) / 2 ** 0.5
            row.append((90 * light, 110 * light, 120 * light, 255 * c))
        rows.append(row)
    writepng("packages/hud/radar.png", size, size, rows, True)


def tinted(path, size, inside, colour):
    """A shape in a colour with a dark rim, on a clear ground."""
    cover = coverage(size, inside)
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            c, rim, alpha = rimmed(cover, x, y, 0.5)
            k = c / alpha if alpha > 0 else 0
            row.append(tuple(ch * k for ch in colour) + (255 * alpha,))
        rows.append(row)
    writepng(path, size, size, rows, True)


def radarblips():
    blue, red, grey, neutral = (60, 120, 255), (255, 60, 50), (150, 150, 150), (240, 230, 200)

    def dot(x, y):
        return math.hypot(x, y) < 0.8

    # A teammate: an arrow pointing up the texture, as the radar turns it.
    def arrow(x, y):
        return (y > -0.9 and y < 0.5 and abs(x) < (y + 0.9) * 0.55) or (abs(x) < 0.25 and 0.4 <= y < 0.85)

    def deadarrow(x, y):
        return arrow(x, y) and not (abs(x) < 0.12 and -0.3 < y < 0.7)

    # A flag: pole at the left with its foot at the bottom, cloth at the top.
    def flag(x, y):
        return (-0.7 < x < -0.5 and -0.9 < y < 0.9) or (-0.5 <= x < 0.7 and -0.9 < y < -0.1 and x < 0.7 - 0.2 * abs(y + 0.5))

    # A skull: a round head with two eyes and a jaw.
    def skull(x, y):
        head = math.hypot(x, (y + 0.15) * 1.1) < 0.7
        jaw = abs(x) < 0.38 and 0.3 < y < 0.8
        eyes = math.hypot(abs(x) - 0.28, y + 0.15) < 0.16
        return (head or jaw) and not eyes

    for name, colour in (("blue", blue), ("red", red), ("grey", grey), ("neutral", neutral)):
        tinted("packages/hud/blip_%s.png" % name, 32, dot, colour)
    for name, colour in (("blue", blue), ("red", red)):
        tinted("packages/hud/blip_%s_alive.png" % name, 32, arrow, colour)
        tinted("packages/hud/blip_%s_dead.png" % name, 32, deadarrow, tuple(c // 2 for c in colour))
        tinted("packages/hud/blip_%s_skull.png" % name, 32, skull, colour)
    for name, colour in (("blue", blue), ("red", red), ("neutral", neutral)):
        tinted("packages/hud/blip_%s_flag.png" % name, 64, flag, colour)


def main(root=ROOT):
    global OUT
    OUT = root
    blendbrushes()
    notexture()
    background()
    backgrounddetail()
    backgrounddecal()
    logo("data/logo.png", 512)
    logo("data/logo_1024.png", 1024)
    frame("data/mapshot_frame.png", 256, 256, 256, 256, 6, None)
    frame("data/loading_frame.png", 512, 64, 512, 52, 4, (10, 30, 36, 200))
    loadingbar()
    guiskin()
    guioverlay()
    guislider()
    icons()
    servericons()
    scoreicons()
    itemsheet()
    crosshairs()
    guicursor()
    damageflash()
    radarframe()
    radarblips()
    return 0


if __name__ == "__main__":
    sys.exit(main(*commandline("makeimages.py [ROOT]", 1)))
