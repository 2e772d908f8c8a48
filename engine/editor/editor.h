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
// Whether the world has room for that many more blocks within mapblocklimit,
// so that every map the editor makes loads back; as with the edit bound, a
// local edit refused says so, a received one is dropped.
bool worldroomfor(int64_t growth, bool local);
// --- The pace of edits -------------------------------------------------------------
// Every edit that goes to the other players is counted from its message
// alone, as the server counts it (editmessagecost in the game calls
// editopcost): no client's world decides what an edit costs or whether it
// runs, so the sender, the server and every receiver agree to the unit.
// The operations of the edit messages, as the game numbers them.
enum { EDITOP_FACE = 0, EDITOP_TEX, EDITOP_MAT, EDITOP_FLIP, EDITOP_COPY, EDITOP_PASTE, EDITOP_ROTATE, EDITOP_REPLACE,
       EDITOP_DELETE, EDITOP_REMIP, EDITOP_MAPRESET };
// What every edit counts (EDITFLOOR: the message, its relay and the walk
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
// world before it runs; clip is the clipboard a paste pastes. A count past
// cap may stop walking the world and answer any count above cap.
int64_t editworkcount(const editop &e, const editclipboard *clip, int64_t cap);
// The pace of all senders' edits together, which the server shares out
// among the active addresses and the connections of each (msg::editpace
// tells a client its share; until told, a client keeps the whole of it):
// EDITSHAREDBURST at once, EDITSHAREDRATE more each second.
//
// What a unit costs a receiver (bench_editcost, the optimised build, CPU
// time of two runs on a shared machine, the count above): the octree change
// of the edits that matter at most 1.1 us a unit (a whole face of 1024
// pushed at grid 1, 1,053,696, in 0.46 to 1.2 s; a copy of a million cells
// at grid 8, 1,576,960, in 0.8 to 1.5 s, its paste in 0.7 to 1.1 s; a
// grid-1 slab of a grown world in 0.27 to 1.1 s), a face of 1024 at grid 8
// (28,672) 0.4 to 0.76, a texture of one cell under 0.01, and 1.1 to 2.1
// us a unit for a whole world of two million blocks at a coarse grid
// (1,052,680 in 1.2 to 2.2 s). Their geometry rebuild (a one-cell texture
// on twinforts rebuilds its top region: 4,097 in 45 to 68 ms, 11 to 16 us a
// unit; five in a frame rebuild once, 2.3 us a unit) is deferred and held
// to its own share of the receiver's clock (below), whatever comes. At the
// rate the stream of all senders costs a receiver at most some 0.15 s of
// each second of octree change at the slow end of those edits (0.28 s at
// 2.1 us a unit), and with the rebuild's quarter at most some 0.4 s (0.53);
// the burst at once 0.7 to 1.7 s. The whole-world edits rebuild (or remip)
// at once: a texture replace or a remip of a world of two million blocks
// takes 7 to 13 s for its 1,052,672 (a new map over it 0.8 to 1.9 s, on
// twinforts 0.07 s), which the pace lets go at most once in 8 s: only a
// world grown near the block limit makes those cost past half a second.
//
// The server tells each client a burst of at most two seconds of its share
// of the rate, and what a client keeping its share has made and the server
// still holds stays within that burst (a sender holding more is told a
// burst less what it holds), so that the others see its edits within some
// two seconds however many edit; the larger burst of all senders together
// takes the edits of those who begin to edit at once.
//
// What one mapper alone may do (told 262,144 at once): the whole top face
// of a world of 1024 pushed with a key held (30 ms a step) at grid 16
// (24,576 a step) for some 0.4 s and at grid 8 (28,672) for some 0.3 s, then 5 and 4.5 steps a
// second; the texture wheel over a room of 16 x 16 x 8 at grid 8 (7,168 a
// notch, 86,000 a second at 12 notches) never waits; a face at grid 1 one
// every 8 s; a copy and a paste of a million cells one at a time, each from
// a full pace (12 s apart).
enum { EDITSHAREDBURST = 1572864, EDITSHAREDRATE = 131072, EDITSHAREBURSTMS = 2000 };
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
// What the local pace has left now; without a pace a very large number.
int64_t editpaceleft();
// Whether a local edit of that count keeps its pace: taken from the budget,
// or refused with a console line saying when it may run. An edit larger
// than the burst runs from a full pace and leaves it in debt, so that the
// next edit waits until the debt is repaid. Without a pace every edit may
// run.
bool editpaceallows(int64_t cost);
// The checks of an edit of the box, in turn: the bound on its cells, the
// world's room for what looking them up may split and extrablocks more
// (not for a box outside the world, inworld false: a layer past its
// border), and for a local edit the pace of charge, its message's count
// (editopcost), taken last. A received edit is held to the first two only,
// which look at the message and the block limit: it is never paced here.
bool admitedit(const selinfo &box, bool inworld, bool local, int64_t charge, int64_t extrablocks = 0);
// A run of refusals by the pace (a key held over edits it cannot take yet)
// prints its first line, counts the others, and when the run ends (another
// kind, an edit taken, or EDITREFUSALQUIET ms without a refusal: editframe
// looks) one line of how many there were and when the next may run.
enum { EDITREFUSALQUIET = 600 };
// The refusals counted since the run's first line, and the end of the run
// (its summary printed now when there is one).
int editrefusalrun();
void endeditrefusals();
// Per frame (editframe): a run quiet for EDITREFUSALQUIET ms has ended.
void checkeditrefusals();

// --- The deferred rebuild of received edits ---------------------------------------------
// A received edit changes the octree at once, in order, and keeps what
// collisions need right away (the clip cache, the entities' links); the
// geometry of the regions it changed is dropped and rebuilt later, when the
// receiver's rebuild budget allows: the time a rebuild takes is a debt that
// the receiver's own clock repays at 1 / EDITREBUILDREPAY of its speed,
// with up to EDITREBUILDCREDIT microseconds of idle time banked for a
// burst. So however dense the region, a flood of edits costs a receiver at
// most about a quarter of each second of rebuilding (and builds of many
// edits together once), while a lone edit shows at once. A local edit
// rebuilds at once (and with it whatever was waiting). The clock decides
// only when geometry is rebuilt, never whether an edit runs.
enum { EDITREBUILDREPAY = 3, EDITREBUILDCREDIT = 100000 };
// The clock of the rebuild budget, microseconds of a steady clock (tests
// replace it).
extern long long (*editrebuildclock)();
// Whether received edits wait for their rebuild, and the budget's debt in
// microseconds (below 0: banked credit).
bool rebuildpending();
long long rebuilddebt();
// Per frame (the main loop, after the game read its messages): the waiting
// rebuild when the budget allows it; true when it ran. It reads the clock
// once to bring the budget up to date, and once more after a rebuild.
bool runpendingrebuild();
// A new or loaded map: nothing waits any more, the budget starts afresh.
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
// Invalidates the geometry of the box o .. o + s * grid, widened by one unit,
// and with commit (a local edit) rebuilds it at once; without, the rebuild
// waits for the frame that may run it (runpendingrebuild), while the clip
// cache and the entities' links are brought up to date right away.
void markchanged(const selinfo &sel, bool commit = true);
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
// when it is larger than the undo budget.
undoblock *newblockundo(const selinfo &sel);
void freeundo(undoblock *u);
// Appends the record to the undo list, drops the oldest records beyond the
// budget (undomegs) and every redo record.
void pushundo(undoblock *u);
// Records the player's selection before a local cube edit, once per selection.
void recordselectionundo();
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
