// Physical bodies: their reset, directions from angles and back, turned
// boxes; placing a body at a free spot and settling entities on the floor.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"
#include "foundation/random.h"

#include <cmath>

void resetbody(physbody &body)
{
    body.liquid = 0;
    body.airtime = 0;
    body.move = body.strafe = 0;
    body.physstate = PHYS_FALL;
    body.velocity = body.fallvelocity = vec3(0, 0, 0);
    body.floornormal = vec3(0, 0, 1);
}

void rotatebox(vec3 &centre, vec3 &extents, int yaw)
{
    if(yaw < 0) yaw = yaw % 360 + 360;
    else if(yaw > 359) yaw %= 360;
    float c = sincostable[yaw].cosine, s = sincostable[yaw].sine;
    float x = centre.x, y = centre.y, ex = extents.x, ey = extents.y;
    centre.x = x * c - y * s;
    centre.y = y * c + x * s;
    extents.x = fabsf(ex * c) + fabsf(ey * s);
    extents.y = fabsf(ey * c) + fabsf(ex * s);
}

void anglestodir(float yaw, float pitch, int move, int strafe, vec3 &dir)
{
    const float k = PI / 180;
    dir = vec3(0, 0, 0);
    if(move)
    {
        dir.x = sinf(-yaw * k) * move;
        dir.y = cosf(yaw * k) * move;
    }
    if(pitch != 0)
    {
        float c = cosf(pitch * k);
        dir.x *= c;
        dir.y *= c;
        dir.z = move * sinf(pitch * k);
    }
    if(strafe)
    {
        dir.x += cosf(yaw * k) * strafe;
        dir.y += sinf(yaw * k) * strafe;
    }
}

void dirtoangles(const vec3 &dir, float &yaw, float &pitch)
{
    double len = sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
    if(!(len > 0))
    {
        yaw = pitch = 0;
        return;
    }
    const double k = double(0.017453292f);
    yaw = float(-atan2(double(dir.x), double(dir.y)) / k);
    pitch = float(asin(double(dir.z) / len) / k);
}

// Until collision lands a spot is free when the leaf holding the body's eye
// is empty and no other body stands within two radii.
static bool spotfree(const physbody &body, bool avoidplayers, bool &playerblocked)
{
    playerblocked = false;
    if(mapsize <= 0) return false;
    int x = int(body.position.x), y = int(body.position.y), z = int(body.position.z);
    if(x < 0 || y < 0 || z < 0 || x >= mapsize || y >= mapsize || z >= mapsize) return false;
    if(!isempty(findcube(x, y, z, 0))) return false;
    for(int i = 0;; i++)
    {
        physbody *other = dynentat(i);
        if(!other) break;
        if(other == &body) continue;
        if(other->position.dist(body.position) < body.radius + other->radius)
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
    body.position.z += body.eyeheight;
    vec3 start = body.position;
    for(int n = 0; n < 100; n++)
    {
        body.position = start;
        if(n)
        {
            for(int a = 0; a < 3; a++) body.position[a] += float(randomint(21) - 10) * n / 5.0f;
        }
        bool playerblocked;
        if(spotfree(body, avoidplayers, playerblocked))
        {
            body.resetinterp();
            return true;
        }
        if(playerblocked && avoidplayers)
        {
            body.position = start;
            body.resetinterp();
            return false;
        }
    }
    body.position = start;
    consoleprint(CON_WARN, "can't find entity spawn spot! (%.1f, %.1f, %.1f)", body.position.x, body.position.y, body.position.z);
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
