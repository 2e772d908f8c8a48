// Minkowski portal refinement: whether two convex volumes overlap, found by
// searching their Minkowski difference (second minus first) for the origin
// with nothing but each volume's centre and support point. The search is one
// template, so each pair of volumes gets its own instance that calls its two
// support functions directly.
//
// A volume is a record with centre() and supportpoint(d), the point of the
// volume farthest along d (d need not be unit length). A zero component of d
// takes the negative choice.
#pragma once

#include "engine/physics/physics.h"
#include "engine/world/world.h"

#include <cmath>
#include <utility>

// A rotation as a unit quaternion.
struct quaternion
{
    float x = 0, y = 0, z = 0, w = 1;

    quaternion() {}
    quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    // v turned by the rotation: q v q*.
    vec3 rotate(const vec3 &v) const
    {
        vec3 q(x, y, z), t = q.cross(v) * 2;
        return v + t * w + q.cross(t);
    }
    // v turned back: q* v q.
    vec3 invertedrotate(const vec3 &v) const
    {
        vec3 q(-x, -y, -z), t = q.cross(v) * 2;
        return v + t * w + q.cross(t);
    }
};

// The rotation by the yaw (degrees) about the vertical axis.
static inline quaternion yawrotation(float yaw)
{
    float half = yaw * 0.017453292f * 0.5f;
    return quaternion(0, 0, sinf(half), cosf(half));
}

// A solid node: the box [corner, corner + size].
struct mprnodebox
{
    vec3 corner;
    int size;

    mprnodebox(const vec3 &corner, int size) : corner(corner), size(size) {}
    vec3 centre() const { float h = float(size / 2); return corner + vec3(h, h, h); }
    vec3 supportpoint(const vec3 &d) const
    {
        float s = float(size);
        return vec3(d.x > 0 ? corner.x + s : corner.x, d.y > 0 ? corner.y + s : corner.y, d.z > 0 ? corner.z + s : corner.z);
    }
};

// A partly solid node: the hull of its clip shape's 8 corners.
struct mprnodehull
{
    const clipshape &shape;

    explicit mprnodehull(const clipshape &shape) : shape(shape) {}
    vec3 centre() const { return shape.center; }
    // Corner 7 first, then 0 to 6, each taken only when strictly farther.
    vec3 supportpoint(const vec3 &d) const
    {
        int best = 7;
        float bestdot = shape.corners[7].dot(d);
        for(int i = 0; i < 7; i++)
        {
            float dot = shape.corners[i].dot(d);
            if(dot > bestdot) { best = i; bestdot = dot; }
        }
        return shape.corners[best];
    }
};

// A body of the ellipse shape against nodes: a vertical segment swept by a
// sphere of the body's radius.
struct mprcapsule
{
    const physbody &body;

    explicit mprcapsule(const physbody &body) : body(body) {}
    vec3 centre() const { const vec3 &p = body.position; return vec3(p.x, p.y, p.z + (body.aboveeye - body.eyeheight) / 2); }
    // The centre of the end sphere toward d.
    vec3 endcentre(const vec3 &d) const
    {
        const vec3 &p = body.position;
        return vec3(p.x, p.y, d.z > 0 ? p.z + body.aboveeye - body.radius : p.z - body.eyeheight + body.radius);
    }
    vec3 supportpoint(const vec3 &d) const
    {
        float len = d.magnitude();
        return len > 0 ? endcentre(d) + d * (body.radius / len) : endcentre(d);
    }
    // The same for d of length 1.
    vec3 unitsupport(const vec3 &d) const { return endcentre(d) + d * body.radius; }
};

// A body's box turned by a rotation, optionally reaching extra deeper below the feet.
struct mprturnedbox
{
    const physbody &body;
    quaternion orient;
    float extra;

    mprturnedbox(const physbody &body, const quaternion &orient, float extra = 0) : body(body), orient(orient), extra(extra) {}
    vec3 centre() const { const vec3 &p = body.position; return vec3(p.x, p.y, p.z + (body.aboveeye - body.eyeheight - extra) / 2); }
    vec3 supportpoint(const vec3 &d) const
    {
        vec3 local = orient.invertedrotate(d);
        vec3 corner(local.x > 0 ? body.xradius : -body.xradius, local.y > 0 ? body.yradius : -body.yradius,
                    local.z > 0 ? body.aboveeye : -(body.eyeheight + extra));
        return orient.rotate(corner) + body.position;
    }
};

// A map model's volume: centre, half-extents and turn.
struct mprmodelvolume
{
    vec3 centrepoint, radius;
    quaternion orient;

    mprmodelvolume(const vec3 &centre, const vec3 &radius, const quaternion &orient) : centrepoint(centre), radius(radius), orient(orient) {}
    vec3 centre() const { return centrepoint; }
};

// A map model as a turned box.
struct mprmodelbox : mprmodelvolume
{
    using mprmodelvolume::mprmodelvolume;
    vec3 supportpoint(const vec3 &d) const
    {
        vec3 local = orient.invertedrotate(d);
        vec3 corner(local.x > 0 ? radius.x : -radius.x, local.y > 0 ? radius.y : -radius.y, local.z > 0 ? radius.z : -radius.z);
        return orient.rotate(corner) + centrepoint;
    }
};

// A map model as an upright elliptic cylinder: horizontal radii and half-height.
struct mprmodelellipse : mprmodelvolume
{
    using mprmodelvolume::mprmodelvolume;
    vec3 supportpoint(const vec3 &d) const
    {
        vec3 e = orient.invertedrotate(d), p(0, 0, e.z > 0 ? radius.z : -radius.z);
        float len = sqrtf(d.x * d.x + d.y * d.y);
        if((e.x != 0 || e.y != 0) && len > 0)
        {
            p.x = e.x * radius.x / len;
            p.y = e.y * radius.y / len;
        }
        return orient.rotate(p) + centrepoint;
    }
};

// A body of the ellipse shape against bodies: an upright cylinder,
// optionally reaching extra deeper below the feet.
struct mprcylinder
{
    const physbody &body;
    float extra;

    explicit mprcylinder(const physbody &body, float extra = 0) : body(body), extra(extra) {}
    vec3 centre() const { const vec3 &p = body.position; return vec3(p.x, p.y, p.z + (body.aboveeye - body.eyeheight - extra) / 2); }
    vec3 supportpoint(const vec3 &d) const
    {
        const vec3 &p = body.position;
        vec3 s(p.x, p.y, d.z > 0 ? p.z + body.aboveeye : p.z - body.eyeheight - extra);
        if(d.x != 0 || d.y != 0)
        {
            float k = body.radius / sqrtf(d.x * d.x + d.y * d.y);
            s.x += d.x * k;
            s.y += d.y * k;
        }
        return s;
    }
};

// Whether the volumes overlap. With contact, a point of the second volume
// where they meet is written on overlap.
template<class A, class B> bool mprcollide(const A &first, const B &second, vec3 *contact = nullptr)
{
    vec3 centre2 = second.centre();
    vec3 m0 = centre2 - first.centre();
    if(m0.iszero())
    {
        if(!contact) return true;
        m0 = vec3(0, 0, 0.00001f);
    }
    // A point of the difference along n, and the second volume's point it came from.
    auto support = [&](const vec3 &n, vec3 &from) { from = second.supportpoint(n); return from - first.supportpoint(-n); };

    vec3 b1, b2, b3, b4;
    vec3 n = -m0, m1 = support(n, b1);
    if(m1.dot(n) <= 0) return false;
    n = m1.cross(m0);
    if(n.iszero())
    {
        if(contact) *contact = b1;
        return true;
    }
    vec3 m2 = support(n, b2);
    if(m2.dot(n) <= 0) return false;
    n = (m1 - m0).cross(m2 - m0);
    if(n.dot(m0) > 0)
    {
        std::swap(m1, m2);
        std::swap(b1, b2);
        n = -n;
    }

    // Find a portal (m1, m2, m3) that the ray from m0 through the origin passes.
    vec3 m3;
    for(int i = 0;; i++)
    {
        if(i >= 100) return false;
        m3 = support(n, b3);
        if(m3.dot(n) <= 0) return false;
        if(m1.dot(m3.cross(m0)) < 0)
        {
            m2 = m3;
            b2 = b3;
            n = (m1 - m0).cross(m3 - m0);
        }
        else if(m2.dot(m3.cross(m0)) > 0)
        {
            m1 = m3;
            b1 = b3;
            n = (m3 - m0).cross(m2 - m0);
        }
        else break;
    }

    // Move the portal out until the origin lies inside it or beyond the difference.
    for(int i = 0;; i++)
    {
        n = (m2 - m1).cross(m3 - m1);
        if(n.iszero())
        {
            if(contact) *contact = b1;
            return true;
        }
        if(n.dot(m1) >= 0)
        {
            if(!contact) return true;
            n.normalize();
            float w0 = m3.dot(m1.cross(m2)), w1 = m0.dot(m3.cross(m2)), w2 = m3.dot(m0.cross(m1)), w3 = m0.dot(m2.cross(m1)), sum = w0 + w1 + w2 + w3;
            if(!(sum > 0))
            {
                w0 = 0;
                w1 = n.dot(m2.cross(m3));
                w2 = n.dot(m3.cross(m1));
                w3 = n.dot(m1.cross(m2));
                sum = w1 + w2 + w3;
            }
            *contact = sum != 0 ? (centre2 * w0 + b1 * w1 + b2 * w2 + b3 * w3) / sum : b1;
            return true;
        }
        n.normalize();
        vec3 m4 = support(n, b4);
        if(m4.dot(n) <= 0 || (m4 - m3).dot(n) <= 0.001f || i >= 101) return false;
        vec3 t = m4.cross(m0);
        if(m1.dot(t) > 0)
        {
            if(m2.dot(t) > 0) { m1 = m4; b1 = b4; }
            else { m3 = m4; b3 = b4; }
        }
        else
        {
            if(m3.dot(t) > 0) { m2 = m4; b2 = b4; }
            else { m1 = m4; b1 = b4; }
        }
    }
}
