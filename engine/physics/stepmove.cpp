// Stepwise movement: the third-person camera backing off from the player,
// and the game's bodies moved in small fixed steps until they meet something.
#include "engine/physics/physics.h"

#include <cmath>

bool stepwisemove(physbody &body, const vec3 &dir, float dist, float step)
{
    if(!(step > 0)) return true;
    float count = ceilf(dist / step);
    // A NaN or unbounded count moves nothing.
    if(!(count > 0 && count < 2e9f)) return true;
    int steps = int(count);
    const vec3 d = dir * (dist / steps);
    for(int i = 0; i < steps; i++)
    {
        vec3 old = body.position;
        body.position += d;
        if(!collisiontest(body, vec3(0, 0, 0), 0, false))
        {
            body.position = old;
            return false;
        }
    }
    return true;
}
