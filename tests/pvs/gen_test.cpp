// Generating the PVS: the checks, where view cells are made, the node array
// and its merges, the water planes, threads, Escape, the store step and the
// test cell.
#include "pvstest.h"
#include "worldbuilder.h"
#include "maptest.h"

#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"

#include <gtest/gtest.h>

#include <SDL/SDL.h>

namespace
{
struct pvsgen : pvsfixture
{
    void TearDown() override
    {
        pvsfixture::TearDown();
        startpvsthread = realstart;
        clockticks = realclock;
    }
    // Builds the described world and its geometry.
    static void build(const char *text)
    {
        ASSERT_TRUE(worldbuilt(text));
        rebuildgeometry(false);
    }
    static std::string run(const char *command)
    {
        int mark = consolemark();
        evalint(command);
        std::vector<std::string> lines = consolesince(mark);
        return lines.empty() ? "" : lines.back();
    }
    static SDL_Thread *(*realstart)(int (*)(void *), void *);
    static uint (*realclock)();
};
SDL_Thread *(*pvsgen::realstart)(int (*)(void *), void *) = startpvsthread;
uint (*pvsgen::realclock)() = clockticks;

// A world of 1024 with geometry spread over it: solid cubes of 8 near the
// origin, a solid block of 64 and a clip-filled cube of 32.
const char *spread = "world 10; node 0 0 0 8 solid; node 200 8 0 8 solid; node 576 576 576 64 solid;"
                     "node 256 256 256 32 mat 64";

bool startswith(const std::string &s, const char *prefix) { return !s.compare(0, strlen(prefix), prefix); }
}

TEST_F(pvsgen, tooLargeMapsKeepTheirPvs)
{
    ASSERT_TRUE(worldbuilt("world 16"));
    ASSERT_EQ(mapsize, 65536);
    const int all[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    std::vector<uchar> visible = { 0xFF, 0, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(loadsection(::pvssection({ visible }, {}, flattree(all)), 1));
    for(const char *command : { "genpvs", "testpvs 8" })
    {
        int mark = consolemark();
        evalint(command);
        std::vector<std::string> lines = consolesince(mark);
        ASSERT_EQ(lines.size(), 1u) << command;
        EXPECT_EQ(lines[0], "map is too large for PVS") << command;
        EXPECT_EQ(getconsoleline(0).type, CON_ERROR) << command;
        EXPECT_EQ(getnumpvs(), 1) << command;
        EXPECT_EQ(lockpvs, 0) << command;
    }
    ASSERT_TRUE(worldbuilt("world 15"));
    EXPECT_TRUE(startswith(run("genpvs"), "generated ")) << "a world of 32768 is generated";
}

TEST_F(pvsgen, cellSizes)
{
    build(spread);
    struct { const char *command; int smallest; } cases[] = {
        { "genpvs", 32 }, { "genpvs 0", 32 }, { "genpvs -5", 32 }, { "genpvs 40", 32 }, { "genpvs 32", 32 }, { "genpvs 64", 64 },
        { "genpvs 1", 8 },
    };
    std::vector<std::string> default32;
    for(const auto &c : cases)
    {
        EXPECT_TRUE(startswith(run(c.command), "generated 1 unique view cells totaling 0.0 kB and averaging 9 B (")) << c.command;
        std::vector<viewcell> cells = viewcells();
        ASSERT_FALSE(cells.empty()) << c.command;
        int smallest = 1 << 20;
        for(const viewcell &v : cells) smallest = v.size < smallest ? v.size : smallest;
        EXPECT_EQ(smallest, c.smallest) << c.command;
        // Cells lie inside the geometry's bounds: nothing from 640 (576 + 64) on.
        for(const viewcell &v : cells) EXPECT_TRUE(v.x < 640 && v.y < 640 && v.z < 640) << c.command;
        if(c.smallest == 32 && default32.empty()) default32 = cellplaces();
        else if(c.smallest == 32)
        {
            EXPECT_EQ(cellplaces(), default32) << c.command;
        }
    }
}

TEST_F(pvsgen, closedCubesAreNoCells)
{
    // Solid and clip-filled cubes of 32 beside open ones, and a cube of 64
    // whose children are all solid.
    build("world 10; node 0 0 0 8 solid; node 512 512 512 8 solid;"
          "node 32 0 0 32 solid; node 64 0 0 32 mat 64; node 96 0 0 32 mat 64+water; node 0 32 0 32 mat water;"
          "node 128 0 0 64 solid split");
    EXPECT_TRUE(startswith(run("genpvs 32"), "generated "));
    struct { vec3 p; bool cell; const char *what; } cases[] = {
        { vec3(40, 1, 1), false, "solid" },
        { vec3(70, 1, 1), false, "clip" },
        { vec3(100, 1, 1), false, "clip in water" },
        { vec3(140, 1, 1), false, "solid children" },
        { vec3(1, 40, 1), true, "water" },
        { vec3(20, 1, 1), true, "open beside a solid cube" },
        { vec3(1, 1, 40), true, "air" },
    };
    for(const auto &c : cases) EXPECT_EQ(findviewcell(c.p) >= 0, c.cell) << c.what;
}

TEST_F(pvsgen, anEmptyMapHasNoCellsAndSavesNoSection)
{
    maphome();
    build("world 10");
    EXPECT_EQ(run("genpvs"), "generated 0 unique view cells totaling 0.0 kB and averaging 0 B (0.0 seconds)");
    EXPECT_EQ(getnumpvs(), 0);
    EXPECT_EQ(run("pvsstats"), "0 unique view cells totaling 0.0 kB and averaging 0 B");
    ASSERT_TRUE(writemap("pvsempty", false));
    std::vector<uchar> bytes;
    stream *in = opengzip((maphome() + "packages/base/pvsempty.ogz").c_str(), "rb", nullptr, 9);
    ASSERT_NE(in, nullptr);
    uchar head[24];
    ASSERT_EQ(in->read(head, sizeof(head)), sizeof(head));
    delete in;
    EXPECT_EQ(head[20] | head[21] << 8 | head[22] << 16 | head[23] << 24, 0) << "the header's PVS count";
}

TEST_F(pvsgen, generatedPvsSavesAndLoads)
{
    maphome();
    build(spread);
    ASSERT_TRUE(startswith(run("genpvs"), "generated 1 unique"));
    std::string stats = run("pvsstats");
    std::vector<viewcell> cells = viewcells();
    std::vector<uchar> section = savedsection();
    ASSERT_TRUE(writemap("pvsgenerated", false));
    clearpvs();
    ASSERT_TRUE(readmap("pvsgenerated"));
    EXPECT_EQ(run("pvsstats"), stats);
    EXPECT_EQ(viewcells(), cells);
    EXPECT_EQ(savedsection(), section);
}

namespace
{
// The node array's boxes as text, node by node: "x y z children".
std::vector<std::string> nodedump()
{
    std::vector<std::string> out;
    char buf[64];
    for(const pvsnode &n : pvsnodes)
    {
        snprintf(buf, sizeof(buf), "%02x %02x %02x %d", n.box[0], n.box[1], n.box[2], n.children);
        out.push_back(buf);
    }
    return out;
}
}

TEST_F(pvsgen, leavesThatLineUpMergeIntoTheirParent)
{
    // A world of 64: root cubes of 32; cube 0 made of 8 children of 16.
    struct { const char *world; std::vector<std::string> nodes; } cases[] = {
        // Eight solid children make cube 0 solid, which the root takes as
        // its lower octant: one node in all.
        { "world 6; node 0 0 0 32 solid split", { "40 40 40 0" } },
        { "world 6; node 0 0 0 32 split", { "ff ff ff 0" } },
        // The same in one cube of the root; the alpha flag leaves no box.
        { "world 6; node 0 0 0 32 solid", { "40 40 40 0" } },
        { "world 6; node 0 0 0 32 solid mat alpha", { "ff ff ff 0" } },
        { "world 6; node 32 0 32 32 solid", { "84 40 84 0" } },
        // A child whose box starts at an odd eighth: no merge below the root.
        { "world 6; node 0 0 0 32 solid split; node 0 0 0 16 push 0 1",
          { "ff ff ff 1", "ff ff ff 9", "ff ff ff 0", "ff ff ff 0", "ff ff ff 0", "ff ff ff 0", "ff ff ff 0", "ff ff ff 0",
            "ff ff ff 0", "81 80 80 0", "80 80 80 0", "80 80 80 0", "80 80 80 0", "80 80 80 0", "80 80 80 0", "80 80 80 0",
            "80 80 80 0" } },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(worldbuilt(c.world)) << c.world;
        makepvsnodes();
        EXPECT_EQ(nodedump(), c.nodes) << c.world;
    }
    // Boxes of cubes below 8 units shrink to whole units: a cube of 4 pushed
    // in by one eighth starts at 2 eighths, even, and merges into the root
    // (where it starts at 1).
    ASSERT_TRUE(worldbuilt("world 3; node 0 0 0 4 solid push 0 1"));
    makepvsnodes();
    EXPECT_EQ(nodedump(), std::vector<std::string>{ "41 40 40 0" });
    pvsnodes.setsize(0);
}

namespace
{
// A fake region holding only material surfaces.
struct waterregion
{
    vertexarray va;
    std::vector<matsurface> surfaces;
    void add(int z, int orient, int material = MAT_WATER, int skip = 0)
    {
        matsurface m{};
        m.skip = ushort(skip);
        m.o = ivec3(0, 0, z);
        m.csize = m.rsize = 8;
        m.material = ushort(material);
        m.orient = uchar(orient);
        surfaces.push_back(m);
    }
    void install()
    {
        va.matstore = surfaces.data();
        va.matsurfcount = int(surfaces.size());
        allarrays.add(&va);
    }
    ~waterregion()
    {
        va.matstore = nullptr;
        int i = allarrays.find(&va);
        if(i >= 0) allarrays.remove(i);
    }
};
}

TEST_F(pvsgen, waterPlanes)
{
    newworld(10);
    struct { int heights; bool waterfall; int planes; bool fallplane; } cases[] = {
        { 0, false, 0, false }, { 0, true, 1, true }, { 3, true, 4, true }, { 31, true, 32, true }, { 32, true, 32, false },
        { 33, true, 32, false }, { 33, false, 32, false },
    };
    for(const auto &c : cases)
    {
        waterregion r;
        // Each height twice, and surfaces that are no water tops: lava, water facing down.
        for(int h = 0; h < c.heights; h++)
        {
            r.add(10 + h, 5);
            r.add(10 + h, 5);
        }
        r.add(500, 5, MAT_LAVA);
        r.add(501, 4);
        if(c.waterfall) for(int o = 0; o < 4; o++) r.add(600, o);
        r.install();
        collectwaterplanes();
        EXPECT_EQ(numwaterplanes, c.planes) << c.heights;
        int expect = c.heights < 32 ? c.heights : 32;
        for(int i = 0; i < expect; i++)
        {
            EXPECT_EQ(waterplanes[i].height, 10 + i) << c.heights;
            EXPECT_EQ(waterplanes[i].surfaces.length(), 2) << c.heights;
        }
        if(c.fallplane)
        {
            EXPECT_EQ(waterplanes[c.planes - 1].height, -1) << c.heights;
            EXPECT_EQ(waterfallsurfaces.length(), 4) << c.heights;
        }
        clearpvs();
        waterfallsurfaces.setsize(0);
    }
}

// The surfaces of a run that is no water are stepped over with their head:
// the two water tops inside a lava run of three count for no plane.
TEST_F(pvsgen, waterPlanesStepOverTheRunsOfOtherMaterials)
{
    newworld(10);
    waterregion r;
    r.add(20, 5);
    r.add(500, 5, MAT_LAVA, 2);
    r.add(30, 5);
    r.add(40, 5);
    r.add(50, 4, MAT_WATER, 1);
    r.add(60, 5);
    r.add(70, 5);
    r.install();
    collectwaterplanes();
    ASSERT_EQ(numwaterplanes, 2);
    EXPECT_EQ(waterplanes[0].height, 20);
    EXPECT_EQ(waterplanes[1].height, 70);
    clearpvs();
}

TEST_F(pvsgen, threadCountsAndFailedThreadsGiveTheSameResult)
{
    build(spread);
    ASSERT_TRUE(startswith(run("genpvs 8"), "generated "));
    std::string stats = run("pvsstats");
    std::vector<viewcell> cells = viewcells();
    ASSERT_GT(cells.size(), 50u);
    ASSERT_EQ(totalviewcells, int(cells.size()));

    static std::atomic<int> starts;
    struct { const char *what; int threads; SDL_Thread *(*start)(int (*)(void *), void *); } cases[] = {
        { "4 threads", 4, realstart },
        { "2 threads", 2, realstart },
        { "no thread starts", 4, [](int (*)(void *), void *) -> SDL_Thread * { return nullptr; } },
        { "every other thread fails", 4,
          [](int (*fn)(void *), void *arg) -> SDL_Thread * { return starts++ % 2 ? nullptr : SDL_CreateThread(fn, arg); } },
    };
    for(const auto &c : cases)
    {
        pvsthreads = c.threads;
        startpvsthread = c.start;
        starts = 0;
        EXPECT_TRUE(startswith(run("genpvs 8"), "generated ")) << c.what;
        EXPECT_EQ(run("pvsstats"), stats) << c.what;
        EXPECT_EQ(viewcells(), cells) << c.what;
        EXPECT_EQ(finishedviewcells.load(), int(cells.size())) << c.what;
    }
}

namespace
{
uint fakenow = 0;
uint fastclock() { return fakenow += 600; }
}

TEST_F(pvsgen, escapeAbortsAndLeavesNoPvs)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    build(spread);
    // The main thread looks for Escape every half second (a clock that
    // runs 600 ms a reading); the threads' supervisor as soon as it starts.
    clockticks = fastclock;
    for(int threads : { 1, 4 })
    {
        pvsthreads = threads;
        ASSERT_TRUE(startswith(run("genpvs 8"), "generated "));
        ASSERT_GT(getnumpvs(), 0);
        clearpendingevents();
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        EXPECT_EQ(run("genpvs 8"), "genpvs aborted") << threads;
        EXPECT_EQ(getnumpvs(), 0) << threads;
        EXPECT_EQ(viewcelltree, nullptr) << threads;
        // Alone, the main thread stops before the next cell.
        if(threads == 1)
        {
            EXPECT_EQ(finishedviewcells.load(), 1);
        }
    }
    clearpendingevents();
    SDL_Quit();
}

TEST_F(pvsgen, storeStepKeepsEachResultOnce)
{
    newworld(10);
    makepvsnodes();
    pvsworker w;
    finishedviewcells = 0;
    auto store = [&](uint mask, std::vector<uchar> records) {
        w.watermask = mask;
        w.watermaskbytes = !mask ? 0 : mask < 0x100 ? 1 : mask < 0x10000 ? 2 : mask < 0x1000000 ? 3 : 4;
        w.outbuf.setsize(0);
        w.outbuf.put(records.data(), int(records.size()));
        return storeviewcell(w);
    };
    std::vector<uchar> a = { 0xFF, 0, 0, 0, 0, 0, 0, 0, 0 }, b = { 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ(store(0, a), 0);
    EXPECT_EQ(store(0, b), 1);
    EXPECT_EQ(store(0, a), 0);
    EXPECT_EQ(store(0x80000000u, a), 2);
    EXPECT_EQ(store(0x80000000u, a), 2);
    EXPECT_EQ(store(0, b), 1);
    EXPECT_EQ(getnumpvs(), 3);
    EXPECT_EQ(finishedviewcells.load(), 6);
    EXPECT_EQ(pvsbytes.length(), 9 + 9 + 13);
    EXPECT_EQ(pvsentries[2].length, 13);
    EXPECT_EQ(pvsbytes[18 + 3], 0x80);

    // A result longer than an entry can be saved keeps the record that hides nothing.
    std::vector<uchar> huge(PVSRECORD * 7282, 0);
    for(size_t r = 0; r < huge.size(); r += PVSRECORD) huge[r] = 0xFF;
    huge[1] = 0xFF;
    int index = store(0x1234, huge);
    EXPECT_EQ(index, 0) << "the same bytes as the first entry";
    std::vector<uchar> big(PVSRECORD * 7281, 0);
    for(size_t r = 0; r < big.size(); r += PVSRECORD) big[r] = 0xFF;
    index = store(0, big);
    ASSERT_EQ(index, 3);
    EXPECT_EQ(pvsentries[3].length, PVSRECORD * 7281);
    endpvsgeneration();
    clearpvs();
}

TEST_F(pvsgen, testCellIsLockedWhereverTheCameraGoes)
{
    build(spread);
    camera.position = vec3(70.5f, 33, 100);
    struct { const char *command; int size; } cases[] = { { "testpvs 48", 32 }, { "testpvs 1", 1 }, { "testpvs 0", 32 }, { "testpvs 3", 2 } };
    for(const auto &c : cases)
    {
        evalint("lockpvs 0");
        char line[128];
        snprintf(line, sizeof(line), "generated test view cell of size %d at 70.5, 33.0, 100.0 (9 B)", c.size);
        EXPECT_EQ(run(c.command), line) << c.command;
        EXPECT_EQ(lockpvs, 1) << c.command;
        ASSERT_NE(lockedpvs, nullptr) << c.command;
        EXPECT_EQ(getnumpvs(), 0) << "the stored PVS stays as it was";
    }
    // The renderer keeps the test cell wherever the camera goes.
    for(vec3 p : { vec3(1, 1, 1), vec3(900, 900, 900), vec3(-50, 2000, 3) })
    {
        camera.position = p;
        pickviewcell(p);
        EXPECT_EQ(activepvs, lockedpvs);
    }
    evalint("lockpvs 0");
    EXPECT_EQ(lockedpvs, nullptr);
    pickviewcell(camera.position);
    EXPECT_EQ(activepvs, nullptr);
}
