// The edit pace's cost model against the time edits take: each edit of a
// shipped map (twinforts) and of a world grown as a mapper could grow it
// inside the pace (a world of 1024 whose slabs were deleted at grid 1, some
// million blocks), run as a received edit runs (the walk, the change and the
// rebuild of its geometry, client memory, no GL), with the cost the pace
// counts for it (editcost, wholeworldcost, newmapcost) and the microseconds
// of one unit of that cost. The units should stay near or above the time they stand
// for: an edit that costs much and counts little is what the pace misses.
// Times are the process's CPU time.
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

#include "benchmain.h"

#include <cstdio>
#include <functional>
#include <string>

namespace
{
struct row
{
    std::string what;
    double ms;
    long long cost;
};
std::vector<row> rows;

selinfo box(const ivec3 &o, const ivec3 &s, int grid)
{
    selinfo sel = { 0, 0, 0, 0, 0, o, s, grid, 5 };
    return sel;
}

// Times op once, with the cost counted just before it.
void measure(const std::string &what, long long cost, const std::function<void()> &op)
{
    double start = cpuseconds();
    op();
    rows.push_back({ what, (cpuseconds() - start) * 1000, cost });
}

long long costof(const selinfo &sel) { return editcost(sel, 1LL << 50); }

void editsof(const std::string &world)
{
    int half = mapsize / 2;
    selinfo all = box(ivec3(0, 0, 0), ivec3(2, 2, 2), half);
    int tex = 2;
    measure(world + ": texture of the whole world at grid " + std::to_string(half), costof(all), [&] {
        selinfo s = all;
        applytex(tex++, 0, s, false);
    });
    measure(world + ": material of the whole world", costof(all), [&] {
        selinfo s = all;
        applymaterial(0, -1, s, false);
    });
    measure(world + ": flip of the whole world", costof(all), [&] {
        selinfo s = all;
        applyflip(s, false);
    });
    selinfo spin = box(ivec3(0, 0, 0), ivec3(64, 64, 32), 8);
    for(int i = 0; i < 3; i++)
        measure(world + ": texture of 512x512x256 at grid 8, notch " + std::to_string(i + 1), costof(spin), [&] {
            selinfo s = spin;
            applytex(tex++, 0, s, false);
        });
    selinfo cell = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8);
    for(int i = 0; i < 3; i++)
        measure(world + ": texture of one cell at grid 8", costof(cell), [&] {
            selinfo s = cell;
            applytex(tex++, 0, s, false);
        });
    measure(world + ": texture replace", wholeworldcost(), [&] {
        selinfo s = all;
        applyreplace(tex - 1, tex, false, s, false);
    });
    measure(world + ": remip", wholeworldcost(), [&] { remipall(false); });
}

void run(benchmark::State &state)
{
    for(auto _ : state)
    {
        rows.clear();
        if(!readmap("twinforts")) state.SkipWithError("twinforts does not load");
        printf("twinforts: %d blocks\n", worldblocks());
        editsof("twinforts");
        printf("twinforts after its edits: %d blocks\n", worldblocks());
        measure("twinforts: new map", newmapcost(), [] { blankmap(10, true, nullptr, false); });

        // A mapper's steps on a world of 1024, solid below 512: the top face
        // pushed and pulled at grids 16, 8 and 1.
        for(int grid : { 16, 8, 1 })
            for(int i = 0; i < 3; i++)
            {
                selinfo top = { 0, 0, 2 * (1024 / grid), 0, 2 * (1024 / grid), ivec3(0, 0, 512 - grid), ivec3(1024 / grid, 1024 / grid, 1), grid, 5 };
                selinfo layer = top;
                layer.s.z = 1;
                measure("blank: top face pushed at grid " + std::to_string(grid), costof(layer), [&] {
                    selinfo s = top;
                    applyface(i % 2 ? -1 : 1, 0, s, false);
                });
            }
        // A mapper's copy of the lower half at grid 8, pasted twice above it
        // and deleted again.
        {
            selinfo lower = { 0, 0, 256, 0, 256, ivec3(0, 0, 0), ivec3(128, 128, 64), 8, 5 };
            selinfo upper = lower;
            upper.o.z = 512;
            editclipboard *clip = nullptr;
            measure("blank: copy of the lower half at grid 8", costof(lower), [&] {
                selinfo s = lower;
                applycopy(clip, s, false);
            });
            for(int i = 0; i < 2; i++)
            {
                selinfo pastebox = upper;
                measure("blank: paste of it as the upper half", costof(pastebox) + 8 * storedblocks(*clip->copy), [&] {
                    selinfo s = upper;
                    applypaste(clip, s, false);
                });
            }
            measure("blank: delete of the upper half", costof(upper), [&] {
                selinfo s = upper;
                applydelete(s, false);
            });
            freeeditbuffer(clip);
        }
        blankmap(10, true, nullptr, false);
        for(int i = 0; i < 3; i++)
        {
            selinfo spin = box(ivec3(0, 0, 256), ivec3(64, 64, 32), 8);
            measure("blank: texture of 512x512x256 at grid 8 across the floor", costof(spin), [&] {
                selinfo s = spin;
                applytex(5 + i, 0, s, false);
            });
        }

        // A world of 1024, solid below 512, with slabs deleted at grid 1.
        blankmap(10, true, nullptr, false);
        for(int i = 0; i < 6; i++)
        {
            selinfo slab = box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1);
            long long cost = costof(slab);
            measure("grown: slab delete at grid 1", cost, [&] { applydelete(slab, false); });
        }
        printf("grown: %d blocks\n", worldblocks());
        selinfo layer = box(ivec3(0, 0, 100), ivec3(1024, 1024, 1), 1);
        measure("grown: texture of a grid-1 slab", costof(layer), [&] {
            selinfo s = layer;
            applytex(3, 0, s, false);
        });
        editsof("grown");
        printf("grown after its edits: %d blocks\n", worldblocks());
        measure("grown: new map after its remip", newmapcost(), [] { blankmap(10, true, nullptr, false); });
        // A new map over the grown world as it was before its remip.
        for(int i = 0; i < 6; i++)
        {
            selinfo slab = box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1);
            applydelete(slab, false);
        }
        printf("grown again: %d blocks\n", worldblocks());
        measure("grown: new map", newmapcost(), [] { blankmap(10, true, nullptr, false); });
    }
}

BENCHMARK(run)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    addsearchdir(QM_SOURCE_DIR);
    openlogfile("/dev/null");
    runbenchmarks(argc, argv);
    for(const row &r : rows)
        printf("%-60s %9.2f ms  cost %10lld  %.3f us a unit\n", r.what.c_str(), r.ms, r.cost, r.cost ? r.ms * 1000 / r.cost : 0.0);
    return 0;
}
