// Copy and paste: every editor's clipboard holds one cube block. The local
// player's copies go to localclipboard; the copies and pastes of the other
// players in coop edit run on clipboards the game keeps in their records,
// rebuilt from the same selection on the same world. When that cannot be
// done the clipboard travels packed: a 32-byte header and the cube trees,
// compressed with zlib.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <zlib.h>

// The operation numbers of the copy and paste messages.
enum { OP_COPY = EDITOP_COPY, OP_PASTE = EDITOP_PASTE };

editclipboard *localclipboard = nullptr;
// Every live clipboard, in creation order (a list of its own, so that
// records freed at exit need nothing else that may be gone by then).
static editclipboard *firstclipboard = nullptr, *lastclipboard = nullptr;

editclipboard *firstliveclipboard() { return firstclipboard; }

void swapclipboardlist(editclipboard *&first, editclipboard *&last)
{
    std::swap(firstclipboard, first);
    std::swap(lastclipboard, last);
}

static editclipboard *newclipboard()
{
    editclipboard *c = new editclipboard;
    c->prev = lastclipboard;
    if(lastclipboard) lastclipboard->next = c; else firstclipboard = c;
    lastclipboard = c;
    return c;
}

static void dropblock(editclipboard *c)
{
    if(!c || !c->copy) return;
    freecubeblock(c->copy);
    c->copy = nullptr;
}

void freeeditbuffer(editclipboard *&c)
{
    if(!c) return;
    dropblock(c);
    if(c->prev) c->prev->next = c->next; else firstclipboard = c->next;
    if(c->next) c->next->prev = c->prev; else lastclipboard = c->prev;
    delete c;
    c = nullptr;
}

void compactclipboardvslots()
{
    for(editclipboard *c = firstclipboard; c; c = c->next)
        if(c->copy) compacttreevslots(c->copy->c(), int(c->copy->cells()));
}

// --- Copy and paste -------------------------------------------------------------------

void applycopy(editclipboard *&clip, selinfo &sel, bool local)
{
    // What cannot be pasted is not copied: a local copy is refused, a
    // received one leaves that player's clipboard empty, as its paste must.
    // The copy splits the world down to the grid for a moment.
    if(!admitedit(sel, true, local, local ? localeditcount({ OP_COPY, sel, { 0, 0, 0 } }, nullptr) : 0))
    {
        if(!local) dropblock(clip);
        return;
    }
    if(local) sendeditop(sel, OP_COPY, 0, 0, 0);
    if(!clip) clip = newclipboard();
    dropblock(clip);
    // The copy splits the world down to the grid; the snapshot puts the
    // cubes back at their sizes, so copying leaves the world as it was. It
    // is taken whatever the undo budget: every client must end with the
    // same tree, and a copy within the edit bound always fits a snapshot.
    undoblock *u = newblockundo(sel, false);
    clip->copy = newcubeblock(sel, sel.grid);
    if(u)
    {
        restoreundorecord(u);
        freeundo(u);
    }
    markchanged(sel, local);
}

// Whether the block may be pasted at the selection: what it adds to the
// world is the splitting of its box and its cubes' trees. A paste that
// goes to the others (clip, the clipboard it pastes; a brush's paste does
// not go) keeps the pace, counted as every receiver's work.
static bool admitpaste(const cubeblock &b, const selinfo &sel, bool local, const editclipboard *clip)
{
    selinfo box = sel;
    box.s = b.s;
    if(clip)
        return admitedit(box, true, local, local ? localeditcount({ OP_PASTE, sel, { 0, 0, 0 } }, clip) : 0, storedblocks(b));
    return editwithinbound(b.cells(), local) && worldroomfor(splitblocks(box) + storedblocks(b), local);
}

static void writeblock(const cubeblock &b, selinfo &sel, bool local, bool commit)
{
    sel.s = b.s;
    int orient = sel.orient;
    sel.orient = b.orient;
    if(local) recordselectionundo();
    const cube *src = b.c();
    int world = mapsize;
    selectionwalk(sel, [&](int x, int y, int z)
    {
        const cube &s = *src++;
        if(isempty(s) && !s.childblock && !s.material) return;
        // Cells past the world's edge are left out: a lookup there would
        // land on the edge's cells instead.
        ivec3 p = selectioncell(sel, x, y, z);
        for(int i = 0; i < 3; i++) if(p[i] < 0 || p[i] > world - sel.grid) return;
        cube &c = findcube(p.x, p.y, p.z, sel.grid);
        freecube(c, false, 0);
        copycubetree(s, c);
    });
    if(!sel.empty()) markchanged(sel, commit);
    sel.orient = orient;
}

void pasteblock(const cubeblock &b, selinfo &sel, bool local)
{
    if(admitpaste(b, sel, local, nullptr)) writeblock(b, sel, local, true);
}

void applypaste(editclipboard *clip, selinfo &sel, bool local)
{
    if(!clip || (clip->copy && !admitpaste(*clip->copy, sel, local, clip))) return;
    // A paste of nothing still goes, and counts as an edit that does nothing.
    if(!clip->copy && local && !editpaceallows(localeditcount({ OP_PASTE, sel, { 0, 0, 0 } }, clip))) return;
    if(local) sendeditop(sel, OP_PASTE, 0, 0, 0);
    if(clip->copy) writeblock(*clip->copy, sel, local, local);
}

static void copy()
{
    if(editdenied(true, true)) return;
    applycopy(localclipboard, editsel, true);
}
SCRIPTCOMMAND("copy", "", copy);

static void paste()
{
    if(editdenied(false, true)) return;
    applypaste(localclipboard, editsel, true);
}
SCRIPTCOMMAND("paste", "", paste);

static void pastehilite()
{
    if(!localclipboard || !localclipboard->copy) return;
    editsel.s = localclipboard->copy->s;
    reorient();
    selectionactive = true;
}
SCRIPTCOMMAND("pastehilite", "", pastehilite);

// --- Cube trees and block headers as bytes ----------------------------------------------

void writecubetree(const cube &c, bytevector &out)
{
    if(c.childblock)
    {
        out.add(0xFF);
        for(int i = 0; i < 8; i++) writecubetree(c.childblock[i], out);
        return;
    }
    out.add(uchar(c.material & 0xFF));
    out.add(uchar(c.material >> 8));
    for(int i = 0; i < 12; i++) out.add(c.edgebytes[i]);
    for(int o = 0; o < 6; o++)
    {
        out.add(uchar(c.facevslots[o] & 0xFF));
        out.add(uchar(c.facevslots[o] >> 8));
    }
}

// A leaf's 26 bytes into a node.
static inline void setleaf(cube &c, const uchar *b)
{
    memcpy(c.edgebytes, b + 2, 12);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    memcpy(&c.material, b, 2);
    memcpy(c.facevslots, b + 14, 12);
#else
    c.material = ushort(b[0] | (b[1] << 8));
    for(int o = 0; o < 6; o++) c.facevslots[o] = ushort(b[14 + 2 * o] | (b[15 + 2 * o] << 8));
#endif
}

// Reads a leaf's bytes into a zeroed node, or a marker and 8 children;
// missing bytes read as 0. False when the tree nests deeper than any world.
template<class R> static bool readtree(cube &c, R &read, int depth)
{
    uchar b[26] = { 0 };
    if(read(b, 1) == 1 && b[0] == 0xFF)
    {
        if(depth >= MAXMAPSCALE) return false;
        c.childblock = newchildren(FACE_EMPTY, 0);
        for(int i = 0; i < 8; i++) if(!readtree(c.childblock[i], read, depth + 1)) return false;
        return true;
    }
    read(b + 1, 25);
    setleaf(c, b);
    return true;
}

// The same over bytes in memory, without copying whole leaves.
// Every field of the node is written (the block's memory is not cleared first).
static bool readtreememory(cube &c, const uchar *&p, const uchar *end, int depth)
{
    c.childblock = nullptr;
    c.extension = nullptr;
    c.mergedfaces = c.visibility = 0;
    if(p < end && *p == 0xFF)
    {
        p++;
        memset(c.edgebytes, 0, sizeof(c.edgebytes));
        c.material = 0;
        memset(c.facevslots, 0, sizeof(c.facevslots));
        if(depth >= MAXMAPSCALE) return false;
        c.childblock = newchildren(FACE_EMPTY, 0);
        for(int i = 0; i < 8; i++) if(!readtreememory(c.childblock[i], p, end, depth + 1)) return false;
        return true;
    }
    if(end - p >= 26)
    {
        setleaf(c, p);
        p += 26;
        return true;
    }
    uchar b[26] = { 0 };
    memcpy(b, p, size_t(end - p));
    p = end;
    setleaf(c, b);
    return true;
}

static int readint(const uchar *p) { return int(uint(p[0]) | (uint(p[1]) << 8) | (uint(p[2]) << 16) | (uint(p[3]) << 24)); }
static void putint(bytevector &out, int v)
{
    for(int i = 0; i < 4; i++) out.add(uchar(uint(v) >> (8 * i)));
}

void writeblockheader(const cubeblock &b, bytevector &out)
{
    putint(out, b.o.x);
    putint(out, b.o.y);
    putint(out, b.o.z);
    putint(out, b.s.x);
    putint(out, b.s.y);
    putint(out, b.s.z);
    putint(out, b.grid);
    putint(out, b.orient);
}

bool readblockheader(const uchar *data, cubeblock &b)
{
    b.o = ivec3(readint(data), readint(data + 4), readint(data + 8));
    b.s = ivec3(readint(data + 12), readint(data + 16), readint(data + 20));
    b.grid = readint(data + 24);
    b.orient = readint(data + 28);
    // Each size within the cell limit first, so that the count cannot overflow.
    for(int i = 0; i < 3; i++) if(b.s[i] < 0 || b.s[i] > MAXCLIPBOARDCELLS) return false;
    if(b.grid <= 0 || (b.grid & (b.grid - 1))) return false;
    if(b.orient < 0 || b.orient > 5) return false;
    return b.cells() <= MAXCLIPBOARDCELLS;
}

// A block with the header's fields and zeroed cubes (calloc: a large block's
// fresh pages need no clearing).
static cubeblock *newemptyblock(const cubeblock &h)
{
    int64_t n = h.cells();
    cubeblock *b = static_cast<cubeblock *>(calloc(1, sizeof(cubeblock) + size_t(n) * sizeof(cube)));
    if(!b) abort();
    *b = h;
    return b;
}

// Reads the cubes; once the data has ended the rest stay as zeroed.
template<class R> static cubeblock *readblockcubes(const cubeblock &header, R &read, bool &ended)
{
    cubeblock *b = newemptyblock(header);
    cube *c = b->c();
    int before = nodeblocks;
    bool whole = true;
    for(int64_t i = 0, n = b->cells(); i < n && !ended && whole; i++) whole = readtree(c[i], read, 0);
    changeheldblocks(nodeblocks - before);
    if(whole) return b;
    freecubeblock(b);
    return nullptr;
}

int repaircubeblock(cubeblock &b)
{
    int changed = 0;
    cube *c = b.c();
    for(int64_t i = 0, n = b.cells(); i < n; i++) changed += repaircubetree(c[i]);
    return changed;
}

cubeblock *readcubeblock(const cubeblock &header, stream &f)
{
    bool ended = false;
    auto read = [&f, &ended](uchar *buf, size_t n)
    {
        size_t got = f.read(buf, n);
        if(got < n) ended = true;
        return got;
    };
    return readblockcubes(header, read, ended);
}

// --- Packing for the network ----------------------------------------------------------

bool packeditbuffer(const editclipboard *clip, int &rawlen, uchar *&packed, int &packedlen)
{
    packed = nullptr;
    packedlen = rawlen = 0;
    if(!clip || !clip->copy) return false;
    const cubeblock &b = *clip->copy;
    int64_t n = b.cells();
    if(n < 1 || n > MAXCLIPBOARDCELLS) return false;
    bytevector raw;
    writeblockheader(b, raw);
    for(int64_t i = 0; i < n; i++) writecubetree(b.c()[i], raw);
    bool ok = false;
    uLong bound = compressBound(uLong(raw.length()));
    if(bound <= MAXCLIPBOARDRAW)
    {
        uchar *out = static_cast<uchar *>(checkedalloc(bound));
        uLongf len = bound;
        if(compress2(out, &len, raw.data, uLong(raw.length()), 9) == Z_OK && len <= MAXCLIPBOARDPACKED)
        {
            rawlen = raw.length();
            packed = out;
            packedlen = int(len);
            ok = true;
        }
        else free(out);
    }
    raw.release();
    return ok;
}

// Whether two trees hold what writecubetree writes of them alike.
static bool sametree(const cube &a, const cube &b)
{
    if(!a.childblock != !b.childblock) return false;
    if(a.childblock)
    {
        for(int i = 0; i < 8; i++) if(!sametree(a.childblock[i], b.childblock[i])) return false;
        return true;
    }
    return a.material == b.material && !memcmp(a.edgebytes, b.edgebytes, sizeof(a.edgebytes)) &&
           !memcmp(a.facevslots, b.facevslots, sizeof(a.facevslots));
}

bool sameclipboards(const editclipboard *a, const editclipboard *b)
{
    const cubeblock *x = a ? a->copy : nullptr, *y = b ? b->copy : nullptr;
    if(!x || !y) return !x && !y;
    if(x->o != y->o || x->s != y->s || x->grid != y->grid || x->orient != y->orient) return false;
    for(int64_t i = 0, n = x->cells(); i < n; i++) if(!sametree(x->c()[i], y->c()[i])) return false;
    return true;
}

bool unpackeditbuffer(editclipboard *&clip, const uchar *data, int packedlen, int rawlen)
{
    dropblock(clip);
    // A raw form without a whole header cannot be a block.
    if(rawlen < int(sizeof(cubeblock)) || packedlen < 0 || compressBound(uLong(rawlen)) > MAXCLIPBOARDRAW) return false;
    uchar *raw = static_cast<uchar *>(checkedalloc(size_t(rawlen)));
    uLongf len = uLongf(rawlen);
    bool ok = uncompress(raw, &len, data, uLong(packedlen)) == Z_OK && len >= sizeof(cubeblock);
    cubeblock header;
    if(ok) ok = readblockheader(raw, header);
    if(ok)
    {
        if(!clip) clip = newclipboard();
        int64_t n = header.cells(), i = 0;
        cubeblock *b = static_cast<cubeblock *>(checkedalloc(sizeof(cubeblock) + size_t(n) * sizeof(cube)));
        *b = header;
        const uchar *p = raw + sizeof(cubeblock), *end = raw + len;
        bool refused = false;
        int before = nodeblocks;
        for(; i < n && p < end; i++)
        {
            cube &c = b->c()[i];
            // Most cells are whole leaves: no call for them.
            if(*p != 0xFF && end - p >= 26)
            {
                c.childblock = nullptr;
                c.extension = nullptr;
                c.mergedfaces = c.visibility = 0;
                setleaf(c, p);
                p += 26;
            }
            else if(!readtreememory(c, p, end, 0))
            {
                refused = true;
                i++;
                break;
            }
        }
        // Once the data has ended the rest are empty.
        memset(b->c() + i, 0, size_t(n - i) * sizeof(cube));
        changeheldblocks(nodeblocks - before);
        if(refused)
        {
            freecubeblock(b);
            b = nullptr;
        }
        if(b)
            if(int repaired = repaircubeblock(*b))
                consoleprint(CON_WARN, "received clipboard held %d damaged cells: made empty or cleared", repaired);
        clip->copy = b;
        ok = clip->copy != nullptr;
    }
    free(raw);
    return ok;
}
