// The cube operations: pushing and pulling faces and corners, filling and
// removing layers, deleting, mirroring, quarter turns and texture
// replacement. Each runs on a selection with a flag local: the player's own
// edits are sent to the other editors first and recorded for undo; edits
// received from others run the same code without either, so every world
// changes alike.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/net/net.h"

#include <algorithm>
#include <utility>

INTVAR(invalidcubeguard, 0, 1, 1);

// The operation numbers of the edit messages.
enum { OP_FACE = EDITOP_FACE, OP_FLIP = EDITOP_FLIP, OP_ROTATE = EDITOP_ROTATE, OP_REPLACE = EDITOP_REPLACE, OP_DELETE = EDITOP_DELETE };

static inline uchar wordbyte(uint w, int k) { return uchar(w >> (8 * k)); }
static inline uint setwordbyte(uint w, int k, uchar b) { return (w & ~(0xFFu << (8 * k))) | (uint(b) << (8 * k)); }
// The word whose byte k is byte order[k] of w.
static inline uint permutebytes(uint w, int b0, int b1, int b2, int b3)
{
    return uint(wordbyte(w, b0)) | (uint(wordbyte(w, b1)) << 8) | (uint(wordbyte(w, b2)) << 16) | (uint(wordbyte(w, b3)) << 24);
}
// Each edge (start l, end h) becomes (8 - h, 8 - l): the edges seen from the other end.
static inline uint reverseedges(uint w)
{
    return w ? 0x88888888u - (((w & 0x0F0F0F0Fu) << 4) | ((w >> 4) & 0x0F0F0F0Fu)) : w;
}

// Discards a node's children and extension; the node takes its textures
// from the children, and keeps the material given.
static void discardchildren(cube &c, ushort material)
{
    freecube(c, true, 0);
    c.material = material;
}

static ushort commonmaterial(const cube &c)
{
    if(!c.childblock) return c.material;
    ushort m = commonmaterial(c.childblock[7]);
    for(int i = 0; i < 7; i++) if(commonmaterial(c.childblock[i]) != m) return 0;
    return m;
}

// --- Pushing faces and corners -----------------------------------------------------------

// Moves end dc of an edge by amount (clamped to 0..8); an end pushed past
// the other end drags it along.
static void pushedgeend(uchar &e, int amount, int dc)
{
    int v = dc ? edgeend(e) : edgestart(e), w = dc ? edgestart(e) : edgeend(e);
    v = clampvalue(v + amount, 0, 8);
    if((amount < 0 && dc && w > v) || (amount > 0 && !dc && w < v)) w = v;
    e = dc ? uchar(w | (v << 4)) : uchar(v | (w << 4));
}

// Pushes corner (x, y) of the face of axis a on side dc, with every corner
// of that face that coincides with it (a collapsed edge stays collapsed).
static void pushfacecorner(cube &c, int a, int x, int y, int dc, int amount)
{
    ivec3 p = getcubecorner(c, a, x, y, dc);
    for(int i = 0; i < 2; i++)
        for(int j = 0; j < 2; j++)
            if(getcubecorner(c, a, i, j, dc) == p) pushedgeend(c.edgebytes[4 * a + i + 2 * j], amount, dc);
}

// Pushes the face's corners of one cell, leaving out the corners the face
// sub-selection excludes at the selection's rim; keeps only the corner moves
// that leave the node valid when invalidcubeguard is on.
static void pushcellface(cube &c, const selinfo &sel, int mode, int x, int y, int amount)
{
    int d = dimension(sel.orient), dc = dimcoord(sel.orient);
    uint bak = c.facewords[d];
    if(mode == 2) pushfacecorner(c, d, sel.corner & 1, sel.corner >> 1, dc, amount);
    else
    {
        int lastx = sel.s[rowaxis[d]] - 1, lasty = sel.s[columnaxis[d]] - 1;
        static const int order[4][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };
        for(const int *m : order)
        {
            int mx = m[0], my = m[1];
            if(x == 0 && mx == 0 && sel.cx) continue;
            if(y == 0 && my == 0 && sel.cy) continue;
            if(x == lastx && mx == 1 && ((sel.cx + sel.cxs) & 1)) continue;
            if(y == lasty && my == 1 && ((sel.cy + sel.cys) & 1)) continue;
            // Already moved with a corner that coincided with it.
            if(wordbyte(c.facewords[d], mx + 2 * my) != wordbyte(bak, mx + 2 * my)) continue;
            pushfacecorner(c, d, mx, my, dc, amount);
        }
    }
    emptyifflat(c.facewords[d], c);
    if(!invalidcubeguard || cubeconvex(c)) return;
    uint w = c.facewords[d];
    for(int k = 0; k < 4; k++)
    {
        if(wordbyte(w, k) == wordbyte(bak, k)) continue;
        c.facewords[d] = setwordbyte(bak, k, wordbyte(w, k));
        if(cubeconvex(c)) bak = c.facewords[d];
    }
    c.facewords[d] = bak;
}

int facepushmode(const selinfo &sel, int mode)
{
    return mode == 1 && (sel.cx || sel.cy || (sel.cxs & 1) || (sel.cys & 1)) ? 0 : mode;
}

selinfo facepushlayer(const selinfo &sel, int dir, int mode, bool &border)
{
    int d = dimension(sel.orient), dc = dimcoord(sel.orient);
    int seldir = dc ? -dir : dir;
    // Only one layer is walked: the cells at the face, or for a new layer
    // the cells in front of it.
    selinfo layer = sel;
    border = false;
    if(mode == 1)
    {
        int h = sel.o[d] + dc * sel.grid;
        border = ((dir > 0) == (dc == 1) && h <= 0) || ((dir < 0) == (dc == 1) && h >= mapsize);
        if(dir < 0) layer.o[d] += seldir * sel.grid;
    }
    if(dc) layer.o[d] += (layer.s[d] - 1) * layer.grid;
    layer.s[d] = 1;
    return layer;
}

bool facelayerinworld(const selinfo &layer)
{
    int d = dimension(layer.orient);
    return layer.o[d] >= 0 && layer.o[d] + layer.grid <= mapsize;
}

void applyface(int dir, int mode, selinfo &sel, bool local)
{
    mode = facepushmode(sel, mode);
    int d = dimension(sel.orient), dc = dimcoord(sel.orient);
    int seldir = dc ? -dir : dir;
    if(!clipselection(sel)) return;
    // A layer at the world's border is refused after the message went, as
    // the receivers refuse it.
    bool border = false;
    selinfo layer = facepushlayer(sel, dir, mode, border);
    int64_t charge = local ? localeditcount({ OP_FACE, sel, { dir, mode, 0 } }, nullptr) : 0;
    if(!admitedit(layer, !border, local, charge)) return;
    if(local) sendeditop(sel, OP_FACE, dir, mode, 0);
    if(border) return;
    sel = layer;
    // A new layer in front of a deep selection may lie past the border.
    if(!facelayerinworld(sel)) return;
    if(local) recordselectionundo();
    // Each cell's node is found at the cell's size (splitting coarser leaves).
    selectionwalk(sel, [&](int x, int y, int z)
    {
        cube &c = selectioncube(sel, x, y, z, sel.grid);
        ushort m = c.material;
        if(c.childblock)
        {
            solidfaces(c);
            m = commonmaterial(c);
        }
        discardchildren(c, m);
        if(mode == 1)
        {
            if(dir < 0)
            {
                solidfaces(c);
                ivec3 p = selectioncell(sel, x, y, 0);
                p[d] += dc ? -sel.grid : sel.grid;
                const cube &behind = findcube(p.x, p.y, p.z, -sel.grid);
                for(int o = 0; o < 6; o++) c.facevslots[o] = behind.childblock ? 1 : behind.facevslots[o];
            }
            else emptyfaces(c);
        }
        else pushcellface(c, sel, mode, x, y, seldir);
    });
    markchanged(sel, local);
    if(mode == 1 && dir > 0) sel.o[d] += seldir * sel.grid;
}

// --- Delete, flip, rotate ----------------------------------------------------------------

void applydelete(selinfo &sel, bool local)
{
    if(!clipselection(sel) || !admitedit(sel, true, local, local ? localeditcount({ OP_DELETE, sel, { 0, 0, 0 } }, nullptr) : 0)) return;
    if(local)
    {
        sendeditop(sel, OP_DELETE, 0, 0, 0);
        recordselectionundo();
    }
    selectionwalk(sel, [&](int x, int y, int z)
    {
        cube &c = selectioncube(sel, x, y, z, sel.grid);
        discardchildren(c, 0);
        emptyfaces(c);
    });
    markchanged(sel, local);
}

// Mirrors a node and its subtree along axis a.
static void mirrornode(cube &c, int a)
{
    std::swap(c.facevslots[2 * a], c.facevslots[2 * a + 1]);
    c.facewords[a] = reverseedges(c.facewords[a]);
    c.facewords[columnaxis[a]] = permutebytes(c.facewords[columnaxis[a]], 1, 0, 3, 2);
    c.facewords[rowaxis[a]] = permutebytes(c.facewords[rowaxis[a]], 2, 3, 0, 1);
    if(!c.childblock) return;
    for(int i = 1; i < 8; i++) if(i & (1 << a)) std::swap(c.childblock[i], c.childblock[i - (1 << a)]);
    for(int i = 0; i < 8; i++) mirrornode(c.childblock[i], a);
}

void applyflip(selinfo &sel, bool local)
{
    if(!clipselection(sel) || !admitedit(sel, true, local, local ? localeditcount({ OP_FLIP, sel, { 0, 0, 0 } }, nullptr) : 0)) return;
    if(local)
    {
        sendeditop(sel, OP_FLIP, 0, 0, 0);
        recordselectionundo();
    }
    int d = dimension(sel.orient), zs = sel.s[d];
    for(int y = 0; y < sel.s[columnaxis[d]]; y++)
        for(int x = 0; x < sel.s[rowaxis[d]]; x++)
        {
            for(int z = 0; z < zs; z++) mirrornode(selectioncube(sel, x, y, z, sel.grid), d);
            for(int z = 0; z < zs / 2; z++)
            {
                // Distinct cells of one size: neither lookup splits the other's node.
                cube &a = selectioncube(sel, x, y, z, sel.grid);
                cube &b = selectioncube(sel, x, y, zs - 1 - z, sel.grid);
                std::swap(a, b);
            }
        }
    markchanged(sel, local);
}

// a takes b's node, b c's, c d's, d a's.
static void cyclefournodes(cube &a, cube &b, cube &c, cube &d)
{
    cube t = a;
    a = b;
    b = c;
    c = d;
    d = t;
}

// Turns a node and its subtree a quarter about axis a.
static void quarterturnnode(cube &c, int a)
{
    int R = rowaxis[a], C = columnaxis[a];
    c.facewords[a] = permutebytes(c.facewords[a], 2, 0, 3, 1);
    c.facewords[C] = reverseedges(permutebytes(c.facewords[C], 0, 2, 1, 3));
    c.facewords[R] = permutebytes(c.facewords[R], 1, 3, 0, 2);
    std::swap(c.facewords[R], c.facewords[C]);
    std::swap(c.facevslots[2 * R], c.facevslots[2 * C + 1]);
    std::swap(c.facevslots[2 * C], c.facevslots[2 * R + 1]);
    std::swap(c.facevslots[2 * C], c.facevslots[2 * C + 1]);
    if(!c.childblock) return;
    int row = 1 << R, col = 1 << C;
    for(int i : { 0, 1 << a })
    {
        cube *ch = c.childblock;
        cyclefournodes(ch[i + row], ch[i], ch[i + col], ch[i + col + row]);
    }
    for(int i = 0; i < 8; i++) quarterturnnode(c.childblock[i], a);
}

bool rotatesquare(const selinfo &sel, selinfo &square)
{
    int d = dimension(sel.orient), R = rowaxis[d], C = columnaxis[d];
    square = sel;
    int ss = std::max(sel.s[R], sel.s[C]);
    if(square.s[C] < square.s[R]) square.s[C] = ss;
    else square.s[R] = ss;
    for(int i = 0; i < 3; i++) if(int64_t(square.o[i]) + int64_t(square.s[i]) * square.grid > mapsize) return false;
    return true;
}

void applyrotate(int count, selinfo &sel, bool local)
{
    if(!clipselection(sel)) return;
    int d = dimension(sel.orient), dc = dimcoord(sel.orient);
    // The turn needs a square face: a square that would leave the world refuses the whole turn.
    selinfo square;
    if(!rotatesquare(sel, square)) return;
    int ss = square.s[rowaxis[d]];
    if(!admitedit(square, true, local, local ? localeditcount({ OP_ROTATE, sel, { count, 0, 0 } }, nullptr) : 0)) return;
    if(local) sendeditop(sel, OP_ROTATE, count, 0, 0);
    if(!dc) count = -count;
    sel.s = square.s;
    if(local) recordselectionundo();
    int turns = count > 0 ? 1 : 3;
    for(int z = 0; z < sel.s[d]; z++)
        for(int k = 0; k < turns; k++)
        {
            for(int y = 0; y < ss; y++)
                for(int x = 0; x < ss; x++) quarterturnnode(selectioncube(sel, x, y, z, sel.grid), d);
            for(int y = 0; y < ss / 2; y++)
                for(int x = 0; x <= ss - 2 - 2 * y; x++)
                    cyclefournodes(selectioncube(sel, ss - 1 - y, x + y, z, sel.grid), selectioncube(sel, x + y, y, z, sel.grid),
                                   selectioncube(sel, y, ss - 1 - x - y, z, sel.grid),
                                   selectioncube(sel, ss - 1 - x - y, ss - 1 - y, z, sel.grid));
        }
    markchanged(sel, local);
}

// --- Texture replacement -----------------------------------------------------------------

static void replacetexturetree(cube &c, int oldtex, int newtex)
{
    for(int o = 0; o < 6; o++) if(c.facevslots[o] == ushort(oldtex)) c.facevslots[o] = ushort(newtex);
    if(c.childblock) for(int i = 0; i < 8; i++) replacetexturetree(c.childblock[i], oldtex, newtex);
}

void applyreplace(int oldtex, int newtex, bool insel, selinfo &sel, bool local)
{
    // The whole-world replace walks only the nodes there are; in a selection
    // each cell is looked up at the grid.
    bool walk = insel && clipselection(sel);
    // The player's own replace come back from the server is checked as a
    // received one is: every other client ran it.
    bool typed = local && !runningownedit();
    if(walk && !editwithinbound(sel.cells(), typed)) return;
    if(!worldroomfor(walk ? splitblocks(sel) : 0, typed)) return;
    // Every replace rebuilds the whole world: it is a whole-world edit,
    // which in a multiplayer game runs when the server sends it back.
    if(typed)
    {
        editop e = { EDITOP_REPLACE, sel, { oldtex, newtex, insel ? 1 : 0 } };
        if(!wholeworldeditgoes(e)) return;
    }
    if(walk)
    {
        if(local) recordselectionundo(sel);
        selectionwalk(sel, [&](int x, int y, int z) { replacetexturetree(selectioncube(sel, x, y, z, sel.grid), oldtex, newtex); });
        markchanged(sel, local);
    }
    else if(!insel && octreeroot) for(int i = 0; i < 8; i++) replacetexturetree(octreeroot[i], oldtex, newtex);
    rebuildgeometry(false);
}

// --- Another player's edits ----------------------------------------------------------------

void runselectionedit(const editop &e, editclipboard *&clip)
{
    selinfo sel = e.sel;
    if(!receivedselectionfits(sel)) return;
    const int *a = e.args;
    switch(e.op)
    {
        case EDITOP_FACE: applyface(a[0], a[1], sel, false); break;
        case EDITOP_TEX: applytex(a[0], a[1], sel, false); break;
        case EDITOP_MAT: applymaterial(a[0], a[1], sel, false); break;
        case EDITOP_FLIP: applyflip(sel, false); break;
        case EDITOP_COPY: applycopy(clip, sel, false); break;
        case EDITOP_PASTE: applypaste(clip, sel, false); break;
        case EDITOP_ROTATE: applyrotate(a[0], sel, false); break;
        case EDITOP_REPLACE: applyreplace(a[0], a[1], a[2] > 0, sel, false); break;
        case EDITOP_DELETE: applydelete(sel, false); break;
        default: break;
    }
}

// --- Commands ----------------------------------------------------------------------------

static void editface(int *dir, int *mode)
{
    if(editdenied(moving != 0, true)) return;
    if(hmapedit == 1)
    {
        if(nompedit && blockinmultiplayer(true)) return;
        if(hmapcursor) runheightbrush(*dir, *mode);
        return;
    }
    applyface(*dir, *mode, editsel, true);
}
SCRIPTCOMMAND("editface", "ii", editface);

static void delcube()
{
    if(editdenied(false, true)) return;
    applydelete(editsel, true);
}
SCRIPTCOMMAND("delcube", "", delcube);

static void flip()
{
    if(editdenied(false, true)) return;
    applyflip(editsel, true);
}
SCRIPTCOMMAND("flip", "", flip);

static void rotate(int *count)
{
    if(editdenied(false, true)) return;
    applyrotate(*count, editsel, true);
}
SCRIPTCOMMAND("rotate", "i", rotate);

static void replacecmd(bool insel)
{
    if(editdenied(false, true)) return;
    if(replacetexture < 0)
    {
        consoleprint(CON_ERROR, "can only replace after a texture edit");
        return;
    }
    applyreplace(replacetexture, lasttexture, insel, editsel, true);
}
static void replace() { replacecmd(false); }
static void replacesel() { replacecmd(true); }
SCRIPTCOMMAND("replace", "", replace);
SCRIPTCOMMAND("replacesel", "", replacesel);
