// What the collision files share: the clip-plane cache records and lookups,
// and the octree walk and the cube tests it runs on each leaf.
#pragma once

#include "engine/physics/physics.h"
#include "engine/world/world.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Truncates toward zero; NaN and values beyond the int range saturate.
static inline int truncsafe(float f)
{
    if(!(f > float(INT_MIN / 2))) return INT_MIN / 2;
    if(f >= float(INT_MAX / 2)) return INT_MAX / 2;
    return int(f);
}

// --- Clip-plane cache -----------------------------------------------------------------
// Which node an entry was built for and under which version. It comes
// first in the entry so that a lookup reads it on the same cache line as the
// shape's bounding box and flat faces, which every cube test reads first.
struct clipplanetag
{
    const cube *owner;
    uint version;
};

// One entry: the node's clip shape with its tag, one cache line aligned.
struct alignas(64) clipplaneset : clipplanetag, clipshape
{
};

enum { CLIPCACHESIZE = 1024 };

// The main cache. An entry is valid when its owner is the node and its
// version is clipcacheversion (collision kind) or clipcacheversion + 1 (ray
// kind). The counter runs in unsigned arithmetic from 0xFFFFFFFE; each reset
// adds 2 and the wrap to 0 clears the table and restarts at 2.
extern clipplaneset clipcacheentries[CLIPCACHESIZE];
extern uint clipcacheversion;

// A worker-owned cache: its entries are valid at its own counter.
struct clipcache
{
    clipplaneset entries[CLIPCACHESIZE];
    uint version;
};

// The slot of a node: its index in nodes from the root block, low 10 bits.
static inline int clipcacheslot(const cube &c)
{
    return int(((uintptr_t(&c) - uintptr_t(octreeroot)) / sizeof(cube)) & (CLIPCACHESIZE - 1));
}

static inline const clipplaneset &getclipplaneset(const cube &c, const ivec3 &origin, int size, bool collide)
{
    clipplaneset &p = clipcacheentries[clipcacheslot(c)];
    uint version = clipcacheversion + (collide ? 0 : 1);
    if(p.owner != &c || p.version != version)
    {
        p.owner = &c;
        p.version = version;
        buildclipplanes(c, origin, size, p, collide);
    }
    return p;
}

static inline const clipplaneset &getlocalclipplaneset(clipcache &cache, const cube &c, const ivec3 &origin, int size)
{
    clipplaneset &p = cache.entries[clipcacheslot(c)];
    if(p.owner != &c || p.version != cache.version)
    {
        p.owner = &c;
        p.version = cache.version;
        buildclipplanes(c, origin, size, p, false);
    }
    return p;
}

// --- The octree walk and the cube tests -------------------------------------------------
// Walks the children of a block (corner, child edge childsize) that the
// integer search box [low, low + size) reaches: their map models, their
// children, then each leaf. False at the first collision.
bool octreecollision(physbody &body, const vec3 &dir, float cutoff, const ivec3 &low, const ivec3 &size, const cube *children, const ivec3 &corner, int childsize);
// Whether a leaf lets the body stand: its clip material by body type, then
// the cube test of the body's shape. False on a collision.
bool leafcollision(physbody &body, const vec3 &dir, float cutoff, const cube &c, const ivec3 &corner, int size);

// --- Bodies ------------------------------------------------------------------------------
// Cells of the body cache are 1 << dynentsize units square.
extern int dynentsize;
// The body overlaps the bottom (lower: the body is below the volume's
// reference height) or the top of a volume by gap (at most 0); solid says
// whether that face stops anything. It stops the body when the body has no
// direction; moving into the face, a body of the movable type or beyond
// always, players and monsters only while less than a quarter (bottom) or a
// third (top) of their height is inside, so that one sunk deeper can leave:
// then collisioninside is set and the body is free.
static inline bool toporbottomcollision(physbody &body, const vec3 &dir, bool lower, float gap, bool solid = true)
{
    float height = body.eyeheight + body.aboveeye;
    bool into = lower ? dir.z > 0 : dir.z < 0;
    if(solid && (dir.iszero() || (into && (body.type >= ENT_MOVABLE || gap >= (lower ? -height / 4 : -height / 3) + body.zmargin))))
    {
        collisionwall = vec3(0, 0, lower ? -1 : 1);
        return false;
    }
    collisioninside = true;
    return true;
}
// The cache cells (columns x1..x2, rows y1..y2) under the square of half-width
// r around p, clamped to the world.
struct entcellrange
{
    int x1, x2, y1, y2;
};
static inline entcellrange entcachecells(const vec3 &p, float r)
{
    int top = mapsize - 1;
    return { std::max(0, truncsafe(p.x - r)) >> dynentsize, std::min(top, truncsafe(p.x + r)) >> dynentsize,
             std::max(0, truncsafe(p.y - r)) >> dynentsize, std::min(top, truncsafe(p.y + r)) >> dynentsize };
}
// One pair of bodies by their shapes, the other reaching margin further down;
// turnbox tests a box-shaped body as a box turned by its yaw. False on a
// collision with collisionwall set toward the body.
bool bodypaircollision(physbody &body, physbody &other, const vec3 &dir, float margin, bool turnbox);
// The living bodies that overlap the cell at column x, row y (in cells).
const growarray<physbody *> &entcachecell(int x, int y);
// The body cache's version counter (tests reach the wrap through it).
uint getentcacheversion();
void setentcacheversion(uint version);
