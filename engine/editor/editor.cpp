// World editor: edit mode and its toggle, the check whether an edit is
// allowed (edit mode, the selection in view), cancelling the selection and
// the scripts' queries of it, the selection walk, the blocks an edit may
// add, the local pace of edits with its runs of refusals, the commit of
// changed regions (the deferred rebuild of received ones is in
// editrebuild.cpp), the plane
// that dragged entities move on, and the hooks through which lighting and
// a local remip reach the editor.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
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
#include <cstring>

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

// --- What an edit may add to the world ---------------------------------------------------

// Blocks that splitting a leaf of edge size at co down to the grid makes
// where the box lo .. hi overlaps it: one for each node larger than the
// grid there, the leaf itself included.
int64_t leafsplits(const ivec3 &co, int size, const int64_t *lo, const int64_t *hi, int grid)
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
    // A received edit was looked at by the server in the coop world, which
    // refuses what would take it past mapblocklimit: a receiver's own world
    // may differ a little from it (edits crossing on the way), and runs what
    // the server relays up to a cap well above the limit, which only keeps
    // a receiver's memory from running away.
    int64_t limit = local ? int64_t(mapblocklimit) : int64_t(mapblocklimit) + mapblocklimit / 4;
    if(world + growth <= limit) return true;
    if(local)
        consoleprint(CON_ERROR, "edit refused: the world holds %lld blocks and the edit could add %lld, past the %d a map may hold",
                     static_cast<long long>(world), static_cast<long long>(growth), mapblocklimit);
    return false;
}

// --- The local pace ---------------------------------------------------------------------

ratebudget localeditpace;
// The share the server told (the whole shared pace until then). The local
// budget is made for it on first use (its capacity is never 0 once made).
static long long toldburst = EDITSHAREDBURST, toldrate = EDITSHAREDRATE;

void initeditpace(ratebudget &b, int, long long now)
{
    initbudget(b, toldburst, toldrate, now);
}

bool seteditpace(long long burst, long long rate)
{
    if(burst < 0 || burst > EDITSHAREDBURST || rate < 0 || rate > EDITSHAREDRATE) return false;
    // A burst of 0 would take an edit into debt from an empty pace: 1 waits
    // for the refill as well.
    toldburst = std::max(burst, 1LL);
    toldrate = rate;
    if(!localeditpace.capacity) return true;
    // Brought up to now at the old rate, then cut to the new burst.
    long long now = elapsedmillis;
    budgetleft(localeditpace, now);
    localeditpace.capacity = toldburst;
    localeditpace.persecond = rate;
    localeditpace.level = std::min(localeditpace.level, toldburst * 1000);
    return true;
}

void reseteditpace()
{
    toldburst = EDITSHAREDBURST;
    toldrate = EDITSHAREDRATE;
    localeditpace = ratebudget();
}

// The local player's budget in a multiplayer game (none alone: nothing is
// held to a pace).
static ratebudget *pacebudget()
{
    if(!blockinmultiplayer(false)) return nullptr;
    if(!localeditpace.capacity) initeditpace(localeditpace, PACE_LOCAL, elapsedmillis);
    return &localeditpace;
}

int64_t editpaceleft()
{
    ratebudget *b = pacebudget();
    return b ? budgetleft(*b, elapsedmillis) : INT64_MAX / 2;
}

double tenthsofseconds(long long ms)
{
    // Rounded up, so that it has run by the time said; a hostile server's
    // value must not overflow.
    ms = clampvalue(ms, 100LL, 1LL << 40);
    return double((ms + 99) / 100) / 10;
}

// When an edit of that cost may run, for a refusal's message: in how many
// seconds the pace holds it, or is full for an edit larger than it holds.
static const char *paceruntime(ratebudget &b, int64_t cost, long long now)
{
    static char text[64];
    long long wait = budgetwait(b, std::min<int64_t>(cost, b.capacity), now);
    if(wait < 0) return "it may never run (the pace does not refill)";
    snprintf(text, sizeof(text), "it may run in %.1f s", tenthsofseconds(wait));
    return text;
}

// --- Runs of refusals ----------------------------------------------------------------------
// Key repeat sends an edit every few tens of milliseconds: one the pace
// refuses would fill the console. The first refusal of a run prints whole;
// the others of its kind are counted, and the run's end prints how many and
// why (for the pace, when the next may run). An edit taken in between does
// not end the run: a held key that the pace lets through now and then would
// otherwise print a line and a summary at every step. (An edit past the
// bound or the world's room says so each time: what it asks for is wrong,
// not early.)
enum { REFUSE_PACE = 0, REFUSE_LARGE, REFUSE_HELD, REFUSE_WAIT };
static struct
{
    int kind = -1, count = 0;  // count: refusals after the first
    long long last = 0;        // elapsedmillis of the newest
    int64_t cost = 0;          // the newest one's count, for its wait
    char reason[160] = "";     // what the summary says of the run
} refusals;

int editrefusalrun() { return refusals.kind >= 0 ? refusals.count : 0; }

// The summary of the run.
static void endrefusalrun()
{
    int count = refusals.kind >= 0 ? refusals.count : 0, kind = refusals.kind;
    refusals.kind = -1;
    refusals.count = 0;
    if(count <= 0) return;
    ratebudget *b = pacebudget();
    if(kind != REFUSE_PACE || !b)
    {
        consoleprint(CON_ERROR, "edit refused %d times: %s", count + 1, refusals.reason);
        return;
    }
    long long now = elapsedmillis;
    // "it may run in S s", said of the next one.
    const char *when = budgetwait(*b, std::min<int64_t>(refusals.cost, b->capacity), now) ? paceruntime(*b, refusals.cost, now) + 7 : "run now";
    consoleprint(CON_ERROR, "edit refused %d times: past the pace of edits (%lld at once, %lld more each second); the next may %s",
                 count + 1, b->capacity, b->persecond, when);
}

void endeditrefusals() { endrefusalrun(); }

// Whether a refusal of that kind prints its line (the first of a run) or
// is counted in the run; the run's newest time and count kept either way.
// Refusals of one kind with another reason (waits for two edits) are runs
// of their own.
static bool newrefusal(int kind, int64_t cost, const char *reason)
{
    long long now = elapsedmillis;
    bool same = refusals.kind == kind && now - refusals.last <= EDITREFUSALQUIET && !strcmp(refusals.reason, reason);
    if(!same) endeditrefusals();
    refusals.last = now;
    refusals.cost = cost;
    if(same)
    {
        refusals.count++;
        return false;
    }
    refusals.kind = kind;
    refusals.count = 0;
    copytext(refusals.reason, reason, sizeof(refusals.reason));
    return true;
}

void checkeditrefusals()
{
    if(refusals.kind >= 0 && elapsedmillis - refusals.last > EDITREFUSALQUIET) endeditrefusals();
}

// Whether the pace refuses an edit of that cost whatever its level: one
// larger than the burst, or any while the told burst is smaller than any
// edit (the server counts more of ours than the client did, and asks it to
// wait until it has caught up); with the refusal's line.
static bool pacerefuses(ratebudget &b, int64_t cost)
{
    if(b.capacity < EDITFLOOR)
    {
        if(newrefusal(REFUSE_HELD, cost, "the server held your edits back"))
            consoleprint(CON_ERROR, "edit refused: the server holds your edits back until it has counted the ones before; they go again when it tells your share of the pace");
        return true;
    }
    if(cost <= b.capacity) return false;
    if(newrefusal(REFUSE_LARGE, cost, "each larger than your share of the pace takes at once (choose a finer grid or a smaller selection)"))
        consoleprint(CON_ERROR, "edit refused: it would cost %lld, more than the %lld your share of the pace takes at once (choose a finer grid or a smaller selection)",
                     static_cast<long long>(cost), b.capacity);
    return true;
}

bool editpaceallows(int64_t cost)
{
    if(editwaitrefuses()) return false;
    ratebudget *b = pacebudget();
    if(!b) return true;
    long long now = elapsedmillis;
    if(cost > EDITMAXCHARGE)
    {
        consoleprint(CON_ERROR, "edit refused: it would cost more than %d, more than any edit may", int(EDITMAXCHARGE));
        return false;
    }
    if(pacerefuses(*b, cost)) return false;
    if(spendbudget(*b, cost, now)) return true;
    long long left = budgetleft(*b, now);
    if(!newrefusal(REFUSE_PACE, cost, "")) return false;
    if(left < 0)
        consoleprint(CON_ERROR, "edit refused: it would cost %lld, and the pace still repays %lld of a larger edit (at most %lld at once, %lld more each second); %s",
                     static_cast<long long>(cost), -left, b->capacity, b->persecond, paceruntime(*b, cost, now));
    else
        consoleprint(CON_ERROR, "edit refused: it would cost %lld, but only %lld may be spent now (at most %lld at once, %lld more each second); %s",
                     static_cast<long long>(cost), left, b->capacity, b->persecond, paceruntime(*b, cost, now));
    return false;
}

// --- The wait for whole-world edits ----------------------------------------------------------

static struct
{
    int op = -1;
    long long since = 0;   // elapsedmillis when it began
    char name[32] = "";    // the command's: "remip", "mapenlarge"
    char what[64] = "";    // "run your remip", "send the map"
} editwait;
static bool ownrunning = false;

// The command's name of a whole-world edit, as its sender typed it.
static const char *wholeworldname(const editop &e)
{
    switch(e.op)
    {
        case EDITOP_REMIP: return "remip";
        case EDITOP_MAPRESET: return e.args[0] < 0 ? "mapenlarge" : "newmap";
        case EDITOP_REPLACE: return e.args[2] ? "replacesel" : "replace";
        default: return "edit";
    }
}

static void beginwait(int op, const char *name)
{
    editwait.op = op;
    editwait.since = elapsedmillis;
    copytext(editwait.name, name, sizeof(editwait.name));
    if(op == EDITWAIT_MAP) copytext(editwait.what, "send the map", sizeof(editwait.what));
    else formatbuf(editwait.what, "run your %s", name);
}

void starteditwait(int op)
{
    editop e = { op, editsel, { 0, 0, 0 } };
    beginwait(op, wholeworldname(e));
}

int editwaitingfor() { return editwait.op; }
void endeditwait() { editwait.op = -1; }

void editrefusedbyserver(int op, int ms)
{
    editop e = { op, editsel, { 0, 0, 0 } };
    const char *name = editwait.op == op ? editwait.name : wholeworldname(e);
    if(ms >= 0) consoleprint(CON_ERROR, "the server refused your %s; it may run in %.1f s", name, tenthsofseconds(ms));
    else consoleprint(CON_ERROR, "the server refused your %s", name);
    if(editwait.op == op) endeditwait();
}

void checkeditwait()
{
    if(editwait.op < 0 || elapsedmillis - editwait.since <= EDITWAITLIMIT) return;
    int op = editwait.op;
    editwait.op = -1;
    consoleprint(CON_ERROR, "the server did not %s within %d s: your edits go again", editwait.what, int(EDITWAITLIMIT / 1000));
    editwaitexpired(op);
}

bool editwaitrefuses()
{
    if(editwait.op < 0) return false;
    textbuf reason;
    formatbuf(reason, "waiting for the server to %s", editwait.what);
    if(editwait.op == EDITWAIT_MAP) copytext(reason, "waiting for the map from the server", sizeof(reason));
    if(newrefusal(REFUSE_WAIT, 0, reason)) consoleprint(CON_ERROR, "edit refused: %s", reason);
    return true;
}

bool runningownedit() { return ownrunning; }

// For scripts that edit as a mapper does: whether an edit of ours waits on
// the server, and whether a whole-world edit would go now (nothing waits,
// and the pace is full or there is none).
static void editwaitingcmd() { resultint(editwait.op >= 0 ? 1 : 0); }
SCRIPTCOMMAND("editwaiting", "", editwaitingcmd);
static void editpacefullcmd()
{
    ratebudget *b = pacebudget();
    resultint(editwait.op < 0 && (!b || budgetleft(*b, elapsedmillis) >= b->capacity) ? 1 : 0);
}
SCRIPTCOMMAND("editpacefull", "", editpacefullcmd);

bool wholeworldeditgoes(const editop &e)
{
    if(ownrunning) return true;
    if(editwaitrefuses()) return false;
    ratebudget *b = pacebudget();
    if(!b)
    {
        // Alone it runs at once; sent at once too, so that a server in this
        // process decides whether anybody else hears it in the same instant.
        sendwholeworldedit(e);
        return true;
    }
    if(!editing)
    {
        consoleprint(CON_ERROR, "operation only allowed in edit mode");
        return false;
    }
    long long now = elapsedmillis;
    const char *name = wholeworldname(e);
    if(pacerefuses(*b, b->capacity)) return false;
    long long left = budgetleft(*b, now);
    if(left < b->capacity)
    {
        textbuf reason;
        formatbuf(reason, "a %s goes only from a full pace", name);
        if(newrefusal(REFUSE_PACE, b->capacity, reason))
            consoleprint(CON_ERROR, "edit refused: a %s changes the whole world and goes only from a full pace (%lld of %lld now, %lld more each second); %s",
                         name, left, b->capacity, b->persecond, paceruntime(*b, b->capacity, now));
        return false;
    }
    // The wait begins first: a server in this process may send the edit
    // back while it is being sent.
    beginwait(e.op, name);
    if(!sendwholeworldedit(e))
    {
        endeditwait();
        consoleprint(CON_ERROR, "edit refused: the %s could not be sent to the server", name);
    }
    return false;
}

void (*runmapresethook)(int size) = nullptr;

void runownedit(const editop &e)
{
    if(!wholeworldedit(e.op)) return;
    if(editwait.op == e.op) endeditwait();
    // Charged what it makes this client do, counted before it runs, into
    // debt: the server charged as much, and the next edits wait for it.
    if(ratebudget *b = pacebudget())
    {
        int64_t count = std::min<int64_t>(editworkcount(e, nullptr, EDITMAXCHARGE), EDITMAXCHARGE);
        budgetleft(*b, elapsedmillis);
        b->level -= count * 1000;
    }
    ownrunning = true;
    switch(e.op)
    {
        case EDITOP_REMIP: remipall(false); break;
        case EDITOP_MAPRESET: if(runmapresethook) runmapresethook(e.args[0]); break;
        case EDITOP_REPLACE:
        {
            selinfo sel = e.sel;
            applyreplace(e.args[0], e.args[1], e.args[2] != 0, sel, true);
            break;
        }
        default: break;
    }
    ownrunning = false;
}

bool admitedit(const selinfo &box, bool inworld, bool local, int64_t charge, int64_t extrablocks)
{
    // The bound first: an edit past it is not looked at any further.
    if(!editwithinbound(box.cells(), local)) return false;
    if(inworld && !worldroomfor(splitblocks(box) + extrablocks, local)) return false;
    return !local || editpaceallows(charge);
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
        }
        if(dropnodederived(c, size)) invalidateregion(bo, bs, c.childblock, co, size / 2);
    }
}

bool dropnodederived(cube &c, int size)
{
    if(c.extension)
    {
        dropnodeentities(c);
        if(c.extension) c.extension->tjointstart = -1;
    }
    if(!c.childblock)
    {
        defaultsurfaces(c);
        return false;
    }
    if(size > 1) return true;
    solidfaces(c);
    freecube(c, true, 0);
    defaultsurfaces(c);
    return false;
}

void markchanged(const selinfo &sel, bool commit)
{
    if(sel.empty() || !octreeroot) return;
    // An edit world keeps no geometry: only what invalidating the box does
    // to the tree itself, as every client's world does it.
    if(nogeometry)
    {
        invalidatechanged(sel);
        return;
    }
    if(!commit)
    {
        deferchanged(sel);
        return;
    }
    invalidatechanged(sel);
    commitedits();
}

void invalidatechanged(const selinfo &sel)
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
    // An edit world keeps no geometry: what the walk changed of its tree is
    // all there is to do.
    if(nogeometry) return;
    geometrychanged = true;
}

void commitedits(bool force)
{
    if(nogeometry || (!force && !geometrychanged)) return;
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
// A local remip is a whole-world edit: alone it runs as it is sent, in a
// multiplayer game when the server sends it back.
static bool hookremip()
{
    sendremiphook = []() {
        editop e = { EDITOP_REMIP, { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 }, { 0, 0, 0 } };
        return wholeworldeditgoes(e);
    };
    return true;
}
[[maybe_unused]] static bool remiphooked = hookremip();
