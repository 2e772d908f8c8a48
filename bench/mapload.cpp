// Reading a large generated map (over a million octree nodes) against zlib
// inflating the same file alone, in the same run; prints the ratio. The map
// is read the way a load reads it, into fresh records, without the scripts
// and the geometry build that follow a load.
//
// The read makes some 300,000 node blocks (over 100 MB): where fresh pages
// are dear (virtual machines), the page faults of that memory can cost more
// than the parse. Run with MALLOC_TRIM_THRESHOLD_=4000000000 to keep the heap
// between loads, as a running program that loads map after map does, and the
// ratio shows the parse itself.
#include "largemap.h"
#include "engine/world/mapfileimpl.h"

#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
        if(!readmapfile("packages/base/large.ogz", *m, MAPREAD_CHECKSUM)) state.SkipWithError("map refused");
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recordfastest("map", s);
        state.counters["nodes"] = double(nodeblocks) * 8;
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
}

BENCHMARK(inflateonly)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(readwhole)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return runmapbenchmark(argc, argv, home, "", "map read", "zlib inflate", "1.5");
}
