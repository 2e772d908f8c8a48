// Merging a region's material surfaces: 65,536 unit water tops of one plane
// (the square tree) and 65,536 unit side faces of one plane (rectangles),
// each against sorting the same records alone with sortrange in the same
// run. Prints both ratios (target: at most 3).
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include "benchmain.h"

#include <algorithm>
#include <random>
#include <vector>

namespace
{
enum { SIDE = 256 };

// The unit faces of a SIDE x SIDE square of one plane, shuffled.
std::vector<matsurface> makefaces(int orient)
{
    std::vector<matsurface> faces;
    int d = orient >> 1;
    for(int c = 0; c < SIDE; c++)
        for(int r = 0; r < SIDE; r++)
        {
            matsurface m = {};
            m.o[d] = 100;
            m.o[columnaxis[d]] = 256 + c;
            m.o[rowaxis[d]] = 512 + r;
            m.csize = m.rsize = 1;
            m.material = MAT_WATER;
            m.orient = uchar(orient);
            faces.push_back(m);
        }
    std::mt19937 rng(65536);
    std::shuffle(faces.begin(), faces.end(), rng);
    return faces;
}

// The order mergematsurfs sorts by.
bool surfaceorder(const matsurface &x, const matsurface &y)
{
    if(x.material != y.material) return x.material < y.material;
    if(x.orient != y.orient) return x.orient > y.orient;
    return x.o[x.orient >> 1] < y.o[y.orient >> 1];
}

const char *const kinds[2] = { "tops", "sides" };

void merge(benchmark::State &state)
{
    int kind = int(state.range(0));
    std::vector<matsurface> input = makefaces(kind ? 1 : 5), work(input.size());
    int kept = 0;
    timed(state, std::string("merge") + kinds[kind], [&] {
        std::copy(input.begin(), input.end(), work.begin());
        kept = mergematsurfs(work.data(), int(work.size()));
        benchmark::ClobberMemory();
    }, CPUCLOCK);
    if(kept != 1) state.SkipWithError("the faces did not merge into one record");
}

void sortalone(benchmark::State &state)
{
    int kind = int(state.range(0));
    std::vector<matsurface> input = makefaces(kind ? 1 : 5), work(input.size());
    timed(state, std::string("sort") + kinds[kind], [&] {
        std::copy(input.begin(), input.end(), work.begin());
        sortrange(work.data(), work.data() + work.size(), surfaceorder);
        benchmark::ClobberMemory();
    }, CPUCLOCK);
}

// Interleaved so that both sides see the same machine load.
BENCHMARK(sortalone)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(merge)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(sortalone)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(merge)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
}

int main(int argc, char **argv)
{
    mapscale = 10;
    mapsize = 1 << mapscale;
    optmats = vertwater = 1;
    runbenchmarks(argc, argv);
    printf("\nfastest run in CPU time, merge / sort alone (target: at most 3):\n");
    for(const char *kind : kinds)
    {
        double m = fastesttime(std::string("merge") + kind), s = fastesttime(std::string("sort") + kind);
        if(m <= 0 || s <= 0) continue;
        printf("  %-5s: merge %7.2f ms, sort %7.2f ms, ratio %.2f\n", kind, m * 1000, s * 1000, m / s);
    }
    return 0;
}
