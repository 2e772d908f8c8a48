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

// fmod(c, 1/256) in double, without the library call for ordinary values:
// c * 256 and its fraction are exact, and the fraction is the remainder
// times 256 (with the sign of c, as fmod's).
static inline double stepremainder(float c)
{
    double s = double(c) * 256;
    if(!(fabs(s) < 2147483648.0)) return fmod(double(c), 1.0 / 256);
    return (s - double(int64_t(s))) / 256;
}

void dynlightstate(const dynamiclight &d, int remaining, float &radius, vec3 &colour)
{
    float r = float(remaining), fade = float(d.fade), peak = float(d.peak);
    if(d.fade + d.peak <= 0) radius = d.radius;
    else if(d.flags & DL_EXPAND) radius = d.startradius + (d.radius - d.startradius) * (1 - r / (fade + peak));
    else if(d.flags & DL_FLASH || remaining <= d.fade) radius = d.flags & DL_SHRINK ? r * d.radius / fade : d.radius;
    else radius = d.startradius + (d.radius - d.startradius) * (1 - (r - fade) / peak);

    if(!(d.flags & DL_FLASH) && d.peak > 0 && remaining - d.fade > 0)
        colour = d.startcolour + (d.colour - d.startcolour) * (1 - (r - fade) / peak);
    else colour = d.colour;
    if(d.fade > 0 && remaining < d.fade) colour *= r / fade;
    // Channels on a multiple of 1/256 are nudged off it.
    for(int k = 0; k < 3; k++)
        if(stepremainder(colour[k]) < 0.001) colour[k] += 0.001f;
}

void tickdynlights()
{
    int gone = 0;
    while(gone < dynlights.length() && dynlights[gone].expiretime <= gamemillis) gone++;
    if(gone) dynlights.remove(0, gone);
    closedynlights.shrink(0);
    projectilelights();
    for(dynamiclight &d : dynlights)
    {
        if(d.owner) followmuzzlelight(d.owner, d.origin, d.firstpersonorigin);
        dynlightstate(d, d.expiretime - gamemillis, d.liveradius, d.livecolour);
    }
}

int finddynlights()
{
    closedynlights.shrink(0);
    if(renderpath != RENDER_FIXED ? maxdynlights <= 0 : ffdynlights <= 0 || maxtmus <= 2) return 0;
    physbody probe;
    vec3 camera = lightcamera();
    for(dynamiclight &d : dynlights)
    {
        if(d.liveradius <= 0) continue;
        d.viewdistance = camera.dist(d.origin) - d.liveradius;
        if(d.viewdistance > dynlightdist) continue;
        if(sphereculled(d.origin, d.liveradius)) continue;
        // The box round the light, centred on it.
        int reach = int(floorf(d.liveradius + 1));
        ivec3 corner(int(d.origin.x) - reach, int(d.origin.y) - reach, int(d.origin.z) - reach);
        if(hiddenbypvs(corner, ivec3(2 * reach, 2 * reach, 2 * reach))) continue;
        if(inreflection || inrefraction > 0)
        {
            if(d.origin.z + d.liveradius < reflectionheight) continue;
        }
        else if(inrefraction < 0 && d.origin.z - d.liveradius > reflectionheight) continue;
        probe.position = d.origin;
        probe.radius = probe.eyeheight = probe.aboveeye = probe.xradius = probe.yradius = d.liveradius;
        if(collisiontest(probe, vec3(0, 0, 0), 0, false)) continue;  // touches nothing
        int at = closedynlights.length();
        while(at > 0 && closedynlights[at - 1]->viewdistance > d.viewdistance) at--;
        closedynlights.insert(at, &d);
        if(closedynlights.length() >= MAXCLOSELIGHTS) break;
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
