// The rebuild of received edits as a receiver's frames run it (client memory,
// no GL): frames of 16 ms (the rest of each frame is simulated on the
// rebuild's clock, which otherwise runs on the wall clock), the received
// edits applied between frames as the game applies them, and the waiting
// rebuild run once a frame (runpendingrebuild). Each row gives the longest
// time one frame spent rebuilding, the rebuild's time in all, and the
// frames from the one of the last edits until nothing waited, with what
// those frames take at 16 ms each:
//
//   - a texture at grid 512 over an octant of a world grown near the block
//     limit (1024, solid below 512, six slabs deleted at grid 1: some two
//     million blocks);
//   - a one-cell texture on twinforts as it ships, and after a texture of
//     512 x 512 x 256 at grid 8 cut a quarter of it into cells of 8;
//   - a stream of five one-cell textures a frame for two seconds on the
//     grown world and on twinforts (some ten times what the pace of edits
//     lets all senders make; the longest frame of the stream and the frames
//     after it stopped), and one every other frame for four seconds (about
//     the pace) on the grown world.
//
// The octree change of each edit is not counted (it runs when the edit is
// received). Times are wall times, the build's worker threads included.
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

#include "benchmain.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
const long long FRAMEUS = 16000;

long long wallus()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// The rebuild's clock: the wall clock and the simulated rest of each frame.
long long simulated = 0;
long long frameclock() { return wallus() + simulated; }

struct row
{
    std::string what;
    double longest, total; // milliseconds of rebuilding
    int frames;            // until nothing waited
};
std::vector<row> rows;

selinfo box(const ivec3 &o, const ivec3 &s, int grid)
{
    selinfo sel = { 0, 0, 0, 0, 0, o, s, grid, 5 };
    return sel;
}

// One frame: the rest of the frame on the clock, then the rebuild; its time.
long long runframe()
{
    long long start = wallus();
    runpendingrebuild();
    long long spent = wallus() - start;
    simulated += std::max(0LL, FRAMEUS - spent);
    return spent;
}

// Runs each frame's edits (edits(frame) false: none left) and the rebuild,
// then frames until nothing waits (at most 100,000).
void measure(const std::string &what, const std::function<bool(int)> &edits)
{
    long long longest = 0, total = 0;
    int frames = 0;
    for(int f = 0; frames < 100000; f++)
    {
        bool more = edits(f);
        if(!more && !rebuildpending()) break;
        // Counted from the frame of the last edits on.
        if(more) frames = 0;
        long long spent = runframe();
        longest = std::max(longest, spent);
        total += spent;
        frames++;
    }
    rows.push_back({ what, longest / 1000.0, total / 1000.0, frames });
}

void growworld()
{
    blankmap(10, true, nullptr, false);
    for(int i = 0; i < 6; i++)
    {
        selinfo slab = box(ivec3(0, 0, 100 + 40 * i), ivec3(1024, 1024, 1), 1);
        applydelete(slab, true);
    }
    printf("grown: %d blocks\n", worldblocks());
}

// The ith of a stream of one-cell textures at grid 8, spread over the
// octant at the origin.
void streamedit(int i)
{
    int h = i * 7919;
    selinfo s = box(ivec3(8 * (h % 64), 8 * ((h / 64) % 64), 8 * (12 + (h / 4096) % 40)), ivec3(1, 1, 1), 8);
    applytex(2 + i % 3, 0, s, false);
}

// Five a frame for two seconds (120 frames).
bool streamframe(int f)
{
    if(f >= 120) return false;
    for(int k = 0; k < 5; k++) streamedit(f * 5 + k);
    return true;
}

// One every other frame for four seconds.
bool pacedframe(int f)
{
    if(f >= 240) return false;
    if(!(f % 2)) streamedit(f / 2);
    return true;
}

void run(benchmark::State &state)
{
    for(auto _ : state)
    {
        rows.clear();
        editrebuildclock = frameclock;
        if(!readmap("twinforts")) state.SkipWithError("twinforts does not load");
        for(int i = 0; i < 3; i++)
            measure("twinforts: texture of one cell at grid 8", [&](int f) {
                if(f) return false;
                selinfo s = box(ivec3(64 + 8 * i, 64, 64), ivec3(1, 1, 1), 8);
                applytex(2 + i, 0, s, false);
                return true;
            });
        measure("twinforts: stream of five one-cell textures a frame, 2 s", streamframe);
        // A quarter cut into cells of 8 (its rebuild not measured), then one cell.
        {
            selinfo spin = box(ivec3(0, 0, 0), ivec3(64, 64, 32), 8);
            applytex(5, 0, spin, true);
        }
        for(int i = 0; i < 3; i++)
            measure("twinforts cut at grid 8: texture of one cell at grid 8", [&](int f) {
                if(f) return false;
                selinfo s = box(ivec3(64 + 8 * i, 72, 64), ivec3(1, 1, 1), 8);
                applytex(2 + i, 0, s, false);
                return true;
            });

        growworld();
        for(int i = 0; i < 2; i++)
            measure("grown: texture of an octant (one cell at grid 512)", [&](int f) {
                if(f) return false;
                selinfo s = box(ivec3(0, 0, 0), ivec3(1, 1, 1), 512);
                applytex(3 + i, 0, s, false);
                return true;
            });
        for(int i = 0; i < 3; i++)
            measure("grown: texture of one cell at grid 8", [&](int f) {
                if(f) return false;
                selinfo s = box(ivec3(64 + 8 * i, 64, 96), ivec3(1, 1, 1), 8);
                applytex(2 + i, 0, s, false);
                return true;
            });
        measure("grown: stream of five one-cell textures a frame, 2 s", streamframe);
        measure("grown: one-cell texture every other frame, 4 s", pacedframe);
        editrebuildclock = wallus;
    }
}

BENCHMARK(run)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char **argv)
{
    addsearchdir(QM_SOURCE_DIR);
    openlogfile("/dev/null");
    runbenchmarks(argc, argv);
    printf("%-60s %12s %12s %8s %12s\n", "received", "longest", "rebuilding", "frames", "built after");
    for(const row &r : rows)
        printf("%-60s %9.2f ms %9.1f ms %8d %10.2f s\n", r.what.c_str(), r.longest, r.total, r.frames, r.frames * FRAMEUS / 1e6);
    return 0;
}
