// The terrain tools, in one run: a heightmap brush step of 64 x 64 points on
// terraced terrain of one and of four times the area (the step should not
// grow with the world: target a ratio within 1.3), and the blend map's fill,
// blit and sampling on a world of 4096 beside the same work on a plain byte
// array of its texels (targets: sampling within 3 times the array, large
// fills faster than the array). Times are the process's CPU time.
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include "benchmain.h"
#include "terraingen.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Times editor operations on worlds rebuilt before each iteration, so that no step starts from the
// result of the one before. The height benchmarks build a terrain, aim the brush at its middle and
// time one brush step. The blend map benchmarks pair each tree operation with a loop over a flat
// array doing the same work on the same rectangles or sample points. Only the operation lies
// between the two clock readings, and main pairs the recorded times by name.
terraingen terrain;

// Terrain of columns of 8 over width x width units, in a world twice as wide.
void maketerrain(int width)
{
    // The seed stays at its default and bumps of 0 draws no random numbers per column, so both
    // widths get the same heights where they overlap. Heights are multiples of 8 from 64 to 128,
    // matching the cell size.
    terrainsetup s;
    s.scale = width >= 2048 ? 12 : 11;
    s.width = s.depth = width;
    s.cell = 8;
    s.terrace = 8;
    s.bumps = 0;
    terrain.build(s);
}

// The cursor on the top cell of the column at the terrain's middle, a
// brush of heights 1 .. 8 over all 64 x 64 points.
void aimbrush(int width)
{
    int x = width / 2, y = width / 2;
    cursorgrid = 8;
    setintvar("gridpower", 3);
    // A column's height is its top face, so the top cell starts 8 lower: a height of 96 puts the
    // cursor cube at 88.
    cursorcube = ivec3(x, y, terrain.height(x, y) - 8);
    cursororient = 5;
    // The grid of 8 and the orientation of 5 repeat cursorgrid and cursororient, and have to
    // change with them.
    selinfo sel = { 0, 0, 2, 0, 2, cursorcube, ivec3(1, 1, 1), 8, 5 };
    editsel = sel;
    selectionactive = false;
    evalint("clearbrush");
    for(int i = 0; i < 64; i++)
        for(int j = 0; j < 64; j++)
        {
            // The larger of the two offsets gives square rings around point 32, 32. A d of 0 to 3
            // gives height 8, 28 to 31 gives 1, and the edge where i or j is 0 has d 32 and height
            // 0.
            int d = std::max(abs(i - 32), abs(j - 32));
            std::string cmd = "brushvert " + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(8 - d / 4);
            evalint(cmd.c_str());
        }
}

void heightstep(benchmark::State &state, int width, const char *name)
{
    editing = 1;
    setintvar("undomegs", 100);
    for(auto _ : state)
    {
        state.PauseTiming();
        // The brush changes the terrain, so each iteration needs a new one. The cursor is aimed
        // after that, as aimbrush reads the new heights.
        maketerrain(width);
        rebuildgeometry(false);
        aimbrush(width);
        trimundos(0);
        state.ResumeTiming();
        // Read after the setup, so building the terrain and its geometry stays out of the recorded
        // time, which is in seconds.
        std::clock_t start = std::clock();
        runheightbrush(-1, 0);
        recordfastest(name, double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    trimundos(0);
    editing = 0;
}
void heightstep1(benchmark::State &state) { heightstep(state, 1024, "height1"); }
void heightstep4(benchmark::State &state) { heightstep(state, 2048, "height4"); }

// --- The blend map beside a byte array of 2048 x 2048 texels ----------------------------
const int TEXELS = 2048;
// One byte per texel, row by row. With 2048 texels across a world of 4096, a texel covers 2 units.
std::vector<uchar> plain(size_t(TEXELS) * TEXELS, 255);
std::vector<uchar> image(256 * 256);

void blendworld()
{
    // Drops the terrain a height benchmark may have left, so the blend map work runs in an empty
    // world of 4096.
    freechildren(octreeroot);
    mapscale = 12;
    mapsize = 1 << mapscale;
    octreeroot = newchildren(FACE_EMPTY, 0);
    emptyblendmap();
    // Each row steps by 7 modulo 256 and so holds every byte value once, and row r starts at r,
    // which keeps neighbouring rows different.
    for(size_t i = 0; i < image.size(); i++) image[i] = uchar(i * 7 + i / 256);
}

// Large fills: aligned to 64 texels, and a ragged rectangle.
void treefill()
{
    fillblendregion(0, 0, 1024, 1024, 7);
    fillblendregion(1024, 512, 512, 1024, 90);
    fillblendregion(13, 1100, 900, 700, 200);
    // Covers the whole map, so whatever the fills above wrote ends as a uniform 30. In the
    // sampling benchmarks the blits then start from that.
    fillblendregion(0, 0, 2048, 2048, 30);
}
void arrayfill()
{
    // The rectangles and values must match treefill for the ratio to compare equal work.
    auto fill = [](int x, int y, int w, int h, int v) {
        for(int r = y; r < y + h; r++) memset(&plain[size_t(r) * TEXELS + x], v, size_t(w));
    };
    fill(0, 0, 1024, 1024, 7);
    fill(1024, 512, 512, 1024, 90);
    fill(13, 1100, 900, 700, 200);
    fill(0, 0, 2048, 2048, 30);
}

void treeblit()
{
    // The modes cycle through 1 to 5. The last image starts at 1555, 1745 and ends at 1811, 2001,
    // inside the 2048 texels, so arrayblit can use the same positions without clipping.
    for(int k = 0; k < 16; k++) blitblendimage(image.data(), 100 + k * 97, 50 + k * 113, 256, 256, 1 + k % 5);
}
void arrayblit()
{
    for(int k = 0; k < 16; k++)
    {
        int x = 100 + k * 97, y = 50 + k * 113, mode = 1 + k % 5;
        for(int r = 0; r < 256; r++)
        {
            uchar *d = &plain[size_t(y + r) * TEXELS + x];
            const uchar *s = &image[size_t(r) * 256];
            for(int i = 0; i < 256; i++)
                switch(mode)
                {
                    case 1: d[i] = s[i]; break;
                    case 2: d[i] = std::min(d[i], s[i]); break;
                    case 3: d[i] = std::max(d[i], s[i]); break;
                    // Modes 4 and 5 use the inverted image. The cast is needed because 255 - s[i]
                    // is an int and std::min takes two values of one type.
                    case 4: d[i] = std::min(d[i], uchar(255 - s[i])); break;
                    case 5: d[i] = std::max(d[i], uchar(255 - s[i])); break;
                }
        }
    }
}

// Lightmap-like sampling: surfaces of 64 units, 32 x 32 samples each.
volatile int samplesum = 0;
void treesample()
{
    blendlookup *l = newblendlookup();
    int sum = 0;
    for(int sy = 0; sy < 4096; sy += 256)
        for(int sx = 0; sx < 4096; sx += 256)
        {
            // Done once per surface, before its samples. These run from 0.5 to 62.5 units past the
            // corner and so stay inside the 64 units asked for.
            findblendregion(*l, ivec3(sx, sy, 0), 64);
            for(int j = 0; j < 32; j++)
                for(int i = 0; i < 32; i++) sum += sampleblendmap(*l, sx + i * 2 + 0.5f, sy + j * 2 + 0.5f);
        }
    freeblendlookup(l);
    // Writing the sum to a volatile keeps the compiler from dropping the sampling loops as unused.
    samplesum = samplesum + sum;
}
void arraysample()
{
    int sum = 0;
    for(int sy = 0; sy < 4096; sy += 256)
        for(int sx = 0; sx < 4096; sx += 256)
            for(int j = 0; j < 32; j++)
                for(int i = 0; i < 32; i++)
                {
                    // Turns units into texels, with texel centres at whole numbers. The first
                    // sample, at 0.5, gives -0.25: floorf makes that index -1 with fraction 0.75,
                    // where a plain cast would give 0 and a negative fraction.
                    float bx = (sx + i * 2 + 0.5f) * 0.5f - 0.5f, by = (sy + j * 2 + 0.5f) * 0.5f - 0.5f;
                    int ix = int(floorf(bx)), iy = int(floorf(by));
                    float fx = bx - ix, fy = by - iy;
                    auto at = [](int x, int y) {
                        // Repeats the border texel, so the index -1 of the first samples reads
                        // texel 0.
                        x = std::max(0, std::min(x, TEXELS - 1));
                        y = std::max(0, std::min(y, TEXELS - 1));
                        return float(plain[size_t(y) * TEXELS + x]);
                    };
                    sum += int((1 - fy) * ((1 - fx) * at(ix, iy) + fx * at(ix + 1, iy)) + fy * ((1 - fx) * at(ix, iy + 1) + fx * at(ix + 1, iy + 1)));
                }
    samplesum = samplesum + sum;
}

template<class F> void blendbench(benchmark::State &state, const char *name, F op, bool prepare)
{
    for(auto _ : state)
    {
        state.PauseTiming();
        blendworld();
        // Both stores are prepared whichever one is sampled, so the tree and the array go through
        // the same fills and blits first.
        if(prepare) { treefill(); treeblit(); arrayfill(); arrayblit(); }
        state.ResumeTiming();
        std::clock_t start = std::clock();
        op();
        recordfastest(name, double(std::clock() - start) / CLOCKS_PER_SEC);
    }
}
void blendfill(benchmark::State &state) { blendbench(state, "treefill", treefill, false); }
void plainfill(benchmark::State &state) { blendbench(state, "arrayfill", arrayfill, false); }
void blendblit(benchmark::State &state) { blendbench(state, "treeblit", treeblit, false); }
void plainblit(benchmark::State &state) { blendbench(state, "arrayblit", arrayblit, false); }
void blendsample(benchmark::State &state) { blendbench(state, "treesample", treesample, true); }
void plainsample(benchmark::State &state) { blendbench(state, "arraysample", arraysample, true); }

BENCHMARK(heightstep1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(heightstep4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(blendfill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(plainfill)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(blendblit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(plainblit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(blendsample)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(plainsample)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    struct
    {
        // op and peer must be spelled as the names passed to recordfastest, which differ from the
        // registered function names.
        const char *what, *op, *peer, *target;
    } rows[] = { { "heightmap step, 4x the area against 1x", "height4", "height1", "within 1.3" },
                 { "blend fill against the array", "treefill", "arrayfill", "below 1" },
                 { "blend blit against the array", "treeblit", "arrayblit", "none" },
                 { "blend sampling against the array", "treesample", "arraysample", "within 3" } };
    for(const auto &r : rows)
    {
        double op = fastesttime(r.op), peer = fastesttime(r.peer);
        // Leaves out a row when either side has no time, which also avoids dividing by zero.
        if(op <= 0 || peer <= 0) continue;
        printf("%s: %.3f ms against %.3f ms CPU, ratio %.2f (target %s)\n", r.what, op * 1000, peer * 1000, op / peer, r.target);
    }
    return 0;
}
