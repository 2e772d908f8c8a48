// Regions rebuilt in place, one at a time: what the sliced rebuild of
// received edits asks of the geometry build. A region is named by the
// position and edge of its node; rebuilding it frees its record and builds
// the node again as a region of its own, below the records above it, which
// stay as they are. The stamps tell which records were made before a change
// of the octree (stale for it) and which after.
//
// The record tree stays whole after each rebuild: every record is in the
// children of the record of the nearest node above its own that has one, or
// in toparrays when there is none, and a region's list of map-model nodes
// names only nodes whose nearest record it is (the entity links take a node
// out of that list only, and free the node's lists).
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"

#include "engine/surface/surface.h"
#include "engine/world/world.h"

static long long stampnow = 0, fullstamp = 0;

long long nextgeometrystamp() { return ++stampnow; }
long long currentgeometrystamp() { return stampnow; }
long long fullrebuildstamp() { return fullstamp; }
void notefullrebuild() { fullstamp = stampnow; }

static vertexarray *recordof(const cube &c) { return c.extension ? c.extension->geometry : nullptr; }

// The node of the region, with the blocks from the root down to the one
// that holds it (blocks[0] the root block, blocks[depth] its own) and the
// record of the nearest node above it that has one; null when the tree is
// coarser there or the region is not one of this world's nodes.
static cube *findregion(const regionref &r, cube **blocks, int &depth, vertexarray *&owner)
{
    owner = nullptr;
    depth = 0;
    int half = mapsize / 2;
    if(!octreeroot || r.size < 1 || r.size > half || (r.size & (r.size - 1))) return nullptr;
    for(int a = 0; a < 3; a++)
        if(r.o[a] < 0 || r.o[a] >= mapsize || r.o[a] & (r.size - 1)) return nullptr;
    cube *block = octreeroot;
    for(int size = half;; size /= 2)
    {
        blocks[depth] = block;
        cube &c = block[(r.o.x & size ? 1 : 0) | (r.o.y & size ? 2 : 0) | (r.o.z & size ? 4 : 0)];
        if(size == r.size) return &c;
        if(vertexarray *va = recordof(c)) owner = va;
        if(!c.childblock || depth + 1 >= ANCESTORMAX) return nullptr;
        block = c.childblock;
        depth++;
    }
}

static bool boxoverlaps(const ivec3 &o, int size, const ivec3 &bo, const ivec3 &bs)
{
    for(int a = 0; a < 3; a++)
        if(bo[a] >= o[a] + size || bo[a] + bs[a] <= o[a]) return false;
    return true;
}

// The newest stamp of the boxes the cube overlaps, 0 none.
static long long newestoverlap(const ivec3 &o, int size, const changedbox *boxes, int n)
{
    long long newest = 0;
    for(int i = 0; i < n; i++)
        if(boxes[i].stamp > newest && boxoverlaps(o, size, boxes[i].o, boxes[i].s)) newest = boxes[i].stamp;
    return newest;
}

static void findstale(vertexarray *va, const changedbox *boxes, int n, growarray<regionref> &out)
{
    long long newest = newestoverlap(va->o, va->size, boxes, n);
    if(!newest) return;
    for(vertexarray *child : va->children) findstale(child, boxes, n, out);
    if(va->buildstamp < newest) out.add({ va->o, va->size, newest });
}

void findstaleregions(const changedbox *boxes, int n, growarray<regionref> &out)
{
    if(!octreeroot) return;
    for(vertexarray *va : toparrays) findstale(va, boxes, n, out);
    int half = mapsize / 2;
    for(int i = 0; i < 8; i++)
    {
        ivec3 o(i, 0, 0, 0, half);
        if(recordof(octreeroot[i])) continue;
        if(long long newest = newestoverlap(o, half, boxes, n)) out.add({ o, half, newest });
    }
}

bool regionstale(const regionref &r)
{
    cube *blocks[ANCESTORMAX];
    int depth;
    vertexarray *owner;
    cube *c = findregion(r, blocks, depth, owner);
    if(!c) return false;
    if(vertexarray *va = recordof(*c)) return va->buildstamp < r.stamp;
    // A node a newer record above already walked is built.
    return !owner || owner->buildstamp < r.stamp;
}

// What a face test of a leaf's face visits of the neighbour n across it, cut
// finer than the leaf: n's nodes on its side o, up to the first empty leaf
// (where the face shows and the test stops), counted into work up to cap + 1.
// False once it met that leaf.
static bool countfacenodes(const cube &n, int o, int size, int cap, int &work)
{
    int d = dimension(o), half = size / 2;
    for(int i = 0; i < 8 && work <= cap; i++)
    {
        if(((i >> d) & 1) != dimcoord(o)) continue;
        const cube &c = n.childblock[i];
        work++;
        if(c.childblock && half > 1)
        {
            if(!countfacenodes(c, o, half, cap, work)) return false;
        }
        else if(isempty(c)) return false;
    }
    return true;
}

// Leaves of this edge or more count the face tests against finer neighbours,
// a node visited there as a node of the walk (the tests visit such a node
// several times; on the grown world of bench_editrebuild that costs about
// what a node of the walk does).
enum { FACEWORKEDGE = 4 };

// Counts what rebuilding walks of the node (edge size at o) and its subtree
// outside records, up to cap + 1: a unit for each node, and for each face of
// a leaf of edge FACEWORKEDGE or more whose neighbour there is cut finer,
// the nodes of the neighbour the face tests visit (a leaf facing a finely
// cut neighbour costs far more than its one node).
static void countwalk(const cube &c, const ivec3 &o, int size, int cap, int &n)
{
    if(++n > cap) return;
    if(!c.childblock)
    {
        if(size < FACEWORKEDGE || isempty(c)) return;
        for(int f = 0; f < 6 && n <= cap; f++)
        {
            ivec3 no;
            int ns;
            const cube &nb = findneighbour(const_cast<cube &>(c), f, o, size, no, ns);
            if(&nb != &c && ns == size && nb.childblock) countfacenodes(nb, opposite(f), ns, cap, n);
        }
        return;
    }
    int half = size / 2;
    for(int i = 0; i < 8 && n <= cap; i++)
    {
        const cube &child = c.childblock[i];
        if(!recordof(child)) countwalk(child, ivec3(i, o.x, o.y, o.z, half), half, cap, n);
    }
}

int regionwalknodes(const regionref &r, int cap)
{
    cube *blocks[ANCESTORMAX];
    int depth, n = 0;
    vertexarray *owner;
    if(cube *c = findregion(r, blocks, depth, owner)) countwalk(*c, r.o, r.size, cap, n);
    return n;
}

void regionpieces(const regionref &r, int cap, growarray<regionref> &out)
{
    cube *blocks[ANCESTORMAX];
    int depth;
    vertexarray *owner;
    cube *c = findregion(r, blocks, depth, owner);
    if(!c || !c->childblock) return;
    int half = r.size / 2, least = cap / 8 > 0 ? cap / 8 : 1;
    for(int i = 0; i < 8; i++)
    {
        const cube &child = c->childblock[i];
        if(recordof(child)) continue;
        int n = 0;
        countwalk(child, ivec3(i, r.o.x, r.o.y, r.o.z, half), half, cap, n);
        if(n >= least) out.add({ ivec3(i, r.o.x, r.o.y, r.o.z, half), half, r.stamp });
    }
}

template<class T, class F> static void keepif(growarray<T> &list, F keep)
{
    int kept = 0;
    for(int i = 0; i < list.length(); i++) if(keep(list[i])) list[kept++] = list[i];
    list.shrink(kept);
}

int rebuildregions(const regionref *refs, int n, bool survey)
{
    // The old records first: allarrays then ends with the new ones.
    int found = 0;
    for(int i = 0; i < n; i++)
    {
        cube *blocks[ANCESTORMAX];
        int depth;
        vertexarray *owner;
        cube *c = findregion(refs[i], blocks, depth, owner);
        if(!c) continue;
        found++;
        if(vertexarray *old = recordof(*c))
        {
            // Its children go to the record above (or out of every list),
            // where the walk below finds them again.
            freevertexarray(old, true);
            c->extension->geometry = nullptr;
        }
    }
    if(!found) return 0;
    struct built
    {
        regionref r;
        vertexarray *va, *owner;
    };
    static growarray<built> planned;
    planned.setsize(0);
    int saved = ancestordepth, first = allarrays.length();
    // The survey, then the planning, in the same order and on each node's path.
    beginnodebuilds(survey);
    for(int pass = 0; pass < 2; pass++)
    {
        for(int i = 0; i < n; i++)
        {
            cube *blocks[ANCESTORMAX];
            int depth;
            vertexarray *owner;
            cube *c = findregion(refs[i], blocks, depth, owner);
            if(!c) continue;
            ancestordepth = -1;
            for(int k = 0; k <= depth; k++) pushancestor(blocks[k]);
            if(!pass) surveynodeinplace(*c, refs[i].o, refs[i].size);
            else if(vertexarray *va = plannodeinplace(*c, refs[i].o, refs[i].size)) planned.add({ refs[i], va, owner });
        }
        ancestordepth = saved;
        if(!pass) runnodesurveys();
    }
    finishnodebuilds();
    reflectedlist = nullptr;
    if(allarrays.inrange(first)) preparematsurfaces(first, 0);
    for(const built &b : planned)
    {
        vertexarray *va = b.va, *owner = b.owner;
        if(owner)
        {
            va->parent = owner;
            owner->children.add(va);
            // The records the new one took from the owner, and the map-model
            // nodes it walked, are its own now.
            keepif(owner->children, [&](vertexarray *child) { return child->parent == owner; });
            keepif(owner->mapmodels, [&](nodeentities *ne) { return !boxoverlaps(b.r.o, b.r.size, ne->origin, ivec3(1, 1, 1)); });
            for(vertexarray *p = owner; p; p = p->parent) markvaboundsstale(p);
        }
        else
        {
            va->parent = nullptr;
            keepif(toparrays, [](vertexarray *top) { return !top->parent; });
            toparrays.add(va);
        }
    }
    return found;
}

void finishregionrebuilds()
{
    sumskytotals();
    visiblelist = reflectedlist = nullptr;
}
