// Dynamic lights: short point lights that rise, fade and follow their owners;
// each frame the ones that can light the view are picked, nearest first, and
// every vertex array gets the numbers of those reaching it and their shader
// parameters. Models take the light of every live one at a point.
#include "engine/effects/effects.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

INTVARF(ffdynlights, 0, 5, 63, IDF_PERSISTENT);
INTVARF(maxdynlights, 0, 3, 5, IDF_PERSISTENT);
INTVARF(dynlightdist, 0, 1024, 10000, IDF_PERSISTENT);

growarray<dynamiclight> dynlights;
growarray<dynamiclight *> closedynlights;

enum { MAXCLOSELIGHTS = 63, MAXVALIGHTS = 5 };

static vec3 lightcamera() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

// Whether the render path lets lights be made and picked at all.
static bool dynlightsenabled()
{
    if(renderpath != RENDER_FIXED) return maxdynlights > 0;
    return ffdynlights > 0 && maxtmus >= 3;
}

void adddynamiclight(const vec3 &o, float radius, const vec3 &colour, int fade, int peak, int flags, float initradius,
                     const vec3 &initcolour, const physbody *owner)
{
    effectreport r;
    r.what = EFFECT_LIGHT;
    r.from = r.to = o;
    r.radius = radius;
    r.lightcolour = colour;
    r.fade = fade;
    r.peak = peak;
    r.flags = flags;
    r.initradius = initradius;
    r.initcolour = initcolour;
    r.owner = owner;
    noteeffect(r);

    if(!dynlightsenabled()) return;
    if(lightcamera().dist(o) > dynlightdist || radius <= 0) return;
    int expire = gamemillis + fade + peak;
    int at = dynlights.length();
    while(at > 0 && dynlights[at - 1].expiretime > expire) at--;
    dynamiclight d;
    d.origin = d.firstpersonorigin = o;
    d.radius = radius;
    d.startradius = initradius;
    d.liveradius = radius;
    d.viewdistance = 0;
    d.colour = colour;
    d.startcolour = initcolour;
    d.livecolour = colour;
    d.fade = fade;
    d.peak = peak;
    d.expiretime = expire;
    d.flags = flags;
    d.owner = owner;
    dynlights.insert(at, d);
    // The close list points into the list just moved: it is picked afresh.
    closedynlights.shrink(0);
}

// A channel whose remainder by 1/256, fmod(c, 1/256) in double, is below
// 0.001 is nudged up by 0.001. The test runs in float, without a branch or a
// conversion, so that a block of channels runs at once; it is exact. With
// s = c * 256 (exact): a channel of 0 or less has a remainder of 0 or less.
// Otherwise adding and taking away 2^23 rounds s to a whole number, the
// whole part is that or one less, and s less its whole part is the
// remainder times 256, which is below 0.001 * 256 in double exactly when it
// is below nudgeedge, the least float at or above that bound. At 2^23 and
// above (channels of 32768 or more) the test may go either way, but 0.001
// is then less than half a step of the channel and adding it changes
// nothing.
static float nudgebound()
{
    const double bound = 0.001 * 256;
    float f = float(bound);
    return double(f) < bound ? nextafterf(f, 1) : f;
}
static const float nudgeedge = nudgebound();

static inline float nudged(float c)
{
    float s = c * 256, a = fabsf(s);
    float rounded = (a + 8388608.0f) - 8388608.0f;
    float whole = rounded - float(rounded > a);
    int nudge = (s <= 0) | (a - whole < nudgeedge);
    return c + float(nudge) * 0.001f;
}

// The radius and the colour before the nudge.
static inline void lightrise(const dynamiclight &d, int remaining, float &radius, vec3 &colour)
{
    float r = float(remaining), fade = float(d.fade), peak = float(d.peak);
    float rad;
    if(d.fade + d.peak <= 0) rad = d.radius;
    else if(d.flags & DL_EXPAND) rad = d.startradius + (d.radius - d.startradius) * (1 - r / (fade + peak));
    else if(d.flags & DL_FLASH || remaining <= d.fade) rad = d.flags & DL_SHRINK ? r * d.radius / fade : d.radius;
    else rad = d.startradius + (d.radius - d.startradius) * (1 - (r - fade) / peak);

    vec3 c = d.colour;
    if(!(d.flags & DL_FLASH) && d.peak > 0 && remaining - d.fade > 0)
        c = d.startcolour + (d.colour - d.startcolour) * (1 - (r - fade) / peak);
    if(d.fade > 0 && remaining < d.fade) c *= r / fade;
    radius = rad;
    colour = c;
}

void dynlightstate(const dynamiclight &d, int remaining, float &radius, vec3 &colour)
{
    vec3 c;
    lightrise(d, remaining, radius, c);
    colour = vec3(nudged(c.x), nudged(c.y), nudged(c.z));
}

// The lights are updated and tested a block at a time: the arithmetic that
// runs alike on every light (the colour nudge, the tests that need no call)
// works on the block's values laid side by side, which the compiler runs on
// several lights at once.
enum { BLOCK = 64 };

void tickdynlights()
{
    int gone = 0;
    while(gone < dynlights.length() && dynlights[gone].expiretime <= gamemillis) gone++;
    if(gone) dynlights.remove(0, gone);
    closedynlights.shrink(0);
    projectilelights();
    float channels[3 * BLOCK];
    for(int start = 0; start < dynlights.length(); start += BLOCK)
    {
        int n = std::min(int(BLOCK), dynlights.length() - start);
        dynamiclight *block = &dynlights[start];
        for(int k = 0; k < n; k++)
        {
            dynamiclight &d = block[k];
            if(d.owner) followmuzzlelight(d.owner, d.origin, d.firstpersonorigin);
            vec3 c;
            lightrise(d, d.expiretime - gamemillis, d.liveradius, c);
            channels[3 * k] = c.x;
            channels[3 * k + 1] = c.y;
            channels[3 * k + 2] = c.z;
        }
        for(int k = 0; k < 3 * n; k++) channels[k] = nudged(channels[k]);
        for(int k = 0; k < n; k++) block[k].livecolour = vec3(channels[3 * k], channels[3 * k + 1], channels[3 * k + 2]);
    }
}

// A block of lights' spheres side by side, their distances from the view
// (less the radius) and which of them pass the tests that need no call:
// alive, near enough, inside every frustum plane and not beyond the fog, and
// on the drawn side of the water.
struct lightspheres
{
    float x[BLOCK], y[BLOCK], z[BLOCK], r[BLOCK], distance[BLOCK];
    int keep[BLOCK];
};

static void cullspheres(lightspheres &b, int n, const vec3 &camera, float maxdist, int side, float waterz)
{
    float px[5], py[5], pz[5], pw[5];
    for(int p = 0; p < 5; p++)
    {
        px[p] = viewfrustum.planes[p].x;
        py[p] = viewfrustum.planes[p].y;
        pz[p] = viewfrustum.planes[p].z;
        pw[p] = viewfrustum.planes[p].w;
    }
    const float far = viewfrustum.far;
    for(int k = 0; k < n; k++)
    {
        float x = b.x[k], y = b.y[k], z = b.z[k], r = b.r[k];
        float dx = camera.x - x, dy = camera.y - y, dz = camera.z - z;
        float distance = sqrtf(dx * dx + dy * dy + dz * dz) - r;
        b.distance[k] = distance;
        int keep = !(r <= 0) & !(distance > maxdist);
        float d4 = 0;
        for(int p = 0; p < 5; p++)
        {
            float dist = x * px[p] + y * py[p] + z * pz[p] + pw[p];
            keep &= !(dist < -r);
            d4 = dist;
        }
        keep &= !(d4 > r + far);
        keep &= (side <= 0) | !(z + r < waterz);
        keep &= (side >= 0) | !(z - r > waterz);
        b.keep[k] = keep;
    }
}

int finddynlights()
{
    closedynlights.shrink(0);
    if(renderpath != RENDER_FIXED ? maxdynlights <= 0 : ffdynlights <= 0 || maxtmus <= 2) return 0;
    const vec3 camera = lightcamera();
    const float maxdist = float(dynlightdist), waterz = reflectionheight;
    const int side = inreflection || inrefraction > 0 ? 1 : inrefraction < 0 ? -1 : 0;
    const bool usepvs = pvsviewcell();
    physbody probe;
    lightspheres b;
    // A block's cheap tests first, then for those left, in list order, the
    // visibility sets and the collision probe, until the close list is full.
    for(int start = 0; start < dynlights.length() && closedynlights.length() < MAXCLOSELIGHTS; start += BLOCK)
    {
        int n = std::min(int(BLOCK), dynlights.length() - start);
        for(int k = 0; k < n; k++)
        {
            const dynamiclight &d = dynlights[start + k];
            b.x[k] = d.origin.x;
            b.y[k] = d.origin.y;
            b.z[k] = d.origin.z;
            b.r[k] = d.liveradius;
        }
        cullspheres(b, n, camera, maxdist, side, waterz);
        for(int k = 0; k < n; k++)
        {
            if(!b.keep[k]) continue;
            dynamiclight &d = dynlights[start + k];
            d.viewdistance = b.distance[k];
            if(usepvs)
            {
                // The box round the light, centred on it (the radius is
                // positive, so truncation is the floor).
                int reach = int(d.liveradius + 1);
                ivec3 corner(int(d.origin.x) - reach, int(d.origin.y) - reach, int(d.origin.z) - reach);
                if(hiddenbypvs(corner, ivec3(2 * reach, 2 * reach, 2 * reach))) continue;
            }
            probe.position = d.origin;
            probe.radius = probe.eyeheight = probe.aboveeye = probe.xradius = probe.yradius = d.liveradius;
            if(collisiontest(probe, vec3(0, 0, 0), 0, false)) continue;  // touches nothing
            int at = closedynlights.length();
            while(at > 0 && closedynlights[at - 1]->viewdistance > d.viewdistance) at--;
            closedynlights.insert(at, &d);
            if(closedynlights.length() >= MAXCLOSELIGHTS) break;
        }
    }
    if(renderpath == RENDER_FIXED && closedynlights.length() > ffdynlights) closedynlights.shrink(ffdynlights);
    return closedynlights.length();
}

bool getdynlight(int n, vec3 &o, float &radius, vec3 &colour)
{
    if(n < 0 || n >= closedynlights.length()) return false;
    const dynamiclight &d = *closedynlights[n];
    o = d.origin;
    radius = d.liveradius;
    colour = d.livecolour;
    return true;
}

static float boxdistance(const vec3 &p, const ivec3 &lo, const ivec3 &hi)
{
    float sq = 0;
    for(int k = 0; k < 3; k++)
    {
        float d = 0;
        if(p[k] < float(lo[k])) d = float(lo[k]) - p[k];
        else if(p[k] > float(hi[k])) d = p[k] - float(hi[k]);
        sq += d * d;
    }
    return sqrtf(sq);
}

unsigned int dynlightmask(const vertexarray *va)
{
    unsigned int mask = 0;
    int shift = 0;
    for(int i = 0; i < closedynlights.length() && shift < 6 * maxdynlights; i++)
    {
        const dynamiclight &d = *closedynlights[i];
        if(boxdistance(d.origin, va->geomlow, va->geomhigh) < d.liveradius)
        {
            mask |= unsigned(i + 1) << shift;
            shift += 6;
        }
    }
    return mask;
}

int setdynlightparams(const vertexarray *va)
{
    if(closedynlights.empty() || !va->dynlightmask) return 0;
    static textbuf posnames[MAXVALIGHTS], colournames[MAXVALIGHTS], offsetnames[MAXVALIGHTS];
    static bool named = false;
    if(!named)
    {
        for(int i = 0; i < MAXVALIGHTS; i++)
        {
            formatbuf(posnames[i], "dynlight%dpos", i);
            formatbuf(colournames[i], "dynlight%dcolor", i);
            formatbuf(offsetnames[i], "dynlight%doffset", i);
        }
        named = true;
    }
    vec3 pos0(0, 0, 0);
    float s0 = 1;
    int i = 0;
    for(unsigned int mask = va->dynlightmask; mask && i < MAXVALIGHTS; mask >>= 6, i++)
    {
        int n = int(mask & 63) - 1;
        if(n < 0 || n >= closedynlights.length()) break;
        const dynamiclight &d = *closedynlights[n];
        float s = 1 / d.liveradius;
        vec3 pos = d.origin * -s;
        setglobalparam(posnames[i], SHPARAM_VERTEX, 10 + i, pos.x, pos.y, pos.z, s);
        if(i == 0)
        {
            pos0 = pos;
            s0 = s;
        }
        else
        {
            float k = s / s0;
            vec3 off = pos - pos0 * k;
            setglobalparam(offsetnames[i], SHPARAM_PIXEL, i - 1, off.x, off.y, off.z, k);
        }
        setglobalparam(colournames[i], SHPARAM_PIXEL, 10 + i, d.livecolour.x, d.livecolour.y, d.livecolour.z, 0);
    }
    return i;
}

void removetrackeddynlights(const physbody *owner)
{
    for(int i = dynlights.length() - 1; i >= 0; i--)
        if(owner ? dynlights[i].owner == owner : dynlights[i].owner != nullptr)
        {
            dynlights.remove(i, 1);
            closedynlights.shrink(0);
        }
}

void dynlightatpoint(const vec3 &p, vec3 &colour, vec3 &dir, bool secondpos)
{
    (void)dir;
    for(const dynamiclight &d : dynlights)
    {
        if(d.liveradius <= 0) continue;
        const vec3 &q = secondpos ? d.firstpersonorigin : d.origin;
        float sq = q.squaredist(p);
        if(sq < d.liveradius * d.liveradius) colour += d.livecolour * (1 - sqrtf(sq) / d.liveradius);
    }
}
