// Cube blocks, and the undo and redo lists: blocks of cubes recorded before
// a local cube edit and entity steps, both within the undomegs budget.
// Nothing here is sent to other players.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/net/net.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

INTVARF(undomegs, 0, 5, 100, IDF_PERSISTENT);

// No block is made larger than this, whatever the budget.
static const int64_t MAXBLOCKBYTES = int64_t(100) << 20;

static int64_t undobudget() { return int64_t(undomegs) << 20; }

// --- Cube blocks -----------------------------------------------------------------------

// Blocks of 8 nodes the trees of cube blocks hold; every other allocated
// block is the world's. Whatever builds, frees or moves such trees counts
// them here.
static int64_t heldblocks = 0;

void changeheldblocks(int64_t delta) { heldblocks = std::max<int64_t>(0, heldblocks + delta); }
void swapheldblocks(int64_t &held) { std::swap(heldblocks, held); }

int worldblocks() { return int(std::max<int64_t>(0, nodeblocks - heldblocks)); }

int64_t storedblocks(const cubeblock &b)
{
    int64_t n = 0;
    const cube *c = b.c();
    for(int64_t i = 0, cells = b.cells(); i < cells; i++)
        if(c[i].childblock) n += (countnodes(c[i]) - 1) / 8;
    return n;
}

int64_t cubeblockbytes(const selinfo &sel)
{
    if(sel.s.x <= 0 || sel.s.y <= 0 || sel.s.z <= 0) return -1;
    return int64_t(sizeof(cubeblock)) + sel.cells() * int64_t(sizeof(cube));
}

void copycubetree(const cube &src, cube &dst)
{
    dst = src;
    dst.childblock = nullptr;
    dst.extension = nullptr;
    dst.mergedfaces = 0;
    dst.visibility = 0;
    if(!src.childblock) return;
    dst.childblock = newchildren(FACE_EMPTY, 0);
    for(int i = 0; i < 8; i++) copycubetree(src.childblock[i], dst.childblock[i]);
}

// Fills the block with the selection's cubes in walk order; with sizes, also
// the edge of the world cube each cell was found in.
static void copycubeblock(const selinfo &sel, int size, cubeblock *b, int *sizes)
{
    b->o = sel.o;
    b->s = sel.s;
    b->grid = sel.grid;
    b->orient = sel.orient;
    cube *c = b->c();
    int d = dimension(sel.orient);
    for(int z = 0; z < sel.s[d]; z++)
        for(int y = 0; y < sel.s[columnaxis[d]]; y++)
            for(int x = 0; x < sel.s[rowaxis[d]]; x++)
            {
                ivec3 p = selectioncell(sel, x, y, z);
                int found = 0;
                // The lookup may split the world's leaves; the copy's blocks are the block's.
                const cube &src = findcube(p.x, p.y, p.z, size, nullptr, &found);
                int before = nodeblocks;
                copycubetree(src, *c++);
                changeheldblocks(nodeblocks - before);
                if(sizes) *sizes++ = found;
            }
}

cubeblock *newcubeblock(const selinfo &sel, int size)
{
    int64_t bytes = cubeblockbytes(sel);
    if(bytes <= 0 || bytes > MAXBLOCKBYTES) return nullptr;
    cubeblock *b = static_cast<cubeblock *>(checkedalloc(size_t(bytes)));
    copycubeblock(sel, size, b, nullptr);
    return b;
}

void freecubeblock(cubeblock *b, bool freemem)
{
    cube *c = b->c();
    int before = nodeblocks;
    // Only children and extensions hold memory: plain leaves need nothing.
    for(int64_t i = 0, n = b->cells(); i < n; i++)
        if(c[i].childblock || c[i].extension) freecube(c[i], false, 0);
    changeheldblocks(nodeblocks - before);
    if(freemem) free(b);
}

// --- Undo records ----------------------------------------------------------------------

undoblock *newentundo(int n)
{
    undoblock *u = static_cast<undoblock *>(checkedalloc(sizeof(undoblock) + size_t(n) * sizeof(entundoentry)));
    u->prev = u->next = nullptr;
    u->size = int64_t(sizeof(entundoentry)) * n;
    u->timestamp = 0;
    u->numents = n;
    return u;
}

undoblock *newblockundo(const selinfo &sel, bool budgeted)
{
    int64_t bytes = cubeblockbytes(sel);
    if(bytes <= 0 || (budgeted && bytes > undobudget()) || bytes > MAXBLOCKBYTES) return nullptr;
    int64_t total = int64_t(sizeof(undoblock)) + bytes + sel.cells() * int64_t(sizeof(int));
    undoblock *u = static_cast<undoblock *>(checkedalloc(size_t(total)));
    u->prev = u->next = nullptr;
    u->size = 0;
    u->timestamp = 0;
    u->numents = 0;
    // Looked up without splitting: recording never changes the world; the
    // sizes found tell the restore how far to split.
    cubeblock *b = u->block();
    b->s = sel.s;
    copycubeblock(sel, -sel.grid, b, u->gridmap());
    return u;
}

void freeundo(undoblock *u)
{
    if(!u->numents) freecubeblock(u->block(), false);
    free(u);
}

// What the budget counts of a record: the entity entries, or an int a cell
// and a node record for every stored node.
static int64_t countedsize(undoblock *u)
{
    if(u->numents) return int64_t(sizeof(entundoentry)) * u->numents;
    cubeblock *b = u->block();
    int64_t n = b->cells(), nodes = 0;
    for(int64_t i = 0; i < n; i++) nodes += countnodes(b->c()[i]);
    return n * int64_t(sizeof(int)) + nodes * int64_t(sizeof(cube));
}

// Gives the recorded entities their stored state through the ordinary change path.
static void restoreentityundo(undoblock *u)
{
    for(int i = 0; i < u->numents; i++)
    {
        const entundoentry &en = u->ents()[i];
        if(en.index < 0 || !entityat(en.index)) continue;
        focusent = en.index;
        mapentity m = *en.ent();
        changeentity(en.index, [&m](worldentity &e, int) { static_cast<mapentity &>(e) = m; });
    }
}

// Puts a record's state back. A block's cubes move into the world (the
// record is freed right after): each cell's node is found at the size it
// was recorded at, so a larger cube comes back whole and a finer world
// loses its children there.
void restoreundorecord(undoblock *u)
{
    if(u->numents)
    {
        restoreentityundo(u);
        return;
    }
    cubeblock *b = u->block();
    selinfo sel = { 0, 0, 0, 0, 0, b->o, b->s, b->grid, b->orient };
    const int *sizes = u->gridmap();
    cube *stored = b->c();
    int d = dimension(sel.orient);
    for(int z = 0; z < sel.s[d]; z++)
        for(int y = 0; y < sel.s[columnaxis[d]]; y++)
            for(int x = 0; x < sel.s[rowaxis[d]]; x++)
            {
                ivec3 p = selectioncell(sel, x, y, z);
                cube &c = findcube(p.x, p.y, p.z, *sizes++);
                freecube(c, false, 0);
                // The stored tree becomes the world's.
                if(stored->childblock) changeheldblocks(-((countnodes(*stored) - 1) / 8));
                c = *stored;
                c.extension = nullptr;
                c.mergedfaces = 0;
                c.visibility = 0;
                stored->childblock = nullptr;
                stored++;
            }
}

// --- The two lists ---------------------------------------------------------------------

struct undolist
{
    undoblock *first = nullptr, *last = nullptr;
    int64_t bytes = 0;
    int count = 0;

    void add(undoblock *u)
    {
        u->prev = last;
        u->next = nullptr;
        if(last) last->next = u; else first = u;
        last = u;
        bytes += u->size;
        count++;
    }
    undoblock *poplast()
    {
        undoblock *u = last;
        if(!u) return nullptr;
        last = u->prev;
        if(last) last->next = nullptr; else first = nullptr;
        bytes -= u->size;
        count--;
        return u;
    }
    undoblock *popfirst()
    {
        undoblock *u = first;
        if(!u) return nullptr;
        first = u->next;
        if(first) first->prev = nullptr; else last = nullptr;
        bytes -= u->size;
        count--;
        return u;
    }
    void clear() { while(undoblock *u = popfirst()) freeundo(u); }
};
static undolist undos, redos;

int undocount() { return undos.count; }
int redocount() { return redos.count; }
int64_t undobytes() { return undos.bytes + redos.bytes; }

void trimundos(int64_t limit)
{
    while(undobytes() > limit && undos.first) freeundo(undos.popfirst());
    redos.clear();
}
static void clearundos() { trimundos(0); }
SCRIPTCOMMAND("clearundos", "", clearundos);

void pushundo(undoblock *u)
{
    u->size = countedsize(u);
    u->timestamp = elapsedmillis;
    undos.add(u);
    trimundos(undobudget());
}

static void recordblockundo(const selinfo &sel)
{
    if(nompedit && blockinmultiplayer(false)) return;
    if(undoblock *u = newblockundo(sel)) pushundo(u);
}

void recordselectionundo(const selinfo &sel)
{
    if(sel.samebox(lastundoselection) || sel.empty()) return;
    lastundoselection = sel;
    recordblockundo(sel);
}

// Takes the newest step (every record pushed in the same frame as the
// newest) off from, puts its state back and keeps the state it replaced on
// to. Nothing is trimmed here: the inverse takes over the counted size.
static void swapundo(undolist &from, undolist &to, const char *what)
{
    if(editdenied(false, true) || (nompedit && blockinmultiplayer(true)) || editwaitrefuses()) return;
    if(!from.last)
    {
        consoleprint(CON_WARN, "nothing more to %s", what);
        return;
    }
    int t = from.last->timestamp;
    // What the step puts back may add to the world: the splitting of each
    // box and the trees stored in it.
    int64_t growth = 0;
    for(undoblock *u = from.last; u && u->timestamp == t; u = u->prev)
    {
        if(u->numents) continue;
        const cubeblock *b = u->block();
        selinfo box = { 0, 0, 0, 0, 0, b->o, b->s, b->grid, b->orient };
        growth += splitblocks(box) + storedblocks(*b);
    }
    if(!worldroomfor(growth, true)) return;
    selinfo l = editsel;
    while(from.last && from.last->timestamp == t)
    {
        undoblock *u = from.poplast();
        undoblock *r = nullptr;
        if(u->numents) r = copyentundo(u);
        else
        {
            const cubeblock *b = u->block();
            l.o = b->o;
            l.s = b->s;
            l.grid = b->grid;
            l.orient = b->orient;
            r = newblockundo(l);
        }
        if(r)
        {
            r->size = u->size;
            r->timestamp = elapsedmillis;
            to.add(r);
        }
        restoreundorecord(u);
        // Rebuilt once below for all the step's records.
        if(!u->numents && !l.empty()) invalidatechanged(l);
        freeundo(u);
    }
    commitedits();
    if(!hmapcursor)
    {
        editsel.corner = l.corner;
        editsel.o = l.o;
        editsel.s = l.s;
        editsel.grid = l.grid;
        reorient();
    }
    forcenewundo();
}
void undoedit() { swapundo(undos, redos, "undo"); }
void redoedit() { swapundo(redos, undos, "redo"); }
SCRIPTCOMMAND("undo", "", undoedit);
SCRIPTCOMMAND("redo", "", redoedit);

void compactundovslots()
{
    for(undolist *l : { &undos, &redos })
        for(undoblock *u = l->first; u; u = u->next)
            if(!u->numents) compacttreevslots(u->block()->c(), int(u->block()->cells()));
}
