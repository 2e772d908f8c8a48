// Small integer vector helpers shared by the octree sources. Products are taken
// in 64 bits: face-plane coordinates reach 65536, and their products do not
// fit in 32 bits.
#pragma once

#include "engine/world/world.h"

#include <cstdint>

struct lvec3 { int64_t x, y, z; };

static inline lvec3 lsub(const ivec3 &a, const ivec3 &b) { return { int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z }; }
static inline lvec3 lcross(const lvec3 &a, const lvec3 &b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
static inline int64_t ldot(const lvec3 &a, const lvec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline bool lzero(const lvec3 &a) { return !a.x && !a.y && !a.z; }
// Whether a face's corners leave both its triangles without area.
static inline bool cornerscollapsed(const ivec3 *v)
{
    lvec3 a = lsub(v[1], v[0]), b = lsub(v[2], v[0]), d = lsub(v[3], v[0]);
    return lzero(lcross(a, b)) && lzero(lcross(b, d));
}
// Keeps the sign (and zero) of a 64-bit result that callers take as an int.
static inline int clampint(int64_t v) { return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int(v)); }

static inline int imin(int a, int b) { return a < b ? a : b; }
static inline int imax(int a, int b) { return a > b ? a : b; }

// The origin as face-plane coordinates use it: modulo 4096, in eighths.
static inline int planeorigin(int v) { return (v & 0xFFF) * 8; }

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
