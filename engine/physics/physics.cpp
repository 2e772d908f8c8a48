// Physical bodies: their reset, directions from angles and back, turned
// boxes; placing a body at a free spot and settling entities on the floor.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/random.h"

#include <cmath>

physbody *viewcamera = nullptr;

void resetbody(physbody &body)
{
    body.liquid = 0;
    body.airtime = 0;
    body.move = body.strafe = 0;
    body.physstate = PHYS_FALL;
    body.velocity = body.fallvelocity = vec3(0, 0, 0);
    body.floornormal = vec3(0, 0, 1);
}

bool placeentity(physbody &body, bool avoidplayers)
{
    body.position.z += body.eyeheight;
    const vec3 start = body.position;
    for(int attempt = 0; attempt < 100; attempt++)
    {
        body.position = start;
        // Nudges of whole units, up to twice the attempt number each way.
        if(attempt)
            for(int a = 0; a < 3; a++) body.position[a] += float(attempt * (randomint(21) - 10) / 5);
        bool free = collisiontest(body, vec3(0, 0, 0), 0, true);
        if(free && !collisioninside)
        {
            body.resetinterp();
            return true;
        }
        // A spot free of geometry but taken by a body: the caller tries
        // another start.
        if(!free && avoidplayers && collisionbody)
        {
            body.position = start;
            body.resetinterp();
            return false;
        }
    }
    body.position = start;
    body.resetinterp();
    consoleprint(CON_WARN, "can't find entity spawn spot! (%.1f, %.1f, %.1f)", body.position.x, body.position.y, body.position.z);
    return false;
}

// The body that drops points to the floor: a box of the asked size.
static physbody &dropbody()
{
    static physbody body;
    static bool made = false;
    if(!made)
    {
        made = true;
        body.type = ENT_CAMERA;
        body.shape = COLLIDE_BOX;
        body.velocity = vec3(0, 0, -1);
    }
    return body;
}

bool settleonfloor(vec3 &p, float radius, float height)
{
    physbody &d = dropbody();
    d.position = p;
    const float top = float(mapsize);
    if(!(p.x >= 0 && p.x < top && p.y >= 0 && p.y < top)) return false;
    if(p.z >= top) d.position.z = top - 0.001f;
    else if(!(p.z >= 0)) return false;
    float dist = castray(d.position, vec3(0.0001f, 0.0001f, -1), top, RAY_GLASS);
    if(!(dist < top)) return false;
    d.radius = d.xradius = d.yradius = d.aboveeye = radius;
    d.eyeheight = height;
    int steps = int(ceilf(dist));
    if(steps <= 0) return false;
    const vec3 step = d.velocity * (dist / steps);
    for(int i = 0; i < steps; i++)
    {
        vec3 old = d.position;
        d.position += step;
        if(!collisiontest(d, vec3(0, 0, 0), 0, false))
        {
            p = old;
            return true;
        }
    }
    return false;
}

void settleentity(worldentity &e)
{
    float height = e.type >= ET_GAMESPECIFIC ? entdropheight(e) : e.type == ET_MAPMODEL || e.type == ET_PARTICLES ? 0 : 4;
    settleonfloor(e.o, 1, height);
}

// A new map model or player start faces the way the local player looks.
static bool hookplayeryaw()
{
    playeryawhook = []()
    {
        physbody *p = localplayer();
        return p ? p->yaw : 0.0f;
    };
    return true;
}
[[maybe_unused]] static bool playeryawhooked = hookplayeryaw();
