// Bodies against map models. A map model blocks through a simple volume, not
// its triangles: its collision box turned by the entity's yaw, or an upright
// ellipse. A turned body box meets it by portal refinement and is pushed back
// through the model face the contact lies farthest out on.
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/mpr.h"
#include "engine/physics/physicsimpl.h"

#include <cmath>

namespace
{
inline float signof(float f) { return f < 0 ? -1.0f : 1.0f; }

// The face of the model volume (in its own frame) a body meeting it at w from
// its centre and moving along d is pushed back through; zero when the body
// moves away from it.
vec3 modelface(const vec3 &half, const vec3 &w, const vec3 &d, bool ellipse)
{
    vec3 n(w.x / half.x, w.y / half.y, w.z / half.z);
    if(ellipse)
    {
        if(n.z * n.z > n.x * n.x + n.y * n.y && d.z != 0) return d.z * n.z < 0 ? vec3(0, 0, signof(n.z)) : vec3(0, 0, 0);
        if(n.x * d.x + n.y * d.y < 0) return vec3(half.x * n.x, half.y * n.y, 0).normalize();
        return vec3(0, 0, 0);
    }
    float g = d.z != 0 ? fabsf(n.z) : 0;
    int axis = fabsf(n.x) > fabsf(n.y) ? 0 : 1;
    if(fabsf(n[axis]) > g)
    {
        vec3 face(0, 0, 0);
        if(n[axis] * d[axis] < 0) face[axis] = signof(n[axis]);
        return face;
    }
    if(g > 0 && d.z * n.z < 0) return vec3(0, 0, signof(n.z));
    return vec3(0, 0, 0);
}

// A turned body box against one model volume: false when it blocks.
bool turnedmodelcollision(physbody &body, const vec3 &dir, const vec3 &pos, const vec3 &centre, const vec3 &half, float yaw,
                          bool ellipse)
{
    quaternion orient = yawrotation(yaw);
    vec3 origin = pos + orient.rotate(centre);
    mprturnedbox turned(body, yawrotation(body.yaw));
    vec3 contact;
    bool hit = ellipse ? mprcollide(turned, mprmodelellipse(origin, half, orient), &contact)
                       : mprcollide(turned, mprmodelbox(origin, half, orient), &contact);
    if(!hit) return true;
    vec3 w = contact - origin, d = dir.iszero() ? -w : dir;
    collisionwall = orient.rotate(modelface(half, orient.invertedrotate(w), orient.invertedrotate(d), ellipse));
    if(!collisionwall.iszero()) return false;
    collisioninside = true;
    return true;
}
} // namespace

mapmodelshapehooks mapmodelshapes = {};

bool modelcollision(physbody &body, const vec3 &dir, const growarray<int> &modelents)
{
    const growarray<worldentity *> &all = mapentities();
    for(int index : modelents)
    {
        if(index < 0 || index >= all.length() || !all[index]) continue;
        const worldentity &e = *all[index];
        if(e.flags & EF_NOCOLLIDE) continue;
        vec3 centre, half;
        bool ellipse = false;
        if(!mapmodelshapes.volume || !mapmodelshapes.volume(e, centre, half, ellipse)) continue;
        float yaw = e.attr1;
        switch(body.shape)
        {
        case COLLIDE_ORIENTEDBOX:
            if(!turnedmodelcollision(body, dir, e.o, centre, half, yaw, ellipse)) return false;
            break;
        case COLLIDE_ELLIPSE:
            if(ellipse ? !ellipsemodelcollision(body, dir, e.o, centre, yaw, half.x, half.y, half.z, half.z)
                       : !ellipseboxcollision(body, dir, e.o, centre, yaw, half.x, half.y, half.z, half.z))
                return false;
            break;
        default:
        {
            int turn = e.attr1 % 360;
            if(e.attr1 < 0) turn += 360;
            const sincospair &sc = sincostable[turn];
            float c = sc.cosine, s = sc.sine;
            vec3 placed(centre.x * c - centre.y * s + e.o.x, centre.x * s + centre.y * c + e.o.y, centre.z + e.o.z);
            float xr = fabsf(half.x * c) + fabsf(half.y * s), yr = fabsf(half.y * c) + fabsf(half.x * s);
            if(!boxcollision(body, dir, placed, xr, yr, half.z, half.z, 255)) return false;
            break;
        }
        }
    }
    return true;
}
