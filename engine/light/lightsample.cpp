// The lighting model at one point of a surface: the light entities and the
// sun reaching a lightmap sample, with falloff, spotlight cones, shadow rays
// and the bump direction; how much sky a point sees; and the sun and sky
// settings kept in the form the lighting code reads.
#include "engine/light/lightmapsimpl.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Setting handlers turn the sun and sky settings into colour bytes, a unit direction and a distant
// light entity, and the sampling code reads that state without changing it. Direct light is summed
// per sample over the worker's candidate lights and then the sun; sky light is the share of a
// fixed set of directions that get through. Both rest on castlightray, whose returned distance
// decides between lit and blocked. A handler has to run after its setting changes, or samples keep
// using the old values.
uchar skylightcolor[3] = { 0, 0, 0 }, sunlightcolor[3] = { 0, 0, 0 };
vec3 sunlightdir(0, 0, 1);
worldentity sunlightent;

// --- Sun and sky settings ---------------------------------------------------------------

static void colourbytes(int value, uchar *bytes)
{
    bytes[0] = uchar((value >> 16) & 0xFF);
    bytes[1] = uchar((value >> 8) & 0xFF);
    bytes[2] = uchar(value & 0xFF);
}

void updatesunlightent()
{
    sunlightent = worldentity();
    sunlightent.light.color = sunlightent.light.dir = vec3(0, 0, 0);
    sunlightent.type = ET_LIGHT;
    for(int k = 0; k < 3; k++) sunlightent.attr(k + 1) = short(int(sunlightcolor[k] * sunlightscale));
    float k = 1e16f;
    // Scales by the dominant axis, so the sun ends up exactly mapsize from the centre along it and
    // therefore outside the world. Direction (0, 0, 1) gives k = 1 and a height of 1.5 * mapsize.
    // The 1e16f stands in for a zero component, which would otherwise divide by zero.
    for(int a = 0; a < 3; a++) k = std::min(k, sunlightdir[a] ? 1 / fabsf(sunlightdir[a]) : 1e16f);
    float half = float(mapsize / 2);
    sunlightent.o = vec3(half, half, half) + sunlightdir * (mapsize * k);
}

void updatesunlightcolor()
{
    // 128 becomes 0x808080. A second run changes nothing, since 0 stays 0 and other results exceed
    // 255, but a pure blue of 255 or less cannot be told from a grey and turns grey.
    if(sunlight <= 255) sunlight *= 0x010101;
    colourbytes(sunlight, sunlightcolor);
    updatesunlightent();
}

void updateskylightcolor()
{
    if(skylight <= 255) skylight *= 0x010101;
    colourbytes(skylight, skylightcolor);
}

void updatesunlightdir()
{
    const float torad = 0.017453292f;
    float yaw = sunlightyaw * torad, pitch = sunlightpitch * torad;
    vec3 d(-sinf(yaw) * cosf(pitch), cosf(yaw) * cosf(pitch), sinf(pitch));
    // Rounding leaves tiny remainders where a sine or cosine should be zero, as at pitch 90; they
    // are snapped to 0 before the vector is made unit length again.
    for(int a = 0; a < 3; a++) if(fabsf(d[a]) < 1e-5f) d[a] = 0;
    sunlightdir = d / d.magnitude();
    updatesunlightent();
}

// --- Light entities at a sample -----------------------------------------------------------

float spotlightfactor(const worldentity &light, const vec3 &ray)
{
    const worldentity *spot = light.attached;
    if(!spot || spot->type != ET_SPOTLIGHT) return 1;
    vec3 axis = spot->o - light.o;
    axis = axis / axis.magnitude();
    // Keeping the angle in 1..89 keeps ca below 1, so the division by 1 - ca is always defined.
    int angle = std::max(1, std::min(int(spot->attr1), 89));
    float ca = sincostable[angle].cosine;
    // Falls linearly in the cosine, from 1 on the axis to 0 at the cone's edge. At 60 degrees ca
    // is 0.5, so a ray with cosine 0.75 gets 0.5.
    float g = (ray.dot(axis) - ca) / (1 - ca);
    // A spotlight standing on its light has no axis: it lights nothing.
    return g > 0 ? g : 0;
}

static int shadowmode() { return uselmshadows >= 2 ? RAY_SHADOW | RAY_ALPHA : RAY_SHADOW; }
static int skymode(int mode) { return mode | RAY_SHADOW | (skytexturelight ? RAY_SKYTEX : 0); }

int pointshadowrays = 0;

float castlightray(lightworker *w, const vec3 &o, const vec3 &ray, float radius, int mode, const worldentity *skip)
{
    // Without a worker the count goes to a plain shared int, so such calls belong on one thread.
    // Workers touch only their own counter and cache and need no lock.
    if(!w)
    {
        pointshadowrays++;
        return castshadowray(o, ray, radius, mode, skip);
    }
    w->shadowrays++;
    return castshadowraycached(*w->clipcache, o, ray, radius, mode, skip);
}

// Rays that get further than this reached the sky.
static const float SKYDIST = 1e16f, SKYREACHED = 1e15f;

uint lightatsample(lightworker &w, uint skipmask, const vec3 &pos, const vec3 &normal, float slack, vec3 &out, int x, int y)
{
    vec3 colour(0, 0, 0), dir(0, 0, 0);
    uint mask = 0;
    bool bump = (w.type & LM_KINDMASK) == LM_DIRECT;
    for(int i = 0; i < w.lights.length(); i++)
    {
        // Lights 0 and 32 share bit 0, so with more than 32 candidates one skip bit leaves out
        // several lights.
        uint bit = 1u << (i % 32);
        if(skipmask & bit) continue;
        const worldentity &light = *w.lights[i];
        vec3 r = pos - light.o;
        float dist = r.magnitude();
        if(dist == 0) continue;
        float f = 1;
        if(light.attr1)
        {
            // Linear falloff: radius 200 at distance 50 leaves 0.75. A radius of 0 skips this and
            // keeps full strength at any distance.
            f = 1 - dist / light.attr1;
            if(f <= 0) continue;
        }
        vec3 ray = r / dist;
        float k = -ray.dot(normal);
        if(k <= 0) continue;
        float g = spotlightfactor(light, ray);
        if(g <= 0) continue;
        f *= g;
        if(uselmshadows)
        {
            // The ray runs from the light and stops slack short of the sample, so the sample's own
            // surface does not count as a blocker. It comes last because the tests above are
            // cheaper.
            float reach = dist - slack;
            if(reach > castlightray(&w, light.o, ray, reach, shadowmode(), nullptr)) continue;
        }
        float t = f;
        // A bump lightmap keeps the colour free of the angle to the surface and records the
        // direction towards the light instead, weighted by strength; other kinds fold the cosine k
        // into the colour.
        if(bump) dir -= ray * f;
        else t = k * f;
        colour += vec3(light.attr2, light.attr3, light.attr4) * t;
        mask |= bit;
    }
    // The sun has no bit in the mask, so a sample lit by it alone still returns 0.
    float s = sunlightdir.dot(normal);
    if(sunlight && s > 0)
    {
        bool reached = true;
        if(uselmshadows)
        {
            int mode = shadowmode() | (skytexturelight ? RAY_SKYTEX : 0);
            reached = castlightray(&w, pos + sunlightdir * slack, sunlightdir, SKYDIST, mode, nullptr) > SKYREACHED;
        }
        if(reached)
        {
            float t = s;
            if(bump)
            {
                t = 1;
                dir += sunlightdir;
            }
            colour += vec3(sunlightcolor[0], sunlightcolor[1], sunlightcolor[2]) * (sunlightscale * t);
        }
    }
    // Opposing lights can cancel out, and a zero direction could not be normalised.
    if(bump && !dir.iszero())
    {
        const vec3 &tangent = rotationtangents[clampvalue(w.rotate, 0, 5)][(w.orient >> 1) % 3];
        const vec3 &bitangent = rotationbitangents[clampvalue(w.rotate, 0, 5)][(w.orient >> 1) % 3];
        vec3 d = dir / dir.magnitude();
        vec3 t = tangent - normal * normal.dot(tangent);
        vec3 b = bitangent - normal * normal.dot(bitangent);
        b -= t * t.dot(bitangent);
        // The direction is stored relative to the face: along tangent, bitangent and normal. Light
        // from straight ahead adds (0, 0, 1). Adding lets several samples share one texel.
        w.lightdirbuf[x + y * w.w] += vec3(t.dot(d) / t.magnitude(), b.dot(d) / b.magnitude(), normal.dot(d));
    }
    // Ambient is a floor for each channel, not an extra term: ambient 20 with light 15 gives 20,
    // with light 90 gives 90.
    for(int k = 0; k < 3; k++) out[k] = std::min(255.0f, std::max(float(ambientcolor[k]), colour[k]));
    return mask;
}

// --- Sky light ------------------------------------------------------------------------------

// The ambient colour raised towards the sky colour by seen of total directions.
static void skyfraction(int seen, int total, uchar *out)
{
    for(int k = 0; k < 3; k++)
    {
        // Sky is raised to at least ambient, so seeing more sky never darkens a point. Ambient 40,
        // sky 100 and 5 of 17 directions give 40 + 17.6, stored as 57.
        int ambient = ambientcolor[k], sky = std::max(ambient, int(skylightcolor[k]));
        out[k] = uchar(ambient + float((sky - ambient) * seen) / total);
    }
}

static vec3 skydirection(int elevation, int azimuth)
{
    const sincospair &e = sincostable[elevation], &a = sincostable[azimuth];
    return vec3(e.cosine * a.cosine, e.cosine * a.sine, e.sine);
}

enum { NUMSKYDIRS = 17, NUMFASTSKYDIRS = 5 };

struct skydirtable
{
    vec3 dirs[NUMSKYDIRS];
    skydirtable()
    {
        // Each pair is an elevation and a first azimuth in degrees, repeated at quarter turns.
        // Four rings of four plus straight up fill the 17 places exactly, so another ring needs a
        // larger NUMSKYDIRS.
        static const int rings[4][2] = { { 50, 21 }, { 70, 66 }, { 60, 43 }, { 80, 88 } };
        int n = 0;
        for(int r = 0; r < 4; r++)
        {
            if(r == 2) dirs[n++] = vec3(0, 0, 1);
            for(int q = 0; q < 4; q++) dirs[n++] = skydirection(rings[r][0], rings[r][1] + 90 * q);
        }
    }
};

struct fastskydirtable
{
    vec3 dirs[NUMFASTSKYDIRS];
    fastskydirtable()
    {
        for(int q = 0; q < 4; q++) dirs[q] = skydirection(65, 66 + 90 * q);
        dirs[4] = vec3(0, 0, 1);
    }
};

// Built on first use; the language guards the build of a local static, so
// two workers arriving together build it once.
const vec3 *skydirs()
{
    static const skydirtable table;
    return table.dirs;
}

const vec3 *fastskydirs()
{
    static const fastskydirtable table;
    return table.dirs;
}

void calcskylight(lightworker *w, const vec3 &pos, const vec3 &normal, float slack, uchar *out, int mode,
                  const worldentity *skipentity)
{
    mode = skymode(mode);
    const vec3 *dirs = skydirs();
    int seen = 0;
    for(int i = 0; i < NUMSKYDIRS; i++)
    {
        const vec3 &s = dirs[i];
        // Directions behind the surface cast no ray but still count in the total. An unobstructed
        // wall facing along x tests 9 directions and gets 9/17 of the sky's rise; a face pointing
        // straight down stays at ambient.
        if(s.dot(normal) < 0) continue;
        if(castlightray(w, pos + s * slack, s, SKYDIST, mode, skipentity) > SKYREACHED) seen++;
    }
    skyfraction(seen, NUMSKYDIRS, out);
}

void fastskylight(const vec3 &pos, float slack, uchar *out, int mode, const worldentity *skipentity, bool fast)
{
    mode = skymode(mode);
    if(fast)
    {
        bool open = castlightray(nullptr, pos + vec3(0, 0, slack), vec3(0, 0, 1), SKYDIST, mode, skipentity) > SKYREACHED;
        memcpy(out, open ? skylightcolor : ambientcolor, 3);
        return;
    }
    const vec3 *dirs = fastskydirs();
    int seen = 0;
    // No normal is known here, so every direction is tested, and the null worker sends the rays to
    // pointshadowrays.
    for(int i = 0; i < NUMFASTSKYDIRS; i++)
        if(castlightray(nullptr, pos + dirs[i] * slack, dirs[i], SKYDIST, mode, skipentity) > SKYREACHED) seen++;
    skyfraction(seen, NUMFASTSKYDIRS, out);
}
