// Occluders of one view cell: the worker's node copy is walked front to back
// from the cell; solid boxes, and space already found hidden, seed blockers
// grown over solid points into boxes; each blocker hides the shaft behind it
// that no point of the cell sees past it. Hidden space is solid to later
// blockers, so occluders fuse.
#include "engine/visibility/pvsimpl.h"
#include "engine/world/world.h"

#include <climits>
#include <cstdlib>
#include <utility>

namespace
{
// The ring holds the last 32 blockers for the containment test in applyblocker. OPENMAX is the
// largest ushort, so no box coordinate can exceed a shaft side left open with it.
enum { RINGSIZE = 32, OPENMAX = 0xFFFF };

// A node's solid box is packed per axis in eighths of the node: start in the low nibble, end in
// the high one. So 0x80 runs from 0 to 8, the whole side.
int nibblestart(uchar b) { return b & 0x0F; }
int nibbleend(uchar b) { return b >> 4; }
bool solidthroughout(const pvsnode &n) { return n.box[0] == 0x80 && n.box[1] == 0x80 && n.box[2] == 0x80; }

// The node holding p, starting from the smallest cached node that holds
// both p and the last point; null outside the world.
pvsnode *lookuppoint(pvsworker &w, const int p[3])
{
    // The highest bit in which p differs from the cached origin tells how far to climb: 72 against
    // 64 gives 8, so the level rises to at least 4. A negative coordinate becomes a huge unsigned
    // value and fails the same test as one past mapsize.
    uint d = uint(p[0] ^ w.levelorigin[0]) | uint(p[1] ^ w.levelorigin[1]) | uint(p[2] ^ w.levelorigin[2]);
    if(d >= uint(mapsize)) return nullptr;
    while(d >> w.level) w.level++;
    pvsnode *n = w.levels[w.level];
    // A hidden node ends the descent even when it has children, so it is met as one solid cube and
    // crossed in a single run.
    while(n->children && !(n->flags & PVS_HIDDEN))
    {
        int s = w.level - 1;
        int i = ((p[2] >> s) & 1) << 2 | ((p[1] >> s) & 1) << 1 | ((p[0] >> s) & 1);
        n = &w.nodes[n->children + i];
        w.level = s;
        w.levels[s] = n;
    }
    for(int k = 0; k < 3; k++) w.levelorigin[k] = p[k] & ~((1 << w.level) - 1);
    return n;
}

// The run of the solid span [lo, hi) holding coordinate p along one axis.
int spanrun(int p, int lo, int hi, int dir) { return dir ? hi - p : lo - 1 - p; }

// A leaf's solid box in world units.
void leafsolidbox(const pvsnode &n, const int o[3], int size, ushort g[6])
{
    for(int k = 0; k < 3; k++)
    {
        // With origin 64, size 32 and nibbles 2 and 6 the box runs from 72 to 88. Below size 8 the
        // division truncates; solidrun rounds the same way, so both see the same box.
        g[k] = ushort(o[k] + size * nibblestart(n.box[k]) / 8);
        g[3 + k] = ushort(o[k] + size * nibbleend(n.box[k]) / 8);
    }
}

bool boxcontains(const ushort *outer, const ushort *inner)
{
    for(int k = 0; k < 3; k++) if(outer[k] > inner[k] || outer[3 + k] < inner[3 + k]) return false;
    return true;
}

// A point given along the axes (A, U, W) of a pass.
struct passaxes
{
    int a, u, w;
    void point(int pa, int pu, int pw, int p[3]) const
    {
        p[a] = pa;
        p[u] = pu;
        p[w] = pw;
    }
};

// True when the line of points along axis at the fixed coordinates of p,
// from lo to hi, is solid throughout; advances by whole runs. With limit,
// narrows it by each point's run along axis2 in direction dir2.
bool solidline(pvsworker &w, int p[3], int axis, int lo, int hi, int axis2, int dir2, int *limit)
{
    resetpvslookup(w);
    for(int x = lo; x <= hi;)
    {
        p[axis] = x;
        int run = solidrun(w, p, axis, 1, axis2, dir2, limit);
        if(!run) return false;
        x += run;
    }
    return true;
}
}

// Grows a half-open box b from one row of the seed g, in the layer at coordinate a of axis A:
// first along U, then by rows along W, then by columns along U, and at last in depth away from the
// cell. The starting row must be solid, as the seed's own rows are.
void growblocker(pvsworker &w, const ushort g[6], int A, int a, int row, ushort b[6])
{
    const passaxes ax = { A, (A + 1) % 3, (A + 2) % 3 };
    const int U = ax.u, W = ax.w, limit = maxpvsblocker;
    int p[3];
    // Along the row.
    int lo = g[U], hi = g[3 + U] - 1, mid = (lo + hi) / 2;
    bool lomoves = true, himoves = true;
    // Starting at the root lets the lookups meet nodes hidden since the last growth at their full
    // size.
    resetpvslookup(w);
    while(hi - lo < limit && (lomoves || himoves))
    {
        if(lomoves)
        {
            ax.point(a, lo, row, p);
            int run = solidrun(w, p, U, 0);
            if(!run) lomoves = false;
            lo += run;
        }
        if(himoves)
        {
            ax.point(a, hi, row, p);
            int run = solidrun(w, p, U, 1);
            if(!run) himoves = false;
            hi += run;
        }
    }
    // Both ends may stand on the first point that is not solid. Halving their distance from the
    // middle brings them back onto solid points and leaves a shorter row, which has to stay solid
    // over fewer points as rows are added.
    lo = mid + (lo - mid) / 2;
    hi = mid + (hi - mid) / 2;
    int r1 = row, r2 = row;
    // A row that shrank into the seed is worse than the seed's own face, so that face becomes the
    // start. With a seed of 16..32 in empty surroundings, the ends 15 and 32 halve about 23 to 19
    // and 27, and the whole face is taken.
    if(lo >= g[U] && hi < g[3 + U])
    {
        lo = g[U];
        hi = g[3 + U] - 1;
        r1 = g[W];
        r2 = g[3 + W] - 1;
    }
    // Row by row along W.
    int s1 = -1, s2 = 1;
    while(r2 - r1 < limit && (s1 || s2))
    {
        if(s1)
        {
            r1 += s1;
            int run = INT_MIN;
            ax.point(a, lo, r1, p);
            // The next step is the shortest solid run of any point in this row, negative in this
            // direction. A run of -4 at row 20 means rows 20 to 17 are solid, so row 16 is tested
            // next.
            s1 = solidline(w, p, U, lo, hi, W, 0, &run) ? run : 0;
        }
        if(s2)
        {
            r2 += s2;
            int run = INT_MAX;
            ax.point(a, lo, r2, p);
            s2 = solidline(w, p, U, lo, hi, W, 1, &run) ? run : 0;
        }
    }
    // A side that stopped with step 0 stands on the row that failed, so it moves back by one. A
    // side stopped by the size limit stands on a row that passed.
    if(!s1) r1++;
    if(!s2) r2--;
    // While all rows lie within the seed, its columns are solid for each of them and need no test.
    if(r1 >= g[W] && r2 < g[3 + W])
    {
        if(lo > g[U]) lo = g[U];
        if(hi < g[3 + U] - 1) hi = g[3 + U] - 1;
    }
    // Column by column along U.
    bool loactive = true, hiactive = true;
    while(hi - lo < limit && (loactive || hiactive))
    {
        if(loactive)
        {
            ax.point(a, lo - 1, r1, p);
            if(solidline(w, p, W, r1, r2, U, 0, nullptr)) lo--;
            else loactive = false;
        }
        if(hiactive)
        {
            int run = INT_MAX;
            ax.point(a, hi + 1, r1, p);
            if(solidline(w, p, W, r1, r2, U, 1, &run)) hi++;
            else hiactive = false;
        }
    }
    b[A] = ushort(a);
    b[U] = ushort(lo);
    b[W] = ushort(r1);
    b[3 + A] = ushort(a + 1);
    b[3 + U] = ushort(hi + 1);
    b[3 + W] = ushort(r2 + 1);

    // Thickening away from the cell, tested along the sides narrower than
    // the cell: a segment from the cell enters the box through its face or
    // through those sides.
    int dir;
    // A box that overlaps the cell's range on this axis has no side facing away from it and stays
    // one layer thick.
    if(b[A] >= w.cellmax[A]) dir = 1;
    else if(b[3 + A] <= w.cellmin[A]) dir = -1;
    else return;
    int budget = limit;
    bool examined = false;
    struct { int axis, at, along; } edges[4] = {
        { W, b[W], U }, { W, b[3 + W] - 1, U }, { U, b[U], W }, { U, b[3 + U] - 1, W },
    };
    // A side needs testing only where the box ends inside the cell's extent: there a segment from
    // the cell can enter past the front face.
    bool narrow[4] = { b[W] > w.cellmin[W], b[3 + W] < w.cellmax[W], b[U] > w.cellmin[U], b[3 + U] < w.cellmax[U] };
    for(int e = 0; e < 4; e++)
    {
        if(!narrow[e]) continue;
        examined = true;
        int solid = 0; // depth of the last layer known solid
        for(int depth = 1; depth <= budget;)
        {
            p[A] = a + dir * depth;
            p[edges[e].axis] = edges[e].at;
            int run = dir > 0 ? INT_MAX : INT_MIN;
            int along = edges[e].along;
            if(!solidline(w, p, along, b[along], b[3 + along] - 1, A, dir > 0 ? 1 : 0, &run)) break;
            // The layers up to the shortest run along A are solid too.
            int reach = depth + (dir > 0 ? run : -run) - 1;
            // A shortest run of 5 from depth 1 proves layers 1 to 5, so depth 6 is tested next.
            // The depth is capped by what the earlier edges allowed.
            solid = reach < budget ? reach : budget;
            depth = reach + 1;
        }
        if(solid < budget) budget = solid;
    }
    // Without a tested side nothing has been proved about deeper layers, so the box keeps its
    // single layer.
    if(!examined) return;
    if(dir > 0) b[3 + A] = ushort(a + budget + 1);
    else b[A] = ushort(a - budget);
}

// Builds the region behind blocker b that is hidden from the whole cell, as six axis bounds and
// slanted planes, each through a cell edge and a blocker edge. Plane values above 0 lie outside.
void makeshaft(const pvsworker &w, const ushort b[6], pvsshaft &sh)
{
    ushort v[6];
    for(int k = 0; k < 3; k++)
    {
        v[k] = w.cellmin[k];
        v[3 + k] = w.cellmax[k];
    }
    bool wide[6], flush[6];
    for(int s = 0; s < 6; s++)
    {
        bool low = s < 3;
        wide[s] = low ? b[s] < v[s] : b[s] > v[s];
        flush[s] = b[s] == v[s];
        // A side where the blocker reaches past the cell is left open, as the hidden region widens
        // there and planes limit it. A side where it falls short bounds the shaft one unit further
        // in.
        int bound = wide[s] ? (low ? 0 : OPENMAX) : flush[s] ? b[s] : (low ? b[s] + 1 : b[s] - 1);
        (low ? sh.min[s] : sh.max[s - 3]) = ushort(bound);
    }
    sh.numplanes = 0;
    for(int i = 0; i < 6; i++) for(int j = i + 1; j < 6; j++)
    {
        // Planes arise only between a side where the blocker is wider than the cell and one where
        // it is not. Flush sides are settled by the bounds alone.
        if(j == i + 3 || flush[i] || flush[j] || wide[i] == wide[j]) continue;
        // With a cell of 0..10 on x and y and a blocker from x 20 and y -5, the low sides give 5
        // and 20, negated below to -5x - 20y. That is 0 at the cell corner (0, 0) and at the
        // blocker corner (20, -5), and positive under the line.
        float a = float(v[j]) - float(b[j]), bb = float(b[i]) - float(v[i]);
        if((i <= 2 && a >= 0) || (i >= 3 && a < 0))
        {
            a = -a;
            bb = -bb;
        }
        shaftplane &pl = sh.planes[sh.numplanes++];
        pl.a = a;
        pl.b = bb;
        pl.c = -(a * float(v[i]) + bb * float(v[j]));
        int ia = i % 3, ja = j % 3;
        // The near corner gives the box's smallest plane value and the far corner its largest:
        // near above 0 means wholly outside, far at most 0 wholly inside.
        pl.near0 = uchar(a >= 0 ? ia : ia + 3);
        pl.far0 = uchar(a >= 0 ? ia + 3 : ia);
        pl.near1 = uchar(bb >= 0 ? ja : ja + 3);
        pl.far1 = uchar(bb >= 0 ? ja + 3 : ja);
    }
}

namespace
{
float planevalue(const shaftplane &p, const ushort box[6], int first, int second)
{
    return p.a * float(box[first]) + p.b * float(box[second]) + p.c;
}

// True when the box lies inside the shaft's bounds and beyond no plane.
bool insideshaft(const pvsshaft &sh, const ushort box[6])
{
    for(int k = 0; k < 3; k++) if(sh.min[k] > box[k] || box[3 + k] > sh.max[k]) return false;
    for(int i = 0; i < sh.numplanes; i++) if(planevalue(sh.planes[i], box, sh.planes[i].far0, sh.planes[i].far1) > 0) return false;
    return true;
}

void hidesubtree(pvsworker &w, int node)
{
    pvsnode &n = w.nodes[node];
    if(n.children) for(int i = 0; i < 8; i++) hidesubtree(w, n.children + i);
    n.flags |= PVS_HIDDEN;
    if(!n.children && n.box[0] != PVSNOBOX) n.flags |= PVS_SOLIDHIDDEN;
}

// Hides what lies wholly in the shaft, drops what lies wholly outside, and descends into the rest.
void markshaft(pvsworker &w, const pvsshaft &sh, int node, const int o[3], int size)
{
    pvsnode &n = w.nodes[node];
    if(n.flags & PVS_HIDDEN) return;
    ushort box[6];
    for(int k = 0; k < 3; k++)
    {
        box[k] = ushort(o[k]);
        box[3 + k] = ushort(o[k] + size);
        if(box[k] > sh.max[k] || box[3 + k] < sh.min[k]) return;
    }
    for(int i = 0; i < sh.numplanes; i++) if(planevalue(sh.planes[i], box, sh.planes[i].near0, sh.planes[i].near1) > 0) return;
    if(insideshaft(sh, box))
    {
        hidesubtree(w, node);
        return;
    }
    if(!n.children)
    {
        if(n.box[0] == PVSNOBOX) return;
        ushort g[6];
        leafsolidbox(n, o, size, g);
        // The leaf's empty part may still be seen, so only its solid box is marked; pvsblockers
        // then no longer uses it as a seed.
        if(insideshaft(sh, g)) n.flags |= PVS_SOLIDHIDDEN;
        return;
    }
    int half = size / 2, first = n.children;
    bool all = true;
    for(int i = 0; i < 8; i++)
    {
        int c[3] = { o[0] + (i & 1 ? half : 0), o[1] + (i & 2 ? half : 0), o[2] + (i & 4 ? half : 0) };
        markshaft(w, sh, first + i, c, half);
        if(!(w.nodes[first + i].flags & PVS_HIDDEN)) all = false;
    }
    // Eight hidden children make a hidden parent, which can in turn seed a larger blocker in
    // pvsblockers.
    if(all) w.nodes[node].flags |= PVS_HIDDEN;
}
}

bool applyblocker(pvsworker &w, const ushort b[6], const ushort g[6])
{
    bool redundant = false;
    // Runs from the oldest kept blocker to the newest. A box inside an earlier blocker casts no
    // new shaft; one that has dropped out of the ring merely costs a repeated walk.
    for(int i = w.numblockers; i > 0 && !redundant; i--)
        redundant = boxcontains(w.blockers[(w.blockerhead - i + RINGSIZE) % RINGSIZE], b);
    if(!redundant)
    {
        pvsshaft sh;
        makeshaft(w, b, sh);
        const int root[3] = { 0, 0, 0 };
        markshaft(w, sh, 0, root, mapsize);
        memcpy(w.blockers[w.blockerhead], b, sizeof(w.blockers[0]));
        w.blockerhead = (w.blockerhead + 1) % RINGSIZE;
        if(w.numblockers < RINGSIZE) w.numblockers++;
    }
    // True tells growfromseed that this blocker covers the seed, so further passes over it can
    // stop.
    return boxcontains(b, g);
}

namespace
{
// Six passes over the seed g, each growing blockers row by row from one
// face layer.
void growfromseed(pvsworker &w, const ushort g[6])
{
    int order[3] = { 0, 1, 2 }, dist[3];
    for(int k = 0; k < 3; k++) dist[k] = abs(int(g[3 + k]) - int(w.cellmin[k]));
    // Insertion sort, the axis with the greatest distance first.
    for(int i = 1; i < 3; i++)
        for(int j = i; j > 0 && dist[order[j]] > dist[order[j - 1]]; j--) std::swap(order[j], order[j - 1]);
    for(int k = 0; k < 6; k++)
    {
        int A = order[k % 3];
        passaxes ax = { A, (A + 1) % 3, (A + 2) % 3 };
        if(g[ax.u] == g[3 + ax.u] || g[ax.w] >= g[3 + ax.w]) continue;
        // The first three passes take the layer on the cell's side, the last three the opposite
        // one. A seed of 16..32 below a cell starting at 40 uses layer 31 first and layer 16
        // later.
        bool t = (g[3 + A] <= w.cellmin[A]) != (k > 2);
        int a = t ? g[3 + A] - 1 : g[A];
        for(int row = g[ax.w]; row < g[3 + ax.w];)
        {
            ushort b[6];
            growblocker(w, g, A, a, row, b);
            if(applyblocker(w, b, g)) return;
            // The blocker's end is exclusive and past the starting row, so the loop advances and
            // skips the rows already covered.
            row = b[3 + ax.w];
        }
    }
}
}

// Orders the children by the squared distance of their centres from the cell's centre, nearest
// first, so that near blockers can hide farther nodes before these are visited.
void childorder(const pvsworker &w, const int o[3], int size, int order[8])
{
    long long inc[3];
    int sign = 0;
    for(int k = 0; k < 3; k++)
    {
        int c = (w.cellmin[k] + w.cellmax[k]) >> 1;
        long long lo = o[k] + size / 4 - c, hi = lo + size / 2;
        // The squared distance gained by taking the high child on this axis. For a node at 0 of
        // size 64 and a cell centre at 100, the offsets -84 and -52 give 2704 - 7056 = -4352: the
        // high child is nearer and the sign bit is set.
        inc[k] = hi * hi - lo * lo;
        if(inc[k] < 0)
        {
            sign |= 1 << k;
            inc[k] = -inc[k];
        }
    }
    struct entry { int bits; long long value; } list[8];
    int n = 0;
    list[n++] = { 0, 0 };
    entry single[3] = { { 1, inc[0] }, { 2, inc[1] }, { 4, inc[2] } };
    for(int i = 1; i < 3; i++)
        for(int j = i; j > 0 && single[j].value < single[j - 1].value; j--) std::swap(single[j], single[j - 1]);
    for(const entry &e : single) list[n++] = e;
    entry pairs[3] = { { single[0].bits | single[1].bits, single[0].value + single[1].value },
                       { single[0].bits | single[2].bits, single[0].value + single[2].value },
                       { single[1].bits | single[2].bits, single[1].value + single[2].value } };
    for(const entry &e : pairs)
    {
        // A pair can cost less than the dearest single, so it is inserted by value rather than
        // appended.
        int at = n;
        while(at > 0 && list[at - 1].value > e.value) at--;
        for(int i = n; i > at; i--) list[i] = list[i - 1];
        list[at] = e;
        n++;
    }
    list[n++] = { 7, inc[0] + inc[1] + inc[2] };
    // The list counts steps away from the nearest child; flipping by sign turns them into real
    // child indices.
    for(int i = 0; i < 8; i++) order[i] = list[i].bits ^ sign;
}

void resetpvslookup(pvsworker &w)
{
    w.level = mapscale;
    w.levels[mapscale] = w.nodes;
    w.levelorigin[0] = w.levelorigin[1] = w.levelorigin[2] = 0;
}

// Returns the signed step from p to the first coordinate past the solid span around it, or 0 when
// p is not solid or lies outside the world. With dir 0 the step is negative.
int solidrun(pvsworker &w, const int p[3], int axis, int dir, int axis2, int dir2, int *limit)
{
    const pvsnode *n = lookuppoint(w, p);
    if(!n) return 0;
    int lo[3], hi[3];
    if(n->flags & PVS_HIDDEN || solidthroughout(*n))
    {
        int e = 1 << w.level;
        for(int k = 0; k < 3; k++)
        {
            lo[k] = w.levelorigin[k];
            hi[k] = lo[k] + e;
        }
    }
    else if(n->box[0] == PVSNOBOX) return 0;
    else for(int k = 0; k < 3; k++)
    {
        lo[k] = w.levelorigin[k] + (nibblestart(n->box[k]) << w.level) / 8;
        hi[k] = w.levelorigin[k] + (nibbleend(n->box[k]) << w.level) / 8;
        if(p[k] < lo[k] || p[k] >= hi[k]) return 0;
    }
    if(limit)
    {
        int run2 = spanrun(p[axis2], lo[axis2], hi[axis2], dir2);
        if(dir2 ? run2 < *limit : run2 > *limit) *limit = run2;
    }
    return spanrun(p[axis], lo[axis], hi[axis], dir);
}

// Visits the nodes nearest first and grows blockers from each leaf's solid box unless it is
// already hidden.
void pvsblockers(pvsworker &w, int node, const int o[3], int size)
{
    const pvsnode &n = w.nodes[node];
    if(n.flags & (PVS_HIDDEN | PVS_SOLIDHIDDEN) || pvsaborted) return;
    ushort g[6];
    if(n.children)
    {
        int order[8], half = size / 2, first = n.children;
        childorder(w, o, size, order);
        for(int i : order)
        {
            int c[3] = { o[0] + (i & 1 ? half : 0), o[1] + (i & 2 ? half : 0), o[2] + (i & 4 ? half : 0) };
            pvsblockers(w, first + i, c, half);
        }
        // The flag is read again because shafts cast from the children may have hidden this node
        // meanwhile. Its whole cube then counts as solid and becomes a seed.
        if(!(w.nodes[node].flags & PVS_HIDDEN)) return;
        for(int k = 0; k < 3; k++)
        {
            g[k] = ushort(o[k]);
            g[3 + k] = ushort(o[k] + size);
        }
    }
    else
    {
        if(n.box[0] == PVSNOBOX) return;
        leafsolidbox(n, o, size, g);
    }
    growfromseed(w, g);
}
