// Rays through a large generated map (a world of 65536 evenly subdivided,
// its leaves a mix of empty, solid and shaped nodes): a million seeded rays
// in the modes of effects (16), weapons (23) and the aim point (48), against
// a naive march that looks up the leaf every 0.05 units (on 10,000 of the
// rays, stopping at the first leaf that is not empty). Prints rays per
// second, the time per ray against the march's, and how often the two
// agree within 0.2 where the walk stopped in an entirely solid leaf.
// Target: ratio at most 0.05.
//
// Then shadow rays over the same map on 1, 2, 4 and 8 threads, each with
// its own clip cache: prints the speed-up over one thread (target at least
// 3.2 on 4; it needs 4 idle cores).
#include "largemap.h"
#include "engine/physics/physics.h"
#include "engine/map/mapfileimpl.h"
#include "engine/world/world.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
struct ray
{
    vec3 o, dir;
    int mode;
};

std::string home;
std::vector<ray> rays;
const int RAYS = 1000000, MARCHED = 10000, SHADOWRAYS = 1000000;

double threadcpu()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void loadworld()
{
    home = largemaphome("qmraybench");
    mapcontents *m = new mapcontents;
    if(!readmapfile("packages/base/large.ogz", *m, MAPREAD_CHECKSUM)) abort();
    octreeroot = m->root;
    m->root = nullptr;
    mapsize = m->header.worldsize;
    for(mapscale = 0; (1 << mapscale) < mapsize; mapscale++) {}
    delete m;
    resetclipcache();

    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> coord(0, float(mapsize)), unit(-1, 1);
    static const int modes[3] = { RAY_GLASS, RAY_ALPHA | RAY_GLASS, RAY_GLASS | RAY_SKIPFIRST };
    rays.resize(RAYS);
    for(int i = 0; i < RAYS; i++)
    {
        ray &r = rays[i];
        r.o = vec3(coord(rng), coord(rng), coord(rng));
        do r.dir = vec3(unit(rng), unit(rng), unit(rng));
        while(r.dir.magnitude() < 0.1f);
        r.dir.normalize();
        r.mode = modes[i % 3];
    }
}

// The leaf at p, or null outside the world.
const cube *leafat(const vec3 &p, int &size)
{
    if(!(p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < mapsize && p.y < mapsize && p.z < mapsize)) return nullptr;
    int x = int(p.x), y = int(p.y), z = int(p.z);
    const cube *c = &octreeroot[octaindex(x, y, z, mapscale - 1)];
    size = mapsize / 2;
    while(c->childblock)
    {
        size /= 2;
        c = &c->childblock[octaindex(x, y, z, __builtin_ctz(uint(size)))];
    }
    return c;
}

// Distance to the first point in a leaf that is not empty, -1 when the
// march leaves the world; solid tells whether that leaf is entirely solid.
float march(const ray &r, bool &solid)
{
    for(float t = 0;; t += 0.05f)
    {
        int size;
        const cube *c = leafat(r.o + r.dir * t, size);
        if(!c) return -1;
        if(!isempty(*c))
        {
            solid = isentirelysolid(*c);
            return t;
        }
    }
}
} // namespace

int main()
{
    loadworld();

    double start = now();
    double sum = 0;
    for(const ray &r : rays) sum += castray(r.o, r.dir, 0, r.mode);
    double walk = (now() - start) / RAYS;

    int compared = 0, agree = 0;
    start = now();
    for(int i = 0; i < MARCHED; i++)
    {
        const ray &r = rays[i];
        bool solid = false;
        float m = march(r, solid);
        sum += m;
        // Compared where both stop in an entirely solid leaf (skip-first rays
        // starting in one are passed over by the walk).
        if(m <= 0 || !solid) continue;
        compared++;
        if(fabsf(castray(r.o, r.dir, 0, r.mode) - m) <= 0.2f) agree++;
    }
    double naive = (now() - start) / MARCHED;

    printf("rays: %.0f per second (%.2f us each), naive march %.1f us each, ratio %.4f (target at most 0.05)\n", 1 / walk, walk * 1e6,
           naive * 1e6, walk / naive);
    printf("stops in solid leaves: %d of %d within 0.2 of the march\n", agree, compared);

    // Each thread count runs three times; the fastest run counts. Beside the
    // wall-clock speed-up, the threads' own processor time against one
    // thread's shows what the threads cost each other (shared caches and
    // memory): N times that efficiency is the speed-up on N idle cores.
    double one = 0, onecpu = 0;
    for(int threads : { 1, 2, 4, 8 })
    {
        double took = 1e30, cpu = 1e30;
        for(int run = 0; run < 3; run++)
        {
            start = now();
            std::vector<std::thread> workers;
            std::vector<double> sums(threads), cpus(threads);
            for(int w = 0; w < threads; w++)
                workers.emplace_back([&, w] {
                    clipcache *cache = newlocalclipcache();
                    resetlocalclipcache(*cache);
                    double s = 0, cpustart = threadcpu();
                    for(int i = w; i < SHADOWRAYS; i += threads)
                        s += castshadowraycached(*cache, rays[i].o, rays[i].dir, 1e16f, RAY_SHADOW | RAY_SKYTEX, nullptr);
                    cpus[w] = threadcpu() - cpustart;
                    sums[w] = s;
                    freelocalclipcache(cache);
                });
            for(std::thread &t : workers) t.join();
            took = std::min(took, now() - start);
            double total = 0;
            for(int w = 0; w < threads; w++)
            {
                sum += sums[w];
                total += cpus[w];
            }
            cpu = std::min(cpu, total);
        }
        if(threads == 1)
        {
            one = took;
            onecpu = cpu;
        }
        printf("shadow rays on %d thread%s: %.0f per second, speed-up %.2f, processor-time efficiency %.2f (%.2f on idle cores)%s\n",
               threads, threads > 1 ? "s" : "", SHADOWRAYS / took, one / took, onecpu / cpu, threads * onecpu / cpu,
               threads == 4 ? " (target at least 3.2)" : "");
    }
    if(sum == 12345) printf("\n");
    removefolder(home);
    return 0;
}
