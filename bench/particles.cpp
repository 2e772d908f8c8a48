// The vertex build of the 17 quad, tape and trail renderers, every one full,
// at the default particle limits (36,800 particles) and at maxparticles
// 40000, against writing as many vertices in a plain loop. Prints both
// ratios and the heap allocations a frame makes after warm-up (counted by
// replacing operator new).
#include "engine/effects/particlesimpl.h"
#include "engine/platform/platform.h"
#include "engine/view/view.h"

#include "benchmain.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts every allocation of the program. It is atomic because operator new may run on more than
// one thread.
static std::atomic<long> allocations(0);

// Asks malloc for one byte when n is zero, since malloc(0) may return null and new must not.
// Running out of memory aborts instead of throwing. The array form calls this one, so an array
// counts once, and each delete form hands its pointer to free to match malloc.
void *operator new(std::size_t n)
{
    allocations++;
    if(void *p = malloc(n ? n : 1)) return p;
    abort();
}
void *operator new[](std::size_t n) { return operator new(n); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, std::size_t) noexcept { free(p); }
void operator delete[](void *p, std::size_t) noexcept { free(p); }

namespace
{
// The type words of the quad renderers and whether each is sized by
// fewparticles; the kinds 1 (tape) and 2 (trail) are marked.
struct quadtype
{
    int type, landdecal;
};
// A repeated word is not redundant: each entry gets a renderer of its own, filled separately.
const quadtype QUADTYPES[17] = {
    { 0x1C300, 1 }, { 0x402, 0 },   { 0x1C400, 0 }, { 0x1C000, 0 }, { 0x5200, 0 },  { 0x41000, 0 },
    { 0x41000, 0 }, { 0x41000, 0 }, { 0x1001, 0 },  { 0x1D000, 0 }, { 0x1D000, 0 }, { 0x1C200, -1 },
    { 0x5D800, 0 }, { 0x5D800, 0 }, { 0x5D800, 0 }, { 0xC0000, 0 }, { 0xC0000, 0 },
};
const int FEWPARTICLES = 100;

// One full set of renderers, which it owns. The fixed seed makes the particles repeatable from run
// to run.
struct renderers
{
    std::vector<std::unique_ptr<partrenderer>> all;
    long particles = 0;

    explicit renderers(int maxparticles)
    {
        std::mt19937 rng(1357);
        auto coord = [&](float lo, float hi) { return lo + (hi - lo) * float(rng() % 10000) / 10000.0f; };
        for(const quadtype &q : QUADTYPES)
        {
            partrenderer *r;
            // The kind is a template argument, so the run-time word has to pick among the three
            // instantiations here.
            switch(q.type & PT_KINDMASK)
            {
                case PT_TAPE: r = new varenderer<PT_TAPE>(nullptr, 3, q.type, q.landdecal); break;
                case PT_TRAIL: r = new varenderer<PT_TRAIL>(nullptr, 3, q.type, q.landdecal); break;
                default: r = new varenderer<PT_PART>(nullptr, 3, q.type, q.landdecal); break;
            }
            all.emplace_back(r);
            // With maxparticles 4000, nine renderers hold 4000 and eight hold 100, which gives the
            // 36,800. With 40000 the sum is 360,800.
            int n = q.type & PT_FEW ? std::min(FEWPARTICLES, maxparticles) : maxparticles;
            r->allocate(n);
            for(int i = 0; i < n; i++)
            {
                vec3 o(coord(0, 1024), coord(0, 1024), coord(100, 600));
                vec3 d(coord(-200, 200), coord(-200, 200), coord(-200, 200));
                // For a tape the second vector becomes a point within 200 units of o on each axis,
                // not an offset.
                if((q.type & PT_KINDMASK) == PT_TAPE) d += o;
                // Every third particle gets a gravity from 20 to 69, the rest none: i = 3 gives
                // 23, i = 51 gives 21.
                int gravity = i % 3 ? 0 : 20 + i % 50;
                r->spawn(o, d, 1 << 30, 0x807060, 1 + i % 4, gravity);
            }
            particles += n;
        }
    }
    // Moves the shared game clock on before the renderers run, so each call is a frame with a time
    // of its own.
    void step()
    {
        gamemillis++;
        for(auto &r : all) r->step();
    }
};

// What a plain loop writes for as many particles: four vertices each.
struct plainloop
{
    std::vector<particle> parts;
    std::vector<quadvertex> verts;

    explicit plainloop(long n) : parts(size_t(n)), verts(size_t(4 * n))
    {
        for(long i = 0; i < n; i++)
        {
            parts[i].origin = vec3(float(i % 1024), float(i % 777), float(100 + i % 500));
            parts[i].size = 1 + i % 4;
            parts[i].colour[0] = parts[i].colour[1] = parts[i].colour[2] = 0x80;
        }
    }
    void write()
    {
        // Opposite corners are negatives of each other, so two vectors give all four. With right
        // (1,0,0) and up (0,0,1), size 2 at (10,0,100) gives (8,0,102), (12,0,102), (12,0,98) and
        // (8,0,98).
        const vec3 a = viewup - viewright, b = viewup + viewright;
        for(size_t i = 0; i < parts.size(); i++)
        {
            const particle &p = parts[i];
            quadvertex *v = &verts[4 * i];
            float s = p.size;
            v[0].pos = p.origin + a * s;
            v[1].pos = p.origin + b * s;
            v[2].pos = p.origin - a * s;
            v[3].pos = p.origin - b * s;
            for(int k = 0; k < 4; k++)
            {
                v[k].u = k == 1 || k == 2 ? 1 : 0;
                v[k].v = k >= 2 ? 1 : 0;
                v[k].colour[0] = p.colour[0];
                v[k].colour[1] = p.colour[1];
                v[k].colour[2] = p.colour[2];
                v[k].colour[3] = 255;
            }
        }
    }
};

// Both sets are built at the first call, whichever is asked for, and kept for later calls. Any
// value but 4000 gets the large set.
renderers &limits(int maxparticles)
{
    static renderers defaults(4000), most(40000);
    return maxparticles == 4000 ? defaults : most;
}

// Index 0 is for 4000, index 1 for 40000. A value still at -1 means that benchmark did not run,
// and main skips it.
long framealloc[2] = { -1, -1 };

void build(benchmark::State &state)
{
    int maxparticles = int(state.range(0));
    renderers &r = limits(maxparticles);
    // Three warm-up frames come first, then ten counted ones. The count is taken before timed, so
    // the harness's own allocations stay out of it. The division rounds down: 25 allocations are
    // stored as 2.
    for(int i = 0; i < 3; i++) r.step();
    long before = allocations;
    for(int i = 0; i < 10; i++) r.step();
    framealloc[maxparticles == 4000 ? 0 : 1] = (allocations - before) / 10;
    timed(state, "build" + std::to_string(maxparticles), [&] { r.step(); });
    state.SetLabel(std::to_string(r.particles) + " particles");
}

void plain(benchmark::State &state)
{
    int maxparticles = int(state.range(0));
    // Sized from the renderers' own totals so that both sides handle equally many particles:
    // 36,800 make 147,200 vertices.
    static plainloop defaults(limits(4000).particles), most(limits(40000).particles);
    plainloop &p = maxparticles == 4000 ? defaults : most;
    timed(state, "plain" + std::to_string(maxparticles), [&] {
        p.write();
        benchmark::DoNotOptimize(p.verts.data());
    });
    state.SetLabel("plain vertex loop");
}
} // namespace

BENCHMARK(build)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(plain)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Set before the benchmarks run, because the plain loop builds its corners from viewright and
    // viewup.
    viewdir = vec3(0, 1, 0);
    viewright = vec3(1, 0, 0);
    viewup = vec3(0, 0, 1);
    gamemillis = 1;
    runbenchmarks(argc, argv);
    for(int m : { 4000, 40000 })
    {
        // These names must match the ones build and plain pass to timed.
        double built = fastesttime("build" + std::to_string(m)), wrote = fastesttime("plain" + std::to_string(m));
        if(built > 0 && wrote > 0)
            printf("maxparticles %d (%ld particles): vertex build %.3f ms, plain loop %.3f ms, ratio %.2f (target at "
                   "most 6)\n",
                   m, limits(m).particles, built * 1e3, wrote * 1e3, built / wrote);
    }
    for(int i = 0; i < 2; i++)
        if(framealloc[i] >= 0)
            printf("heap allocations per frame after warm-up at maxparticles %d: %ld (target 0)\n", i ? 40000 : 4000,
                   framealloc[i]);
    return 0;
}
