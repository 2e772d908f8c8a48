// The tests of one octree leaf against a body: which clip materials stop
// which bodies, then whether the body's volume overlaps the node and, when it
// does, the face of the node to push it back through. A face counts only when
// it stands against the motion; walking bodies get a step and slope allowance.
#include "engine/physics/physicsimpl.h"
#include "engine/physics/mpr.h"
#include "engine/physics/nodeoverlap.h"
#include "engine/world/world.h"

#include <cmath>
#include <cstring>

// The axis box of a body of the box shape.
struct bodybox
{
    const physbody &body;

    explicit bodybox(const physbody &body) : body(body) {}
    vec3 supportpoint(const vec3 &d) const
    {
        const vec3 &p = body.position;
        return vec3(d.x > 0 ? p.x + body.xradius : p.x - body.xradius, d.y > 0 ? p.y + body.yradius : p.y - body.yradius,
                    d.z > 0 ? p.z + body.aboveeye : p.z - body.eyeheight);
    }
};

// The middle of the body's height.
static inline vec3 bodymiddle(const physbody &d)
{
    return vec3(d.position.x, d.position.y, d.position.z + (d.aboveeye - d.eyeheight) / 2);
}

// How far a walking body may have entered a face of normal n and still be
// stopped by it: deeper, it steps up onto a top, slides off a bottom or
// slips past a side.
static inline float allowance(const physbody &d, const vec3 &n, const vec3 &dir)
{
    if(n.z * dir.z < 0) return d.zmargin - (d.eyeheight + d.aboveeye) / (dir.z < 0 ? 3.0f : 4.0f);
    if(n.x * dir.x < 0 || n.y * dir.y < 0) return -d.radius;
    return 0;
}

// The motion faces are judged against, worked out once per node: whether
// there is any, and how far along it a face's normal must point against it.
struct facemotion
{
    const vec3 &dir;
    bool still;
    float bound;

    facemotion(const vec3 &dir, float cutoff) : dir(dir), still(dir.iszero()), bound(still ? 0.0f : -cutoff * dir.magnitude()) {}
};

// Whether a face of normal n entered to dist may be the wall: it faces
// against the motion (any face with no motion), within the allowance.
static inline bool facecounts(const physbody &d, const vec3 &n, float dist, const facemotion &m)
{
    if(m.still) return true;
    if(n.dot(m.dir) >= m.bound) return false;
    return d.type > ENT_MOVABLE || dist >= allowance(d, n, m.dir);
}

// The support point of a volume toward the unit direction of a node side:
// the rounded body's needs no length then.
template<class V> static inline vec3 sidesupport(const V &body, const vec3 &d) { return body.supportpoint(d); }
static inline vec3 sidesupport(const mprcapsule &body, const vec3 &d) { return body.unitsupport(d); }

static inline vec3 sidenormal(int side)
{
    vec3 n(0, 0, 0);
    n[side >> 1] = side & 1 ? 1.0f : -1.0f;
    return n;
}

// Whether a sloped plane (n, f) that the body reaches at p touches it only
// past an edge of the node's box, where the body's volume does not come near
// the plane: such a plane is no wall.
template<class V> static bool beyondedge(const V &body, const vec3 &m, const vec3 &n, float f, const vec3 &p, const clipshape &s)
{
    for(int a = 0; a < 3; a++)
    {
        int b = (a + 1) % 3, c = (a + 2) % 3;
        if(n[a] == 0 || (n[b] == 0 && n[c] == 0)) continue;
        if(fabsf(p[a] - s.center[a]) <= s.halfsize[a]) continue;
        float fv = p[a] < s.center[a] ? s.center[a] - s.halfsize[a] : s.center[a] + s.halfsize[a];
        float fdist = (n[a] * fv + n[b] * m[b] + n[c] * m[c] + f) / (n[b] * n[b] + n[c] * n[c]);
        vec3 fdir;
        fdir[a] = fv - m[a];
        fdir[b] = -n[b] * fdist;
        fdir[c] = -n[c] * fdist;
        if((p[b] - m[b] - fdir[b]) * n[b] + (p[c] - m[c] - fdir[c]) * n[c] >= 0 &&
           fdir.squaredlen() > (body.supportpoint(fdir) - m).squaredlen())
            return true;
    }
    return false;
}

// The body (volume V) against a node that is solid throughout. The exact
// tests decide the overlap first; the others stop at the first side that
// separates (a side merely touched does not).
template<class V, bool exact> static bool solidcollision(physbody &d, const V &body, const vec3 &dir, float cutoff, const cube &c, const ivec3 &corner, int size)
{
    const vec3 &o = d.position;
    int h = size / 2;
    if(fabsf(o.x - corner.x - h) > h + d.radius || fabsf(o.y - corner.y - h) > h + d.radius ||
       corner.z > o.z + d.aboveeye || o.z - d.eyeheight > corner.z + size)
        return true;
    if constexpr(exact)
    {
        if(!nodeboxoverlap(mprnodebox(vec3(corner), size), body)) return true;
    }

    collisionwall = vec3(0, 0, 0);
    facemotion motion(dir, cutoff);
    float bestdist = -1e10f;
    int sides = isentirelysolid(c) ? c.visibility : 0x3F;
    for(int i = 0; i < 6; i++)
    {
        if(!(sides & (1 << i))) continue;
        int axis = i >> 1;
        float sign = i & 1 ? 1.0f : -1.0f;
        vec3 n = sidenormal(i), p = sidesupport(body, -n);
        float dist = sign * p[axis] - (sign * corner[axis] + (i & 1 ? size : 0));
        if(!exact && dist > 0) return true;
        if(dist <= bestdist || !facecounts(d, n, dist, motion)) continue;
        collisionwall = n;
        bestdist = dist;
    }
    if(!collisionwall.iszero()) return false;
    collisioninside = true;
    return true;
}

// The body (volume V) against a partly solid node: the flat sides of its
// clip shape, then its sloped planes. A plane or side merely touched separates.
template<class V, bool exact> static bool planecollision(physbody &d, const V &body, const vec3 &dir, float cutoff, const cube &c, const ivec3 &corner, int size)
{
    const clipplaneset &s = getclipplaneset(c, corner, size, true);
    const vec3 &o = d.position;
    if(fabsf(o.x - s.center.x) > s.halfsize.x + d.radius || fabsf(o.y - s.center.y) > s.halfsize.y + d.radius ||
       s.center.z - s.halfsize.z > o.z + d.aboveeye || o.z - d.eyeheight > s.center.z + s.halfsize.z)
        return true;
    if constexpr(exact)
    {
        if(!nodehulloverlap(mprnodehull(s), body)) return true;
    }

    collisionwall = vec3(0, 0, 0);
    facemotion motion(dir, cutoff);
    float bestdist = -1e10f;
    for(int i = 0; i < 6; i++)
    {
        if(!(s.boxfaces & (1 << i))) continue;
        int axis = i >> 1;
        float sign = i & 1 ? 1.0f : -1.0f;
        vec3 n = sidenormal(i), p = sidesupport(body, -n);
        float dist = sign * p[axis] - (sign * s.center[axis] + s.halfsize[axis]);
        if(!exact && dist >= 0) return true;
        if(dist <= bestdist || !facecounts(d, n, dist, motion)) continue;
        collisionwall = n;
        bestdist = dist;
    }
    if(s.planecount)
    {
        vec3 m = bodymiddle(d);
        int bestplane = -1;
        for(int j = 0; j < s.planecount; j++)
        {
            vec3 n = s.planes[j].xyz(), p = body.supportpoint(-n);
            float f = s.planes[j].w, dist = n.dot(p) + f;
            if(!exact && dist >= 0) return true;
            if(dist <= bestdist) continue;
            bestdist = dist;
            bestplane = -1;
            if(!facecounts(d, n, dist, motion) || beyondedge(body, m, n, f, p, s)) continue;
            bestplane = j;
        }
        if(bestplane >= 0)
        {
            collisionwall = s.planes[bestplane].xyz();
            return false;
        }
    }
    if(!collisionwall.iszero()) return false;
    collisioninside = true;
    return true;
}

// The turn of a body's box by its yaw. A query tests one body against many
// nodes: the last turn is kept, keyed by the yaw's bits.
static inline quaternion bodyrotation(float yaw)
{
    static uint lastyaw = 0;
    static quaternion last;
    uint bits;
    memcpy(&bits, &yaw, sizeof(bits));
    if(bits != lastyaw)
    {
        last = yawrotation(yaw);
        lastyaw = bits;
    }
    return last;
}

bool leafcollision(physbody &d, const vec3 &dir, float cutoff, const cube &c, const ivec3 &corner, int size)
{
    // Clip volumes stop walking bodies, and everything when they are glass;
    // game-clip volumes stop monsters only.
    bool block = false;
    switch(c.material & MATF_CLIP)
    {
        case MAT_NOCLIP: return true;
        case MAT_CLIP: block = d.type <= ENT_MOVABLE || (c.material & MATF_VOLUME) == MAT_GLASS; break;
        case MAT_GAMECLIP: block = d.type == ENT_MONSTER; break;
    }
    if(!block && isempty(c)) return true;
    bool solid = block || isentirelysolid(c);

    switch(d.shape)
    {
        case COLLIDE_BOX:
        {
            bodybox body(d);
            if(!solid) return planecollision<bodybox, false>(d, body, dir, cutoff, c, corner, size);
            if(cutoff > 0) return solidcollision<bodybox, false>(d, body, dir, cutoff, c, corner, size);
            float h = float(size / 2);
            return boxcollision(d, dir, vec3(corner.x + h, corner.y + h, float(corner.z)), h, h, float(size), 0,
                                isentirelysolid(c) ? c.visibility : 255);
        }
        case COLLIDE_ORIENTEDBOX:
        {
            mprturnedbox body(d, bodyrotation(d.yaw));
            if(solid) return solidcollision<mprturnedbox, true>(d, body, dir, cutoff, c, corner, size);
            return planecollision<mprturnedbox, true>(d, body, dir, cutoff, c, corner, size);
        }
        default:
        {
            mprcapsule body(d);
            if(d.type <= ENT_MOVABLE)
            {
                if(solid) return solidcollision<mprcapsule, false>(d, body, dir, cutoff, c, corner, size);
                return planecollision<mprcapsule, false>(d, body, dir, cutoff, c, corner, size);
            }
            if(solid) return solidcollision<mprcapsule, true>(d, body, dir, cutoff, c, corner, size);
            return planecollision<mprcapsule, true>(d, body, dir, cutoff, c, corner, size);
        }
    }
}
