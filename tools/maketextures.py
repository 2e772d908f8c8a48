#!/usr/bin/env python3
"""Draws the world textures that every map starts with and the texture
script that defines their slots (data/default_map_settings.cfg).

Each material is a height field drawn from simple shapes and a seeded
generator, so the output is the same on every run. From it come three
256 x 256 PNGs under packages/textures/: the colour ("<name>.png"), the
normal map ("<name>_nm.png", from the height's slopes, wrapping at the edges
so the texture tiles) and the specular map ("<name>_spec.png", grey).
The water and lava slots get their own images: the water's surface, fall,
normal and du/dv maps of both, and lava's top and fall. The sky gets a sky
box (six JPEG faces under packages/skyboxes/, "skyboxes/day"), a cloud
layer with alpha ("textures/clouds.png") and grass an RGBA blade image for
autograss ("textures/grass.png").
Run from anywhere: python3 tools/maketextures.py [ROOT] (into ROOT/packages and
ROOT/data, the source tree's when ROOT is left out).
"""
import math
import os
import random

from generated import commandline, pngbytes

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZE = 256


def writepng(path, size, rows, channels):
    """rows: size rows of size pixels, each a tuple of channels ints 0..255."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw.extend(max(0, min(255, int(round(c)))) for c in px)
    with open(path, "wb") as f:
        f.write(pngbytes(size, size, {1: 0, 3: 2, 4: 6}[channels], raw))


class valuenoise:
    """Smooth noise that tiles over SIZE pixels at the given cell count."""

    def __init__(self, seed, cells):
        rng = random.Random(seed)
        self.cells = cells
        self.grid = [[rng.random() for _ in range(cells)] for _ in range(cells)]

    def at(self, x, y):
        fx = x * self.cells / SIZE
        fy = y * self.cells / SIZE
        ix, iy = int(math.floor(fx)), int(math.floor(fy))
        tx, ty = fx - ix, fy - iy
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        c = self.cells
        g = self.grid
        a = g[iy % c][ix % c] * (1 - tx) + g[iy % c][(ix + 1) % c] * tx
        b = g[(iy + 1) % c][ix % c] * (1 - tx) + g[(iy + 1) % c][(ix + 1) % c] * tx
        return a * (1 - ty) + b * ty


def fractal(seed):
    layers = [valuenoise(seed + i, 4 << i) for i in range(4)]
    return lambda x, y: sum(l.at(x, y) / (1 << i) for i, l in enumerate(layers)) / 1.875


def bevel(d, width):
    """Height rising from 0 at an edge to 1 at width pixels in."""
    return min(1.0, max(0.0, d / width))


def bricks():
    rng = random.Random(11)
    noise = fractal(100)
    rows, cols, mortar = 8, 4, 3
    bh, bw = SIZE // rows, SIZE // cols
    tints = [[rng.uniform(0.8, 1.15) for _ in range(cols)] for _ in range(rows)]
    color, height, specular = [], [], []
    for y in range(SIZE):
        crow, hrow, srow = [], [], []
        r = y // bh
        for x in range(SIZE):
            sx = (x + (bw // 2 if r % 2 else 0)) % SIZE
            c = sx // bw
            dx, dy = sx % bw, y % bh
            edge = min(dx, bw - 1 - dx, dy, bh - 1 - dy) - mortar
            n = noise(x, y)
            if edge < 0:
                g = 150 + 40 * n
                crow.append((g, g * 0.95, g * 0.88))
                hrow.append(0.1 * n)
                srow.append(12)
            else:
                t = tints[r][c] * (0.8 + 0.35 * n)
                crow.append((160 * t, 70 * t, 50 * t))
                hrow.append(0.5 + 0.5 * bevel(edge, 3) + 0.15 * n)
                srow.append(40 + 30 * n)
        color.append(crow)
        height.append(hrow)
        specular.append(srow)
    return color, height, specular


def tiles():
    rng = random.Random(12)
    noise = fractal(200)
    cells, grout = 4, 4
    tw = SIZE // cells
    tints = [[rng.uniform(0.9, 1.05) for _ in range(cells)] for _ in range(cells)]
    color, height, specular = [], [], []
    for y in range(SIZE):
        crow, hrow, srow = [], [], []
        for x in range(SIZE):
            dx, dy = x % tw, y % tw
            edge = min(dx, tw - 1 - dx, dy, tw - 1 - dy) - grout // 2
            n = noise(x, y)
            if edge < 0:
                g = 90 + 30 * n
                crow.append((g, g, g * 0.95))
                hrow.append(0.0)
                srow.append(10)
            else:
                t = tints[y // tw][x // tw] * (0.95 + 0.1 * n)
                crow.append((215 * t, 205 * t, 180 * t))
                hrow.append(0.6 + 0.4 * bevel(edge, 4) + 0.03 * n)
                srow.append(170 + 40 * n)
        color.append(crow)
        height.append(hrow)
        specular.append(srow)
    return color, height, specular


def planks():
    rng = random.Random(13)
    grain = valuenoise(300, 8)
    rows, gap = 8, 2
    ph = SIZE // rows
    # Each row of planks is cut at its own places.
    cuts = [sorted(rng.sample(range(16, SIZE - 16, 8), 2)) for _ in range(rows)]
    tints = [[rng.uniform(0.85, 1.1) for _ in range(3)] for _ in range(rows)]
    phases = [rng.uniform(0, 6.28) for _ in range(rows)]
    color, height, specular = [], [], []
    for y in range(SIZE):
        crow, hrow, srow = [], [], []
        r = y // ph
        dy = y % ph
        for x in range(SIZE):
            piece = sum(1 for c in cuts[r] if x >= c)
            dxs = [abs(x - c) for c in cuts[r]] + [x, SIZE - 1 - x]
            edge = min(min(dxs), dy, ph - 1 - dy) - gap // 2
            g = 0.5 + 0.5 * math.sin(y * 0.9 + 6 * grain.at(x, y) + phases[r] + piece)
            if edge < 0:
                crow.append((40, 25, 15))
                hrow.append(0.0)
                srow.append(5)
            else:
                t = tints[r][piece] * (0.8 + 0.25 * g)
                crow.append((150 * t, 100 * t, 60 * t))
                hrow.append(0.7 + 0.3 * bevel(edge, 2) - 0.05 * g)
                srow.append(50 + 30 * g)
        color.append(crow)
        height.append(hrow)
        specular.append(srow)
    return color, height, specular


def metal():
    rng = random.Random(14)
    brushed = [rng.random() for _ in range(SIZE)]
    noise = fractal(400)
    panel, seam = 128, 2
    rivets = [(x, y) for px in (0, panel) for py in (0, panel)
              for x, y in ((px + 10, py + 10), (px + panel - 10, py + 10), (px + 10, py + panel - 10),
                           (px + panel - 10, py + panel - 10))]
    color, height, specular = [], [], []
    for y in range(SIZE):
        crow, hrow, srow = [], [], []
        for x in range(SIZE):
            dx, dy = x % panel, y % panel
            edge = min(dx, panel - 1 - dx, dy, panel - 1 - dy) - seam // 2
            n = noise(x, y)
            b = 0.7 * brushed[y] + 0.3 * n
            h = 0.6 + 0.4 * bevel(edge, 3) if edge >= 0 else 0.0
            for rx, ry in rivets:
                d = math.hypot(x - rx, y - ry)
                if d < 5:
                    h = max(h, 1.0 + 0.4 * math.sqrt(1 - (d / 5) ** 2))
            g = 120 + 40 * b if edge >= 0 else 50
            crow.append((g * 0.95, g, g * 1.05))
            hrow.append(h)
            srow.append(200 + 40 * b if edge >= 0 else 30)
        color.append(crow)
        height.append(hrow)
        specular.append(srow)
    return color, height, specular


def sky():
    noise = fractal(500)
    rows = []
    for y in range(SIZE):
        t = y / (SIZE - 1)
        row = []
        for x in range(SIZE):
            c = max(0.0, noise(x, y) - 0.55) * 2
            base = (70 + 90 * t, 120 + 80 * t, 200 + 40 * t)
            row.append(tuple(b + (255 - b) * c for b in base))
        rows.append(row)
    return rows


SKYFACE = 128


def skydirection(side, s, t):
    """The direction through texel (s, t) (0..1) of a sky box face, as the
    renderer lays the faces out, so that neighbouring faces meet without seams."""
    a, b = 2 * s - 1, 2 * t - 1
    return {"lf": (-1, a, -b), "rt": (1, -a, -b), "ft": (-a, -1, -b), "bk": (a, 1, -b),
            "dn": (-b, -a, -1), "up": (b, -a, 1)}[side]


def skycolour(d):
    x, y, z = d
    length = math.sqrt(x * x + y * y + z * z)
    elevation = math.asin(z / length)
    azimuth = math.atan2(y, x)
    hills = 0.06 + 0.035 * math.sin(3 * azimuth + 1) + 0.02 * math.sin(7 * azimuth + 2) + 0.01 * math.sin(13 * azimuth)
    if elevation < 0:
        return (78, 92, 70)
    if elevation < hills:
        shade = 0.75 + 0.25 * elevation / hills
        return (92 * shade, 118 * shade, 96 * shade)
    u = min(1.0, elevation / (math.pi / 2)) ** 0.6
    horizon, zenith = (205, 222, 240), (58, 112, 205)
    return tuple(h + (z2 - h) * u for h, z2 in zip(horizon, zenith))


def skyface(side):
    rows = []
    for y in range(SKYFACE):
        t = (y + 0.5) / SKYFACE
        rows.append([skycolour(skydirection(side, (x + 0.5) / SKYFACE, t)) for x in range(SKYFACE)])
    return rows


def clouds():
    noise = fractal(900)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            c = max(0.0, min(1.0, (noise(x, y) - 0.45) * 3))
            row.append((255, 255, 255, 255 * c))
        rows.append(row)
    return rows


def grassblades():
    """Blades on a transparent ground: tapering green strokes of varied
    height and lean, darker at the root; premultiplied by the loader."""
    rng = random.Random(77)
    rows = [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]
    for _ in range(90):
        root = rng.uniform(0, SIZE)
        height = rng.uniform(0.45, 0.98) * SIZE
        lean = rng.uniform(-0.25, 0.25)
        width = rng.uniform(2.5, 5)
        green = (rng.uniform(50, 90), rng.uniform(130, 190), rng.uniform(30, 60))
        for y in range(int(SIZE - height), SIZE):
            up = (SIZE - y) / height
            centre = root + lean * (SIZE - y) * up
            half = width * (1 - up) / 2 + 0.5
            shade = 0.6 + 0.4 * up
            for x in range(int(centre - half), int(centre + half) + 1):
                rows[y][x % SIZE] = tuple(c * shade for c in green) + (255,)
    return rows


def normalmap(height, strength):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            sx = (height[y][(x + 1) % SIZE] - height[y][(x - 1) % SIZE]) * strength
            sy = (height[(y + 1) % SIZE][x] - height[(y - 1) % SIZE][x]) * strength
            nx, ny, nz = -sx, -sy, 1.0
            length = math.sqrt(nx * nx + ny * ny + nz * nz)
            row.append(tuple(127.5 + 127.5 * v / length for v in (nx, ny, nz)))
        rows.append(row)
    return rows


def ripples(seed, stretch):
    """A tiling height field of ripples; stretch > 1 draws them out along y
    (the way a fall runs)."""
    noise = fractal(seed)
    waves = valuenoise(seed + 50, 8)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            yy = (y / stretch) % SIZE if stretch > 1 else y
            h = 0.6 * noise(x, int(yy)) + 0.4 * math.sin(2 * math.pi * (x / SIZE * 4 + waves.at(x, y)))
            row.append(h)
        rows.append(row)
    return rows


def dudvmap(height):
    """The slopes of a height field as offsets around the middle grey: red
    the x slope, green the y slope, blue 0."""
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            sx = height[y][(x + 1) % SIZE] - height[y][(x - 1) % SIZE]
            sy = height[(y + 1) % SIZE][x] - height[(y - 1) % SIZE][x]
            row.append((127.5 + 400 * sx, 127.5 + 400 * sy, 0))
        rows.append(row)
    return rows


def tinted(height, dark, light):
    lo, hi = min(map(min, height)), max(map(max, height))
    rows = []
    for row in height:
        out = []
        for h in row:
            t = (h - lo) / (hi - lo)
            out.append(tuple(d + (l - d) * t for d, l in zip(dark, light)))
        rows.append(out)
    return rows


def liquids():
    """The water slot's six images (surface, fall, the surface's normal and
    du/dv maps, the fall's normal and du/dv maps) and the lava slot's two
    (top, fall); the script lines of both slots."""
    water, fall = ripples(600, 1), ripples(700, 4)
    images = [("water", tinted(water, (20, 70, 80), (70, 140, 150)), 3), ("waterfall", tinted(fall, (60, 120, 130), (200, 230, 235)), 3),
              ("water_nm", normalmap(water, 6.0), 3), ("water_dudv", dudvmap(water), 3),
              ("waterfall_nm", normalmap(fall, 6.0), 3), ("waterfall_dudv", dudvmap(fall), 3)]
    lava = ripples(800, 1)
    images += [("lava", tinted(lava, (120, 20, 0), (255, 170, 30)), 3), ("lavafall", tinted(ripples(900, 4), (140, 30, 0), (255, 140, 20)), 3)]
    lines = 'texture water "textures/water.png"\n' + "".join('texture 1 "textures/%s.png"\n' % n for n in
                                                              ("waterfall", "water_nm", "water_dudv", "waterfall_nm", "waterfall_dudv"))
    lines += 'texture lava "textures/lava.png" 0 0 0 2\ntexture 1 "textures/lavafall.png" 0 0 0 2\n'
    return images, lines


MATERIALS = [("bricks", bricks, 4.0), ("tiles", tiles, 3.0), ("planks", planks, 3.0), ("metal", metal, 3.0)]

SCRIPT = """// Texture slots every map starts with (made by tools/maketextures.py); a
// map's own configuration adds its textures after these.
// Slot 0 is the sky, slot 1 the wall that new geometry gets.
setshader stdworld
texture 0 "textures/sky.png"
%s"""


def main(root=ROOT):
    folder = os.path.join(root, "packages", "textures")
    os.makedirs(folder, exist_ok=True)
    writepng(os.path.join(folder, "sky.png"), SIZE, sky(), 3)
    lines = []
    for name, draw, strength in MATERIALS:
        color, height, specular = draw()
        writepng(os.path.join(folder, name + ".png"), SIZE, color, 3)
        writepng(os.path.join(folder, name + "_nm.png"), SIZE, normalmap(height, strength), 3)
        writepng(os.path.join(folder, name + "_spec.png"), SIZE, [[(v,) for v in row] for row in specular], 1)
        lines.append('texture 0 "textures/%s.png"\ntexture n "textures/%s_nm.png"\ntexture s "textures/%s_spec.png"\n'
                     % (name, name, name))
    images, liquidlines = liquids()
    for name, rows, channels in images:
        writepng(os.path.join(folder, name + ".png"), SIZE, rows, channels)
    lines.append(liquidlines)
    writepng(os.path.join(folder, "clouds.png"), SIZE, clouds(), 4)
    writepng(os.path.join(folder, "grass.png"), SIZE, grassblades(), 4)
    from makeimages import writejpeg
    skies = os.path.join(root, "packages", "skyboxes")
    os.makedirs(skies, exist_ok=True)
    for side in ("lf", "rt", "ft", "bk", "dn", "up"):
        writejpeg(os.path.join(skies, "day_%s.jpg" % side), SKYFACE, SKYFACE, skyface(side))
    import mapmodels  # after the textures: it draws its skins with writepng
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    with open(os.path.join(root, "data", "default_map_settings.cfg"), "w") as f:
        f.write(SCRIPT % "".join(lines) + mapmodels.slotlines())


if __name__ == "__main__":
    main(*commandline("maketextures.py [ROOT]", 1))
