// Light at a point for everything the lightmaps do not light: models,
// effects, GUI windows and map entities, from the lights that reach the
// point's column, the sun and the sky; and the brightest light of a surface
// point.
#include "engine/light/lightmapsimpl.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>

// Shadow rays from the lights: map models that cast shadows block with all
// their triangles. Sun rays may pass sky faces.
static const int POINTSHADOWMODE = RAY_SHADOW | RAY_TRIANGLES;
static int pointsunmode() { return POINTSHADOWMODE | (skytexturelight ? RAY_SKYTEX : 0); }

// The light of a cached index, or null when the index no longer names a
// light entity (lists go stale when lights change without being linked).
static const worldentity *cachedlight(int index)
{
    const growarray<worldentity *> &ents = mapentities();
    if(index < 0 || index >= ents.length() || ents[index]->type != ET_LIGHT) return nullptr;
    return ents[index];
}

static bool sunreaches(const vec3 &pos, const worldentity *skipentity)
{
    return castlightray(nullptr, pos, sunlightdir, 1e16f, pointsunmode(), skipentity) > 1e15f;
}

const worldentity *brightestlight(const vec3 &pos, const vec3 &normal)
{
    if(sunlight && sunlightdir.dot(normal) > 0 && sunreaches(pos, nullptr)) return &sunlightent;
    const worldentity *best = nullptr;
    float bestf = 0;
    const growarray<int> &lights = lookuplightcache(lightcachecoord(pos.x), lightcachecoord(pos.y));
    for(int index : lights)
    {
        const worldentity *light = cachedlight(index);
        if(!light || (light->o - pos).dot(normal) < 0) continue;
        vec3 r = pos - light->o;
        float dist = r.magnitude();
        if(light->attr1 && dist >= light->attr1) continue;
        // A light on the point itself has no direction to cast a ray along.
        vec3 ray = vec3(0, 0, -1);
        if(dist > 0)
        {
            ray = r / dist;
            if(castlightray(nullptr, light->o, ray, dist, POINTSHADOWMODE, nullptr) < dist) continue;
        }
        float f = light->attr1 ? 1 - dist / light->attr1 : 1;
        float g = spotlightfactor(*light, ray);
        if(g <= 0) continue;
        f *= g;
        if(!best || f > bestf)
        {
            best = light;
            bestf = f;
        }
    }
    return best;
}

bool flatworldlight() { return nolights || (fullbright && editing) || lightmaps.empty(); }

// The world draws its lightmaps at twice their texels, so without computed
// light every face shows its texture at twice the grey of fullbrightlevel.
// A model's faces that its light grazes, most of what a player sees of it,
// show their skin at (1 + ambient) times the light: with the skins' default
// ambient share 0.3 this light shows them as the world's faces.
static const float MODELGRAZED = 1.3f;
vec3 flatlightcolour() { return vec3(1, 1, 1) * (2 * fullbrightlevel / 255.0f / MODELGRAZED); }

void lightatpoint(const vec3 &pos, vec3 &colour, vec3 &dir, bool fast, const worldentity *skipentity, float minambient)
{
    if(flatworldlight())
    {
        colour = flatlightcolour();
        dir = vec3(0, 0, 1);
        return;
    }
    colour = dir = vec3(0, 0, 0);
    const growarray<int> &lights = lookuplightcache(lightcachecoord(pos.x), lightcachecoord(pos.y));
    for(int index : lights)
    {
        const worldentity *light = cachedlight(index);
        if(!light) continue;
        vec3 r = pos - light->o;
        float dist = r.magnitude();
        if(light->attr1 && dist >= light->attr1) continue;
        vec3 ray = vec3(0, 0, -1);
        if(dist >= 1e-4f)
        {
            ray = r / dist;
            if(castlightray(nullptr, light->o, ray, dist, POINTSHADOWMODE, skipentity) < dist) continue;
        }
        float f = light->attr1 ? 1 - dist / light->attr1 : 1;
        float g = spotlightfactor(*light, ray);
        if(g <= 0) continue;
        f *= g;
        vec3 c = vec3(light->attr2, light->attr3, light->attr4) / 255.0f;
        colour += c * f;
        dir += ray * (-f * c.x * c.y * c.z);
    }
    if(sunlight && sunreaches(pos, skipentity))
    {
        vec3 s = vec3(sunlightcolor[0], sunlightcolor[1], sunlightcolor[2]) * (sunlightscale / 255);
        colour += s;
        dir += sunlightdir * (s.x * s.y * s.z);
    }
    float floor[3] = { minambient, minambient, minambient };
    bool skyabove = false;
    for(int k = 0; k < 3; k++) if(skylightcolor[k] > ambientcolor[k]) skyabove = true;
    if(skyabove)
    {
        uchar sky[3];
        if(skipentity) calcskylight(nullptr, pos, vec3(0, 0, 0), 0.5f, sky, RAY_TRIANGLES, skipentity);
        else fastskylight(pos, 0.5f, sky, RAY_TRIANGLES, skipentity, fast);
        for(int k = 0; k < 3; k++) floor[k] = std::max(floor[k], sky[k] / 255.0f);
    }
    else for(int k = 0; k < 3; k++) floor[k] = std::max(floor[k], ambientcolor[k] / 255.0f);
    for(int k = 0; k < 3; k++) colour[k] = std::min(1.5f, std::max(colour[k], floor[k]));
    if(dir.iszero()) dir = vec3(0, 0, 1);
    else dir /= dir.magnitude();
}

void lightents(bool force)
{
    if(!force && !entlightstale) return;
    for(worldentity *e : mapentities()) computeentitylight(*e, 8);
    entlightstale = false;
}

// Models take their light at a point from here.
static bool hookmodellight()
{
    modellighthook = [](const vec3 &p, vec3 &colour, vec3 &dir) { lightatpoint(p, colour, dir); };
    return true;
}
[[maybe_unused]] static bool modellighthooked = hookmodellight();

// The entity links reach the light cache and the light of entities here.
static bool hookentitylight()
{
    entlighthooks.clearcache = clearlightcache;
    entlighthooks.entitylight = computeentitylight;
    return true;
}
[[maybe_unused]] static bool entitylighthooked = hookentitylight();
