#!/usr/bin/env python3
"""Draws the animated light pattern that water casts onto the world:
packages/caustics/caust00.png .. caust31.png, 128 x 128 grey PNGs.

Each image is the bright network where two interfering wave fields cross
zero. Every wave has a whole number of periods across the image, so the
pattern tiles, and a whole number of periods over the 32 images, so the
animation loops without a jump. Fixed parameters: the same files on every run.
Run from anywhere: python3 tools/makecaustics.py [ROOT]
(into ROOT/packages/caustics, the source tree's when ROOT is left out).
"""
import math
import os

from generated import commandline, pngbytes

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SIZE = 128
FRAMES = 32

# (periods along x, periods along y, periods over the loop, amplitude, phase)
FIELDS = [
    [(2, 1, 1, 1.0, 0.3), (-1, 3, -1, 0.8, 1.9), (3, -2, 2, 0.6, 4.1), (1, 4, -1, 0.45, 2.6)],
    [(-3, 1, -1, 1.0, 5.2), (2, 3, 1, 0.75, 0.8), (-1, -4, 2, 0.55, 3.4), (4, 1, -2, 0.4, 1.1)],
]
RIDGE = 0.42   # how far from a zero crossing (in field units) the light reaches
SHARPNESS = 2.6


def writegreypng(path, size, rows):
    """rows: size rows of size grey values 0..255."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        raw.extend(row)
    with open(path, "wb") as f:
        f.write(pngbytes(size, size, 0, raw))


def spatialphases(field):
    """Per wave, the phase of every pixel (row-major)."""
    out = []
    for kx, ky, _, _, phase in field:
        out.append([2 * math.pi * (kx * x + ky * y) / SIZE + phase for y in range(SIZE) for x in range(SIZE)])
    return out


def ridge(value):
    """Brightest where the field crosses zero, dark away from it."""
    d = min(1.0, abs(value) / RIDGE)
    return (1.0 - d) ** SHARPNESS


def frame(t, phases):
    total = [0.0] * (SIZE * SIZE)
    for field, fieldphases in zip(FIELDS, phases):
        values = [0.0] * (SIZE * SIZE)
        for (_, _, kt, amp, _), wave in zip(field, fieldphases):
            shift = 2 * math.pi * kt * t / FRAMES
            for i, p in enumerate(wave):
                values[i] += amp * math.cos(p + shift)
        for i, v in enumerate(values):
            total[i] += ridge(v)
    rows = []
    for y in range(SIZE):
        row = total[y * SIZE:(y + 1) * SIZE]
        rows.append([max(0, min(255, int(round(20 + 235 * min(1.0, v * 0.8))))) for v in row])
    return rows


def main(root=ROOT):
    outdir = os.path.join(root, "packages", "caustics")
    os.makedirs(outdir, exist_ok=True)
    phases = [spatialphases(field) for field in FIELDS]
    for t in range(FRAMES):
        writegreypng(os.path.join(outdir, "caust%02d.png" % t), SIZE, frame(t, phases))


if __name__ == "__main__":
    main(*commandline("makecaustics.py [ROOT]", 1))
