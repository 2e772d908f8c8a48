// Physics and collision. Only the clip-shape test exists so far.
#include "engine/physics/physics.h"
#include "engine/world/world.h"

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
