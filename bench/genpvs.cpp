// PVS generation on worker threads: "genpvs 32" on the generated benchmark
// map of tools/makemaps.py (floors of rooms joined by corridors and
// doorways, with water at two heights and a waterfall), first with
// pvsthreads 1, then with 8. The two results must be the same cell for cell
// before the times count. Besides the wall times it prints the process's
// CPU time of each run: when the eight threads spend about the single
// thread's CPU time, a ratio below the core count comes from cores other
// programs were using, not from the generation.
//
// Target: a ratio of at least 6.5 on a machine with 8 or more cores (at
// least 0.8 times the core count on fewer), counting the cores the process
// may run on (taskset narrows them).
#include "engine/visibility/pvsimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "foundation/stream.h"

#include "benchmain.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{
// Each view cell's place and its entry's bytes.
void collect(const viewcellnode *n, int x, int y, int z, int half, std::vector<std::string> &out)
{
    for(int i = 0; i < 8; i++)
    {
        int cx = x + (i & 1 ? half : 0), cy = y + (i & 2 ? half : 0), cz = z + (i & 4 ? half : 0);
        if(!(n->leafmask & (1 << i)))
        {
            collect(n->children[i].node, cx, cy, cz, half / 2, out);
            continue;
        }
        int index = n->children[i].index;
        if(index < 0) continue;
        const pvsentry &e = pvsentries[index];
        std::string s = std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(cz) + " " + std::to_string(half) + ":";
        s.append(reinterpret_cast<const char *>(pvsbytes.data + e.offset), size_t(e.length));
        out.push_back(s);
    }
}

// Wall seconds of one generation; its CPU seconds in cpu.
double generate(int threads, std::vector<std::string> &cells, double &cpu)
{
    pvsthreads = threads;
    double cpustart = cpuseconds();
    auto start = std::chrono::steady_clock::now();
    evalint("genpvs 32");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = cpuseconds() - cpustart;
    cells.clear();
    if(viewcelltree) collect(viewcelltree, 0, 0, 0, mapsize / 2, cells);
    return seconds;
}
}

int main()
{
    std::string home = maketempfolder("qmgenpvsbench");
    if(home.empty()) return 1;
    std::string cmd = std::string("python3 ") + QM_SOURCE_DIR + "/tools/makemaps.py " + home + " --pvsbench";
    if(system(cmd.c_str())) return 1;
    clearsearchdirs();
    setuserdir(home.c_str());
    openlogfile("/dev/null");
    bool loaded = readmap("pvsbench");
    removefolder(home);
    if(!loaded)
    {
        printf("the benchmark map does not load\n");
        return 1;
    }
    std::vector<std::string> one, eight;
    double cpu1, cpu8;
    double t1 = generate(1, one, cpu1);
    int unique = getnumpvs();
    double t8 = generate(8, eight, cpu8);
    if(one.empty() || one != eight || getnumpvs() != unique)
    {
        printf("pvsthreads 1 and 8 give different results (%d and %d view cells)\n", int(one.size()), int(eight.size()));
        return 1;
    }
    int cores = processorcount();
    double target = cores >= 8 ? 6.5 : 0.8 * cores;
    printf("genpvs 32: %d view cells, %d unique, %d water planes\n", int(one.size()), unique, numwaterplanes);
    printf("pvsthreads 1: %.2f s, %.0f cells/s, %.2f s CPU\n", t1, one.size() / t1, cpu1);
    printf("pvsthreads 8: %.2f s, %.0f cells/s, %.2f s CPU (%.1f cores busy on average)\n", t8, eight.size() / t8, cpu8, cpu8 / t8);
    printf("ratio %.2f on %d cores (target at least %.1f)\n", t1 / t8, cores, target);
    return 0;
}
