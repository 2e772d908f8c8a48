// Face outlines and visibility against neighbours.
#include "worldbuilder.h"

#include "engine/world/world.h"

#include <gtest/gtest.h>
#include <iterator>
#include <utility>

static const int DRAW = MAT_ALPHA, CLIP = MAT_NOCLIP, CLIPMASK = MATF_CLIP;

// The node at (0, 0, 0), edge 64, against what the description puts at (64, 0, 0).
struct exposurecase
{
    const char *what;
    const char *world;
    int o;
    int exposed;  // faceexposed for drawing (alpha neighbours do not hide)
    int classed;  // faceclass
};

TEST(OctreeVisibility, FaceAgainstNeighbours)
{
    // Leaf neighbours: faceuncovered must agree with faceexposed as well.
    const exposurecase leaves[] = {
        { "solid against solid", "node 0 0 0 64 solid; node 64 0 0 64 solid", 1, 0, 0 },
        { "solid against air", "node 0 0 0 64 solid; node 64 0 0 64 empty", 1, 3, 3 },
        { "world boundary", "node 0 0 0 64 solid; node 64 0 0 64 empty", 0, 0, 0 },
        { "against alpha", "node 0 0 0 64 solid; node 64 0 0 64 solid mat alpha", 1, 3, 1 },
        { "alpha against alpha", "node 0 0 0 64 solid mat alpha; node 64 0 0 64 solid mat alpha", 1, 0, 0 },
        { "against noclip", "node 0 0 0 64 solid; node 64 0 0 64 solid mat noclip", 1, 0, 2 },
        { "noclip against air", "node 0 0 0 64 solid mat noclip; node 64 0 0 64 empty", 1, 3, 1 },
        { "against a half-height block", "node 0 0 0 64 solid; node 64 0 0 64 solid push 5 4", 1, 3, 3 },
        { "against a block pushed away", "node 0 0 0 64 solid; node 64 0 0 64 solid push 0 2", 1, 3, 3 },
        // The wedge's face is the triangle y0z0, y0z8, y8z0: it hides the first
        // triangle when the face is split along its other diagonal.
        { "against a wedge", "node 0 0 0 64 solid; node 64 0 0 64 solid edge 10 0x00", 1, 6, 3 },
    };
    const exposurecase subdivided[] = {
        { "solid children", "node 0 0 0 64 solid; node 64 0 0 64 solid split", 1, 0, 0 },
        { "one child missing on the near side", "node 0 0 0 64 solid; node 64 0 0 64 solid split; node 64 32 0 32 empty", 1, 2, 3 },
        { "missing child on the far side", "node 0 0 0 64 solid; node 64 0 0 64 solid split; node 96 32 0 32 empty", 1, 0, 0 },
        { "noclip children", "node 0 0 0 64 solid; node 64 0 0 64 solid split; node 64 0 0 32 mat noclip; node 64 32 0 32 mat noclip;"
                             "node 64 0 32 32 mat noclip; node 64 32 32 32 mat noclip", 1, 0, 2 },
        // The hole lies wholly in one triangle of either diagonal; the first
        // diagonal's triangles both reach into it, the other's first does not.
        { "one alpha child", "node 0 0 0 64 solid; node 64 0 0 64 solid split; node 64 32 32 32 mat alpha", 1, 6, 1 },
        // Children whose faces fill exactly one triangle of the face.
        { "children cover a triangle", "node 0 0 0 64 solid; node 64 0 0 64 split; node 64 0 0 32 solid;"
                                       "node 64 32 0 32 solid edge 10 0x00; node 64 0 32 32 solid edge 10 0x00", 1, 6, 3 },
    };
    for(const auto &group : { std::make_pair(leaves, std::size(leaves)), std::make_pair(subdivided, std::size(subdivided)) })
    {
        bool leaf = group.first == leaves;
        for(const exposurecase *e = group.first; e < group.first + group.second; e++)
        {
            SCOPED_TRACE(e->what);
            newworld(10);
            ASSERT_TRUE(worldbuilt(e->world));
            ivec3 o(0, 0, 0);
            cube &c = findcube(0, 0, 0, 0);
            EXPECT_EQ(faceexposed(c, e->o, o, 64, DRAW, DRAW), e->exposed);
            EXPECT_EQ(faceclass(c, e->o, o, 64), e->classed);
            // One face's findings shared by both tests, asked in either order.
            for(int exposedfirst = 0; exposedfirst < 2; exposedfirst++)
            {
                facefindings found;
                int exposed = exposedfirst ? faceexposed(c, e->o, o, 64, DRAW, DRAW, found) : -1;
                EXPECT_EQ(faceclass(c, e->o, o, 64, found), e->classed) << "exposed first " << exposedfirst;
                if(!exposedfirst) exposed = faceexposed(c, e->o, o, 64, DRAW, DRAW, found);
                EXPECT_EQ(exposed, e->exposed) << "exposed first " << exposedfirst;
            }
            if(!leaf) continue;
            // Callers of faceuncovered leave out the alpha rule for alpha nodes themselves.
            int nmat = (c.material & MAT_ALPHA) ? 0 : DRAW;
            EXPECT_EQ(faceuncovered(c, e->o, o, 64, 0, nmat, DRAW), e->exposed != 0);
        }
    }
}

TEST(OctreeVisibility, LargerLeafNeighbour)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 0 0 64 solid; node 128 0 0 128 solid"));
    cube &c = findcube(64, 0, 0, 0);
    EXPECT_EQ(faceexposed(c, 1, ivec3(64, 0, 0), 64, DRAW, DRAW), 0);
    EXPECT_EQ(faceclass(c, 1, ivec3(64, 0, 0), 64), 0);
    ASSERT_TRUE(worldbuilt("world 10; node 64 0 0 64 solid; node 128 0 0 128 solid push 5 6"));
    cube &d = findcube(64, 0, 0, 0);
    EXPECT_EQ(faceexposed(d, 1, ivec3(64, 0, 0), 64, DRAW, DRAW), 3) << "the larger leaf's face ends below the top";
    EXPECT_TRUE(faceuncovered(d, 1, ivec3(64, 0, 0), 64, 0, DRAW, DRAW));
}

TEST(OctreeVisibility, CollisionRulesIgnoreNoclipNeighbours)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid; node 64 0 0 64 solid mat noclip"));
    cube &c = findcube(0, 0, 0, 0);
    EXPECT_EQ(faceexposed(c, 1, ivec3(0, 0, 0), 64, CLIP, CLIPMASK), 3);
    EXPECT_EQ(faceexposed(c, 1, ivec3(0, 0, 0), 64, DRAW, DRAW), 0);
}

TEST(OctreeVisibility, SlopedFaceTrianglesOffThePlaneAlwaysShow)
{
    // A planar slope from 8 at y = 0 down to 4: two corners off the plane.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid edge 10 0x40 edge 11 0x40; node 0 0 64 64 solid"));
    cube &c = findcube(0, 0, 0, 0);
    EXPECT_EQ(faceexposed(c, 5, ivec3(0, 0, 0), 64, DRAW, DRAW), 3);
    EXPECT_EQ(faceclass(c, 5, ivec3(0, 0, 0), 64), 3) << "not on its side";

    // One corner lowered: the triangle that stays on the plane is hidden by
    // the solid block above, the other shows.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid edge 11 0x70; node 0 0 64 64 solid"));
    cube &d = findcube(0, 0, 0, 0);
    EXPECT_EQ(faceexposed(d, 5, ivec3(0, 0, 0), 64, DRAW, DRAW), 1);
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid edge 11 0x70"));
    cube &e = findcube(0, 0, 0, 0);
    EXPECT_EQ(faceexposed(e, 5, ivec3(0, 0, 0), 64, DRAW, DRAW), 3);
}

TEST(OctreeVisibility, MaterialFaces)
{
    struct row { const char *what; const char *neighbour; int vmat; bool uncovered; };
    const row rows[] = {
        { "water against air", "empty", MAT_WATER, true },
        { "water against glass", "empty mat glass", MAT_WATER, false },
        { "lava against glass", "empty mat glass", MAT_LAVA, false },
        { "water against water", "empty mat water", MAT_WATER, false },
        { "water against lava", "empty mat lava", MAT_WATER, true },
        { "water against solid", "solid", MAT_WATER, false },
        { "water against a half block", "solid push 5 4", MAT_WATER, true },
        { "glass against water", "empty mat water", MAT_GLASS, true },
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.what);
        std::string world = std::string("world 10; node 0 0 0 64 empty; node 64 0 0 64 ") + r.neighbour;
        ASSERT_TRUE(worldbuilt(world.c_str()));
        cube &c = findcube(0, 0, 0, 0);
        c.material = ushort(r.vmat);
        EXPECT_EQ(faceuncovered(c, 1, ivec3(0, 0, 0), 64, r.vmat, 0, MATF_VOLUME), r.uncovered);
    }
    // A material face that the node's own geometry fills never shows.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid mat water"));
    EXPECT_FALSE(faceuncovered(findcube(0, 0, 0, 0), 1, ivec3(0, 0, 0), 64, MAT_WATER, 0, MATF_VOLUME));
}

TEST(OctreeOutline, PointsOnTheBoundaryPlane)
{
    facepoint p[4];
    cube c = {};
    solidfaces(c);
    // Face +x in face-plane coordinates: x along z, y along y, eighths of a unit.
    ASSERT_EQ(faceoutline(c, 1, ivec3(16, 8, 4), 2, false, p), 4);
    EXPECT_EQ(p[0].x, 4 * 8 + 16);
    EXPECT_EQ(p[0].y, 8 * 8 + 16);
    // Solid outline of any shape is the square, in the same order.
    facepoint q[4];
    cube wedge = c;
    wedge.edgebytes[11] = 0x00;
    ASSERT_EQ(faceoutline(wedge, 1, ivec3(16, 8, 4), 2, true, q), 4);
    for(int i = 0; i < 4; i++) EXPECT_TRUE(p[i].x == q[i].x && p[i].y == q[i].y);

    // Two corners left on the plane.
    cube slope = c;
    slope.facewords[0] = 0x40408080; // x edges at z = 1 end at 4
    EXPECT_EQ(faceoutline(slope, 1, ivec3(0, 0, 0), 8, false, p), 2);
    // None on the plane.
    cube pushed = c;
    pushed.facewords[0] = 0x70707070;
    EXPECT_EQ(faceoutline(pushed, 1, ivec3(0, 0, 0), 8, false, p), 0);
    // Corners that meet count once: the wedge's face has 3 points.
    EXPECT_EQ(faceoutline(wedge, 5, ivec3(0, 0, 0), 8, false, p), 3);
    // Origins count modulo 4096.
    faceoutline(c, 1, ivec3(4096 + 16, 8, 4), 2, false, q);
    faceoutline(c, 1, ivec3(16, 8, 4), 2, false, p);
    EXPECT_EQ(p[0].x, q[0].x);
}

TEST(OctreeOutline, UncoveredBounds)
{
    struct row { const char *what; const char *neighbour; bool none; facerect expect; };
    const row rows[] = {
        { "solid covers all", "solid", true, {} },
        { "air covers nothing", "empty", false, { 0, 512, 0, 512 } },
        { "half height leaves the top", "solid push 5 4", false, { 256, 512, 0, 512 } },
        { "narrowed in y leaves a strip", "solid push 3 2", false, { 0, 512, 384, 512 } },
        { "alpha counts as uncovered", "solid mat alpha", false, { 0, 512, 0, 512 } },
        { "children: one missing", "solid split; node 64 32 32 32 empty", false, { 256, 512, 256, 512 } },
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.what);
        std::string world = std::string("world 10; node 0 0 0 64 solid; node 64 0 0 64 ") + r.neighbour;
        ASSERT_TRUE(worldbuilt(world.c_str()));
        cube &n = findcube(64, 0, 0, -64);
        facerect in = { 0, 512, 0, 512 };
        facerect out = { in.highx, in.lowx, in.highy, in.lowy };
        uncoveredbounds(n, 0, ivec3(64, 0, 0), 64, in, out, MAT_ALPHA, MAT_ALPHA);
        if(r.none)
        {
            EXPECT_EQ(out.lowx, 512);
            EXPECT_EQ(out.highx, 0);
            continue;
        }
        EXPECT_EQ(out.lowx, r.expect.lowx);
        EXPECT_EQ(out.highx, r.expect.highx);
        EXPECT_EQ(out.lowy, r.expect.lowy);
        EXPECT_EQ(out.highy, r.expect.highy);
    }
}

TEST(OctreeOutline, UncoveredBoundsIgnoresLeavesBesideTheRectangle)
{
    // The rectangle covers only the lower-left quarter; the other children of
    // the neighbour lie beside it and must not widen the result.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid; node 64 0 0 64 empty split; node 64 0 0 32 solid"));
    cube &n = findcube(64, 0, 0, -64);
    facerect in = { 0, 256, 0, 256 };
    facerect out = { in.highx, in.lowx, in.highy, in.lowy };
    uncoveredbounds(n, 0, ivec3(64, 0, 0), 64, in, out, 0, 0);
    EXPECT_GT(out.lowx, out.highx) << "the one child in the rectangle covers it";
}

TEST(OctreeVisibility, TriangularNeighbourFaceHidesOneTriangleOnEverySide)
{
    // For every orientation and every corner of the neighbour's facing face:
    // folding that corner onto the next leaves a triangle that covers exactly
    // one triangle of the face (along one diagonal or the other).
    for(int o = 0; o < 6; o++)
        for(int j = 0; j < 4; j++)
        {
            newworld(10);
            int d = dimension(o);
            ivec3 co(64, 64, 64), no = co;
            no[d] += dimcoord(o) ? 64 : -64;
            solidfaces(findcube(co.x, co.y, co.z, 64));
            cube &n = findcube(no.x, no.y, no.z, 64);
            solidfaces(n);
            const uchar *fc = facecornerindex[opposite(o)];
            const ivec3 &from = cubecorners[fc[j]], &to = cubecorners[fc[(j + 1) & 3]];
            setcornerbyindex(n, (from.x >> 3) | ((from.y >> 3) << 1) | ((from.z >> 3) << 2), to);
            int t = faceexposed(findcube(co.x, co.y, co.z, 0), o, co, 64, MAT_ALPHA, MAT_ALPHA);
            EXPECT_TRUE((t & 3) == 1 || (t & 3) == 2) << "o " << o << " corner " << j << " gave " << t;
        }
}

TEST(OctreeOutline, FoundCornersAreTheFaceCorners)
{
    // Every face of nodes with edge bytes from a fixed pseudo-random sequence.
    uint seed = 12345;
    cube c = {};
    for(int n = 0; n < 200; n++)
    {
        for(int e = 0; e < 12; e++)
        {
            seed = seed * 1103515245u + 12345u;
            c.edgebytes[e] = uchar(seed >> 16);
        }
        for(int o = 0; o < 6; o++)
        {
            ivec3 v[4];
            facecorners(c, o, v);
            facefindings found;
            const ivec3 *w = facefoundcorners(c, o, found);
            for(int k = 0; k < 4; k++) EXPECT_EQ(v[k], w[k]) << "node " << n << " face " << o << " corner " << k;
            EXPECT_EQ(facefoundcorners(c, o, found), w) << "kept";
        }
    }
}
