// Whether a body's volume overlaps an octree node, for the exact cube tests:
// closed-form answers for the capsule and the upright turned box against a
// node's box; against a node's clip-shape hull, a reject by its bounding box
// and an accept when the body holds a corner of it.
// Portal refinement decides wherever the closed form comes within a margin
// of touching, so the answers are those of portal refinement.
#pragma once

#include "engine/physics/mpr.h"

#include <algorithm>
#include <cmath>

// Within this distance of touching, the portal refinement decides.
static const float NODEOVERLAPMARGIN = 0.05f;

// The gap (negative: overlap) between a capsule and the axis box of centre
// c and half-extents h.
static inline float capsuleboxgap(const mprcapsule &body, const vec3 &c, const vec3 &h)
{
    const physbody &d = body.body;
    const vec3 &p = d.position;
    float z1 = p.z - d.eyeheight + d.radius, z2 = p.z + d.aboveeye - d.radius;
    float gx = std::max(fabsf(p.x - c.x) - h.x, 0.0f), gy = std::max(fabsf(p.y - c.y) - h.y, 0.0f);
    float gz = std::max(std::max(c.z - h.z - z2, z1 - (c.z + h.z)), 0.0f);
    return sqrtf(gx * gx + gy * gy + gz * gz) - d.radius;
}

// The largest separation (negative: overlap) of an upright box turned about
// the vertical axis and the axis box of centre c and half-extents h, over
// the axes of both boxes.
static inline float turnedboxgap(const mprturnedbox &body, const vec3 &c, const vec3 &h)
{
    const physbody &d = body.body;
    const vec3 &p = d.position;
    // The turned box's own x and y axes.
    const quaternion &q = body.orient;
    float ux = 1 - 2 * q.z * q.z, uy = 2 * q.z * q.w;
    float au = fabsf(ux), av = fabsf(uy);
    float dx = c.x - p.x, dy = c.y - p.y;
    float gap = fabsf(dx) - (h.x + au * d.xradius + av * d.yradius);
    gap = std::max(gap, fabsf(dy) - (h.y + av * d.xradius + au * d.yradius));
    gap = std::max(gap, fabsf(dx * ux + dy * uy) - (d.xradius + h.x * au + h.y * av));
    gap = std::max(gap, fabsf(dy * ux - dx * uy) - (d.yradius + h.x * av + h.y * au));
    float bottom = p.z - d.eyeheight - body.extra, top = p.z + d.aboveeye;
    return std::max(gap, std::max(c.z - h.z - top, bottom - (c.z + h.z)));
}

// A capsule shorter than its width has no closed form here (its support
// points take the lower sphere's centre upward): 0 sends it to the
// portal refinement.
static inline float bodyboxgap(const mprcapsule &body, const vec3 &c, const vec3 &h)
{
    const physbody &d = body.body;
    return d.eyeheight + d.aboveeye >= 2 * d.radius ? capsuleboxgap(body, c, h) : 0.0f;
}
static inline float bodyboxgap(const mprturnedbox &body, const vec3 &c, const vec3 &h) { return turnedboxgap(body, c, h); }

// Whether the point lies inside the body's volume, deeper than the margin.
static inline bool bodycontains(const mprcapsule &body, const vec3 &q)
{
    const physbody &d = body.body;
    const vec3 &p = d.position;
    float z1 = p.z - d.eyeheight + d.radius, z2 = p.z + d.aboveeye - d.radius;
    if(z1 > z2) return false;
    float dx = q.x - p.x, dy = q.y - p.y, dz = std::max(std::max(z1 - q.z, q.z - z2), 0.0f);
    float r = d.radius - NODEOVERLAPMARGIN;
    return r > 0 && dx * dx + dy * dy + dz * dz < r * r;
}

static inline bool bodycontains(const mprturnedbox &body, const vec3 &q)
{
    const physbody &d = body.body;
    const vec3 &p = d.position;
    const float m = NODEOVERLAPMARGIN;
    if(q.z <= p.z - d.eyeheight - body.extra + m || q.z >= p.z + d.aboveeye - m) return false;
    float ux = 1 - 2 * body.orient.z * body.orient.z, uy = 2 * body.orient.z * body.orient.w;
    float dx = q.x - p.x, dy = q.y - p.y;
    return fabsf(dx * ux + dy * uy) < d.xradius - m && fabsf(dy * ux - dx * uy) < d.yradius - m;
}

// Whether the body overlaps the solid node [corner, corner + size].
template<class V> static inline bool nodeboxoverlap(const mprnodebox &node, const V &body)
{
    float h = float(node.size) * 0.5f;
    float gap = bodyboxgap(body, node.corner + vec3(h, h, h), vec3(h, h, h));
    if(gap > NODEOVERLAPMARGIN) return false;
    if(gap < -NODEOVERLAPMARGIN) return true;
    return mprcollide(node, body);
}

// Whether the body overlaps the hull of a node's clip shape, which lies in
// the shape's bounding box and holds its corners.
template<class V> static inline bool nodehulloverlap(const mprnodehull &node, const V &body)
{
    if(bodyboxgap(body, node.shape.center, node.shape.halfsize) > NODEOVERLAPMARGIN) return false;
    for(int i = 0; i < 8; i++) if(bodycontains(body, node.shape.corners[i])) return true;
    return mprcollide(node, body);
}
