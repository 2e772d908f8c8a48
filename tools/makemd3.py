#!/usr/bin/env python3
"""Writes MD3 model files (and a model folder's skin and md3.cfg) for tests.

    python3 tools/makemd3.py FOLDER [--frames N] [--colour RRGGBB] [--cfg TEXT] [--noskin]

makes FOLDER/tris.md3, a cube of edge 64 (in file units of 1/64: 4096)
centred on the origin, whose frames move it along +x by 16 units each, with
one tag "tag_weapon" per frame at the cube's centre; FOLDER/skin.png of one
colour; and FOLDER/md3.cfg holding TEXT when given. md3file() is also used by
makefuzzcorpus.py for the reader's seeds.
"""
import argparse
import os
import struct

from generated import pngbytes

MAGIC = b"IDP3"
VERSION = 15


def name64(text):
    data = text.encode() if isinstance(text, str) else text
    return data[:64].ljust(64, b"\0")


def surfacebytes(surface, frames):
    """One surface: name, per-frame vertices (x, y, z, packed normal) in file
    units, texture coordinates and triangles (three indices each)."""
    verts, uvs, tris = surface["verts"], surface["uvs"], surface["tris"]
    numverts = len(uvs)
    assert len(verts) == frames * numverts
    ofstris = 108
    ofsshaders = ofstris + 12 * len(tris)
    ofsuvs = ofsshaders
    ofsverts = ofsuvs + 8 * numverts
    size = ofsverts + 8 * len(verts)
    head = MAGIC + name64(surface["name"]) + struct.pack(
        "<10i", 0, frames, 0, numverts, len(tris), ofstris, ofsshaders, ofsuvs, ofsverts, size)
    body = b"".join(struct.pack("<3i", *t) for t in tris)
    body += b"".join(struct.pack("<2f", *uv) for uv in uvs)
    body += b"".join(struct.pack("<3hH", *v) for v in verts)
    return head + body


def tagbytes(tag):
    name, origin, axes = tag
    return name64(name) + struct.pack("<3f", *origin) + b"".join(struct.pack("<3f", *a) for a in axes)


def md3file(frames, surfaces, tags=(), version=VERSION):
    """The whole file: tags (frames x tags per frame, frame-major) right after
    the header, then the surfaces."""
    tagcount = len(tags) // frames if frames else 0
    tagdata = b"".join(tagbytes(t) for t in tags)
    surfdata = [surfacebytes(s, frames) for s in surfaces]
    ofstags = 108
    ofssurfaces = ofstags + len(tagdata)
    end = ofssurfaces + sum(len(s) for s in surfdata)
    head = MAGIC + struct.pack("<i", version) + name64("model") + struct.pack(
        "<9i", 0, frames, tagcount, len(surfaces), 0, 108, ofstags, ofssurfaces, end)
    return head + tagdata + b"".join(surfdata)


CUBEFACES = [  # outward normal axis and sign, then two in-face axes in counter-clockwise order
    (0, 1, 1, 2), (0, -1, 2, 1), (1, 1, 2, 0), (1, -1, 0, 2), (2, 1, 0, 1), (2, -1, 1, 0)]


def cubesurface(frames, half=2048, step=1024):
    """A cube split per face (4 vertices, 2 triangles each), moved by step
    along x in every frame."""
    uvs, tris, base = [], [], []
    for axis, sign, u, v in CUBEFACES:
        first = len(base)
        for cu, cv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            p = [0, 0, 0]
            p[axis] = sign * half
            p[u] = cu * half
            p[v] = cv * half
            base.append(p)
            uvs.append(((cu + 1) / 2, (cv + 1) / 2))
        tris += [(first, first + 1, first + 2), (first, first + 2, first + 3)]
    verts = []
    for f in range(frames):
        for p in base:
            verts.append((p[0] + f * step, p[1], p[2], 0))
    return {"name": "cube", "verts": verts, "uvs": uvs, "tris": tris}


def cubemodel(frames):
    tags = [("tag_weapon", (f * 16.0, 0.0, 0.0), ((1, 0, 0), (0, 1, 0), (0, 0, 1))) for f in range(frames)]
    return md3file(frames, [cubesurface(frames)], tags)


def skinfile(width, height, colour):
    """An RGB image of one colour."""
    return pngbytes(width, height, 2, (b"\0" + bytes(colour) * width) * height)


def writefile(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("--frames", type=int, default=2)
    parser.add_argument("--colour", default="ff0000")
    parser.add_argument("--cfg")
    parser.add_argument("--noskin", action="store_true")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    writefile(os.path.join(args.folder, "tris.md3"), cubemodel(args.frames))
    if not args.noskin:
        colour = bytes.fromhex(args.colour)
        writefile(os.path.join(args.folder, "skin.png"), skinfile(8, 8, colour))
    if args.cfg is not None:
        writefile(os.path.join(args.folder, "md3.cfg"), (args.cfg + "\n").encode())


if __name__ == "__main__":
    main()
