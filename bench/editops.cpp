// The cube operations over a 64 x 64 x 64 region subdivided down to unit
// cubes (8 x 8 x 8 cells of 8, each a subtree of 585 nodes), each beside a
// deep copy of the nodes it works on, in one run: a face push on the top
// layer, a quarter turn of the whole block, and an undo step (the snapshot
// before an edit, then the undo that snapshots the redo step and restores).
// The edits include the rebuild of the changed region's geometry (client
// memory, no GL), which a copy does not: the rebuild of the same box on the
// edited world is timed after each edit, in the same iteration, and the
// ratio is printed with it and without it (the tree work, which the target
// of at most 3 is for). The two are subtracted from one iteration, that of
// the fastest edit; when the rebuild took as long as the edit, the tree
// work is not measurable that way and the row says so. Times are the
// process's CPU time.
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

#include "benchmain.h"

#include <ctime>
#include <string>
#include <cstdio>

namespace
{
const ivec3 REGION(64, 64, 64);
const int REGIONSIZE = 64, GRID = 8;

// A 1024 world, empty but for the region: unit cubes, every seventh empty.
void makeregion()
{
    freechildren(octreeroot);
    octreeroot = newchildren(FACE_EMPTY, 0);
    mapscale = 10;
    mapsize = 1 << mapscale;
    for(int z = 0; z < REGIONSIZE; z++)
        for(int y = 0; y < REGIONSIZE; y++)
            for(int x = 0; x < REGIONSIZE; x++)
            {
                cube &c = findcube(REGION.x + x, REGION.y + y, REGION.z + z, 1);
                if((x + y + z) % 7) solidfaces(c);
            }
    rebuildgeometry(false);
}

selinfo regionselection()
{
    int n = REGIONSIZE / GRID;
    selinfo sel = { 0, 0, 2 * n, 0, 2 * n, REGION, ivec3(n, n, n), GRID, 5 };
    return sel;
}

// Deep copies of the cells of sel, then freed.
void copycells(const selinfo &sel)
{
    static volatile int64_t copied = 0;
    cubeblock *b = newcubeblock(sel, -sel.grid);
    if(!b) return;
    copied = copied + b->cells();
    freecubeblock(b);
}

// CPU seconds: the machine may be busy.
double cpunow() { return double(std::clock()) / CLOCKS_PER_SEC; }

// Times op on a fresh region each iteration; then, as rebuild, the
// invalidation and rebuild of the box op changed once more, on the world op
// left: what op spent on geometry rather than on the tree. The rebuild kept
// is the one of the iteration whose op was fastest, so that the two
// subtract.
template<class F> void timedop(benchmark::State &state, const std::string &name, F op, const selinfo *changed = nullptr)
{
    for(auto _ : state)
    {
        state.PauseTiming();
        makeregion();
        state.ResumeTiming();
        double start = cpunow();
        op();
        double optime = cpunow() - start, best = fastesttime(name);
        recordfastest(name, optime);
        if(!changed) continue;
        start = cpunow();
        markchanged(*changed);
        double rebuild = cpunow() - start;
        if(best <= 0 || optime < best) fastest()[name + "rebuild"] = rebuild;
    }
}

selinfo toplayer()
{
    selinfo sel = regionselection();
    sel.o.z += (sel.s.z - 1) * sel.grid;
    sel.s.z = 1;
    return sel;
}

void facepush(benchmark::State &state)
{
    selinfo changed = toplayer();
    timedop(state, "push", [] {
        selinfo sel = regionselection();
        applyface(1, 0, sel, false);
    }, &changed);
}

void facepushcopy(benchmark::State &state)
{
    timedop(state, "pushcopy", [] { copycells(toplayer()); });
}

void rotation(benchmark::State &state)
{
    selinfo changed = regionselection();
    timedop(state, "rotate", [] {
        selinfo sel = regionselection();
        applyrotate(1, sel, false);
    }, &changed);
}

void blockcopy(benchmark::State &state)
{
    timedop(state, "copy", [] { copycells(regionselection()); });
}

void undostep(benchmark::State &state)
{
    editing = 1;
    setintvar("undomegs", 100);
    selinfo changed = regionselection();
    timedop(state, "undo", [] {
        editsel = regionselection();
        forcenewundo();
        recordselectionundo();
        undoedit();
        trimundos(0);
    }, &changed);
    editing = 0;
}

BENCHMARK(facepush)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(facepushcopy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(rotation)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(blockcopy)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(undostep)->Unit(benchmark::kMillisecond)->Iterations(4);
} // namespace

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    struct
    {
        const char *what, *op, *peer, *rebuild;
    } rows[] = { { "face push", "push", "pushcopy", "pushrebuild" }, { "quarter turn", "rotate", "copy", "rotaterebuild" },
                 { "undo step", "undo", "copy", "undorebuild" } };
    for(const auto &r : rows)
    {
        double op = fastesttime(r.op), peer = fastesttime(r.peer), rebuild = fastesttime(r.rebuild);
        if(op <= 0 || peer <= 0) continue;
        printf("%s: %.2f ms CPU, deep copy of its nodes %.2f ms, ratio %.2f", r.what, op * 1000, peer * 1000, op / peer);
        if(rebuild > 0)
        {
            printf("; less its region's rebuild in the same iteration (%.2f ms): ", rebuild * 1000);
            if(op > rebuild) printf("%.2f ms, ratio %.2f (target at most 3)", (op - rebuild) * 1000, (op - rebuild) / peer);
            else printf("not measurable (the rebuild alone took as long)");
        }
        printf("\n");
    }
    return 0;
}
