// The collision query: may a body stand where it is? The octree nodes under
// the body's integer search box are walked, each node's map models before its
// children and its own cube test, and the other bodies come last; the first
// test that blocks decides and leaves its wall normal behind.
#include "engine/physics/physicsimpl.h"
#include "engine/world/world.h"

#include <algorithm>
#include <climits>
#include <cmath>

vec3 collisionwall;
physbody *collisionbody = nullptr;
bool collisioninside = false;

static inline bool nodemodelsfree(physbody &body, const vec3 &dir, const cube &c)
{
    if(!c.extension || !c.extension->entities || !c.extension->entities->modelents.length()) return true;
    return modelcollision(body, dir, c.extension->entities->modelents);
}

// An empty leaf without clip material lets every body pass.
static inline bool emptyleaf(const cube &c) { return isempty(c) && !(c.material & MATF_CLIP); }

// What every node of one walk is tested with: the body, its motion and the
// integer search box [low, high).
struct collisionwalk
{
    physbody &body;
    const vec3 &dir;
    float cutoff;
    ivec3 low, high;

    // A box that ends at or below where it starts (only saturated sizes make
    // one) reaches, below a middle, the lower half only, else the upper: as
    // the one-unit box ending at high does. Taking that box leaves the walk
    // one test per half.
    collisionwalk(physbody &body, const vec3 &dir, float cutoff, const ivec3 &start, const ivec3 &end)
        : body(body), dir(dir), cutoff(cutoff), low(start), high(end)
    {
        if(low.x >= high.x) low.x = high.x - 1;
        if(low.y >= high.y) low.y = high.y - 1;
        if(low.z >= high.z) low.z = high.z - 1;
    }
};

// The children of a block (corner, child edge childsize) that the box
// reaches: the lower half of an axis when it starts below the middle, the
// upper half when it ends above it. Which halves a box reaches is as good as
// random to the branch predictor: the six answers index a table of masks
// instead (bit a: lower half along axis a reached, bit 3 + a: upper half).
struct reachtable
{
    uchar masks[64];

    constexpr reachtable() : masks()
    {
        const int lower[3] = { 0x55, 0x33, 0x0F };
        for(int k = 0; k < 64; k++)
        {
            int mask = 0xFF;
            for(int a = 0; a < 3; a++) mask &= ((k >> a) & 1 ? lower[a] : 0) | ((k >> (3 + a)) & 1 ? ~lower[a] : 0);
            masks[k] = uchar(mask);
        }
    }
};
static constexpr reachtable reachedmasks;

static inline int reachedchildren(const collisionwalk &w, const ivec3 &corner, int childsize)
{
    int x = corner.x + childsize, y = corner.y + childsize, z = corner.z + childsize;
    int k = int(w.low.x < x) | int(w.low.y < y) << 1 | int(w.low.z < z) << 2 |
            int(w.high.x > x) << 3 | int(w.high.y > y) << 4 | int(w.high.z > z) << 5;
    return reachedmasks.masks[k];
}

// A block on the walk's path and the children of it still to visit (plain
// fields: the path array is left uninitialised).
struct walkblock
{
    const cube *children;
    int x, y, z, childsize, mask;
};

// Depth first in child order, each child's map models before its children or
// its own cube test. The path is kept on a small stack of its own; a deeper
// tree than the stack holds continues in a nested walk.
static bool walkchildren(const collisionwalk &w, const cube *children, const ivec3 &corner, int childsize)
{
    enum { WALKDEPTH = 24 };
    walkblock path[WALKDEPTH];
    int depth = 0;
    walkblock b = { children, corner.x, corner.y, corner.z, childsize, reachedchildren(w, corner, childsize) };
    for(;;)
    {
        while(!b.mask)
        {
            if(!depth) return true;
            b = path[--depth];
        }
        int i = __builtin_ctz(b.mask);
        b.mask &= b.mask - 1;
        const cube &c = b.children[i];
        if(!nodemodelsfree(w.body, w.dir, c)) return false;
        if(!c.childblock && emptyleaf(c)) continue;
        ivec3 childcorner(i, b.x, b.y, b.z, b.childsize);
        if(!c.childblock)
        {
            if(!leafcollision(w.body, w.dir, w.cutoff, c, childcorner, b.childsize)) return false;
            continue;
        }
        int half = b.childsize / 2;
        if(depth == WALKDEPTH)
        {
            if(!walkchildren(w, c.childblock, childcorner, half)) return false;
            continue;
        }
        path[depth++] = b;
        b = { c.childblock, childcorner.x, childcorner.y, childcorner.z, half, reachedchildren(w, childcorner, half) };
    }
}

bool octreecollision(physbody &body, const vec3 &dir, float cutoff, const ivec3 &low, const ivec3 &size, const cube *children, const ivec3 &corner, int childsize)
{
    return walkchildren({ body, dir, cutoff, low, low + size }, children, corner, childsize);
}

// The cubes and map models under the body's search box.
static bool worldcollision(physbody &body, const vec3 &dir, float cutoff)
{
    if(!octreeroot || mapscale < 1) return true;
    const vec3 &p = body.position;
    ivec3 low(truncsafe(p.x - body.radius), truncsafe(p.y - body.radius), truncsafe(p.z - body.eyeheight));
    int width = truncsafe(body.radius + body.radius) + 2;
    ivec3 size(width, width, truncsafe(body.eyeheight + body.aboveeye) + 2);
    ivec3 high = low + size;

    // A box that straddles the middle of the world or reaches out of it is
    // walked from the top.
    uint spread = uint((low.x ^ high.x) | (low.y ^ high.y) | (low.z ^ high.z));
    bool outside = false;
    for(int a = 0; a < 3; a++) outside = outside || uint(low[a]) >= uint(mapsize) || uint(high[a]) >= uint(mapsize);
    collisionwalk w = { body, dir, cutoff, low, high };
    if(outside || spread >> (mapscale - 1)) return walkchildren(w, octreeroot, ivec3(0, 0, 0), mapsize / 2);

    // Otherwise go down toward the box while it lies in one child.
    int nodesize = mapsize / 2;
    const cube *c = &octreeroot[octaindex(low.x, low.y, low.z, mapscale - 1)];
    if(!nodemodelsfree(body, dir, *c)) return false;
    while(c->childblock && nodesize > 1)
    {
        int half = nodesize / 2;
        if(spread & uint(half))
            return walkchildren(w, c->childblock, ivec3(low.x & ~(nodesize - 1), low.y & ~(nodesize - 1), low.z & ~(nodesize - 1)), half);
        c = &c->childblock[(low.x & half ? 1 : 0) | (low.y & half ? 2 : 0) | (low.z & half ? 4 : 0)];
        nodesize = half;
        if(!nodemodelsfree(body, dir, *c)) return false;
    }
    ivec3 corner(low.x & ~(nodesize - 1), low.y & ~(nodesize - 1), low.z & ~(nodesize - 1));
    return emptyleaf(*c) || leafcollision(body, dir, cutoff, *c, corner, nodesize);
}

bool collisiontest(physbody &body, const vec3 &dir, float cutoff, bool withbodies)
{
    collisioninside = false;
    collisionbody = nullptr;
    collisionwall = vec3(0, 0, 0);
    if(!worldcollision(body, dir, cutoff)) return false;
    return !withbodies || entitycollision(body, dir);
}

bool entoverlap(const vec3 &point, float radius)
{
    entcellrange r = entcachecells(point, radius);
    for(int x = r.x1; x <= r.x2; x++)
        for(int y = r.y1; y <= r.y2; y++)
        {
            const growarray<physbody *> &bodies = entcachecell(x, y);
            for(int i = 0; i < bodies.length(); i++)
            {
                const physbody &o = *bodies[i];
                if(radius > point.dist(o.position) - o.radius) return true;
            }
        }
    return false;
}
