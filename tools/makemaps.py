#!/usr/bin/env python3
"""Writes test maps of every map-file version the reader takes, straight from
the format tables, together with the dump the reader must give after loading.

    makemaps.py OUTDIR [--large NODES | --room | --modelroom | --mapmodelroom | --itemroom | --effectsroom |
                        --spmaps | --gallery | --flagmaps | --collectmap | --capture | --pvsbench | --arena |
                        --courtyard | --twinforts | --bastions]

For each version V it writes OUTDIR/packages/base/genV.ogz and genV.txt. The
text is what the test dump of a loaded map prints: the world size, every
entity (types and yaws as the upgrade gives them), the vslots, the texture
history, every octree node with its faces, materials and stored face
vertices, the lightmap pages and the sizes of the visibility and blend-map
sections. It also writes writer33.ogz: a version 33 map in exactly the
form the program's own writer gives (every entity typed, only the title as
a variable, vslots and merged face surfaces as the writer stores them), so
that saving it again reproduces its bytes. With --large it writes OUTDIR/packages/base/large.ogz instead: a
version 33 map of at least NODES nodes for the load benchmark. With --room
it writes only the checker room: OUTDIR/packages/base/checkerroom.ogz, its
configuration checkerroom.cfg and its flat-colour checker textures under
OUTDIR/packages/textures/, and the same room lit: litroom.ogz and
litroom.cfg, whose floor takes its light from one lightmap page of a known
gradient. With --modelroom it writes the same room as modelroom.ogz with
map-model entities, and a configuration that also declares three map-model
slots. With --mapmodelroom it writes the room as mapmodelroom.ogz with one
crate of the default map-model slots standing on the floor ahead of the
player start. With --itemroom it writes itemroom.ogz: the room with a health
boost, shells, a teleport with its destination and a jump pad. With
--effectsroom it writes effectsroom.ogz: the room with one particles entity
of each effect ahead of the player start, and a light. With --spmaps
it writes the single-player maps that ship: spkeep.ogz (classic: monsters,
boxes, barrels, a platform, an elevator, a door and an exit) and
spinvasion.ogz (the invasion), the room in the default textures, each with
the health, armour and ammunition its monsters call for, and torches and
lamps, but no lightmaps: tools/lightmaps.py lights them. With
--gallery it writes the free-for-all map that ships, gallery.ogz: the same
room with one item of every type and four player starts. With --flagmaps
it writes the flag maps that ship, flagrun.ogz and holdout.ogz. With
--capture it writes the capture maps that ship, basecapture.ogz and
baseregen.ogz: the room with four bases and four player starts. With
--collectmap it writes the skull collector map that ships, skullyard.ogz:
the room with a base for each team and player starts tagged by team. These
shipped rooms come with a waypoint file each, a grid over the floor. Every plain run also writes the visibility test maps pvssealed.ogz
(two rooms sealed by a wall, water at two heights) and pvsrooms.ogz (rooms
joined by corridors and doorways, water at two heights, a waterfall), and
matroom.ogz (a lava pool, a water pool, a glass wall and a waterfall); with
--pvsbench it writes only the benchmark's larger rooms map, pvsbench.ogz.
With --arena it writes the bots' arena, arena.ogz, drawn from a layout of
rooms, a yard and a raised terrace (one item of every type, player starts,
a jump pad, two teleporters), its configuration and its waypoint file
arena.wpt. With --courtyard it writes the free-for-all map that ships first,
courtyard.ogz, its configuration and its waypoint file: lower rooms, a
courtyard with grass and a pool, and a raised terrace with rooms;
tools/mappicture.py takes its loading picture, courtyard.jpg. With
--twinforts it writes the map of the team modes with objectives,
twinforts.ogz, its configuration and its waypoint file: two raised forts with a flag each
facing across a yard with pillars and a raised platform, five bases, and
player starts tagged by team and untagged. With --bastions it writes the
second such map, bastions.ogz, its configuration and its waypoint file: two
raised bastions with a flag each, walkways along the edges above lanes, and
a hall in the middle.
The maps drawn from a layout (the arena, the courtyard, the twin forts and
the bastions) are defined in tools/layoutmaps.py; they carry lights and sun
settings but no lightmaps: tools/lightmaps.py lights them.
"""

import gzip
import os
import random
import struct
import sys

from generated import commandline
from layoutmaps import (ARENA_CONFIG, BASTION_CONFIG, COURT_CONFIG, FORT_CONFIG, LAMP_COLOUR, TORCH_FLAME, TORCH_LIGHT,
                        WAYPOINT_LIFT, arenalayout, bastionslayout, courtyardlayout, twinfortslayout, waypointfile,
                        writelayout)
from mapformat import BASE, FLAG, LIGHT, MAT_WATER, PARTICLES, PLAYERSTART, Out, mapheader

VERSIONS = [33, 32, 31, 30, 29, 28, 26, 25, 24, 20, 17, 16, 14, 13, 12, 11, 10, 9, 7, 6, 5]

# Corners of each face of a full node, 0 or 8 per axis, in winding order.
FACECOORDS = [
    [(0, 8, 8), (0, 8, 0), (0, 0, 0), (0, 0, 8)],
    [(8, 8, 8), (8, 0, 8), (8, 0, 0), (8, 8, 0)],
    [(8, 0, 8), (0, 0, 8), (0, 0, 0), (8, 0, 0)],
    [(0, 8, 0), (0, 8, 8), (8, 8, 8), (8, 8, 0)],
    [(0, 0, 0), (0, 8, 0), (8, 8, 0), (8, 0, 0)],
    [(0, 0, 8), (8, 0, 8), (8, 8, 8), (0, 8, 8)],
]
COLUMNAXIS = [2, 0, 1]
ROWAXIS = [1, 2, 0]

# Shapes as 12 edge bytes that the reader's repair keeps: faces pushed in.
SHAPES = [
    bytes([0x80] * 8 + [0x40] * 4),                    # top pushed down to half height
    bytes([0x82] * 4 + [0x80] * 8),                    # low x face pushed in by 2
    bytes([0x80] * 8 + [0x80, 0x80, 0x40, 0x40]),      # a slope along y
    bytes([0x80] * 4 + [0x60] * 4 + [0x80] * 4),       # high y face pushed in by 2
]

FACE_SOLID = 0x80808080


def cmod(a, b):
    """C remainder: the sign of the dividend."""
    r = abs(a) % b
    return -r if a < 0 else r


def upgradeentity(t, a1, v):
    """The type and first attribute of an entity read from a version v map."""
    if v <= 10 and t > 6:
        t += 1
    if v <= 12 and t > 7:
        t += 1
    renumbered = False
    if v <= 14 and 2 <= t <= 16:
        if t == 16:
            t = 2
            renumbered = True
        else:
            t += 1
    if not renumbered:
        if v <= 20 and t > 3:
            t += 1
        if v <= 21 and t > 4:
            t += 1
        if v <= 22 and t > 5:
            t += 1
        if v <= 23 and t > 6:
            t += 1
    t &= 0xFF
    # The engine's map models and player starts, then the game's yawed types.
    if v <= 30 and t in (2, 3, 20, 21, 25, 26, 27, 28, 29, 30):
        a1 = cmod(a1 + 180, 360)
    if v <= 31 and t in (2, 26, 27, 28, 29):
        a1 = (cmod(cmod(a1, 360) + 360, 360) + 7) // 15 * 15
    return t, a1


def convertmaterialbyte(m):
    return ((m & 7) << 2) | ((m << 2) & 0x60) | ((m << 3) & 0x700)


OLDMATERIALS = [0, 4, 64, 76, 32, 264, 96, 256]


def oldmaterialbyte(m):
    return OLDMATERIALS[m] if m < 8 else 0


def fmt(x):
    return '%.2f' % x


class Map:
    """A map as the reader must hold it, written in the form of one version."""

    def __init__(self, version, seed, writerform=False):
        self.v = version
        self.writerform = writerform
        self.firstleaf = True
        self.rnd = random.Random(seed)
        self.size = 1024
        self.ents = []      # stored (x, y, z, a1..a5, type)
        self.expected = []  # lines of the dump
        self.nodes = 0

    # --- the octree -------------------------------------------------------------

    def texture(self):
        if self.writerform:
            return self.rnd.randrange(0, 6)
        return self.rnd.randrange(0, 250 if self.v <= 13 else 3000)

    def material(self):
        """(stored value, material in memory) for this version, or (None, 0)."""
        v = self.v
        if v <= 6 or self.rnd.random() < 0.6:
            return None, 0
        if v <= 26:
            b = self.rnd.choice([1, 2, 3, 5, 6, 7, 9])
            return b, oldmaterialbyte(b)
        if v <= 32:
            b = self.rnd.choice([1, 2, 3, 0x08, 0x10, 0x18, 0x20, 0x80, 0x21])
            return b, convertmaterialbyte(b)
        m = self.rnd.choice([4, 8, 12, 32, 64, 96, 256, 1024, 4 | 1024, 5])
        return m, m

    def leafcontent(self, depth):
        r = self.rnd.random()
        if r < 0.3:
            return 'empty', None
        if r < 0.55 or self.v <= 8:
            return 'solid', None
        return 'shaped', self.rnd.choice(SHAPES)

    def writenode(self, out, o, size, depth, surfaces):
        self.nodes += 1
        x, y, z = o
        if depth < 3 and size > 16 and self.rnd.random() < 0.35:
            out.byte(0)
            self.expected.append('node %d %d %d %d children' % (x, y, z, size))
            half = size // 2
            for i in range(8):
                co = (x + (half if i & 1 else 0), y + (half if i & 2 else 0), z + (half if i & 4 else 0))
                self.writenode(out, co, half, depth + 1, surfaces)
            return
        kind, edges = self.leafcontent(depth)
        tex = [self.texture() for _ in range(6)]
        if self.writerform and self.firstleaf:
            # The variants are met in index order, and the last base is used:
            # renumbering the vslots changes nothing.
            tex = [6, 7, 0, 1, 2, 5]
        self.firstleaf = False
        stored, mat = self.material()
        if kind == 'empty':
            words = (0, 0, 0)
        elif kind == 'solid':
            words = (FACE_SOLID,) * 3
        else:
            words = struct.unpack('<3I', edges)
        v = self.v
        # Maps of versions 7 to 11 had the x and z axes exchanged.
        fw, ft = list(words), list(tex)
        if 7 <= v <= 11:
            fw[0], fw[2] = fw[2], fw[0]
            ft[0], ft[4] = ft[4], ft[0]
            ft[1], ft[5] = ft[5], ft[1]
        code = {'empty': 1, 'solid': 2, 'shaped': 3}[kind]
        withsurf = surfaces and kind == 'solid' and v >= 32 and not self.surfacedone
        merged = 0x22 if withsurf and self.writerform else 0
        if v >= 32:
            if stored is not None:
                code |= 0x40
            if merged:
                code |= 0x80
            if withsurf:
                code |= 0x20
        out.byte(code)
        if kind == 'shaped':
            out.raw(struct.pack('<3I', *fw))
        for t in ft:
            if v <= 13:
                out.byte(t)
            else:
                out.u16(t)
        if v <= 6:
            out.raw(b'\0\0\0')
        elif v <= 31:
            mask = 0x80 if stored is not None else 0
            out.byte(mask)
            if stored is not None:
                out.byte(stored)
        else:
            if stored is not None:
                if v == 32:
                    out.byte(stored)
                else:
                    out.u16(stored)
            if merged:
                out.byte(merged)
        line = 'node %d %d %d %d leaf %08x %08x %08x tex %s mat %d merged %d' % (
            x, y, z, size, words[0], words[1], words[2], ' '.join(str(t) for t in tex), mat, merged)
        self.expected.append(line)
        if withsurf:
            self.surfacedone = True
            if self.writerform:
                self.writermerged(out, o, size)
            else:
                self.writesurfaces(out, o, size)

    def corners(self, o, size, face):
        vo = [8 * (c & 0xFFF) for c in o]
        return [tuple(c[k] * size + vo[k] for k in range(3)) for c in FACECOORDS[face]]

    def writesurfaces(self, out, o, size):
        """Five faces of a solid leaf, each stored in another encoding."""
        faces = []  # (orientation, lm0, lm1, vertmask, vertinfo, data writer, vertices)
        vo = [8 * (c & 0xFFF) for c in o]

        # Bottom: corners, lightmap coordinates per vertex.
        c = self.corners(o, size, 4)
        uv = [(100, 200), (300, 200), (300, 400), (100, 400)]
        verts = [(p[0], p[1], p[2], u, vv, 0) for p, (u, vv) in zip(c, uv)]

        def bottom(out, uv=uv):
            for u, vv in uv:
                out.u16(u)
                out.u16(vv)
        faces.append((4, 7, 0, 0x40, 0x20 | 4, bottom, verts))

        # Top: positions and coordinates both as rectangles, coordinates from vertex 1.
        d, C, R = 2, COLUMNAXIS[2], ROWAXIS[2]
        depth = vo[2] + 8 * size
        c1, r1, c2, r2 = vo[C] + 8, vo[R] + 16, vo[C] + 8 * size - 8, vo[R] + 8 * size - 16
        pts = [(c1, r1), (c1, r2), (c2, r2), (c2, r1)]
        pos = []
        for cc, rr in pts:
            p = [0, 0, 0]
            p[C], p[R], p[d] = cc, rr, depth
            pos.append(tuple(p))
        ua, va, ub, vb = 1000, 2000, 3000, 4000  # vertices 1 and 3
        uvs = [(ub, va), (ua, va), (ua, vb), (ub, vb)]
        verts = [(p[0], p[1], p[2], u, vv, 0) for p, (u, vv) in zip(pos, uvs)]

        def top(out):
            for val in (c1, r1, c2, r2):
                out.u16(val)
            for val in (ua, va, ub, vb):
                out.u16(val)
        faces.append((5, 8, 0, 0x04 | 0x01 | 0x40 | 0x02 | 0x10, 0x20 | 4, top, verts))

        # Low x: corners, one normal for all.
        c = self.corners(o, size, 0)
        verts = [(p[0], p[1], p[2], 0, 0, 1234) for p in c]

        def lowx(out):
            out.u16(1234)
        faces.append((0, 9, 0, 0x80 | 0x08, 0x20 | 4, lowx, verts))

        # High x: a second vertex set for a blended face.
        c = self.corners(o, size, 1)
        first = [(10, 20), (30, 40), (50, 60), (70, 80)]
        second = [(11, 21), (31, 41), (51, 61), (71, 81)]
        verts = [(p[0], p[1], p[2], u, vv, 0) for p, (u, vv) in zip(c, first)]
        verts += [(p[0], p[1], p[2], u, vv, 0) for p, (u, vv) in zip(c, second)]

        def highx(out):
            for u, vv in first + second:
                out.u16(u)
                out.u16(vv)
        faces.append((1, 10, 11, 0x40, 0x80 | 0x60 | 4, highx, verts))

        # Low y: a triangle, the face's second one: corners 0, 2, 3.
        c = self.corners(o, size, 2)
        verts = [(p[0], p[1], p[2], 0, 0, 0) for p in (c[0], c[2], c[3])]
        faces.append((2, 12, 0, 0x02, 0x20 | 3, lambda out: None, verts))

        faces.sort(key=lambda f: f[0])
        total = sum(len(f[6]) for f in faces)
        mask = 0
        for f in faces:
            mask |= 1 << f[0]
        out.byte(mask)
        out.byte(total)
        offset = 0
        lines = []
        for o_, lm0, lm1, m, info, writer, verts in faces:
            out.raw(bytes([lm0, lm1, m, info]))
            writer(out)
            lines.append('  face %d lm %d %d first %d info %d' % (o_, lm0, lm1, offset, info))
            for vx in verts:
                lines.append('    v %d %d %d %d %d %d' % vx)
            offset += len(verts)
        self.expected.extend(lines)

    def writermerged(self, out, o, size):
        """Faces of a solid leaf as the writer stores them: merged faces 1 and
        5 with stored positions, face 0 with a lightmap and no vertices."""
        vo = [8 * (c & 0xFFF) for c in o]
        lines = []
        out.byte(0x23)
        out.byte(8 + 4)
        # Face 0: a lightmap id alone.
        out.raw(bytes([9, 0, 0, 0x20]))
        lines.append('  face 0 lm 9 0 first 0 info 32')
        # Face 1 (high x): a merged quad that is no rectangle, one normal,
        # lightmap coordinates per vertex and a second set for blending.
        C, R = COLUMNAXIS[0], ROWAXIS[0]
        depth = vo[0] + 8 * size
        pts = [(vo[C] + 8, vo[R] + 8), (vo[C] + 8, vo[R] + 40), (vo[C] + 64, vo[R] + 56), (vo[C] + 64, vo[R] + 8)]
        first = [(10, 20), (30, 40), (50, 61), (70, 80)]
        second = [(11, 21), (31, 41), (51, 62), (71, 81)]
        out.raw(bytes([10, 11, 0x04 | 0x08 | 0x40 | 0x80, 0x80 | 0x60 | 4]))
        out.u16(777)
        for (cc, rr), (u, vv) in zip(pts, first):
            out.u16(cc)
            out.u16(rr)
            out.u16(u)
            out.u16(vv)
        for u, vv in second:
            out.u16(u)
            out.u16(vv)
        lines.append('  face 1 lm 10 11 first 0 info %d' % (0x80 | 0x60 | 4))
        for uvset in (first, second):
            for (cc, rr), (u, vv) in zip(pts, uvset):
                p = [0, 0, 0]
                p[C], p[R], p[0] = cc, rr, depth
                lines.append('    v %d %d %d %d %d %d' % (p[0], p[1], p[2], u, vv, 777))
        # Face 5 (top): a merged rectangle with a coordinate rectangle from vertex 1.
        d, C, R = 2, COLUMNAXIS[2], ROWAXIS[2]
        depth = vo[2] + 8 * size
        c1, r1, c2, r2 = vo[C] + 8, vo[R] + 16, vo[C] + 8 * size - 8, vo[R] + 8 * size - 16
        ua, va, ub, vb = 1000, 2000, 3000, 4000
        out.raw(bytes([8, 0, 0x04 | 0x01 | 0x02 | 0x08 | 0x10 | 0x40, 0x20 | 4]))
        for val in (c1, r1, c2, r2, ua, va, ub, vb):
            out.u16(val)
        lines.append('  face 5 lm 8 0 first 8 info 36')
        uvs = [(ub, va), (ua, va), (ua, vb), (ub, vb)]
        for (cc, rr), (u, vv) in zip([(c1, r1), (c1, r2), (c2, r2), (c2, r1)], uvs):
            p = [0, 0, 0]
            p[C], p[R], p[d] = cc, rr, depth
            lines.append('    v %d %d %d %d %d %d' % (p[0], p[1], p[2], u, vv, 0))
        self.expected.extend(lines)

    def octree(self, out, surfaces):
        self.surfacedone = False
        half = self.size // 2
        for i in range(8):
            o = (half if i & 1 else 0, half if i & 2 else 0, half if i & 4 else 0)
            self.writenode(out, o, half, 0, surfaces)

    # --- the sections --------------------------------------------------------------

    def write(self, path, gameid='fps'):
        content, lines = self.build(gameid)
        with open(path + '.txt', 'w') as f:
            f.write('\n'.join(lines) + '\n')
        with open(path + '.ogz', 'wb') as f:
            f.write(gzip.compress(content, 9, mtime=0))

    def build(self, gameid='fps'):
        """The uncompressed content and the expected dump lines."""
        v = self.v
        rnd = self.rnd
        out = Out()
        # Entities, stored in the numbering of the version.
        ents = []
        for i in range(12):
            t = rnd.randrange(1 if self.writerform else 0, 20)
            pos = (rnd.randrange(0, self.size * 4) / 4.0, rnd.randrange(0, self.size * 4) / 4.0, rnd.randrange(0, self.size * 4) / 4.0)
            attrs = [rnd.randrange(-400, 400), rnd.randrange(0, 50), rnd.randrange(0, 20), 0, rnd.randrange(-5, 5)]
            ents.append((pos, attrs, t))
        foreign = gameid != 'fps' and v >= 16
        kept = []
        for pos, attrs, t in ents:
            nt, a1 = upgradeentity(t, attrs[0], v)
            a = [a1] + attrs[1:]
            x, y, z = pos
            if foreign and (nt > 7 or v <= 14):
                continue
            if v <= 14 and nt == 2:
                z += a[2]
                a[2] = a[3] = 0
            kept.append('ent %d %s %s %s %d %d %d %d %d' % (nt, fmt(x), fmt(y), fmt(z), a[0], a[1], a[2], a[3], a[4]))

        numvslots = 20 if v >= 30 else 0
        lightmaps = 1 if v >= 7 and v % 2 else 0
        numpvs = 2 if v >= 25 else 0
        blendmap = 1 if v >= 28 else 0
        variables = [(0, 'nosuchintvar', 5), (1, 'nosuchfloatvar', 1.5), (2, 'maptitle', 'Generated map %d' % v)] if v >= 29 else []
        if self.writerform:
            numvslots = 8
            variables = [(2, 'maptitle', 'Written map')]

        out.raw(b'OCTA')
        out.i32(v)
        out.i32(40 if v >= 30 else (36 if v == 29 else 196))
        out.i32(self.size)
        out.i32(len(ents))
        out.i32(numpvs)
        out.i32(lightmaps)
        if v >= 29:
            out.i32(blendmap)
            out.i32(len(variables))
            if v >= 30:
                out.i32(numvslots)
        else:
            out.i32(0)             # light precision
            out.i32(0)             # light error
            out.i32(0)             # light level of detail
            out.byte(0)            # ambient
            out.raw(b'\x10\x20\x30')  # water colour
            out.byte(blendmap)
            out.raw(bytes(4))      # lerp angle, subdivision, size, bump error
            out.raw(bytes(9))      # sky light, lava colour, waterfall colour
            out.raw(bytes(10))
            title = ('Old map %d' % v).encode()
            out.raw(title + bytes(128 - len(title)))
        for kind, name, value in variables:
            out.byte(kind)
            out.u16(len(name))
            out.raw(name.encode())
            if kind == 0:
                out.i32(value)
            elif kind == 1:
                out.f32(value)
            else:
                out.u16(len(value))
                out.raw(value.encode())
        if v >= 16:
            gid = gameid.encode()
            out.byte(len(gid))
            out.raw(gid + b'\0')
            out.u16(0)
            if self.writerform:
                out.u16(0)
            else:
                out.u16(3)
                out.raw(b'abc')
        if v >= 14:
            mru = [5, 0, 77, 65535]
            out.u16(len(mru))
            for t in mru:
                out.u16(t)
        else:
            mru = [(i * 3) & 0xFF for i in range(256)]
            out.raw(bytes(mru))
        for pos, attrs, t in ents:
            out.f32(pos[0])
            out.f32(pos[1])
            out.f32(pos[2])
            for a in attrs:
                out.raw(struct.pack('<h', a))
            out.byte(t)
            out.byte(0)
        vslotlines = []
        if self.writerform:
            # 0-5 plain, 6 and 7 variants of 2.
            out.i32(-6)
            out.i32(0x02)
            out.i32(2)
            out.f32(0.5)
            out.i32(0x80)
            out.i32(6)
            for val in (1.0, 0.5, 0.25):
                out.f32(val)
            nexts = {2: 6, 6: 7}
            changed = {6: 0x02, 7: 0x80}
            for i in range(numvslots):
                vslotlines.append('vslot %d changed %d next %d' % (i, changed.get(i, 0), nexts.get(i, -1)))
        elif numvslots:
            # 0-2 plain, 3 a slot's base with variants 10 and 15, 16-19 plain.
            out.i32(-10)
            out.i32(0x02 | 0x04)   # vslot 10: scale and rotation, after 3
            out.i32(3)
            out.f32(2.0)
            out.i32(3)
            out.i32(-4)
            out.i32(0x01 | 0x80)   # vslot 15: a parameter and a colour, after 10
            out.i32(10)
            out.u16(1)
            out.u16(len('specscale'))
            out.raw(b'specscale')
            for val in (1.0, 2.0, 3.0, 4.0):
                out.f32(val)
            for val in (0.5, 0.25, 1.0):
                out.f32(val)
            out.i32(-4)
            nexts = {3: 10, 10: 15}
            changed = {10: 0x06, 15: 0x81}
            for i in range(numvslots):
                vslotlines.append('vslot %d changed %d next %d' % (i, changed.get(i, 0), nexts.get(i, -1)))
        self.octree(out, surfaces=True)
        lmlines = []
        for i in range(lightmaps):
            page = bytes((k * 7 + i) & 0xFF for k in range(256)) * (3 * 512 * 512 // 256)
            if v >= 17:
                if v >= 20:
                    out.byte(0x80 | 0x01)
                    out.u16(17)
                    out.u16(33)
                    lmlines.append('lightmap type 1 bpp 3 unlit 17 33 sum %d' % (sum(page) & 0xFFFFFFFF))
                else:
                    out.byte(0x01)
                    lmlines.append('lightmap type 1 bpp 3 unlit -1 -1 sum %d' % (sum(page) & 0xFFFFFFFF))
            else:
                lmlines.append('lightmap type 0 bpp 3 unlit -1 -1 sum %d' % (sum(page) & 0xFFFFFFFF))
            out.raw(page)
        pvsbytes = 0
        if numpvs:
            # Two view-cell entries: one record of leaf values; a 4-byte water
            # mask and a record whose child 0 has a record of its own. Two
            # water planes (a top at 8 and the waterfalls); the cell tree
            # alternates between the entries.
            entries = [bytes([0xFF, 0x00, 0xFF, 0x0F, 0xF0, 0x00, 0x00, 0x33, 0x00]),
                       bytes([0x01, 0x00, 0x00, 0x80]) + bytes([0xFE, 1, 0, 0, 0, 0, 0, 0, 0xFF]) + bytes([0xFF] + [0xAA] * 8)]
            pvsbytes = sum(len(e) for e in entries)
            out.i32(pvsbytes | -0x80000000)
            out.i32(2)
            out.i32(8)
            out.i32(-1)
            for e in entries:
                out.u16(len(e))
            for e in entries:
                out.raw(e)
            out.byte(0xFF)
            for i in range(8):
                out.i32(i & 1)
        blendbytes = 0
        if blendmap:
            start = len(out.b)
            out.byte(0)
            out.byte(1)
            out.byte(7)
            out.byte(2)
            out.raw(bytes((k * 5) & 0xFF for k in range(4096)))
            out.byte(1)
            out.byte(255)
            out.byte(1)
            out.byte(0)
            blendbytes = len(out.b) - start

        lines = ['world %d version %d' % (self.size, v)]
        lines += kept
        lines += vslotlines
        lines.append('texmru ' + ' '.join(str(t) for t in mru))
        lines += self.expected
        lines += lmlines
        lines.append('pvs %d %d' % (numpvs, pvsbytes))
        lines.append('blendmap %d' % blendbytes)
        return bytes(out.b), lines


def writelarge(path, nodes):
    """A version 33 map of at least the given number of nodes: a 65536 world
    subdivided evenly, its leaves a mix of empty, solid and shaped nodes."""
    rnd = random.Random(7)
    out = Out()
    size = 1 << 16
    mapheader(out, size)
    # Depth such that 8^depth leaves reach the count.
    depth = 1
    while 8 ** depth < nodes:
        depth += 1
    count = [0]

    def node(level):
        count[0] += 1
        if level < depth:
            out.byte(0)
            for _ in range(8):
                node(level + 1)
            return
        r = rnd.random()
        if r < 0.3:
            out.byte(1)
        elif r < 0.7:
            out.byte(2)
        else:
            out.byte(3)
            out.raw(rnd.choice(SHAPES))
        for _ in range(6):
            out.u16(rnd.randrange(0, 300))

    for _ in range(8):
        node(1)
    with open(path, 'wb') as f:
        f.write(gzip.compress(bytes(out.b), 9, mtime=0))
    return count[0]


# --- The checker room -------------------------------------------------------------------

# A closed cube of a room in the middle of a 1024 world (the smallest a map
# may have): every root child is split into eight nodes of 256, the one at
# the world's centre empty, the others solid. Each root child holds one eighth of the room: a quarter of
# the floor or of the ceiling and a quarter of two walls, all in the region
# of that root child. Walls, floor and ceiling have a texture each, a
# two-colour checker of 64-unit squares.
ROOM_WORLD = 1024
ROOM_START = (320.0, 512.0, 260.0, 270)   # x, y, z, yaw (270: looking along +x)
ROOM_SLOTS = {'walls': 1, 'floor': 2, 'ceiling': 3}
ROOM_COLOURS = {
    'walls': ((200, 40, 40), (40, 60, 200)),
    'floor': ((40, 170, 60), (230, 210, 40)),
    'ceiling': ((235, 235, 235), (150, 40, 170)),
}
ROOM_TEXSIZE = 64   # pixels; drawn at one pixel per two units (scale 16)


def roomtextures(folder):
    """One 64 x 64 checker of 2 x 2 flat squares per surface kind."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from maketextures import writepng
    os.makedirs(folder, exist_ok=True)
    half = ROOM_TEXSIZE // 2
    for kind, (a, b) in ROOM_COLOURS.items():
        rows = [[a if (x // half + y // half) % 2 == 0 else b for x in range(ROOM_TEXSIZE)]
                for y in range(ROOM_TEXSIZE)]
        writepng(os.path.join(folder, 'checker_%s.png' % kind), ROOM_TEXSIZE, rows, 3)


# The lit room: the checker room whose four floor faces carry lightmap
# coordinates into one plain page (lightmap id 6). The page is a grey
# gradient along x, dark at the room's low x wall, bright at its high one;
# the floor spans the page: world x 256..768 maps to texel column 0..511,
# y likewise to the rows.
LITROOM_LMID = 6


def litroomlevel(column):
    """The grey level of the lit room's page in a texel column."""
    return 24 + column * 200 // 511


def litroompage():
    row = b''.join(bytes((litroomlevel(x),) * 3) for x in range(512))
    return row * 512


def litroomfloor(out, nx, ny):
    """The surfaces of the floor node at (nx, ny, 0) of edge 256: its upward
    face with a lightmap and lightmap coordinates per corner."""
    size = ROOM_WORLD // 4
    out.byte(1 << 5)   # faces with a record: the upward one
    out.byte(4)        # vertices in all
    out.raw(bytes([LITROOM_LMID, 0, 0x40, 0x20 | 4]))
    for cx, cy, _ in FACECOORDS[5]:
        for w in (nx + cx * size // 8, ny + cy * size // 8):
            out.u16(round((w - 256) * 511 / 512 * 128))


# The room's waypoints: a grid over its floor (z 256), ROOMGRID_STEP apart
# and half a step in from the walls, each linked to its four neighbours.
ROOMGRID_STEP = 64
ROOMGRID_COUNT = (ROOM_WORLD // 2) // ROOMGRID_STEP


def roomwaypoints():
    """(positions, links) of the room's grid, indexed from 0."""
    first = ROOM_WORLD // 4 + ROOMGRID_STEP // 2
    n = ROOMGRID_COUNT
    pos = [(float(first + ROOMGRID_STEP * i), float(first + ROOMGRID_STEP * j), float(ROOM_WORLD // 4 + WAYPOINT_LIFT))
           for j in range(n) for i in range(n)]
    links = [[] for _ in pos]
    for j in range(n):
        for i in range(n):
            for di, dj in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if 0 <= i + di < n and 0 <= j + dj < n:
                    links[j * n + i].append((j + dj) * n + i + di)
    return pos, links


def writeroom(outdir, name='checkerroom', mapmodels=(), config=(), lit=False, ents=(), checker=True, waypoints=False):
    """The checker room map, its configuration and its textures; with
    mapmodels (x, y, z, yaw, slot) map-model entities after the player
    start, ents (x, y, z, type, attr1..attr5) any entities after those, and
    config lines added to its configuration; lit, its floor uses the
    gradient page. Without checker the map alone is written: it takes the
    default map settings' textures and map models. With waypoints its
    waypoint file, the room's grid, is written too."""
    out = Out()
    mapheader(out, ROOM_WORLD, 1 + len(mapmodels) + len(ents), 1 if lit else 0)
    x, y, z, yaw = ROOM_START
    for val in (x, y, z):
        out.f32(val)
    out.raw(struct.pack('<5h', yaw, 0, 0, 0, 0))
    out.byte(3)    # player start
    out.byte(0)
    for x, y, z, yaw, slot in mapmodels:
        for val in (x, y, z):
            out.f32(val)
        out.raw(struct.pack('<5h', yaw, slot, 0, 0, 0))
        out.byte(2)    # map model
        out.byte(0)
    for x, y, z, kind, *attrs in ents:
        for val in (x, y, z):
            out.f32(val)
        out.raw(struct.pack('<5h', *attrs))
        out.byte(kind)
        out.byte(0)
    # Faces of a solid node by orientation: walls on the four sides, the
    # upward face is floor, the downward face ceiling.
    w, f, c = ROOM_SLOTS['walls'], ROOM_SLOTS['floor'], ROOM_SLOTS['ceiling']
    solidtex = [w, w, w, w, c, f]
    half, quarter = ROOM_WORLD // 2, ROOM_WORLD // 4
    for i in range(8):
        out.byte(0)    # eight children
        inner = ~i & 7
        for j in range(8):
            # The node under the room's space in a lower root child is floor.
            floor = lit and not i & 4 and j == inner & 3
            out.byte(1 if j == inner else (0x22 if floor else 2))
            for t in solidtex:
                out.u16(t)
            if floor:
                litroomfloor(out, (i & 1) * half + (j & 1) * quarter, (i >> 1 & 1) * half + (j >> 1 & 1) * quarter)
    if lit:
        out.byte(0)    # a plain page, no unlit texel stored
        out.raw(litroompage())
    folder = os.path.join(outdir, 'packages', 'base')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + '.ogz'), 'wb') as fh:
        fh.write(gzip.compress(bytes(out.b), 9, mtime=0))
    if waypoints:
        with open(os.path.join(folder, name + '.wpt'), 'wb') as fh:
            fh.write(waypointfile(*roomwaypoints()))
    if not checker:
        return
    lines = ['// The checker room: its own slots in place of the defaults.', 'texturereset', 'setshader stdworld',
             'texture 0 "textures/sky.png"']
    for kind, slot in sorted(ROOM_SLOTS.items(), key=lambda kv: kv[1]):
        lines.append('texture 0 "textures/checker_%s.png" 0 0 0 16' % kind)
    lines.extend(config)
    with open(os.path.join(folder, name + '.cfg'), 'w') as fh:
        fh.write('\n'.join(lines) + '\n')
    roomtextures(os.path.join(outdir, 'packages', 'textures'))


# The model room: the checker room whose configuration declares three
# map-model slots, with map models on slots 2, 0, 5 (past the list) and 1,
# in that order of first use.
MODELROOM_SLOTS = ['mapmodelreset 0', 'mmodel "tree"', 'mapmodel 0 0 0 "rock" ""', 'mmodel "bush"']
MODELROOM_ENTS = [(400.0, 400.0, 256.0, 0, 2), (420.0, 400.0, 256.0, 90, 0), (440.0, 400.0, 256.0, 0, 2),
                  (460.0, 400.0, 256.0, 0, 5), (480.0, 400.0, 256.0, 0, 1), (500.0, 400.0, 256.0, 0, -1)]

# The map-model room: the checker room with a crate (slot 4 of the default
# map settings) on the floor 120 units ahead of the player start.
MAPMODELROOM_ENTS = [(440.0, 512.0, 256.0, 0, 4)]


# The item room: the checker room with a health boost where the player
# starts, shells beside it, and a teleport, its destination and a jump pad
# (entity indexes 3, 4 and 5) further along the room.
ITEMROOM_ENTS = [(320.0, 512.0, 260.0, 15, 0, 0, 0, 0, 0), (340.0, 512.0, 260.0, 8, 0, 0, 0, 0, 0),
                 (600.0, 600.0, 260.0, 19, 1, -1, 0, 0, 0), (650.0, 650.0, 260.0, 20, 0, 1, 0, 0, 0),
                 (600.0, 400.0, 260.0, 23, 20, 0, 0, 0, 0)]


# The effects room: ahead of the player start, one particles entity (type 5)
# of every effect in two rows, then a light. Attributes: effect, then what the
# effect reads (direction or shape, size, colour, fade).
EFFECTSROOM_ENTS = [(440.0 + 40 * (i % 9), 420.0 + 180 * (i // 9), 280.0, PARTICLES) + attrs
                    for i, attrs in enumerate([
                        (0, 0, 0, 0, 0), (1, 0, 0, 0, 0), (2, 0, 0xF80, 0, 0), (3, 20, 0xF52, 0, 0),
                        (4, 0, 40, 0x8CF, 0), (5, 60, 0xF00, 0x00F, 0), (6, 30, 0x0F0, 0xF00, 0),
                        (7, 256 + 3, 20, 0x88F, 0), (9, 256 + 21, 10, 0xFFF, 0), (10, 0, 30, 0x48F, 0),
                        (11, 100, 60, 0xF60, 0), (12, 100, 60, 0x666, 0), (13, 256 + 12 + 32, 40, 0xFFF, 0),
                        (32, 255, 220, 160, 0), (33, 255, 255, 255, 0), (34, 255, 200, 120, 0),
                        (35, 200, 200, 255, 0), (40, 0, 0, 0, 0)])] + \
                   [(400.0, 512.0, 300.0, LIGHT, 160, 255, 240, 200, 0)]


# The single-player maps that ship (packages/base): the room in the default
# textures. Entity types and the default map-model slots they show.
MONSTER, BOX, BARREL, PLATFORM, ELEVATOR, MAPMODEL = 21, 26, 27, 28, 29, 2
I_SHELLS, I_BULLETS, I_ROCKETS, I_ROUNDS, I_GRENADES, I_CARTRIDGES, I_HEALTH = 8, 9, 10, 11, 12, 13, 14
I_GREENARMOUR, I_YELLOWARMOUR = 16, 17
SLOT_BOX, SLOT_BARREL, SLOT_PLATFORM, SLOT_ELEVATOR, SLOT_DOOR = 8, 9, 10, 11, 12
TRIGGER_DOOR, TRIGGER_EXIT = 9, 29   # attr3 of a map model: solid door that stays open; vanishing exit

# The classic single-player map: from the start (320, 512) looking along +x,
# a bauul sleeps 160 ahead facing away; an ogro and a rhino guard the far
# corners (the ogro's death runs level script 1), boxes and barrels stand in
# a row to the left, a platform runs across the room and an elevator rises
# in a corner, a door blocks the exit corner and the exit stands behind it.
# The pickups (which never come back in this mode) are what the three call
# for: green armour and pistol cartridges by the start, rockets for the
# bauul, shells and bullets on the way to the corners, and health in the
# middle and at either side, clear of the platform's run.
SPKEEP_ENTS = [
    (480.0, 512.0, 260.0, MONSTER, 270, 4, 0, 0, 0),
    (700.0, 320.0, 260.0, MONSTER, 90, 0, 1, 0, 0),
    (700.0, 700.0, 260.0, MONSTER, 180, 1, 0, 0, 0),
    (400.0, 640.0, 260.0, BOX, 0, SLOT_BOX, 0, 0, 0),
    (430.0, 640.0, 260.0, BOX, 45, SLOT_BOX, 40, 0, 0),
    (460.0, 640.0, 260.0, BARREL, 0, SLOT_BARREL, 0, 0, 0),
    (490.0, 640.0, 260.0, BARREL, 0, SLOT_BARREL, 0, 30, 0),
    (600.0, 420.0, 258.0, PLATFORM, 0, SLOT_PLATFORM, 0, 16, 0),
    (300.0, 300.0, 258.0, ELEVATOR, 0, SLOT_ELEVATOR, 0, 12, 0),
    (720.0, 560.0, 256.0, MAPMODEL, 90, SLOT_DOOR, TRIGGER_DOOR, 1, 0),
    (740.0, 600.0, 256.0, MAPMODEL, 0, SLOT_DOOR, TRIGGER_EXIT, 0, 0),
    (380.0, 470.0, 260.0, I_GREENARMOUR, 0, 0, 0, 0, 0),
    (380.0, 554.0, 260.0, I_CARTRIDGES, 0, 0, 0, 0, 0),
    (420.0, 440.0, 260.0, I_ROCKETS, 0, 0, 0, 0, 0),
    (420.0, 584.0, 260.0, I_ROCKETS, 0, 0, 0, 0, 0),
    (520.0, 380.0, 260.0, I_SHELLS, 0, 0, 0, 0, 0),
    (520.0, 700.0, 260.0, I_BULLETS, 0, 0, 0, 0, 0),
    (660.0, 460.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
    (460.0, 330.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
    (460.0, 700.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
]

# The invasion map: four player starts besides the room's own, where the
# invaders appear, each facing along a wall or into the room, and a few boxes
# and barrels for cover. Invaders of every kind come, so ammunition for
# every gun lies round the cover, with green and yellow armour and a health
# pack in each quarter of the room (they come back as in free-for-all).
SPINVASION_ENTS = [
    (700.0, 320.0, 260.0, PLAYERSTART, 90, 0, 0, 0, 0),
    (700.0, 700.0, 260.0, PLAYERSTART, 180, 0, 0, 0, 0),
    (320.0, 700.0, 260.0, PLAYERSTART, 225, 0, 0, 0, 0),
    (320.0, 320.0, 260.0, PLAYERSTART, 0, 0, 0, 0, 0),
    (512.0, 480.0, 260.0, BOX, 0, SLOT_BOX, 0, 0, 0),
    (512.0, 544.0, 260.0, BOX, 30, SLOT_BOX, 0, 0, 0),
    (560.0, 512.0, 260.0, BARREL, 0, SLOT_BARREL, 0, 0, 0),
    (450.0, 380.0, 260.0, I_SHELLS, 0, 0, 0, 0, 0),
    (580.0, 380.0, 260.0, I_BULLETS, 0, 0, 0, 0, 0),
    (450.0, 650.0, 260.0, I_ROCKETS, 0, 0, 0, 0, 0),
    (580.0, 650.0, 260.0, I_ROUNDS, 0, 0, 0, 0, 0),
    (640.0, 512.0, 260.0, I_GRENADES, 0, 0, 0, 0, 0),
    (400.0, 512.0, 260.0, I_CARTRIDGES, 0, 0, 0, 0, 0),
    (512.0, 380.0, 260.0, I_GREENARMOUR, 0, 0, 0, 0, 0),
    (512.0, 650.0, 260.0, I_YELLOWARMOUR, 0, 0, 0, 0, 0),
    (420.0, 420.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
    (620.0, 420.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
    (420.0, 620.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
    (620.0, 620.0, 260.0, I_HEALTH, 0, 0, 0, 0, 0),
]


# The free-for-all map that ships: the room in the default textures with one
# item of every type (8 shells .. 18 quad damage) in two rows across the
# middle, and three player starts besides the room's own.
ITEMTYPES = range(8, 19)
GALLERY_ENTS = [(400.0 + 50.0 * (i // 2), 460.0 if i % 2 else 560.0, 260.0, t, 0, 0, 0, 0, 0)
                for i, t in enumerate(ITEMTYPES)] + [
    (700.0, 320.0, 260.0, PLAYERSTART, 90, 0, 0, 0, 0),
    (700.0, 700.0, 260.0, PLAYERSTART, 180, 0, 0, 0, 0),
    (320.0, 320.0, 260.0, PLAYERSTART, 0, 0, 0, 0, 0),
]

# The flag maps in the gallery's room. "flagrun" (capture the flag and
# protect): the good flag at the west end, the evil one at the east, each
# team's tagged starts beside its flag and items between. "holdout" (hold):
# three bases for the neutral flag and untagged starts around them.
FLAGRUN_ENTS = [(360.0, 512.0, 256.0, FLAG, 270, 1, 0, 0, 0), (680.0, 512.0, 256.0, FLAG, 90, 2, 0, 0, 0)] + [
    (340.0, 440.0 + 70.0 * i, 260.0, PLAYERSTART, 270, 1, 0, 0, 0) for i in range(3)] + [
    (700.0, 440.0 + 70.0 * i, 260.0, PLAYERSTART, 90, 2, 0, 0, 0) for i in range(3)] + [
    (520.0, 400.0 + 50.0 * i, 260.0, t, 0, 0, 0, 0, 0) for i, t in enumerate((8, 9, 14, 10, 16))]
HOLDOUT_ENTS = [(400.0, 400.0, 256.0, BASE, 0, 0, 0, 0, 0), (520.0, 620.0, 256.0, BASE, 0, 0, 0, 0, 0),
                (660.0, 420.0, 256.0, BASE, 0, 0, 0, 0, 0)] + [
    (x, y, 260.0, PLAYERSTART, 0, 0, 0, 0, 0) for x, y in ((360.0, 600.0), (700.0, 620.0), (520.0, 340.0))] + [
    (520.0, 480.0 + 50.0 * i, 260.0, t, 0, 0, 0, 0, 0) for i, t in enumerate((8, 14, 16))]

# The skull collector map that ships: a base for each team at either end of
# the room (team flag entities), three player starts tagged with each team
# behind its base, and a few items between.
SKULLYARD_ENTS = [(330.0, 512.0, 256.0, FLAG, 270, 1, 0, 0, 0), (710.0, 512.0, 256.0, FLAG, 90, 2, 0, 0, 0)] + [
    (300.0, 450.0 + 60.0 * i, 260.0, PLAYERSTART, 270, 1, 0, 0, 0) for i in range(3)] + [
    (740.0, 450.0 + 60.0 * i, 260.0, PLAYERSTART, 90, 2, 0, 0, 0) for i in range(3)] + [
    (512.0, 420.0 + 60.0 * i, 260.0, t, 0, 0, 0, 0, 0) for i, t in enumerate((8, 9, 14, 16))]

# The capture maps that ship: four bases in the room's corners and four
# player starts between them. In basecapture two bases share a tag (and so
# an ammo type), one takes a random type and one holds rockets; in
# baseregen every base takes a random type.
CAPTURE_STARTS = [(512.0, 330.0, 260.0, PLAYERSTART, 90, 0, 0, 0, 0),
                  (512.0, 690.0, 260.0, PLAYERSTART, 270, 0, 0, 0, 0),
                  (330.0, 512.0, 260.0, PLAYERSTART, 0, 0, 0, 0, 0),
                  (690.0, 512.0, 260.0, PLAYERSTART, 180, 0, 0, 0, 0)]
BASECORNERS = [(360.0, 360.0), (660.0, 660.0), (360.0, 660.0), (660.0, 360.0)]
BASECAPTURE_ENTS = [(x, y, 257.0, BASE, a, 0, 0, 0, 0)
                    for (x, y), a in zip(BASECORNERS, (-1, -1, 0, 3))] + CAPTURE_STARTS
BASEREGEN_ENTS = [(x, y, 257.0, BASE, 0, 0, 0, 0, 0) for x, y in BASECORNERS] + CAPTURE_STARTS


# The light of the single-player maps, a hall 512 high with no sky: two
# torches on each wall, a quarter of the wall in from either corner, beside
# the wall as a layout's torch stands in its cell, and four lamps hanging
# high over the quarters of the floor, whose light reaches further than a
# layout room's lamp so that it fills the hall down to the corners and up
# the walls to the ceiling (the brightest floor, in the middle, just under
# the texture as drawn, the corners dim). They follow the maps' own
# entities, whose indexes the levels' scripts and triggers keep.
HALL_LAMP_RADIUS, HALL_LAMP_HEIGHT = 384, 224


def halllights():
    lo, hi, floor = ROOM_WORLD // 4, 3 * ROOM_WORLD // 4, ROOM_WORLD // 4
    near, far, inset = lo + 16, hi - 16, (hi - lo) // 4
    spots = [(x, y) for x in (near, far) for y in (lo + inset, hi - inset)] + \
            [(x, y) for y in (near, far) for x in (lo + inset, hi - inset)]
    ents = [(float(x), float(y), float(floor + e[-1])) + e[:-1] for x, y in spots for e in (TORCH_FLAME, TORCH_LIGHT)]
    ents += [(float(x), float(y), float(floor + HALL_LAMP_HEIGHT), LIGHT, HALL_LAMP_RADIUS) + LAMP_COLOUR + (0,)
             for x in (lo + inset, hi - inset) for y in (lo + inset, hi - inset)]
    return ents


def writespmaps(outdir):
    writeroom(outdir, 'spkeep', ents=SPKEEP_ENTS + halllights(), checker=False)
    writeroom(outdir, 'spinvasion', ents=SPINVASION_ENTS + halllights(), checker=False)


# --- Maps for visibility generation --------------------------------------------------------

MAT_LAVA = 0x08
MAT_GLASS = 0x0C


class Octree:
    """An octree carved out of one kind of root leaf: a leaf is a tuple
    (kind, material), kind 'solid' or 'empty'; an inner node a list of eight
    children in index order (x offset bit 0, y bit 1, z bit 2)."""

    def __init__(self, size, kind='solid'):
        self.size = size
        self.root = [(kind, 0) for _ in range(8)]

    def set(self, x, y, z, size, kind='empty', material=0):
        """The node of edge size at (x, y, z) becomes a leaf of that kind and
        material, coarser leaves split on the way."""
        assert x % size == 0 and y % size == 0 and z % size == 0 and size < self.size
        node, half = self.root, self.size // 2
        while True:
            i = (1 if x & half else 0) | (2 if y & half else 0) | (4 if z & half else 0)
            if half == size:
                node[i] = (kind, material)
                return
            if isinstance(node[i], tuple):
                node[i] = [node[i]] * 8
            node, half = node[i], half // 2

    def write(self, path):
        """A version 33 map of no entities, its textures all slot 1."""
        out = Out()
        mapheader(out, self.size)

        def node(n):
            if isinstance(n, list):
                out.byte(0)
                for c in n:
                    node(c)
                return
            kind, material = n
            out.byte((1 if kind == 'empty' else 2) | (0x40 if material else 0))
            for _ in range(6):
                out.u16(1)
            if material:
                out.u16(material)

        for c in self.root:
            node(c)
        with open(path, 'wb') as f:
            f.write(gzip.compress(bytes(out.b), 9, mtime=0))


# Two rooms in a solid world of 1024, aligned to 64-unit cubes and sealed
# from each other by a wall of 64: room A at x 64..192, room B at x 256..384,
# both over y and z 64..128. Water fills room A to z 96 in cubes of 32 and
# room B to z 80 in cubes of 16.
SEALED_ROOMS = ((64, 96, 32), (256, 80, 16))


def sealedmap():
    t = Octree(1024)
    for x0, top, size in SEALED_ROOMS:
        for x in range(x0, x0 + 128, 64):
            t.set(x, 64, 64, 64)
        for x in range(x0, x0 + 128, size):
            for y in range(64, 128, size):
                t.set(x, y, 64, size, material=MAT_WATER)
    return t


# Floors of rooms of 128 x 128 x 64 carved out of solid in cubes of 32, with
# walls of 32; each room opens to its +x and +y neighbours through a corridor
# as long as the wall and a doorway of 16 x 16 on the floor, placed by the
# room. The first row of rooms of the two lower floors holds water 32 deep
# (at two heights, one per floor), and on the second floor a column of water
# of 16 stands in one room's corner from floor to ceiling, falling beside air.
ROOMS_UNIT, ROOMS_ROOM, ROOMS_PITCH, ROOMS_HEIGHT, ROOMS_FLOORPITCH = 32, 128, 160, 64, 128


def roomsmap(floors, rooms):
    t = Octree(1024)
    for f in range(floors):
        for rx in range(rooms):
            for ry in range(rooms):
                x0, y0 = ROOMS_UNIT + rx * ROOMS_PITCH, ROOMS_UNIT + ry * ROOMS_PITCH
                z0 = ROOMS_UNIT + f * ROOMS_FLOORPITCH
                for x in range(0, ROOMS_ROOM, ROOMS_UNIT):
                    for y in range(0, ROOMS_ROOM, ROOMS_UNIT):
                        for z in range(0, ROOMS_HEIGHT, ROOMS_UNIT):
                            water = ry == 0 and f < 2 and z == 0
                            t.set(x0 + x, y0 + y, z0 + z, ROOMS_UNIT, material=MAT_WATER if water else 0)
                door = (rx * 7 + ry * 3 + f) % 6 * 16
                if rx < rooms - 1:
                    for x in range(ROOMS_ROOM, ROOMS_PITCH, 16):
                        t.set(x0 + x, y0 + door, z0, 16)
                if ry < rooms - 1:
                    for y in range(ROOMS_ROOM, ROOMS_PITCH, 16):
                        t.set(x0 + door, y0 + y, z0, 16)
    if floors > 1:
        corner = ROOMS_UNIT + (rooms // 2) * ROOMS_PITCH
        for z in range(0, ROOMS_HEIGHT, 16):
            t.set(corner, corner, ROOMS_UNIT + ROOMS_FLOORPITCH + z, 16, material=MAT_WATER)
    return t


# The materials room: a room of 256 x 256 x 128 from (64, 64, 64) with a lava
# pool over x 64..192 and a water pool over x 192..320, both over y 64..192
# and 32 deep; a glass wall of 16 across the room at y 256; and a column of
# water of 16 at (288, 208) from floor to ceiling, falling beside air into
# nothing.
def matroommap():
    t = Octree(1024)
    for x in range(64, 320, 64):
        for y in range(64, 320, 64):
            for z in range(64, 192, 64):
                t.set(x, y, z, 64)
    for x in range(64, 320, 32):
        for y in range(64, 192, 32):
            t.set(x, y, 64, 32, material=MAT_LAVA if x < 192 else MAT_WATER)
    for x in range(64, 320, 16):
        for z in range(64, 192, 16):
            t.set(x, 256, z, 16, material=MAT_GLASS)
    for z in range(64, 192, 16):
        t.set(288, 208, z, 16, material=MAT_WATER)
    return t


def writepvsmaps(folder, bench=False):
    """The sealed rooms and a small rooms map for the tests, or the
    benchmark's large rooms map alone."""
    os.makedirs(folder, exist_ok=True)
    if bench:
        roomsmap(3, 6).write(os.path.join(folder, 'pvsbench.ogz'))
        return
    sealedmap().write(os.path.join(folder, 'pvssealed.ogz'))
    roomsmap(2, 2).write(os.path.join(folder, 'pvsrooms.ogz'))
    matroommap().write(os.path.join(folder, 'matroom.ogz'))


# --- Predecessor maps ------------------------------------------------------------------

VEXA_ROOM = (4, 7, 4, 7)   # columns and rows of the open room
VEXA_ENTS = [               # x, y, z, attr1, type, attr2, attr3, attr4
    (5, 5, 0, 270, 2, 0, 0, 0),     # player start, yaw 270
    (6, 6, 2, 16, 1, 200, 0, 0),    # light of radius 16, colour 200
    (5, 6, 0, 10, 14, 3, 1, 0),     # map model, raised by its third attribute
    (6, 5, 0, 0, 3, 0, 0, 0),       # shells
]


def vexamap(version, magic=b'VEXA', scale=4, cut=False, ents=VEXA_ENTS, checker=False):
    """A predecessor map: a solid grid with one open room, written with the
    square codes of the version (runs of solids, a repeated square); with
    checker, open squares alternating with solid ones instead."""
    out = Out()
    n = 1 << scale
    out.raw(magic)
    out.i32(version)
    out.i32(VEXA_HEADERSIZE if version < 4 else VEXA_HEADERSIZE + 64)
    out.i32(scale)
    out.i32(len(ents))
    title = b'predecessor room'
    out.raw(title + bytes(128 - len(title)))
    out.raw(bytes(768))
    if version >= 4:
        out.raw(bytes(64))
    for x, y, z, a1, t, a2, a3, a4 in ents:
        out.raw(struct.pack('<hhhhBBBB', x, y, z, a1, t, a2, a3, a4))
    x0, x1, y0, y1 = VEXA_ROOM

    def solid():
        out.byte(0)
        out.byte(20)     # wall texture
        out.byte(0)      # corner height
        if version <= 2:
            out.raw(bytes(2))

    def space():
        out.byte(4)
        out.byte(0)      # floor
        out.byte(4)      # ceiling
        out.byte(10)     # wall, floor, ceiling textures
        out.byte(11)
        out.byte(12)
        if version <= 2:
            out.raw(bytes(2))
        out.byte(0)      # corner height
        if version >= 2:
            out.byte(13)  # upper texture
        if version >= 5:
            out.byte(0)

    k, total = 0, n * n
    if checker:
        # Open and solid squares alternate inside a solid border: no two
        # neighbouring cells of the carved world are alike.
        for y in range(n):
            for x in range(n):
                if 0 < x < n - 1 and 0 < y < n - 1 and (x + y) % 2:
                    space()
                else:
                    solid()
        k = total
    while k < total:
        x, y = k % n, k // n
        if x0 <= x <= x1 and y0 <= y <= y1:
            if x == x0:
                space()
                k += 1
            else:
                out.byte(254)   # a copy of the previous square
                out.raw(bytes(2))
                k += 1
            continue
        # A solid square, then a run of copies up to the next room square.
        solid()
        k += 1
        run = 0
        while k + run < total and run < 255:
            rx, ry = (k + run) % n, (k + run) // n
            if x0 <= rx <= x1 and y0 <= ry <= y1:
                break
            run += 1
        if run:
            out.byte(255)
            out.byte(run)
            k += run
    data = bytes(out.b)
    if cut:
        data = data[:len(data) - 40]
    return data


VEXA_HEADERSIZE = 916


def writevexa(folder):
    os.makedirs(folder, exist_ok=True)
    maps = {
        'room': vexamap(5),
        'room1': vexamap(1),
        'room4': vexamap(4),
        'grvn': vexamap(5, magic=b'GRVN'),
        'six': vexamap(6),
        'cut': vexamap(5, cut=True),
        'allsolid': vexamap(5, scale=1),  # 2 x 2 squares, none open
        'badmagic': vexamap(5, magic=b'XXXX'),
        'checker': vexamap(5, scale=7, checker=True),  # 128 x 128, a world of some 10,000 blocks
    }
    for name, data in maps.items():
        with open(os.path.join(folder, name + '.vgz'), 'wb') as f:
            f.write(gzip.compress(data, 9, mtime=0))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 1
    outdir = os.path.join(sys.argv[1], 'packages', 'base')
    os.makedirs(outdir, exist_ok=True)
    if len(sys.argv) >= 3 and sys.argv[2] == '--room':
        writeroom(sys.argv[1])
        writeroom(sys.argv[1], 'litroom', lit=True)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--modelroom':
        writeroom(sys.argv[1], 'modelroom', MODELROOM_ENTS, MODELROOM_SLOTS)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--mapmodelroom':
        writeroom(sys.argv[1], 'mapmodelroom', MAPMODELROOM_ENTS)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--effectsroom':
        writeroom(sys.argv[1], 'effectsroom', ents=EFFECTSROOM_ENTS)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--itemroom':
        writeroom(sys.argv[1], 'itemroom', ents=ITEMROOM_ENTS)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--spmaps':
        writespmaps(sys.argv[1])
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--gallery':
        writeroom(sys.argv[1], 'gallery', ents=GALLERY_ENTS, checker=False, waypoints=True)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--flagmaps':
        writeroom(sys.argv[1], 'flagrun', ents=FLAGRUN_ENTS, checker=False, waypoints=True)
        writeroom(sys.argv[1], 'holdout', ents=HOLDOUT_ENTS, checker=False, waypoints=True)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--collectmap':
        writeroom(sys.argv[1], 'skullyard', ents=SKULLYARD_ENTS, checker=False, waypoints=True)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--capture':
        writeroom(sys.argv[1], 'basecapture', ents=BASECAPTURE_ENTS, checker=False, waypoints=True)
        writeroom(sys.argv[1], 'baseregen', ents=BASEREGEN_ENTS, checker=False, waypoints=True)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--pvsbench':
        writepvsmaps(outdir, bench=True)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--arena':
        writelayout(sys.argv[1], 'arena', arenalayout(), ARENA_CONFIG)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--courtyard':
        writelayout(sys.argv[1], 'courtyard', courtyardlayout(), COURT_CONFIG)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--twinforts':
        writelayout(sys.argv[1], 'twinforts', twinfortslayout(), FORT_CONFIG)
        return 0
    if len(sys.argv) >= 3 and sys.argv[2] == '--bastions':
        writelayout(sys.argv[1], 'bastions', bastionslayout(), BASTION_CONFIG)
        return 0
    if len(sys.argv) >= 4 and sys.argv[2] == '--large':
        n = writelarge(os.path.join(outdir, 'large.ogz'), int(sys.argv[3]))
        print('large.ogz: %d nodes' % n)
        return 0
    for i, v in enumerate(VERSIONS):
        Map(v, 1000 + v).write(os.path.join(outdir, 'gen%d' % v))
    Map(33, 99).write(os.path.join(outdir, 'foreign33'), gameid='other')
    Map(33, 97, writerform=True).write(os.path.join(outdir, 'writer33'))
    Map(16, 98).write(os.path.join(outdir, 'foreign16'), gameid='other')
    writevexa(os.path.join(sys.argv[1], 'packages', 'vexa'))
    writepvsmaps(outdir)
    return 0


if __name__ == '__main__':
    commandline('makemaps.py OUTDIR [--large NODES | --room | --modelroom | --mapmodelroom | --itemroom | '
                '--effectsroom | --spmaps | --gallery | --flagmaps | --collectmap | --capture | --pvsbench | --arena | '
                '--courtyard | --twinforts | --bastions]', 1,
                {'--large': 1, '--room': 0, '--modelroom': 0, '--mapmodelroom': 0, '--itemroom': 0,
                 '--effectsroom': 0, '--spmaps': 0, '--gallery': 0, '--flagmaps': 0, '--collectmap': 0, '--capture': 0,
                 '--pvsbench': 0, '--arena': 0, '--courtyard': 0, '--twinforts': 0, '--bastions': 0})
    sys.exit(main())
