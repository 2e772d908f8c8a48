// Map emitters and dynamic lights. 500 particles entities: an update with all
// but 10 culled by the view against one with all in view (target at most
// 0.1), and seeding them against as many updates as seeding runs each
// emitter, all in view (target at most 1). 1,000 dynamic lights: a tick and
// the pick of the close lights against sorting them by distance with
// sortrange (target at most 1). Prints the ratios.
#include "engine/effects/particlesimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include "benchmain.h"

#include <algorithm>
#include <cstdio>

namespace
{
// The light runs repeat ROUNDS times within one timing, so that the clock's
// microsecond steps are small against the time taken.
enum { EMITTERS = 500, INVIEW = 10, LIGHTS = 1000, ROUNDS = 20 };

// Emitters at x < 0 lie behind the left plane; the others see no plane.
void setview(bool cullmost)
{
    for(int i = 0; i < 5; i++) viewfrustum.planes[i] = vec4(0, 0, 0, 1e9f);
    viewfrustum.planes[4] = vec4(0, 0, 0, 0);
    viewfrustum.far = 1e9f;
    if(cullmost) viewfrustum.planes[0] = vec4(1, 0, 0, 0);
}

void makeemitters()
{
    static bool made = false;
    if(made) return;
    made = true;
    clearmapentities();
    // Fires, fountains, tapes on shapes and snow; the first INVIEW at x > 0.
    static const short kinds[][5] = { { 0, 0, 0, 0, 0 }, { 2, 0, 0xF80, 0, 0 }, { 4, 256 + 3, 20, 0x8CF, 0 },
                                      { 13, 256 + 12, 20, 0xFFF, 0 }, { 11, 100, 60, 0xF60, 0 } };
    for(int i = 0; i < EMITTERS; i++)
    {
        worldentity *e = newmapentity();
        e->type = ET_PARTICLES;
        float x = i < INVIEW ? 50.0f + 10 * i : -100.0f - (i % 50) * 10;
        e->o = vec3(x, 200.0f + (i / 50) * 20, 100);
        const short *k = kinds[i % 5];
        e->attr1 = k[0];
        e->attr2 = k[1];
        e->attr3 = k[2];
        e->attr4 = k[3];
        e->attr5 = k[4];
        mapentities().add(e);
    }
    seedparticles = 3000;
    seedallemitters();
}

void frame(bool cullmost)
{
    setview(cullmost);
    gamemillis += emitmillis;
    updateemitters();
    // Every frame starts from empty renderers (the emitters stay seeded).
    for(partrenderer *r : particlerenderertable) r->clearall();
}

void culledframe(benchmark::State &state)
{
    makeemitters();
    timed(state, "culled", [] { frame(true); }, CPUCLOCK);
    state.SetLabel(std::to_string(emittedemitters) + " of 500 emitting");
}

void viewframe(benchmark::State &state)
{
    makeemitters();
    timed(state, "inview", [] { frame(false); }, CPUCLOCK);
    state.SetLabel(std::to_string(emittedemitters) + " of 500 emitting");
}

// Seeding runs each emitter seedparticles / emitmillis times (177).
int seedruns() { return (seedparticles + emitmillis - 1) / std::min(seedparticles / 10, emitmillis); }

void seeding(benchmark::State &state)
{
    makeemitters();
    timed(state, "seed", [] { seedallemitters(); }, CPUCLOCK);
    state.SetLabel(std::to_string(seedruns()) + " runs per emitter");
}

void seedframes(benchmark::State &state)
{
    makeemitters();
    timed(state, "frames", [] {
        for(int i = 0; i < seedruns(); i++) frame(false);
    }, CPUCLOCK);
}

void addlights()
{
    dynlights.shrink(0);
    for(int i = 0; i < LIGHTS; i++)
        adddynamiclight(vec3(float(i % 37) * 20, 100 + float(i % 23) * 20, float(i % 11) * 10), 30 + i % 40,
                        vec3(1, 0.8f, 0.6f), 100000 + i * 7 % 1000, 100, 0, 10, vec3(0.5f, 0.4f, 0.3f), nullptr);
}

void lightframe(benchmark::State &state)
{
    addlights();
    setview(false);
    timed(state, "lights", [] {
        for(int round = 0; round < ROUNDS; round++)
        {
            gamemillis++;
            tickdynlights();
            benchmark::DoNotOptimize(finddynlights());
        }
    }, CPUCLOCK);
    state.SetLabel(std::to_string(dynlights.length()) + " lights");
}

void lightsort(benchmark::State &state)
{
    addlights();
    growarray<dynamiclight *> order;
    const vec3 camera(0, 0, 0);
    timed(state, "sort", [&] {
        for(int round = 0; round < ROUNDS; round++)
        {
            order.shrink(0);
            for(dynamiclight &d : dynlights)
            {
                d.viewdistance = camera.dist(d.origin) - d.liveradius;
                order.add(&d);
            }
            sortrange(order, [](const dynamiclight *a, const dynamiclight *b) { return a->viewdistance < b->viewdistance; });
            benchmark::DoNotOptimize(order.data);
        }
    }, CPUCLOCK);
}
} // namespace

BENCHMARK(culledframe)->Unit(benchmark::kMicrosecond);
BENCHMARK(viewframe)->Unit(benchmark::kMicrosecond);
BENCHMARK(seeding)->Unit(benchmark::kMillisecond);
BENCHMARK(seedframes)->Unit(benchmark::kMillisecond);
BENCHMARK(lightframe)->Unit(benchmark::kMicrosecond);
BENCHMARK(lightsort)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    viewdir = vec3(0, 1, 0);
    viewright = vec3(1, 0, 0);
    viewup = vec3(0, 0, 1);
    renderpath = RENDER_GLSL;
    maxdynlights = 5;
    dynlightdist = 10000;
    gamemillis = 1;
    sizeparticlerenderers();
    runbenchmarks(argc, argv);
    auto ratio = [](const char *what, const char *a, const char *b, const char *target) {
        double x = fastesttime(a), y = fastesttime(b);
        if(x > 0 && y > 0) printf("%s: %.3f ms against %.3f ms, ratio %.3f (%s)\n", what, x * 1e3, y * 1e3, x / y, target);
    };
    ratio("update with all but 10 culled against all in view", "culled", "inview", "target at most 0.1");
    ratio("seeding against as many updates all in view", "seed", "frames", "target at most 1");
    ratio("1,000 lights ticked and picked against sorted by distance", "lights", "sort", "target at most 1");
    return 0;
}
