// Entity lighting after a geometry rebuild. Until light is computed from the
// world, entities keep the light they have.
#include "engine/light/light.h"
#include "foundation/geom.h"

void lightents(worldentity *e) { (void)e; }

void lightatpoint(const vec3 &p, vec3 &colour, vec3 &dir)
{
    colour = vec3(1, 1, 1);
    dir = vec3(0, 0, 1);
}
