// Saving a large generated map (over a million octree nodes) against zlib
// gzip at level 9 of the same uncompressed bytes, in the same run; prints the
// ratio. Both write a file into the same folder. Both are timed in CPU time
// of the process, so that other work on a busy machine does not sway the ratio.
// A save whose vslot compaction renumbers nothing keeps the geometry; the
// ratio of a save that renumbers (and so rebuilds the geometry) is printed
// beside it.
#include "largemap.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"
#include "engine/map/map.h"

#include <zlib.h>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

static std::string home;
static std::vector<char> content;

// The highest vslot index a face of the tree names.
static int highestfacevslot(const cube *block)
{
    int top = -1;
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        if(c.childblock) top = std::max(top, highestfacevslot(c.childblock));
        else for(int k = 0; k < 6; k++) top = std::max(top, int(c.facevslots[k]));
    }
    return top;
}

static void makemap()
{
    if(!home.empty()) return;
    home = largemaphome("qmmapsavebench");
    if(!readmap("large")) abort();
    // The generated map loads no slots: base variants for every index its
    // faces name, so that a variant added past them is one nothing uses.
    for(int top = highestfacevslot(octreeroot); vslots.length() <= top;) vslots.add(new vslot(nullptr, vslots.length()));
    // The peer compresses exactly what the writer writes.
    if(!writemap("saved", false)) abort();
    gzFile f = gzopen((home + "packages/base/saved.ogz").c_str(), "rb");
    std::vector<char> buf(1 << 16);
    int n;
    while((n = gzread(f, buf.data(), unsigned(buf.size()))) > 0) content.insert(content.end(), buf.data(), buf.data() + n);
    gzclose(f);
}

static void zlibgzip(benchmark::State &state)
{
    makemap();
    timed(state, "zlib", [&] {
        gzFile f = gzopen((home + "packages/base/peer.gz").c_str(), "wb9");
        gzwrite(f, content.data(), unsigned(content.size()));
        gzclose(f);
    }, CPUCLOCK);
    state.counters["bytes"] = double(content.size());
}

static void savemap(benchmark::State &state)
{
    makemap();
    timed(state, "map", [&] {
        if(!writemap("saved", false)) state.SkipWithError("save failed");
    }, CPUCLOCK);
}

static void savemaprenumbering(benchmark::State &state)
{
    makemap();
    timed(state, "renumbering", [&] {
        // A variant nothing uses, last in the list: the compaction drops it.
        int count = vslots.length();
        vslots.add(new vslot(nullptr, count));
        vslots.last()->changed = 1;
        if(!writemap("saved", false)) state.SkipWithError("save failed");
        else if(vslots.length() != count) state.SkipWithError("the save renumbered nothing");
    }, CPUCLOCK);
}

BENCHMARK(zlibgzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(savemap)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(savemaprenumbering)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    int status = runmapbenchmark(argc, argv, home, " (CPU time)", "map save", "zlib gzip level 9", "1.2");
    double r = fastesttime("renumbering"), z = fastesttime("zlib");
    if(r > 0 && z > 0) printf("a save that renumbers vslots (and rebuilds the geometry): %.1f ms, ratio %.3f\n", r * 1000, r / z);
    return status;
}
