// The collision query over a terraced terrain with slopes and material
// volumes: a million seeded queries of bodies of every shape moving along
// short paths, with the clip-plane cache, against the same queries with every
// clip shape rebuilt (the cache made stale before each query). Prints ns per
// query and the ratio.
#include "engine/physics/physics.h"
#include "engine/world/world.h"

#include "benchmain.h"
#include "collisionworld.h"
#include "terraingen.h"

#include <cstdio>
#include <random>
#include <vector>

namespace
{
// What differs between queries; the rest of the body keeps its defaults. The
// queries are read as one stream, kept small so that reading them costs
// little beside the queries themselves.
struct query
{
    vec3 position, dir;
    float yaw, cutoff;
    uchar shape, type;
};

terraingen terrain;
std::vector<query> queries;

// The terrain, a slope on seven column tops in eight, and volumes of water,
// clip, game-clip and noclip laid over it.
void makeworld()
{
    static bool made = false;
    if(made) return;
    made = true;
    terrainsetup setup;
    terrain.build(setup);
    std::mt19937 rng(4321);
    const int cell = setup.cell;
    for(int y = 0; y < setup.depth; y += cell)
        for(int x = 0; x < setup.width; x += cell)
        {
            int h = terrain.height(x, y);
            if(!(rng() % 8)) continue;
            cube &c = findcube(x, y, h - cell, cell);
            if(c.childblock || isempty(c)) continue;
            // Lower one or two top corners of the column's top node.
            static const int topcorners[4] = { 4, 5, 6, 7 };
            int k = topcorners[rng() % 4];
            ivec3 p = cornerbyindex(c, k);
            p.z = int(rng() % 5);
            setcornerbyindex(c, k, p);
            if(rng() % 2)
            {
                int k2 = topcorners[rng() % 4];
                ivec3 p2 = cornerbyindex(c, k2);
                p2.z = int(4 + rng() % 4);
                setcornerbyindex(c, k2, p2);
            }
        }
    static const int materials[4] = { MAT_WATER, MAT_CLIP, MAT_GAMECLIP, MAT_NOCLIP };
    for(int i = 0; i < 400; i++)
    {
        int size = 16 << (rng() % 2), x = int(rng() % (setup.width / size)) * size, y = int(rng() % (setup.depth / size)) * size;
        int z = (terrain.height(x, y) / size) * size;
        cube &c = findcube(x, y, z, size);
        if(c.childblock) continue;
        c.material = ushort(materials[rng() % 4]);
    }
    markcollisionfaces();
    resetclipcache();

    // Bodies moving as movement tests them: 10,000 walkers of every shape
    // and type, each asked about 100 places along a short path near the
    // surface (standing, sunk a little, or just above it), so that successive
    // queries meet the same nodes as a moving body's do.
    std::uniform_real_distribution<float> place(16, float(setup.width - 16)), lift(-3, 4), unit(-1, 1), stride(0.05f, 0.5f);
    static const int types[3] = { ENT_PLAYER, ENT_MONSTER, ENT_CAMERA };
    queries.clear();
    queries.reserve(1000000);
    for(int w = 0; w < 10000; w++)
    {
        query q;
        physbody b;
        b.position = vec3(place(rng), place(rng), 0);
        b.shape = uchar(rng() % 3);
        b.type = uchar(types[rng() % 3]);
        b.yaw = float(rng() % 360);
        vec3 heading(unit(rng), unit(rng), 0);
        heading.normalize();
        float step = stride(rng), height = lift(rng);
        for(int i = 0; i < 100; i++)
        {
            b.position += heading * step;
            b.position.z = terrain.height(int(b.position.x), int(b.position.y)) + b.eyeheight + height;
            switch(i % 3)
            {
                case 0: q.dir = heading; break;
                case 1: q.dir = vec3(0, 0, -1); break;
                default: q.dir = vec3(0, 0, 0); break;
            }
            q.cutoff = i % 2 ? 0 : 0.5f;
            q.position = b.position;
            q.yaw = b.yaw;
            q.shape = b.shape;
            q.type = b.type;
            queries.push_back(q);
        }
    }
}

long runqueries(bool rebuild)
{
    physbody body;
    long free = 0;
    for(const query &q : queries)
    {
        body.position = q.position;
        body.yaw = q.yaw;
        body.shape = q.shape;
        body.type = q.type;
        if(rebuild) resetclipcache();
        free += collisiontest(body, q.dir, q.cutoff, false);
    }
    return free;
}

long cachedfree = -1, rebuiltfree = -2;

void collide(benchmark::State &state)
{
    makeworld();
    bool rebuild = state.range(0) != 0;
    timed(state, rebuild ? "rebuilt" : "cached", [&] {
        long free = runqueries(rebuild);
        (rebuild ? rebuiltfree : cachedfree) = free;
        benchmark::DoNotOptimize(free);
    }, CPUCLOCK);
    state.SetLabel(rebuild ? "every clip shape rebuilt" : "clip-plane cache");
}
} // namespace

BENCHMARK(collide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double cached = fastesttime("cached"), rebuilt = fastesttime("rebuilt");
    if(cached > 0 && rebuilt > 0)
    {
        double n = double(queries.size());
        printf("collision query: cached %.1f ns, rebuilt %.1f ns per query, ratio %.3f (target at most 0.5)\n",
               cached * 1e9 / n, rebuilt * 1e9 / n, cached / rebuilt);
        if(cachedfree != rebuiltfree) printf("the two runs disagree: %ld against %ld free\n", cachedfree, rebuiltfree);
    }
    return 0;
}
