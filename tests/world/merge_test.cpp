// Face rectangle merging and the merge polygons of single faces.
#include "worldbuilder.h"

#include "engine/surface/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

static bool operator==(const facerect &a, const facerect &b)
{
    return a.lowx == b.lowx && a.highx == b.highx && a.lowy == b.lowy && a.highy == b.highy;
}

static std::vector<facerect> merged(std::vector<facerect> in)
{
    int n = mergefacerects(in.data(), int(in.size()));
    in.resize(n);
    return in;
}

TEST(OctreeRects, JoinsRectanglesSharingAWholeSide)
{
    struct row { const char *what; std::vector<facerect> in, out; };
    const row rows[] = {
        { "empty", {}, {} },
        { "single", { { 3, 9, 4, 7 } }, { { 3, 9, 4, 7 } } },
        { "stacked", { { 0, 8, 8, 16 }, { 0, 8, 0, 8 } }, { { 0, 8, 0, 16 } } },
        { "side by side", { { 8, 16, 0, 8 }, { 0, 8, 0, 8 } }, { { 0, 16, 0, 8 } } },
        { "2 x 2 block", { { 8, 16, 8, 16 }, { 0, 8, 8, 16 }, { 8, 16, 0, 8 }, { 0, 8, 0, 8 } }, { { 0, 16, 0, 16 } } },
        { "3 in a row", { { 16, 24, 0, 8 }, { 0, 8, 0, 8 }, { 8, 16, 0, 8 } }, { { 0, 24, 0, 8 } } },
        { "touching along part of a side", { { 0, 8, 0, 8 }, { 4, 12, 8, 16 } }, { { 0, 8, 0, 8 }, { 4, 12, 8, 16 } } },
        { "apart", { { 0, 8, 0, 8 }, { 9, 12, 0, 8 } }, { { 0, 8, 0, 8 }, { 9, 12, 0, 8 } } },
    };
    for(const row &r : rows)
    {
        std::vector<facerect> got = merged(r.in);
        EXPECT_EQ(got.size(), r.out.size()) << r.what;
        if(got.size() != r.out.size()) continue;
        for(size_t i = 0; i < got.size(); i++) EXPECT_TRUE(got[i] == r.out[i]) << r.what << " rect " << i;
    }
}

TEST(OctreeRects, GridOfSquaresBecomesOneRectangleAndKeepsArea)
{
    // A 5 x 3 grid of unit squares in scrambled order: every result covers part
    // of the grid and the areas add up.
    std::vector<facerect> in;
    for(int i = 0; i < 15; i++)
    {
        int k = (i * 7) % 15, x = k % 5, y = k / 5;
        in.push_back({ ushort(x * 8), ushort(x * 8 + 8), ushort(y * 8), ushort(y * 8 + 8) });
    }
    std::vector<facerect> got = merged(in);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == (facerect { 0, 40, 0, 24 }));
}

TEST(OctreeMergePolygon, FlatFaceOnItsSide)
{
    minface = 0;
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 64 solid"));
    cube &c = findcube(64, 64, 64, 0);
    ivec3 n;
    int offset;
    mergepolygon p;
    for(int o = 0; o < 6; o++)
    {
        ASSERT_TRUE(facemergepolygon(c, o, ivec3(64, 64, 64), 64, 3, n, offset, p)) << o;
        EXPECT_EQ(p.count, 4);
        EXPECT_EQ(p.node, &c);
        EXPECT_FALSE(p.changed);
        ivec3 expect(0, 0, 0);
        expect[dimension(o)] = dimcoord(o) ? 1 : -1;
        EXPECT_EQ(n, expect) << o;
        // The plane holds the face: normal . q + offset = 0 at the face's depth.
        int depth = (64 + 64 * dimcoord(o)) * 8;
        EXPECT_EQ(expect[dimension(o)] * depth + offset, 0) << o;
        for(int k = 0; k < 4; k++)
        {
            EXPECT_TRUE(p.points[k].x == 512 || p.points[k].x == 1024);
            EXPECT_TRUE(p.points[k].y == 512 || p.points[k].y == 1024);
        }
    }
    // Only the first triangle visible: three points.
    ASSERT_TRUE(facemergepolygon(c, 1, ivec3(64, 64, 64), 64, 1, n, offset, p));
    EXPECT_EQ(p.count, 3);
    // No visible triangle: no polygon.
    EXPECT_FALSE(facemergepolygon(c, 1, ivec3(64, 64, 64), 64, 4, n, offset, p));
}

TEST(OctreeMergePolygon, SlopedAndBentFaces)
{
    minface = 0;
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid edge 10 0x40 edge 11 0x40; node 64 0 0 64 solid edge 11 0x70"));
    cube &slope = findcube(0, 0, 0, 0);
    ivec3 n;
    int offset;
    mergepolygon p;
    ASSERT_TRUE(facemergepolygon(slope, 5, ivec3(0, 0, 0), 64, 3, n, offset, p));
    EXPECT_EQ(n, ivec3(0, 1, 2)) << "reduced slope normal";
    EXPECT_EQ(p.count, 4);
    // Every corner of the face lies in the plane.
    ivec3 v[4];
    facecorners(slope, 5, v);
    for(int k = 0; k < 4; k++) EXPECT_EQ(n.x * v[k].x * 64 + n.y * v[k].y * 64 + n.z * v[k].z * 64 + offset, 0);

    cube &bent = findcube(64, 0, 0, 0);
    EXPECT_FALSE(facemergepolygon(bent, 5, ivec3(64, 0, 0), 64, 3, n, offset, p)) << "not planar";
}

TEST(OctreeMergePolygon, ShapedFacesDropCollinearCorners)
{
    minface = 0;
    // The wedge's +x face is a triangle: corner 2 collapsed onto corner 1 gives
    // three distinct corners, one of the four points repeats.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid edge 11 0x00"));
    cube &w = findcube(0, 0, 0, 0);
    ivec3 n;
    int offset;
    mergepolygon p;
    ASSERT_TRUE(facemergepolygon(w, 1, ivec3(0, 0, 0), 64, 3, n, offset, p));
    EXPECT_EQ(p.count, 3);
    for(int i = 0; i < p.count; i++)
        for(int j = i + 1; j < p.count; j++) EXPECT_FALSE(p.points[i].x == p.points[j].x && p.points[i].y == p.points[j].y);
}

TEST(OctreeMergePolygon, LargeFacesAreCutToTheirUncoveredPart)
{
    // The neighbour covers the lower half of the face.
    minface = 4;
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 8 solid; node 8 0 0 8 solid push 5 4; node 64 0 0 16 solid; node 80 0 0 16 solid push 5 4"));
    ivec3 n;
    int offset;
    mergepolygon p;
    cube &small = findcube(0, 0, 0, 0);
    ASSERT_TRUE(facemergepolygon(small, 1, ivec3(0, 0, 0), 8, 3, n, offset, p));
    EXPECT_FALSE(p.changed) << "below 2^minface: never cut";
    EXPECT_EQ(p.count, 4);

    cube &big = findcube(64, 0, 0, 0);
    ASSERT_TRUE(facemergepolygon(big, 1, ivec3(64, 0, 0), 16, 3, n, offset, p));
    EXPECT_TRUE(p.changed);
    ASSERT_EQ(p.count, 4);
    // x runs along z: the uncovered part is z 8..16, i.e. 64..128 in eighths.
    for(int k = 0; k < 4; k++)
    {
        EXPECT_TRUE(p.points[k].x == 64 || p.points[k].x == 128) << p.points[k].x;
        EXPECT_TRUE(p.points[k].y == 0 || p.points[k].y == 128) << p.points[k].y;
    }

    // Fully covered by the neighbour: nothing changes (the face is hidden anyway).
    ASSERT_TRUE(worldbuilt("node 96 0 0 16 solid; node 112 0 0 16 solid"));
    cube &hidden = findcube(96, 0, 0, 0);
    ASSERT_TRUE(facemergepolygon(hidden, 1, ivec3(96, 0, 0), 16, 3, n, offset, p));
    EXPECT_FALSE(p.changed);
    minface = 4;
}

static mergepolygon square(int lx, int hx, int ly, int hy)
{
    mergepolygon p = {};
    p.count = 4;
    p.points[0] = { ushort(lx), ushort(ly) };
    p.points[1] = { ushort(hx), ushort(ly) };
    p.points[2] = { ushort(hx), ushort(hy) };
    p.points[3] = { ushort(lx), ushort(hy) };
    return p;
}

TEST(OctreeMergePolygon, ClipToRectangle)
{
    mergepolygon p = square(10, 20, 10, 20);
    ASSERT_TRUE(clippolygonrect(p, { 0, 30, 0, 30 }));
    mergepolygon q = square(10, 20, 10, 20);
    ASSERT_EQ(p.count, 4);
    for(int i = 0; i < 4; i++) EXPECT_TRUE(p.points[i].x == q.points[i].x && p.points[i].y == q.points[i].y);

    EXPECT_FALSE(clippolygonrect(p, { 40, 50, 0, 30 })) << "disjoint";
    EXPECT_EQ(p.count, 4) << "left unchanged";

    ASSERT_TRUE(clippolygonrect(p, { 15, 30, 0, 30 }));
    ASSERT_EQ(p.count, 4);
    int minx = 1000, maxx = 0;
    for(int i = 0; i < 4; i++) { minx = std::min(minx, int(p.points[i].x)); maxx = std::max(maxx, int(p.points[i].x)); }
    EXPECT_EQ(minx, 15);
    EXPECT_EQ(maxx, 20);

    // A triangle cut by a corner of the rectangle gains points.
    mergepolygon t = {};
    t.count = 3;
    t.points[0] = { 0, 0 };
    t.points[1] = { 40, 0 };
    t.points[2] = { 0, 40 };
    ASSERT_TRUE(clippolygonrect(t, { 0, 30, 0, 30 }));
    EXPECT_EQ(t.count, 5);
    for(int i = 0; i < t.count; i++) EXPECT_LE(t.points[i].x + t.points[i].y, 40);

    // A sliver thinner than the rectangle's edge: the clip leaves a line.
    mergepolygon s = square(0, 10, 0, 10);
    EXPECT_FALSE(clippolygonrect(s, { 10, 20, 0, 10 }));
}
