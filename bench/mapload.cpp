// Reading a large generated map (over a million octree nodes) against zlib
// inflating the same file alone, in the same run; prints the ratio. The map
// is read the way a load reads it, into fresh records, without the scripts
// and the geometry build that follow a load.
//
// The read makes some 300,000 node blocks (over 100 MB), which come from
// the world's pool of node slabs: the first load takes them fresh from the
// system, the loads after it find them freed by the one before, as a running
// program that loads map after map does. The first load's ratio is printed
// too. Last, the geometry build of the installed map against the read (the
// rest of a client's map load; target at most 5).
#include "largemap.h"
#include "engine/map/mapfileimpl.h"
#include "engine/world/world.h"
#include "engine/map/map.h"

#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

static std::string home, mappath;

static void makemap()
{
    if(!home.empty()) return;
    home = largemaphome("qmmapbench");
    mappath = home + "packages/base/large.ogz";
}

static void inflateonly(benchmark::State &state)
{
    makemap();
    std::vector<char> buf(1 << 16);
    timed(state, "zlib", [&] {
        gzFile f = gzopen(mappath.c_str(), "rb");
        size_t total = 0;
        int n;
        while((n = gzread(f, buf.data(), unsigned(buf.size()))) > 0) total += size_t(n);
        gzclose(f);
        benchmark::DoNotOptimize(total);
    });
}

static void readwhole(benchmark::State &state)
{
    makemap();
    for(auto _ : state)
    {
        // Freeing the records is the next load's business: not timed.
        mapcontents *m = new mapcontents;
        auto start = std::chrono::steady_clock::now();
        std::clock_t cpustart = std::clock();
        if(!readmapfile("packages/base/large.ogz", *m, MAPREAD_CHECKSUM)) state.SkipWithError("map refused");
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recordfastest("map cpu", double(std::clock() - cpustart) / CLOCKS_PER_SEC);
        recordfastest("map", s);
        if(fastesttime("first") <= 0) recordfastest("first", s);
        state.counters["nodes"] = double(nodeblocks) * 8;
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
}

static void buildgeometryafterread(benchmark::State &state)
{
    makemap();
    if(!readmap("large")) state.SkipWithError("map refused");
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        std::clock_t cpustart = std::clock();
        rebuildgeometry(true);
        recordfastest("geometry", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        recordfastest("geometry cpu", double(std::clock() - cpustart) / CLOCKS_PER_SEC);
        // The same without the full rebuild's extras (environment maps,
        // texture loads, particle emitters), as a save's rebuild runs it.
        start = std::chrono::steady_clock::now();
        rebuildgeometry(false);
        recordfastest("vertices", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

BENCHMARK(inflateonly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(readwhole)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(buildgeometryafterread)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    int status = runmapbenchmark(argc, argv, home, "", "map read", "zlib inflate", "1.5");
    double first = fastesttime("first"), z = fastesttime("zlib"), m = fastesttime("map"), g = fastesttime("geometry");
    if(first > 0 && z > 0) printf("first load: map read %.1f ms, ratio %.3f\n", first * 1000, first / z);
    if(g > 0 && m > 0) printf("geometry build of the map %.1f ms, %.2f times the read (target at most 5)\n", g * 1000, g / m);
    double gc = fastesttime("geometry cpu"), mc = fastesttime("map cpu");
    if(gc > 0 && mc > 0) printf("in CPU time: geometry build %.1f ms, read %.1f ms, %.2f times\n", gc * 1000, mc * 1000, gc / mc);
    double v = fastesttime("vertices");
    if(v > 0 && m > 0) printf("the same without the full rebuild's extras %.1f ms, %.2f times the read\n", v * 1000, v / m);
    return status;
}
