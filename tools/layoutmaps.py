"""The maps drawn from a layout that tools/makemaps.py writes: the bots'
arena, the courtyard, and the two maps of the team modes with objectives
(the twin forts and the bastions), with the layout machinery that turns a
drawing into the octree and the waypoint graph, and the waypoint file.
"""
import gzip
import os
import struct

from mapformat import BASE, FLAG, LIGHT, MAT_WATER, PARTICLES, PLAYERSTART, Out, mapheader


# A layout map is drawn as rows of characters, one per cell of 32 x 32
# units over the whole world; a legend gives each character its floor and
# ceiling heights, textures and water. '#' is solid rock. The characters
# '<', '>', '^' and 'v' are stairs rising towards -x, +x, -y and +y (a
# legend entry may make any character stairs with its climb): a run of them
# climbs in steps of 4 from the floor of the cell before the run to the
# floor of the cell after it. Entities stand at cell centres. The map is
# built from columns of 4 x 4 units, each with one floor and one ceiling,
# into the largest octree leaves that are all solid or all open.

TEX_SKY, TEX_BRICKS, TEX_TILES, TEX_PLANKS, TEX_METAL, TEX_GRASS = 0, 1, 2, 3, 4, 5
LAYOUT_CELL, LAYOUT_COLUMN = 32, 4
WAYPOINT_CLIMB = 4        # the highest step a walker takes (the physics step is 4.1)
WAYPOINT_CLEARANCE = 24   # the least headroom on a link
WAYPOINT_LIFT = 1         # waypoints hang this far above the floor, at a walker's feet
TELEPORT, TELEDEST, JUMPPAD = 19, 20, 23
PAD_GRAVITY = 200
ITEM_TYPES = range(8, 19)
STAIRS = {'<': (-1, 0), '>': (1, 0), '^': (0, -1), 'v': (0, 1)}


class Cell:
    """What a layout character stands for: floor and ceiling heights, the
    textures of the floor, the ceiling and the walls around it, the top of
    its water (0 for none), and the height above which the walls that face
    it show the sky (None indoors); for stairs, the direction they climb in."""

    def __init__(self, floor, ceil, floortex=TEX_TILES, ceiltex=TEX_PLANKS, walltex=TEX_BRICKS, water=0, sky=None,
                 climb=None):
        self.floor, self.ceil, self.water, self.sky, self.climb = floor, ceil, water, sky, climb
        self.floortex, self.ceiltex, self.walltex = floortex, ceiltex, walltex


class Layout:
    """A map drawn from rows of layout characters and a legend: its columns,
    its octree, its entities at cell centres and its waypoint graph."""

    def __init__(self, rows, legend, ents, world=1024):
        self.world = world
        self.cells = world // LAYOUT_CELL
        assert len(rows) == self.cells and all(len(r) == self.cells for r in rows), 'layout rows must cover the world'
        self.rows = rows
        self.legend = legend
        n = world // LAYOUT_COLUMN
        self.n = n
        per = LAYOUT_CELL // LAYOUT_COLUMN
        solid = Cell(world, world)
        # Per column: floor, ceiling, water top, sky line, and the cell it lies in.
        self.cell = [[None] * n for _ in range(n)]
        self.floor = [[world] * n for _ in range(n)]
        for cy in range(self.cells):
            for cx in range(self.cells):
                ch = rows[cy][cx]
                c = solid if ch == '#' else legend[ch]
                for i in range(per):
                    for j in range(per):
                        self.cell[cx * per + i][cy * per + j] = c
                        self.floor[cx * per + i][cy * per + j] = c.floor
        self.stairs()
        self.ents = [self.placeentity(e) for e in ents]

    def char(self, cx, cy):
        if 0 <= cx < self.cells and 0 <= cy < self.cells:
            return self.rows[cy][cx]
        return '#'

    def stairs(self):
        """Floors of the stair runs: 4-unit steps spread evenly over the run."""
        per = LAYOUT_CELL // LAYOUT_COLUMN
        seen = set()
        for cy in range(self.cells):
            for cx in range(self.cells):
                ch = self.rows[cy][cx]
                climb = self.legend[ch].climb if ch in self.legend and self.legend[ch].climb else STAIRS.get(ch)
                if not climb or (cx, cy) in seen:
                    continue
                dx, dy = climb
                # Walk back to the run's low end, then forward to its high end.
                sx, sy = cx, cy
                while self.char(sx - dx, sy - dy) == ch:
                    sx, sy = sx - dx, sy - dy
                run = []
                x, y = sx, sy
                while self.char(x, y) == ch:
                    run.append((x, y))
                    seen.add((x, y))
                    x, y = x + dx, y + dy
                low = self.legend[self.char(sx - dx, sy - dy)].floor
                high = self.legend[self.char(x, y)].floor
                assert high > low and (high - low) % 4 == 0, 'stairs at %d %d must rise' % (cx, cy)
                steps = (high - low) // 4
                length = len(run) * per
                for k, (rx, ry) in enumerate(run):
                    for i in range(per):
                        u = k * per + i           # columns from the run's low end
                        h = min(high, low + 4 * (1 + u * steps // length))
                        for j in range(per):
                            if dx:
                                col = (rx * per + (i if dx > 0 else per - 1 - i), ry * per + j)
                            else:
                                col = (rx * per + j, ry * per + (i if dy > 0 else per - 1 - i))
                            self.floor[col[0]][col[1]] = h

    def columnat(self, x, y):
        return min(self.n - 1, max(0, int(x) // LAYOUT_COLUMN)), min(self.n - 1, max(0, int(y) // LAYOUT_COLUMN))

    def floorat(self, x, y):
        i, j = self.columnat(x, y)
        return self.floor[i][j]

    def placeentity(self, e):
        """(cx, cy, type, attrs..., height above the floor) at the cell's centre."""
        cx, cy, t, a1, a2, a3, a4, a5, dz = (tuple(e) + (0,) * 9)[:9]
        if not dz:
            dz = 4
        x, y = cx * LAYOUT_CELL + LAYOUT_CELL / 2, cy * LAYOUT_CELL + LAYOUT_CELL / 2
        return (float(x), float(y), float(self.floorat(x, y) + dz), t, a1, a2, a3, a4, a5)

    # --- the octree -----------------------------------------------------------------

    def classify(self, x, y, z, size):
        """'solid', 'empty', 'water' or None when mixed, for the node at (x, y, z)."""
        c0, c1 = x // LAYOUT_COLUMN, (x + size) // LAYOUT_COLUMN
        r0, r1 = y // LAYOUT_COLUMN, (y + size) // LAYOUT_COLUMN
        top = z + size
        kind = None
        for i in range(c0, c1):
            fl, cl = self.floor[i], self.cell[i]
            for j in range(r0, r1):
                f, c = fl[j], cl[j]
                if top <= f or z >= c.ceil:
                    k = 'solid'
                elif f <= z and top <= c.ceil:
                    if top <= c.water:
                        k = 'water'
                    elif z >= c.water:
                        k = 'empty'
                    else:
                        return None
                else:
                    return None
                if kind is None:
                    kind = k
                elif kind != k:
                    return None
        return kind

    def centrekind(self, x, y, z, size):
        i, j = x // LAYOUT_COLUMN, y // LAYOUT_COLUMN
        f, c, mid = self.floor[i][j], self.cell[i][j], z + size / 2
        if mid < f or mid >= c.ceil:
            return 'solid'
        return 'water' if mid < c.water else 'empty'

    def open(self, i, j, z0, z1):
        """Whether column (i, j) has open space between z0 and z1."""
        if not (0 <= i < self.n and 0 <= j < self.n):
            return False
        return self.floor[i][j] < z1 and self.cell[i][j].ceil > z0

    def solidtextures(self, x, y, z, size):
        """The six face textures of a solid leaf, or None when a face would
        need two (the leaf is split then)."""
        c0, c1 = x // LAYOUT_COLUMN, (x + size) // LAYOUT_COLUMN
        r0, r1 = y // LAYOUT_COLUMN, (y + size) // LAYOUT_COLUMN
        top = z + size
        tex = [TEX_BRICKS] * 4 + [TEX_PLANKS, TEX_TILES]
        floors, ceils = set(), set()
        for i in range(c0, c1):
            for j in range(r0, r1):
                c = self.cell[i][j]
                if self.floor[i][j] == top:
                    floors.add(c.floortex)
                if c.ceil == z:
                    ceils.add(c.ceiltex)
        if len(floors) > 1 or len(ceils) > 1:
            return None
        if floors:
            tex[5] = floors.pop()
        if ceils:
            tex[4] = ceils.pop()
        # Side faces: the columns just outside each side.
        sides = [[(c0 - 1, j) for j in range(r0, r1)], [(c1, j) for j in range(r0, r1)],
                 [(i, r0 - 1) for i in range(c0, c1)], [(i, r1) for i in range(c0, c1)]]
        for face, cols in enumerate(sides):
            seen = set()
            for i, j in cols:
                if not self.open(i, j, z, top):
                    continue
                c = self.cell[i][j]
                if c.sky is not None and z < c.sky < top:
                    return None
                seen.add(TEX_SKY if c.sky is not None and z >= c.sky else c.walltex)
            if len(seen) > 1:
                return None
            if seen:
                tex[face] = seen.pop()
        return tex

    def writenode(self, out, x, y, z, size):
        kind = self.classify(x, y, z, size)
        tex = None
        if kind == 'solid':
            tex = self.solidtextures(x, y, z, size)
            if tex is None and size > LAYOUT_COLUMN:
                kind = None
        if kind is None and size > LAYOUT_COLUMN:
            out.byte(0)
            half = size // 2
            for i in range(8):
                self.writenode(out, x + (half if i & 1 else 0), y + (half if i & 2 else 0), z + (half if i & 4 else 0),
                               half)
            return
        if kind is None:
            kind = self.centrekind(x, y, z, size)
        if kind == 'solid':
            if tex is None:
                tex = self.solidtextures(x, y, z, size) or [TEX_BRICKS] * 4 + [TEX_PLANKS, TEX_TILES]
            out.byte(2)
            for t in tex:
                out.u16(t)
            return
        out.byte(1 | (0x40 if kind == 'water' else 0))
        for _ in range(6):
            out.u16(TEX_BRICKS)
        if kind == 'water':
            out.u16(MAT_WATER)

    def mapbytes(self):
        out = Out()
        mapheader(out, self.world, len(self.ents))
        for x, y, z, t, *attrs in self.ents:
            for val in (x, y, z):
                out.f32(val)
            out.raw(struct.pack('<5h', *attrs))
            out.byte(t)
            out.byte(0)
        half = self.world // 2
        for i in range(8):
            self.writenode(out, half if i & 1 else 0, half if i & 2 else 0, half if i & 4 else 0, half)
        return bytes(out.b)

    # --- the waypoints --------------------------------------------------------------

    def walkable(self, cx, cy):
        ch = self.char(cx, cy)
        return ch != '#'

    def passes(self, a, b):
        """Whether a walker gets from cell centre a to cell centre b: no step
        up higher than a stair's, and headroom all the way."""
        (ax, ay), (bx, by) = a, b
        x0, y0 = ax * LAYOUT_CELL + LAYOUT_CELL // 2, ay * LAYOUT_CELL + LAYOUT_CELL // 2
        dx, dy = (bx - ax), (by - ay)
        prev = None
        for k in range(LAYOUT_CELL // LAYOUT_COLUMN + 1):
            i, j = self.columnat(x0 + dx * k * LAYOUT_COLUMN, y0 + dy * k * LAYOUT_COLUMN)
            f, c = self.floor[i][j], self.cell[i][j]
            if c.ceil - f < WAYPOINT_CLEARANCE:
                return False
            if prev is not None:
                pf, pc = prev
                rise = f - pf
                if rise > WAYPOINT_CLIMB:
                    return False
                if pc.ceil - f < WAYPOINT_CLEARANCE or c.ceil - pf < WAYPOINT_CLEARANCE:
                    return False
            prev = (f, c)
        return True

    def landing(self, pad):
        """Where a jump pad's flight comes down: (x, y). The pad gives a
        velocity (10 units a second per unit of the second and third
        attributes sideways, 12.5 per unit of the first upwards) that fades
        in the air as the physics lets a body's velocity fade towards what
        its keys want (nothing: a launched bot keeps off its keys), while
        gravity builds a fall speed of its own."""
        x, y, z, t, a1, a2, a3, a4, a5 = pad
        vx, vy, vz = a3 * 10.0, a2 * 10.0, a1 * 12.5
        z, fall = float(self.floorat(x, y)), 0.0
        step = 0.005
        keep = (1.0 - 1.0 / 30) ** (step * 1000 / 20)
        for _ in range(4000):
            vx, vy, vz = vx * keep, vy * keep, vz * keep
            fall -= PAD_GRAVITY * step
            nx, ny, nz = x + vx * step, y + vy * step, z + (vz + fall) * step
            i, j = self.columnat(nx, ny)
            if nz < self.floor[i][j] or nz + 16 > self.cell[i][j].ceil:
                if vz + fall < 0 and self.floor[i][j] <= z + 1:
                    return nx, ny
                # A wall: the flight goes on down it.
                nx, ny = x, y
                vx = vy = 0.0
                if nz < self.floorat(x, y):
                    return x, y
            x, y, z = nx, ny, nz
        raise SystemExit('makemaps.py: a jump pad at %.0f %.0f never lands' % (pad[0], pad[1]))

    def waypoints(self):
        """The waypoint graph: a waypoint at each open cell's centre on its
        floor, links to the four neighbours a walker reaches (both ways on
        the level and on stairs, one way down ledges and out of reach of a
        climb), and one way from each teleporter to its destination and from
        each jump pad to where its flight lands. Returns (positions, links),
        both indexed from 0."""
        index, pos = {}, []
        for cy in range(self.cells):
            for cx in range(self.cells):
                if self.walkable(cx, cy):
                    index[(cx, cy)] = len(pos)
                    x, y = cx * LAYOUT_CELL + LAYOUT_CELL / 2, cy * LAYOUT_CELL + LAYOUT_CELL / 2
                    pos.append((float(x), float(y), float(self.floorat(x, y) + WAYPOINT_LIFT)))
        links = [[] for _ in pos]
        for (cx, cy), n in index.items():
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                m = index.get((cx + dx, cy + dy))
                if m is not None and self.passes((cx, cy), (cx + dx, cy + dy)):
                    links[n].append(m)

        def cellof(x, y):
            return index[(int(x) // LAYOUT_CELL, int(y) // LAYOUT_CELL)]

        for e in self.ents:
            if e[3] == TELEPORT:
                dests = [d for d in self.ents if d[3] == TELEDEST and d[5] == e[4]]
                assert dests, 'a teleporter without a destination'
                links[cellof(e[0], e[1])].append(cellof(dests[0][0], dests[0][1]))
            elif e[3] == JUMPPAD:
                lx, ly = self.landing(e)
                a, b = cellof(e[0], e[1]), cellof(lx, ly)
                if a != b:
                    links[a].append(b)
        for n, l in enumerate(links):
            assert len(l) <= 6, 'waypoint %d has too many links' % n
        return pos, links

    def checkwaypoints(self, pos, links):
        """Every item, flag and base is reached from every player start over
        the links."""
        def near(e):
            best = min(range(len(pos)), key=lambda n: sum((pos[n][k] - e[k]) ** 2 for k in range(3)))
            assert sum((pos[best][k] - e[k]) ** 2 for k in range(3)) <= 16 * 16, 'no waypoint near %r' % (e,)
            return best
        starts = [near(e) for e in self.ents if e[3] == PLAYERSTART]
        items = [near(e) for e in self.ents if e[3] in ITEM_TYPES or e[3] in (BASE, FLAG)]
        for s in starts:
            seen, todo = {s}, [s]
            while todo:
                n = todo.pop()
                for m in links[n]:
                    if m not in seen:
                        seen.add(m)
                        todo.append(m)
            missing = [i for i in items if i not in seen]
            assert not missing, 'items unreachable from a start: %r' % [pos[i] for i in missing]


def waypointfile(pos, links):
    """The gzip-compressed waypoint file: "OWPT", the count, then each
    waypoint's position and its links, numbered from 1."""
    out = Out()
    out.raw(b'OWPT')
    out.u16(len(pos))
    for p, l in zip(pos, links):
        for v in p:
            out.f32(v)
        out.byte(len(l))
        for m in l:
            out.u16(m + 1)
    return gzip.compress(bytes(out.b), 9, mtime=0)


def writelayout(outdir, name, layout, config=None):
    """The map, its waypoint file and its configuration under
    OUTDIR/packages/base/."""
    folder = os.path.join(outdir, 'packages', 'base')
    os.makedirs(folder, exist_ok=True)
    pos, links = layout.waypoints()
    layout.checkwaypoints(pos, links)
    files = {name + '.ogz': gzip.compress(layout.mapbytes(), 9, mtime=0), name + '.wpt': waypointfile(pos, links)}
    if config is not None:
        files[name + '.cfg'] = ('\n'.join(config) + '\n').encode()
    for fname, data in files.items():
        path = os.path.join(folder, fname)
        with open(path + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(path + '.tmp', path)
    return len(pos)


def layoutrows(middle, width=32, left=8):
    """Rows of a layout from its middle part, solid rock around it."""
    top = (width - len(middle)) // 2
    rows = ['#' * width] * top
    rows += ['#' * left + r + '#' * (width - left - len(r)) for r in middle]
    rows += ['#' * width] * (width - len(rows))
    return rows


# The light of the layout maps. Lightmaps double what they store on every
# render path (128 shows a texture as drawn), so the brightest sunlit floor
# stays a little above that and a torch's wall below saturation: the tiles,
# the lightest texture, keep their grain in the sun. The sun stands high
# towards -x and +y (the drawings' lower left), the sky lights the shade
# blue-grey, and the ambient light leaves corners no light reaches dim, not
# black.
DAYLIGHT = [
    'skybox "skyboxes/day"',
    'sunlight 0xB4A890',
    'sunlightyaw 35',
    'sunlightpitch 50',
    'skylight 0x6E7888',
    'ambient 0x1C1C20',
    'fog 3000',
    'fogcolour 0x8CA8C8',
]
PARTICLES_FIRE, PARTICLES_WATER = 0, 2
ROOM_LAMP_HEIGHT = 84     # under the ceiling of a room 96 high


# A torch: its flame, and a warm light of short reach a little above it, as
# (type, attributes, height above the floor); a lamp's pale light, without
# its radius, which the room it fills gives.
TORCH_FLAME = (PARTICLES, PARTICLES_FIRE, 0, 0, 0, 0, 52)
TORCH_LIGHT = (LIGHT, 112, 136, 92, 46, 0, 60)
LAMP_COLOUR = (160, 150, 135)


def torch(cx, cy):
    """A torch on the wall beside cell (cx, cy), as layout entities."""
    return [(cx, cy) + TORCH_FLAME, (cx, cy) + TORCH_LIGHT]


def lamp(cx, cy, height=ROOM_LAMP_HEIGHT):
    """A lamp hanging in cell (cx, cy): a pale light filling a room."""
    return [(cx, cy, LIGHT, 192) + LAMP_COLOUR + (0, height)]


def lights(torches, lamps):
    """The entities of torches and lamps at the given cells."""
    return [e for x, y in torches for e in torch(x, y)] + [e for x, y in lamps for e in lamp(x, y)]


# The bots' arena: rooms on the west at the ground level (128), a yard
# open to the sky in the middle, and in the east a terrace and a room 64
# higher, reached by stairs out of the yard, a jump pad and a teleporter;
# from the terrace one drops back into the yard. One item of every type,
# five player starts, two teleporters with their destinations; a lamp and
# torches in the rooms, the sun over the yard.
ARENA_GROUND, ARENA_UPPER = 128, 192
ARENA_LEGEND = {
    '.': Cell(ARENA_GROUND, ARENA_GROUND + 96, TEX_TILES, TEX_PLANKS),
    ',': Cell(ARENA_GROUND, 512, TEX_PLANKS, TEX_SKY, sky=ARENA_GROUND + 128),
    'o': Cell(ARENA_UPPER, ARENA_UPPER + 96, TEX_METAL, TEX_PLANKS),
    'u': Cell(ARENA_UPPER, 512, TEX_TILES, TEX_SKY, sky=ARENA_UPPER + 96),
    '>': Cell(0, 512, TEX_METAL, TEX_SKY, sky=ARENA_UPPER + 96),
}
ARENA_ROWS = layoutrows([
    '################',
    '#.....#,,,,uuuu#',
    '#.....#,,,,uuuu#',
    '#.....,,,,,uuuu#',
    '#.....#,,,,uuuu#',
    '###.###,>>>>uuu#',
    '#.....#,>>>>uuu#',
    '#.....,,,,,,##u#',
    '#.....#,,,,,#oo#',
    '###.####,,,,,oo#',
    '#.....#,,,,,#oo#',
    '#.....,,,,,,#oo#',
    '#.....#,,,,,uuu#',
    '#.....#,,,,,uuu#',
    '#.....#,,,,,uuu#',
    '################',
])
ARENA_ENTS = [
    (10, 10, 8), (12, 16, 9), (21, 10, 10), (22, 18, 11), (17, 20, 12), (10, 20, 13), (16, 16, 14),
    (21, 21, 15), (9, 18, 16), (22, 11, 17), (13, 12, 18),
    (10, 9, PLAYERSTART, 310), (16, 10, PLAYERSTART, 10), (20, 14, PLAYERSTART, 90), (13, 21, PLAYERSTART, 125),
    (17, 18, PLAYERSTART, 150),
    (18, 21, JUMPPAD, 32, 0, 20),
    (10, 22, TELEPORT, 1), (21, 9, TELEDEST, 180, 1), (22, 22, TELEPORT, 2), (11, 9, TELEDEST, 270, 2),
] + lights([(9, 9), (13, 12), (9, 15), (9, 18), (13, 22), (22, 16)], [(11, 10), (11, 15), (11, 20), (21, 18)])
ARENA_CONFIG = ['// The arena: the day sky and the sun.'] + DAYLIGHT


def arenalayout():
    return Layout(ARENA_ROWS, ARENA_LEGEND, ARENA_ENTS)


# The free-for-all map that ships first: a courtyard open to the sky with
# a grass patch and a water pool (a fountain in it, steps out on its east
# side), lower rooms along its west side, and in the east a terrace and two
# rooms 64 higher, reached by stairs, a jump pad and a pair of teleporters
# between the far corners; from the terrace and the south-east room one
# drops back into the courtyard. Torches (a flame and a warm light) burn in
# the rooms, a lamp hangs in each; the sun lights the yards. Items of every
# type, twelve player starts.
COURT_GROUND, COURT_UPPER = 128, 192
COURT_SKYLINE = COURT_UPPER + 96   # walls facing a yard show the sky above this height
COURT_LEGEND = {
    '.': Cell(COURT_GROUND, COURT_GROUND + 96, TEX_TILES, TEX_PLANKS),
    ',': Cell(COURT_GROUND, 512, TEX_TILES, TEX_SKY, sky=COURT_SKYLINE),
    'g': Cell(COURT_GROUND, 512, TEX_GRASS, TEX_SKY, sky=COURT_SKYLINE),
    'w': Cell(COURT_GROUND - 24, 512, TEX_TILES, TEX_SKY, walltex=TEX_TILES, water=COURT_GROUND - 4,
              sky=COURT_SKYLINE),
    's': Cell(0, 512, TEX_TILES, TEX_SKY, walltex=TEX_TILES, water=COURT_GROUND - 4, sky=COURT_SKYLINE,
              climb=(1, 0)),
    'o': Cell(COURT_UPPER, COURT_UPPER + 96, TEX_PLANKS, TEX_METAL),
    'u': Cell(COURT_UPPER, 512, TEX_PLANKS, TEX_SKY, sky=COURT_SKYLINE),
    '>': Cell(0, 512, TEX_METAL, TEX_SKY, sky=COURT_SKYLINE),
}
COURT_ROWS = layoutrows([
    '########################',
    '#.....#,,,,,,,,,#oooooo#',
    '#.....#,,,,,,,,,#oooooo#',
    '#......,,,,,,,,,#oooooo#',
    '#.....#,,,,,,,,,#oooooo#',
    '###.###,,,,,,,,,##uu####',
    '#.....#,ggggg,,,,uuuuuu#',
    '#......,ggggg,,,,uuuuuu#',
    '#.....#,ggggg,,,,uuuuuu#',
    '#.....#,,,,,,,>>>uuuuuu#',
    '###.###,,,,,,,>>>uuuuuu#',
    '#.....#,,wwws,,,,uuuuuu#',
    '#......,,wwws,,,,uuuuuu#',
    '#.....#,,wwws,,,,uuuuuu#',
    '#.....#,,wwws,,,,##uu###',
    '###.###,,,,,,,,,,#oooo##',
    '#.....#,,,,,,,,,,#oooo##',
    '#......,,,,,,,,,,,oooo##',
    '#.....#,,,,,,,,,,#oooo##',
    '###.###,,,,,,,,,,#######',
    '#.....#,,,,,,,,,,,,,,,,#',
    '#......,,,,,,,,,,,,,,,,#',
    '#.....#,,,,,,,,,,,,,,,,#',
    '########################',
], left=4)


def courtcell(x, y):
    """A cell of the courtyard's layout from its place in the drawing."""
    return x + 4, y + 4


def courtents():
    ents = []
    items = [(3, 2, 8), (9, 3, 9), (20, 2, 10), (20, 17, 11), (3, 13, 12), (14, 21, 13), (12, 7, 14), (20, 10, 15),
             (3, 7, 16), (21, 13, 17), (15, 16, 18), (3, 21, 14), (15, 3, 14), (8, 16, 8), (19, 7, 9), (10, 21, 10)]
    ents += [courtcell(x, y) + (t,) for x, y, t in items]
    starts = [(2, 3, 270), (2, 8, 250), (4, 12, 270), (2, 17, 270), (4, 21, 270), (10, 5, 0), (14, 8, 90),
              (21, 8, 90), (19, 2, 5), (19, 16, 180), (11, 21, 180), (8, 12, 270)]
    ents += [courtcell(x, y) + (PLAYERSTART, yaw) for x, y, yaw in starts]
    ents += [courtcell(15, 12) + (JUMPPAD, 32, 0, 20)]
    # A teleporter in the south-west room and one in the north-east room,
    # each arriving beside the other.
    ents += [courtcell(1, 22) + (TELEPORT, 1), courtcell(21, 2) + (TELEDEST, 90, 1),
             courtcell(22, 1) + (TELEPORT, 2), courtcell(2, 21) + (TELEDEST, 270, 2)]
    # The fountain stands in the pool, its spray just above the water.
    ents += [courtcell(10, 12) + (PARTICLES, PARTICLES_WATER, 0, 0, 0, 0, 26)]
    # Torches on the rooms' walls, a lamp in the middle of each room.
    torches = [(1, 1), (5, 4), (1, 6), (5, 9), (1, 11), (5, 14), (1, 16), (1, 20), (5, 22), (17, 4), (22, 4),
               (18, 18), (21, 15)]
    lamps = [(3, 2), (3, 7), (3, 12), (3, 17), (3, 21), (19, 2), (19, 16)]
    ents += lights([courtcell(x, y) for x, y in torches], [courtcell(x, y) for x, y in lamps])
    return ents


COURT_CONFIG = [
    '// The courtyard: the default textures, a turf slot with grass, the day sky',
    '// and the sun.',
    'texture 0 "textures/tiles.png"',
    'texcolor 0.45 0.7 0.35',
    'autograss "textures/grass.png"',
    'watercolour 0x20505A',
    'waterfog 90',
] + DAYLIGHT


def courtyardlayout():
    return Layout(COURT_ROWS, COURT_LEGEND, courtents())


# The map of the team modes with objectives: two forts facing each other
# across a yard, west (the good team's) and east (the evil team's), drawn
# as its north-west quarter and mirrored. Each fort is a raised hall with its
# flag at the back, its team's player starts, a wide stair down into the
# yard and a narrow one at each end down into a corner room. The yard
# between has pillars for cover and a raised platform in the middle,
# reached by stairs from the north and the south and by a jump pad in front
# of each fort. Five bases (capture, and the hold flag's spots): the
# platform and the four corner rooms; the flags are the skull collector's
# bases as well. Items of every type, untagged player starts in the corner
# rooms and the yard for the modes that spawn near bases and flags, every
# start facing a way out (the team's down the stair into the yard, the yard's
# along it towards the middle). Torches and lamps light the halls and the
# corner rooms, the sun the yard.
FORT_GROUND, FORT_HIGH, FORT_PLATFORM = 128, 160, 192
FORT_SKYLINE = FORT_PLATFORM + 64
FORT_LEGEND = {
    '.': Cell(FORT_GROUND, FORT_GROUND + 96, TEX_TILES, TEX_PLANKS),
    ',': Cell(FORT_GROUND, 512, TEX_TILES, TEX_SKY, sky=FORT_SKYLINE),
    'o': Cell(FORT_HIGH, FORT_HIGH + 96, TEX_PLANKS, TEX_METAL),
    'u': Cell(FORT_PLATFORM, 512, TEX_METAL, TEX_SKY, sky=FORT_SKYLINE),
    # Stairs indoors (rising towards -x, +x, +y, -y) and in the open.
    '<': Cell(0, FORT_HIGH + 96, TEX_METAL, TEX_METAL),
    '>': Cell(0, FORT_HIGH + 96, TEX_METAL, TEX_METAL),
    'v': Cell(0, FORT_HIGH + 96, TEX_METAL, TEX_METAL),
    '^': Cell(0, FORT_HIGH + 96, TEX_METAL, TEX_METAL),
    'a': Cell(0, 512, TEX_METAL, TEX_SKY, sky=FORT_SKYLINE, climb=(0, 1)),
    'b': Cell(0, 512, TEX_METAL, TEX_SKY, sky=FORT_SKYLINE, climb=(0, -1)),
}
# The north-west quarter, 13 columns and the middle column, rows 0 to 12;
# row 12 is the middle row.
FORT_QUARTER = [
    ('#############', '#'),
    ('#.....#######', '#'),
    ('#.....,,,,,,,', ','),
    ('#.....,,,,,,,', ','),
    ('#.....#,,#,,,', ','),
    ('###v###,,,,,,', ','),
    ('###v###,,#,,,', '#'),
    ('#ooooo#,,,,,,', ','),
    ('#ooooo#,,,#,,', 'a'),
    ('#ooooo#,,,,,,', 'a'),
    ('#ooooo<<,,,,,', 'a'),
    ('#ooooo<<,,,uu', 'u'),
    ('#ooooo<<,,,uu', 'u'),
]
MIRRORX = str.maketrans('<>ce', '><ec')
MIRRORY = str.maketrans('v^ab', '^vba')


class Mirrored:
    """A map of two teams drawn as its north-west quarter: rows of the west
    half and the middle column, down to the middle row, mirrored across the
    middle column and the middle row (stairs turned with them). Entities,
    as (column, row, type, attributes...) in the quarter's drawing, come in
    four lists: mirrored both ways, across the middle column only, across
    the middle row only, and standing alone. Yaws count 270 for +x and 0 for
    -y; team tags swap across the middle column."""

    def __init__(self, quarter, legend, quarterents, westents, northents, middleents):
        self.quarter, self.legend = quarter, legend
        self.width, self.height = 2 * len(quarter[0][0]) + 1, 2 * len(quarter) - 1
        self.left, self.top = (32 - self.width) // 2, (32 - self.height) // 2
        self.lists = quarterents, westents, northents, middleents

    def rows(self):
        half = [west + middle + west[::-1].translate(MIRRORX) for west, middle in self.quarter]
        return layoutrows(half + [r.translate(MIRRORY) for r in half[-2::-1]], left=self.left)

    def mirrorentity(self, e, x, y):
        """The entity mirrored across the middle column (x) and/or the
        middle row (y): yaws turned, team tags swapped across the middle
        column, a jump pad's push turned with it."""
        cx, cy, t, *attrs = e
        attrs = list(attrs) + [0] * (6 - len(attrs))
        yawed = t in (PLAYERSTART, FLAG)
        if x:
            cx = self.width - 1 - cx
            if yawed:
                attrs[0] = (360 - attrs[0]) % 360
            if yawed and attrs[1] in (1, 2):
                attrs[1] = 3 - attrs[1]
            if t == JUMPPAD:
                attrs[2] = -attrs[2]
        if y:
            cy = self.height - 1 - cy
            if yawed:
                attrs[0] = (540 - attrs[0]) % 360
            if t == JUMPPAD:
                attrs[1] = -attrs[1]
        return (cx, cy, t) + tuple(attrs)

    def ents(self):
        quarterents, westents, northents, middleents = self.lists
        ents = []
        for e in quarterents:
            ents += [self.mirrorentity(e, x, y) for x in (0, 1) for y in (0, 1)]
        for e in westents:
            ents += [self.mirrorentity(e, 0, 0), self.mirrorentity(e, 1, 0)]
        for e in northents:
            ents += [self.mirrorentity(e, 0, 0), self.mirrorentity(e, 0, 1)]
        ents += [self.mirrorentity(e, 0, 0) for e in middleents]
        return [(cx + self.left, cy + self.top, t) + tuple(attrs) for cx, cy, t, *attrs in ents]

    def layout(self):
        return Layout(self.rows(), self.legend, self.ents())


FORT_QUARTERENTS = [
    (2, 2, 14), (5, 4, 9), (4, 8, 8), (4, 11, 10), (8, 4, 11), (11, 7, 12), (7, 8, 13), (1, 7, 16),
    (4, 8, PLAYERSTART, 325, 1), (1, 10, PLAYERSTART, 270, 1),
    (2, 3, PLAYERSTART, 270, 0), (10, 5, PLAYERSTART, 255, 0),
    (3, 2, BASE, 0, 0, 0, 0, 0, 1),
] + lights([(1, 1), (5, 4), (1, 10), (5, 7)], [(3, 2), (3, 8)])
FORT_WESTENTS = [
    (2, 12, FLAG, 270, 1, 0, 0, 0, 1), (10, 12, 17),
    (8, 12, JUMPPAD, 34, 0, 24),
] + lamp(3, 12)
FORT_NORTHENTS = [(13, 3, 15)]
FORT_MIDDLEENTS = [(13, 12, BASE, 0, 0, 0, 0, 0, 1), (12, 12, 18)]


FORT_CONFIG = ['// The twin forts: the day sky and the sun.'] + DAYLIGHT


# The second map of the team modes with objectives: two bastions, raised and
# open, with a flag each at the west and east ends; a walkway higher still
# runs along the north and the south edge and down each end, where one drops
# onto the bastion; lanes below the walkways, reached from it by stairs and
# up to it by jump pads; front yards with stairs up to the bastions, and a
# hall with pillars in the middle, entered from the lanes and the yards.
# Five bases: four on the walkways and one in the hall. Torches and lamps
# light the hall, the sun the rest.
BASTION_GROUND, BASTION_RAISED, BASTION_WALK = 128, 160, 192
BASTION_SKYLINE = BASTION_WALK + 64
BASTION_LEGEND = {
    '.': Cell(BASTION_GROUND, BASTION_GROUND + 96, TEX_TILES, TEX_PLANKS),
    ',': Cell(BASTION_GROUND, 512, TEX_PLANKS, TEX_SKY, sky=BASTION_SKYLINE),
    'u': Cell(BASTION_RAISED, 512, TEX_METAL, TEX_SKY, sky=BASTION_SKYLINE),
    'h': Cell(BASTION_WALK, 512, TEX_TILES, TEX_SKY, sky=BASTION_SKYLINE),
    # Stairs in the open, rising towards -y, +y, -x and +x.
    'b': Cell(0, 512, TEX_METAL, TEX_SKY, sky=BASTION_SKYLINE, climb=(0, -1)),
    'a': Cell(0, 512, TEX_METAL, TEX_SKY, sky=BASTION_SKYLINE, climb=(0, 1)),
    'c': Cell(0, 512, TEX_METAL, TEX_SKY, sky=BASTION_SKYLINE, climb=(-1, 0)),
    'e': Cell(0, 512, TEX_METAL, TEX_SKY, sky=BASTION_SKYLINE, climb=(1, 0)),
}
BASTION_QUARTER = [
    ('#############', '#'),
    ('#hhhhhhhhhhhh', 'h'),
    ('#hhhhhhhhhhhh', 'h'),
    ('#hh######bb##', '#'),
    ('#hh######bb##', '#'),
    ('#hh######bb##', '#'),
    ('#hh,,,,,,,,,,', ','),
    ('#uu,,,,,,,,,,', ','),
    ('#uuuu,,,##.##', '#'),
    ('#uuuu,,,#....', '.'),
    ('#uuuucc,#.#..', '.'),
    ('#uuuucc,,....', '.'),
    ('#uuuucc,,..#.', '.'),
]
BASTION_QUARTERENTS = [
    (3, 1, 10), (7, 7, 9), (6, 9, 8), (10, 9, 14), (1, 4, 16), (12, 11, 13), (11, 6, 12),
    (2, 9, PLAYERSTART, 270, 1), (4, 11, PLAYERSTART, 270, 1),
    (6, 2, PLAYERSTART, 270, 0), (5, 6, PLAYERSTART, 275, 0),
    (11, 1, BASE, 0, 0, 0, 0, 0, 1),
    (9, 7, JUMPPAD, 44, -34, 0),
] + lights([(9, 9)], [(10, 11)])
BASTION_WESTENTS = [(2, 12, FLAG, 270, 1, 0, 0, 0, 1), (7, 12, 17), (10, 12, 11)]
BASTION_NORTHENTS = [(13, 1, 15)]
BASTION_MIDDLEENTS = [(13, 12, BASE, 0, 0, 0, 0, 0, 1), (13, 9, 18)]
BASTION_CONFIG = ['// The bastions: the day sky and the sun.'] + DAYLIGHT


def bastionslayout():
    return Mirrored(BASTION_QUARTER, BASTION_LEGEND, BASTION_QUARTERENTS, BASTION_WESTENTS, BASTION_NORTHENTS,
                    BASTION_MIDDLEENTS).layout()


def twinfortslayout():
    return Mirrored(FORT_QUARTER, FORT_LEGEND, FORT_QUARTERENTS, FORT_WESTENTS, FORT_NORTHENTS,
                    FORT_MIDDLEENTS).layout()
