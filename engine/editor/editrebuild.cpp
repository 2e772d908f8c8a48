// The deferred rebuild of received edits. A received edit changes the
// octree at once, and with it what collisions and the entity links read;
// the records of the regions it changed stay and are drawn, stale, until
// their rebuild. The box it changed (widened by a unit) waits in a queue
// with the geometry stamp it took; each frame the rebuild takes the stale
// regions of the oldest boxes, smaller before larger, and rebuilds them in
// place one at a time until its share of the frame is spent (all at once,
// many that do not overlap at a time). A region whose walk is too large for one step (a dense subtree
// that an edit grew or pasted under one record, a large leaf facing finely
// cut neighbours) is rebuilt from its largest children up, each a region of
// its own, so that no step walks more than the frame allows.
#include "engine/editor/editor.h"
#include "engine/editor/editorimpl.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/effects/effects.h"

#include <algorithm>
#include <chrono>
#include <climits>

static long long steadymicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
long long (*editrebuildclock)() = steadymicros;

namespace
{
// A box whose records made before stamp are stale; listed: its regions
// are in `regions`.
struct waitingbox
{
    ivec3 o, s;
    long long stamp;
    bool listed;
};
// The boxes in the order their edits came, the oldest at head.
growarray<waitingbox> boxes;
int head = 0;
// The regions still to look at of the listed boxes (the oldest ones, up to
// EDITREBUILDLISTED of them, listed together so that a region many of them
// share is rebuilt once), the next one last.
growarray<regionref> regions;
// The clock of the last frame's call (-1: none yet), and what a node of a
// step's walk has been taking, in nanoseconds (0: not measured yet on this
// map, when a frame takes a step of EDITREBUILDFEWEST nodes only), measured
// on steps of EDITREBUILDMEASURE nodes or more once there was one.
long long lastcall = -1;
double nspernode = 0;
bool measured = false;
}

bool rebuildpending() { return head < boxes.length(); }

static bool contains(const ivec3 &o, const ivec3 &s, const ivec3 &bo, const ivec3 &bs)
{
    for(int a = 0; a < 3; a++)
        if(bo[a] < o[a] || bo[a] + bs[a] > o[a] + s[a]) return false;
    return true;
}

// Queues the box (clipped to the world); a box that holds the newest
// unlisted one, or lies in it, makes one box of the two with the newer stamp.
static void queuebox(ivec3 o, ivec3 s, long long stamp)
{
    for(int a = 0; a < 3; a++)
    {
        int lo = std::max(o[a], 0), hi = std::min(o[a] + s[a], mapsize);
        if(lo >= hi) return;
        o[a] = lo;
        s[a] = hi - lo;
    }
    if(rebuildpending() && !boxes.last().listed)
    {
        waitingbox &last = boxes.last();
        if(contains(last.o, last.s, o, s))
        {
            last.stamp = stamp;
            return;
        }
        if(contains(o, s, last.o, last.s))
        {
            last = { o, s, stamp, false };
            return;
        }
    }
    boxes.add({ o, s, stamp, false });
}

// The octree's part of dropping merged faces below a node whose record drew
// some (as dropmerges does), leaving the records there: the node's whole
// box is queued, so they are rebuilt.
static void dropmergedsurfaces(cube &c, bool top)
{
    if(c.mergedfaces)
    {
        defaultsurfaces(c);
        c.mergedfaces = 0;
    }
    if(c.extension)
    {
        vertexarray *va = c.extension->geometry;
        if(va && !top && !vahasmerges(va)) return;
        if(c.extension->tjointstart >= 0) c.extension->tjointstart = -1;
    }
    if(c.childblock) for(int i = 0; i < 8; i++) dropmergedsurfaces(c.childblock[i], false);
}

// Whether the node (edge size at co) overlaps the box bo .. bo + bs widened by
// a unit along one axis at a time, as a local edit invalidates.
static bool crossoverlaps(const ivec3 &bo, const ivec3 &bs, const ivec3 &co, int size)
{
    int near = 0, wide = 0;
    for(int a = 0; a < 3; a++)
    {
        if(bo[a] < co[a] + size && bo[a] + bs[a] > co[a]) near |= 1 << a;
        if(bo[a] - 1 < co[a] + size && bo[a] + bs[a] + 1 > co[a]) wide |= 1 << a;
    }
    for(int a = 0; a < 3; a++)
        if((wide & (1 << a)) && (near | (1 << a)) == 7) return true;
    return false;
}

// What invalidating the box does to the octree and the links, below the
// block of children of edge size at origin, done at once for a received
// edit while the records stay: the faces' surfaces back to their defaults,
// the merged faces under a region that drew some dropped (that region's box
// queued whole), the nodes' entity links and t-joints dropped. A record the
// edit moved with its node (a flip or a turn) is freed: it would sit in
// another region's list.
static void stalenodes(const ivec3 &bo, const ivec3 &bs, long long stamp, cube *children, const ivec3 &origin, int size)
{
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, origin.x, origin.y, origin.z, size);
        if(!crossoverlaps(bo, bs, co, size)) continue;
        cube &c = children[i];
        if(c.extension)
        {
            if(vertexarray *va = c.extension->geometry)
            {
                if(va->o != co || va->size != size)
                {
                    freevertexarray(va, true);
                    c.extension->geometry = nullptr;
                }
                else if(vahasmerges(va))
                {
                    dropmergedsurfaces(c, true);
                    queuebox(co, ivec3(size, size, size), stamp);
                }
            }
        }
        if(dropnodederived(c, size)) stalenodes(bo, bs, stamp, c.childblock, co, size / 2);
    }
}

// Takes the map-model lists of the nodes stalenodes drops out of the records
// overlapping the box: the entity links would take such a list only out of
// the record nearest to where its node is now, and a flip or a turn moves
// nodes with their lists away from the record that holds them.
static void dropmodellists(const ivec3 &bo, const ivec3 &bs, growarray<vertexarray *> &records)
{
    for(vertexarray *va : records)
    {
        bool overlaps = true;
        for(int a = 0; a < 3 && overlaps; a++) overlaps = bo[a] - 1 < va->o[a] + va->size && bo[a] + bs[a] + 1 > va->o[a];
        if(!overlaps) continue;
        int kept = 0;
        for(nodeentities *ne : va->mapmodels)
            if(!crossoverlaps(bo, bs, ne->origin, ne->size)) va->mapmodels[kept++] = ne;
        if(kept < va->mapmodels.length())
        {
            va->mapmodels.shrink(kept);
            markvaboundsstale(va);
        }
        dropmodellists(bo, bs, va->children);
    }
}

void deferchanged(const selinfo &sel)
{
    if(sel.empty() || !octreeroot) return;
    ivec3 bo = sel.o, bs;
    for(int a = 0; a < 3; a++) bs[a] = sel.s[a] * sel.grid;
    long long stamp = nextgeometrystamp();
    dropmodellists(bo, bs, toparrays);
    stalenodes(bo, bs, stamp, octreeroot, ivec3(0, 0, 0), mapsize / 2);
    ivec3 o = bo - ivec3(1, 1, 1), s = bs + ivec3(2, 2, 2);
    // Collisions (the solid leaves' sides the build sets, the clip cache)
    // and the entity links see the new octree now; no list of this frame
    // keeps a record the edit freed.
    refreshleafvisibility(o, s);
    resetclipcache();
    linkallentities();
    updatevaboxes(false);
    visiblelist = reflectedlist = nullptr;
    queuebox(o, s, stamp);
}

// The next region to rebuild, whose walk is at most cap nodes, left last in
// `regions` (nodes: its walk); false when nothing waits. A region with a
// larger walk is taken after its largest children.
static bool nextregion(int cap, regionref &r, int &nodes)
{
    for(;;)
    {
        if(regions.empty())
        {
            while(rebuildpending() && boxes[head].listed) head++;
            if(!rebuildpending())
            {
                boxes.setsize(0);
                head = 0;
                return false;
            }
            // A queue that never empties under a stream of edits drops the
            // boxes done now and then.
            if(head >= 64 && 2 * head >= boxes.length())
            {
                boxes.remove(0, head);
                head = 0;
            }
            static growarray<changedbox> listed;
            listed.setsize(0);
            for(int i = head; i < boxes.length() && listed.length() < EDITREBUILDLISTED; i++)
            {
                waitingbox &b = boxes[i];
                b.listed = true;
                // A rebuild of the whole world since made it.
                if(b.stamp > fullrebuildstamp()) listed.add({ b.o, b.s, b.stamp });
            }
            findstaleregions(listed.data, listed.length(), regions);
            std::reverse(regions.begin(), regions.end());
            continue;
        }
        r = regions.last();
        if(!regionstale(r))
        {
            regions.drop();
            continue;
        }
        nodes = regionwalknodes(r, cap);
        if(nodes <= cap) return true;
        int before = regions.length();
        regionpieces(r, cap, regions);
        // (A walk past cap always has a child of at least cap / 8.)
        if(regions.length() == before) return true;
    }
}

// What every run of rebuilds ends with, as a commit does.
static void finishrebuilds()
{
    finishregionrebuilds();
    deferoffscreen();
    updatevaboxes(false);
    staleblobs();
}

static bool overlaps(const regionref &a, const regionref &b)
{
    for(int k = 0; k < 3; k++)
        if(a.o[k] >= b.o[k] + b.size || b.o[k] >= a.o[k] + a.size) return false;
    return true;
}

// Takes the next regions (at most most of them) whose walks cost at most cap
// each into batch while none overlaps another and their cost stays within
// allowed (the first one whatever it costs when first): rebuilt together,
// their walks share out to the build's workers. Their cost.
static int takebatch(int cap, long long allowed, bool first, int most, growarray<regionref> &batch)
{
    batch.setsize(0);
    regionref r;
    int nodes = 0, total = 0;
    while(batch.length() < most && nextregion(cap, r, nodes))
    {
        if(total + nodes > allowed && !(first && batch.empty())) break;
        bool apart = true;
        for(const regionref &b : batch) if(overlaps(b, r)) apart = false;
        if(!apart) break;
        batch.add(r);
        regions.drop();
        total += nodes;
    }
    return total;
}

bool runpendingrebuild()
{
    long long start = editrebuildclock();
    // The frame's time: from the last frame's call to this one.
    long long frame = lastcall >= 0 && start > lastcall ? start - lastcall : EDITREBUILDSLICE * EDITREBUILDSHARE;
    lastcall = start;
    if(!rebuildpending()) return false;
    long long budget = clampvalue(frame / EDITREBUILDSHARE, (long long)EDITREBUILDLEAST, (long long)EDITREBUILDSLICE);
    // The largest walk that fits the budget at the speed measured so far,
    // with room for a step EDITREBUILDERROR times as slow.
    double fits = nspernode > 0 ? double(budget) * 1000 / (nspernode * EDITREBUILDERROR) - EDITREBUILDSTEPNODES : 0;
    int cap = int(clampvalue(fits, double(EDITREBUILDFEWEST), double(EDITREBUILDMOST)));
    bool progress = outsideframe, built = false;
    outsideframe = false;
    long long now = start;
    static growarray<regionref> batch;
    for(;;)
    {
        // The first step of a frame always runs: it fits the budget. A step
        // costs at least what a walk of EDITREBUILDSTEPNODES does, and may
        // take EDITREBUILDERROR times its estimate.
        long long allowed = cap;
        if(built)
        {
            allowed = (long long)(double(budget - (now - start)) * 1000 / (nspernode * EDITREBUILDERROR));
            if(allowed < EDITREBUILDSTEPNODES) break;
        }
        // A region at a time, without the survey of its leaves on the
        // workers: the speed of steps that share out is harder to foretell
        // (the workers may be busy), and the share is what counts here.
        int nodes = takebatch(cap, allowed, !built, 1, batch);
        if(batch.empty()) break;
        rebuildregions(batch.data, batch.length(), false);
        built = true;
        long long after = std::max(editrebuildclock(), now);
        // The speed is measured on steps of EDITREBUILDMEASURE nodes or more
        // (what a step costs beyond its walk counted as the walk's, so that
        // the estimate of a larger step errs long): in smaller ones that cost
        // is most of the time. Slower steps are believed at once, faster
        // ones by a quarter.
        double took = double(after - now) * 1000 / std::max(nodes, 1);
        if(nodes >= EDITREBUILDMEASURE && !measured)
        {
            measured = true;
            nspernode = took;
        }
        else if(nodes >= EDITREBUILDMEASURE || !measured)
            nspernode = clampvalue(took > nspernode ? took : nspernode * 0.75 + took * 0.25, 1.0, 1e6);
        now = after;
        if(now - start >= budget) break;
    }
    outsideframe = progress;
    if(built) finishrebuilds();
    return built;
}

void finishpendingrebuild()
{
    bool progress = outsideframe, built = false;
    outsideframe = false;
    static growarray<regionref> batch;
    for(;;)
    {
        int nodes = takebatch(INT_MAX - 1, LLONG_MAX, true, INT_MAX, batch);
        if(batch.empty()) break;
        rebuildregions(batch.data, batch.length(), nodes >= EDITREBUILDSURVEY);
        built = true;
    }
    outsideframe = progress;
    if(built) finishrebuilds();
}

void droppendingrebuild()
{
    boxes.setsize(0);
    head = 0;
    regions.setsize(0);
    lastcall = -1;
    nspernode = 0;
    measured = false;
}
