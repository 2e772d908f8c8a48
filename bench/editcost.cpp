// The count of an edit (editopcost, from its message alone) against the time
// the edit takes a receiver: each edit of a shipped map (twinforts), of a
// blank world of 1024 and of a world grown as a mapper could grow it (a
// world of 1024 whose slabs were deleted at grid 1, some million blocks),
// run as a received edit runs (client memory, no GL): the change of the
// octree at once, and apart from it the deferred rebuild of the geometry of
// the regions it changed, all of it at once (finishpendingrebuild; the
// frames run it in slices, bench_editrebuild times those). Each row gives
// the count and the microseconds a unit of each part; the edit pace
// (EDITSHAREDBURST, EDITSHAREDRATE in engine/editor/editor.h) is chosen
// from the slow end of the change, and the rebuild keeps its own share of
// the receiver's clock. A whole-world edit (a texture replace, a remip, a
// new map) rebuilds at once: its row's change includes its rebuild, and the
// remip's parts are also timed apart. Times are the process's CPU time.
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
    double change, rebuild; // milliseconds
    long long count;
};
std::vector<row> rows;

selinfo box(const ivec3 &o, const ivec3 &s, int grid)
{
    selinfo sel = { 0, 0, 0, 0, 0, o, s, grid, 5 };
    return sel;
}

// Times op once (the octree change of a received edit), then the rebuild
// it left waiting, with the count of its message.
void measure(const std::string &what, long long count, const std::function<void()> &op)
{
    double start = cpuseconds();
    op();
    double changed = cpuseconds();
    finishpendingrebuild();
    rows.push_back({ what, (changed - start) * 1000, (cpuseconds() - changed) * 1000, count });
}

long long countof(int op, const selinfo &sel, long long clipcells = 0) { return editopcost(op, sel, clipcells); }
long long wholeworld()
{
    selinfo none = box(ivec3(0, 0, 0), ivec3(0, 0, 0), 1);
    return editopcost(EDITOP_REMIP, none, 0);
}

void editsof(const std::string &world)
{
    int half = mapsize / 2;
    selinfo all = box(ivec3(0, 0, 0), ivec3(2, 2, 2), half);
    int tex = 2;
    measure(world + ": texture of the whole world at grid " + std::to_string(half), countof(EDITOP_TEX, all), [&] {
        selinfo s = all;
        applytex(tex++, 0, s, false);
    });
    measure(world + ": material of the whole world", countof(EDITOP_MAT, all), [&] {
        selinfo s = all;
        applymaterial(0, -1, s, false);
    });
    measure(world + ": flip of the whole world", countof(EDITOP_FLIP, all), [&] {
        selinfo s = all;
        applyflip(s, false);
    });
    selinfo spin = box(ivec3(0, 0, 0), ivec3(64, 64, 32), 8);
    for(int i = 0; i < 3; i++)
        measure(world + ": texture of 512x512x256 at grid 8, notch " + std::to_string(i + 1), countof(EDITOP_TEX, spin), [&] {
            selinfo s = spin;
            applytex(tex++, 0, s, false);
        });
    selinfo room = box(ivec3(256, 256, 128), ivec3(16, 16, 8), 8);
    for(int i = 0; i < 3; i++)
        measure(world + ": texture of a room at grid 8 (16x16x8)", countof(EDITOP_TEX, room), [&] {
            selinfo s = room;
            applytex(tex++, 0, s, false);
        });
    for(int grid : { 8, 1 })
        for(int i = 0; i < 3; i++)
        {
            selinfo cell = box(ivec3(64 + 8 * i, 64, 64), ivec3(1, 1, 1), grid);
            measure(world + ": texture of one cell at grid " + std::to_string(grid), countof(EDITOP_TEX, cell), [&] {
                selinfo s = cell;
                applytex(tex++, 0, s, false);
            });
        }
    // Five one-cell textures in one frame, one rebuild: what deferring buys.
    measure(world + ": five one-cell textures, one rebuild", 5 * countof(EDITOP_TEX, box(ivec3(0, 0, 0), ivec3(1, 1, 1), 8)), [&] {
        for(int i = 0; i < 5; i++)
        {
            selinfo s = box(ivec3(64 + 8 * i, 72, 64), ivec3(1, 1, 1), 8);
            applytex(tex++, 0, s, false);
        }
    });
    measure(world + ": texture replace", wholeworld(), [&] {
        selinfo s = all;
        applyreplace(tex - 1, tex, false, s, false);
    });
    // A remip as a receiver runs it (remipall), its parts timed apart.
    double start = cpuseconds();
    remipnodes();
    mergeallfaces();
    double remipped = cpuseconds();
    rebuildgeometry(false);
    rows.push_back({ world + ": remip (its rebuild apart)", (remipped - start) * 1000, (cpuseconds() - remipped) * 1000, wholeworld() });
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
        measure("twinforts: new map", wholeworld(), [] { blankmap(10, true, nullptr, false); });

        // A mapper's steps on a world of 1024, solid below 512: the top face
        // pushed and pulled at grids 16, 8 and 1.
        for(int grid : { 16, 8, 1 })
            for(int i = 0; i < 3; i++)
            {
                selinfo top = { 0, 0, 2 * (1024 / grid), 0, 2 * (1024 / grid), ivec3(0, 0, 512 - grid), ivec3(1024 / grid, 1024 / grid, 1), grid, 5 };
                measure("blank: top face pushed at grid " + std::to_string(grid), countof(EDITOP_FACE, top), [&] {
                    selinfo s = top;
                    applyface(i % 2 ? -1 : 1, 0, s, false);
                });
            }
        // A mapper's copy of the lower half at grid 8 (a million cells),
        // pasted twice above it and deleted again.
        {
            selinfo lower = { 0, 0, 256, 0, 256, ivec3(0, 0, 0), ivec3(128, 128, 64), 8, 5 };
            selinfo upper = lower;
            upper.o.z = 512;
            editclipboard *clip = nullptr;
            measure("blank: copy of the lower half at grid 8", countof(EDITOP_COPY, lower), [&] {
                selinfo s = lower;
                applycopy(clip, s, false);
            });
            for(int i = 0; i < 2; i++)
            {
                selinfo pastebox = upper;
                pastebox.s = ivec3(1, 1, 1);
                measure("blank: paste of it as the upper half", countof(EDITOP_PASTE, pastebox, clip->copy->cells()), [&] {
                    selinfo s = upper;
                    applypaste(clip, s, false);
                });
            }
            measure("blank: delete of the upper half", countof(EDITOP_DELETE, upper), [&] {
                selinfo s = upper;
                applydelete(s, false);
            });
            freeeditbuffer(clip);
        }
        blankmap(10, true, nullptr, false);
        for(int i = 0; i < 3; i++)
        {
            selinfo spin = box(ivec3(0, 0, 256), ivec3(64, 64, 32), 8);
            measure("blank: texture of 512x512x256 at grid 8 across the floor", countof(EDITOP_TEX, spin), [&] {
                selinfo s = spin;
                applytex(5 + i, 0, s, false);
            });
        }

        // A world of 1024, solid below 512, with slabs deleted at grid 1.
        blankmap(10, true, nullptr, false);
        for(int i = 0; i < 6; i++)
        {
            selinfo slab = box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1);
            measure("grown: slab delete at grid 1", countof(EDITOP_DELETE, slab), [&] {
                selinfo s = slab;
                applydelete(s, false);
            });
        }
        printf("grown: %d blocks\n", worldblocks());
        selinfo layer = box(ivec3(0, 0, 100), ivec3(1024, 1024, 1), 1);
        measure("grown: texture of a grid-1 slab", countof(EDITOP_TEX, layer), [&] {
            selinfo s = layer;
            applytex(3, 0, s, false);
        });
        editsof("grown");
        printf("grown after its edits: %d blocks\n", worldblocks());
        measure("grown: new map after its remip", wholeworld(), [] { blankmap(10, true, nullptr, false); });
        // A new map over the grown world as it was before its remip.
        for(int i = 0; i < 6; i++)
        {
            selinfo slab = box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1);
            applydelete(slab, false);
            finishpendingrebuild();
        }
        printf("grown again: %d blocks\n", worldblocks());
        measure("grown: new map", wholeworld(), [] { blankmap(10, true, nullptr, false); });
    }
}

BENCHMARK(run)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    addsearchdir(QM_SOURCE_DIR);
    openlogfile("/dev/null");
    runbenchmarks(argc, argv);
    printf("%-60s %10s %9s %9s %9s %9s\n", "edit", "count", "change", "us/unit", "rebuild", "us/unit");
    for(const row &r : rows)
        printf("%-60s %10lld %7.2f ms %9.3f %7.2f ms %9.3f\n", r.what.c_str(), r.count, r.change, r.count ? r.change * 1000 / r.count : 0.0,
               r.rebuild, r.count ? r.rebuild * 1000 / r.count : 0.0);
    return 0;
}
