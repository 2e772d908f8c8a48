#!/usr/bin/env python3
"""Writes the decorative map models under packages/models/mapmodels/ and
holds the MD2 and OBJ writers they are made with.

    python3 tools/mapmodels.py [ROOT]

ROOT is the folder whose packages/models/mapmodels receives them: the source
tree's when left out (tools/makemodels.py runs this too).
The obj models (pillar, lamp, tree, rock, crate, bigcrate) are still
meshes; the md2 models (fan, banner) animate through their md2.cfg, which
binds their frames to the "mapmodel" animation. Every folder gets a skin.png.
SLOTS lists the folders in slot order: tools/maketextures.py writes their
map-model slots after the texture slots of data/default_map_settings.cfg.
Later models are appended, never inserted, so maps keep their numbers.
Files are in model units: the model load scales them by a quarter.
"""
import math
import os
import random
import re
import struct

from generated import commandline
from maketextures import writepng

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SLOTS = ["pillar", "lamp", "tree", "rock", "crate", "bigcrate", "fan", "banner"]
# The md3 map models of the single-player modes, written by tools/makemodels.py;
# their slots follow these.
MD3SLOTS = ["box", "barrel", "platform", "elevator", "door"]
SKINSIZE = 64


# --- MD2 ---------------------------------------------------------------------------------

def md2normals():
    """The format's normal table, as the program's reader holds it."""
    with open(os.path.join(ROOT, "engine", "model", "md2.cpp")) as f:
        text = f.read()
    body = text[text.index("normaltable[NUMNORMALS][3] = {"):]
    body = body[:body.index("};")]
    return [tuple(float(n) for n in m) for m in re.findall(r"\{ ([-0-9.]+)f, ([-0-9.]+)f, ([-0-9.]+)f \}", body)]


def nearestnormal(table, n):
    length = math.sqrt(sum(c * c for c in n)) or 1.0
    n = [c / length for c in n]
    return max(range(len(table)), key=lambda i: sum(a * b for a, b in zip(table[i], n)))


def vertexnormals(positions, triangles):
    """Area-weighted sums of the faces' normals at each vertex."""
    sums = [[0.0, 0.0, 0.0] for _ in positions]
    for a, b, c in triangles:
        pa, pb, pc = positions[a], positions[b], positions[c]
        u = [pb[k] - pa[k] for k in range(3)]
        v = [pc[k] - pa[k] for k in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        for i in (a, b, c):
            for k in range(3):
                sums[i][k] += n[k]
    return [s if any(s) else [0.0, 0.0, 1.0] for s in sums]


def md2file(frames, commands, version=8, normals=None):
    """frames: per frame the file vertices (x, y, z; z up). commands: (fan,
    [(s, t, vertex), ...]) strips or fans, triangles counter-clockwise seen
    from outside. Positions are stored in bytes scaled per frame."""
    table = normals or md2normals()
    numverts = len(frames[0]) if frames else 0
    tris = []
    for fan, corners in commands:
        idx = [c[2] for c in corners]
        for i in range(len(idx) - 2):
            if fan:
                tris.append((idx[0], idx[i + 1], idx[i + 2]))
            elif i % 2:
                tris.append((idx[i], idx[i + 2], idx[i + 1]))
            else:
                tris.append((idx[i], idx[i + 1], idx[i + 2]))
    framesize = 40 + 4 * numverts
    framedata = b""
    for k, verts in enumerate(frames):
        lo = [min(v[i] for v in verts) for i in range(3)]
        hi = [max(v[i] for v in verts) for i in range(3)]
        scale = [(hi[i] - lo[i]) / 255.0 or 1.0 for i in range(3)]
        norms = vertexnormals(verts, tris)
        framedata += struct.pack("<6f", *scale, *lo) + ("frame%d" % k).encode().ljust(16, b"\0")
        for v, n in zip(verts, norms):
            q = [max(0, min(255, int(round((v[i] - lo[i]) / scale[i])))) for i in range(3)]
            framedata += bytes(q + [nearestnormal(table, n)])
    words = b""
    for fan, corners in commands:
        words += struct.pack("<i", -len(corners) if fan else len(corners))
        for s, t, vert in corners:
            words += struct.pack("<ffi", s, t, vert)
    words += struct.pack("<i", 0)
    ofsframes = 68
    ofscmds = ofsframes + len(framedata)
    end = ofscmds + len(words)
    head = b"IDP2" + struct.pack("<16i", version, SKINSIZE, SKINSIZE, framesize, 0, numverts, 0, len(tris),
                                 len(words) // 4, len(frames), 68, 68, 68, ofsframes, ofscmds, end)
    return head + framedata + words


# --- OBJ ---------------------------------------------------------------------------------

class objmesh:
    """Polygons with a texture coordinate per corner, y up, corners
    counter-clockwise seen from outside."""

    def __init__(self):
        self.positions, self.texcoords, self.faces = [], [], []

    def polygon(self, points, uvs):
        first = len(self.positions)
        self.positions += points
        self.texcoords += uvs
        self.faces.append([first + i for i in range(len(points))])

    def text(self, group="body"):
        lines = ["# made by tools/mapmodels.py"]
        lines += ["v %.4f %.4f %.4f" % tuple(p) for p in self.positions]
        lines += ["vt %.4f %.4f" % tuple(t) for t in self.texcoords]
        lines.append("g " + group)
        for face in self.faces:
            lines.append("f " + " ".join("%d/%d" % (i + 1, i + 1) for i in face))
        return "\n".join(lines) + "\n"


def prism(mesh, sides, radius, y0, y1, top=True, bottom=True, radius1=None, twist=0.0):
    """A column of sides faces around the y axis; radius1 narrows its top
    (0 makes a cone)."""
    r1 = radius if radius1 is None else radius1
    ring = lambda r, y: [(r * math.cos(twist + 2 * math.pi * i / sides), y, -r * math.sin(twist + 2 * math.pi * i / sides))
                         for i in range(sides)]
    lo, hi = ring(radius, y0), ring(r1, y1)
    for i in range(sides):
        j = (i + 1) % sides
        u0, u1 = i / sides, (i + 1) / sides
        if r1 > 0:
            mesh.polygon([lo[i], lo[j], hi[j], hi[i]], [(u0, 0), (u1, 0), (u1, 1), (u0, 1)])
        else:
            mesh.polygon([lo[i], lo[j], hi[i]], [(u0, 0), (u1, 0), ((u0 + u1) / 2, 1)])
    flat = lambda p, r: (0.5 + p[0] / (2 * r), 0.5 + p[2] / (2 * r))
    if top and r1 > 0:
        mesh.polygon(hi, [flat(p, r1) for p in hi])
    if bottom:
        mesh.polygon(lo[::-1], [flat(p, radius) for p in lo[::-1]])


def box(mesh, lo, hi):
    prism4 = [(lo[0], lo[2]), (hi[0], lo[2]), (hi[0], hi[2]), (lo[0], hi[2])]
    # Sides counter-clockwise seen from outside (y up, right-handed).
    for i in range(4):
        (x0, z0), (x1, z1) = prism4[i], prism4[(i + 1) % 4]
        mesh.polygon([(x0, lo[1], z0), (x0, hi[1], z0), (x1, hi[1], z1), (x1, lo[1], z1)],
                     [(0, 0), (0, 1), (1, 1), (1, 0)])
    mesh.polygon([(x, hi[1], z) for x, z in prism4[::-1]], [(0, 0), (0, 1), (1, 1), (1, 0)])
    mesh.polygon([(x, lo[1], z) for x, z in prism4], [(0, 0), (1, 0), (1, 1), (0, 1)])


def pillar():
    m = objmesh()
    box(m, (-28, 0, -28), (28, 12, 28))
    prism(m, 8, 20, 12, 180, top=False, bottom=False)
    box(m, (-28, 180, -28), (28, 192, 28))
    return m


def lamp():
    m = objmesh()
    box(m, (-12, 0, -12), (12, 6, 12))
    prism(m, 6, 6, 6, 140, top=False, bottom=False)
    box(m, (-14, 140, -14), (14, 164, 14))
    prism(m, 4, 18, 164, 176, radius1=0, bottom=True, twist=math.pi / 4)
    return m


def tree():
    m = objmesh()
    prism(m, 6, 8, 0, 80, top=False, bottom=True)
    prism(m, 8, 48, 56, 160, radius1=0)
    prism(m, 8, 34, 112, 208, radius1=0, twist=math.pi / 8)
    return m


def rock():
    """A once-subdivided icosahedron pushed in and out by a seeded generator."""
    t = (1 + math.sqrt(5)) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
             (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    verts = [tuple(c / math.sqrt(1 + t * t) for c in v) for v in verts]
    middle = {}

    def mid(a, b):
        key = (min(a, b), max(a, b))
        if key not in middle:
            p = [(verts[a][k] + verts[b][k]) / 2 for k in range(3)]
            length = math.sqrt(sum(c * c for c in p))
            verts.append(tuple(c / length for c in p))
            middle[key] = len(verts) - 1
        return middle[key]

    split = []
    for a, b, c in faces:
        ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
        split += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
    rng = random.Random(7)
    bumps = [0.8 + 0.35 * rng.random() for _ in verts]
    points = [(v[0] * 40 * bumps[i], (v[1] * 0.7 + 0.6) * 40 * bumps[i], v[2] * 36 * bumps[i]) for i, v in enumerate(verts)]
    m = objmesh()
    for face in split:
        # The icosahedron's faces wind clockwise seen from outside in these axes.
        face = face[::-1]
        m.polygon([points[i] for i in face], [(0.5 + verts[i][0] / 2, 0.5 + verts[i][2] / 2) for i in face])
    return m


def crate(half):
    m = objmesh()
    box(m, (-half, 0, -half), (half, 2 * half, half))
    return m


# --- MD2 models ----------------------------------------------------------------------------

def boxcorners(lo, hi):
    """The 8 corners of a box (z up) and its 6 faces as fans of 4 corners
    (counter-clockwise seen from outside), each corner with a texture
    coordinate."""
    corners = [(x, y, z) for z in (lo[2], hi[2]) for y in (lo[1], hi[1]) for x in (lo[0], hi[0])]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    uv = [(0, 0), (1, 0), (1, 1), (0, 1)]
    return corners, [[(uv[k][0], uv[k][1], q[k]) for k in range(4)] for q in quads]


def turned(p, angle):
    c, s = math.cos(angle), math.sin(angle)
    return (p[0] * c - p[1] * s, p[0] * s + p[1] * c, p[2])


def fan(frames=8):
    """A post with four blades on top, turning a quarter turn over the
    frames (the blades look the same after a quarter turn)."""
    post, postfaces = boxcorners((-6, -6, 0), (6, 6, 96))
    blade, bladefaces = boxcorners((6, -6, 90), (64, 6, 94))
    commands = [(True, f) for f in postfaces]
    for b in range(4):
        base = len(post) + 8 * b
        commands += [(True, [(s, t, v + base - 0) for s, t, v in f]) for f in bladefaces]
    result = []
    for k in range(frames):
        verts = list(post)
        for b in range(4):
            verts += [turned(p, b * math.pi / 2 + k * (math.pi / 2) / frames) for p in blade]
        result.append(verts)
    return md2file(result, commands)


def banner(frames=8, columns=8, rows=6):
    """A pole and a cloth hanging from it in the xz plane, waving along x."""
    pole, polefaces = boxcorners((-4, -4, 0), (4, 4, 192))
    commands = [(True, f) for f in polefaces]
    width, top, height = 72.0, 184.0, 96.0
    base = len(pole)
    index = lambda i, j: base + j * (columns + 1) + i
    # One strip per row of the cloth, both sides: front, then the back.
    for j in range(rows):
        front, back = [], []
        for i in range(columns + 1):
            u = i / columns
            front += [(u, j / rows, index(i, j)), (u, (j + 1) / rows, index(i, j + 1))]
            back += [(u, (j + 1) / rows, index(i, j + 1)), (u, j / rows, index(i, j))]
        commands += [(False, front), (False, back)]
    result = []
    for k in range(frames):
        phase = 2 * math.pi * k / frames
        verts = list(pole)
        for j in range(rows + 1):
            for i in range(columns + 1):
                x = 4 + width * i / columns
                wave = 10.0 * (i / columns) * math.sin(phase - 2.0 * i / columns * math.pi)
                verts.append((x, wave, top - height * j / rows))
        result.append(verts)
    return md2file(result, commands)


# --- Skins ---------------------------------------------------------------------------------

def skin(base, dark, pattern):
    rows = []
    for y in range(SKINSIZE):
        row = []
        for x in range(SKINSIZE):
            row.append(dark if pattern(x, y) else base)
        rows.append(row)
    return rows


SKINS = {
    "pillar": ((178, 170, 150), (140, 132, 116), lambda x, y: y % 16 == 0),
    "lamp": ((60, 62, 70), (230, 210, 120), lambda x, y: y < 12),
    "tree": ((52, 120, 48), (92, 64, 36), lambda x, y: y < 16),
    "rock": ((120, 116, 110), (96, 92, 88), lambda x, y: (x * 7 + y * 13) % 11 < 3),
    "crate": ((150, 104, 56), (104, 70, 36), lambda x, y: x < 4 or y < 4 or x > 59 or y > 59 or abs(x - y) < 3),
    "bigcrate": ((120, 110, 70), (80, 72, 44), lambda x, y: x < 4 or y < 4 or x > 59 or y > 59 or x % 16 < 2),
    "fan": ((150, 156, 170), (90, 96, 110), lambda x, y: x < 8),
    "banner": ((170, 30, 40), (230, 200, 60), lambda x, y: 24 < y < 40),
}


def writefile(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def slotlines():
    """The map-model slots of the default map settings."""
    return "// Map-model slots (made by tools/mapmodels.py); new ones are appended.\n" + "".join(
        'mmodel "mapmodels/%s"\n' % name for name in SLOTS + MD3SLOTS)


def main(root=ROOT):
    objs = {"pillar": pillar(), "lamp": lamp(), "tree": tree(), "rock": rock(), "crate": crate(32),
            "bigcrate": crate(48)}
    md2s = {"fan": (fan(), "md2anim mapmodel 0 8 10\n"), "banner": (banner(), "md2anim mapmodel 0 8 8\n")}
    for name in SLOTS:
        folder = os.path.join(root, "packages", "models", "mapmodels", name)
        os.makedirs(folder, exist_ok=True)
        if name in objs:
            writefile(os.path.join(folder, "tris.obj"), objs[name].text().encode())
        else:
            data, cfg = md2s[name]
            writefile(os.path.join(folder, "tris.md2"), data)
            writefile(os.path.join(folder, "md2.cfg"), cfg.encode())
        base, dark, pattern = SKINS[name]
        writepng(os.path.join(folder, "skin.png"), SKINSIZE, skin(base, dark, pattern), 3)


if __name__ == "__main__":
    main(*commandline("mapmodels.py [ROOT]", 1))
