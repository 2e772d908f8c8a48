// Physics and collision. Only the clip-shape test exists so far.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/random.h"

#include <cmath>

bool insideclipplanes(const clipshape &s, const vec3 &p)
{
    for(int i = 0; i < 3; i++) if(fabsf(p[i] - s.center[i]) > s.halfsize[i]) return false;
    for(int i = 0; i < s.planecount; i++)
    {
        const vec4 &pl = s.planes[i];
        if(pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w > 0.001f) return false;
    }
    return true;
}

void rotatebox(vec3 &center, vec3 &radius, int yaw)
{
    yaw = ((yaw % 360) + 360) % 360;
    float c = sincostable[yaw].cosine, s = sincostable[yaw].sine;
    center = vec3(center.x * c - center.y * s, center.x * s + center.y * c, center.z);
    float rx = fabsf(radius.x * c) + fabsf(radius.y * s), ry = fabsf(radius.x * s) + fabsf(radius.y * c);
    radius.x = rx;
    radius.y = ry;
}

void anglestodir(float yaw, float pitch, int forward, int sideways, vec3 &dir)
{
    float y = yaw * RAD, p = pitch * RAD;
    dir.x = -sinf(y) * forward * cosf(p) + cosf(y) * sideways;
    dir.y = cosf(y) * forward * cosf(p) + sinf(y) * sideways;
    dir.z = sinf(p) * forward;
}

void dirtoangles(const vec3 &dir, float &yaw, float &pitch)
{
    yaw = -atan2f(dir.x, dir.y) / RAD;
    pitch = atan2f(dir.z, sqrtf(dir.x * dir.x + dir.y * dir.y)) / RAD;
}

// Until collision lands a spot is free when the leaf holding the body's eye
// is empty and no other body stands within two radii.
static bool spotfree(const physbody &body, bool avoidplayers, bool &playerblocked)
{
    playerblocked = false;
    if(mapsize <= 0) return false;
    int x = int(body.o.x), y = int(body.o.y), z = int(body.o.z);
    if(x < 0 || y < 0 || z < 0 || x >= mapsize || y >= mapsize || z >= mapsize) return false;
    if(!isempty(findcube(x, y, z, 0))) return false;
    for(int i = 0;; i++)
    {
        physbody *other = dynentat(i);
        if(!other) break;
        if(other == &body) continue;
        if(other->o.dist(body.o) < body.radius + other->radius)
        {
            playerblocked = true;
            return false;
        }
    }
    (void)avoidplayers;
    return true;
}

bool placeentity(physbody &body, bool avoidplayers)
{
    body.o.z += body.eyeheight;
    vec3 start = body.o;
    for(int n = 0; n < 100; n++)
    {
        body.o = start;
        if(n)
        {
            for(int a = 0; a < 3; a++) body.o[a] += float(randomint(21) - 10) * n / 5.0f;
        }
        bool playerblocked;
        if(spotfree(body, avoidplayers, playerblocked))
        {
            body.resetinterp();
            return true;
        }
        if(playerblocked && avoidplayers)
        {
            body.o = start;
            body.resetinterp();
            return false;
        }
    }
    body.o = start;
    consoleprint(CON_WARN, "can't find entity spawn spot! (%.1f, %.1f, %.1f)", body.o.x, body.o.y, body.o.z);
    body.resetinterp();
    return false;
}

void settleentity(worldentity &e)
{
    // Falls through empty leaves to the first floor below; rests 4 units
    // above it (map models and particles on it).
    if(mapsize <= 0) return;
    int x = int(e.o.x), y = int(e.o.y), z = int(e.o.z);
    if(x < 0 || y < 0 || x >= mapsize || y >= mapsize) return;
    z = clampvalue(z, 0, mapsize - 1);
    while(z > 0)
    {
        ivec3 origin;
        int size;
        cube &c = findcube(x, y, z, 0, &origin, &size);
        if(!isempty(c)) break;
        z = origin.z - 1;
    }
    float floor = float(z + 1);
    if(z <= 0 && isempty(findcube(x, y, 0, 0))) floor = 0;
    e.o.z = floor + (e.type == ET_MAPMODEL || e.type == ET_PARTICLES ? 0 : 4);
}

// Stand-ins until movement lands: no steps, no moves, no cache to forget.
void advancephysics() {}
void moveentity(physbody &, int, bool) {}
void resetentcache() {}
