// World editor: edit mode and its toggle, the check whether an edit is
// allowed (edit mode, the selection in view), cancelling the selection and
// the scripts' queries of it, the selection walk and the commit of changed
// regions, the plane that dragged entities move on, and the hooks through
// which lighting and a local remip reach the editor.
#include "engine/editor/editor.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/net/net.h"
#include "engine/light/light.h"
#include "engine/effects/effects.h"
#include "engine/surface/surface.h"
#include "engine/shader/shader.h"

#include <GL/gl.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>

INTVARF(nompedit, 0, 1, 1, IDF_PERSISTENT);

selinfo editsel = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 8, 0 };
selinfo lastundoselection = { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 8, 0 };
bool selectionactive = false;
static bool geometrychanged = false;

bool editdenied(bool skipview, bool message)
{
    if(!editing)
    {
        if(message) consoleprint(CON_ERROR, "operation only allowed in edit mode");
        return true;
    }
    if(skipview || anyentselected()) return false;
    const selinfo &sel = editsel;
    float h = sel.grid / 2.0f, radius = 0;
    vec3 centre;
    for(int i = 0; i < 3; i++)
    {
        centre[i] = sel.o[i] + sel.s[i] * h;
        radius = std::max(radius, sel.s[i] * h);
    }
    if(classifysphere(radius, centre) != VFC_OUTSIDE) return false;
    if(message) consoleprint(CON_ERROR, "selection not in view");
    return true;
}

void forcenewundo() { lastundoselection.orient = -1; }

void cubecancel()
{
    selectionactive = false;
    passthroughsel = hmapedit = dragging = moving = 0;
    forcenewundo();
}
void cancelsel()
{
    cubecancel();
    entcancel();
}
SCRIPTCOMMAND("cubecancel", "", cubecancel);
SCRIPTCOMMAND("cancelsel", "", cancelsel);
SCRIPTCOMMAND("entcancel", "", entcancel);

static void havesel() { resultint(selectionactive ? selcubecount : 0); }
SCRIPTCOMMAND("havesel", "", havesel);

// The texture of the selection's face when its first cube is one non-empty leaf.
static void getseltex()
{
    if(editdenied(true, true)) return;
    const selinfo &sel = editsel;
    const cube &c = findcube(sel.o.x, sel.o.y, sel.o.z, -sel.grid);
    if(c.childblock || isempty(c) || sel.orient < 0 || sel.orient > 5) return;
    resultint(c.facevslots[sel.orient]);
}
SCRIPTCOMMAND("getseltex", "", getseltex);

// The file name of sub-texture n of the slot of vslot tex.
static void gettexname(int *tex, int *n)
{
    if(editdenied(true, true) || *tex < 0) return;
    const slot *s = vslotat(*tex).slot;
    if(!s || !s->textures.inrange(*n)) return;
    resultcopy(s->textures[*n].name);
}
SCRIPTCOMMAND("gettexname", "ii", gettexname);

void switcheditmode(bool force)
{
    physbody *player = localplayer();
    if(!force)
    {
        if(!isonline(false, true) || !player) return;
        if(player->state != BODY_ALIVE && player->state != BODY_DEAD && player->state != BODY_EDITING) return;
        if(!checkedittoggle()) return;
    }
    int mode = editing ? 0 : 1;
    if(mode) prepareedit();
    playereditmode(mode != 0);
    editing = mode;
    stopblendpainting();
    cubecancel();
    entcancel();
    setkeyrepeat(mode != 0);
    setintvar("entediting", mode);
    if(fullbright)
    {
        restorelightmaps();
        lightents(false);
    }
    if(!force) edittoggled(mode != 0);
}
static void edittoggle() { switcheditmode(false); }
SCRIPTCOMMAND("edittoggle", "", edittoggle);

// --- Selection walk, clipping and the commit of changed regions ------------------------

ivec3 selectioncell(const selinfo &sel, int x, int y, int z)
{
    int d = dimension(sel.orient), dc = dimcoord(sel.orient), g = sel.grid;
    ivec3 p;
    p[rowaxis[d]] = sel.o[rowaxis[d]] + x * g;
    p[columnaxis[d]] = sel.o[columnaxis[d]] + y * g;
    p[d] = sel.o[d] + (dc ? sel.s[d] - 1 - z : z) * g;
    return p;
}

cube &selectioncube(const selinfo &sel, int x, int y, int z, int size)
{
    ivec3 p = selectioncell(sel, x, y, z);
    return findcube(p.x, p.y, p.z, size);
}

bool clipselection(selinfo &sel)
{
    int world = mapsize;
    if(sel.grid < 1 || sel.grid >= world) return false;
    for(int i = 0; i < 3; i++) if(sel.o[i] >= world) return false;
    selinfo c = sel;
    for(int i = 0; i < 3; i++)
    {
        if(c.o[i] < 0)
        {
            // 64-bit: a far negative origin must not overflow the shrink.
            int64_t cut = (int64_t(c.grid) - c.o[i] - 1) / c.grid;
            c.s[i] = int(std::max<int64_t>(0, c.s[i] - cut));
            c.o[i] = 0;
        }
        c.s[i] = clampvalue(c.s[i], 0, (world - c.o[i]) / c.grid);
        if(c.s[i] < 1) return false;
    }
    sel = c;
    return true;
}

bool editwithinbound(int64_t cells, bool local)
{
    if(cells <= MAXEDITCELLS) return true;
    if(local)
        consoleprint(CON_ERROR, "edit refused: it would touch %lld cells, at most %d in one edit (choose a coarser grid or a smaller selection)",
                     static_cast<long long>(cells), int(MAXEDITCELLS));
    return false;
}

// --- What an edit may add to the world, and the pace of edits ------------------------

// Blocks that splitting a leaf of edge size at co down to the grid makes
// where the box lo .. hi overlaps it: one for each node larger than the
// grid there, the leaf itself included.
static int64_t leafsplits(const ivec3 &co, int size, const int64_t *lo, const int64_t *hi, int grid)
{
    int64_t l[3], h[3];
    for(int a = 0; a < 3; a++)
    {
        l[a] = std::max<int64_t>(lo[a], co[a]);
        h[a] = std::min<int64_t>(hi[a], int64_t(co[a]) + size);
    }
    int64_t total = 0;
    for(int64_t edge = size; edge > grid; edge /= 2)
    {
        int64_t n = 1;
        for(int a = 0; a < 3; a++) n *= (h[a] - 1) / edge - l[a] / edge + 1;
        total += n;
    }
    return total;
}

// The same below the block of children of edge size at origin: the
// existing nodes larger than the grid are walked, leaves are counted.
static int64_t countsplits(const cube *children, const ivec3 &origin, int size, const int64_t *lo, const int64_t *hi, int grid)
{
    if(size <= grid) return 0;
    int64_t total = 0;
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        bool overlaps = true;
        for(int a = 0; a < 3 && overlaps; a++) overlaps = lo[a] < int64_t(co[a]) + size && hi[a] > co[a];
        if(!overlaps) continue;
        const cube &c = children[i];
        total += c.childblock ? countsplits(c.childblock, co, size / 2, lo, hi, grid) : leafsplits(co, size, lo, hi, grid);
    }
    return total;
}

int64_t splitblocks(const selinfo &sel)
{
    if(!octreeroot || sel.grid < 1) return 0;
    int64_t lo[3], hi[3];
    for(int a = 0; a < 3; a++)
    {
        lo[a] = std::max<int64_t>(0, sel.o[a]);
        hi[a] = std::min<int64_t>(mapsize, int64_t(sel.o[a]) + int64_t(std::max(sel.s[a], 0)) * sel.grid);
        if(lo[a] >= hi[a]) return 0;
    }
    return countsplits(octreeroot, ivec3(0, 0, 0), mapsize / 2, lo, hi, sel.grid);
}

bool worldroomfor(int64_t growth, bool local)
{
    int64_t world = worldblocks();
    if(world + growth <= mapblocklimit) return true;
    if(local)
        consoleprint(CON_ERROR, "edit refused: the world holds %lld blocks and the edit could add %lld, past the %d a map may hold",
                     static_cast<long long>(world), static_cast<long long>(growth), mapblocklimit);
    return false;
}

ratebudget localeditpace;
int64_t receivededitlimit = -1;
// What the local pace charged the last local edit it let go (-1 none since
// the last take): the game sends it right before the edit.
static int64_t lastcharge = -1;

int64_t takeeditcharge()
{
    int64_t charge = lastcharge;
    lastcharge = -1;
    return charge;
}

void initeditpace(ratebudget &b, int who, long long now)
{
    initbudget(b, EDITPACEBURST + int64_t(who) * EDITPACERATE / 2, EDITPACERATE, now);
}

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

// What walking the box costs: the nodes that overlap it below the block of
// children of edge size at origin, every one of them (an edit walks, changes
// or rebuilds the geometry of each), the blocks that looking its cells up at
// the grid splits off, and the other nodes of each node of edge
// EDITREGIONSIZE that overlaps the box (the region the geometry build would
// make there: its whole subtree is built again). The count looks at the
// octree and the box alone, never at how this client happens to have laid
// its regions out, so that every client whose world is the same counts an
// edit alike. The walk stops once the nodes pass left.
struct editwalk
{
    int64_t lo[3], hi[3];       // the box widened
    int64_t celllo[3], cellhi[3]; // the box itself
    int grid, region;
    int64_t nodes = 0, rebuilt = 0, splits = 0, left = 0;
    // Walked nodes count whole, nodes only rebuilt a part (bench_editcost).
    int64_t total() const { return nodes + rebuilt / EDITREBUILTSHARE; }
};

// The nodes of a subtree that is rebuilt, not walked.
static void countrebuilt(editwalk &w, const cube *children)
{
    for(int i = 0; i < 8 && w.total() <= w.left; i++)
    {
        w.rebuilt++;
        if(children[i].childblock) countrebuilt(w, children[i].childblock);
    }
}

static void countedit(editwalk &w, const cube *children, const ivec3 &origin, int size, bool dropped)
{
    for(int i = 0; i < 8 && w.total() <= w.left; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        bool overlaps = true;
        for(int a = 0; a < 3 && overlaps; a++) overlaps = w.lo[a] < int64_t(co[a]) + size && w.hi[a] > co[a];
        const cube &c = children[i];
        if(!overlaps)
        {
            if(dropped)
            {
                w.rebuilt++;
                if(c.childblock) countrebuilt(w, c.childblock);
            }
            continue;
        }
        w.nodes++;
        if(c.childblock) countedit(w, c.childblock, co, size / 2, dropped || size <= w.region);
        else if(size > w.grid)
        {
            bool cells = true;
            for(int a = 0; a < 3 && cells; a++) cells = w.celllo[a] < int64_t(co[a]) + size && w.cellhi[a] > co[a];
            if(cells) w.splits += leafsplits(co, size, w.celllo, w.cellhi, w.grid);
        }
    }
}

// The box's walk counted up to left nodes; false when it stopped there.
static bool walkcost(const selinfo &box, int64_t left, editwalk &w)
{
    w.grid = box.grid;
    w.region = std::min(int(EDITREGIONSIZE), mapsize / 2);
    w.left = left;
    if(!octreeroot || box.grid < 1) return true;
    for(int a = 0; a < 3; a++)
    {
        w.celllo[a] = std::max<int64_t>(0, box.o[a]);
        w.cellhi[a] = std::min<int64_t>(mapsize, int64_t(box.o[a]) + int64_t(std::max(box.s[a], 0)) * box.grid);
        if(w.celllo[a] >= w.cellhi[a]) return true;
        // One unit more on each side, as the rebuild of the neighbours' faces.
        w.lo[a] = std::max<int64_t>(0, w.celllo[a] - 1);
        w.hi[a] = std::min<int64_t>(mapsize, w.cellhi[a] + 1);
    }
    countedit(w, octreeroot, ivec3(0, 0, 0), mapsize / 2, false);
    return w.total() <= w.left;
}

static int64_t worldcost(int64_t nodes) { return nodes * EDITNODEUNITS; }

int64_t wholeworldcost()
{
    // Every node of the world, and a floor: what a blank world rebuilds.
    return std::max<int64_t>(EDITFLOOR + EDITWHOLEWORLD, worldcost(int64_t(worldblocks()) * 8));
}

int64_t newmapcost()
{
    // Freeing the old world: a unit for every EDITFREESHARE of its nodes.
    return std::max<int64_t>(EDITFLOOR + EDITWHOLEWORLD, int64_t(worldblocks()) * 8 / EDITFREESHARE);
}

int64_t editcost(const selinfo &box, int64_t limit, int64_t *splits)
{
    editwalk w;
    int64_t cost = editboxcost(box.cells(), box.grid);
    bool whole = walkcost(box, limit / EDITNODEUNITS, w);
    if(splits) *splits = w.splits;
    // A walk cut short costs more than the limit, whatever it counted.
    if(!whole) return std::max(cost, limit + 1);
    return std::max(cost, worldcost(w.total() + 8 * w.splits));
}

// The local player's budget in a multiplayer game (none alone: nothing is
// held to a pace).
static ratebudget *pacebudget()
{
    if(!blockinmultiplayer(false)) return nullptr;
    if(!localeditpace.capacity) initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
    return &localeditpace;
}

static bool paced(bool local) { return local ? pacebudget() != nullptr : receivededitlimit >= 0; }

int64_t editpaceleft(bool local)
{
    if(!local) return receivededitlimit >= 0 ? receivededitlimit : INT64_MAX / 2;
    ratebudget *b = pacebudget();
    return b ? budgetleft(*b, elapsedmillis) : INT64_MAX / 2;
}

// When an edit of that cost may run, for a refusal's message: in how many
// seconds the pace holds it, or is full for an edit larger than it holds.
static const char *paceruntime(ratebudget &b, int64_t cost, long long now)
{
    static char text[64];
    long long wait = budgetwait(b, std::min<int64_t>(cost, b.capacity), now);
    if(wait < 0) return "it may never run (the pace does not refill)";
    // Rounded up to the tenth, so that it has run by the time said.
    snprintf(text, sizeof(text), "it may run in %.1f s", double((std::max(wait, 100LL) + 99) / 100) / 10);
    return text;
}

bool editpaceallows(int64_t cost, bool local)
{
    // A received edit is held to the charge its sender declared: every
    // receiver, whose world is the same, counts it alike and decides alike.
    if(!local) return receivededitlimit < 0 || cost <= receivededitlimit;
    lastcharge = -1;
    ratebudget *b = pacebudget();
    if(!b) return true;
    long long now = elapsedmillis;
    if(cost > EDITMAXCHARGE)
    {
        consoleprint(CON_ERROR, "edit refused: it would cost more than %d, more than any edit may", int(EDITMAXCHARGE));
        return false;
    }
    // An edit larger than the pace holds runs from a full pace and leaves it
    // in debt: the next edits wait until it is repaid.
    if(spendbudgetindebt(*b, cost, b->capacity, now))
    {
        lastcharge = cost;
        return true;
    }
    long long left = budgetleft(*b, now);
    if(cost > b->capacity)
        consoleprint(CON_ERROR, "edit refused: it would cost more than the %lld the pace holds at once, so it runs only from a full pace (%lld now, %lld more each second); %s",
                     b->capacity, left, b->persecond, paceruntime(*b, cost, now));
    else if(left < 0)
        consoleprint(CON_ERROR, "edit refused: it would cost %lld, and the pace still repays %lld of a larger edit (at most %lld at once, %lld more each second); %s",
                     static_cast<long long>(cost), -left, b->capacity, b->persecond, paceruntime(*b, cost, now));
    else
        consoleprint(CON_ERROR, "edit refused: it would cost %lld, but only %lld may be spent now (at most %lld at once, %lld more each second); %s",
                     static_cast<long long>(cost), left, b->capacity, b->persecond, paceruntime(*b, cost, now));
    return false;
}

bool admitedit(const selinfo &box, bool inworld, bool local, int64_t extrablocks)
{
    // The bound first: an edit past it is not looked at any further.
    if(!editwithinbound(box.cells(), local)) return false;
    if(!inworld) return editpaceallows(editboxcost(box.cells(), box.grid), local);
    // Without a pace only the world's room is counted.
    if(!paced(local)) return worldroomfor(splitblocks(box) + extrablocks, local);
    // The cost's walk is cut where the edit could not run: past a received
    // edit's limit (so that an edit past it costs no more than that to
    // refuse), past what the local pace holds at once unless it is full.
    int64_t limit = editpaceleft(local);
    if(local)
    {
        int64_t capacity = pacebudget()->capacity;
        limit = limit >= capacity ? int64_t(EDITMAXCHARGE) : capacity;
    }
    int64_t splits = 0;
    int64_t cost = editcost(box, limit, &splits) + worldcost(8 * extrablocks);
    if(cost <= limit && !worldroomfor(splits + extrablocks, local)) return false;
    return editpaceallows(cost, local);
}

// Drops the built geometry of every node overlapping the box (bo .. bo + bs)
// below the block of children of edge size at origin.
static void invalidateregion(const ivec3 &bo, const ivec3 &bs, cube *children, const ivec3 &origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        bool overlaps = true;
        for(int a = 0; a < 3 && overlaps; a++) overlaps = bo[a] < co[a] + size && bo[a] + bs[a] > co[a];
        if(!overlaps) continue;
        cube &c = children[i];
        if(c.extension)
        {
            if(vertexarray *va = c.extension->geometry)
            {
                bool merged = vahasmerges(va);
                freevertexarray(va, true);
                c.extension->geometry = nullptr;
                if(merged) dropmerges(c, false);
            }
            dropnodeentities(c);
            if(c.extension) c.extension->tjointstart = -1;
        }
        if(c.childblock)
        {
            if(size <= 1)
            {
                solidfaces(c);
                freecube(c, true, 0);
                defaultsurfaces(c);
            }
            else invalidateregion(bo, bs, c.childblock, co, size / 2);
        }
        else defaultsurfaces(c);
    }
}

void markchanged(const selinfo &sel, bool commit)
{
    if(sel.empty() || !octreeroot) return;
    ivec3 bo = sel.o, bs;
    for(int a = 0; a < 3; a++) bs[a] = sel.s[a] * sel.grid;
    // One unit more on each side, one axis at a time, so that the neighbours
    // whose faces the edited cells decide are rebuilt too.
    for(int a = 0; a < 3; a++)
    {
        ivec3 o = bo, s = bs;
        o[a] -= 1;
        s[a] += 2;
        invalidateregion(o, s, octreeroot, ivec3(0, 0, 0), mapsize / 2);
    }
    geometrychanged = true;
    if(commit) commitedits();
}

void commitedits(bool force)
{
    if(!force && !geometrychanged) return;
    geometrychanged = false;
    int first = allarrays.length();
    resetclipcache();
    linkallentities();
    // A rebuild inside a frame draws no progress screen.
    bool progress = outsideframe;
    outsideframe = false;
    buildgeometry();
    outsideframe = progress;
    if(allarrays.inrange(first)) preparematsurfaces(first, 0);
    deferoffscreen();
    updatevaboxes(false);
    staleblobs();
}

// --- Dragging and outlines ------------------------------------------------------------

bool dragplane(const vec3 &entpos, const vec3 &ray, int axis, float offset, vec3 &handle, vec3 &point, bool first)
{
    if(!localplayer() || ray[axis] == 0) return false;
    float t = (offset - localplayer()->position[axis]) / ray[axis];
    vec3 hit = localplayer()->position + ray * t;
    if(first) handle = hit - entpos;
    point = hit - handle;
    return true;
}

// Lighting asks the editor whether it may run and has relit regions rebuilt.
static bool hooklighteditor()
{
    lighteditor = { editdenied, commitedits };
    return true;
}
[[maybe_unused]] static bool lighteditorhooked = hooklighteditor();
// A local remip keeps the pace of an edit of the whole world, and goes to
// the other players with the edit selection.
static bool hookremip()
{
    sendremiphook = []() {
        if(!editpaceallows(wholeworldcost(), true)) return false;
        sendeditop(editsel, 9, 0, 0, 0);
        return true;
    };
    return true;
}
[[maybe_unused]] static bool remiphooked = hookremip();
