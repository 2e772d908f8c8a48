// Material surfaces as the geometry rebuild prepares them for drawing: water
// bodies with one depth, the fall flags of water sides, glass environment
// maps and the run lengths the passes skip by.
#include "worldbuilder.h"

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/physics/physics.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct matprepare : ::testing::Test
{
    int savedoptmats = 0, savedvertwater = 0;
    void SetUp() override
    {
        savedoptmats = optmats;
        savedvertwater = vertwater;
        // Unmerged, so that every cube's top is its own surface.
        optmats = 0;
        vertwater = 1;
    }
    void TearDown() override
    {
        optmats = savedoptmats;
        vertwater = savedvertwater;
        newworld(10);
    }
    static void build(const std::string &text)
    {
        ASSERT_TRUE(worldbuilt(text.c_str()));
        rebuildgeometry(false);
    }
};

std::vector<matsurface *> surfaces(int volume, int orient)
{
    std::vector<matsurface *> out;
    for(vertexarray *va : allarrays)
        for(int j = 0; j < va->matsurfcount; j++)
        {
            matsurface &m = va->matstore[j];
            if((m.material & MATF_VOLUME) == volume && m.orient == orient) out.push_back(&m);
        }
    return out;
}

const matsurface *topat(int x, int y)
{
    for(matsurface *m : surfaces(MAT_WATER, 5))
        if(m->o.x == x && m->o.y == y) return m;
    return nullptr;
}

// The ray from 1.1 below a top reports where it stopped, 0.1 past every
// leaf face it crossed: a top 4 units above the floor of its own leaf is 3.0
// deep; 5 above a floor one leaf further down, 4.0.
TEST_F(matprepare, aTopTakesTheTruncatedDepthBelowItsPlane)
{
    struct { const char *world; int depth; } cases[] = {
        { "world 10; node 0 0 0 64 solid; node 0 0 64 4 mat water", 3 },
        { "world 10; node 0 0 0 64 solid; node 2 2 63 1 empty; node 0 0 64 4 mat water", 4 },
        { "world 10; node 0 0 0 64 solid; node 0 0 64 8 mat water", 7 },
    };
    for(const auto &c : cases)
    {
        build(c.world);
        std::vector<matsurface *> tops = surfaces(MAT_WATER, 5);
        ASSERT_EQ(tops.size(), 1u) << c.world;
        EXPECT_EQ(tops[0]->depth, c.depth) << c.world;
        EXPECT_EQ(tops[0]->light, nullptr) << c.world;
    }
}

TEST_F(matprepare, topsSharingAnEdgeFormOneBodyWithTheAreaWeightedDepth)
{
    // A: floor at 64 (3.0 below its plane by the ray); B: floor at 56, three
    // leaves down (11.2).
    const char *base = "world 10; node 0 0 0 64 solid; node 0 0 64 4 mat water; ";
    struct { const char *other; int x, y; int adepth, bdepth; } cases[] = {
        // sharing the edge x = 4: (3.0 * 16 + 11.2 * 16) / 32 = 7.1
        { "node 4 0 56 4 empty; node 4 0 60 4 empty; node 4 0 64 4 mat water", 4, 0, 7, 7 },
        // touching at the corner (4, 4) only: separate bodies
        { "node 4 4 56 4 empty; node 4 4 60 4 empty; node 4 4 64 4 mat water", 4, 4, 3, 11 },
        // water and water2 never join
        { "node 4 0 56 4 empty; node 4 0 60 4 empty; node 4 0 64 4 mat 5", 4, 0, 3, 11 },
    };
    for(const auto &c : cases)
    {
        build(std::string(base) + c.other);
        const matsurface *a = topat(0, 0), *b = topat(c.x, c.y);
        ASSERT_TRUE(a && b) << c.other;
        EXPECT_EQ(a->depth, c.adepth) << c.other;
        EXPECT_EQ(b->depth, c.bdepth) << c.other;
    }
}

TEST_F(matprepare, fallsKnowTheirFootAndTheirTop)
{
    // A 4-unit water column at z 80 over the pool's top or over air, under
    // a ceiling or open above.
    struct { const char *below, *above; int flags; } cases[] = {
        { "node 0 0 64 16 mat water", "node 4 4 84 4 solid", 1 },
        { "", "", 2 },
        { "node 0 0 64 16 mat water", "", 3 },
        { "", "node 4 4 84 4 solid", 0 },
    };
    for(const auto &c : cases)
    {
        build(std::string("world 10; node 4 4 80 4 mat water; ") + c.below + "; " + c.above);
        int sides = 0;
        for(int o = 0; o < 4; o++)
            for(const matsurface *m : surfaces(MAT_WATER, o))
            {
                if(m->o.z != 80) continue;
                sides++;
                EXPECT_EQ(m->fallflags, c.flags) << c.below << " | " << c.above << " orient " << o;
            }
        EXPECT_EQ(sides, 4) << c.below << " | " << c.above;
    }
}

TEST_F(matprepare, glassHasNoEnvironmentMapWithoutCubeMaps)
{
    bool saved = glcaps.cubemaps;
    glcaps.cubemaps = false;
    build("world 10; node 64 64 64 8 mat glass");
    std::vector<matsurface *> glass;
    for(int o = 0; o < 6; o++)
        for(matsurface *m : surfaces(MAT_GLASS, o)) glass.push_back(m);
    ASSERT_EQ(glass.size(), 6u);
    for(matsurface *m : glass) m->envmap = 7;
    preparematsurfaces(0, 0);
    for(const matsurface *m : glass) EXPECT_EQ(m->envmap, 0);
    glcaps.cubemaps = saved;
}

// A region of its own that the test fills with surfaces.
struct fakeregion
{
    vertexarray va;
    growarray<matsurface> store;
    explicit fakeregion(int count)
    {
        for(int i = 0; i < count; i++) store.add();
        va.matstore = store.data;
        va.matsurfcount = count;
        allarrays.add(&va);
    }
    ~fakeregion()
    {
        va.matstore = nullptr;
        va.matsurfcount = 0;
        int i = allarrays.find(&va);
        if(i >= 0) allarrays.remove(i);
    }
    int index() const { return allarrays.find(const_cast<vertexarray *>(&va)); }
};

TEST_F(matprepare, longRunsSplitAtTheSkipLimit)
{
    newworld(10);
    fakeregion r(70003);
    for(int i = 0; i < 70000; i++)
    {
        matsurface &m = r.store[i];
        m.material = MAT_CLIP;
        m.orient = 1;
        m.o = ivec3(8, i % 256, i / 256);
        m.csize = m.rsize = 1;
        m.skip = 9;
    }
    // a new material, then a new orientation, each its own head
    r.store[70000].material = MAT_DEATH;
    r.store[70001].material = MAT_DEATH;
    r.store[70002].material = MAT_DEATH;
    r.store[70002].orient = 2;
    int i = r.index();
    preparematsurfaces(i, i + 1);
    EXPECT_EQ(r.store[0].skip, 65535);
    EXPECT_EQ(r.store[1].skip, 0);
    EXPECT_EQ(r.store[65536].skip, 70000 - 65536 - 1);
    EXPECT_EQ(r.store[65537].skip, 0);
    EXPECT_EQ(r.store[70000].skip, 1);
    EXPECT_EQ(r.store[70002].skip, 0);
}

TEST_F(matprepare, manyTopsPastTheDepthFieldFormTheirBodies)
{
    // 40000 unit tops in 200 strips: strip k runs along x at y = k, z = 300 + k,
    // over a floor with a raised block under the corner: each strip one body
    // with the area-weighted depth of its rays.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 256 solid; node 0 0 256 32 solid"));
    const int side = 200, count = side * side;
    fakeregion r(count + 1);
    std::vector<double> sums(side, 0.0);
    for(int i = 0; i < count; i++)
    {
        matsurface &m = r.store[i];
        m.material = MAT_WATER;
        m.orient = 5;
        m.o = ivec3(i % side, i / side, 300 + i / side);
        m.csize = m.rsize = 1;
        sums[i / side] += castray(vec3(float(m.o.x), float(m.o.y), float(m.o.z) - 1.1f), vec3(0, 0, -1), 10000, RAY_GLASS);
    }
    // one lone top of its own, apart from the strips
    matsurface &lone = r.store[count];
    lone.material = MAT_WATER;
    lone.orient = 5;
    lone.o = ivec3(220, 220, 290);
    lone.csize = lone.rsize = 2;
    preparematsurfaces(r.index(), r.index() + 1);
    int wrong = 0;
    for(int i = 0; i < count; i++)
    {
        int expect = int(sums[i / side] / side);
        if(r.store[i].depth != expect && wrong++ < 5) ADD_FAILURE() << "top " << i << " depth " << r.store[i].depth << " not " << expect;
    }
    EXPECT_EQ(wrong, 0);
    // 288.9 down to the floor at 256: a body of its own
    EXPECT_EQ(lone.depth, int(castray(vec3(221, 221, 288.9f), vec3(0, 0, -1), 10000, RAY_GLASS)));
    EXPECT_GE(lone.depth, 32);
    // strips over the raised block are shallower than those beside it
    EXPECT_LT(r.store[0].depth, r.store[side * 40].depth - 40);
}
}
