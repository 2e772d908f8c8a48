// Lighting settings and the state the lighting code shares: the variables
// with their ranges, the quality levels in force for a job, the ambient
// colour, the abort and progress flags, and the workers that compute
// lightmaps with their buffers.
#include "engine/light/lightmapsimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

#include <SDL.h>

// The textures hold texture indices and offsets that the vertex arrays copy.
static void rebuildlightmaptextures()
{
    cleanuplightmaps();
    restorelightmaps();
    rebuildgeometry(false);
}

static void fullbrightchanged()
{
    // With no lightmap textures there is nothing to replace, so the new value simply waits until
    // textures are next made.
    if(lightmaptextures.empty()) return;
    restorelightmaps();
    lightents(false);
}

INTVARF(lightprecision, 1, 32, 1024, IDF_OVERRIDE);
INTVARF(lighterror, 1, 8, 16, IDF_OVERRIDE);
INTVARF(bumperror, 1, 3, 16, IDF_OVERRIDE);
INTVARF(lightlod, 0, 0, 10, IDF_OVERRIDE);
INTVARFN(ambient, 1, 0x191919, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, { updateambientcolor(); });
INTVARFN(skylight, 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, { updateskylightcolor(); });
INTVARFN(sunlight, 0, 0, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, { updatesunlightcolor(); });
FLOATVARFN(sunlightscale, 0, 1, 16, IDF_OVERRIDE, { updatesunlightent(); });
INTVARFN(sunlightyaw, 0, 0, 360, IDF_OVERRIDE, { updatesunlightdir(); });
INTVARFN(sunlightpitch, -90, 90, 90, IDF_OVERRIDE, { updatesunlightdir(); });
INTVARF(skytexturelight, 0, 1, 1, IDF_OVERRIDE);
INTVAR(lmshadows, 0, 2, 2);
INTVAR(lmaa, 0, 3, 3);
INTVAR(lerptjoints, 0, 1, 1);
// Largest width and height that packlightmap looks up in the duplicate table. Both sides must be
// within it: at 3, a 3 x 3 lightmap can share a place while a 4 x 2 one cannot.
INTVAR(lightcompress, 0, 3, 6);
INTVARF(blurlms, 0, 0, 2, IDF_OVERRIDE);
INTVARF(blurskylight, 0, 0, 2, IDF_OVERRIDE);
INTVAR(edgetolerance, 1, 4, 64);
INTVAR(adaptivesample, 0, 2, 2);
INTVARFN(lightcachesize, 4, 6, 12, 0, { clearlightcache(-1); });
INTVARF(lightthreads, 0, 0, 16, IDF_PERSISTENT);
INTVAR(patchnormals, 0, 0, 1);
INTVARFN(fullbright, 0, 0, 1, 0, { fullbrightchanged(); });
INTVARFN(fullbrightlevel, 0, 128, 255, 0, { setfullbrightlevel(fullbrightlevel); });
INTVARFN(convertlms, 0, 1, 1, 0, { rebuildlightmaptextures(); });
INTVARFN(roundlightmaptex, 0, 4, 16, 0, { rebuildlightmaptextures(); });
INTVARFN(batchlightmaps, 0, 4, 256, 0, { rebuildlightmaptextures(); });

// The levels start out the same as quality 1. The lmshadows, lmaa and lerptjoints variables take
// effect only when setlightquality(0) copies them here, so changing one does not alter levels
// already in force.
int uselmshadows = 2, uselmaa = 3, uselerptjoints = 1;
std::atomic<bool> lightaborted(false), lightprogressdue(false);
int lightwalkcount = 0, progressticks = 0, progresspage = -1;
std::atomic<int> lightprogress(0);
uint progresstexture = 0;
// Matches the default of ambient: 0x19 is 25 in each channel.
uchar ambientcolor[3] = { 25, 25, 25 };
bool entlightstale = false;
growarray<lightworker *> lightworkers;
// Workers live from their first job to map reset; those left at exit go
// with the other globals.
static struct lightworkerowner
{
    // This object is defined after lightworkers in the same file, so it is destroyed first, while
    // the array it empties still exists.
    ~lightworkerowner()
    {
        while(!lightworkers.empty()) deletelightworker(lightworkers.pop());
    }
} lightworkerowner;

bool setlightquality(int quality)
{
    // Quality 1 sets fixed high levels, 0 takes the user's variables and -1 sets low levels. Any
    // other number leaves the levels as they were and returns false.
    switch(quality)
    {
        case 1: uselmshadows = 2; uselmaa = 3; uselerptjoints = 1; return true;
        case 0: uselmshadows = lmshadows; uselmaa = lmaa; uselerptjoints = lerptjoints; return true;
        case -1: uselmshadows = 1; uselmaa = 0; uselerptjoints = 0; return true;
        default: return false;
    }
}

void updateambientcolor()
{
    // A value that fits in one byte is taken as a grey and spread over the three channels, and the
    // variable itself is rewritten: 0x19 * 0x10101 = 0x191919. A pure blue therefore cannot be
    // set, since 0x0000FF becomes white.
    if(ambient <= 255) ambient *= 0x10101;
    ambientcolor[0] = uchar((ambient >> 16) & 0xFF);
    ambientcolor[1] = uchar((ambient >> 8) & 0xFF);
    ambientcolor[2] = uchar(ambient & 0xFF);
}

void checklightabort()
{
    if(checkkeypress(27))
    {
        lightaborted = true;
        // stopping ends a worker's task loop and also its wait for ring room in
        // reservelightresult. Workers asleep on a condition are woken later, by stoplightthreads.
        for(lightworker *w : lightworkers) w->stopping = true;
    }
    // After an abort the flag stays set. The unthreaded loop in flushlighttasks looks at
    // lightaborted only once progress is due, so clearing the flag here would delay its exit.
    if(!lightaborted) lightprogressdue = false;
}

uint lightprogresstimer(uint interval, void *arg)
{
    (void)arg;
    // Only the flag is set here; the job does the drawing and key polling itself when it next asks
    // lightprogressisdue. Returning the interval asks for the same delay again.
    lightprogressdue = true;
    return interval;
}

int lightprogressmillis = 250;
static bool progressclock = false;
static uint lastlightprogress = 0;

void startlightprogressclock()
{
    progressclock = true;
    lastlightprogress = clockticks();
}

void stoplightprogressclock() { progressclock = false; }

void notelightprogress() { lastlightprogress = clockticks(); }

bool lightprogressisdue()
{
    if(lightprogressdue) return true;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 32 ticks.
    if(!progressclock || clockticks() - lastlightprogress < uint(lightprogressmillis)) return false;
    // The answer is kept in the flag, so later calls also return true until checklightabort clears
    // it.
    lightprogressdue = true;
    return true;
}

// --- Workers ------------------------------------------------------------------------------

lightworker *newlightworker()
{
    lightworker *w = new lightworker;
    w->resultring = static_cast<uchar *>(checkedalloc(LIGHTRINGSIZE));
    // Four bytes a texel covers the largest format a task uses, colour with alpha for a blend
    // layer.
    w->floorbuf = static_cast<uchar *>(checkedalloc(LIGHTBUFTEXELS * 4));
    w->blurbuf = static_cast<uchar *>(checkedalloc(LIGHTBUFTEXELS * 4));
    w->samplebuf = static_cast<vec3 *>(checkedalloc(LIGHTSAMPLES * sizeof(vec3)));
    w->lightdirbuf = static_cast<vec3 *>(checkedalloc(LIGHTBUFTEXELS * sizeof(vec3)));
    w->clipcache = newlocalclipcache();
    w->blend = newblendlookup();
    return w;
}

void deletelightworker(lightworker *w)
{
    if(w->roomcond) SDL_DestroyCond(w->roomcond);
    // The thread is forgotten, not waited for. It must already have ended, as stoplightthreads
    // ensures, because the buffers it would use are freed next.
    w->thread = nullptr;
    free(w->resultring);
    free(w->floorbuf);
    free(w->blurbuf);
    free(w->samplebuf);
    free(w->lightdirbuf);
    freelocalclipcache(w->clipcache);
    freeblendlookup(w->blend);
    delete w;
}

void resetlightworker(lightworker &w)
{
    w.ringstart = w.ringused = 0;
    w.firstresult = w.lastresult = w.taskresults = nullptr;
    // A stopping flag left from the last job would make a new thread leave its loop at once, so
    // startlightthreads resets each worker before starting its thread.
    w.waiting = w.stopping = false;
    resetlocalclipcache(*w.clipcache);
}
