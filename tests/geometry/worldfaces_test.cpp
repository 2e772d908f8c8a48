// The world faces that decals and blob shadows are cut from: the walk over
// the octree for a box, the polygons of node faces and glass surfaces, and
// the slab cuts.
#include "engine/effects/worldfacesimpl.h"
#include "engine/world/world.h"
#include "worldbuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct everyglass
{
    vec3 low, high;
    bool rejectbottoms = false;
    bool accepts(int orient) const { return !(rejectbottoms && orient == 4); }
    bool inbox(const matsurface &m) const { return matsurfaceinbox(m, low, high); }
};

struct gathered
{
    std::vector<facecandidate> faces;
    void operator()(const facecandidate &f) { faces.push_back(f); }
};

std::vector<facecandidate> walk(const ivec3 &bbmin, const ivec3 &bbsize)
{
    everyglass glass = { vec3(bbmin), vec3(bbmin) + vec3(bbsize) };
    gathered g;
    walkboxfaces(bbmin, bbsize, glass, g);
    return g.faces;
}

struct worldfaces : ::testing::Test
{
    void TearDown() override { newworld(10); }
};

TEST_F(worldfaces, boxesEnterTheChildrenTheyReach)
{
    struct { ivec3 bbmin, bbsize; int mask; } cases[] = {
        { ivec3(10, 20, 30), ivec3(100, 100, 100), 0x01 },   // the low half of every axis
        { ivec3(500, 500, 500), ivec3(24, 24, 24), 0xFF },   // across the middle
        { ivec3(412, 10, 10), ivec3(100, 10, 10), 0x01 },    // upper face on the midpoint along x
        { ivec3(412, 10, 10), ivec3(101, 10, 10), 0x03 },
        { ivec3(512, 10, 10), ivec3(0, 10, 10), 0x02 },      // from the midpoint on: the high half only
        { ivec3(600, 600, 10), ivec3(10, 10, 600), 0x88 },
    };
    for(const auto &c : cases)
        EXPECT_EQ(boxchildmask(ivec3(0, 0, 0), 512, c.bbmin, c.bbsize), c.mask) << c.bbmin.x << " " << c.bbsize.x;
    // A node lower down takes its own midpoints.
    EXPECT_EQ(boxchildmask(ivec3(512, 0, 0), 256, ivec3(700, 10, 10), ivec3(100, 10, 10)), 0x03);
}

// A solid leaf of 64 at (64, 64, 64) whose node of 128 at the origin is
// walked; the box lies inside the leaf.
const char *leafworld = "world 10; node 64 64 64 64 solid; node 128 64 64 64 solid; node 0 0 0 64 empty";
const ivec3 leafbox(100, 100, 100), leafboxsize(20, 20, 20);

// Stores n vertices for face orient of a leaf (vertex count low nibble of vertinfo).
void storeface(cube &c, int orient, const std::vector<ivec3> &points, int firstvert = 0)
{
    cubeextra *ext = reservecubeextra(c, firstvert + int(points.size()));
    for(size_t i = 0; i < points.size(); i++)
    {
        facevert &v = ext->facevertices()[firstvert + i];
        v = facevert();
        v.x = ushort(points[i].x * 8);
        v.y = ushort(points[i].y * 8);
        v.z = ushort(points[i].z * 8);
    }
    ext->facesurfaces[orient] = makesurface(0x20000000u | (uint(points.size()) << 24) | (uint(firstvert) << 16));
}

TEST_F(worldfaces, leafVisibilityBitsChooseTheCandidates)
{
    struct { int vis; int orients; int vismask; } cases[] = {
        { 0x00, 0, 0 }, { 0x3F, 0, 0 }, { 0x40 | 0x21, 0x21, 0 }, { 0x40, 0, 0 }, { 0x80, 0x3F, 0x80 }, { 0xC0 | 0x01, 0x3F, 0xC1 },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(worldbuilt(leafworld));
        worldnode(64, 64, 64, 64).visibility = uchar(c.vis);
        std::vector<facecandidate> faces = walk(leafbox, leafboxsize);
        int orients = 0;
        for(const facecandidate &f : faces)
        {
            EXPECT_EQ(f.node, &worldnode(64, 64, 64, 64)) << c.vis;
            EXPECT_EQ(f.o, ivec3(64, 64, 64));
            EXPECT_EQ(f.size, 64);
            EXPECT_EQ(f.vismask, c.vismask) << c.vis;
            orients |= 1 << f.orient;
        }
        EXPECT_EQ(orients, c.orients) << c.vis;
        EXPECT_EQ(int(faces.size()), __builtin_popcount(c.orients)) << c.vis;
    }
}

TEST_F(worldfaces, polygonsFollowTheVisibilityTest)
{
    ASSERT_TRUE(worldbuilt(leafworld));
    cube &leaf = worldnode(64, 64, 64, 64);
    // Face 5 has stored vertices; face 1 lies against the solid neighbour.
    storeface(leaf, 5, { ivec3(64, 64, 128), ivec3(128, 64, 128), ivec3(128, 128, 128), ivec3(64, 128, 128) });
    for(int vis : { 0x80, 0xC0 })
    {
        leaf.visibility = uchar(vis);
        int polygons = 0;
        for(const facecandidate &f : walk(leafbox, leafboxsize))
        {
            facepoly p;
            if(!facepolygon(f, p)) continue;
            polygons |= 1 << f.orient;
        }
        // Without bit 6 only the stored face; with it every face that the neighbours leave open.
        EXPECT_EQ(polygons, vis == 0x80 ? 0x20 : 0x3D) << vis;
    }
    // Texture index 0 gives nothing, stored vertices or not.
    for(int orient : { 5, 0 })
    {
        leaf.facevslots[orient] = 0;
        facecandidate f = { &leaf, nullptr, orient, ivec3(64, 64, 64), 64, 0 };
        facepoly p;
        EXPECT_FALSE(facepolygon(f, p)) << orient;
    }
}

TEST_F(worldfaces, storedVerticesMakeThePolygon)
{
    ASSERT_TRUE(worldbuilt("world 13; node 4096 0 0 64 solid"));
    cube &leaf = worldnode(4096, 0, 0, 64);
    // Stored positions count from the 4096 block of the node.
    storeface(leaf, 5, { ivec3(0, 0, 64), ivec3(64, 0, 64), ivec3(64, 64, 64) }, 2);
    facecandidate f = { &leaf, nullptr, 5, ivec3(4096, 0, 0), 64, 0 };
    facepoly p;
    ASSERT_TRUE(facepolygon(f, p));
    ASSERT_EQ(p.count, 3);
    EXPECT_FALSE(p.folded);
    EXPECT_EQ(p.v[0], vec3(4096, 0, 64));
    EXPECT_EQ(p.v[2], vec3(4160, 64, 64));
    // A merged face without stored vertices gives nothing; with them, the polygon.
    leaf.mergedfaces = 1 << 5 | 1 << 4;
    EXPECT_TRUE(facepolygon(f, p));
    f.orient = 4;
    EXPECT_FALSE(facepolygon(f, p));
    // A stored range running past the node's vertices gives nothing.
    leaf.extension->facesurfaces[5].firstvert = uchar(leaf.extension->vertexcapacity - 2);
    f.orient = 5;
    EXPECT_FALSE(facepolygon(f, p));
}

TEST_F(worldfaces, escapedBitsLeadToMergedFacesOutsideTheBox)
{
    ASSERT_TRUE(worldbuilt(leafworld));
    cube &outside = worldnode(0, 0, 0, 64);
    outside.mergedfaces = 1 << 3;
    storeface(outside, 3, { ivec3(0, 64, 0), ivec3(0, 64, 64), ivec3(64, 64, 64), ivec3(64, 64, 0) });
    worldnode(64, 64, 64, 64).visibility = 0;
    EXPECT_TRUE(walk(leafbox, leafboxsize).empty()) << "no escaped bit, nothing offered";
    // The node of 128 marks its child 0 as holding faces that reach out.
    worldnode(0, 0, 0, 128).visibility = 1;
    std::vector<facecandidate> faces = walk(leafbox, leafboxsize);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].node, &outside);
    EXPECT_EQ(faces[0].orient, 3);
    EXPECT_EQ(faces[0].vismask, 0);
    facepoly p;
    ASSERT_TRUE(facepolygon(faces[0], p));
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(p.v[1], vec3(0, 64, 64));
}

vec3 facenormal(const facepoly &p) { return (p.v[1] - p.v[0]).cross(p.v[2] - p.v[0]); }

TEST_F(worldfaces, cornersMakeFlatAndFoldedPolygons)
{
    // Flat: the top of a solid cube, wound to face up.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 64 solid"));
    facecandidate f = { &worldnode(64, 64, 64, 64), nullptr, 5, ivec3(64, 64, 64), 64, 0 };
    facepoly p;
    ASSERT_TRUE(facepolygon(f, p));
    ASSERT_EQ(p.count, 4);
    EXPECT_FALSE(p.folded);
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(p.v[i].z, 128);
        EXPECT_TRUE((p.v[i].x == 64 || p.v[i].x == 128) && (p.v[i].y == 64 || p.v[i].y == 128));
    }
    EXPECT_GT(facenormal(p).z, 0);
    // Folded one way and the other: two triangles on the diagonal that
    // facefoldvis picks, starting at corner 1 when its fold is negative.
    for(int corner = 0; corner < 4; corner++)
    {
        int k = facecornerindex[5][corner];
        std::string text = "world 10; node 64 64 64 64 solid corner " + std::to_string(k) + " " +
                           std::to_string(cubecorners[k].x) + " " + std::to_string(cubecorners[k].y) + " 4";
        ASSERT_TRUE(worldbuilt(text.c_str()));
        const cube &c = worldnode(64, 64, 64, 64);
        ivec3 corners[4];
        facecorners(c, 5, corners);
        int tris = 3, fold = facefoldvis(corners, tris);
        ASSERT_NE(fold, 0) << text;
        f.node = &c;
        ASSERT_TRUE(facepolygon(f, p));
        ASSERT_EQ(p.count, 4) << text;
        EXPECT_TRUE(p.folded);
        int start = fold < 0 ? 1 : 0;
        for(int i = 0; i < 4; i++)
        {
            const ivec3 &q = corners[(start + i) & 3];
            EXPECT_EQ(p.v[i], vec3(64 + q.x * 8, 64 + q.y * 8, 64 + q.z * 8)) << text << " vertex " << i;
        }
        EXPECT_GT(facenormal(p).z, 0) << text;
    }
    // A corner pushed onto the diagonal leaves a flat triangle of three vertices.
    std::string centred = "world 10; node 64 64 64 64 solid corner " + std::to_string(facecornerindex[5][1]) + " 4 4 8";
    ASSERT_TRUE(worldbuilt(centred.c_str()));
    f.node = &worldnode(64, 64, 64, 64);
    ASSERT_TRUE(facepolygon(f, p));
    EXPECT_EQ(p.count, 3);
    EXPECT_FALSE(p.folded);
}

TEST_F(worldfaces, glassPolygonsLieBehindTheirSurface)
{
    for(int orient = 0; orient < 6; orient++)
    {
        matsurface m = {};
        m.o = ivec3(100, 200, 300);
        m.csize = 16;
        m.rsize = 48;
        m.material = MAT_GLASS;
        m.orient = uchar(orient);
        facecandidate f = { nullptr, &m, orient, m.o, 48, 0 };
        facepoly p;
        ASSERT_TRUE(facepolygon(f, p));
        ASSERT_EQ(p.count, 4);
        EXPECT_FALSE(p.folded);
        int d = orient >> 1, C = columnaxis[d], R = rowaxis[d];
        float side = orient & 1 ? 1 : -1;
        vec3 normal(0, 0, 0);
        normal[d] = side;
        EXPECT_EQ(p.normal, normal) << orient;
        EXPECT_GT(facenormal(p).dot(normal), 0) << orient << " faces out";
        int corners = 0;
        for(int i = 0; i < 4; i++)
        {
            EXPECT_NEAR(p.v[i][d], m.o[d] - side * 0.1f, 1e-4f) << orient;
            float c = p.v[i][C] - m.o[C], r = p.v[i][R] - m.o[R];
            ASSERT_TRUE((c == 0 || c == 16) && (r == 0 || r == 48)) << orient << " " << c << " " << r;
            corners |= 1 << ((c ? 1 : 0) + (r ? 2 : 0));
        }
        EXPECT_EQ(corners, 15) << orient;
    }
}

TEST_F(worldfaces, glassOfARegionFollowsTheRuleAndTheRuns)
{
    std::vector<matsurface> list;
    auto add = [&](int material, int orient, int x, int skip)
    {
        matsurface m = {};
        m.o = ivec3(x, 0, 0);
        m.o[orient >> 1] = orient == 5 ? 16 : 0;
        m.csize = m.rsize = 16;
        m.material = ushort(material);
        m.orient = uchar(orient);
        m.skip = ushort(skip);
        list.push_back(m);
    };
    add(MAT_WATER, 5, 0, 1);
    add(MAT_WATER, 5, 16, 0);
    add(MAT_GLASS, 5, 0, 0);
    add(MAT_GLASS, 5, 500, 0);   // outside the box
    add(MAT_GLASS, 5, 16, 0);
    add(MAT_GLASS, 4, 0, 2);     // a rejected run: passed over whole
    add(MAT_GLASS, 5, 32, 0);
    add(MAT_GLASS, 5, 48, 0);
    add(MAT_GLASS + 1, 3, 0, 0);
    vertexarray va;
    va.matstore = list.data();
    va.matsurfcount = int(list.size());
    everyglass glass = { vec3(0, 0, 0), vec3(64, 64, 64), true };
    gathered g;
    addglasssurfaces(va, glass, g);
    va.matstore = nullptr;
    ASSERT_EQ(g.faces.size(), 3u);
    EXPECT_EQ(g.faces[0].surface, &list[2]);
    EXPECT_EQ(g.faces[1].surface, &list[4]);
    EXPECT_EQ(g.faces[2].surface, &list[8]);
    EXPECT_EQ(g.faces[2].orient, 3);
    EXPECT_EQ(g.faces[0].size, 16);
    EXPECT_EQ(g.faces[0].node, nullptr);
}

float polygonarea(const vec3 *v, int n)
{
    vec3 sum(0, 0, 0);
    for(int i = 1; i + 1 < n; i++) sum += (v[i] - v[0]).cross(v[i + 1] - v[0]);
    return sum.magnitude() / 2;
}

TEST_F(worldfaces, slabsCutPolygons)
{
    const vec3 tri[3] = { vec3(0, 0, 0), vec3(10, 0, 0), vec3(0, 10, 0) };
    const vec3 x(1, 0, 0);
    vec3 out[19];
    // Wholly inside: the same three vertices.
    ASSERT_EQ(clipslab(tri, 3, out, 19, x, -1, 11), 3);
    for(int i = 0; i < 3; i++) EXPECT_EQ(out[i], tri[i]);
    // Wholly outside, on either side.
    EXPECT_LT(clipslab(tri, 3, out, 19, x, 11, 20), 3);
    EXPECT_LT(clipslab(tri, 3, out, 19, x, -20, -1), 3);
    // Across both planes: the band 2 <= x <= 4.
    int n = clipslab(tri, 3, out, 19, x, 2, 4);
    ASSERT_EQ(n, 4);
    for(int i = 0; i < n; i++)
    {
        EXPECT_GE(out[i].x, 2 - 1e-4f);
        EXPECT_LE(out[i].x, 4 + 1e-4f);
    }
    EXPECT_NEAR(polygonarea(out, n), 14, 1e-3f);
    // A diagonal direction cuts the same way.
    vec3 diag = vec3(1, 1, 0).normalize();
    n = clipslab(tri, 3, out, 19, diag, 0, 5 / sqrtf(2));
    EXPECT_EQ(n, 3);
    EXPECT_NEAR(polygonarea(out, n), 12.5f, 1e-3f);
    // Splitting keeps every vertex and adds two on each plane.
    n = splitslab(tri, 3, out, 25, x, 2, 4);
    ASSERT_EQ(n, 7);
    int onlo = 0, onhi = 0, kept = 0;
    for(int i = 0; i < n; i++)
    {
        if(fabsf(out[i].x - 2) < 1e-4f) onlo++;
        if(fabsf(out[i].x - 4) < 1e-4f) onhi++;
        for(const vec3 &t : tri) if(out[i] == t) kept++;
    }
    EXPECT_EQ(onlo, 2);
    EXPECT_EQ(onhi, 2);
    EXPECT_EQ(kept, 3);
    EXPECT_NEAR(polygonarea(out, n), 50, 1e-3f);
    // A cut that would not fit its array gives nothing rather than overrun it.
    EXPECT_EQ(clipslab(tri, 3, out, 3, x, 2, 4), 0);
    EXPECT_EQ(splitslab(tri, 3, out, 6, x, 2, 4), 0);
}
}
