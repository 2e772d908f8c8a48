// T-joint search: shared edges, large faces beside small ones, edges that
// only touch, and the order of a reversed edge's t-joints.
#include "worldbuilder.h"

#include "engine/geometry/geometry.h"
#include "engine/geometry/geometryimpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct foundjoint
{
    int orient, edge, offset;
};

// The node's t-joints in list order.
std::vector<foundjoint> jointsof(const cube &c)
{
    std::vector<foundjoint> out;
    if(!c.extension) return out;
    for(int i = c.extension->tjointstart; i >= 0; i = tjoints[i].next)
    {
        EXPECT_TRUE(tjoints.inrange(i));
        if(!tjoints.inrange(i)) break;
        out.push_back({ tjoints[i].edge >> 4, tjoints[i].edge & 15, tjoints[i].offset });
    }
    return out;
}

std::vector<foundjoint> jointsfacing(const cube &c, int orient)
{
    std::vector<foundjoint> all = jointsof(c), out;
    for(const foundjoint &j : all) if(j.orient == orient) out.push_back(j);
    return out;
}

// Solid nodes of edge size filling x0..x0+size by y0..y1 by z0..z1.
std::string column(int x0, int y0, int y1, int z1, int size)
{
    std::string text;
    for(int y = y0; y < y1; y += size)
        for(int z = 0; z < z1; z += size)
            text += "node " + std::to_string(x0) + " " + std::to_string(y) + " " + std::to_string(z) + " " + std::to_string(size) + " solid; ";
    return text;
}
} // namespace

TEST(TJoints, EqualNeighboursShareTheirEdgesAndGetNone)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid; node 64 0 0 64 solid"));
    tjoints.clear();
    findtjoints();
    EXPECT_EQ(tjoints.length(), 0);
    EXPECT_TRUE(jointsof(worldnode(0, 0, 0, 64)).empty());
    EXPECT_TRUE(jointsof(worldnode(64, 0, 0, 64)).empty());
}

TEST(TJoints, LargeFaceGetsOneJointWhereTwoHalfFacesMeet)
{
    // The big cube's top edge at x = 64 runs beside two 32-unit tops that
    // meet at y = 32. Where they touch only the edge stored first keeps a free
    // end, so the spanning edge gets exactly one t-joint there.
    ASSERT_TRUE(worldbuilt(("world 10; node 0 0 0 64 solid; " + column(64, 0, 64, 64, 32)).c_str()));
    findtjoints();
    std::vector<foundjoint> top = jointsfacing(worldnode(0, 0, 0, 64), 5);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].offset, 32 * 8);
    for(int y = 0; y < 64; y += 32) EXPECT_TRUE(jointsfacing(worldnode(64, y, 32, 32), 5).empty()) << "small top at y " << y;
}

TEST(TJoints, ReversedEdgeListsItsJointsDescending)
{
    // 16-unit columns on both sides of a 64-unit cube: its top face's edges at
    // x = 64 and x = 128 each get three t-joints, one edge running along +y
    // and the other against it.
    std::string text = "world 10; node 64 0 0 64 solid; " + column(48, 0, 64, 64, 16) + column(128, 0, 64, 64, 16);
    ASSERT_TRUE(worldbuilt(text.c_str()));
    findtjoints();
    std::vector<foundjoint> top = jointsfacing(worldnode(64, 0, 0, 64), 5);
    ASSERT_EQ(top.size(), 6u);
    // Grouped by edge, the edges in ascending order.
    EXPECT_EQ(top[0].edge, top[1].edge);
    EXPECT_EQ(top[1].edge, top[2].edge);
    EXPECT_EQ(top[3].edge, top[4].edge);
    EXPECT_EQ(top[4].edge, top[5].edge);
    EXPECT_LT(top[0].edge, top[3].edge);
    std::vector<int> a = { top[0].offset, top[1].offset, top[2].offset }, b = { top[3].offset, top[4].offset, top[5].offset };
    std::vector<int> up = { 128, 256, 384 }, down = { 384, 256, 128 };
    EXPECT_TRUE((a == up && b == down) || (a == down && b == up)) << a[0] << " " << a[1] << " " << a[2] << " / " << b[0] << " " << b[1] << " " << b[2];
}

TEST(TJoints, SearchClearsOldLinksAndRuns)
{
    ASSERT_TRUE(worldbuilt(("world 10; node 0 0 0 64 solid; " + column(64, 0, 64, 64, 32)).c_str()));
    findtjoints();
    ASSERT_FALSE(tjoints.empty());
    // A world without the small faces: the old links go.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid"));
    reservecubeextra(worldnode(0, 0, 0, 64), 0, true)->tjointstart = 7;
    findtjoints();
    EXPECT_EQ(tjoints.length(), 0);
    EXPECT_EQ(worldnode(0, 0, 0, 64).extension->tjointstart, -1);
}
