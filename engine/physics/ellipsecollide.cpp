// An upright elliptic body against an upright elliptic volume: another
// ellipse-shaped body, or a map model that collides as an ellipse. Each
// ellipse's reach toward the other is its radius along the line between the
// two centres, taken from its two half-axes turned by its yaw.
#include "engine/physics/physicsimpl.h"

#include <cmath>

// The radius along the angle a (radians, from +x) of an ellipse with half-axes
// xr and yr turned by yaw degrees.
static inline float ellipsereach(float a, float yaw, float xr, float yr)
{
    float t = a - (yaw + 90) * 0.017453292f, c = cosf(t) * xr, s = sinf(t) * yr;
    return sqrtf(c * c + s * s);
}

bool ellipsemodelcollision(physbody &body, const vec3 &dir, const vec3 &origin, const vec3 &centre, float yaw, float xr, float yr, float above, float below)
{
    const vec3 &p = body.position;
    float mz = origin.z + centre.z;
    float under = (mz - below) - (p.z + body.aboveeye), over = (p.z - body.eyeheight) - (mz + above);
    if(under >= 0 || over >= 0) return true;

    float k = yaw * 0.017453292f, c = cosf(k), s = sinf(k);
    vec3 v(centre.x * c - centre.y * s + origin.x - p.x, centre.x * s + centre.y * c + origin.y - p.y, 0);
    float a = atan2f(v.y, v.x);
    float gap = v.magnitude() - ellipsereach(a, body.yaw, body.xradius, body.yradius) - ellipsereach(a, yaw, xr, yr);
    if(gap >= 0) return true;

    // The least deep of the side and the top or bottom is the contact.
    bool lower = p.z < mz;
    if(gap > (lower ? under : over) && (dir.iszero() || v.x * dir.x + v.y * dir.y > 0))
    {
        collisionwall = vec3(-v.x, -v.y, 0);
        if(!collisionwall.iszero()) collisionwall.normalize();
        return false;
    }
    return toporbottomcollision(body, dir, lower, lower ? under : over);
}
