// One body against another by their collision shapes, the ellipse against a
// turned box, and pushing a new projectile out of its owner. An ellipse meets
// an ellipse or a box by its own tests; a turned box is tested exactly by
// portal refinement, and the face it is pushed back through is chosen from
// where the two volumes meet.
#include "engine/physics/mpr.h"
#include "engine/physics/physicsimpl.h"

#include <algorithm>
#include <cmath>


static inline float signof(float f) { return f < 0 ? -1.0f : 1.0f; }

// The middle of a body's height.
static inline vec3 bodycentre(const physbody &o)
{
    return vec3(o.position.x, o.position.y, o.position.z + (o.aboveeye - o.eyeheight) / 2);
}

// The face of an upright cylinder (the body o) that a turned box meeting it
// at contact is pushed back through: its top or bottom when the contact lies
// nearer to them than to the side, measured in the cylinder's own proportions,
// and the body moves up or down into it; else the side, when the body moves
// toward it. Zero when the body moves away.
static vec3 cylinderface(const physbody &o, const vec3 &contact, const vec3 &dir)
{
    vec3 w = contact - bodycentre(o), d = dir.iszero() ? -w : dir;
    float halfheight = (o.eyeheight + o.aboveeye) / 2;
    if(w.z * w.z / (halfheight * halfheight) > (w.x * w.x + w.y * w.y) / (o.radius * o.radius) && d.z != 0)
        return w.z * d.z < 0 ? vec3(0, 0, signof(w.z)) : vec3(0, 0, 0);
    if(w.x * d.x + w.y * d.y < 0) return vec3(w.x, w.y, 0).normalize();
    return vec3(0, 0, 0);
}

// The face of the turned box of the body o that a turned box meeting it at
// contact is pushed back through: the axis of o's frame on which the contact
// lies farthest out in proportion to o's half-sizes (y on a tie; the vertical
// one only while the body moves up or down), when the body moves into it.
static vec3 boxface(const physbody &o, const quaternion &orient, const vec3 &contact, const vec3 &dir)
{
    vec3 w = contact - bodycentre(o), d = dir.iszero() ? -w : dir;
    w = orient.invertedrotate(w);
    d = orient.invertedrotate(d);
    vec3 n(w.x / o.xradius, w.y / o.yradius, w.z / ((o.eyeheight + o.aboveeye) / 2));
    int axis = fabsf(n.x) > fabsf(n.y) ? 0 : 1;
    float vertical = d.z != 0 ? fabsf(n.z) : 0;
    if(vertical != 0 && vertical >= fabsf(n[axis])) axis = 2;
    vec3 face(0, 0, 0);
    if(w[axis] * d[axis] < 0) face[axis] = signof(w[axis]);
    return orient.rotate(face);
}

bool bodypaircollision(physbody &body, physbody &other, const vec3 &dir, float margin, bool turnbox)
{
    const vec3 zero(0, 0, 0);
    if(body.shape == COLLIDE_ELLIPSE)
    {
        if(other.shape == COLLIDE_ELLIPSE)
            return ellipsemodelcollision(body, dir, other.position, zero, other.yaw, other.xradius, other.yradius, other.aboveeye, other.eyeheight + margin);
        return ellipseboxcollision(body, dir, other.position, zero, other.yaw, other.xradius, other.yradius, other.aboveeye, other.eyeheight + margin);
    }
    if(body.shape == COLLIDE_BOX && !turnbox)
    {
        bool otherbox = other.shape == COLLIDE_BOX;
        return boxcollision(body, dir, other.position, otherbox ? other.xradius : other.radius, otherbox ? other.yradius : other.radius,
                            other.aboveeye, other.eyeheight + margin, 255);
    }
    mprturnedbox turned(body, yawrotation(body.yaw));
    vec3 contact;
    if(other.shape == COLLIDE_ELLIPSE)
    {
        if(!mprcollide(turned, mprcylinder(other, margin), &contact)) return true;
        collisionwall = cylinderface(other, contact, dir);
    }
    else
    {
        quaternion orient = yawrotation(other.yaw);
        if(!mprcollide(turned, mprturnedbox(other, orient, margin), &contact)) return true;
        collisionwall = boxface(other, orient, contact, dir);
    }
    if(!collisionwall.iszero()) return false;
    // Overlapping with no face to be pushed back through: let it leave.
    collisioninside = true;
    return true;
}

bool bodycollision(physbody &body, physbody &other, const vec3 &dir, float margin)
{
    return bodypaircollision(body, other, dir, margin, true);
}

bool ellipseboxcollision(physbody &body, const vec3 &dir, const vec3 &origin, const vec3 &offset, float yaw, float xr, float yr, float above, float below)
{
    const vec3 &p = body.position;
    float mz = origin.z + offset.z;
    float under = (mz - below) - (p.z + body.aboveeye), over = (p.z - body.eyeheight) - (mz + above);
    if(under >= 0 || over >= 0) return true;

    // The body's place in the box's frame.
    float c = cosf(yaw * RAD), s = sinf(yaw * RAD);
    float rx = p.x - origin.x, ry = p.y - origin.y;
    float x = rx * c + ry * s - offset.x, y = ry * c - rx * s - offset.y;
    float nx = std::max(-xr, std::min(xr, x)) - x, ny = std::max(-yr, std::min(yr, y)) - y;
    float sidegap = sqrtf(nx * nx + ny * ny) - body.radius;
    if(sidegap >= 0) return true;

    int kx = x <= -xr ? -1 : (x >= xr ? 1 : 0), ky = y <= -yr ? -1 : (y >= yr ? 1 : 0);
    bool lower = p.z < mz;
    if(sidegap > (lower ? under : over) && (kx || ky))
    {
        // The side the body stands farther out from.
        bool yside = ky && (!kx || ky * y - yr > kx * x - xr);
        float fx = yside ? 0 : float(kx), fy = yside ? float(ky) : 0;
        float along = fx * (dir.x * c + dir.y * s) + fy * (dir.y * c - dir.x * s);
        if(dir.iszero() || along < -1e-6f)
        {
            collisionwall = vec3(fx * c - fy * s, fx * s + fy * c, 0);
            return false;
        }
    }
    return toporbottomcollision(body, dir, lower, lower ? under : over);
}

void pushoutofentity(physbody &body, const vec3 &dir, const physbody &other, float margin)
{
    const vec3 &p = body.position, &o = other.position;
    float reach = other.radius + body.radius + margin;
    vec3 low(o.x - reach, o.y - reach, o.z - (other.eyeheight + body.aboveeye) - margin);
    vec3 high(o.x + reach, o.y + reach, o.z + other.aboveeye + body.eyeheight + margin);
    for(int a = 0; a < 3; a++)
        if(!(p[a] > low[a] && p[a] < high[a])) return;
    float t = 1e16f;
    for(int a = 0; a < 3; a++)
        if(dir[a] != 0) t = std::min(t, ((dir[a] > 0 ? high[a] : low[a]) - p[a]) / dir[a]);
    if(t >= 0 && t < 1e15f) body.position += dir * t;
}
