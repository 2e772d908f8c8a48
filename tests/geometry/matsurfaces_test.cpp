// Material surfaces of built worlds: which faces of a material show, with
// which part and class, and the sort and merging of a region's records.
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace
{
struct matsurfaces : ::testing::Test
{
    int savedoptmats = 0, savedvertwater = 0;
    void SetUp() override
    {
        savedoptmats = optmats;
        savedvertwater = vertwater;
        optmats = vertwater = 1;
    }
    void TearDown() override
    {
        optmats = savedoptmats;
        vertwater = savedvertwater;
        newworld(10);
    }
};

std::vector<matsurface> collect(int x, int y, int z, int size)
{
    growarray<matsurface> list;
    collectmatsurfaces(worldnode(x, y, z, size), ivec3(x, y, z), size, list);
    return std::vector<matsurface>(list.data, list.data + list.length());
}

// Collected records of several leaves, then merged.
std::vector<matsurface> collectmerged(const std::vector<ivec3> &nodes, int size)
{
    growarray<matsurface> list;
    for(const ivec3 &o : nodes) collectmatsurfaces(worldnode(o.x, o.y, o.z, size), o, size, list);
    list.shrink(mergematsurfs(list.data, list.length()));
    return std::vector<matsurface>(list.data, list.data + list.length());
}

const matsurface *findorient(const std::vector<matsurface> &list, int orient)
{
    for(const matsurface &m : list) if(m.orient == orient) return &m;
    return nullptr;
}

std::vector<matsurface> withorient(const std::vector<matsurface> &list, int orient)
{
    std::vector<matsurface> out;
    for(const matsurface &m : list) if(m.orient == orient) out.push_back(m);
    return out;
}

TEST_F(matsurfaces, aCubeInAirShowsEveryFace)
{
    struct { const char *mat; int material, bottomflags, sideflags; } cases[] = {
        { "water", MAT_WATER, 1, 0 }, { "5", MAT_WATER + 1, 1, 0 }, { "lava", MAT_LAVA, 1, 0 },
        { "glass", MAT_GLASS, 0, 0 }, { "64", MAT_CLIP, 1, 1 }, { "256", MAT_DEATH, 1, 1 },
        { "alpha", MAT_ALPHA, 1, 1 }, { "16", 16, 1, 1 },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(worldbuilt(("world 10; node 64 128 192 32 mat " + std::string(c.mat)).c_str()));
        std::vector<matsurface> list = collect(64, 128, 192, 32);
        ASSERT_EQ(list.size(), 6u) << c.mat;
        for(int o = 0; o < 6; o++)
        {
            const matsurface &m = list[o];
            EXPECT_EQ(m.orient, o) << c.mat;
            EXPECT_EQ(m.material, c.material) << c.mat;
            EXPECT_EQ(m.flags, o == 4 ? c.bottomflags : c.sideflags) << c.mat << " " << o;
            EXPECT_EQ(m.csize, 32) << c.mat;
            EXPECT_EQ(m.rsize, 32) << c.mat;
            ivec3 want(64, 128, 192);
            if(o & 1) want[o >> 1] += 32;
            EXPECT_EQ(m.o, want) << c.mat << " " << o;
            EXPECT_EQ(m.skip, 0);
            EXPECT_EQ(m.depth, 0);
            EXPECT_EQ(m.light, nullptr);
        }
    }
}

TEST_F(matsurfaces, neighboursHideFaces)
{
    // Two cubes side by side along x: the first at 64, the second at 96.
    struct { const char *first, *second; int firstfaces, secondfaces; bool firstshowsx, secondshowsx; } cases[] = {
        { "water", "5", 5, 5, false, false },      // variants of one volume
        { "water", "glass", 5, 6, false, true },   // water gives way to glass
        { "lava", "glass", 5, 6, false, true },
        { "glass", "glass", 5, 5, false, false },
        { "water", "lava", 6, 6, true, true },
        { "64", "64", 5, 5, false, false },
        { "64", "96", 6, 6, true, true },          // clip beside game clip
    };
    for(const auto &c : cases)
    {
        std::string text = std::string("world 10; node 64 64 64 32 mat ") + c.first + "; node 96 64 64 32 mat " + c.second;
        ASSERT_TRUE(worldbuilt(text.c_str()));
        std::vector<matsurface> a = collect(64, 64, 64, 32), b = collect(96, 64, 64, 32);
        EXPECT_EQ(int(a.size()), c.firstfaces) << text;
        EXPECT_EQ(int(b.size()), c.secondfaces) << text;
        EXPECT_EQ(findorient(a, 1) != nullptr, c.firstshowsx) << text;
        EXPECT_EQ(findorient(b, 0) != nullptr, c.secondshowsx) << text;
    }
    // Solid geometry beside a volume and at the world's edge hides its faces.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 32 mat water; node 32 0 0 32 solid"));
    std::vector<matsurface> edge = collect(0, 0, 0, 32);
    EXPECT_EQ(edge.size(), 2u) << "only +y and +z show";
    EXPECT_NE(findorient(edge, 3), nullptr);
    EXPECT_NE(findorient(edge, 5), nullptr);
    // A finer neighbour hides only where it covers: one solid child of eight
    // leaves the face visible.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 32 mat water; node 96 64 64 16 solid"));
    EXPECT_NE(findorient(collect(64, 64, 64, 32), 1), nullptr);
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 32 mat water; node 96 64 64 16 solid; node 96 80 64 16 solid;"
                           "node 96 64 80 16 solid; node 96 80 80 16 solid"));
    EXPECT_EQ(findorient(collect(64, 64, 64, 32), 1), nullptr);
}

TEST_F(matsurfaces, eachFaceShowsItsFirstVisiblePart)
{
    // Water with clip beside water: the clip shows where the water face is hidden.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 32 mat water+64; node 96 64 64 32 mat water"));
    std::vector<matsurface> list = collect(64, 64, 64, 32);
    ASSERT_EQ(list.size(), 6u);
    for(const matsurface &m : list)
    {
        EXPECT_EQ(m.material, m.orient == 1 ? MAT_CLIP : MAT_WATER) << int(m.orient);
        EXPECT_EQ(m.flags, m.orient == 1 || m.orient == 4 ? 1 : 0) << int(m.orient);
    }
    // Glass with clip, death and alpha inside glass with clip: nothing of the
    // glass or the clip shows, death does on every side.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 mat glass+64+256; node 64 0 0 64 mat glass+64;"
                           "node 0 64 0 64 mat glass+64; node 0 0 64 64 mat glass+64"));
    list = collect(0, 0, 0, 64);
    ASSERT_EQ(list.size(), 3u);
    for(const matsurface &m : list)
    {
        EXPECT_EQ(m.material, MAT_DEATH);
        EXPECT_EQ(m.orient & 1, 1);
    }
}

// Every unit cell of a list's records by (material, orient, flags, plane,
// column, row); false when two records overlap.
bool coverage(const std::vector<matsurface> &list, std::set<std::tuple<int, int, int, int, int, int>> &cells)
{
    for(const matsurface &m : list)
    {
        int d = m.orient >> 1, C = columnaxis[d], R = rowaxis[d];
        for(int c = 0; c < m.csize; c++)
            for(int r = 0; r < m.rsize; r++)
                if(!cells.insert({ m.material, m.orient, m.flags, m.o[d], m.o[C] + c, m.o[R] + r }).second) return false;
    }
    return true;
}

TEST_F(matsurfaces, sortedByMaterialThenTopsFirstThenPlane)
{
    optmats = 0;
    // A water column of four cubes beside lava: nothing merges, all is sorted.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 16 mat water; node 64 80 64 16 mat water; node 64 96 64 16 mat water;"
                           "node 64 112 64 16 mat water; node 128 64 64 16 mat lava"));
    std::vector<ivec3> nodes = { ivec3(128, 64, 64), ivec3(64, 112, 64), ivec3(64, 64, 64), ivec3(64, 96, 64), ivec3(64, 80, 64) };
    std::vector<matsurface> list = collectmerged(nodes, 16);
    ASSERT_EQ(list.size(), 4u * 4 + 2 + 6);
    for(size_t i = 1; i < list.size(); i++)
    {
        const matsurface &a = list[i - 1], &b = list[i];
        ASSERT_LE(a.material, b.material) << i;
        if(a.material == b.material) { ASSERT_GE(a.orient, b.orient) << i; }
        if(a.material == b.material && a.orient == b.orient) { ASSERT_LE(a.o[a.orient >> 1], b.o[b.orient >> 1]) << i; }
    }
    // The four +x faces in a row stay four records.
    EXPECT_EQ(withorient(list, 1).size(), 5u);
}

TEST_F(matsurfaces, sideFacesInARowBecomeOneRectangle)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 16 mat water; node 64 80 64 16 mat water; node 64 96 64 16 mat water;"
                           "node 64 112 64 16 mat water"));
    std::vector<ivec3> nodes = { ivec3(64, 112, 64), ivec3(64, 64, 64), ivec3(64, 96, 64), ivec3(64, 80, 64) };
    std::vector<matsurface> list = collectmerged(nodes, 16);
    for(int o : { 0, 1 })
    {
        std::vector<matsurface> side = withorient(list, o);
        ASSERT_EQ(side.size(), 1u) << o;
        EXPECT_EQ(side[0].o, ivec3(64 + 16 * o, 64, 64)) << o;
        EXPECT_EQ(side[0].csize, 16) << "along z";
        EXPECT_EQ(side[0].rsize, 64) << "along y";
    }
    // The tops in a row fill no square: four records stay.
    EXPECT_EQ(withorient(list, 5).size(), 4u);
    // The bottoms are edit-only and merge among themselves.
    std::vector<matsurface> bottoms = withorient(list, 4);
    ASSERT_EQ(bottoms.size(), 1u);
    EXPECT_EQ(bottoms[0].flags, 1);
    EXPECT_EQ(bottoms[0].csize, 64) << "along y";
    EXPECT_EQ(bottoms[0].rsize, 16) << "along x";
}

TEST_F(matsurfaces, waterTopsMergeIntoSquares)
{
    const char *world = "world 10; node 64 64 64 16 mat water; node 80 64 64 16 mat water; node 64 80 64 16 mat water;"
                        "node 80 80 64 16 mat water";
    ASSERT_TRUE(worldbuilt(world));
    std::vector<ivec3> quad = { ivec3(80, 80, 64), ivec3(64, 64, 64), ivec3(64, 80, 64), ivec3(80, 64, 64) };
    std::vector<matsurface> tops = withorient(collectmerged(quad, 16), 5);
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(tops[0].o, ivec3(64, 64, 80));
    EXPECT_EQ(tops[0].csize, 32);
    EXPECT_EQ(tops[0].rsize, 32);
    // Three tops stay three.
    tops = withorient(collectmerged(std::vector<ivec3>(quad.begin(), quad.begin() + 3), 16), 5);
    EXPECT_EQ(tops.size(), 3u);
    // Without tessellated water the L merges into two rectangles, never one over the corner.
    vertwater = 0;
    tops = withorient(collectmerged(std::vector<ivec3>(quad.begin(), quad.begin() + 3), 16), 5);
    ASSERT_EQ(tops.size(), 2u);
    std::set<std::tuple<int, int, int, int, int, int>> cells;
    EXPECT_TRUE(coverage(tops, cells));
    EXPECT_EQ(cells.size(), 3u * 16 * 16);
}

TEST_F(matsurfaces, anLOfGlassMakesTwoRectangles)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 64 16 mat glass; node 16 0 64 16 mat glass; node 0 16 64 16 mat glass"));
    std::vector<matsurface> tops = withorient(collectmerged({ ivec3(0, 0, 64), ivec3(16, 0, 64), ivec3(0, 16, 64) }, 16), 5);
    ASSERT_EQ(tops.size(), 2u);
    std::set<std::tuple<int, int, int, int, int, int>> cells;
    EXPECT_TRUE(coverage(tops, cells));
    EXPECT_EQ(cells.size(), 3u * 16 * 16);
    EXPECT_EQ(cells.count({ MAT_GLASS, 5, 0, 80, 20, 20 }), 0u) << "the missing corner stays open";
}

// Random sets of unit faces of a few planes: merging keeps exactly the
// cells of the input, without overlap, and never joins different groups.
TEST_F(matsurfaces, mergingKeepsEveryCellOnce)
{
    std::mt19937 rng(96);
    newworld(10);
    for(int round = 0; round < 40; round++)
    {
        vertwater = round & 1;
        std::vector<matsurface> input;
        int kinds[][2] = { { MAT_WATER, 5 }, { MAT_WATER, 1 }, { MAT_LAVA, 5 }, { MAT_GLASS, 2 }, { MAT_CLIP, 5 } };
        for(const auto &k : kinds)
            for(int plane : { 8, 16 })
            {
                int density = int(rng() % 100);
                for(int c = 0; c < 16; c++)
                    for(int r = 0; r < 16; r++)
                    {
                        if(int(rng() % 100) >= density) continue;
                        matsurface m = {};
                        int d = k[1] >> 1;
                        m.o[d] = plane;
                        m.o[columnaxis[d]] = c;
                        m.o[rowaxis[d]] = r;
                        m.csize = m.rsize = 1;
                        m.material = ushort(k[0]);
                        m.orient = uchar(k[1]);
                        m.flags = k[0] == MAT_CLIP ? 1 : 0;
                        input.push_back(m);
                    }
            }
        std::shuffle(input.begin(), input.end(), rng);
        std::set<std::tuple<int, int, int, int, int, int>> want, got;
        ASSERT_TRUE(coverage(input, want));
        std::vector<matsurface> list = input;
        int n = mergematsurfs(list.data(), int(list.size()));
        ASSERT_LE(n, int(list.size()));
        list.resize(n);
        EXPECT_TRUE(coverage(list, got)) << "round " << round << ": merged records overlap";
        EXPECT_EQ(got, want) << "round " << round;
    }
}

TEST_F(matsurfaces, mergedExtentsStayWithin16Bits)
{
    // In the largest world four tops of half its size fill it: they cannot
    // become one square of 65536.
    newworld(16);
    std::vector<matsurface> list;
    for(int q = 0; q < 4; q++)
    {
        matsurface m = {};
        m.o = ivec3(q & 1 ? 32768 : 0, q & 2 ? 32768 : 0, 100);
        m.csize = m.rsize = 32768;
        m.material = MAT_WATER;
        m.orient = 5;
        list.push_back(m);
    }
    std::vector<matsurface> rects = list;
    EXPECT_EQ(mergematsurfs(list.data(), 4), 4);
    for(int i = 0; i < 4; i++) EXPECT_EQ(list[i].csize, 32768);
    vertwater = 0;
    // Nor two rectangles of 32768 x 65536.
    EXPECT_EQ(mergematsurfs(rects.data(), 4), 4);
    for(int i = 0; i < 4; i++) EXPECT_EQ(rects[i].rsize, 32768);
}
}
