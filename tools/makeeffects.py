#!/usr/bin/env python3
"""Draws the textures of decals, blob shadows and particles.

Decals and blob shadows, grey RGBA PNGs:
packages/particles/scorch.png  a burnt patch, dark with a ragged soft edge;
packages/particles/blood.png   a 2 x 2 sheet of splats (white marks what is
                               darkened), each a blot with droplets;
packages/particles/bullet.png  a hole: dark centre, a lighter rim, neutral
                               grey (128) outside for the overbright blend;
packages/particles/blob.png    black with alpha falling off from the centre.

Particles, RGBA PNGs (the grey ones are tinted by the particle's colour):
smoke.png and steam.png        soft lumpy puffs;
flames.png                     a 2 x 2 sheet of flame tongues;
ball1.png, ball2.png, ball3.png glowing balls, orange, blue and green;
explosion.png, plasma.png      fiery and bluish swirls wrapped on fireballs;
spark.png                      a four-pointed glint;
snow.png                       a 2 x 2 sheet of flakes;
base.png                       a soft white disc;
lensflares.png                 a 4 x 4 sheet: cells 0-5 rings and discs,
                               cells 6-15 sparkles turned step by step.
Particles, JPEGs on black (drawn adding light):
flare.jpg                      a streak, bright along its middle;
lightning.jpg                  a jagged bolt along u, repeating in u;
muzzleflash1.jpg .. 3          star bursts of three shapes.
Fixed seeds: the same files on every run.
Run from anywhere: python3 tools/makeeffects.py [ROOT]
(into ROOT/packages/particles, the source tree's when ROOT is left out).
"""
import math
import os

from generated import commandline, lcg, pngbytes
from makeimages import writejpeg

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def writergba(path, size, pixel):
    """pixel(x, y) gives (grey, alpha) for every pixel of a square image."""
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            g, a = pixel(x, y)
            g = max(0, min(255, int(round(g))))
            a = max(0, min(255, int(round(a))))
            raw.extend((g, g, g, a))
    with open(path, "wb") as f:
        f.write(pngbytes(size, size, 6, raw))


def smoothstep(e0, e1, v):
    t = max(0.0, min(1.0, (v - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def wobble(rng, count):
    """A ragged edge: radius factors at count angles, read around the circle."""
    values = [0.75 + 0.25 * rng.next() for _ in range(count)]

    def at(angle):
        f = (angle / (2 * math.pi) % 1.0) * count
        i = int(f)
        t = f - i
        return values[i % count] * (1 - t) + values[(i + 1) % count] * t
    return at


def scorch(size):
    rng = lcg(0x5C0C)
    edge = wobble(rng, 24)
    c = (size - 1) / 2.0

    def pixel(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        r = math.hypot(dx, dy) / edge(math.atan2(dy, dx))
        return 20 + 40 * r, 255 * (1 - smoothstep(0.55, 1.0, r))
    return pixel


def splat(rng, size):
    """One splat of a sheet cell: a blot and a few droplets, white on black."""
    edge = wobble(rng, 16)
    c = (size - 1) / 2.0
    drops = []
    for _ in range(5):
        a = rng.next() * 2 * math.pi
        d = 0.55 + 0.3 * rng.next()
        drops.append((c + math.cos(a) * d * c, c + math.sin(a) * d * c, (0.05 + 0.07 * rng.next()) * c))

    def pixel(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        r = math.hypot(dx, dy) / (0.6 * edge(math.atan2(dy, dx)))
        v = 1 - smoothstep(0.8, 1.0, r)
        for px, py, pr in drops:
            v = max(v, 1 - smoothstep(0.7 * pr, pr, math.hypot(x - px, y - py)))
        return 255 * v, 255 * v
    return pixel


def blood(size):
    rng = lcg(0xB100D)
    half = size // 2
    cells = [splat(rng, half) for _ in range(4)]

    def pixel(x, y):
        cell = cells[(1 if x >= half else 0) + (2 if y >= half else 0)]
        return cell(x % half, y % half)
    return pixel


def bullet(size):
    c = (size - 1) / 2.0

    def pixel(x, y):
        r = math.hypot(x - c, y - c) / c
        if r < 0.3:
            return 24, 255
        rim = 1 - smoothstep(0.3, 0.5, r)
        return 128 + 40 * rim, 255 * (1 - smoothstep(0.6, 1.0, r))
    return pixel


def blob(size):
    c = (size - 1) / 2.0

    def pixel(x, y):
        r = math.hypot(x - c, y - c) / c
        return 0, 255 * (1 - smoothstep(0.0, 1.0, r)) ** 1.5
    return pixel


def writecolour(path, width, height, pixel):
    """pixel(x, y) gives (r, g, b, a) for every pixel."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(max(0, min(255, int(round(c)))) for c in pixel(x, y))
    with open(path, "wb") as f:
        f.write(pngbytes(width, height, 6, raw))


def valuenoise(rng, cells):
    """Smooth noise over a square repeating every `cells` grid steps:
    at(u, v) with u, v in 0..1 gives 0..1."""
    grid = [[rng.next() for _ in range(cells)] for _ in range(cells)]

    def at(u, v):
        fx, fy = (u % 1.0) * cells, (v % 1.0) * cells
        ix, iy = int(fx), int(fy)
        tx, ty = smoothstep(0, 1, fx - ix), smoothstep(0, 1, fy - iy)
        a = grid[iy % cells][ix % cells] * (1 - tx) + grid[iy % cells][(ix + 1) % cells] * tx
        b = grid[(iy + 1) % cells][ix % cells] * (1 - tx) + grid[(iy + 1) % cells][(ix + 1) % cells] * tx
        return a * (1 - ty) + b * ty
    return at


def fractal(rng, octaves=4, cells=4):
    layers = [valuenoise(rng, cells << i) for i in range(octaves)]

    def at(u, v):
        total, weight, w = 0.0, 0.0, 1.0
        for layer in layers:
            total += layer(u, v) * w
            weight += w
            w *= 0.5
        return total / weight
    return at


def puff(seed, size, lumps, softness, brightness):
    """A grey cloud: a soft disc whose density the noise breaks up."""
    noise = fractal(lcg(seed))
    c = (size - 1) / 2.0

    def pixel(x, y):
        r = math.hypot(x - c, y - c) / c
        n = noise(x / size, y / size)
        density = (1 - smoothstep(0.3 * softness, 1.0, r + 0.35 * (n - 0.5) * lumps)) * (0.55 + 0.6 * n)
        g = brightness * (0.8 + 0.2 * n)
        return g, g, g, 255 * min(1.0, density)
    return pixel


def sheet(size, cells):
    """Four cell drawers on a 2 x 2 sheet: pixel(x, y) of the whole image."""
    half = size // 2

    def pixel(x, y):
        return cells[(1 if x >= half else 0) + (2 if y >= half else 0)](x % half, y % half)
    return pixel


def flame(rng, size):
    """A tongue of flame pointing up, white where it is dense."""
    noise = fractal(rng, 3, 3)
    lean = (rng.next() - 0.5) * 0.3

    def pixel(x, y):
        u, v = x / (size - 1), y / (size - 1)  # v: 0 top, 1 bottom
        h = 1 - v
        width = 0.42 * math.sqrt(max(0.0, 1 - h)) * (0.6 + 0.4 * smoothstep(0.0, 0.25, h))
        dx = abs(u - 0.5 - lean * h * h)
        n = noise(u, v * 0.7)
        edge = width * (0.8 + 0.5 * n)
        a = 1 - smoothstep(0.55 * edge, edge + 1e-6, dx)
        a *= smoothstep(0.0, 0.15, v) * (1 - smoothstep(0.85, 1.0, v) * 0.6)
        g = 200 + 55 * (1 - dx / (edge + 1e-6))
        return g, g, g, 255 * max(0.0, a)
    return pixel


def glowball(colour, size):
    c = (size - 1) / 2.0

    def pixel(x, y):
        r = math.hypot(x - c, y - c) / c
        core = 1 - smoothstep(0.0, 0.45, r)
        glow = (1 - smoothstep(0.2, 1.0, r)) ** 2
        k = [min(255.0, ch * glow + 255 * core * 0.8) for ch in colour]
        return k[0], k[1], k[2], 255 * glow
    return pixel


def swirl(seed, size, hot, cool):
    """A seamless fiery texture: the noise picks a colour from cool to hot."""
    noise = fractal(lcg(seed), 4, 4)

    def pixel(x, y):
        n = noise(x / size, y / size)
        t = smoothstep(0.3, 0.8, n)
        rgb = [cool[i] + (hot[i] - cool[i]) * t for i in range(3)]
        return rgb[0], rgb[1], rgb[2], 255
    return pixel


def star(points, size, sharp, turn=0.0):
    """A glint of `points` rays around a bright core, white with alpha."""
    c = (size - 1) / 2.0

    def pixel(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx) + turn
        ray = abs(math.cos(a * points / 2)) ** sharp
        v = max((1 - smoothstep(0.0, 0.25, r)), ray * (1 - smoothstep(0.0, 1.0, r)) ** 1.5)
        return 255, 255, 255, 255 * v
    return pixel


def flake(rng, size):
    arms = 6
    turn = rng.next() * math.pi
    c = (size - 1) / 2.0

    def pixel(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx) + turn
        sector = (a % (2 * math.pi / arms)) - math.pi / arms
        across = abs(math.sin(sector)) * r
        arm = (1 - smoothstep(0.04, 0.1, across)) * (1 - smoothstep(0.6, 0.8, r))
        v = max(arm, 1 - smoothstep(0.1, 0.2, r))
        return 255, 255, 255, 255 * v
    return pixel


def lensflarecell(cell, size):
    """Cells 0-5: discs and rings of several widths; 6-15: sparkles."""
    c = (size - 1) / 2.0
    if cell >= 6:
        return star(4 + 2 * (cell % 2), size, 24, (cell - 6) * math.pi / 20)
    shapes = [(0.0, 0.9, 0.3), (0.0, 0.9, 0.05), (0.75, 0.9, 0.04), (0.5, 0.8, 0.08), (0.0, 0.5, 0.2), (0.85, 0.95, 0.02)]
    inner, outer, soft = shapes[cell]

    def pixel(x, y):
        r = math.hypot(x - c, y - c) / c
        v = smoothstep(inner - soft, inner, r) if inner > 0 else 1.0
        v *= 1 - smoothstep(outer - soft, outer + 1e-6, r)
        if inner == 0:
            v *= 0.6 + 0.4 * (1 - r)
        return 255, 255, 255, 255 * v
    return pixel


def lensflares(size):
    cell = size // 4
    cells = [lensflarecell(i, cell) for i in range(16)]

    def pixel(x, y):
        return cells[(y // cell) * 4 + x // cell](x % cell, y % cell)
    return pixel


def rgbrows(width, height, pixel):
    return [[pixel(x, y) for x in range(width)] for y in range(height)]


def streak(x, y, w, h):
    """The tape texture: brightest along the middle row, fading to the ends."""
    v = abs(y / (h - 1) * 2 - 1)
    u = x / (w - 1)
    k = (1 - smoothstep(0.0, 1.0, v)) ** 2 * (0.6 + 0.4 * math.sin(u * math.pi))
    return (255 * k, 230 * k, 170 * k)


def bolt(w, h):
    """A jagged bright line across v that repeats along u."""
    rng = lcg(0x1161)
    knots = [(rng.next() - 0.5) * 0.5 for _ in range(8)]

    def centre(u):
        f = (u % 1.0) * len(knots)
        i = int(f)
        t = f - i
        return 0.5 + knots[i % len(knots)] * (1 - t) + knots[(i + 1) % len(knots)] * t

    def pixel(x, y):
        d = abs(y / (h - 1) - centre(x / w))
        core = 1 - smoothstep(0.0, 0.06, d)
        glow = (1 - smoothstep(0.0, 0.35, d)) ** 2
        return (180 * glow + 75 * core, 200 * glow + 55 * core, 255 * glow)
    return pixel


def muzzleflash(points, size, stretch):
    c = (size - 1) / 2.0

    def pixel(x, y):
        dx, dy = (x - c) / c, (y - c) / c * stretch
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx)
        ray = abs(math.cos(a * points / 2)) ** 6
        v = max(1 - smoothstep(0.0, 0.35, r), ray * (1 - smoothstep(0.1, 1.0, r)))
        return (255 * min(1.0, v * 1.2), 200 * v, 90 * v * v)
    return pixel


def particles(outdir):
    grey = lambda f: writecolour(os.path.join(outdir, f[0]), f[1], f[1], f[2])
    grey(("smoke.png", 64, puff(0x5A0E, 64, 1.0, 1.0, 200)))
    grey(("steam.png", 64, puff(0x57EA, 64, 0.6, 1.6, 240)))
    rng = lcg(0xF1A3)
    grey(("flames.png", 128, sheet(128, [flame(rng, 64) for _ in range(4)])))
    for name, colour in (("ball1.png", (255, 150, 40)), ("ball2.png", (60, 120, 255)), ("ball3.png", (60, 255, 90))):
        grey((name, 64, glowball(colour, 64)))
    grey(("explosion.png", 128, swirl(0xE8, 128, (255, 240, 150), (170, 40, 0))))
    grey(("plasma.png", 128, swirl(0x9A, 128, (220, 240, 255), (20, 60, 200))))
    grey(("spark.png", 32, star(4, 32, 16)))
    rng = lcg(0x5E0)
    grey(("snow.png", 64, sheet(64, [flake(rng, 32) for _ in range(4)])))
    grey(("base.png", 32, glowball((255, 255, 255), 32)))
    grey(("lensflares.png", 256, lensflares(256)))
    writejpeg(os.path.join(outdir, "flare.jpg"), 64, 32, rgbrows(64, 32, lambda x, y: streak(x, y, 64, 32)))
    writejpeg(os.path.join(outdir, "lightning.jpg"), 128, 32, rgbrows(128, 32, bolt(128, 32)))
    for i, (points, stretch) in enumerate(((6, 1.0), (8, 1.4), (5, 0.8))):
        writejpeg(os.path.join(outdir, "muzzleflash%d.jpg" % (i + 1)), 64, 64,
                  rgbrows(64, 64, muzzleflash(points, 64, stretch)))


def main(root=ROOT):
    outdir = os.path.join(root, "packages", "particles")
    os.makedirs(outdir, exist_ok=True)
    writergba(os.path.join(outdir, "scorch.png"), 64, scorch(64))
    writergba(os.path.join(outdir, "blood.png"), 128, blood(128))
    writergba(os.path.join(outdir, "bullet.png"), 32, bullet(32))
    writergba(os.path.join(outdir, "blob.png"), 64, blob(64))
    particles(outdir)


if __name__ == "__main__":
    main(*commandline("makeeffects.py [ROOT]", 1))
