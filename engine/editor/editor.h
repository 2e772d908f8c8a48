// The world editor as the rest of the engine sees it.
#pragma once

#include "foundation/geom.h"
#include "foundation/tools.h"
#include "engine/world/world.h"

#include <cstdint>

struct stream;

// The editor's multiplayer guard (1: some edits refuse in multiplayer).
extern int nompedit;
// Per frame: repeated blend-map painting while it is held.
void editframe();
// GL reset: deletes the blend brushes' textures.
void freeblendbrushtextures();

// --- What map files carry of the editor -------------------------------------------
#include "foundation/tools.h"

struct stream;

// Recently used vslot indices, stored in map files.
extern growarray<ushort> texmru;
// Blend brushes: the list (addblendbrush, delblendbrush, ...) and the current
// one (-1 none); a brush's pixels, w x h row by row, null out of range.
int blendbrushcount();
int currentblendbrush();
const uchar *blendbrushpixels(int i, int &w, int &h);
// The paint key: down paints once at the aimed point and starts the hold,
// up ends it; while held, repeatblendpaint paints again after
// paintblendmapdelay ms and then every paintblendmapinterval ms (elapsedmillis).
void paintblendmap(bool down);
void repeatblendpaint();
void stopblendpainting();

// The edit selection: the box o .. o + s * grid, the face orient under the
// cursor (axis orient >> 1, side orient & 1), the corner of that face the
// cursor points at, and the sub-selection of that face in half cells (cx,
// cy: 0 or 1; cxs, cys: extents). The order is that of the edit messages.
struct selinfo
{
    int corner;
    int cx, cxs, cy, cys;
    ivec3 o, s;
    int grid, orient;

    // Cells in the box; 64-bit, as the sizes may come from outside.
    int64_t cells() const { return int64_t(s.x) * s.y * s.z; }
    bool empty() const { return s.iszero(); }
    // Undo and replace compare the box and the face only.
    bool samebox(const selinfo &b) const { return o == b.o && s == b.s && grid == b.grid && orient == b.orient; }
};
// The most cells one edit may touch, local or received, as many as a
// clipboard may hold: a whole world of size 1024 at grid 16 (262,144 cells),
// or half of it at grid 8.
enum { MAXEDITCELLS = 1 << 20 };
// Whether an edit touching that many cells may run: past the bound a local
// edit is refused with a console error, a received one dropped silently.
bool editwithinbound(int64_t cells, bool local);
// The world's blocks of 8 nodes: all allocated ones (nodeblocks) but those
// the trees of cube blocks hold (undo records, clipboards, brushes).
int worldblocks();
// The blocks an edit of the selection's box can add before it runs: those
// that looking each cell up at the grid makes by splitting coarser leaves
// (none outside the world).
int64_t splitblocks(const selinfo &sel);
// Whether the world has room for that many more blocks: a local edit within
// mapblocklimit, so that every map the editor makes loads back (refused, it
// says so); a received one within a safety cap a quarter above it (dropped
// past it), as the server refuses what would take its coop world past the
// limit and a receiver's world may differ from it by edits on the way.
bool worldroomfor(int64_t growth, bool local);
// --- The pace of edits -------------------------------------------------------------
// Every edit that goes to the other players is counted by what it makes
// every client that runs it do, in the world before it runs
// (editworkcount): the sender counts in its own world, the server in its
// coop world (an edit world kept as every client holds it), and each
// receiver runs what the server relays whatever its own world would count.
// The operations of the edit messages, as the game numbers them.
enum { EDITOP_FACE = 0, EDITOP_TEX, EDITOP_MAT, EDITOP_FLIP, EDITOP_COPY, EDITOP_PASTE, EDITOP_ROTATE, EDITOP_REPLACE,
       EDITOP_DELETE, EDITOP_REMIP, EDITOP_MAPRESET };
// The count of a message alone (editopcost, for what still counts so: a
// peer of the tests that floods at a known charge). What every edit counts
// (EDITFLOOR: the message, its relay and the walk
// down to the box), a unit for every EDITCELLSPERUNIT cells at the grid (a
// lookup each), and one for every EDITVOLUMEUNIT cubic units of the box, at
// most EDITWHOLEWORLD (a box at a coarse grid may hold any part of the
// world's nodes: the whole of a world of 1024 counts a million). A remip, a
// texture replace, a new or larger world count EDITFLOOR + EDITWHOLEWORLD.
// A one-cell edit counts about 4,100, the largest about 2.1 million.
enum { EDITFLOOR = 4096, EDITCELLSPERUNIT = 1, EDITVOLUMEUNIT = 1024, EDITWHOLEWORLD = 1 << 20 };
// The count of an edit of that many cells at the grid: EDITFLOOR, a unit for
// every EDITCELLSPERUNIT cells (at most MAXEDITCELLS of them) and one for
// every EDITVOLUMEUNIT cubic units of the box (at most EDITWHOLEWORLD).
int64_t editboxcost(int64_t cells, int grid);
// The cells an edit message of the operation works on: a face push the
// layer at the face, a turn its square, a paste the cells of the clipboard
// it pastes (clipcells, as the server knows them), the others their box
// (sizes below 0 count none, each at most a world of cells). The selection
// is the message's, before any receiver cuts it to its world.
int64_t editopcells(int op, const selinfo &sel, int64_t clipcells);
// The count of an edit message of the operation: editboxcost of its cells
// at its grid, or the whole-world count.
int64_t editopcost(int op, const selinfo &sel, int64_t clipcells);
// One edit as its message carries it: the operation (EDITOP_*), the
// selection before any receiver cuts it to its world, and the operation's
// values (face: direction, mode; texture: vslot, all faces; material: id,
// filter; rotate: count; replace: old vslot, new vslot, in the selection
// only; map reset: the new map's scale, -1 to double the world).
struct editop
{
    int op;
    selinfo sel;
    int args[3];
};
// The edits that change the whole world: remip, texture replace, a new or
// larger world.
bool wholeworldedit(int op);
struct editclipboard;
// What the edit makes every client that runs it do, counted in the current
// world before it runs (units below); clip is the clipboard a paste pastes.
// A count past cap stops walking the world and answers a count above cap.
int64_t editworkcount(const editop &e, const editclipboard *clip, int64_t cap);
// The count of a local edit for the local pace: editworkcount, walking no
// further than the largest burst of the pace; 0 alone (nothing is paced).
int64_t localeditcount(const editop &e, const editclipboard *clip);
// The pace of all senders' edits together, which the server shares out
// among the active addresses and the connections of each (msg::editpace
// tells a client its share; until told, a client keeps the whole of it):
// EDITSHAREDBURST at once, EDITSHAREDRATE more each second.
//
// A unit of the count is at most about a microsecond of a receiver's work
// for the edit: the octree change, its collision sides and the rebuild of
// its regions together. The weights (engine/editor/editcount.cpp), per
// thing a receiver does: EDITFLOOR for any edit; a cell looked up at the
// grid 1 (a face push's 2.5); a node under the cells 0.25 (texture,
// material, flip, each quarter turn), 0.5 (face, delete, paste) or 1.5
// (copy: copied twice and put back); a node of the box widened by a unit
// (invalidated, a leaf's collision sides tested) 0.75 a leaf, 0.125 inner;
// a node of the regions rebuilt 1.25 (the widened box's, or for a small box
// the region the tree says holds it: thousands of nodes no face shows may
// be rebuilt for one cell); a block added 8 for the growth itself, and the
// work of its 8 nodes (25 to 27 units a block in all: growing a world to
// mapblocklimit takes some 7 minutes of the whole pace in whole layers at
// grid 1, 10 in pieces a share takes); a block a copy
// splits for a moment 1; a paste's clipboard 1 a cell and 16.25 and the
// growth a block of its trees, at whatever grid it lands. The whole-world
// edits count each node of the world (from the block count, no walk): a
// texture replace 1.25, a remip 1, a larger world 1, a new map 0.25; and at
// least what their message always counted (EDITFLOOR + EDITWHOLEWORLD),
// for what a receiver with a window reloads and uploads besides (a new
// map's textures, the buffers of the whole world's geometry), which the
// benchmark without one does not see.
//
// What a unit cost a receiver (bench_editcost, the optimised build, the
// least CPU time of two runs on a shared machine; the message's own count,
// editopcost, beside it): a cell of grid 128 over a cube cut to unit cubes
// (2.4 million nodes), textured, flipped, turned or copied, 5.2 to 8.2
// million, 0.36 to 0.67 us a unit (the message counts 6,145: 300 to 640 us
// a unit); a copy of that octant pasted as one cell at grid 1, 7.3 million,
// 0.03 (the message 4,097: 45); at its own grid 0.43 (23); the whole top
// face of 1024 pushed at grid 8, 129,030, 0.61 (2.7); at grid 16, 35,334,
// 0.42 (0.6); at grid 1, 8.0 million, 0.23 (1.8); a room textured, turned,
// copied or pasted on the shipped maps, 11,700 to 21,400, at most 0.57
// (1.1), a cell there 4,400 to 6,100, at most 0.46 (0.52); on a world grown
// near the block limit a slab at grid 1 deleted, 9.5 million, 0.32 (2.9),
// the whole world textured at grid 512, 36 million, 0.45 (16), a texture
// replace, 21 million, 0.66 (13), a remip 0.59, a larger world 0.57, a new
// map 0.52; the whole-world edits of a shipped map 0.01. Two rows pay for
// what came before them: the first edit after a walk of the whole grown
// world (1.9: the allocator tidies up its frees) and the first water
// material of a session (1.2: it loads its textures). At the rate a
// receiver then spends at most some 0.13 s of each second on what all
// senders make, and the burst at once some 1.5 s;
// a whole-world edit larger than that goes from its sender's full share
// into debt, at most once in as many seconds of the rate as it counts.
//
// The server tells each client its part of the burst and of the rate and
// passes every edit on at once, in the order it takes them; a client that
// went into debt (its count and the server's differ a little where edits
// cross) is told a burst of 1 until the server's budget of it is out of
// debt (game/server/editpace.cpp).
//
// What one mapper alone may do (told the whole of EDITSHAREDBURST at
// once): the whole top face of a world of 1024 pushed with a key held (30
// ms a step) at grid 16 (35,334 a step) some 44 steps at once, then 3.7 a
// second, at grid 8 (129,030) 12 steps, then one a second; the texture
// wheel over a room of 16 x 16 x 8 at grid 8 (11,265 a notch) 12 notches a
// second for minutes; a copy of a quarter of the lower half at grid 8
// (262,144 cells, 311,488), its paste (1,436,561) and delete (991,853),
// each from a full pace; a cell or a room of a shipped map 4,400 to 21,000.
// A face of 1024 at grid 1 (8 million) or a paste of a million cells (5.5
// million) is past any share: no selection edit larger than the burst told
// runs, and its sender is told to choose a finer grid or a smaller selection.
enum { EDITSHAREDBURST = 1572864, EDITSHAREDRATE = 131072 };
// The pace of all senders' whole-world edits together (a new or larger
// map, a remip, a texture replace), on top of each sender's own share: the
// server lets one go only while this holds what it counts (or is full),
// into debt, so that a stream of them from any number of senders stops
// every receiver at most a tenth of each minute: at a unit a microsecond,
// EDITWHOLEBURST at once and EDITWHOLERATE a second for a minute come to
// some 5.5 s, and after one larger than the burst the next waits until the
// pace has repaid its debt (some fifteen times what it took past the burst).
enum { EDITWHOLEBURST = EDITSHAREDBURST, EDITWHOLERATE = EDITSHAREDRATE / 2 };
// What the server allows past a share for a link that holds datagrams
// back and lets them go together (milliseconds of the share's rate).
enum { EDITPACEHOLD = 3000 };
enum { PACE_LOCAL = 0 };
// The most any edit may be charged, with room to spare over the largest
// count: a declared charge (msg::editcharge, which the game still reads and
// ignores) past it is not one an editor sends.
enum { EDITMAXCHARGE = 1 << 26 };
// A budget of the local pace (PACE_LOCAL: the share the server told),
// full at time now (elapsedmillis).
void initeditpace(ratebudget &b, int who, long long now);
// The local player's budget, made on first use in a multiplayer game; alone
// nothing is held to a pace.
extern ratebudget localeditpace;
// The share of the pace the server told (msg::editpace): the local pace
// takes that burst and rate, its level cut to the new burst when it holds
// more; false (nothing changed) for values out of 0 .. the shared pace.
bool seteditpace(long long burst, long long rate);
// Back to the whole shared pace, full (a new connection).
void reseteditpace();
// Milliseconds as the seconds a refusal says an edit may run in: rounded up
// to the tenth, at least a tenth.
double tenthsofseconds(long long ms);
// What the local pace has left now; without a pace a very large number.
int64_t editpaceleft();
// Whether a local edit of that count keeps its pace: taken from the budget,
// or refused with a console line saying why and when it may run. An edit
// larger than the burst the server told never runs (its sender is told to
// choose a finer grid or a smaller selection); a burst smaller than any
// edit is the server asking the client to wait until it has counted the
// edits before. While a wait lasts (editwaitingfor) every edit is refused.
// Without a pace every edit may run.
bool editpaceallows(int64_t cost);
// The checks of an edit of the box, in turn: the bound on its cells, the
// world's room for what looking them up may split and extrablocks more
// (not for a box outside the world, inworld false: a layer past its
// border), and for a local edit the pace of charge, its count in the world
// (localeditcount), taken last. A received edit is held to the first two
// only (the room up to the safety cap): it is never paced here.
bool admitedit(const selinfo &box, bool inworld, bool local, int64_t charge, int64_t extrablocks = 0);
// A run of refusals of one kind (a key held over edits the pace cannot take
// yet, or edits made while a wait lasts) prints its first line, counts the
// others, and when the run ends (a refusal of another kind, or
// EDITREFUSALQUIET ms without one of its kind: editframe looks) one line of
// how many there were and, for the pace, when the next may run. An edit
// that runs in between does not end it: a held key prints two lines.
enum { EDITREFUSALQUIET = 600 };
// The refusals counted since the run's first line, and the end of the run
// (its summary printed now when there is one).
int editrefusalrun();
void endeditrefusals();
// Per frame (editframe): a run quiet for EDITREFUSALQUIET ms has ended.
void checkeditrefusals();

// --- Whole-world edits in a multiplayer game ---------------------------------------------
// A whole-world edit (wholeworldedit) that the local player makes in a
// multiplayer game is not run when its command is typed: every client must
// run it at the same point of the server's order of edits, its sender too.
// The command checks what it can (edit mode, the world's room, a full
// pace), sends the message at once and waits; the server sends it back to
// its sender where it relays it to everyone (runownedit), or says it did
// not relay it (endeditwait). Meanwhile every local edit is refused with a
// word ("edit refused: waiting for the server to run your remip"), one run
// of refusals. Alone it runs at once, as it is sent, and is not paced.
enum { EDITWAIT_MAP = 100 };       // waiting for the map asked with /getmap
// A wait lasts at most EDITWAITLIMIT ms of elapsedmillis: then a console
// line says the server did not answer, and edits go again (an edit of ours
// that the server sends back after that still runs: it is in its order).
enum { EDITWAITLIMIT = 30000 };
void starteditwait(int op);        // op: EDITOP_* or EDITWAIT_MAP
int editwaitingfor();              // -1 when nothing waits
void endeditwait();                // the server ran it or refused it
// The server did not relay our whole-world edit of that kind (msg::
// editrefused): it never ran anywhere. A console line says so and when it
// may run (ms, -1 when the server does not say), and a wait for it ends.
void editrefusedbyserver(int op, int ms);
// Per frame (editframe): a wait past EDITWAITLIMIT ends with its line, and
// the game hears of it (editwaitexpired).
void checkeditwait();
// Whether a local edit must not run because a wait lasts: refused with the
// wait's word, as one run of refusals. Every local edit that changes the
// shared world asks before anything else (the pace asks it first).
bool editwaitrefuses();
// A whole-world edit typed by the local player: true when it runs now
// (alone: it has been sent), false when nothing runs now (refused with its
// word, or sent at once in a multiplayer game and waiting for the server).
// In a multiplayer game it goes only from a full pace and is charged when
// it runs.
bool wholeworldeditgoes(const editop &e);
// The sender's own whole-world edit, come back from the server: runs it as
// its own (undo where the local edit records it, neither sent nor paced
// again), charges the local pace with its count (into debt), ends the wait.
void runownedit(const editop &e);
// True while runownedit runs the edit: the local command's path runs it
// without sending it or asking the pace.
bool runningownedit();
// How the map runs a new map (size >= 0, its scale) or a larger world
// (size -1) of a message: the map sets it (the editor is below the map).
extern void (*runmapresethook)(int size);

// --- The deferred rebuild of received edits ---------------------------------------------
// A received edit changes the octree at once, in order, and with it what
// collisions read (the solid leaves' sides, the clip cache) and the entity
// links; the records of the regions it changed stay and are drawn, stale,
// until their rebuild, which waits in a queue, the oldest edit first. Each
// frame rebuilds what fits in its share: a quarter of the frame's time (from
// the last frame's call to this one), at least EDITREBUILDLEAST and at most
// EDITREBUILDSLICE microseconds, however much waits. It goes a region at a
// time, each within what is left of the share at the speed the last steps
// of EDITREBUILDMEASURE nodes or more took, with room for one
// EDITREBUILDERROR times as slow (a step is reckoned to cost at least a walk
// of EDITREBUILDSTEPNODES nodes). No region walks more than the whole share
// allows (at least EDITREBUILDFEWEST, at most EDITREBUILDMOST nodes): a
// larger one is rebuilt from its largest children up, each a region of its
// own. So a flood of edits costs a receiver at most
// its share of each frame, a lone edit shows within a frame or two, and all
// of it is built within its work over the share once edits stop. A local
// edit rebuilds its own regions at once (the received ones go on waiting),
// and a rebuild of the whole world leaves nothing waiting. The clock decides
// only when geometry is rebuilt, never whether an edit runs.
enum { EDITREBUILDSHARE = 4, EDITREBUILDLEAST = 1000, EDITREBUILDSLICE = 4000 };
enum { EDITREBUILDFEWEST = 256, EDITREBUILDMOST = 1 << 20, EDITREBUILDSTEPNODES = 64, EDITREBUILDMEASURE = 128, EDITREBUILDERROR = 2 };
// All of the waiting rebuild at once shares the counting of the leaves of a
// step of this many nodes or more out to the build's workers. The stale
// regions of up to EDITREBUILDLISTED waiting boxes are listed together, so
// that a region (a larger one above them) that many share is rebuilt once.
enum { EDITREBUILDSURVEY = 2048, EDITREBUILDLISTED = 64 };
// The clock of the rebuild's budget, microseconds of a steady clock (tests
// replace it).
extern long long (*editrebuildclock)();
// A received edit's change of the box o .. o + s * grid, the octree already
// changed: the collision sides and the links brought up to date now, the
// box (widened by one unit) queued for its rebuild.
void deferchanged(const selinfo &sel);
// Whether received edits wait for their rebuild.
bool rebuildpending();
// Per frame (the main loop, after the game read its messages): as much of
// the waiting rebuild as the frame's share allows; true when any ran. It
// reads the clock at its start and after each step it rebuilt.
bool runpendingrebuild();
// All of the waiting rebuild now, whatever it takes.
void finishpendingrebuild();
// A new or loaded map: nothing waits any more.
void droppendingrebuild();

// The selection (the player's own), whether one exists, and the selection of
// the last undo step a local edit recorded (orient -1: the next edit records).
extern selinfo editsel, lastundoselection;
extern bool selectionactive;

// True when an edit must not run: outside edit mode (with message "operation
// only allowed in edit mode"), or, unless skipview or entities are selected,
// when the selection is out of view ("selection not in view").
bool editdenied(bool skipview, bool message);
// Drops the cube selection and its drag, move and heightmap state, and
// starts a new undo step; cancelsel also drops the entity selection.
void cubecancel();
void cancelsel();
// Switches edit mode; unforced switches need a game, a living, dead or
// editing player and checkedittoggle's leave, and tell the game afterwards.
void switcheditmode(bool force);
// The next local edit records a new undo step.
void forcenewundo();
// The change of the box o .. o + s * grid, widened by one unit: with commit
// (a local edit) its geometry is invalidated and rebuilt at once; without (a
// received edit) deferchanged queues it for the frames that may rebuild it
// (runpendingrebuild), while collisions and the links see it right away.
void markchanged(const selinfo &sel, bool commit = true);
// Invalidates the geometry of the box widened by one unit, as a local edit's
// markchanged does, without rebuilding it: the caller commits (undo puts
// several boxes back and rebuilds once).
void invalidatechanged(const selinfo &sel);
// Rebuilds the invalidated geometry (always when forced).
void commitedits(bool force = false);
// Clips a selection to the world as received edits are clipped: false (the
// selection unchanged) when its grid or origin is out of range or nothing of
// it is left inside.
bool clipselection(selinfo &sel);
// The world cube of cell (x, y, z) of the walk of a selection: x along the
// face's row axis, y along its column axis, z inward from the face. size as
// findcube's (grid subdivides, -grid does not).
cube &selectioncube(const selinfo &sel, int x, int y, int z, int size);
// Cell position of that cell.
ivec3 selectioncell(const selinfo &sel, int x, int y, int z);
// Calls f(x, y, z) for every cell of the selection in walk order.
template<class F> void selectionwalk(const selinfo &sel, F f)
{
    if(sel.orient < 0 || sel.orient > 5) return;
    int d = dimension(sel.orient);
    for(int z = 0; z < sel.s[d]; z++)
        for(int y = 0; y < sel.s[columnaxis[d]]; y++)
            for(int x = 0; x < sel.s[rowaxis[d]]; x++) f(x, y, z);
}

// --- The edit cursor --------------------------------------------------------------
// Kept by the cursor update each frame in edit mode.
extern int cursororient, cursorgrid;
extern ivec3 cursorcube, cursorcorner;
extern bool hmapcursor;
// Leaf cubes in the selection box (negative: the cursor's one cube is that
// many grid cells across), and their common material (-1 none, 0 mixed).
extern int selcubecount, selmaterial;
extern int dragging, moving, gridpower, passthroughsel, selectcorners, gridlookup, passthroughcube, selectionsurf;
// hmapedit 1: editface runs the heightmap brush on faces of hmaporient (the
// selection's orientation when hmapedit last changed). blendpaintmode: 0
// off, 1..5 how blend brushes combine with the blend map (copy, min, max,
// min of the inverse, max of the inverse).
extern int hmapedit, hmaporient, blendpaintmode;
// Textures the heightmap brush leaves alone without a selection (hmapselect).
bool hmaptexture(int tex);
bool hmaptexturesempty();
// One heightmap brush step at the cursor: dir > 0 lowers, < 0 raises (with
// no brush painted, or with a selection and mode < 0, it smooths), as one
// undo step of its own.
void runheightbrush(int dir, int mode);
// The cursor update: picks the face at the view's centre on the grid and
// shapes the selection from it (the first step of drawselection).
void updateeditcursor();
// The selection turned to the cursor's face, whole-face.
void reorient();

// --- Cube blocks and undo ---------------------------------------------------------
// A detached copy of the cubes of a box, in the selection walk's order; each
// stored cube owns its subtree. One allocation: the header, then the cubes.
struct cubeblock
{
    ivec3 o, s;
    int grid, orient;
    cube *c() { return reinterpret_cast<cube *>(this + 1); }
    const cube *c() const { return reinterpret_cast<const cube *>(this + 1); }
    int64_t cells() const { return int64_t(s.x) * s.y * s.z; }
};
static_assert(sizeof(cubeblock) == 32, "a block header is eight ints");
// The blocks the stored cubes' trees hold, and (for what builds, frees or
// moves such trees) a change of the count of those blocks.
int64_t storedblocks(const cubeblock &b);
void changeheldblocks(int64_t delta);
// Bytes of the block of a selection (header and one node a cell); -1 when a
// size is not positive.
int64_t cubeblockbytes(const selinfo &sel);
// Copies a node and its subtree into dst, without merges, visibility or extension.
void copycubetree(const cube &src, cube &dst);
// A block of the selection's cubes looked up at size (grid subdivides the
// world, -grid leaves it unchanged); null above 100 MB.
cubeblock *newcubeblock(const selinfo &sel, int size);
void freecubeblock(cubeblock *b, bool freemem = true);

// One record of the undo and redo lists: numents entity entries, or (0) a
// cube block followed by the size of the world cube that held each cell.
struct entundoentry
{
    int index;
    mapentity *ent() { return reinterpret_cast<mapentity *>(data); }
    const mapentity *ent() const { return reinterpret_cast<const mapentity *>(data); }
    alignas(4) unsigned char data[24];
};
static_assert(sizeof(entundoentry) == 28, "an entity undo entry is 28 bytes");
struct undoblock
{
    undoblock *prev, *next;
    int64_t size;   // bytes the undo budget counts
    int timestamp;  // elapsedmillis when pushed
    int numents;    // entity entries that follow the header; 0: a block
    entundoentry *ents() { return reinterpret_cast<entundoentry *>(this + 1); }
    cubeblock *block() { return reinterpret_cast<cubeblock *>(this + 1); }
    int *gridmap() { cubeblock *b = block(); return reinterpret_cast<int *>(b->c() + b->cells()); }
};
// A new entity record with room for n entries (not yet pushed).
undoblock *newentundo(int n);
// A snapshot of the selection's box (nothing changes in the world); null
// when it is larger than the undo budget (budgeted) or than any block may be.
undoblock *newblockundo(const selinfo &sel, bool budgeted = true);
void freeundo(undoblock *u);
// Appends the record to the undo list, drops the oldest records beyond the
// budget (undomegs) and every redo record.
void pushundo(undoblock *u);
// Records the player's selection (or the box of the player's own edit come
// back from the server) before a local cube edit, once per selection.
void recordselectionundo(const selinfo &sel = editsel);
// The commands undo and redo: the newest step (all records of its frame)
// goes back, and its inverse onto the other list.
void undoedit();
void redoedit();
// Drops the oldest undo records until their total is at most limit bytes, and
// every redo record; 0 frees everything.
void trimundos(int64_t limit);
int undocount();
int redocount();
// Bytes counted in both lists.
int64_t undobytes();

// Puts a block record's cubes back into the world at the sizes they were
// recorded at (the record's cubes move out; free it right after).
void restoreundorecord(undoblock *u);

// --- Copy, paste and the clipboards -------------------------------------------------
// A clipboard holds one copied block (none while empty). The local player's
// is localclipboard (made by the first copy); the game keeps one in every
// other player's record, for the copies and pastes that player sends.
struct editclipboard
{
    cubeblock *copy = nullptr;
    editclipboard *prev = nullptr, *next = nullptr;
};
extern editclipboard *localclipboard;
// Limits of a clipboard that travels: cells of the block, the compression
// bound of its raw form, and its packed bytes.
enum { MAXCLIPBOARDCELLS = 1 << 20, MAXCLIPBOARDRAW = 1 << 20, MAXCLIPBOARDPACKED = 1 << 16 };
// Copies the selection into the clipboard (made when null), leaving the
// world's cubes at their sizes.
void applycopy(editclipboard *&clip, selinfo &sel, bool local);
// Writes a block at the selection, which takes the block's size: cells that
// are empty, childless and without material leave the world alone; the
// selection's grid scales the block. Within the edit bound and the world's
// room (its box split down to the grid and its trees); applypaste's, which
// goes to the others, also within the pace.
void pasteblock(const cubeblock &b, selinfo &sel, bool local);
void applypaste(editclipboard *clip, selinfo &sel, bool local);
// Frees a clipboard and its block and clears the pointer (null is ignored).
void freeeditbuffer(editclipboard *&clip);
// The clipboard's block, compressed: the raw length, and a buffer the
// caller frees. False (no buffer) for an empty clipboard or one beyond the limits.
bool packeditbuffer(const editclipboard *clip, int &rawlen, uchar *&packed, int &packedlen);
// Replaces the clipboard's block (made when null) by a packed one; false,
// with the clipboard empty, when the data is not a block within the limits.
// A raw form that ends early gives empty cubes for the rest.
bool unpackeditbuffer(editclipboard *&clip, const uchar *data, int packedlen, int rawlen);
// Whether two clipboards hold the same block, as a packed one carries it
// (its header, and each leaf's material, corners and textures); two empty
// ones (or null) are the same.
bool sameclipboards(const editclipboard *a, const editclipboard *b);
// Vslot renumbering of the clipboards' blocks.
void compactclipboardvslots();
// The bytes clipboards and brush files share: a block's 32-byte header (eight
// little-endian ints: o, s, grid, orient), and a cube tree (byte 255 and the
// 8 children's trees, or a leaf's material, 12 edge bytes and six textures).
void writeblockheader(const cubeblock &b, bytevector &out);
void writecubetree(const cube &c, bytevector &out);
// The header from 32 bytes; false for a negative size, a grid not a power
// of two, an orientation outside 0..5 or more than MAXCLIPBOARDCELLS cells.
bool readblockheader(const uchar *data, cubeblock &b);
// The header's cubes read from f (missing bytes read as 0); null when a
// tree nests deeper than any world.
cubeblock *readcubeblock(const cubeblock &header, stream &f);
// Makes every cell of a block read from outside one that a map file keeps as
// it is (repaircubetree); the number of leaves changed. Brush files and
// received clipboards go through it.
int repaircubeblock(cubeblock &b);

// Brushes (savebrush, pastebrush, delbrush): the file of a brush name, and
// whether the name is cached.
const char *brushpath(const char *name);
bool brushcached(const char *name);
// A brush file's content after the gzip layer, read from f: the block, or
// null with the console error naming path.
cubeblock *readbrushfile(stream &f, const char *path);

// --- Edit worlds ---------------------------------------------------------------------
// A world of its own that edits run on without geometry, as a received edit
// runs on a client: the server keeps the coop world as every client holds
// it, runs each relayed edit on it in its order and counts each edit there.
// Each call exchanges the world's state (octree, size, block counts, the
// editor's held blocks and clipboards) with the edit world's for its length,
// with nogeometry set; the world played in is never touched. Clipboards made
// in an edit world belong to it: free them with freeclipin before the world.
struct editworld;
// A new edit world: blank, of scale 10.
editworld *neweditworld();
void freeeditworld(editworld *w);
// As a new map of that scale makes it (scale clamped to 10 .. 16).
void blankeditworld(editworld *w, int scale);
// The octree of a map file (the .ogz as stored, read from its start), within
// mapblocklimit; false, with w left blank of scale 10, when it cannot be read.
bool loadeditworld(editworld *w, stream &mapfile);
int editworldsize(const editworld *w);
// Blocks of the world's octree (those of its clipboards apart).
int64_t editworldblocks(const editworld *w);
// e counted in w as editworkcount counts it in the world every client holds;
// -1 when it would take w past mapblocklimit.
int64_t counteditin(editworld *w, const editop &e, const editclipboard *clip, int64_t cap);
// e run on w as a received edit runs, without geometry: copies into clip,
// pastes from it, new and larger worlds, remips, replaces.
void runeditin(editworld *w, const editop &e, editclipboard *&clip);
// A packed clipboard (as unpackeditbuffer takes it) into clip, made in w.
bool unpackclipin(editworld *w, editclipboard *&clip, const uchar *packed, int packedlen, int rawlen);
void freeclipin(editworld *w, editclipboard *&clip);
// Set by the map files: reads the octree of a map file (the .ogz as stored)
// into root and its edge, within mapblocklimit; false on any fault.
extern bool (*readmapoctreehook)(stream &mapfile, cube *&root, int &worldsize);

// --- Cube operations ----------------------------------------------------------------
// Each takes the selection to work on; local edits (the player's own) are
// sent to the other editors and recorded for undo, received ones are not.
// Each clips the selection to the world first (clipselection: nothing runs
// when nothing is left), and runs only within MAXEDITCELLS cells; the
// material, texture and vslot edits below do the same.
// mode: 0 push the face's corners, 1 fill (dir < 0) or remove (dir > 0) a
// layer, 2 push the selected corner.
void applyface(int dir, int mode, selinfo &sel, bool local);
void applydelete(selinfo &sel, bool local);
void applyflip(selinfo &sel, bool local);
void applyrotate(int count, selinfo &sel, bool local);
void applyreplace(int oldtex, int newtex, bool insel, selinfo &sel, bool local);
// Sets the material of the selected leaves: id -1 or 0 clears it; a volume
// replaces it, a clip kind replaces the clip bits, a flag is added. filter
// -1 or a material id to match (low 16 bits) with a geometry condition
// (high 16 bits: 1 empty, 2 not empty, 3 solid, 4 not solid).
void applymaterial(int id, int filter, selinfo &sel, bool local);
// Whether a selection another player's edit carries passes the checks
// every receiver makes before anything of it runs (orientation, corner and
// spans in range, a grid that is a power of two), cut to the world.
bool receivedselectionfits(selinfo &sel);
// Runs a selection edit (faceedit .. deleteedit) another player made as
// every receiver runs it: nothing when its selection does not pass
// receivedselectionfits; clip is that player's clipboard.
void runselectionedit(const editop &e, editclipboard *&clip);
// The texture a texture edit replaced (-1 none yet) and the one it put on.
extern int replacetexture, lasttexture;
extern int invalidcubeguard;

// --- Texture edits ------------------------------------------------------------------
// Textures used lately (vslot indices, the map file's list), most recent
// first, and the position edittex stands at (-1 none); a new map empties it.
extern growarray<ushort> &recenttextures;
extern int recentindex, lasttexturetime, texpaneltime, allfaces, usevdelta;
// The selection of the last local texture or vslot edit.
extern selinfo replaceselection;
void clearrecenttextures();
// Grows the recent list to hold every vslot index, dropping those out of range.
void refreshtexturelist();
// Moves the current entry to the front; no current entry after it.
void promotetexture();
// Puts vslot tex on the selection's face (all six with all), local edits
// sent, recorded for undo and tracked for replace.
void applytex(int tex, int all, selinfo &sel, bool local);
// A texture picked by the player: applied, and made current when find.
void selecttexture(int tex, bool find);
struct vslot;
// Gives the selected faces the variants of their vslots that delta's
// changed properties make (none: the slot's base variant); local only.
void applyvslot(vslot &delta, int all, selinfo &sel, bool local);
// Vslot renumbering keeps the editor's references: markeditvslots numbers
// the vslots the editor still holds in each pass, remapeditvslots follows
// the new indices (vslots[old]->index) before the list is reordered.
void markeditvslots();
void remapeditvslots();
// The same for the cube blocks of the undo and redo lists.
void compactundovslots();

// Intersects the ray from the player with the plane where coordinate axis is
// offset; on the first step stores handle = hit - entity position. The point
// is hit - handle; unchanged (false) for a parallel ray.
bool dragplane(const vec3 &entpos, const vec3 &ray, int axis, float offset, vec3 &handle, vec3 &point, bool first);
// Outlines of the six faces of a box, and of one face (0.2 off the face,
// outward, with outline on).
void drawboxoutline(const vec3 &corner, const vec3 &size, float scale = 1);
void drawfaceoutline(int orient, const vec3 &corner, const vec3 &size);
// The four corners drawfaceoutline draws, in order.
void faceoutlinecorners(int orient, const vec3 &corner, const vec3 &size, vec3 out[4]);
// Edge of the selection's origin marker at a cursor grid.
float originmarkeredge(int grid);

// Per GUI frame: adds the texture page's window while it is open.
void addtexturegui();
// The texture page: showtexgui's switch (0 toggles, 1 shows, other values
// hide), whether it is shown, and its window.
void showtexgui(int n);
bool texguishown();
struct g3d_callback;
g3d_callback &texturepage();

// --- What the HUD shows of the editor ----------------------------------------------
// selcubecount and selmaterial (above).
// In edit mode, in the 3D view: the blend brush at the cursor, then the edit
// cursor, the selection and the entity boxes.
void drawblendbrush();
void drawselection();
// The panel of recently used textures over a w x h canvas (2D).
void drawtexturepanel(int w, int h);
// Where the panel draws, in units of a screen 1800 high: recent entry,
// position and edge of each framed picture (at most 7); the count.
struct texturepanelslot
{
    int entry, x, y, size;
};
int texturepanellayout(int w, int h, texturepanelslot out[7]);

// --- Entity selection and group edits -----------------------------------------------
// (The selection itself, entselection, and the entity box are the world's.)
extern int focusent, hoverent, hoverorient, lastundohover, entloopdepth;
extern bool undopending, dragstarting;
extern int entediting, entselsnap, entmoving;

bool entityeditrefused();
bool anyentselected();
struct selinfo;
bool pointinselection(const selinfo &sel, const vec3 &p);
void selectentity(int index);
bool toggleentselection(int index);
void entcancel();
bool sethoverent(int index, int orient);
void dragentities(const vec3 &ray);
void entityundo();
struct undoblock;
undoblock *copyentundo(undoblock *u);
// An entity edit received from another player; false when the index is refused.
bool applyentedit(int index, const vec3 &o, int type, int a1, int a2, int a3, int a4, int a5, bool local);

// One change of an entity: unlink, change, unpair on a type change, link and
// pair again, tell the game.
typedef void (*entchangefn)(worldentity &e, int index, void *data);
void changeentity(int index, entchangefn change, void *data);
template<class F> void changeentity(int index, F change)
{
    changeentity(index, [](worldentity &e, int i, void *d) { (*static_cast<F *>(d))(e, i); }, &change);
}
// Runs change on every selected entity (or the hovered one when implicit and
// nothing is selected), recording an undo step first when undo is set.
void groupeditents(bool implicit, bool undo, entchangefn change, void *data);
template<class F> void groupeditents(bool implicit, bool undo, F change)
{
    groupeditents(implicit, undo, [](worldentity &e, int i, void *d) { (*static_cast<F *>(d))(e, i); }, &change);
}
// Runs body with the hovered entity standing in for an empty selection.
void withimplicitselection(void (*body)(void *), void *data);

// --- Entity commands --------------------------------------------------------------------
extern int entdrop, entitysurf, entautoviewdist;
bool applyentdrop(worldentity &e, int mode);

// --- Entity markers in edit mode -----------------------------------------------------
extern int showentradius, entmovingshadow;
void drawentityselection(bool moving);
void drawentityradius(const worldentity &e, bool colours);
void drawentityring(const worldentity &e, float radius, int axis);
void drawentitysphere(const worldentity &e, float radius);
void drawentityarrow(const worldentity &e, const vec3 &dir, float length);
void drawspotcone(const worldentity &light, const vec3 &dir, float radius, float angle);

// The position of the first selected entity, else of the hovered one, else
// the corner of the edit selection.
vec3 selectionpos();
