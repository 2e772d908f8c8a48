// Face folds, merged cell sizes and clip shapes.
#include "worldbuilder.h"

#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <cmath>

static float planedist(const vec4 &p, const vec3 &v) { return p.x * v.x + p.y * v.y + p.z * v.z + p.w; }

TEST(OctreeFold, FoldsOfCorners)
{
    ivec3 flat[4] = { ivec3(0, 0, 8), ivec3(8, 0, 8), ivec3(8, 8, 8), ivec3(0, 8, 8) };
    EXPECT_EQ(facefold(flat), 0);
    ivec3 bent[4] = { ivec3(0, 0, 8), ivec3(8, 0, 8), ivec3(8, 8, 7), ivec3(0, 8, 8) };
    EXPECT_NE(facefold(bent), 0);

    // facefoldvis narrows the mask to the triangle with area.
    int tris = 3;
    ivec3 first[4] = { ivec3(0, 0, 8), ivec3(8, 0, 8), ivec3(8, 8, 8), ivec3(0, 0, 8) }; // v3 on v0
    EXPECT_EQ(facefoldvis(first, tris), 0);
    EXPECT_EQ(tris, 1);
    tris = 3;
    ivec3 second[4] = { ivec3(0, 0, 8), ivec3(0, 0, 8), ivec3(8, 8, 8), ivec3(0, 8, 8) }; // v1 on v0
    EXPECT_EQ(facefoldvis(second, tris), 0);
    EXPECT_EQ(tris, 2);
    tris = 3;
    EXPECT_EQ(facefoldvis(flat, tris), 0);
    EXPECT_EQ(tris, 3);

    cube c = {};
    solidfaces(c);
    EXPECT_EQ(faceconvexity(c, 5), 0);
    c.edgebytes[11] = 0x70;
    ivec3 v[4];
    facecorners(c, 5, v);
    EXPECT_EQ(faceconvexity(c, 5), facefold(v));
    EXPECT_LT(faceconvexity(c, 5), 0);
}

TEST(OctreeFold, SurfaceFold)
{
    facevert three[3] = { { 0, 0, 0, 0, 0, 0 }, { 8, 0, 0, 0, 0, 0 }, { 8, 8, 0, 0, 0, 0 } };
    EXPECT_EQ(surfacefold(three, 3, 1), 0);
    facevert flat[4] = { { 0, 0, 64, 0, 0, 0 }, { 64, 0, 64, 0, 0, 0 }, { 64, 64, 64, 0, 0, 0 }, { 0, 64, 64, 0, 0, 0 } };
    EXPECT_EQ(surfacefold(flat, 4, 8), 0);
    facevert bent[4] = { { 0, 0, 64, 0, 0, 0 }, { 64, 0, 64, 0, 0, 0 }, { 64, 64, 64, 0, 0, 0 }, { 0, 64, 0, 0, 0, 0 } };
    int small = surfacefold(bent, 4, 8);
    EXPECT_NE(small, 0);
    // Large nodes: coordinates near the top of the range keep their sign.
    for(int size : { 256, 4096, 8192 })
    {
        facevert big[4] = { { 0, 0, 65000, 0, 0, 0 }, { 65000, 0, 65000, 0, 0, 0 }, { 65000, 65000, 65000, 0, 0, 0 }, { 0, 65000, 0, 0, 0, 0 } };
        int f = surfacefold(big, 4, size);
        EXPECT_NE(f, 0) << size;
        EXPECT_EQ(f > 0, small > 0) << size;
    }
}

TEST(OctreeFold, MergedCellSize)
{
    auto vert = [](int x, int y, int z) { return facevert { ushort(x * 8), ushort(y * 8), ushort(z * 8), 0, 0, 0 }; };
    // Inside the node's own cell of 16.
    facevert own[2] = { vert(16, 0, 0), vert(32, 16, 16) };
    EXPECT_EQ(mergedcellsize(ivec3(16, 0, 0), 16, own, 2), 4);
    // Reaching over the 64 boundary from a node at 48: the aligned cell of 128 holds both.
    facevert over[2] = { vert(48, 0, 0), vert(72, 8, 8) };
    EXPECT_EQ(mergedcellsize(ivec3(48, 0, 0), 16, over, 2), 7);
    // Within the aligned 64 cell.
    facevert within[2] = { vert(16, 0, 0), vert(64, 8, 8) };
    EXPECT_EQ(mergedcellsize(ivec3(48, 0, 0), 16, within, 2), 6);
    // The node's far side still lies in its own cell.
    facevert farside[2] = { vert(48, 0, 0), vert(64, 8, 8) };
    EXPECT_EQ(mergedcellsize(ivec3(48, 0, 0), 16, farside, 2), 4);
    // Edge 1 and huge edges.
    facevert one[1] = { vert(5, 5, 5) };
    EXPECT_EQ(mergedcellsize(ivec3(5, 5, 5), 1, one, 1), 0);
    EXPECT_EQ(mergedcellsize(ivec3(0, 0, 0), 4096, one, 1), 12);
    EXPECT_EQ(mergedcellsize(ivec3(0, 0, 0), 8192, one, 1), 13);
}

TEST(OctreeClip, SolidLeafUsesTheBox)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 0 0 64 solid vis 0x7F; node 128 0 0 64 solid"));
    cube &c = findcube(64, 0, 0, 0);
    clipshape s;
    buildclipplanes(c, ivec3(64, 0, 0), 64, s, true);
    EXPECT_EQ(s.planecount, 0);
    EXPECT_EQ(s.boxfaces, 0x3F);
    EXPECT_FLOAT_EQ(s.center.x, 96);
    EXPECT_FLOAT_EQ(s.halfsize.z, 32);
    EXPECT_TRUE(cubeconvex(c));

    // Nothing listed and no collision request: the box alone.
    c.visibility = 0;
    buildclipplanes(c, ivec3(64, 0, 0), 64, s, false);
    EXPECT_EQ(s.planecount, 0);
    EXPECT_EQ(s.boxfaces, 0);
    // Drawn faces unknown (0x80): every exposed flat face counts; +x is hidden
    // by the solid neighbour, -y and -z by the world's boundary.
    c.visibility = 0x80;
    buildclipplanes(c, ivec3(64, 0, 0), 64, s, false);
    EXPECT_EQ(s.boxfaces, (1 << 0) | (1 << 3) | (1 << 5));
}

TEST(OctreeClip, SlopedFacesGetPlanes)
{
    struct row { const char *what; const char *node; int planes; };
    const row rows[] = {
        { "planar slope: one plane", "node 0 0 0 64 solid vis 0x20 edge 10 0x40 edge 11 0x40", 1 },
        { "bent face: two planes", "node 0 0 0 64 solid vis 0x20 edge 11 0x70", 2 },
        { "bent face not listed", "node 0 0 0 64 solid vis 0x10 edge 11 0x70", 0 },
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(worldbuilt("world 10"));
        ASSERT_TRUE(worldbuilt(r.node));
        cube &c = findcube(0, 0, 0, 0);
        clipshape s;
        buildclipplanes(c, ivec3(0, 0, 0), 64, s, true);
        ASSERT_EQ(s.planecount, r.planes);
        vec3 centre(32, 32, 16);
        for(int i = 0; i < s.planecount; i++)
        {
            const vec4 &p = s.planes[i];
            EXPECT_EQ(s.planeside[i], 5);
            EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);
            EXPECT_LT(planedist(p, centre), 0) << "the inside is on the negative side";
            EXPECT_GT(planedist(p, vec3(32, 32, 70)), 0);
            // Every plane passes through corners of its face.
            int on = 0;
            for(int k = 0; k < 4; k++) if(fabsf(planedist(p, s.corners[facecornerindex[5][k]])) < 1e-3f) on++;
            EXPECT_GE(on, 3);
        }
        EXPECT_TRUE(insideclipplanes(s, centre));
        EXPECT_TRUE(cubeconvex(c));
    }
}

TEST(OctreeClip, FoldedFaceUsesTheOtherDiagonal)
{
    // With a negative fold the planes start at the face's second corner, so the
    // two planes meet along the diagonal through corners 1 and 3.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid vis 0x20 edge 11 0x70"));
    cube &c = findcube(0, 0, 0, 0);
    ASSERT_LT(faceconvexity(c, 5), 0);
    clipshape s;
    buildclipplanes(c, ivec3(0, 0, 0), 64, s, true);
    ASSERT_EQ(s.planecount, 2);
    const vec3 &c1 = s.corners[facecornerindex[5][1]], &c3 = s.corners[facecornerindex[5][3]];
    for(int i = 0; i < 2; i++)
    {
        EXPECT_NEAR(planedist(s.planes[i], c1), 0, 1e-3f);
        EXPECT_NEAR(planedist(s.planes[i], c3), 0, 1e-3f);
    }
}

TEST(OctreeClip, DentedCornerIsNotConvex)
{
    // The faces are tested against the world around the origin at edge 256:
    // keep that air.
    newworld(10);
    cube c = {};
    solidfaces(c);
    c.visibility = 0x3F;
    setcornerbyindex(c, 7, ivec3(8, 8, 4));
    EXPECT_TRUE(cubeconvex(c)) << "a lowered corner keeps the leaf convex";
    setcornerbyindex(c, 7, ivec3(4, 4, 4));
    EXPECT_FALSE(cubeconvex(c)) << "a corner pressed toward the centre dents it";
}
