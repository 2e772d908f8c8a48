// Lighting on worker threads: "calclight 0" with fixed settings on a small
// terraced terrain of terraingen.h (some thousands of faces) lit by eight
// lights, the sun and the sky, first with lightthreads 1, then with 8. The
// pages of the two runs must be the same byte for byte before the times
// count. The times are those of the summary line (the lighting itself:
// vertex normals, the walk and the workers; building textures and geometry
// excluded). Besides them it prints each run's processor time and the cores
// it kept busy on average: when the eight threads spend about the single
// thread's processor time, a ratio below the core count comes from cores
// other programs were using, not from the lighting.
//
// Target: a ratio of at least 6.5 on a machine with 8 or more cores (at
// least 0.8 times the core count on fewer), counting the cores the process
// may run on (taskset narrows them).
#include "terraingen.h"

#include "engine/gamehooks/gamehooks.h"
#include "engine/light/lightmapsimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"

#include "benchmain.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
struct lightrun
{
    double seconds = -1, wall = 0, cpu = 0;
    int lightmaps = 0, pages = 0;
    std::string pagebytes;
};

// One job; its summary's seconds (-1 when there was none) and its pages.
lightrun light(int threads)
{
    lightrun r;
    setintvar("lightthreads", threads);
    clearconsole();
    double cpustart = cpuseconds();
    auto start = std::chrono::steady_clock::now();
    evalint("calclight 0");
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = cpuseconds() - cpustart;
    for(int i = 0; i < numconsolelines(); i++)
    {
        const char *text = getconsoleline(i).text;
        int pct = 0;
        float seconds = 0;
        if(sscanf(text, "generated %d lightmaps using %d%% of %d textures (%f seconds)", &r.lightmaps, &pct, &r.pages, &seconds) == 4)
            r.seconds = seconds;
    }
    for(const lightmappage *p : lightmaps)
    {
        r.pagebytes.append(reinterpret_cast<const char *>(&p->type), sizeof(p->type));
        r.pagebytes.append(reinterpret_cast<const char *>(p->data), size_t(p->bpp) * LM_PAGESIZE * LM_PAGESIZE);
    }
    return r;
}

void addlight(const vec3 &o, int radius, int r, int g, int b)
{
    int index = -1;
    if(worldentity *e = addmapentity(false, o, ET_LIGHT, radius, r, g, b, 0, index)) linkentity(LINK_ADD, index, *e);
}
} // namespace

int main()
{
    openlogfile("/dev/null");
    createlocalplayer();
    blankmap(10, true, nullptr, false);
    terrainsetup s;
    s.scale = 10;
    s.width = s.depth = 512;
    s.cell = 8;
    s.base = 64;
    s.relief = 64;
    s.terrace = 16;
    terraingen terrain;
    terrain.build(s);
    // No GL here: the job ends with flat lighting instead of textures.
    nolights = 1;
    evalint("ambient 0x191919; skylight 0x505060; sunlight 0x706050; sunlightyaw 30; sunlightpitch 50; "
            "lightprecision 16; lightlod 0; lmshadows 2; lmaa 2; lerptjoints 1; adaptivesample 2; blurlms 0; "
            "blurskylight 0; lightcachesize 6; lerpangle 44");
    for(int i = 0; i < 8; i++)
    {
        float x = 64 + 128 * (i % 4), y = 128 + 256 * (i / 4);
        addlight(vec3(x, y, 180), 160 + 20 * i, 255 - 20 * i, 200, 120 + 15 * i);
    }
    lightrun one = light(1), eight = light(8);
    if(one.seconds < 0 || eight.seconds < 0 || one.pages == 0)
    {
        printf("calclight printed no summary or made no pages\n");
        return 1;
    }
    if(one.pagebytes != eight.pagebytes || one.lightmaps != eight.lightmaps)
    {
        printf("lightthreads 1 and 8 give different pages (%d and %d lightmaps)\n", one.lightmaps, eight.lightmaps);
        return 1;
    }
    int cores = processorcount();
    double target = cores >= 8 ? 6.5 : 0.8 * cores;
    printf("calclight 0: %d lightmaps in %d pages\n", one.lightmaps, one.pages);
    printf("lightthreads 1: %.1f s (whole command %.2f s, %.2f s CPU, %.1f cores busy on average)\n", one.seconds, one.wall,
           one.cpu, one.cpu / one.wall);
    printf("lightthreads 8: %.1f s (whole command %.2f s, %.2f s CPU, %.1f cores busy on average)\n", eight.seconds,
           eight.wall, eight.cpu, eight.cpu / eight.wall);
    printf("ratio %.2f on %d cores (target at least %.1f)\n", eight.seconds > 0 ? one.seconds / eight.seconds : 0.0, cores,
           target);
    return 0;
}
