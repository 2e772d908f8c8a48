// Stepwise movement of the third-person camera. Nothing collides until the
// collision code lands, so every step is free.
#include "engine/physics/physics.h"

bool stepwisemove(physbody &body, const vec3 &dir, float dist, float step)
{
    (void)step;
    body.position += dir * dist;
    return true;
}
