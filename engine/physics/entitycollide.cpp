// Bodies against bodies. The living bodies are kept in a spatial hash over
// the x/y plane, filled lazily: each physics frame invalidates it, and the
// first cell asked for in a frame fills every cell in one pass over the
// game's bodies (as they stand then); a cell whose slot another cell took in
// that pass, or took over later, is filled from the game's bodies when asked
// for. A moved body adds itself to the current cells it covers. A moving body
// is tested against the bodies listed in the cells under it.
#include "engine/physics/physicsimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cmath>

INTVARFN(dynentsize, 4, 7, 12, 0, { resetentcache(); });

enum { ENTCACHESIZE = 1024 };
// A body covering more cells than this is not worth a pass: that frame's
// cells are each filled on their own.
enum { MAXPASSCELLS = 64 };

struct entcachecellrecord
{
    int x = 0, y = 0;
    uint version = 0;
    growarray<physbody *> bodies;
};
static entcachecellrecord entcells[ENTCACHESIZE];
// Version 0 never marks a current cell.
static uint entcacheversion = 0;
// The version whose one pass over the bodies was tried (0: none), and whether
// it ran to the end. After a full pass, a slot that no cell claimed at the
// current version means that no body covered any cell of that slot.
static uint entcachepassversion = 0;
static bool entcachepassfull = false;

static inline bool entcachepassed() { return entcachepassversion == entcacheversion && entcachepassfull; }

void resetentcache()
{
    entcacheversion++;
    if(entcacheversion <= 1)
    {
        for(entcachecellrecord &c : entcells) c.version = 0;
        if(!entcacheversion) entcacheversion = 1;
        entcachepassversion = 0;
    }
}

uint getentcacheversion() { return entcacheversion; }
void setentcacheversion(uint version)
{
    entcacheversion = version;
    entcachepassversion = 0;
}

// The slots tile the plane in squares of 32 by 32 cells, so that cells
// fewer than 32 columns and 32 rows apart never share a slot.
static inline entcachecellrecord &cellat(int x, int y)
{
    return entcells[(uint(x) & 31) | ((uint(y) & 31) << 5)];
}

static inline bool cellcurrent(const entcachecellrecord &c, int x, int y)
{
    return c.version && c.version == entcacheversion && c.x == x && c.y == y;
}

static inline void claimcell(entcachecellrecord &c, int x, int y)
{
    c.x = x;
    c.y = y;
    c.version = entcacheversion;
    c.bodies.setsize(0);
}

// Whether the body's square overlaps the cell at column x, row y; a range
// that only touches an edge of the cell does not.
static inline bool bodyincell(const physbody &d, int x, int y)
{
    float x1 = float(x) * float(1 << dynentsize), x2 = x1 + float(1 << dynentsize);
    float y1 = float(y) * float(1 << dynentsize), y2 = y1 + float(1 << dynentsize);
    const vec3 &p = d.position;
    return p.x + d.radius > x1 && p.x - d.radius < x2 && p.y + d.radius > y1 && p.y - d.radius < y2;
}

static inline bool listable(const physbody *d) { return d && d->state == BODY_ALIVE; }

// Enters every living body into the cells it overlaps, claiming the slots
// that no cell holds at this version; a body's cell whose slot another cell
// holds is left to be filled on its own. Gives up, leaving every cell to be
// filled on its own, when a body covers too many cells.
static void fillentcache()
{
    entcachepassversion = entcacheversion;
    entcachepassfull = false;
    int n = dynentcount();
    for(int i = 0; i < n; i++)
    {
        const physbody *d = dynentat(i);
        if(!listable(d)) continue;
        entcellrange r = entcachecells(d->position, d->radius);
        if(r.x1 <= r.x2 && r.y1 <= r.y2 && (r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1) > MAXPASSCELLS) return;
    }
    for(int i = 0; i < n; i++)
    {
        physbody *d = dynentat(i);
        if(!listable(d)) continue;
        entcellrange r = entcachecells(d->position, d->radius);
        for(int x = r.x1; x <= r.x2; x++)
            for(int y = r.y1; y <= r.y2; y++)
            {
                if(!bodyincell(*d, x, y)) continue;
                entcachecellrecord &c = cellat(x, y);
                if(c.version != entcacheversion) claimcell(c, x, y);
                else if(c.x != x || c.y != y) continue;
                c.bodies.add(d);
            }
    }
    entcachepassfull = true;
}

const growarray<physbody *> &entcachecell(int x, int y)
{
    if(entcachepassversion != entcacheversion) fillentcache();
    entcachecellrecord &c = cellat(x, y);
    if(cellcurrent(c, x, y)) return c.bodies;
    // After a full pass an unclaimed slot is an empty cell; a slot held by
    // another cell may have lost this one's bodies, so walk them.
    bool unclaimed = entcachepassed() && c.version != entcacheversion;
    claimcell(c, x, y);
    if(unclaimed) return c.bodies;
    for(int i = 0, n = dynentcount(); i < n; i++)
    {
        physbody *d = dynentat(i);
        if(listable(d) && bodyincell(*d, x, y)) c.bodies.add(d);
    }
    return c.bodies;
}

void updateentcache(physbody &body)
{
    entcellrange r = entcachecells(body.position, body.radius);
    bool passed = entcachepassed();
    for(int x = r.x1; x <= r.x2; x++)
        for(int y = r.y1; y <= r.y2; y++)
        {
            entcachecellrecord &c = cellat(x, y);
            if(cellcurrent(c, x, y))
            {
                if(c.bodies.find(&body) < 0) c.bodies.add(&body);
            }
            else if(passed && c.version != entcacheversion)
            {
                // Empty when the bodies were entered; now it holds this one.
                claimcell(c, x, y);
                c.bodies.add(&body);
            }
        }
}

bool entitycollision(physbody &body, const vec3 &dir)
{
    if(body.type == ENT_CAMERA || body.state != BODY_ALIVE) return true;
    const vec3 &p = body.position;
    entcellrange r = entcachecells(p, body.radius);
    for(int x = r.x1; x <= r.x2; x++)
        for(int y = r.y1; y <= r.y2; y++)
        {
            const growarray<physbody *> &bodies = entcachecell(x, y);
            for(int i = 0; i < bodies.length(); i++)
            {
                physbody *o = bodies[i];
                if(o == &body) continue;
                float reach = o->radius + body.radius;
                if(fabsf(o->position.x - p.x) > reach || fabsf(o->position.y - p.y) > reach) continue;
                if(bodypaircollision(body, *o, dir, 0, false)) continue;
                collisionbody = o;
                stackcollision(&body, o, collisionwall);
                return false;
            }
        }
    return true;
}
