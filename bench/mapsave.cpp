// Saving a large generated map (over a million octree nodes) against zlib
// gzip at level 9 of the same uncompressed bytes, in the same run; prints the
// ratio. Both write a file into the same folder. Both are timed in CPU time
// of the process, so that other work on a busy machine does not sway the ratio.
#include "engine/world/world.h"
#include "engine/platform/platform.h"
#include "foundation/stream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

static std::string home;
static std::vector<char> content;
static std::map<std::string, double> best;

static void makemap()
{
    if(!home.empty()) return;
    char tmpl[] = "/tmp/qmmapsavebenchXXXXXX";
    if(!mkdtemp(tmpl)) abort();
    home = std::string(tmpl) + "/";
    std::string cmd = std::string("python3 ") + QM_SOURCE_DIR + "/tools/makemaps.py " + home + " --large 1000000";
    if(system(cmd.c_str())) abort();
    clearsearchdirs();
    setuserdir(home.c_str());
    openlogfile("/dev/null");
    if(!readmap("large")) abort();
    // The peer compresses exactly what the writer writes.
    if(!writemap("saved", false)) abort();
    gzFile f = gzopen((home + "packages/base/saved.ogz").c_str(), "rb");
    std::vector<char> buf(1 << 16);
    int n;
    while((n = gzread(f, buf.data(), unsigned(buf.size()))) > 0) content.insert(content.end(), buf.data(), buf.data() + n);
    gzclose(f);
}

template<class F> static void timed(benchmark::State &state, const std::string &name, F body)
{
    for(auto _ : state)
    {
        std::clock_t start = std::clock();
        body();
        double s = double(std::clock() - start) / CLOCKS_PER_SEC;
        auto it = best.find(name);
        if(it == best.end() || s < it->second) best[name] = s;
    }
}

static void zlibgzip(benchmark::State &state)
{
    makemap();
    timed(state, "zlib", [&] {
        gzFile f = gzopen((home + "packages/base/peer.gz").c_str(), "wb9");
        gzwrite(f, content.data(), unsigned(content.size()));
        gzclose(f);
    });
    state.counters["bytes"] = double(content.size());
}

static void savemap(benchmark::State &state)
{
    makemap();
    timed(state, "map", [&] {
        if(!writemap("saved", false)) state.SkipWithError("save failed");
    });
}

BENCHMARK(zlibgzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(savemap)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto m = best.find("map"), z = best.find("zlib");
    if(m != best.end() && z != best.end())
        printf("\nfastest run (CPU time): map save %.1f ms, zlib gzip level 9 alone %.1f ms, ratio %.3f (target at most 1.2)\n",
               m->second * 1000, z->second * 1000, m->second / z->second);
    if(!home.empty() && system(("rm -rf '" + home + "'").c_str())) fprintf(stderr, "could not remove %s\n", home.c_str());
    return 0;
}
