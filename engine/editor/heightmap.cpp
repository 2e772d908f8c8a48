// The heightmap brush: raises, lowers or smooths a terrain-like surface of
// one layer of cells under the cursor with a painted grid of heights, then
// rebuilds the surface cells so that neighbours join without gaps or
// slopes steeper than a cell can hold, spreading as far as needed. The
// player's own edit: nothing is sent to other players.
#include "engine/editor/editor.h"
#include "engine/script/script.h"
#include "engine/net/net.h"

#include <algorithm>
#include <cstring>

// --- The brush ------------------------------------------------------------------------
// Heights in eighths of a cell (0..8) on a grid of 64 x 64 points, [x][y].
enum { HBRUSH = 64, HCOLUMNS = HBRUSH - 1 };
static int brush[HBRUSH][HBRUSH];
// The empty rectangle has its minimum above its maximum, which makes runheightbrush return before
// touching anything.
static int brushminx = HBRUSH, brushminy = HBRUSH, brushmaxx = 0, brushmaxy = 0;
static bool paintbrush = false;
// Textures the brush treats as absent without a selection.
static growarray<ushort> htextures;

int hmaporient = 4;
INTVARFN(hmapedit, 0, 0, 1, 0, { hmaporient = editsel.orient; });
INTVAR(brushx, 0, 32, 64);
INTVAR(brushy, 0, 32, 64);
INTVARF(bypassheightmapcheck, 0, 0, 1, IDF_PERSISTENT);

static void clearbrush()
{
    memset(brush, 0, sizeof(brush));
    brushminx = brushminy = HBRUSH;
    brushmaxx = brushmaxy = 0;
    paintbrush = false;
}
SCRIPTCOMMAND("clearbrush", "", clearbrush);

// Script coordinates are shifted so that (brushx, brushy) lands on grid point 33, the cell corner
// at the cursor. Points off the grid are ignored. A height of 0 still widens the rectangle, but
// only a positive one sets paintbrush, without which a run smooths.
static void brushvert(int *x, int *y, int *v)
{
    int px = *x + 33 - brushx, py = *y + 33 - brushy;
    if(px < 0 || py < 0 || px >= HBRUSH || py >= HBRUSH) return;
    brush[px][py] = clampvalue(*v, 0, 8);
    paintbrush = paintbrush || brush[px][py] > 0;
    // The rectangle reaches one point further on each side because a point is shared by two
    // columns per axis: point 33 gives 32..34, and the run then covers columns 32 and 33.
    brushmaxx = std::min(HBRUSH - 1, std::max(brushmaxx, px + 1));
    brushmaxy = std::min(HBRUSH - 1, std::max(brushmaxy, py + 1));
    brushminx = std::max(0, std::min(brushminx, px - 1));
    brushminy = std::max(0, std::min(brushminy, py - 1));
}
SCRIPTCOMMAND("brushvert", "iii", brushvert);

bool hmaptexture(int tex)
{
    for(int i = 0; i < htextures.length(); i++) if(htextures[i] == tex) return true;
    return false;
}
bool hmaptexturesempty() { return htextures.empty(); }

// Works as a toggle: a texture already in the list is taken out, otherwise it is added.
static void hmapselect()
{
    const cube &c = findcube(cursorcube.x, cursorcube.y, cursorcube.z, -cursorgrid);
    ushort tex = c.facevslots[clampvalue(cursororient, 0, 5)];
    for(int i = 0; i < htextures.length(); i++)
        if(htextures[i] == tex)
        {
            htextures.remove(i);
            return;
        }
    htextures.add(tex);
}
SCRIPTCOMMAND("hmapselect", "", hmapselect);

static void hmapcancel() { htextures.setsize(0); }
SCRIPTCOMMAND("hmapcancel", "", hmapcancel);

// --- One run --------------------------------------------------------------------------
enum { HF_GATHERED = 0x01, HF_REJECTED = 0x02, HF_HEIGHT = 0x10 };

// Entry k lies in layer base + 1 - k. Entries may be null where the world ends, a listed texture
// is in the way, or an inward cell is empty; settlecolumn leaves those alone.
struct heightcolumn
{
    cube *c[4]; // one outward of the surface cell, the surface cell, one and two inward
    int base;   // the surface cell's layer, counted outward
};

// Heights belong to grid points and columns to the squares between them: column (x, y) has the
// points x..x+1 and y..y+1. hflags serves both, HF_HEIGHT for a point and the other two flags for
// a column.
static int heights[HBRUSH][HBRUSH];
static uchar hflags[HBRUSH][HBRUSH];
static heightcolumn columns[HCOLUMNS][HCOLUMNS];

// The run's parameters: the face's axis d (row R, column C) and side dc
// (dcr: +1 or -1), lowering or raising, the grid, the grid's origin in
// cells, the ripple and brush rectangles, the range along d and the box of
// touched cells.
static struct
{
    int d, R, C, dc, dcr, orient;
    bool raising;
    int gp, g, hws, gx, gy;
    // Both rectangles are inclusive column ranges. Painting or smoothing starts in bmx..bny, while
    // the ripple may spread out to mx..ny.
    int mx, my, nx, ny, bmx, bmy, bnx, bny;
    int lo, hi;
    bool flooding;
    ivec3 touchmin, touchmax;
} run;

// Returns the cell f layers outward of t as a single node of the run's grid, or null outside the
// world or on a listed texture without a selection. Finer children are merged on lookup, so the
// column's undo has to be recorded before the first call.
static cube *columncube(ivec3 t, int f)
{
    t[run.d] += run.dcr * f * run.g;
    if(t[run.d] < run.lo || t[run.d] > run.hi) return nullptr;
    cube &c = findcube(t.x, t.y, t.z, run.g);
    if(c.childblock) mipfromchildren(c, false);
    freecube(c, true, 0);
    if(!selectionactive && !isempty(c) && hmaptexture(c.facevslots[run.orient])) return nullptr;
    for(int i = 0; i < 3; i++)
    {
        run.touchmin[i] = std::min(run.touchmin[i], t[i]);
        run.touchmax[i] = std::max(run.touchmax[i], t[i]);
    }
    return &c;
}

// Outward heights of a node's four corners along d, one a byte.
static uint outwardheights(const cube &c)
{
    // An edge byte holds the near end in its low nibble and the far end in its high one. Facing
    // the far side, the high nibble is the height; facing the near side it is 8 minus the low
    // nibble, so 3 gives 5. Nibbles stay within 0..8, so the subtraction borrows nothing between
    // bytes.
    uint w = c.facewords[run.d];
    return run.dc ? (w >> 4) & 0x0F0F0F0F : (0x88888888u - w) & 0x0F0F0F0F;
}

// Records the cells a column may rewrite: from two outward of the highest
// surface it can find to two inward of the lowest (the surface may lie one
// cell either side of t).
static void recordcolumnundo(const ivec3 &t)
{
    if(nompedit && blockinmultiplayer(false)) return;
    selinfo u = editsel;
    u.o = t;
    u.s = ivec3(1, 1, 1);
    u.grid = run.g;
    u.orient = run.orient;
    // Six cells cover every case. Facing the far side they are t-3 to t+2; facing the near side
    // outward points down the axis, so they are t-2 to t+3. Both ends are then clamped to the
    // world.
    int lo = t[run.d] - (run.dc ? 3 : 2) * run.g, hi = lo + 6 * run.g;
    lo = std::max(lo, 0);
    hi = std::min(hi, mapsize);
    if(lo >= hi) return;
    u.o[run.d] = lo;
    u.s[run.d] = (hi - lo) / run.g;
    if(undoblock *b = newblockundo(u)) pushundo(b);
}

// Finds the surface cell within one layer of z, stores the column and gives its four points
// heights. While flooding it goes on to the neighbours, starting them at the layer found here, so
// the search can follow a slope. Visited columns return at once, which ends the recursion.
static void findsurfacecolumn(int x, int y, int z)
{
    if(hflags[x][y] & (HF_GATHERED | HF_REJECTED)) return;
    ivec3 t;
    t[run.R] = (x + run.gx) << run.gp;
    t[run.C] = (y + run.gy) << run.gp;
    // z counts layers outward, so facing the near side it runs against the axis and is turned
    // round here.
    t[run.d] = (run.dc ? z : run.hws - z) << run.gp;
    recordcolumnundo(t);

    cube *c0 = nullptr, *c1 = columncube(t, 0), *c2 = nullptr, *c3;
    // If the cell at z is filled or unavailable, the surface may be one layer further out, so that
    // cell is tried and taken when filled. If the cell at z is empty, the surface can only be one
    // layer inward, and the empty cell becomes c0.
    if(!c1 || !isempty(*c1))
    {
        c2 = c1;
        c1 = columncube(t, 1);
        if(!c1 || isempty(*c1))
        {
            c0 = c1;
            c1 = c2;
            c2 = nullptr;
        }
        else
        {
            z++;
            t[run.d] += run.dc ? run.g : -run.g;
        }
    }
    else
    {
        z--;
        t[run.d] -= run.dc ? run.g : -run.g;
        c0 = c1;
        c1 = columncube(t, 0);
    }
    if(!c1 || isempty(*c1))
    {
        hflags[x][y] |= HF_REJECTED;
        return;
    }
    hflags[x][y] |= HF_GATHERED;
    heightcolumn &col = columns[x][y];
    col.base = z;
    if(!c0) c0 = columncube(t, 1);
    if(!c2) c2 = columncube(t, -1);
    c3 = columncube(t, -2);
    // Empty cells inward are dropped so that settling does not fill a hollow below a thin surface.
    // An empty c0 is kept, as raising needs it to grow into.
    if(c2 && isempty(*c2)) c2 = nullptr;
    if(c3 && isempty(*c3)) c3 = nullptr;
    col.c[0] = c0;
    col.c[1] = c1;
    col.c[2] = c2;
    col.c[3] = c3;

    uint f = outwardheights(*c1);
    // A full cell with no empty cell outward of it is buried or blocked and cannot carry a
    // surface. HF_GATHERED is already set here, so users must test both flags.
    if(f == 0x08080808u && (!c0 || !isempty(*c0)))
    {
        hflags[x][y] |= HF_REJECTED;
        return;
    }
    if(c1->facewords[run.R] == FACE_SOLID) f += 0x08080808u;
    else f += c2 ? outwardheights(*c2) : 0x08080808u;
    // Heights are in eighths and carry two extra layers, which leaves room for the inward cells. A
    // corner 3 high in layer 5 over a full cell becomes 3 + 8 + 8 + 40 = 59. A byte reaches 24 at
    // most, so nothing carries into the next corner.
    f += 0x08080808u;
    for(int i = 0; i < 4; i++)
    {
        int px = x + (i & 1), py = y + (i >> 1);
        // The first column to reach a point sets its height and its neighbours reuse it; this
        // sharing is what joins them without gaps.
        if(hflags[px][py] & HF_HEIGHT) continue;
        heights[px][py] = int((f >> (8 * i)) & 0xFF) + 8 * z;
        hflags[px][py] |= HF_HEIGHT;
    }
    if(run.flooding)
    {
        if(x > run.bmx) findsurfacecolumn(x - 1, y, z);
        if(x < run.bnx) findsurfacecolumn(x + 1, y, z);
        if(y > run.bmy) findsurfacecolumn(x, y - 1, z);
        if(y < run.bny) findsurfacecolumn(x, y + 1, z);
    }
}

// Pulls the column's corners into a shape its cells can hold.
static bool settleheights(int *h[4])
{
    // Corners are numbered by bits, x in bit 0 and y in bit 1, so q ^ 3 is opposite q and q ^ 1
    // and q ^ 2 lie beside it. Lowering moves heights only down and raising only up, so the ripple
    // cannot swing back and forth.
    bool changed = false;
    int q = 0;
    if(!run.raising)
    {
        int best = mapsize * 8;
        for(int i = 0; i < 4; i++) if(*h[i] < best) { best = *h[i]; q = i; }
        // p is the top of the cell layer holding the lowest corner. With corners 59, 70, 66, 75, p
        // is 64: both side corners drop to 64 and the opposite one to 72, a fold over two cells.
        // If the far corner is not above p or a side corner is below it, all are capped at p
        // instead.
        int p = (best & ~7) + 8;
        if(*h[q ^ 3] > p && !(*h[q ^ 1] < p) && !(*h[q ^ 2] < p))
        {
            if(*h[q ^ 3] > p + 8 || *h[q ^ 1] != p || *h[q ^ 2] != p)
            {
                *h[q ^ 3] = std::min(*h[q ^ 3], p + 8);
                *h[q ^ 1] = *h[q ^ 2] = p;
                changed = true;
            }
        }
        else for(int i = 0; i < 4; i++) if(*h[i] > p) { *h[i] = p; changed = true; }
    }
    else
    {
        int best = 0;
        // Taking one off puts a corner lying exactly on a layer boundary into the layer below: 64
        // gives 63 and p = 56, so the others must reach at least 56.
        for(int i = 0; i < 4; i++) if(*h[i] > best) { best = *h[i] - 1; q = i; }
        int p = best & ~7;
        if(*h[q ^ 3] < p && !(*h[q ^ 1] > p) && !(*h[q ^ 2] > p))
        {
            if(*h[q ^ 3] < p - 8 || *h[q ^ 1] != p || *h[q ^ 2] != p)
            {
                *h[q ^ 3] = std::max(*h[q ^ 3], p - 8);
                *h[q ^ 1] = *h[q ^ 2] = p;
                changed = true;
            }
        }
        else for(int i = 0; i < 4; i++) if(*h[i] < p) { *h[i] = p; changed = true; }
    }
    return changed;
}

// Settles the shared corner heights, rewrites the column's cells from them, and repeats for the
// neighbours if a corner moved. With force, a column not yet seen is gathered first, starting at
// layer z; without it, z is unused and unknown columns are skipped.
static void settlecolumn(int x, int y, int z, bool force)
{
    if(force) findsurfacecolumn(x, y, z);
    if((hflags[x][y] & (HF_GATHERED | HF_REJECTED)) != HF_GATHERED) return;
    int *h[4] = { &heights[x][y], &heights[x + 1][y], &heights[x][y + 1], &heights[x + 1][y + 1] };
    bool changed = settleheights(h);

    heightcolumn &col = columns[x][y];
    ushort tex = col.c[1]->facevslots[run.orient];
    for(int k = 0; k < 4; k++)
    {
        cube *c = col.c[k];
        if(!c) continue;
        // b is the height of this cell's inner side. For base 5 the surface cell has b = 56, so a
        // corner at 59 stands 3 high in it, and one at 70 is cut to 8. Negative values mean the
        // surface passes below the cell.
        int b = (col.base + 3 - k) * 8, e[2][2];
        bool any = false;
        for(int i = 0; i < 2; i++)
            for(int j = 0; j < 2; j++)
            {
                e[i][j] = std::min(8, heights[x + i][y + j] - b);
                any = any || e[i][j] > 0;
            }
        if(!any)
        {
            emptyfaces(*c);
            continue;
        }
        c->facevslots[run.orient] = tex;
        solidfaces(*c);
        static const int order[4][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } };
        for(const auto &ij : order)
        {
            int i = ij[0], j = ij[1], v = e[i][j];
            // A corner at or below the floor of the cell cannot be expressed by an edge length
            // alone. Both ends of its edge are moved across R onto the neighbouring corner,
            // leaving a triangular piece that matches the fold made by settleheights.
            if(v < 0 || (v == 0 && e[1 - i][j] == 0 && e[i][1 - j] == 0))
            {
                v = 0;
                for(int depth = 0; depth < 2; depth++)
                {
                    ivec3 p = getcubecorner(*c, run.d, i, j, depth);
                    p[run.R] = 8 - p[run.R];
                    setcubecorner(*c, run.d, i, j, depth, p);
                }
            }
            // Writes the reverse of outwardheights and keeps the inner nibble: v = 3 becomes a
            // high nibble of 3 facing the far side, or a low nibble of 5 facing the near side.
            uchar &edge = c->edgebytes[4 * run.d + i + 2 * j];
            if(run.dc) edge = uchar((edge & 0x0F) | (v << 4));
            else edge = uchar((edge & 0xF0) | (8 - v));
        }
    }
    // The ripple ends where the corners already fitted.
    if(!changed) return;

    int base = col.base;
    if(x > run.mx) settlecolumn(x - 1, y, base, true);
    if(x < run.nx) settlecolumn(x + 1, y, base, true);
    if(y > run.my) settlecolumn(x, y - 1, base, true);
    if(y < run.ny) settlecolumn(x, y + 1, base, true);
    // A diagonal neighbour shares one corner and needs a starting layer, taken from a side
    // neighbour gathered by now. That is why the sides go first.
    static const int diagonals[4][2] = { { -1, -1 }, { -1, 1 }, { 1, 1 }, { 1, -1 } };
    for(const auto &ab : diagonals)
    {
        int a = ab[0], b = ab[1];
        if(a < 0 ? x <= run.mx : x >= run.nx) continue;
        if(b < 0 ? y <= run.my : y >= run.ny) continue;
        if(hflags[x + a][y] & HF_GATHERED) settlecolumn(x + a, y + b, columns[x + a][y].base, true);
        else if(hflags[x][y + b] & HF_GATHERED) settlecolumn(x + a, y + b, columns[x][y + b].base, true);
    }
}

// A positive dir lowers and a negative one raises. The run clips its rectangles, gathers the
// surface from the cursor outward, changes the point heights by painting or averaging, settles the
// columns, and reports the touched box. A negative mode with an active selection smooths the whole
// selection; otherwise the brush decides.
void runheightbrush(int dir, int mode)
{
    if(editwaitrefuses()) return;
    const selinfo &sel = editsel;
    run.orient = sel.orient;
    run.d = dimension(sel.orient);
    run.R = rowaxis[run.d];
    run.C = columnaxis[run.d];
    run.dc = dimcoord(sel.orient);
    run.dcr = run.dc ? 1 : -1;
    int dr = dir > 0 ? 1 : -1;
    run.raising = dir < 0;
    run.gp = gridpower;
    run.g = cursorgrid;
    run.hws = mapsize >> run.gp;
    // The corner bits choose which edge of the cursor's cell becomes grid point 33. For cell 100 a
    // set bit gives origin 68, so point 33 is edge 101; a clear bit gives 67 and edge 100.
    int kx = sel.corner & 1 ? 0 : -1, ky = sel.corner & 2 ? 0 : -1;
    run.gx = (cursorcube[run.R] >> run.gp) + kx - 32;
    run.gy = (cursorcube[run.C] >> run.gp) + ky - 32;
    int gz = cursorcube[run.d] >> run.gp;

    run.mx = std::max(0, -run.gx);
    run.my = std::max(0, -run.gy);
    run.nx = std::min(int(HCOLUMNS), run.hws - run.gx) - 1;
    run.ny = std::min(int(HCOLUMNS), run.hws - run.gy) - 1;
    if(selectionactive)
    {
        run.mx = std::max(run.mx, (sel.o[run.R] >> run.gp) - run.gx);
        run.my = std::max(run.my, (sel.o[run.C] >> run.gp) - run.gy);
        run.nx = std::min(run.nx, sel.s[run.R] + (sel.o[run.R] >> run.gp) - run.gx - 1);
        run.ny = std::min(run.ny, sel.s[run.C] + (sel.o[run.C] >> run.gp) - run.gy - 1);
    }
    bool paint;
    if(selectionactive && mode < 0)
    {
        paint = false;
        run.bmx = run.mx;
        run.bmy = run.my;
        run.bnx = run.nx;
        run.bny = run.ny;
    }
    else
    {
        paint = paintbrush;
        run.bmx = std::max(run.mx, brushminx);
        run.bmy = std::max(run.my, brushminy);
        // brushmaxx is a point, and the last column starts one point before it.
        run.bnx = std::min(run.nx, brushmaxx - 1);
        run.bny = std::min(run.ny, brushmaxy - 1);
    }
    // No brush, or a selection outside the grid: nothing to do.
    if(run.bmx > run.bnx || run.bmy > run.bny) return;
    // Each column looks up at most six cells at the grid, each splitting at
    // most one leaf a level above it.
    if(!worldroomfor(int64_t(HCOLUMNS) * HCOLUMNS * 6 * std::max(1, mapscale - run.gp), true)) return;
    run.lo = 0;
    run.hi = mapsize - run.g;
    forcenewundo();

    // Heights and flags start afresh, while columns keeps old contents: it is read only where
    // HF_GATHERED was set in this run.
    memset(heights, 0, sizeof(heights));
    memset(hflags, 0, sizeof(hflags));
    run.touchmin = run.touchmax = cursorcube;

    run.flooding = true;
    // The start is moved into the rectangle when the cursor's column lies outside it. Columns the
    // flood cannot reach stay ungathered and are left alone by the settling loop.
    findsurfacecolumn(clampvalue(32 - kx, run.bmx, run.bnx), clampvalue(32 - ky, run.bmy, run.bny), run.dc ? gz : run.hws - gz);
    run.flooding = false;

    if(paint)
    {
        // There is one more point than columns per axis. Points without a gathered height are
        // changed too, but gathering them later overwrites the value.
        for(int x = run.bmx; x <= run.bnx + 1; x++)
            for(int y = run.bmy; y <= run.bny + 1; y++) heights[x][y] -= dr * brush[x][y];
    }
    else
    {
        for(int x = run.bmx; x <= run.bnx - 2; x++)
            for(int y = run.bmy; y <= run.bny - 2; y++)
            {
                // Averages the known points of a 3 x 3 window into its middle one. Results are
                // written in place, so later windows include points already smoothed, and the
                // integer division drops the remainder.
                int sum = 0, n = 0;
                for(int i = 0; i < 3; i++)
                    for(int j = 0; j < 3; j++)
                        if(hflags[x + i][y + j] & HF_HEIGHT)
                        {
                            sum += heights[x + i][y + j];
                            n++;
                        }
                if(n) heights[x + 1][y + 1] = sum / n;
            }
    }

    for(int x = run.bmx; x <= run.bnx; x++)
        for(int y = run.bmy; y <= run.bny; y++) settlecolumn(x, y, gz, false);

    // Works on a copy so that the player's selection stays as it is. The touched box is inclusive,
    // hence the added one: cells at 32 and 64 on grid 16 give a size of 3.
    selinfo changed = sel;
    changed.o = run.touchmin;
    for(int i = 0; i < 3; i++) changed.s[i] = ((run.touchmax[i] - run.touchmin[i]) >> run.gp) + 1;
    changed.grid = run.g;
    markchanged(changed, true);
}
