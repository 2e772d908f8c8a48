#!/usr/bin/env python3
"""Draws the textures of decals and blob shadows, grey RGBA PNGs:
packages/particles/scorch.png  a burnt patch, dark with a ragged soft edge;
packages/particles/blood.png   a 2 x 2 sheet of splats (white marks what is
                               darkened), each a blot with droplets;
packages/particles/bullet.png  a hole: dark centre, a lighter rim, neutral
                               grey (128) outside for the overbright blend;
packages/particles/blob.png    black with alpha falling off from the centre.
Fixed seeds: the same files on every run.
Run from anywhere: python3 tools/makeeffects.py
"""
import math
import os

from generated import commandline, lcg, pngbytes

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


def main():
    outdir = os.path.join(ROOT, "packages", "particles")
    os.makedirs(outdir, exist_ok=True)
    writergba(os.path.join(outdir, "scorch.png"), 64, scorch(64))
    writergba(os.path.join(outdir, "blood.png"), 128, blood(128))
    writergba(os.path.join(outdir, "bullet.png"), 32, bullet(32))
    writergba(os.path.join(outdir, "blob.png"), 64, blob(64))


if __name__ == "__main__":
    commandline("makeeffects.py")
    main()
