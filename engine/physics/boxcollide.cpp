// A body against an axis-aligned box: the octree's solid cubes, map models
// seen as boxes and other bodies. A face stops the body when it faces the
// motion; a walking body that has sunk deep into the box is not stopped by
// it, so that it can leave.
#include "engine/physics/physicsimpl.h"

#include <cmath>

bool boxcollision(physbody &body, const vec3 &dir, const vec3 &centre, float xr, float yr, float above, float below, int facemask)
{
    const vec3 &p = body.position;
    float bx = body.shape == COLLIDE_BOX ? body.xradius : body.radius, by = body.shape == COLLIDE_BOX ? body.yradius : body.radius;
    float dz = p.z - centre.z, reach = dz > 0 ? above + body.eyeheight : below + body.aboveeye;
    float gx = fabsf(p.x - centre.x) - (xr + bx), gy = fabsf(p.y - centre.y) - (yr + by), gz = fabsf(dz) - reach;
    if(gx > 0 || gy > 0 || gz > 0) return true;

    collisionwall = vec3(0, 0, 0);
    // Movable objects, cameras and bouncers are stopped however deep they are.
    bool anydepth = body.type >= ENT_MOVABLE;
    bool still = dir.iszero();
    if(gx > gy && gx > gz)
    {
        float side = p.x < centre.x ? -1.0f : 1.0f;
        if(facemask & (side < 0 ? 1 : 2) && (still || (dir.x * side < 0 && (anydepth || gx > -bx))))
        {
            collisionwall = vec3(side, 0, 0);
            return false;
        }
    }
    if(gy > gz)
    {
        float side = p.y < centre.y ? -1.0f : 1.0f;
        if(facemask & (side < 0 ? 4 : 8) && (still || (dir.y * side < 0 && (anydepth || gy > -by))))
        {
            collisionwall = vec3(0, side, 0);
            return false;
        }
    }
    bool lower = dz < 0;
    return toporbottomcollision(body, dir, lower, gz, facemask & (lower ? 16 : 32));
}
