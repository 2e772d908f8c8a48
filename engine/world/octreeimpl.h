// Small helpers shared by the octree sources: collapsed corners, clamped
// 64-bit results and outline inside tests.
#pragma once

#include "engine/world/world.h"

#include <cstdint>

// Whether a face's corners leave both its triangles without area.
static inline bool cornerscollapsed(const ivec3 *v)
{
    lvec3 a = lsub(v[1], v[0]), b = lsub(v[2], v[0]), d = lsub(v[3], v[0]);
    return lzero(lcross(a, b)) && lzero(lcross(b, d));
}
// Keeps the sign (and zero) of a 64-bit result that callers take as an int.
static inline int clampint(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v)); }

// Inside test of a convex outline: on or left of every edge.
static inline bool insideoutline(const facepoint *q, int nq, const facepoint &v)
{
    for(int i = 0, j = nq - 1; i < nq; j = i++)
    {
        const facepoint &a = q[j], &b = q[i];
        if(int64_t(b.x - a.x) * (v.y - a.y) - int64_t(b.y - a.y) * (v.x - a.x) > 0) return false;
    }
    return true;
}
static inline bool allinside(const facepoint *q, int nq, const facepoint *p, int np)
{
    for(int i = 0; i < np; i++) if(!insideoutline(q, nq, p[i])) return false;
    return true;
}
