// Decals and blob shadows over a generated terraced terrain: 1,000 decal
// placements against the face walk alone over the same boxes (polygons made,
// nothing cut or stored), and a cached blob shadow against building the same
// blob. Prints both ratios.
#include "engine/effects/blobsimpl.h"
#include "engine/world/world.h"
#include "engine/effects/decalsimpl.h"
#include "engine/effects/worldfacesimpl.h"
#include "engine/platform/platform.h"

#include "benchmain.h"
#include "terraingen.h"

#include <cstdio>
#include <random>
#include <vector>

namespace
{
terraingen terrain;
// The places on the surface that both benchmarks use, 1,000 once makeworld has run.
std::vector<vec3> points;

// Every leaf has all its faces tested when their polygons are made.
void markleaves(cube *c, int size)
{
    for(int i = 0; i < 8; i++)
    {
        if(c[i].childblock) markleaves(c[i].childblock, size / 2);
        else c[i].visibility = 0xC0;
    }
}

void makeworld()
{
    // Every benchmark run calls this before its timed part; a second pass would append another
    // 1,000 points and upset the figures per round.
    static bool made = false;
    if(made) return;
    made = true;
    terrainsetup setup;
    setup.width = setup.depth = 512;
    setup.cell = 8;
    terrain.build(setup);
    markleaves(octreeroot, mapsize / 2);
    std::mt19937 rng(2468);
    for(int i = 0; i < 1000; i++)
    {
        // Gives 16 to 495, so a box reaching RADIUS to each side stays inside the 512-wide
        // terrain.
        int x = 16 + int(rng() % 480), y = 16 + int(rng() % 480);
        points.push_back(vec3(float(x) + 0.5f, float(y) + 0.5f, float(terrain.height(x, y))));
    }
    maxdecaltris = 16384;
    allocdecalbuffers();
    blobstattris = 65536;
    initblobs(-1, false);
}

// Shared by placedecal and the bare walk's boxes, so that both work on the same stretch of
// terrain.
const float RADIUS = 8;

// The filter walkboxfaces takes for material surfaces: accepts turns nothing down, leaving the box
// test alone to decide.
struct anyglass
{
    vec3 low, high;
    bool accepts(int) const { return true; }
    bool inbox(const matsurface &m) const { return matsurfaceinbox(m, low, high); }
};

long walkonly()
{
    long polygons = 0;
    int r = int(RADIUS);
    for(const vec3 &p : points)
    {
        // The conversion to int drops the half: a point at x = 20.5 gives a box from 12 to 28.
        ivec3 bbmin(int(p.x) - r, int(p.y) - r, int(p.z) - r), bbsize(2 * r, 2 * r, 2 * r);
        anyglass glass = { vec3(bbmin), vec3(bbmin) + vec3(bbsize) };
        auto consume = [&](const facecandidate &f)
        {
            facepoly poly;
            // Counts only the faces that yield a polygon. The count is returned so that the caller
            // can keep the compiler from dropping the work.
            if(facepolygon(f, poly)) polygons++;
        };
        walkboxfaces(bbmin, bbsize, glass, consume);
    }
    return polygons;
}

void place()
{
    for(const vec3 &p : points) placedecal(2, p, vec3(0, 0, 1), RADIUS, 255, 255, 255, 0);
    // Emptied each round so that reports do not pile up over the 20 rounds.
    effectreports.setsize(0);
}

void decalplace(benchmark::State &state)
{
    makeworld();
    bool full = state.range(0) != 0;
    timed(state, full ? "placed" : "walked", [&] {
        if(full) place();
        else benchmark::DoNotOptimize(walkonly());
    }, CPUCLOCK);
    state.SetLabel(full ? "placedecal" : "face walk and polygons only");
}

void blobdraw(benchmark::State &state)
{
    makeworld();
    // The building run is registered first. If the cached run is selected alone, its first round
    // may have to build the blobs, but only the fastest round counts.
    bool cached = state.range(0) != 0;
    timed(state, cached ? "cachedblob" : "builtblob", [&] {
        if(!cached)
        {
            // Each round finds every blob stale.
            elapsedmillis++;
            // The clock moves before and after this call, so its millisecond is shared neither
            // with the blobs of the last round nor with those built next: from 1000, it runs at
            // 1001 and the blobs are built at 1002.
            staleblobs();
            elapsedmillis++;
        }
        for(const vec3 &p : points) benchmark::DoNotOptimize(findblob(0, vec3(p.x, p.y, p.z + 4), 6, 1));
    }, CPUCLOCK);
    state.SetLabel(cached ? "blob from the cache" : "blob built");
}
} // namespace

BENCHMARK(decalplace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(blobdraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    elapsedmillis = 1000;
    runbenchmarks(argc, argv);
    // A run that was not selected gives 0, and its line is then left out.
    double walked = fastesttime("walked"), placed = fastesttime("placed");
    if(walked > 0 && placed > 0)
        printf("1,000 decals: placed %.3f ms, face walk alone %.3f ms, ratio %.2f (target at most 3)\n", placed * 1e3,
               walked * 1e3, placed / walked);
    // These times cover one blob per point, so they are divided by the number of points: 0.002 s a
    // round is 2 us per blob.
    double cached = fastesttime("cachedblob"), built = fastesttime("builtblob");
    if(cached > 0 && built > 0)
        printf("blob shadows: cached %.1f us, built %.1f us per blob, ratio %.3f (target at most 0.1)\n",
               cached * 1e6 / double(points.size()), built * 1e6 / double(points.size()), cached / built);
    return 0;
}
