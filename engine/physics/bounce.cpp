// Bouncers: projectiles and debris that fall under gravity, reflect off the
// world losing speed by their elasticity, and stop at other bodies.
#include "engine/physics/physicsimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/world/world.h"

#include <algorithm>

// Advances a bouncer by the fixed physics steps that are due. Each step applies gravity, then
// tries the move with collisiontest, whose globals collisionwall, collisionbody and
// collisioninside decide between reflecting, stopping and turning back. Every test resets them, so
// they must be read before the next one.
enum { BOUNCEGRAVITY = 200 };

bool bounceentity(physbody &body, float seconds, float elasticity, float liquidfriction, float gravityscale)
{
    const bool bouncing = body.physstate == PHYS_BOUNCE;
    // Until its first move a body is tested where it stands, against the world alone; a blocked
    // start counts as a hit.
    if(!bouncing && !collisiontest(body, vec3(0, 0, 0), 0, false)) return true;

    vec3 middle = body.position;
    middle.z += (body.aboveeye - body.eyeheight) / 2;
    int mat = materialat(middle) & MATF_VOLUME;
    if(mat == MAT_WATER || mat == MAT_LAVA)
    {
        body.velocity.z -= gravityscale * BOUNCEGRAVITY * seconds / 16;
        // The clamp makes a step longer than liquidfriction stop the body instead of reversing it.
        body.velocity *= std::max(1 - seconds / liquidfriction, 0.0f);
    }
    else body.velocity.z -= gravityscale * BOUNCEGRAVITY * seconds;

    const vec3 old = body.position;
    for(int bounces = 0; bounces < 2; bounces++)
    {
        vec3 d = body.velocity * seconds;
        body.position += d;
        if(collisiontest(body, d, 0, true))
        {
            if(collisioninside)
            {
                body.position = old;
                body.velocity *= -elasticity;
            }
            break;
        }
        // Position is not put back here, unlike after a wall.
        if(collisionbody) break;
        body.position = old;
        bouncesplat(&body, collisionwall);
        const vec3 n = collisionwall;
        // Falling at 10 onto a floor with elasticity 0.5, k is -10: the velocity shrinks to -5,
        // then gains 10 along n, leaving 5 upward.
        float k = body.velocity.dot(n), speed = body.velocity.magnitude();
        // A body at rest has no direction to reflect: it stays at rest.
        if(speed > 0) body.velocity = body.velocity * (1 + (1 - elasticity) * k / speed) - n * (k * 2 * elasticity);
    }

    if(bouncing) return collisionbody != nullptr;
    if(body.position != old)
    {
        body.physstate = PHYS_BOUNCE;
        return collisionbody != nullptr;
    }
    return collisionbody == nullptr;
}

bool movebouncer(physbody &body, float elasticity, float liquidfriction, float gravityscale)
{
    body.position = body.stepposition;
    if(physicssteps <= 0)
    {
        interpolatebody(body);
        return false;
    }
    const float seconds = physicssteptime / 1000.0f;
    bool hit = false;
    // The call stands before || so that a step still runs after an earlier hit.
    for(int i = 0; i < physicssteps - 1; i++) hit = bounceentity(body, seconds, elasticity, liquidfriction, gravityscale) || hit;
    vec3 old = body.position;
    hit = bounceentity(body, seconds, elasticity, liquidfriction, gravityscale) || hit;
    body.stepposition = body.position;
    // Covers the last step only, which is why that step runs outside the loop.
    body.drawoffset = old - body.position;
    interpolatebody(body);
    return hit;
}
