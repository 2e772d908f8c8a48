// The count of an edit: what it makes every client that runs it do, found in
// the world before it runs. The nodes under its cells, those the collision
// sides and the region invalidation walk around them, those of the regions
// its receivers rebuild, the blocks it may add and a paste's clipboard are
// counted in one walk of the octree, each at its weight, and the whole-world
// edits by the world's nodes; the message's own count (editopcost) stays for
// what still counts a message alone.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/world/world.h"
#include "engine/net/net.h"

#include <algorithm>
#include <cstdint>

// --- The count of a message alone -----------------------------------------------------

int64_t editboxcost(int64_t cells, int grid)
{
    cells = std::max<int64_t>(cells, 0);
    grid = clampvalue(grid, 1, 1 << MAXMAPSCALE);
    // The box's volume in world units over EDITVOLUMEUNIT, cut at a whole
    // world; grid and the unit are powers of two as a real edit sends them,
    // and the product is kept from overflowing either way.
    int64_t cube = int64_t(grid) * grid * grid, volume;
    if(cube >= EDITVOLUMEUNIT)
    {
        int64_t per = cube / EDITVOLUMEUNIT;
        volume = cells > EDITWHOLEWORLD / per ? int64_t(EDITWHOLEWORLD) : cells * per;
    }
    else volume = std::min<int64_t>(cells / (EDITVOLUMEUNIT / cube), EDITWHOLEWORLD);
    return EDITFLOOR + std::min<int64_t>(cells, MAXEDITCELLS) / EDITCELLSPERUNIT + volume;
}

int64_t editopcells(int op, const selinfo &sel, int64_t clipcells)
{
    int64_t s[3];
    for(int i = 0; i < 3; i++) s[i] = clampvalue(sel.s[i], 0, 1 << MAXMAPSCALE);
    int d = sel.orient >= 0 && sel.orient <= 5 ? dimension(sel.orient) : -1;
    switch(op)
    {
        case EDITOP_FACE:
            if(d >= 0) return s[rowaxis[d]] * s[columnaxis[d]];
            break;
        case EDITOP_ROTATE:
            if(d >= 0)
            {
                int64_t side = std::max(s[rowaxis[d]], s[columnaxis[d]]);
                return side * side * s[d];
            }
            break;
        case EDITOP_PASTE: return clipcells;
        default: break;
    }
    return s[0] * s[1] * s[2];
}

int64_t editopcost(int op, const selinfo &sel, int64_t clipcells)
{
    if(wholeworldedit(op)) return EDITFLOOR + EDITWHOLEWORLD;
    return editboxcost(editopcells(op, sel, clipcells), sel.grid);
}

bool wholeworldedit(int op) { return op == EDITOP_REPLACE || op == EDITOP_REMIP || op == EDITOP_MAPRESET; }

// --- The count from the world ---------------------------------------------------------

bool receivedselectionfits(selinfo &sel)
{
    if(sel.orient < 0 || sel.orient > 5 || sel.corner < 0 || sel.corner > 3) return false;
    if(sel.cx < 0 || sel.cx > 1 || sel.cy < 0 || sel.cy > 1 || sel.cxs < 0 || sel.cys < 0) return false;
    if(sel.grid < 1 || (sel.grid & (sel.grid - 1))) return false;
    return clipselection(sel);
}

namespace
{
// The weights, in sixteenths of a unit (editor.h says what a unit is and
// how they were found): for each thing a receiver does, what one of it costs.
enum
{
    WEIGHTSCALE = 16,
    // A block of 8 nodes an edit adds: what growing the world by it costs
    // (so that growing a world to mapblocklimit takes minutes of the pace),
    // on top of the work of making it and of its nodes (their sides and
    // their rebuild).
    BLOCKGROWTH = 8 * WEIGHTSCALE,
    BLOCKMADE = 4,
};

// What one of each costs for the operation: a cell looked up at the grid, a
// node under the cells (walked, freed, copied or rewritten), a leaf and an
// inner node of the box widened by a unit (invalidated; a leaf's collision
// sides tested), a node of the regions rebuilt.
struct opweights
{
    int cell, under, wideleaf, wideinner, region;
};
const opweights boxweights[] = {
    { 40, 8, 12, 2, 20 },  // face: each cell's corners pushed, what is under the layer freed
    { 16, 4, 12, 2, 20 },  // texture
    { 16, 4, 12, 2, 20 },  // material
    { 16, 4, 12, 2, 20 },  // flip
    { 16, 24, 12, 2, 20 }, // copy: copied twice (the snapshot and the copy), put back and freed
    { 16, 8, 12, 2, 20 },  // paste: what is under it freed (its clipboard apart)
    { 16, 4, 12, 2, 20 },  // rotate, for each quarter turn
    { 16, 4, 12, 2, 20 },  // replace in a selection (the whole world's rebuild apart)
    { 16, 8, 12, 2, 20 },  // delete
};
// A block a copy splits for a moment: made, copied and freed again (the
// snapshot puts the world back before its regions are looked at).
enum { COPYSPLIT = 16 };
// A paste's clipboard: each cell read and written, each block of its trees
// copied into the world, where its nodes have their sides set and are rebuilt.
enum { CLIPCELL = 16, CLIPBLOCK = BLOCKMADE + 8 * (12 + 20) };
// The whole-world edits, for each node of the world: a texture replace walks
// the world and rebuilds it, a remip walks and remips it, merges its faces
// and rebuilds it, a larger world rebuilds it, a new map frees it.
enum { WHOLEREPLACE = 20, WHOLEREMIP = 16, WHOLEENLARGE = 16, WHOLENEWMAP = 4 };

// The geometry build's choice of regions, as its default settings make it
// (vafacemax, vafacemin, vacubesize; a count must not depend on a client's
// settings): a node becomes a region of its own above REGIONFACES faces, or
// with REGIONMINFACES and an edge of REGIONMINEDGE, or at the largest size.
enum { REGIONFACES = 384, REGIONMINFACES = 96, REGIONMINEDGE = 128, REGIONTOP = 4096 };
// What finding the region of a small edit may walk of the world beyond what
// it counts (the parts that turn out to be regions of their own).
enum { REGIONSEARCH = 1 << 16 };

struct workbox
{
    int64_t lo[3], hi[3];
};

workbox boxof(const selinfo &s, int64_t widen)
{
    workbox b;
    for(int a = 0; a < 3; a++)
    {
        b.lo[a] = int64_t(s.o[a]) - widen;
        b.hi[a] = int64_t(s.o[a]) + int64_t(std::max(s.s[a], 0)) * s.grid + widen;
    }
    return b;
}

workbox clipbox(workbox b)
{
    for(int a = 0; a < 3; a++)
    {
        b.lo[a] = std::max<int64_t>(b.lo[a], 0);
        b.hi[a] = std::min<int64_t>(b.hi[a], mapsize);
    }
    return b;
}

bool overlaps(const workbox &b, const ivec3 &co, int size)
{
    for(int a = 0; a < 3; a++) if(b.lo[a] >= int64_t(co[a]) + size || b.hi[a] <= co[a]) return false;
    return true;
}

bool emptybox(const workbox &b)
{
    for(int a = 0; a < 3; a++) if(b.lo[a] >= b.hi[a]) return true;
    return false;
}

// One walk of the widened box: every node overlapping it, and of those the
// ones overlapping the cells' box, counted and weighed; it stops once the
// weighed total passes the cap.
struct workwalk
{
    workbox cells, wide;
    int grid;
    opweights w;
    int split;  // a block that looking a cell up makes
    editwork &work;
    int64_t units, cap;
};

void walkwork(workwalk &k, const cube *children, const ivec3 &origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        if(!overlaps(k.wide, co, size)) continue;
        const cube &c = children[i];
        bool leaf = !c.childblock;
        if(leaf) k.work.wideleaves++;
        else k.work.wideinner++;
        int64_t add = (leaf ? k.w.wideleaf : k.w.wideinner) + k.w.region;
        if(overlaps(k.cells, co, size))
        {
            k.work.under++;
            add += k.w.under;
            if(leaf && size > k.grid)
            {
                int64_t s = leafsplits(co, size, k.cells.lo, k.cells.hi, k.grid);
                k.work.splits += s;
                add += s * k.split;
            }
        }
        k.units += add;
        if(k.units > k.cap)
        {
            k.work.stopped = true;
            return;
        }
        if(!leaf)
        {
            walkwork(k, c.childblock, co, size / 2);
            if(k.work.stopped) return;
        }
    }
}

// The nodes of a subtree and its faces, as far as the tree alone tells
// them: a face between two sibling leaves of which one is empty, a few for
// a shaped leaf (faces against other blocks are not looked for). With early
// it stops once the faces pass REGIONFACES: the subtree is a region of its own.
struct regioncount
{
    int64_t nodes = 0, faces = 0, budget = 0;
};

void countregion(const cube &c, regioncount &r, bool early)
{
    r.nodes++;
    if(--r.budget < 0) return;
    if(!c.childblock)
    {
        if(!isempty(c) && !isentirelysolid(c)) r.faces += 3;
        return;
    }
    const cube *ch = c.childblock;
    for(int a = 0; a < 3; a++)
        for(int i = 0; i < 8; i++)
        {
            if(i & (1 << a)) continue;
            const cube &p = ch[i], &q = ch[i | (1 << a)];
            if(!p.childblock && !q.childblock && isempty(p) != isempty(q)) r.faces++;
        }
    for(int i = 0; i < 8; i++)
    {
        countregion(ch[i], r, early);
        if((early && r.faces > REGIONFACES) || r.budget < 0) return;
    }
}

bool isregion(const regioncount &r, int edge, int top)
{
    return r.faces > REGIONFACES || (r.faces >= REGIONMINFACES && edge >= REGIONMINEDGE) || edge >= top;
}

// The nodes of the region the rebuild makes again around a box much
// smaller than the largest region: from the smallest cube holding the box's
// origin and its extent, up its ancestors while the cube would not be a
// region yet, each taking the parts of its siblings that are not regions
// of their own. 0 for a box that large (its own nodes are what is rebuilt).
// limit: the most nodes it may count.
int64_t regionnodes(const selinfo &box, int64_t limit)
{
    int top = std::min(mapsize / 2, int(REGIONTOP));
    int64_t extent = 0;
    for(int a = 0; a < 3; a++) extent = std::max(extent, int64_t(box.s[a]) * box.grid);
    int edge = 1;
    while(edge < extent && edge < top) edge *= 2;
    if(edge >= top || !octreeroot) return 0;
    ivec3 origin;
    const cube &start = findcube(box.o.x, box.o.y, box.o.z, -edge, &origin, &edge);
    regioncount r;
    r.budget = limit;
    countregion(start, r, false);
    int64_t search = REGIONSEARCH;
    while(!isregion(r, edge, top) && r.budget >= 0 && search > 0)
    {
        int parentedge = edge * 2;
        ivec3 po(origin.x & ~(parentedge - 1), origin.y & ~(parentedge - 1), origin.z & ~(parentedge - 1));
        const cube &parent = findcube(po.x, po.y, po.z, -parentedge);
        if(!parent.childblock) break;
        r.nodes++;
        for(int i = 0; i < 8; i++)
        {
            const cube &c = parent.childblock[i];
            ivec3 co(i, po.x, po.y, po.z, edge);
            if(co == origin) continue;
            regioncount s;
            s.budget = std::min(r.budget, search);
            countregion(c, s, true);
            if(s.faces > REGIONFACES) search -= s.nodes;
            else
            {
                r.nodes += s.nodes;
                r.faces += s.faces;
                r.budget -= s.nodes;
            }
        }
        // The faces between the leaves among the parent's children.
        const cube *ch = parent.childblock;
        for(int a = 0; a < 3; a++)
            for(int i = 0; i < 8; i++)
                if(!(i & (1 << a)) && !ch[i].childblock && !ch[i | (1 << a)].childblock && isempty(ch[i]) != isempty(ch[i | (1 << a)]))
                    r.faces++;
        origin = po;
        edge = parentedge;
    }
    return r.nodes;
}

// The blocks of the trees of a clipboard's cells, counted until past limit.
void treeblocks(const cube *children, int64_t &n, int64_t limit)
{
    n++;
    for(int i = 0; i < 8 && n <= limit; i++)
        if(children[i].childblock) treeblocks(children[i].childblock, n, limit);
}

int64_t clipboardblocks(const cubeblock &b, int64_t limit)
{
    int64_t n = 0;
    const cube *c = b.c();
    for(int64_t i = 0, cells = b.cells(); i < cells && n <= limit; i++)
        if(c[i].childblock) treeblocks(c[i].childblock, n, limit);
    return n;
}

// The box an edit of a selection works on and its cells, as the operation
// finds them; false when nothing runs on any receiver.
bool workingbox(const editop &e, const editclipboard *clip, selinfo &box, int &turns)
{
    selinfo sel = e.sel;
    if(!receivedselectionfits(sel)) return false;
    turns = 1;
    box = sel;
    switch(e.op)
    {
        case EDITOP_FACE:
        {
            bool border = false;
            box = facepushlayer(sel, e.args[0], facepushmode(sel, e.args[1]), border);
            if(border || !facelayerinworld(box)) return false;
            break;
        }
        case EDITOP_ROTATE:
        {
            if(!rotatesquare(sel, box)) return false;
            int count = dimcoord(sel.orient) ? e.args[0] : -e.args[0];
            turns = count > 0 ? 1 : 3;
            break;
        }
        case EDITOP_PASTE:
            if(!clip || !clip->copy) return false;
            box.s = clip->copy->s;
            break;
        default: break;
    }
    return editwithinbound(box.cells(), false);
}

// The count of an edit of a box, added to work.
void countbox(const editop &e, const editclipboard *clip, int64_t cap, editwork &work)
{
    selinfo box;
    int turns = 1;
    if(!workingbox(e, clip, box, turns)) return;
    work.runs = true;
    // A turn the other way is three quarter turns: each looks every cell up
    // and turns every node under it.
    opweights w = boxweights[clampvalue(e.op, 0, int(EDITOP_DELETE))];
    work.cells = box.cells() * turns;
    int64_t units = work.cells * w.cell;
    w.under *= turns;
    if(e.op == EDITOP_PASTE)
    {
        const cubeblock &b = *clip->copy;
        work.clipcells = b.cells();
        units += work.clipcells * CLIPCELL;
        work.clipblocks = clipboardblocks(b, cap / CLIPBLOCK + 1);
        work.growth += work.clipblocks;
        units += work.clipblocks * (CLIPBLOCK + BLOCKGROWTH);
    }
    int split = e.op == EDITOP_COPY ? int(COPYSPLIT) : BLOCKMADE + BLOCKGROWTH + 8 * (w.wideleaf + w.region);
    workwalk k = { clipbox(boxof(box, 0)), boxof(box, 1), box.grid, w, split, work, units, cap };
    if(units > cap) work.stopped = true;
    else if(octreeroot && !emptybox(k.cells)) walkwork(k, octreeroot, ivec3(0, 0, 0), mapsize / 2);
    work.growth += work.splits;
    // The region around a small box may reach well past it.
    work.region = work.wideleaves + work.wideinner;
    if(!work.stopped)
    {
        int64_t around = regionnodes(box, (cap - k.units) / w.region + 1);
        if(around > work.region)
        {
            k.units += (around - work.region) * w.region;
            work.region = around;
            if(k.units > cap) work.stopped = true;
        }
    }
    work.units += k.units;
}
}

bool editworkparts(const editop &e, const editclipboard *clip, int64_t cap, editwork &work)
{
    work = editwork();
    int64_t scaledcap = cap >= INT64_MAX / (2 * WEIGHTSCALE) ? INT64_MAX / 2 : cap * WEIGHTSCALE;
    work.units = int64_t(EDITFLOOR) * WEIGHTSCALE;
    int64_t nodes = int64_t(worldblocks()) * 8;
    switch(e.op)
    {
        case EDITOP_REMIP:
            work.runs = true;
            work.world = nodes;
            work.units += nodes * WHOLEREMIP;
            break;
        case EDITOP_MAPRESET:
            if(e.args[0] >= 0)
            {
                // The new world is a few blocks at most (presplit above 4096).
                work.runs = true;
                work.world = nodes;
                work.units += nodes * WHOLENEWMAP;
            }
            else if(mapsize <= 65535)
            {
                work.runs = true;
                work.world = nodes;
                work.growth = enlargegrowth();
                work.units += nodes * WHOLEENLARGE + work.growth * (BLOCKMADE + BLOCKGROWTH);
            }
            break;
        case EDITOP_REPLACE:
        {
            // Dropped by every receiver when its selection is not one; then
            // every replace rebuilds the whole world, one in a selection
            // walking (and splitting) its box too.
            selinfo sel = e.sel;
            if(!receivedselectionfits(sel)) break;
            work.runs = true;
            work.world = nodes;
            work.units += nodes * WHOLEREPLACE;
            if(e.args[2] > 0) countbox(e, clip, scaledcap - work.units, work);
            break;
        }
        case EDITOP_FACE: case EDITOP_TEX: case EDITOP_MAT: case EDITOP_FLIP: case EDITOP_COPY:
        case EDITOP_PASTE: case EDITOP_ROTATE: case EDITOP_DELETE:
            countbox(e, clip, scaledcap - work.units, work);
            break;
        default: break;
    }
    work.units = (work.units + WEIGHTSCALE - 1) / WEIGHTSCALE;
    // A whole-world edit makes a receiver with a window reload or upload
    // what the world's nodes alone do not tell (a new map's textures, the
    // buffers of all its geometry): whatever the world, it counts at least
    // what its message always counted.
    if(work.runs && wholeworldedit(e.op)) work.units = std::max<int64_t>(work.units, EDITFLOOR + EDITWHOLEWORLD);
    return !work.stopped;
}

int64_t editworkcount(const editop &e, const editclipboard *clip, int64_t cap)
{
    editwork work;
    editworkparts(e, clip, cap, work);
    return work.units;
}

int64_t localeditcount(const editop &e, const editclipboard *clip)
{
    // Alone nothing is paced; in a multiplayer game no edit larger than the
    // largest burst of the pace can run, so the count need not walk past it.
    if(!blockinmultiplayer(false)) return 0;
    return editworkcount(e, clip, EDITSHAREDBURST);
}
