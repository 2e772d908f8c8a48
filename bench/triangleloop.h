// The plain peer of the triangle tree, shared by its benchmark and tests: a
// ray against every triangle in turn (corners as delivered, not edges).
#pragma once

#include "engine/physics/physics.h"

#include <algorithm>

// Whether the ray meets any triangle, with the nearest distance in best.
inline bool raytriangleloop(const growarray<bihtriangle> &tris, const vec3 &o, const vec3 &d, float &best)
{
    best = 1e16f;
    for(const bihtriangle &t : tris)
    {
        vec3 e1 = t.b - t.a, e2 = t.c - t.a, p = d.cross(e2);
        float det = e1.dot(p);
        if(det == 0) continue;
        vec3 s = o - t.a;
        float u = s.dot(p) / det;
        if(u < 0 || u > 1) continue;
        vec3 q = s.cross(e1);
        float v = d.dot(q) / det, f = e2.dot(q) / det;
        if(v < 0 || u + v > 1 || f < 0) continue;
        best = std::min(best, f);
    }
    return best < 1e16f;
}
