// Platforms: a body that moves together with everything riding on it. The
// bodies standing on the platform ride, and so do the bodies stacked on them;
// a body that cannot take the move itself (the world stops it, or it would
// run into one that is stopped) is blocked. A rising platform lifts its
// riders or, when one of them is blocked, does not move at all; a sinking
// one leaves its blocked riders behind with whatever stands on them.
#include "engine/physics/physicsimpl.h"

#include <cmath>

// How far to the side of the platform a body may stand and still be looked
// at, and how far above its top a rider may hover.
static const float PLATFORMREACH = 10, RIDEMARGIN = 0.2f;

// A body near the platform, above its top: the heads of its list of bodies
// standing on it and of its list of bodies that would run into it when they
// moved (-1 when empty).
struct platformbody
{
    physbody *body;
    int stacks, pushers;
    bool blocked, rides;
};
// One entry of a stack or pusher list: the body and the next link.
struct platformlink
{
    int body, next;
};

// Kept between calls so that the arrays are allocated once.
static growarray<platformbody> candidates;
static growarray<int> riders, blocked;
static growarray<platformlink> links;

static void linkbody(int &head, int body)
{
    links.add({ body, head });
    head = links.length() - 1;
}

static bool insideworld(const vec3 &p)
{
    const float top = float(mapsize);
    return p.x >= 0 && p.x < top && p.y >= 0 && p.y < top && p.z >= 0 && p.z < top;
}

// Whether the world lets the body stand at its physics position moved by m,
// moving along m.
static bool worldletsmove(physbody &body, const vec3 &m, bool withbodies)
{
    const vec3 old = body.position;
    body.position = body.stepposition + m;
    bool free = collisiontest(body, m, 0, withbodies);
    body.position = old;
    return free;
}

static void carrybody(physbody &body, const vec3 &m)
{
    body.position += m;
    body.stepposition += m;
    if(m.x != 0 || m.y != 0) updateentcache(body);
}

// The other bodies near the platform whose feet are at or above its top.
static void findcandidates(physbody &platform)
{
    const vec3 &p = platform.position;
    const float top = p.z + platform.aboveeye;
    entcellrange r = entcachecells(p, platform.radius + PLATFORMREACH);
    for(int x = r.x1; x <= r.x2; x++)
        for(int y = r.y1; y <= r.y2; y++)
        {
            const growarray<physbody *> &bodies = entcachecell(x, y);
            for(int i = 0; i < bodies.length(); i++)
            {
                physbody *o = bodies[i];
                if(o == &platform || o->position.z - o->eyeheight < top) continue;
                float reach = PLATFORMREACH + platform.radius + o->radius;
                if(fabsf(o->position.x - p.x) > reach || fabsf(o->position.y - p.y) > reach) continue;
                bool listed = false;
                for(int j = 0; j < candidates.length() && !listed; j++) listed = candidates[j].body == o;
                if(!listed) candidates.add({ o, -1, -1, false, false });
            }
        }
}

// Which candidates ride, which are blocked, who stands on whom and who would
// run into whom; then everything that would run into a blocked body is
// blocked too.
static void relatecandidates(physbody &platform, const vec3 &m)
{
    const vec3 up(0, 0, 1);
    for(int i = 0; i < candidates.length(); i++)
    {
        physbody &c = *candidates[i].body;
        if(!bodycollision(platform, c, up, RIDEMARGIN))
        {
            candidates[i].rides = true;
            riders.add(i);
        }
        if(!worldletsmove(c, m, false))
        {
            candidates[i].blocked = true;
            blocked.add(i);
        }
        for(int j = 0; j < candidates.length(); j++)
        {
            physbody &o = *candidates[j].body;
            if(!bodycollision(c, o, m, 0)) linkbody(candidates[j].pushers, i);
            if(o.position.z > c.position.z && !bodycollision(c, o, up, RIDEMARGIN)) linkbody(candidates[i].stacks, j);
        }
    }
    for(int i = 0; i < blocked.length(); i++)
        for(int l = candidates[blocked[i]].pushers; l >= 0; l = links[l].next)
        {
            platformbody &pusher = candidates[links[l].body];
            if(pusher.blocked) continue;
            pusher.blocked = true;
            blocked.add(links[l].body);
        }
}

// Adds the bodies standing on a rider to the riders. A body standing on two
// riders is listed once, so that it moves once.
static void addstack(int rider)
{
    for(int l = candidates[rider].stacks; l >= 0; l = links[l].next)
    {
        platformbody &c = candidates[links[l].body];
        if(c.rides) continue;
        c.rides = true;
        riders.add(links[l].body);
    }
}

bool carryplatform(physbody &platform, const vec3 &m)
{
    if(!insideworld(platform.stepposition)) return false;
    // A rising platform lifts the bodies above it instead of being stopped.
    if(!worldletsmove(platform, m, m.z <= 0)) return false;

    candidates.setsize(0);
    riders.setsize(0);
    blocked.setsize(0);
    links.setsize(0);
    findcandidates(platform);
    relatecandidates(platform, m);

    if(m.z > 0)
    {
        for(int i = 0; i < riders.length(); i++)
        {
            if(candidates[riders[i]].blocked) return false;
            addstack(riders[i]);
        }
        for(int i = 0; i < riders.length(); i++) carrybody(*candidates[riders[i]].body, m);
    }
    else
        for(int i = 0; i < riders.length(); i++)
        {
            const platformbody &c = candidates[riders[i]];
            if(c.blocked) continue;
            carrybody(*c.body, m);
            addstack(riders[i]);
        }
    carrybody(platform, m);
    return true;
}
