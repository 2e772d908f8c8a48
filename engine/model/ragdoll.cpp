// The ragdoll a dead body falls as: its points integrated (Verlet) under
// gravity with friction by contact and medium, bobbing in water and lava,
// collided with the world one point at a time through a single probe body,
// then held together by distance limits, rotation limits and the damping of
// the turn between triangles that share a point; unstuck when made inside
// geometry, put to rest after landing, and followed by the body's eye.
#include "engine/model/ragdoll.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"

#include <cmath>

extern int ragdolltimestepmin, ragdolltimestepmax, ragdollconstrain, ragdollexpireoffset, ragdollwaterexpireoffset,
    ragdolleyesmoothmillis;
extern float ragdollrotfric, ragdollrotfricstop, ragdollbodyfric, ragdollbodyfricscale, ragdollwaterfric,
    ragdollgroundfric, ragdollairfric, ragdollunstick, ragdolleyesmooth;

uint ragdolltests = 0;

namespace
{
const float GRAVITY = 200;          // units per second squared
const float BOBBING = 0.25f;        // units per second of step
const uint SEEDMUL = 1103515245u, SEEDADD = 12345u;

// States count up from 0, so that a run repeats its bobbing.
uint nextseed = 0;

bool isliquid(int volume) { return volume == MAT_WATER || volume == MAT_LAVA; }

// The one body every point test uses: a bouncer sized to the point.
physbody &ragdollprobe()
{
    static physbody probe = [] {
        physbody b;
        b.type = ENT_BOUNCER;
        return b;
    }();
    return probe;
}

// Whether point i of the definition may stand at p moving along dir.
bool pointfree(const ragdolldef &def, int i, const vec3 &p, const vec3 &dir)
{
    physbody &probe = ragdollprobe();
    float radius = def.verts[i].radius;
    probe.position = p;
    probe.radius = probe.eyeheight = probe.aboveeye = probe.xradius = probe.yradius = radius;
    ragdolltests++;
    return collisiontest(probe, dir, 0, false);
}

matrix3 transpose(const matrix3 &m)
{
    return matrix3(vec3(m.a.x, m.b.x, m.c.x), vec3(m.a.y, m.b.y, m.c.y), vec3(m.a.z, m.b.z, m.c.z));
}

matrix3 operator*(const matrix3 &m, const matrix3 &n)
{
    auto row = [&](const vec3 &r) { return n.a * r.x + n.b * r.y + n.c * r.z; };
    return matrix3(row(m.a), row(m.b), row(m.c));
}

// The turn of triangle b against triangle a measured from the reference r.
matrix3 relativeturn(const ragdollstate &s, int a, int b, const matrix3 &r)
{
    return transpose(s.tris[a]) * r * s.tris[b];
}

void accumulate(simvert &v, const vec3 &p)
{
    v.newpos += p;
    v.weight += 1;
}

// Turns the two triangles by angle in all about the axis through each one's
// centroid, shared in inverse proportion to their lever arms.
void rotatetripair(ragdollstate &s, int a, int b, float angle, const vec3 &axis)
{
    const ragdolltri *tris[2] = { &s.def->tris[a], &s.def->tris[b] };
    vec3 centre[2];
    float lever[2];
    for(int k = 0; k < 2; k++)
    {
        centre[k] = vec3(0, 0, 0);
        for(int v : tris[k]->vert) centre[k] += s.verts[v].pos;
        centre[k] /= 3;
        lever[k] = 0;
        for(int v : tris[k]->vert) lever[k] += axis.cross(s.verts[v].pos - centre[k]).magnitude();
    }
    float share = angle / (lever[0] + lever[1] + 1e-9f);
    float theta[2] = { lever[1] * share, -lever[0] * share };
    for(int k = 0; k < 2; k++)
    {
        float sn = sinf(theta[k]), cs = 1 - cosf(theta[k]);
        for(int v : tris[k]->vert)
        {
            vec3 p = s.verts[v].pos, x = axis.cross(p - centre[k]);
            accumulate(s.verts[v], p + x * sn + axis.cross(x) * cs);
        }
    }
}

void constraindist(ragdollstate &s)
{
    for(const distlimit &l : s.def->distlimits)
    {
        simvert &a = s.verts[l.vert[0]], &b = s.verts[l.vert[1]];
        vec3 d = b.pos - a.pos;
        float len = d.magnitude() / s.scale;
        if(len >= l.mindist && len <= l.maxdist) continue;
        float half = (len < l.mindist ? l.mindist : l.maxdist) / 2;
        vec3 mid = (a.pos + b.pos) / 2;
        vec3 o = len > 0.0001f ? d * (half / len) : vec3(0, 0, half * s.scale);
        accumulate(a, mid - o);
        accumulate(b, mid + o);
    }
}

// Damps the turn between triangles that share a point since the step began
// (stops it outright when slow), moving the points at once.
void rotfrictionpass(ragdollstate &s, float ts)
{
    calcragdolltris(s);
    float stop = ts * 2 * PI * ragdollrotfricstop;
    float keep = powf(ragdollrotfric, ts * 1000 / ragdolltimestepmin);
    for(const rotfriction &f : s.def->rotfrictions)
    {
        float angle;
        vec3 axis;
        if(!calcangleaxis(relativeturn(s, f.tri[0], f.tri[1], f.middle), angle, axis)) continue;
        rotatetripair(s, f.tri[0], f.tri[1], fabsf(angle) < stop ? -angle : -(1 - keep) * angle, axis);
    }
    for(int i = 0; i < s.numverts; i++)
    {
        simvert &v = s.verts[i];
        if(v.weight) v.pos = v.newpos / v.weight;
        v.newpos = vec3(0, 0, 0);
        v.weight = 0;
    }
}

// Pulls the points that start inside geometry toward the free ones by dist.
void unstickragdoll(ragdollstate &s, float dist)
{
    vec3 sum(0, 0, 0);
    int free = 0, stuck = 0;
    for(int i = 0; i < s.numverts; i++)
    {
        simvert &v = s.verts[i];
        if(v.stuck)
        {
            if(pointfree(*s.def, i, v.pos, vec3(0, 0, 0))) v.stuck = false;
            else stuck++;
        }
        if(!v.stuck)
        {
            sum += v.pos;
            free++;
        }
    }
    s.unsticks = 0;
    if(!stuck || !free) return;
    vec3 centre = sum / float(free);
    for(int i = 0; i < s.numverts; i++)
    {
        simvert &v = s.verts[i];
        if(!v.stuck) continue;
        vec3 dir = centre - v.pos;
        float len = dir.magnitude();
        if(len < 0.000001f) v.pos = centre;
        else v.pos += dir * (dist / len);
        s.unsticks++;
    }
}

// The sphere of the points; without points, at the body's position.
void calcbounds(ragdollstate &s, const physbody &d)
{
    if(!s.numverts)
    {
        s.center = d.position;
        s.radius = 0;
        return;
    }
    vec3 sum(0, 0, 0);
    for(int i = 0; i < s.numverts; i++) sum += s.verts[i].pos;
    s.center = sum / float(s.numverts);
    float radius = 0;
    for(int i = 0; i < s.numverts; i++) radius = std::max(radius, s.verts[i].pos.squaredist(s.center));
    s.radius = sqrtf(radius);
}

// The medium at the top half of the ragdoll, with the events of entering
// and leaving water or lava; true while inside.
bool updatemedium(ragdollstate &s, physbody &d)
{
    int m = materialat(s.center + vec3(0, 0, s.radius / 2)) & MATF_VOLUME;
    bool inside = isliquid(m);
    if(!d.liquid)
    {
        if(inside) physicsevent(&d, true, 0, -1, m);
    }
    else if(!inside)
    {
        int c = materialat(s.center) & MATF_VOLUME;
        if(isliquid(c))
        {
            inside = true;
            m = c;
        }
        else physicsevent(&d, true, 0, 1, d.liquid);
    }
    d.liquid = inside ? m : 0;
    return inside;
}
}

ragdollstate::ragdollstate(ragdolldef *def, float scale)
    : def(def), millis(gamemillis), lastmove(gamemillis), seed(nextseed++), scale(scale)
{
    numverts = def->verts.count;
    numtris = def->tris.count;
    numjoints = def->joints.count;
    numreljoints = def->reljoints.count;
    verts = new simvert[numverts];
    tris = new matrix3[numtris];
    if(def->animjoints && numjoints) animjoints = new affinematrix[numjoints];
    if(numreljoints) reljoints = new affinematrix[numreljoints];
}

ragdollstate::~ragdollstate()
{
    delete[] verts;
    delete[] tris;
    delete[] animjoints;
    delete[] reljoints;
}

void freeragdoll(physbody *d)
{
    if(!d || !d->ragdoll) return;
    delete d->ragdoll;
    d->ragdoll = nullptr;
}

bool ragdollbounds(const physbody *d, vec3 &center, float &radius)
{
    if(!d || !d->ragdoll) return false;
    center = d->ragdoll->center;
    radius = d->ragdoll->radius;
    return true;
}

bool triangleframe(const vec3 &p0, const vec3 &p1, const vec3 &p2, matrix3 &frame)
{
    vec3 u = p1 - p0;
    float ulen = u.magnitude();
    if(!(ulen > 1e-6f)) return false;
    u /= ulen;
    vec3 w = u.cross(p2 - p0);
    float wlen = w.magnitude();
    if(!(wlen > 1e-6f)) return false;
    w /= wlen;
    frame = matrix3(u, w.cross(u), w);
    return true;
}

void calcragdolltris(ragdollstate &s)
{
    for(int i = 0; i < s.numtris; i++)
    {
        const ragdolltri &t = s.def->tris[i];
        triangleframe(s.verts[t.vert[0]].pos, s.verts[t.vert[1]].pos, s.verts[t.vert[2]].pos, s.tris[i]);
    }
}

bool calcangleaxis(const matrix3 &q, float &angle, vec3 &axis)
{
    float x = q.a.x, y = q.b.y, z = q.c.z;
    float h = std::max(-1.0f, std::min((x + y + z - 1) / 2, 1.0f));
    angle = acosf(h);
    if(angle <= 0)
    {
        axis = vec3(0, 0, 1);
        return true;
    }
    if(angle < PI)
    {
        axis = vec3(q.at(2, 1) - q.at(1, 2), q.at(0, 2) - q.at(2, 0), q.at(1, 0) - q.at(0, 1));
        float len = axis.magnitude();
        if(len <= 1e-9f) return false;
        axis /= len;
        return true;
    }
    // A half turn: the axis from the largest diagonal element.
    if(x >= y && x >= z)
    {
        float s = sqrtf(std::max(0.0f, 1 + x - y - z));
        if(s <= 1e-9f) return false;
        axis = vec3(s / 2, q.at(0, 1) / s, q.at(0, 2) / s);
    }
    else if(y >= z)
    {
        float s = sqrtf(std::max(0.0f, 1 + y - x - z));
        if(s <= 1e-9f) return false;
        axis = vec3(q.at(0, 1) / s, s / 2, q.at(1, 2) / s);
    }
    else
    {
        float s = sqrtf(std::max(0.0f, 1 + z - x - y));
        if(s <= 1e-9f) return false;
        axis = vec3(q.at(0, 2) / s, q.at(1, 2) / s, s / 2);
    }
    return true;
}

void constrainrot(ragdollstate &s)
{
    for(const rotlimit &l : s.def->rotlimits)
    {
        float angle;
        vec3 axis;
        if(!calcangleaxis(relativeturn(s, l.tri[0], l.tri[1], l.middle), angle, axis)) continue;
        float e = l.maxangle - fabsf(angle);
        if(e < 0) rotatetripair(s, l.tri[0], l.tri[1], e + 0.001f, axis);
    }
}

void applyconstraints(ragdollstate &s)
{
    for(int i = 0; i < s.numverts; i++)
    {
        simvert &v = s.verts[i];
        if(!v.weight) continue;
        vec3 n = v.newpos / v.weight;
        if(pointfree(*s.def, i, n, n - v.pos)) v.pos = n;
        else
        {
            vec3 moved = n - v.oldpos;
            float k = moved.dot(collisionwall);
            if(k < 0) v.oldpos = v.pos - (moved - collisionwall * (2 * k));
            v.collided = true;
        }
    }
    for(int i = 0; i < s.numverts; i++)
    {
        s.verts[i].newpos = vec3(0, 0, 0);
        s.verts[i].weight = 0;
    }
}

vec3 ragdolleye(const ragdollstate &s)
{
    int eye = s.def ? s.def->eye : -1;
    return eye >= 0 && eye < s.numverts ? s.verts[eye].pos : s.center;
}

void initragdoll(ragdollstate &s, physbody &d)
{
    float ts = ragdolltimestepmin / 1000.0f;
    vec3 motion = (d.velocity + d.fallvelocity) * ts;
    for(int i = 0; i < s.numverts; i++) s.verts[i].oldpos = s.verts[i].pos - motion;
    s.timestep = ts;
    calcragdolltris(s);
    calcbounds(s, d);
    s.offset = d.position - ragdolleye(s);
    s.offset.z += (d.eyeheight + d.aboveeye) / 2;
}

void stepragdoll(ragdollstate &s, physbody &d, float ts)
{
    if(s.collidemillis && s.collidemillis < gamemillis) return;
    bool inside = updatemedium(s, d);

    for(rotfriction &f : s.def->rotfrictions) f.middle = s.tris[f.tri[0]] * transpose(s.tris[f.tri[1]]);

    // Verlet integration: the last displacement, scaled by the friction of
    // a reference step raised to this step's length, plus gravity.
    float rescale = s.timestep ? ts / s.timestep : 1;
    float crowd = s.numverts ? std::min(1.0f, s.collisions * ragdollbodyfricscale / s.numverts) : 0;
    float bodyfric = ragdollairfric + crowd * (ragdollbodyfric - ragdollairfric);
    s.collisions = 0;
    float exponent = ts * 1000 / ragdolltimestepmin;
    uint seed = s.seed * SEEDMUL + SEEDADD;
    for(int i = 0; i < s.numverts; i++)
    {
        simvert &v = s.verts[i];
        vec3 d = v.pos - v.oldpos;
        d.z -= GRAVITY * ts * ts;
        if(inside)
        {
            uint pointseed = seed + uint(i) * SEEDMUL;
            d.z += sinf(((pointseed >> 16) % 360) * RAD + gamemillis / 10000.0f * PI) * BOBBING * ts;
        }
        float fric = v.collided ? ragdollgroundfric : bodyfric;
        if(inside) fric *= ragdollwaterfric;
        v.oldpos = v.pos;
        v.pos += d * (powf(fric, exponent) * rescale);
    }

    rotfrictionpass(s, ts);

    // Collisions: a point that hits bounces, its next displacement the
    // reflected one.
    for(int i = 0; i < s.numverts; i++)
    {
        simvert &v = s.verts[i];
        if(v.pos.z < 0)
        {
            v.pos.z = 0;
            v.oldpos = v.pos;
            s.collisions++;
        }
        vec3 dir = v.pos - v.oldpos;
        v.collided = !pointfree(*s.def, i, v.pos, dir);
        if(v.collided)
        {
            v.pos = v.oldpos;
            dir -= collisionwall * (2 * dir.dot(collisionwall));
            v.oldpos -= dir;
            s.collisions++;
        }
    }

    if(s.unsticks && ragdollunstick) unstickragdoll(s, ragdollunstick * ts);
    s.timestep = ts;

    if(s.collisions)
    {
        s.floating = 0;
        if(!s.collidemillis) s.collidemillis = gamemillis + (inside ? ragdollwaterexpireoffset : ragdollexpireoffset);
    }
    else if(++s.floating >= 2 && s.collidemillis > gamemillis) s.collidemillis = 0;

    for(int i = 0; i < ragdollconstrain; i++)
    {
        constraindist(s);
        applyconstraints(s);
        calcragdolltris(s);
        constrainrot(s);
        applyconstraints(s);
    }
    calcragdolltris(s);
    calcbounds(s, d);
}

void advanceragdoll(physbody *d)
{
    if(!framemillis || !d || !d->ragdoll || !d->ragdoll->def) return;
    ragdollstate &s = *d->ragdoll;
    if(!s.collidemillis || s.collidemillis > gamemillis)
    {
        // The first step waits for the shortest step, later ones for the
        // longest; what is left carries to the next frame.
        for(int need = ragdolltimestepmin; gamemillis - s.lastmove >= need; need = ragdolltimestepmax)
        {
            int ms = std::min(gamemillis - s.lastmove, ragdolltimestepmax);
            stepragdoll(s, *d, ms / 1000.0f);
            s.lastmove += ms;
        }
    }
    float k = powf(ragdolleyesmooth, framemillis / float(ragdolleyesmoothmillis));
    d->position = d->position * k + (ragdolleye(s) + s.offset) * (1 - k);
}
