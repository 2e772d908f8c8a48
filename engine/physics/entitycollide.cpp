// Bodies against bodies. The living bodies are kept in a spatial hash over
// the x/y plane, filled lazily: each physics frame invalidates it, a cell is
// filled from the game's bodies when first asked for, and a moved body adds
// itself to the current cells it covers. A moving body is tested against
// the bodies listed in the cells under it.
#include "engine/physics/physicsimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cmath>

INTVARFN(dynentsize, 4, 7, 12, 0, { resetentcache(); });

enum { ENTCACHESIZE = 1024 };

struct entcachecellrecord
{
    int x = 0, y = 0;
    uint version = 0;
    growarray<physbody *> bodies;
};
static entcachecellrecord entcells[ENTCACHESIZE];
// Version 0 never marks a current cell.
static uint entcacheversion = 0;

void resetentcache()
{
    entcacheversion++;
    if(entcacheversion <= 1)
    {
        for(entcachecellrecord &c : entcells) c.version = 0;
        if(!entcacheversion) entcacheversion = 1;
    }
}

uint getentcacheversion() { return entcacheversion; }
void setentcacheversion(uint version) { entcacheversion = version; }

static inline entcachecellrecord &cellat(int x, int y)
{
    uint h = uint(x) ^ uint(y);
    return entcells[((h << 5) + (h >> 5)) & (ENTCACHESIZE - 1)];
}

static inline bool cellcurrent(const entcachecellrecord &c, int x, int y)
{
    return c.version && c.version == entcacheversion && c.x == x && c.y == y;
}

const growarray<physbody *> &entcachecell(int x, int y)
{
    entcachecellrecord &c = cellat(x, y);
    if(cellcurrent(c, x, y)) return c.bodies;
    c.x = x;
    c.y = y;
    c.version = entcacheversion;
    c.bodies.setsize(0);
    // A body whose range only touches an edge of the square is left out.
    float x1 = float(x) * float(1 << dynentsize), x2 = x1 + float(1 << dynentsize);
    float y1 = float(y) * float(1 << dynentsize), y2 = y1 + float(1 << dynentsize);
    for(int i = 0, n = dynentcount(); i < n; i++)
    {
        physbody *d = dynentat(i);
        if(!d || d->state != BODY_ALIVE) continue;
        const vec3 &p = d->position;
        if(p.x + d->radius > x1 && p.x - d->radius < x2 && p.y + d->radius > y1 && p.y - d->radius < y2) c.bodies.add(d);
    }
    return c.bodies;
}

void updateentcache(physbody &body)
{
    entcellrange r = entcachecells(body.position, body.radius);
    for(int x = r.x1; x <= r.x2; x++)
        for(int y = r.y1; y <= r.y2; y++)
        {
            entcachecellrecord &c = cellat(x, y);
            if(cellcurrent(c, x, y) && c.bodies.find(&body) < 0) c.bodies.add(&body);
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
