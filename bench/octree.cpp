// Face visibility over a whole world, as the geometry and merge walks run it:
// neighbour searches that start from the ancestor stack against the same walk
// searching from the root every time. Prints the time ratio at the end.
#include "engine/world/world.h"

#include "benchmain.h"

#include <chrono>
#include <cstdio>
#include <random>

static void makeworld()
{
    static bool made = false;
    if(made) return;
    made = true;
    freechildren(octreeroot);
    octreeroot = newchildren(FACE_EMPTY, MAT_AIR);
    mapscale = 11;
    mapsize = 1 << mapscale;
    std::mt19937 rng(77);
    for(int i = 0; i < 20000; i++)
    {
        int size = 1 << (2 + rng() % 5);
        cube &c = findcube(rng() % mapsize, rng() % (mapsize / 4), rng() % mapsize, size);
        if(c.childblock) continue;
        solidfaces(c);
        // Some slopes among the boxes.
        if(rng() % 3 == 0) c.edgebytes[8 + rng() % 4] = uchar(0x40 + (rng() % 4) * 0x10);
    }
}

static long walk(cube *block, const ivec3 &origin, int size, bool usestack)
{
    long shown = 0;
    if(usestack) pushancestor(block);
    for(int i = 0; i < 8; i++)
    {
        ivec3 p(origin.x + (i & 1) * size, origin.y + ((i >> 1) & 1) * size, origin.z + ((i >> 2) & 1) * size);
        cube &c = block[i];
        if(c.childblock) { shown += walk(c.childblock, p, size / 2, usestack); continue; }
        if(isempty(c)) continue;
        for(int o = 0; o < 6; o++) shown += faceexposed(c, o, p, size, MAT_ALPHA, MAT_ALPHA) != 0;
    }
    if(usestack) popancestor();
    return shown;
}

static void visibility(benchmark::State &state)
{
    makeworld();
    bool usestack = state.range(0) != 0;
    timed(state, usestack ? "stack" : "root", [&] {
        long shown = walk(octreeroot, ivec3(0, 0, 0), mapsize / 2, usestack);
        benchmark::DoNotOptimize(shown);
    });
    state.SetLabel(usestack ? "ancestor stack" : "from the root");
}

BENCHMARK(visibility)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double stack = fastesttime("stack"), root = fastesttime("root");
    if(stack > 0 && root > 0)
        printf("face visibility walk: stack %.2f ms, root %.2f ms, ratio %.3f\n", stack * 1000, root * 1000, stack / root);
    return 0;
}
