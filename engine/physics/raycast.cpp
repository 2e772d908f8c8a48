// Rays through the octree. Until the ray walk lands a ray hits nothing.
#include "engine/physics/physics.h"

float castraypos(const vec3 &origin, const vec3 &dir, vec3 &hit, float maxdist, int mode)
{
    (void)mode;
    hit = maxdist > 0 ? origin + dir * maxdist : origin;
    return -1;
}
