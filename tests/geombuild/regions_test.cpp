// Region subdivision and the geometry rebuild: where the face-count and
// node-count rules cut regions, the top-level records, incremental builds
// and merged faces.
#include "worldbuilder.h"
#include "engine/world/world.h"

#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"
#include "engine/script/script.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>

namespace
{
struct geombuild : ::testing::Test
{
    void SetUp() override { defaults(); }
    void TearDown() override
    {
        defaults();
        // Freeing the tree frees its records.
        newworld(10);
        EXPECT_EQ(allarrays.length(), 0);
        EXPECT_EQ(vacount, 0);
    }
    static void defaults()
    {
        vacubesize = 128;
        vafacemin = 96;
        vafacemax = 384;
        vanodemax = 2048;
        filltjoints = 1;
    }
    // Builds the described world and all its geometry.
    static void build(const std::string &text)
    {
        ASSERT_TRUE(worldbuilt(text.c_str()));
        rebuildgeometry(false);
    }
    static vertexarray *recordat(int x, int y, int z, int size)
    {
        cube &c = worldnode(x, y, z, size);
        return c.extension ? c.extension->geometry : nullptr;
    }
};

// count isolated 4-unit cubes (6 faces each) inside the 64-unit node at base:
// a 4 x 4 x 4 grid 16 apart, then the middles of the grid cells.
std::string cubes(int count, int base = 256, const char *start = "world 10; ")
{
    std::string text = start;
    for(int i = 0; i < count; i++)
    {
        int k = i % 64, off = i < 64 ? 0 : 8;
        int x = base + off + (k & 3) * 16, y = base + off + ((k >> 2) & 3) * 16, z = base + off + (k >> 4) * 16;
        text += "node " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 4 solid; ";
    }
    return text;
}
} // namespace

TEST_F(geombuild, FaceCountsCutRegions)
{
    // Above vafacemax (384) at any size; vafacemin (96) or more only at an
    // edge of vacubesize (128) or more; otherwise the top region takes them.
    struct row { int cubes, regionsize; };
    const row rows[] = { { 15, 512 }, { 16, 128 }, { 64, 128 }, { 65, 64 } };
    for(const row &r : rows)
    {
        build(cubes(r.cubes));
        for(int size = 64; size <= 512; size *= 2)
        {
            int o = size == 512 ? 0 : 256;
            EXPECT_EQ(recordat(o, o, o, size) != nullptr, size == r.regionsize || size == 512)
                << r.cubes << " cubes, node of size " << size;
        }
        vertexarray *va = recordat(r.regionsize == 512 ? 0 : 256, r.regionsize == 512 ? 0 : 256, r.regionsize == 512 ? 0 : 256, r.regionsize);
        ASSERT_TRUE(va);
        EXPECT_EQ(va->tris, r.cubes * 12) << r.cubes;
    }
}

TEST_F(geombuild, NodeCountsCutADenseMassThatShowsNoFace)
{
    // A solid eighth of the world with a mass of 16 x 16 x 16 unit cubes
    // inside: no face shows, so only the node count (4,681 nodes below the
    // mass's node) cuts a region there, with a record though it draws
    // nothing; above vanodemax it stays in the top region's walk.
    struct row { int nodemax; bool cut; };
    const row rows[] = { { 2048, true }, { 4096, true }, { 8192, false } };
    for(const row &r : rows)
    {
        vanodemax = r.nodemax;
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid"));
        for(int z = 0; z < 16; z++)
            for(int y = 0; y < 16; y++)
                for(int x = 0; x < 16; x++) solidfaces(worldnode(128 + x, 128 + y, 128 + z, 1));
        rebuildgeometry(false);
        vertexarray *va = recordat(128, 128, 128, 16);
        EXPECT_EQ(va != nullptr, r.cut) << "vanodemax " << r.nodemax;
        if(va) { EXPECT_EQ(va->tris, 0); }
        // Nothing between it and the top region is cut.
        for(int size = 32; size < 512; size *= 2) EXPECT_FALSE(recordat(0, 0, 0, size)) << size;
    }
}

TEST_F(geombuild, NodeCountsLeaveTheShippedMapsRegionsAsTheirFacesCutThem)
{
    addsearchdir(QM_SOURCE_DIR);
    struct region
    {
        ivec3 o;
        int size;
        bool operator<(const region &b) const { return o.x != b.o.x ? o.x < b.o.x : o.y != b.o.y ? o.y < b.o.y : o.z != b.o.z ? o.z < b.o.z : size < b.size; }
    };
    auto regions = [] {
        std::set<region> out;
        for(const vertexarray *va : allarrays) out.insert({ va->o, va->size });
        return out;
    };
    for(const char *name : { "arena", "bastions", "courtyard", "twinforts" })
    {
        ASSERT_TRUE(readmap(name)) << name;
        std::set<region> cut = regions();
        vanodemax = 1 << 20;
        rebuildgeometry(false);
        std::set<region> faces = regions();
        vanodemax = 2048;
        EXPECT_GT(faces.size(), 8u) << name;
        EXPECT_TRUE(cut.size() == faces.size() && std::equal(cut.begin(), cut.end(), faces.begin(), [](const region &a, const region &b) {
            return !(a < b) && !(b < a);
        })) << name << ": " << cut.size() << " regions, " << faces.size() << " by the faces alone";
    }
    clearmapstate();
    deleteallmodels();
    clearsearchdirs();
}

TEST_F(geombuild, TopRecordsFollowTheWorldSize)
{
    struct row { int scale, size; };
    const row rows[] = { { 13, 4096 }, { 10, 512 } };
    for(const row &r : rows)
    {
        build("world " + std::to_string(r.scale));
        ASSERT_EQ(toparrays.length(), 8) << r.scale;
        for(vertexarray *va : toparrays)
        {
            EXPECT_EQ(va->size, r.size);
            EXPECT_EQ(va->tris, 0);
            EXPECT_FALSE(va->parent);
        }
        EXPECT_EQ(allarrays.length(), 8);
        EXPECT_EQ(vacount, 8);
    }
}

TEST_F(geombuild, BuildKeepsUntouchedRecords)
{
    // Two 64-unit regions under one top region. An edit frees the records on
    // its path (the region at 256 and the top one); the build makes those
    // again and keeps every other record as it was.
    build(cubes(65, 128, cubes(65).c_str()));
    vertexarray *edited = recordat(256, 256, 256, 64), *kept = recordat(128, 128, 128, 64), *top = recordat(0, 0, 0, 512);
    ASSERT_TRUE(edited && kept && top);
    EXPECT_EQ(kept->parent, top);
    std::set<vertexarray *> before(allarrays.begin(), allarrays.end());
    before.erase(edited);
    before.erase(top);
    freevertexarray(edited, true);
    worldnode(256, 256, 256, 64).extension->geometry = nullptr;
    freevertexarray(top, true);
    worldnode(0, 0, 0, 512).extension->geometry = nullptr;
    buildgeometry();
    std::set<vertexarray *> after(allarrays.begin(), allarrays.end());
    for(vertexarray *va : before) EXPECT_TRUE(after.count(va)) << "a record of an untouched region was made again";
    EXPECT_EQ(allarrays.length(), int(before.size()) + 2);
    vertexarray *rebuilt = recordat(256, 256, 256, 64), *newtop = recordat(0, 0, 0, 512);
    ASSERT_TRUE(rebuilt && newtop);
    EXPECT_EQ(rebuilt->tris, 65 * 12);
    EXPECT_EQ(toparrays.length(), 8);
    EXPECT_EQ(newtop->children.length(), 2);
    EXPECT_EQ(rebuilt->parent, newtop);
    EXPECT_EQ(kept->parent, newtop);
}

TEST_F(geombuild, RebuildFreesRecordsOfAReplacedWorld)
{
    build("world 10");
    build("world 11");
    EXPECT_EQ(allarrays.length(), 8);
    EXPECT_EQ(vacount, 8);
    for(vertexarray *va : allarrays) EXPECT_EQ(va->size, 1024);
}

TEST_F(geombuild, FilltjointsOffLeavesEveryLinkEmpty)
{
    std::string text = "world 10; node 0 0 0 64 solid; node 64 0 0 32 solid; node 64 32 0 32 solid; node 64 0 32 32 solid; node 64 32 32 32 solid";
    ASSERT_TRUE(worldbuilt(text.c_str()));
    filltjoints = 0;
    rebuildgeometry(false);
    EXPECT_EQ(tjoints.length(), 0);
    EXPECT_EQ(worldnode(0, 0, 0, 64).extension ? worldnode(0, 0, 0, 64).extension->tjointstart : -1, -1);
    filltjoints = 1;
    rebuildgeometry(false);
    EXPECT_GT(tjoints.length(), 0);
}

// A leaf of 16 whose top is a merged face spanning the 64-unit cell at 256.
static void mergedleaf(bool stored)
{
    cube &c = worldnode(256, 256, 256, 16);
    solidfaces(c);
    c.mergedfaces = 1 << 5;
    cubeextra *e = reservecubeextra(c, stored ? 4 : 0, true);
    if(!stored) return;
    const int corners[4][2] = { { 256, 256 }, { 320, 256 }, { 320, 320 }, { 256, 320 } };
    for(int k = 0; k < 4; k++)
    {
        facevert &v = e->facevertices()[k];
        v = facevert();
        v.x = ushort(corners[k][0] * 8);
        v.y = ushort(corners[k][1] * 8);
        v.z = ushort(272 * 8);
    }
    e->facesurfaces[5].firstvert = 0;
    e->facesurfaces[5].vertinfo = 0x20 | 4;
}

TEST_F(geombuild, MergedFaceIsEmittedByItsCell)
{
    // Every node of 32 or more with anything in it is a region: the leaf's
    // region (32) collects the merged face, its 64-unit ancestor emits it.
    vacubesize = 32;
    vafacemin = 0;
    filltjoints = 0; // the leaf's side faces would put corners on its edges
    ASSERT_TRUE(worldbuilt("world 10"));
    mergedleaf(true);
    rebuildgeometry(false);
    vertexarray *leafregion = recordat(256, 256, 256, 32), *cell = recordat(256, 256, 256, 64);
    ASSERT_TRUE(leafregion);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(leafregion->hasmergedfaces & MERGE_COLLECTED);
    EXPECT_EQ(leafregion->mergelevel, 6);
    EXPECT_FALSE(leafregion->hasmergedfaces & MERGE_EMITTED);
    EXPECT_EQ(leafregion->tris, 10); // the five unmerged faces
    EXPECT_TRUE(cell->hasmergedfaces & MERGE_EMITTED);
    EXPECT_EQ(cell->verts, 4);
    EXPECT_EQ(cell->tris, 2);
    EXPECT_EQ(leafregion->parent, cell);
    for(int l = 0; l <= MAXMERGELEVEL; l++) EXPECT_TRUE(planwalk.mergedfaces[l].empty()) << l;
}

TEST_F(geombuild, MergedFaceHandedToItsCellKeepsItsTjoints)
{
    // The leaf's side faces put corners on the merged face's edges. The
    // full rebuild plans the regions while the t-joints are still being
    // solved; the cell's walk must find them all the same, as a build that
    // found them first does.
    vacubesize = 32;
    vafacemin = 0;
    ASSERT_TRUE(worldbuilt("world 10"));
    mergedleaf(true);
    int verts[2], tris[2];
    for(int plain = 0; plain < 2; plain++)
    {
        plainleafwalk = plain != 0;
        rebuildgeometry(false);
        plainleafwalk = false;
        vertexarray *cell = recordat(256, 256, 256, 64);
        ASSERT_TRUE(cell);
        ASSERT_TRUE(cell->hasmergedfaces & MERGE_EMITTED);
        verts[plain] = cell->verts;
        tris[plain] = cell->tris;
    }
    EXPECT_GT(verts[0], 4); // the quad and its t-joints
    EXPECT_EQ(verts[0], verts[1]);
    EXPECT_EQ(tris[0], tris[1]);
}

TEST_F(geombuild, MergedFaceRisesWhenItsRegionYieldsNothing)
{
    // With the defaults no region is cut below the top: the faces wait in
    // the lists until the top region's walk passes their cell.
    filltjoints = 0;
    ASSERT_TRUE(worldbuilt("world 10"));
    mergedleaf(true);
    rebuildgeometry(false);
    vertexarray *top = recordat(0, 0, 0, 512);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->hasmergedfaces & MERGE_EMITTED);
    EXPECT_EQ(top->tris, 12);
}

TEST_F(geombuild, MergedFaceWithoutVerticesIsMarkedNotDrawn)
{
    ASSERT_TRUE(worldbuilt("world 10"));
    mergedleaf(false);
    rebuildgeometry(false);
    vertexarray *top = recordat(0, 0, 0, 512);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->hasmergedfaces & MERGE_UNSTORED);
    EXPECT_EQ(top->tris, 10);
}

TEST_F(geombuild, MaterialAloneMakesARecord)
{
    vacubesize = 32;
    vafacemin = 0;
    build("world 10; node 256 256 256 32 mat water");
    vertexarray *va = recordat(256, 256, 256, 32);
    ASSERT_TRUE(va);
    EXPECT_EQ(va->verts, 0);
    // The six sides of the water cube, the bottom for the editor only.
    ASSERT_EQ(va->matsurfcount, 6);
    for(int i = 0; i < 6; i++) EXPECT_EQ(va->matstore[i].flags, va->matstore[i].orient == 4 ? 1 : 0);
    EXPECT_EQ(va->mathigh.z, 288);
    EXPECT_EQ(va->matlow.z, 256);
}

TEST_F(geombuild, SettingChangesAndRecalcRebuild)
{
    build(cubes(16));
    ASSERT_TRUE(recordat(256, 256, 256, 128));
    setintvar("vafacemin", 200);
    EXPECT_FALSE(recordat(256, 256, 256, 128));
    setintvar("vafacemin", 96);
    EXPECT_TRUE(recordat(256, 256, 256, 128));
    vertexarray *old = recordat(256, 256, 256, 128);
    evalint("recalc");
    EXPECT_TRUE(recordat(256, 256, 256, 128));
    EXPECT_EQ(allarrays.length(), 9);
    (void)old;
}

// A batch posted to the helpers runs each task once while the caller does
// other work; the caller's finish runs what is left, and with one worker
// (or one task) all of it. Batches follow one another without mixing.
TEST(buildtasks, postedbatchrunseachtaskonceacrossbatches)
{
    struct batchcount
    {
        std::atomic<int> runs[64];
    };
    for(int threads : { 1, 4 })
    {
        buildthreads = threads;
        for(int tasks : { 1, 5, 64 })
        {
            batchcount first, second;
            for(auto &r : first.runs) r = 0;
            for(auto &r : second.runs) r = 0;
            auto run = [](void *ctx, int task, int) { static_cast<batchcount *>(ctx)->runs[task]++; };
            startbuildtasks(tasks, run, &first);
            int callerwork = 0;
            for(int i = 0; i < 1000; i++) callerwork += i;
            finishbuildtasks();
            EXPECT_EQ(callerwork, 499500);
            for(int t = 0; t < 64; t++) ASSERT_EQ(first.runs[t].load(), t < tasks ? 1 : 0) << threads << " " << tasks << " " << t;
            startbuildtasks(tasks, run, &second);
            finishbuildtasks();
            finishbuildtasks(); // nothing open: returns at once
            for(int t = 0; t < 64; t++) ASSERT_EQ(second.runs[t].load(), t < tasks ? 1 : 0) << threads << " " << tasks << " " << t;
            for(int t = 0; t < tasks; t++) EXPECT_EQ(first.runs[t].load(), 1);
        }
    }
    buildthreads = 0;
}
