// The predecessor map importer: a grid of square columns (floor and ceiling
// heights, textures, sloped and diagonal squares) becomes a 4096-unit world
// carved out of solid cubes of edge 4, and its entities are renumbered.
//
// The whole file is read before the world changes, so a file that is cut
// short or holds an unknown square code leaves an empty world with a message
// instead of a half-built one. The new world is then built apart from the
// current one, which it replaces only once it is known to stay within the
// block limit a map may hold: an import past it leaves the world as it was.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/light/light.h"
#include "engine/net/net.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"
#include "engine/gamehooks/gamehooks.h"

// Remip while building each time this many thousand nodes were made; 0 off.
INTVAR(importvexaremip, 0, 1024, 2048);

enum { SQ_SOLID = 0, SQ_CORNER, SQ_FLOORHF, SQ_CEILHF, SQ_SPACE, SQ_SEMISOLID };
enum
{
    VEXA_HEADERSIZE = 916, VEXA_EXTRAHEADER = 64, VEXA_ENTSIZE = 12,
    VEXA_MINSCALE = 1, VEXA_MAXSCALE = 10, // a grid of at most 1024 squares a side
    VEXA_IMPORTSCALE = 12                  // the world made for it: 4096 units
};

struct mapsquare
{
    uchar kind;
    signed char floor, ceiling;
    uchar walltex, floortex, ceiltex, cornerheight, uppertex;
};

struct vexaentity
{
    short x, y, z, attr1;
    uchar type, attr2, attr3, attr4;
};

struct importstate
{
    growarray<mapsquare> grid;
    int side = 0, version = 0;
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    int remipmark = 0, progress = 0;
    growarray<vexaentity> ents;

    // Squares outside the grid read as solid.
    const mapsquare &at(int x, int y) const
    {
        static const mapsquare outside = { SQ_SOLID, 0, 16, 0, 3, 4, 0, 0 };
        if(x < 0 || y < 0 || x >= side || y >= side) return outside;
        return grid[y * side + x];
    }
    mapsquare *writable(int x, int y) { return x < 0 || y < 0 || x >= side || y >= side ? nullptr : &grid[y * side + x]; }
};

static int getle(const uchar *b, int n)
{
    uint v = 0;
    for(int i = n - 1; i >= 0; i--) v = (v << 8) | b[i];
    return n == 2 ? int(short(v)) : int(v);
}

// --- Reading the file ------------------------------------------------------------

static bool badsquare(int code, int k)
{
    char where[64];
    snprintf(where, sizeof(where), "%d @ %d", code, k);
    consoleprint(CON_ERROR, "while reading map: type out of range: %s", where);
    return false;
}

// Reads the squares; false (with the message) on an unknown code or a cut file.
static bool readsquares(stream &f, importstate &st)
{
    int n = st.side, total = n * n, v = st.version;
    st.grid.setsize(total);
    static const mapsquare nothing = { SQ_SOLID, 0, 16, 0, 3, 4, 0, 0 };
    const mapsquare *prev = &nothing;
    bool cut = false;
    auto next = [&]() { int c = f.readbyte(); if(c < 0) cut = true; return c; };
    for(int k = 0; k < total;)
    {
        int code = f.readbyte();
        mapsquare &s = st.grid[k];
        switch(code)
        {
            case 254:
                s = *prev;
                next();
                next();
                break;
            case 255:
            {
                int m = next();
                if(cut) return badsquare(-1, k);
                if(m <= 0) continue;
                int end = k + m < total ? k + m : total;
                mapsquare copy = *prev;
                for(; k < end; k++) st.grid[k] = copy;
                prev = &st.grid[k - 1];
                continue;
            }
            case SQ_SOLID:
                s.kind = SQ_SOLID;
                s.walltex = uchar(next());
                s.cornerheight = uchar(next());
                if(v <= 2) { next(); next(); }
                s.floortex = 3;
                s.ceiltex = 4;
                s.uppertex = s.walltex;
                s.floor = 0;
                s.ceiling = 16;
                break;
            case SQ_CORNER: case SQ_FLOORHF: case SQ_CEILHF: case SQ_SPACE: case SQ_SEMISOLID:
                s.kind = uchar(code);
                s.floor = static_cast<signed char>(next());
                s.ceiling = static_cast<signed char>(next());
                if(s.ceiling <= s.floor) s.floor = static_cast<signed char>(s.ceiling - 1);
                s.walltex = uchar(next());
                s.floortex = uchar(next());
                s.ceiltex = uchar(next());
                if(v <= 2) { next(); next(); }
                s.cornerheight = uchar(next());
                s.uppertex = v >= 2 ? uchar(next()) : s.walltex;
                if(v >= 5) next();
                break;
            default:
                return badsquare(code, k);
        }
        // A square cut short by the end of the file counts as the end itself.
        if(cut) return badsquare(-1, k);
        prev = &s;
        k++;
    }
    return true;
}

// --- Building the world ----------------------------------------------------------

static int cornerheight(const importstate &st, int x, int y, int i)
{
    return st.at(x + (i & 1), y + (i >> 1)).cornerheight;
}

static int mincorner(const importstate &st, int x, int y)
{
    int m = 255;
    for(int i = 0; i < 4; i++) m = imin(m, cornerheight(st, x, y, i));
    return m & ~3;
}

static void squarebounds(const importstate &st, int x, int y, int &floor, int &ceiling, int &cap)
{
    const mapsquare &s = st.at(x, y);
    floor = s.floor;
    ceiling = s.ceiling;
    cap = 0;
    if(s.kind == SQ_SOLID) floor = ceiling;
    else if(s.kind == SQ_FLOORHF) { cap = mincorner(st, x, y); floor -= cap / 4; }
    else if(s.kind == SQ_CEILHF) { cap = mincorner(st, x, y); ceiling += cap / 4; }
}

static bool solidat(const importstate &st, int x, int y, int z)
{
    if(st.at(x, y).kind == SQ_SOLID) return true;
    int floor, ceiling, cap;
    squarebounds(st, x, y, floor, ceiling, cap);
    return z < floor || z >= ceiling;
}

// The node of edge 4 at a grid position and height, or none outside the world.
static cube *gridcube(int x, int y, int z)
{
    int wx = x * 4 + mapsize / 4, wy = y * 4 + mapsize / 4, wz = z * 4 + mapsize / 2;
    if(wx < 0 || wy < 0 || wz < 0 || wx >= mapsize || wy >= mapsize || wz >= mapsize) return nullptr;
    return &findcube(wx, wy, wz, 4);
}

static void setedges(cube &c, uchar a, uchar b, uchar d, uchar e)
{
    c.edgebytes[4] = a; c.edgebytes[5] = b; c.edgebytes[6] = d; c.edgebytes[7] = e;
}

static void buildcolumn(importstate &st, int x, int y)
{
    const mapsquare &s = st.at(x, y);
    int floor, ceiling, cap;
    squarebounds(st, x, y, floor, ceiling, cap);
    for(int z = st.z0 - 1; z <= st.z1 + 1; z++)
    {
        cube *c = gridcube(x, y, z);
        if(!c) continue;
        for(int o = 0; o < 4; o++) c->facevslots[o] = s.kind != SQ_SOLID && z < ceiling ? s.walltex : s.uppertex;
        c->facevslots[4] = s.ceiltex;
        c->facevslots[5] = s.floortex;
        if(floor <= z && z < ceiling) { emptyfaces(*c); continue; }
        if(s.kind != SQ_CORNER) continue;
        bool above = solidat(st, x, y - 1, z), below = solidat(st, x, y + 1, z);
        bool left = solidat(st, x - 1, y, z), right = solidat(st, x + 1, y, z);
        if(above && left && !below && !right) setedges(*c, 0x80, 0x80, 0x00, 0x00);
        else if(above && right && !left && !below) setedges(*c, 0x00, 0x00, 0x80, 0x80);
        else if(left && below && !above && !right) setedges(*c, 0x80, 0x80, 0x88, 0x88);
        else if(below && right && !above && !left) setedges(*c, 0x88, 0x88, 0x80, 0x80);
        else
        {
            const mapsquare &up = st.at(x, y - 1), &down = st.at(x, y + 1);
            if(up.floor - 1 == z && down.floor - 1 != z) c->facevslots[5] = up.floortex;
            else if(down.floor - 1 == z && up.floor - 1 != z) c->facevslots[5] = down.floortex;
            if((up.ceiling == z) != (down.ceiling == z)) c->facevslots[4] = up.ceiling == z ? up.ceiltex : down.ceiltex;
        }
    }
    if(s.kind == SQ_FLOORHF || s.kind == SQ_CEILHF)
    {
        bool floorhf = s.kind == SQ_FLOORHF;
        cube *c = gridcube(x, y, floorhf ? floor - 1 : ceiling);
        if(!c) return;
        for(int j = 0; j < 2; j++)
        {
            int h0 = cornerheight(st, x, y, j), h1 = cornerheight(st, x, y, j + 2);
            // Depths stay within the node, whatever the heights say.
            if(floorhf)
            {
                int d0 = clampvalue(2 * (cap - h0 + 4), 0, 8), d1 = clampvalue(2 * (cap - h1 + 4), 0, 8);
                c->edgebytes[8 + j] = uchar((c->edgebytes[8 + j] & 0x0F) | (d0 << 4));
                c->edgebytes[10 + j] = uchar((c->edgebytes[10 + j] & 0x0F) | (d1 << 4));
            }
            else
            {
                int d0 = clampvalue(2 * (h0 - cap), 0, 8), d1 = clampvalue(2 * (h1 - cap), 0, 8);
                c->edgebytes[8 + j] = uchar((c->edgebytes[8 + j] & 0xF0) | d0);
                c->edgebytes[10 + j] = uchar((c->edgebytes[10 + j] & 0xF0) | d1);
            }
        }
    }
}

// Builds the squares into the world; false when the world would hold more
// than mapblocklimit blocks (start: nodeblocks before its root). Past the
// limit the build remips each time it grew by a slack of a sixteenth of the
// limit (at least IMPORTSLACK blocks), and gives up once the remipped world
// holds more than the limit and the slack: the squares still to come could
// merge away only the seam with what is built, far less than that. The
// world built whole is remipped and weighed against the limit itself. The
// remips here are of the nodes alone: the faces are merged, and the other
// players told, once the import is the world.
enum { IMPORTSLACK = 4096 };

static bool buildcubesfromsquares(importstate &st, int start)
{
    int n = st.side;
    // Heightfield corners may rise at most 4 above the lowest of their square.
    for(bool changed = true; changed;)
    {
        changed = false;
        for(int x = 0; x < n; x++) for(int y = 0; y < n; y++)
        {
            int kind = st.at(x, y).kind;
            if(kind != SQ_FLOORHF && kind != SQ_CEILHF) continue;
            int bottom = mincorner(st, x, y) + 4;
            for(int i = 0; i < 4; i++)
            {
                mapsquare *s = st.writable(x + (i & 1), y + (i >> 1));
                if(s && s->cornerheight > bottom) { s->cornerheight = uchar(bottom); changed = true; }
            }
        }
    }
    st.x0 = st.y0 = n;
    st.x1 = st.y1 = 0;
    st.z0 = 128;
    st.z1 = -128;
    for(int x = 0; x < n; x++) for(int y = 0; y < n; y++)
    {
        const mapsquare &s = st.at(x, y);
        if(s.kind == SQ_SOLID) continue;
        st.x0 = imin(st.x0, x); st.x1 = imax(st.x1, x);
        st.y0 = imin(st.y0, y); st.y1 = imax(st.y1, y);
        st.z0 = imin(st.z0, s.floor); st.z1 = imax(st.z1, s.ceiling);
    }
    // Every square solid: the world stays solid, and the progress fraction
    // below would divide 0 by 0.
    if(st.x0 > st.x1) return true;
    st.remipmark = nodeblocks;
    st.progress = 0;
    int slack = imax(IMPORTSLACK, mapblocklimit / 16);
    for(int x = st.x0 - 1; x <= st.x1 + 1; x++) for(int y = st.y0 - 1; y <= st.y1 + 1; y++)
    {
        buildcolumn(st, x, y);
        int grown = nodeblocks - st.remipmark;
        bool due = importvexaremip && int64_t(grown) * 8 > int64_t(importvexaremip) * 1024;
        if(due || (nodeblocks - start > mapblocklimit && grown > slack))
        {
            remipnodes();
            st.remipmark = nodeblocks;
            if(nodeblocks - start - slack > mapblocklimit) return false;
        }
        if(!(st.progress++ % 128))
        {
            float frac = float((st.y1 - st.y0 + 2) * (x - st.x0 + 1) + y - st.y0 + 1) / float((st.y1 - st.y0 + 2) * (st.x1 - st.x0 + 2));
            char text[64];
            snprintf(text, sizeof(text), "creating cubes... %d%%", int(frac * 100));
            drawprogress(frac, text);
        }
    }
    if(nodeblocks - start <= mapblocklimit) return true;
    remipnodes();
    return nodeblocks - start <= mapblocklimit;
}

// The squares' world built apart from the current one: findcube and remip
// walk the world's root and size, which point at the new tree while it is
// made. Its root, or null (with the message) when it would hold more blocks
// than a map may.
static cube *buildworld(importstate &st)
{
    cube *keptroot = octreeroot;
    int keptscale = mapscale, keptsize = mapsize, start = nodeblocks;
    octreeroot = newchildren(FACE_SOLID, 0);
    mapscale = VEXA_IMPORTSCALE;
    mapsize = 1 << mapscale;
    bool fits = buildcubesfromsquares(st, start);
    cube *built = octreeroot;
    int blocks = nodeblocks - start;
    octreeroot = keptroot;
    mapscale = keptscale;
    mapsize = keptsize;
    if(fits) return built;
    freechildren(built);
    consoleprint(CON_ERROR, "import refused: the imported world would hold %d blocks or more, past the %d a map may hold", blocks,
                 mapblocklimit);
    return nullptr;
}

// --- Entities --------------------------------------------------------------------

static int converttype(int t)
{
    if(t >= 7) t += 2;
    if(t == 16) t = ET_MAPMODEL;
    else if(t >= 2 && t <= 15) t++;
    if(t >= 4) t += 4;
    return t & 0xFF;
}

static void addentities(const importstate &st)
{
    growarray<worldentity *> &ents = mapentities();
    for(const vexaentity &src : st.ents)
    {
        worldentity *e = newmapentity();
        e->type = uchar(converttype(src.type));
        e->spawned = e->linked = false;
        e->o = vec3(float(src.x * 4 + mapsize / 4), float(src.y * 4 + mapsize / 4), float(src.z * 4 + mapsize / 2));
        e->attr1 = src.attr1;
        e->attr2 = src.attr2;
        switch(e->type)
        {
            case ET_LIGHT:
                e->attr1 = short(e->attr1 * 4);
                if(!src.attr3 && !src.attr4) e->attr3 = e->attr4 = e->attr2;
                else { e->attr3 = src.attr3; e->attr4 = src.attr4; }
                break;
            case ET_MAPMODEL:
                e->o.z += src.attr3 * 4;
                e->attr3 = e->attr4 = 0;
                break;
            default:
                e->attr3 = src.attr3;
                e->attr4 = src.attr4;
                break;
        }
        if(e->type == ET_MAPMODEL || e->type == ET_PLAYERSTART || e->type == 20 || e->type == 21)
            e->attr1 = short((e->attr1 + 180) % 360);
        e->attr5 = 0;
        ents.add(e);
    }
}

// --- The command -------------------------------------------------------------------

// Reads the whole file; 0 when it cannot be opened or its header is wrong
// (the world stays), -1 when its body is malformed, 1 when read.
static int readvexamap(const char *path, importstate &st)
{
    stream *f = opengzip(path, "rb", nullptr, 9);
    if(!f)
    {
        consoleprint(CON_ERROR, "could not read vexa map %s", path);
        return 0;
    }
    uchar head[VEXA_HEADERSIZE];
    bool ok = f->read(head, sizeof(head)) == sizeof(head);
    bool vexa = ok && !memcmp(head, "VEXA", 4), grvn = ok && !memcmp(head, "GRVN", 4);
    st.version = ok ? getle(head + 4, 4) : 0;
    int scale = ok ? getle(head + 12, 4) : 0, numents = ok ? getle(head + 16, 4) : 0;
    uchar extra[VEXA_EXTRAHEADER];
    if(ok && st.version >= 4) ok = f->read(extra, sizeof(extra)) == sizeof(extra);
    if(!ok || (!vexa && !grvn) || numents < 0)
    {
        consoleprint(CON_ERROR, "map %s has malformatted header", path);
        delete f;
        return 0;
    }
    st.side = 1 << clampvalue(scale, int(VEXA_MINSCALE), int(VEXA_MAXSCALE));
    bool skipents = grvn || st.version > 5;
    int result = 1;
    if(skipents)
    {
        if(numents && !f->seek(stream::offset(numents) * VEXA_ENTSIZE, SEEK_CUR)) result = -1;
    }
    else for(int i = 0; i < numents; i++)
    {
        uchar b[VEXA_ENTSIZE];
        if(f->read(b, sizeof(b)) != sizeof(b)) { result = -1; break; }
        if(i >= MAXENTS) continue;
        vexaentity &e = st.ents.add();
        e.x = short(getle(b, 2));
        e.y = short(getle(b + 2, 2));
        e.z = short(getle(b + 4, 2));
        e.attr1 = short(getle(b + 6, 2));
        e.type = b[8];
        e.attr2 = b[9];
        e.attr3 = b[10];
        e.attr4 = b[11];
    }
    if(result < 0) badsquare(-1, 0);
    else if(!readsquares(*f, st)) result = -1;
    delete f;
    return result;
}

void importmap(const char *name)
{
    uint start = clockticks();
    textbuf path;
    if(!validmapname(name, false))
    {
        consoleprint(CON_ERROR, "could not read vexa map %s", name);
        return;
    }
    formatbuf(path, "packages/vexa/%s.vgz", name);
    normalizepath(path);
    importstate *st = new importstate;
    int result = readvexamap(path, *st);
    if(result <= 0)
    {
        // A malformed body leaves an empty world rather than a half-built one.
        if(result < 0) blankmap(VEXA_IMPORTSCALE, true, nullptr, true);
        delete st;
        return;
    }
    char caption[TEXTBUFLEN + 16];
    snprintf(caption, sizeof(caption), "importing %s", path);
    drawbackground(caption);
    cube *built = buildworld(*st);
    if(!built)
    {
        delete st;
        return;
    }
    if(!anylocalclients()) requesteditmap("");
    blankmap(VEXA_IMPORTSCALE, true, nullptr, true);
    freechildren(octreeroot);
    octreeroot = built;
    drawbackground(caption);
    addentities(*st);

    scriptflags |= SCRIPT_OVERRIDING;
    runscriptfile("packages/vexa/package.cfg", true);
    textbuf cfg;
    formatbuf(cfg, "packages/vexa/%s.cfg", name);
    runscriptfile(normalizepath(cfg), true);
    scriptflags &= ~SCRIPT_OVERRIDING;

    delete st;
    remipall(true);
    flatlighting();
    rebuildgeometry(false);
    for(worldentity *e : mapentities()) if(e->type != ET_LIGHT) settleentity(*e);
    linkallentities();
    consoleinfo("read vexa map %s (%.1f seconds)", path, (clockticks() - start) / 1000.0f);
    announcemapstart(nullptr);
}

static void importvexa(const char *name)
{
    if(blockinmultiplayer(true)) return;
    importmap(name);
}
SCRIPTCOMMAND("importvexa", "s", importvexa);
