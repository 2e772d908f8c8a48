// Vertex-array records: the lists and counters of every record, freeing with
// or without handing children to the parent, and the bounding boxes.
#include "engine/view/view.h"
#include "engine/view/varecordsimpl.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cstdlib>

growarray<vertexarray *> allarrays, toparrays;
int vacount = 0, worldverts = 0, worldtris = 0, explicitskytotal = 0;
double skyareatotal = 0;

static int alltris(const vertexarray *va) { return va->tris + va->layertris + va->backalphatris + va->frontalphatris; }

vertexarray *newvarecord()
{
    vertexarray *va = new vertexarray;
    allarrays.add(va);
    vacount++;
    return va;
}

template<class T> static void removeevery(growarray<T> &list, const T &x)
{
    int kept = 0;
    for(int i = 0; i < list.length(); i++) if(list[i] != x) list[kept++] = list[i];
    list.shrink(kept);
}

// A record's buffers and storage, once it is off the lists.
static void deleterecord(vertexarray *va)
{
    worldverts -= va->verts;
    worldtris -= alltris(va);
    vacount--;
    forgetvbowaiting(va);
    releasevbo(va->vertbuffer);
    releasevbo(va->indexbuffer);
    releasevbo(va->skybuffer);
    delete[] va->batchlist;
    delete[] va->matstore;
    delete va;
}

void freevertexarray(vertexarray *va, bool handtoparent)
{
    if(!va) return;
    removeevery(allarrays, va);
    if(!va->parent) removeevery(toparrays, va);
    if(handtoparent)
    {
        if(va->parent) removeevery(va->parent->children, va);
        for(vertexarray *child : va->children)
        {
            child->parent = va->parent;
            if(child->parent) child->parent->children.add(child);
        }
    }
    deleterecord(va);
}

// Takes a node's record off it, and its t-joints.
static void takerecord(cube &c, growarray<vertexarray *> &gathered)
{
    if(!c.extension) return;
    if(c.extension->geometry) gathered.add(c.extension->geometry);
    c.extension->geometry = nullptr;
    c.extension->tjointstart = -1;
}

// Takes the records of a subtree off its nodes, children before parents.
static void gatherarraytree(cube *children, growarray<vertexarray *> &gathered)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = children[i];
        if(c.childblock) gatherarraytree(c.childblock, gathered);
        takerecord(c, gathered);
    }
}

static bool pointerless(vertexarray *const &a, vertexarray *const &b) { return uintptr_t(a) < uintptr_t(b); }

// Freeing a whole tree's records one by one would search the lists of all
// records once for each: they leave the lists together, in one pass.
// Takes the gathered records off the lists and frees them, in that order.
static void freegathered(growarray<vertexarray *> &gathered)
{
    if(gathered.empty()) return;
    growarray<vertexarray *> sorted(gathered);
    sortrange(sorted, pointerless);
    auto isgathered = [&](vertexarray *va) { return std::binary_search(sorted.begin(), sorted.end(), va, pointerless); };
    int kept = 0;
    for(vertexarray *va : allarrays) if(!isgathered(va)) allarrays[kept++] = va;
    allarrays.shrink(kept);
    kept = 0;
    for(vertexarray *va : toparrays) if(va->parent || !isgathered(va)) toparrays[kept++] = va;
    toparrays.shrink(kept);
    for(vertexarray *va : gathered) deleterecord(va);
}

void freearraytree(cube *children)
{
    if(!children) return;
    growarray<vertexarray *> gathered;
    gatherarraytree(children, gathered);
    freegathered(gathered);
}

// The world's records are gathered on the build's workers, a subtree below
// each node of the root's children per task, and freed in the order one
// walk gathers them: each root child's own record, then its subtree's,
// children before parents.
static growarray<vertexarray *> subtreearrays[64];

void freeworldarrays(void (*runtasks)(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx))
{
    auto gather = [](void *, int t, int) {
        growarray<vertexarray *> &list = subtreearrays[t];
        list.setsize(0);
        cube &root = octreeroot[t / 8];
        if(!root.childblock) return;
        cube &c = root.childblock[t % 8];
        if(c.childblock) gatherarraytree(c.childblock, list);
        takerecord(c, list);
    };
    runtasks(64, gather, nullptr);
    growarray<vertexarray *> gathered;
    for(int i = 0; i < 8; i++)
    {
        takerecord(octreeroot[i], gathered);
        for(int k = 0; k < 8; k++)
        {
            growarray<vertexarray *> &list = subtreearrays[i * 8 + k];
            gathered.put(list.data, list.length());
            list.release();
        }
    }
    freegathered(gathered);
}

static void widen(ivec3 &lo, ivec3 &hi, const ivec3 &blo, const ivec3 &bhi)
{
    lo = lo.min(blo);
    hi = hi.max(bhi);
}

// Whether the box reaches the region's sides on every axis the sky shows from.
static bool skyboxreaches(const vertexarray *va)
{
    for(int d = 0; d < 3; d++)
    {
        int pair = (va->skysidemask >> (2 * d)) & 3;
        if(!pair) continue;
        if((pair & 1) && va->bbmin[d] > va->o[d]) return false;
        if((pair & 2) && va->o[d] + va->size > va->bbmax[d]) return false;
        for(int k = 1; k <= 2; k++)
        {
            int a = (d + k) % 3;
            if(va->bbmin[a] > va->o[a] || va->o[a] + va->size > va->bbmax[a]) return false;
        }
    }
    return true;
}

void updatevaboxtree(vertexarray *va, bool force)
{
    if(!force && va->bbmin.x >= 0) return;
    va->bbmin = va->geomlow.min(va->matlow);
    va->bbmax = va->geomhigh.max(va->mathigh);
    for(vertexarray *child : va->children)
    {
        updatevaboxtree(child, force);
        widen(va->bbmin, va->bbmax, child->bbmin, child->bbmax);
    }
    for(nodeentities *ents : va->mapmodels) widen(va->bbmin, va->bbmax, ents->bbmin, ents->bbmax);
    if(va->skysidemask)
    {
        va->skysidemask |= SKYSIDE_REACHES;
        if(va->sky && !skyboxreaches(va)) va->skysidemask &= ~SKYSIDE_REACHES;
    }
}

void updatevaboxes(bool force)
{
    for(vertexarray *va : toparrays) updatevaboxtree(va, force);
}

// The octree's entity links keep the map-model lists and mark boxes stale.
void markvaboundsstale(vertexarray *va) { va->bbmin.x = -1; }
bool vaboundsstale(const vertexarray *va) { return va->bbmin.x < 0; }
void addvamapmodels(vertexarray *va, nodeentities *ents) { va->mapmodels.add(ents); }
void removevamapmodels(vertexarray *va, nodeentities *ents) { removeevery(va->mapmodels, ents); }
bool vahasmerges(const vertexarray *va) { return (va->hasmergedfaces & (MERGE_COLLECTED | MERGE_EMITTED)) != 0; }

// Face merging and the octree's entity links reach the records here.
static bool hookworldarrays()
{
    vahooks.free = freevertexarray;
    vahooks.hasmerges = vahasmerges;
    vahooks.markboundsstale = markvaboundsstale;
    vahooks.boundsstale = vaboundsstale;
    vahooks.addmapmodels = addvamapmodels;
    vahooks.removemapmodels = removevamapmodels;
    vahooks.updateboxtree = updatevaboxtree;
    return true;
}
[[maybe_unused]] static bool worldarrayshooked = hookworldarrays();
