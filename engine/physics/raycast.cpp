// Rays through the octree: one walk from leaf to leaf in order of distance,
// serving the main thread's castray (with its wrappers) and the shadow rays
// of lighting, which differ only in what stops them and which clip cache
// they read.
#include "engine/physics/physicsimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>

// Casts answer with a distance along the ray, and castray's extra results go into two globals,
// rayhitnormal and rayhitent. The wrappers that need those globals reset them before the cast and
// read them straight after it, so another cast in between would spoil the answer. All entry points
// fill a walkrules and call walkray, which descends to the leaf at the current point, tests entity
// lists on the way down, then tests the leaf's material and clip planes and steps to the next
// leaf. Shadow walks write neither global.
vec3 rayhitnormal(0, 0, 1);
rayentityhit rayhitent;

namespace
{
// What tells the walks apart. The shadow walk has no zero-direction check,
// no bound, no requested size and no material stops; it tests only map
// models in the entity lists, and tracks the face it entered each leaf by.
struct walkrules
{
    // True for the shadow walk, which returns before any write to rayhitnormal or rayhitent.
    bool shadow;
    clipcache *cache;              // worker cache of a shadow walk, or the main one
    // Compared by address with each candidate entity; null skips none.
    const worldentity *skip;
    // Leaf edges are at least 1, so a size of 0 turns this stop off.
    int size;                      // requested leaf size (castray)
};

// A null list holds nothing, so the first entity list of a walk is examined in full.
inline bool listed(const growarray<int> *list, int index)
{
    return list && list->find(index) >= 0;
}

// An entity below 0 marks the record as empty and accepts any hit; otherwise only a nearer one
// replaces it. castray does not clear the record itself, so a caller that reads it must reset it
// first, as castrayent does.
inline void offerentityhit(float dist, int index, int face)
{
    if(rayhitent.entity < 0 || dist < rayhitent.dist)
    {
        rayhitent.dist = dist;
        rayhitent.entity = index;
        rayhitent.face = face;
    }
}

// The entity lists of a node on the descent path: the nearest positive hit
// (1e16 for none). Entries shared with the record examined last are skipped.
float entitylisthit(const nodeentities &ents, const nodeentities *last, const vec3 &o, const vec3 &ray, float radius, int mode, const walkrules &rules)
{
    // best is shared by the mesh pass and both box passes, so a box counts only when it is nearer
    // than a mesh already hit. The distances run from the ray's origin o, not from the point where
    // the walk entered the current leaf.
    float best = 1e16f;
    const growarray<worldentity *> &all = mapentities();
    bool models = rules.shadow || (mode & RAY_TRIANGLES) == RAY_TRIANGLES;
    if(models)
    {
        for(int i = 0; i < ents.modelents.length(); i++)
        {
            int index = ents.modelents[i];
            // Neighbouring nodes can list the same entity. One that was also in the list examined
            // just before has already been tested and would give the same distance.
            if(index < 0 || index >= all.length() || (last && listed(&last->modelents, index))) continue;
            const worldentity *e = all[index];
            if(!e || !e->linked || e == rules.skip) continue;
            float d;
            if(raybihtree(*e, o, ray, radius, mode, d) && d > 0 && d < best)
            {
                best = d;
                if(!rules.shadow) offerentityhit(d, index, 0);
            }
        }
    }
    // RAY_ENTBOXES is compared as a whole because it may hold several bits; a partial match must
    // not turn on the box tests.
    if(!rules.shadow && (mode & RAY_ENTBOXES) == RAY_ENTBOXES)
    {
        for(int pass = 0; pass < 2; pass++)
        {
            const growarray<int> &list = pass ? ents.modelents : ents.otherents;
            const growarray<int> *lastlist = last ? (pass ? &last->modelents : &last->otherents) : nullptr;
            for(int i = 0; i < list.length(); i++)
            {
                int index = list[i];
                if(index < 0 || index >= all.length() || listed(lastlist, index)) continue;
                const worldentity *e = all[index];
                if(!e || !e->linked || e == rules.skip) continue;
                vec3 corner, size;
                entitybox(*e, corner, size);
                float d;
                int face;
                if(rayboxhit(corner, size, o, ray, d, face) && d > 0 && d < best)
                {
                    best = d;
                    offerentityhit(d, index, face);
                }
            }
        }
    }
    return best;
}

// Numbers the face through which a ray enters a box: two per axis, the low side first. A ray going
// down (axis 2, not positive) enters through face 5, one going up through face 4.
inline int entryfaceof(int axis, bool positive) { return axis * 2 + (positive ? 0 : 1); }

// The walk. For castray the result follows its rules (bound, sizes,
// materials, skip-first); for shadow rays a distance compared with the
// distance to the light.
float walkray(const vec3 &o, const vec3 &ray, float radius, int mode, const walkrules &rules)
{
    if(!rules.shadow && ray.x == 0 && ray.y == 0 && ray.z == 0) return 0;
    // Shadow rays have no bound.
    float bound = rules.shadow ? 1e30f : (mode & RAY_MODELS) ? 1e16f : 1e14f;
    // What a cast that meets nothing reports: the requested radius, or -1 when no radius was
    // given.
    float miss = radius > 0 ? radius : -1;
    // The level indexes blocks[32] and is used as a shift count, so a scale outside 1 to 30 is
    // refused before the walk starts.
    if(!octreeroot || mapscale < 1 || mapscale > 30) return miss;

    vec3 inv;
    bool positive[3];
    for(int a = 0; a < 3; a++)
    {
        // A zero component gets a huge inverse instead of a division by zero. Its leaf faces then
        // seem extremely far away, so the step below picks another axis.
        inv[a] = ray[a] != 0 ? 1 / ray[a] : 1e16f;
        positive[a] = inv[a] > 0;
    }
    const float worldsize = float(mapsize);
    vec3 v = o;
    float t = 0;
    // Written as a negated test so that a NaN coordinate also lands here, where the check on d
    // turns it into a miss.
    if(!(o.x >= 0 && o.x < worldsize && o.y >= 0 && o.y < worldsize && o.z >= 0 && o.z < worldsize))
    {
        float entry = 0, exit = 1e16f;
        for(int a = 0; a < 3; a++)
        {
            float c = o[a];
            if(c >= 0 && c < worldsize) continue;
            // Distance to the near world face on an axis where the origin is outside. With o.x =
            // -50 and ray.x = 1 it is 50, and the entry at 50.1 puts v.x at 0.1, just inside. A
            // negative distance means that the ray points away from the world.
            float d = ((positive[a] ? 0 : worldsize) - c) * inv[a];
            if(!(d >= 0)) return miss;
            entry = std::max(entry, d + 0.1f);
        }
        for(int a = 0; a < 3; a++) exit = std::min(exit, ((positive[a] ? worldsize : 0) - o[a]) * inv[a]);
        // The ray passes the far side of one axis before it has entered on another, so it misses
        // the world cube.
        if(entry > exit) return miss;
        v = o + ray * entry;
        t = entry;
    }

    ivec3 pos(truncsafe(v.x), truncsafe(v.y), truncsafe(v.z));
    for(int a = 0; a < 3; a++)
        if(uint(pos[a]) >= uint(mapsize)) return std::min(radius > 0 ? radius : t, bound);

    // blocks[n] is the child block whose children have an edge of 1 << (n - 1). The blocks of the
    // whole descent stay here, so that a step to a neighbour can resume from a common ancestor
    // instead of the root.
    const cube *blocks[32];
    int level = mapscale;
    blocks[level] = octreeroot;
    // Once a list at some level has given a hit, only lists of smaller nodes are examined.
    int entitylevel = mapscale;
    const nodeentities *lastents = nullptr;
    int axis = -1;
    int entryface = 4;
    for(;;)
    {
        // Down to the leaf holding pos, examining entity lists on the way.
        const cube *c;
        for(;;)
        {
            c = &blocks[level][octaindex(pos.x, pos.y, pos.z, level - 1)];
            level--;
            const nodeentities *ents = c->extension ? c->extension->entities : nullptr;
            if(ents && level < entitylevel)
            {
                if(ents != lastents)
                {
                    float best = entitylisthit(*ents, lastents, o, ray, radius, mode, rules);
                    if(best < 1e15f)
                    {
                        // For shadows any hit settles the matter, so the walk ends here.
                        if(rules.shadow || (mode & RAY_SHADOW)) return std::min(best, t);
                        // castray walks on, since the world may stop the ray sooner. The hit
                        // becomes an upper limit: the first leaf entered beyond it ends the walk,
                        // and the limit itself is returned.
                        bound = std::min(bound, best);
                        entitylevel = level;
                    }
                }
                lastents = ents;
            }
            if(!c->childblock || level <= 0) break;
            blocks[level] = c->childblock;
        }
        const int size = 1 << level;
        // Clearing the low bits gives the leaf's corner: position 37 in a leaf of edge 16 gives
        // 32.
        const ivec3 lo(pos.x & ~(size - 1), pos.y & ~(size - 1), pos.z & ~(size - 1));

        bool testplanes;
        if(rules.shadow)
        {
            // Leaves with alpha material let light through. In a solid leaf the face last entered
            // decides: with RAY_SKYTEX and texture slot 0 on that face, the ray counts as reaching
            // its full radius.
            testplanes = !isempty(*c) && !(c->material & MAT_ALPHA);
            if(testplanes && isentirelysolid(*c))
                return (mode & RAY_SKYTEX) && !c->facevslots[entryface] ? radius : t;
        }
        else
        {
            // RAY_SKIPFIRST exempts only the leaf the ray starts in, where t is still 0. A ray
            // that came in from outside the world has t above 0 and gets no exemption.
            if(t > 0 || !(mode & RAY_SKIPFIRST))
            {
                bool stop = ((mode & RAY_GLASS) && (c->material & MATF_VOLUME) == MAT_GLASS) ||
                            ((mode & RAY_EDITMAT) && c->material != MAT_AIR) ||
                            (!(mode & RAY_PASS) && size == rules.size && !isempty(*c)) || isentirelysolid(*c) || t > bound;
                if(stop)
                {
                    // axis is -1 until the first step. A ray stopped in its starting leaf crossed
                    // no face, so rayhitnormal keeps its earlier value.
                    if(axis >= 0)
                    {
                        rayhitnormal = vec3(0, 0, 0);
                        rayhitnormal[axis] = ray[axis] > 0 ? -1 : 1;
                    }
                    return std::min(t, bound);
                }
            }
            testplanes = !isempty(*c);
        }

        if(testplanes)
        {
            // Both lookups ask for the ray kind of clip shape and fill the slot on a mismatch, so
            // even a read-only cast writes to its cache.
            const clipplaneset &p = rules.cache ? getlocalclipplaneset(*rules.cache, *c, lo, size) : getclipplaneset(*c, lo, size, false);
            // Clips the ray against the convex shape: enter is the furthest entry and exit the
            // nearest way out, both measured from v. The shape is missed as soon as enter passes
            // exit.
            float enter = -1e16f, exit = 1e16f;
            int enterplane = -1, enteraxis = -1;
            bool hit = true;
            for(int i = 0; i < p.planecount && hit; i++)
            {
                const vec4 &pl = p.planes[i];
                // f is the speed along the plane's normal and e the signed height of v above the
                // plane. With f = -1 and e = 3 the ray crosses inward at 3. When f is 0 the ray
                // runs parallel, and a positive e means it stays outside.
                float f = pl.x * ray.x + pl.y * ray.y + pl.z * ray.z, e = pl.x * v.x + pl.y * v.y + pl.z * v.z + pl.w;
                if(f < 0)
                {
                    float k = e / -f;
                    if(k > enter)
                    {
                        if(k > exit) hit = false;
                        else
                        {
                            enter = k;
                            enterplane = i;
                            entryface = p.planeside[i];
                        }
                    }
                }
                else if(f > 0)
                {
                    float k = e / -f;
                    if(k < exit)
                    {
                        if(k < enter) hit = false;
                        else exit = k;
                    }
                }
                else if(e > 0) hit = false;
            }
            for(int a = 0; a < 3 && hit; a++)
            {
                if(ray[a] != 0)
                {
                    // The bounding box as a slab per axis. Centre 16, half size 8, v at 0 and a
                    // ray component of 1 give pa = 16 and q = 8, so the ray is inside from 8 to
                    // 24.
                    float pa = (p.center[a] - v[a]) * inv[a], q = fabsf(inv[a] * p.halfsize[a]);
                    if(pa - q > enter)
                    {
                        if(pa - q > exit)
                        {
                            hit = false;
                            break;
                        }
                        enter = pa - q;
                        enteraxis = a;
                        entryface = entryfaceof(a, positive[a]);
                    }
                    if(pa + q < exit)
                    {
                        if(enter > pa + q) hit = false;
                        else exit = pa + q;
                    }
                }
                else if(fabsf(v[a] - p.center[a]) > p.halfsize[a]) hit = false;
            }
            // A negative exit puts the shape behind v. A start inside the shape makes enter
            // negative, and the maximum then keeps the distance from falling below t.
            if(hit && exit >= 0)
            {
                float dist = t + std::max(enter + 0.1f, 0.0f);
                if(rules.shadow) return (mode & RAY_SKYTEX) && !c->facevslots[entryface] ? radius : dist;
                // The box was clipped after the planes, so if any axis raised enter, that box face
                // is the final entry and takes precedence over enterplane.
                if(enteraxis >= 0)
                {
                    rayhitnormal = vec3(0, 0, 0);
                    rayhitnormal[enteraxis] = ray[enteraxis] > 0 ? -1 : 1;
                }
                else if(enterplane >= 0) rayhitnormal = vec3(p.planes[enterplane].x, p.planes[enterplane].y, p.planes[enterplane].z);
                // With RAY_SKIPFIRST a ray that starts inside the shape, at distance 0, passes
                // through it and walks on.
                if(!(mode & RAY_SKIPFIRST) || dist > 0) return std::min(dist, bound);
            }
        }

        // On to the next leaf, 0.1 past its face.
        float dx = ((lo.x + (positive[0] ? size : 0)) - v.x) * inv.x;
        float dy = ((lo.y + (positive[1] ? size : 0)) - v.y) * inv.y;
        float dz = ((lo.z + (positive[2] ? size : 0)) - v.z) * inv.z;
        // The nearest of the three exit faces is where the ray leaves the leaf. With a corner at
        // 32, edge 16, v.x = 37 and ray.x = 0.5, the x face is (48 - 37) * 2 = 22 away.
        float dmin = dx;
        axis = 0;
        if(dy < dmin)
        {
            dmin = dy;
            axis = 1;
        }
        if(dz < dmin)
        {
            dmin = dz;
            axis = 2;
        }
        entryface = entryfaceof(axis, positive[axis]);
        float step = dmin + 0.1f;
        t += step;
        // t may already be past radius here, so callers that need an exact limit clamp the result,
        // as castraypos and castraylos do.
        if(rules.shadow ? t >= radius : (radius > 0 && t >= radius)) return std::min(t, bound);
        v += ray * step;
        // Below 0 truncation would still give 0: the ray has left the world.
        if(v.x < 0 || v.y < 0 || v.z < 0) break;
        pos = ivec3(truncsafe(v.x), truncsafe(v.y), truncsafe(v.z));
        // The highest bit in which the new position differs from the old corner tells how far up
        // the common ancestor lies. From 48 to 64 at level 4 the difference is 112, shifted 7, and
        // the level rises by 3 to 7, whose block is still in blocks.
        uint diff = uint((pos.x ^ lo.x) | (pos.y ^ lo.y) | (pos.z ^ lo.z));
        if(diff >= uint(mapsize)) break;
        diff >>= level;
        // Still in the same leaf: the step was too small to change the position, and going on
        // could loop forever.
        if(!diff) break;
        level += 32 - __builtin_clz(diff);
    }
    if(rules.shadow) return radius;
    return std::min(radius > 0 ? radius : t, bound);
}
} // namespace

float castray(const vec3 &o, const vec3 &ray, float radius, int mode, int size, const worldentity *skipentity)
{
    walkrules rules = { false, nullptr, skipentity, size };
    return walkray(o, ray, radius, mode, rules);
}

// floornormal is written only for a hit nearer than radius; otherwise the caller's value stays.
// The normal is preset to straight up because a ray stopped in its first leaf sets none.
float castraydown(const vec3 &o, vec3 &floornormal, int mode, float radius)
{
    if(!(o.z > 0)) return -1;
    rayhitnormal = vec3(0, 0, 1);
    float dist = castray(o, vec3(0, 0, -1), radius, mode, 0, nullptr);
    if(dist >= 0 && (radius <= 0 || dist < radius)) floornormal = rayhitnormal;
    return dist;
}

float castraypos(const vec3 &o, const vec3 &ray, vec3 &hitpos, float radius, int mode, int size)
{
    float dist = castray(o, ray, radius, mode, size, nullptr);
    if(radius > 0) dist = std::min(dist, radius);
    hitpos = o + ray * dist;
    return dist;
}

// outsideentities are not reached by the walk's node lists, so their boxes are tested separately
// and compete through the same record. face means something only when entity is not negative.
float castrayent(const vec3 &o, const vec3 &ray, float radius, int mode, int size, int &face, int &entity)
{
    rayhitent.dist = radius;
    rayhitent.entity = -1;
    rayhitent.face = 0;
    float dist = castray(o, ray, radius, mode, size, nullptr);
    if((mode & RAY_ENTBOXES) == RAY_ENTBOXES)
    {
        const growarray<worldentity *> &all = mapentities();
        float best = 1e16f;
        for(int i = 0; i < outsideentities.length(); i++)
        {
            int index = outsideentities[i];
            if(index < 0 || index >= all.length() || !all[index] || !all[index]->linked) continue;
            vec3 corner, boxsize;
            entitybox(*all[index], corner, boxsize);
            float d;
            int f;
            if(rayboxhit(corner, boxsize, o, ray, d, f) && d > 0 && d < best)
            {
                best = d;
                offerentityhit(d, index, f);
            }
        }
        if(best < 1e15f && (dist < 0 || dist > best)) dist = best;
    }
    face = rayhitent.face;
    // Exact equality is intended: an entity hit passes through the walk's minimum unchanged, so
    // any other distance means that the world stopped the ray first.
    entity = dist == rayhitent.dist ? rayhitent.entity : -1;
    return dist;
}

bool castraylos(const vec3 &from, const vec3 &to, vec3 &stop)
{
    vec3 ray = to - from;
    float len = ray.magnitude();
    // Coinciding points see each other; there is no direction to cast along.
    if(!(len > 0))
    {
        stop = from;
        return true;
    }
    ray *= 1 / len;
    // The result is clamped because a cast can overshoot. A shape entered 99.95 along a line of
    // length 100 is reported at 100.05, so it does not block the view.
    float dist = std::min(castray(from, ray, len, RAY_LOS, 0, nullptr), len);
    stop = from + ray * dist;
    return dist >= len;
}

// Without a worker cache the walk reads and fills the shared main cache, which takes no lock.
float castshadowray(const vec3 &o, const vec3 &ray, float radius, int mode, const worldentity *skipentity)
{
    walkrules rules = { true, nullptr, skipentity, 0 };
    return walkray(o, ray, radius, mode, rules);
}

// The walk writes into cache, so each thread needs its own.
float castshadowraycached(clipcache &cache, const vec3 &o, const vec3 &ray, float radius, int mode, const worldentity *skipentity)
{
    walkrules rules = { true, &cache, skipentity, 0 };
    return walkray(o, ray, radius, mode, rules);
}
