// The vertex pool's duplicate search, the triangles of a face polygon with
// t-joints and the counters' limits, and grass candidates.
#include "engine/view/view.h"
#include "engine/geometry/geometryimpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
collectvertex makevertex(float x, float y, float z, short lmu = 0, short lmv = 0)
{
    collectvertex v = {};
    v.pos = vec3(x, y, z);
    v.u = x;
    v.v = y;
    v.lmu = lmu;
    v.lmv = lmv;
    v.norm[0] = v.norm[1] = 128;
    v.norm[2] = 255;
    v.tangent[0] = 255;
    v.tangent[1] = v.tangent[2] = 128;
    v.bitangent = 255;
    return v;
}

struct vertexpool : ::testing::Test
{
    void SetUp() override { resetcollection(vc); tjoints.clear(); }
    void TearDown() override { resetcollection(vc); tjoints.clear(); }
};

// The triangles of key's list 0 as triples of pool indices.
std::vector<std::vector<int>> trianglesof(const sortkey &key, int list = 0)
{
    std::vector<std::vector<int>> out;
    const growarray<ushort> &t = findsortval(vc, key).tris[list];
    for(int i = 0; i + 2 < t.length(); i += 3) out.push_back({ t[i], t[i + 1], t[i + 2] });
    return out;
}

const sortkey wallkey = { 5, 0, 0, 3, LAYER_TOP, ALPHA_NONE };

// Adds a polygon of corners to the pool and triangulates it.
std::vector<int> addpolygon(const std::vector<vec3> &corners, const sortkey &key = wallkey, int tj = -1, int orient = 0)
{
    std::vector<collectvertex> poly;
    std::vector<int> idx;
    for(const vec3 &c : corners)
    {
        poly.push_back(makevertex(c.x, c.y, c.z));
        idx.push_back(addvertex(vc, poly.back()));
    }
    addfacetris(vc, key, orient, poly.data(), idx.data(), int(poly.size()), 0, tj);
    return idx;
}
}

TEST_F(vertexpool, unlitvertexreusesalittwin)
{
    collectvertex lit = makevertex(1, 2, 3, 100, 200), unlit = makevertex(1, 2, 3);
    int a = addvertex(vc, lit);
    EXPECT_EQ(addvertex(vc, unlit), a);
    EXPECT_EQ(vc.vertices[a].lmu, 100); // the stored vertex is left as it is
    resetcollection(vc);
    int b = addvertex(vc, unlit);
    EXPECT_NE(addvertex(vc, lit), b);
    EXPECT_EQ(vc.vertices.length(), 2);
    // Any other difference makes a new vertex.
    collectvertex other = lit;
    other.tangent[1] = 0;
    EXPECT_EQ(addvertex(vc, other), 2);
}

TEST_F(vertexpool, negativezero)
{
    // -0.0 and 0.0 compare equal; their bits differ only in the sign bit,
    // which the hash drops, so they share one vertex.
    int a = addvertex(vc, makevertex(0.0f, 4, 4));
    EXPECT_EQ(addvertex(vc, makevertex(-0.0f, 4, 4)), a);
    EXPECT_EQ(addvertex(vc, makevertex(4, -0.0f, 0.0f)), addvertex(vc, makevertex(4, 0.0f, -0.0f)));
    EXPECT_EQ(vc.vertices.length(), 2);
    collectvertex nan = makevertex(NAN, 0, 0);
    int n = addvertex(vc, nan);
    EXPECT_NE(addvertex(vc, nan), n); // a NaN never matches
}

TEST_F(vertexpool, poolrefusesthe65536thvertex)
{
    for(int i = 0; i < 65535; i++) ASSERT_EQ(addvertex(vc, makevertex(float(i), 1, 2)), i);
    EXPECT_EQ(addvertex(vc, makevertex(70000, 1, 2)), -1);
    EXPECT_EQ(addvertex(vc, makevertex(17, 1, 2)), 17); // old ones are still found
    resetcollection(vc);
    EXPECT_EQ(vc.vertices.length(), 0);
    EXPECT_EQ(addvertex(vc, makevertex(70000, 1, 2)), 0);
}

// Corners of a region of a large world lie on a coarse grid, their floats
// differing in a few high mantissa bits: the search must still spread them
// over the chains, and find each again, and a lit twin newest first.
TEST_F(vertexpool, gridcornersspreadoverthechains)
{
    struct grid { float base, step; } grids[] = { { 0, 1 }, { 32768, 64 }, { 30720, 512 }, { 1024, 0.125f } };
    for(const grid &g : grids)
    {
        resetcollection(vc);
        int n = 0;
        for(int i = 0; i < 16; i++) for(int j = 0; j < 16; j++) for(int k = 0; k < 16; k++)
            ASSERT_EQ(addvertex(vc, makevertex(g.base + i * g.step, g.base + j * g.step, g.base + k * g.step)), n++);
        int longest = 0;
        for(int h : vc.vhash)
        {
            int length = 0;
            for(int i = h; i >= 0; i = vc.vnext[i]) length++;
            longest = std::max(longest, length);
        }
        EXPECT_LE(longest, 8) << "grid from " << g.base << " by " << g.step;
        EXPECT_EQ(addvertex(vc, makevertex(g.base + 3 * g.step, g.base + 5 * g.step, g.base + 7 * g.step)), 3 * 256 + 5 * 16 + 7);
        int lit1 = addvertex(vc, makevertex(g.base, g.base, g.base + g.step, 100, 200));
        int lit2 = addvertex(vc, makevertex(g.base, g.base, g.base + g.step, 300, 400));
        EXPECT_EQ(lit2, lit1 + 1);
        EXPECT_EQ(addvertex(vc, makevertex(g.base, g.base, g.base + g.step)), lit2); // an unlit one takes the newest
        EXPECT_EQ(addvertex(vc, makevertex(g.base, g.base, g.base + g.step, 100, 200)), lit1);
    }
}

// A small pool searches fewer chains and is chained again over all of them
// when it grows past 2048 vertices: what it held before is found after, and
// of lit twins on both sides of that an unlit vertex takes the newest.
TEST_F(vertexpool, poolkeepsitsvertexesasitoutgrowsthesmalltable)
{
    for(int count : { 100, 2047, 2048, 2049, 5000 })
    {
        resetcollection(vc);
        int lit1 = addvertex(vc, makevertex(1, 2, 3, 100, 200));
        for(int i = 1; i < count; i++) ASSERT_EQ(addvertex(vc, makevertex(float(i), 8, 8)), i) << count;
        int lit2 = addvertex(vc, makevertex(1, 2, 3, 300, 400));
        ASSERT_EQ(lit2, count) << count;
        EXPECT_EQ(addvertex(vc, makevertex(1, 2, 3)), lit2) << count;
        EXPECT_EQ(addvertex(vc, makevertex(1, 2, 3, 100, 200)), lit1) << count;
        for(int i = 1; i < count; i += 97) EXPECT_EQ(addvertex(vc, makevertex(float(i), 8, 8)), i) << count;
        EXPECT_EQ(vc.vertices.length(), count + 1) << count;
    }
    // Emptied after a large pool, the small table holds nothing old.
    resetcollection(vc);
    EXPECT_EQ(addvertex(vc, makevertex(17, 8, 8)), 0);
    EXPECT_EQ(addvertex(vc, makevertex(1, 2, 3)), 1);
}

TEST_F(vertexpool, sortvalsbykey)
{
    sortkey a = wallkey, b = wallkey;
    b.alpha = ALPHA_FRONT;
    findsortval(vc, a).tris[0].add(1);
    EXPECT_EQ(findsortval(vc, a).tris[0].length(), 1);
    EXPECT_EQ(findsortval(vc, b).tris[0].length(), 0);
    EXPECT_EQ(vc.indextable.count, 2);
    resetcollection(vc);
    EXPECT_EQ(vc.indextable.count, 0);
    EXPECT_EQ(findsortval(vc, a).tris[0].length(), 0);
}

TEST_F(vertexpool, quadbecomestwotriangles)
{
    std::vector<int> c = addpolygon({ vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 8), vec3(0, 0, 8) });
    auto tris = trianglesof(wallkey);
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0], (std::vector<int>{ c[1], c[2], c[0] }));
    EXPECT_EQ(tris[1], (std::vector<int>{ c[2], c[3], c[0] }));
    EXPECT_EQ(vc.indexcount, 6);
}

TEST_F(vertexpool, shadowfacingtrianglesgotolistone)
{
    std::vector<collectvertex> poly;
    int idx[4];
    vec3 corners[4] = { vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 8), vec3(0, 0, 8) };
    for(int i = 0; i < 4; i++) { poly.push_back(makevertex(corners[i].x, corners[i].y, corners[i].z)); idx[i] = addvertex(vc, poly[i]); }
    addfacetris(vc, wallkey, 0, poly.data(), idx, 4, 2, -1);
    EXPECT_EQ(trianglesof(wallkey, 0).size(), 1u);
    EXPECT_EQ(trianglesof(wallkey, 1).size(), 1u);
    // The sky slot's faces go to the sky list.
    sortkey sky = wallkey;
    sky.texture = 0;
    addfacetris(vc, sky, 0, poly.data(), idx, 4, 0, -1);
    EXPECT_EQ(vc.explicitskyindices.length(), 6);
    EXPECT_EQ(vc.skyindexcount, 6);
    EXPECT_EQ(vc.indexcount, 6);
}

TEST_F(vertexpool, tjointonsecondedge)
{
    // Triangle c0 (0,0,0), c1 (0,8,0), c2 (0,8,8) on orientation 0; a t-joint
    // half way along c1-c2 (edge 1): its line runs along z from 0.
    tjoints.add({ -1, 32, 1 });
    std::vector<int> c = addpolygon({ vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 8) }, wallkey, 0);
    ASSERT_EQ(vc.vertices.length(), 4);
    EXPECT_EQ(vc.vertices[3].pos, vec3(0, 8, 4));
    EXPECT_FLOAT_EQ(vc.vertices[3].v, 8);    // texture coordinates interpolated
    int x = 3;
    auto tris = trianglesof(wallkey);
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(tris[0], (std::vector<int>{ c[0], c[1], x }));
    EXPECT_EQ(tris[1], (std::vector<int>{ x, c[2], c[0] }));
}

TEST_F(vertexpool, tjointsonfirstedge)
{
    // Two t-joints S1, S2 on edge A-B (0,0,0)-(0,16,0) along y.
    tjoints.add({ 1, 32, 0 });
    tjoints.add({ -1, 96, 0 });
    std::vector<int> c = addpolygon({ vec3(0, 0, 0), vec3(0, 16, 0), vec3(0, 16, 16) }, wallkey, 0);
    int a = c[0], b = c[1], cc = c[2];
    ASSERT_EQ(vc.vertices.length(), 5);
    int s2 = 3, s1 = 4; // the last t-joint's vertex is made first
    EXPECT_EQ(vc.vertices[s1].pos, vec3(0, 4, 0));
    EXPECT_EQ(vc.vertices[s2].pos, vec3(0, 12, 0));
    auto tris = trianglesof(wallkey);
    ASSERT_EQ(tris.size(), 3u);
    EXPECT_EQ(tris[0], (std::vector<int>{ s2, b, cc }));
    EXPECT_EQ(tris[1], (std::vector<int>{ cc, a, s1 }));
    EXPECT_EQ(tris[2], (std::vector<int>{ cc, s1, s2 }));
}

TEST_F(vertexpool, degeneratefantriangledropped)
{
    // Corners 1 and 2 are the same vertex: the first fan triangle is dropped,
    // and with it the t-joint on its edge.
    tjoints.add({ -1, 4, 1 });
    std::vector<int> c = addpolygon({ vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 0), vec3(0, 0, 8) }, wallkey, 0);
    auto tris = trianglesof(wallkey);
    ASSERT_EQ(tris.size(), 1u);
    EXPECT_EQ(tris[0], (std::vector<int>{ c[2], c[3], c[0] }));
    EXPECT_EQ(vc.vertices.length(), 3);
}

TEST_F(vertexpool, zerolengthtjointedgestopsthepolygon)
{
    // Corners 0 and 1 lie on one point but are distinct vertices (their
    // lightmap coordinates differ): a t-joint on that edge has no direction
    // to lie along, and the polygon stops there instead of dividing by zero.
    tjoints.add({ -1, 4, 0 });
    std::vector<collectvertex> poly = { makevertex(0, 0, 0, 0), makevertex(0, 0, 0, 100), makevertex(0, 8, 8),
                                        makevertex(0, 0, 8) };
    std::vector<int> idx;
    for(const collectvertex &v : poly) idx.push_back(addvertex(vc, v));
    ASSERT_NE(idx[0], idx[1]);
    addfacetris(vc, wallkey, 0, poly.data(), idx.data(), 4, 0, 0);
    EXPECT_EQ(trianglesof(wallkey).size(), 0u);
    EXPECT_EQ(vc.vertices.length(), 4);
}

TEST_F(vertexpool, indexlimit)
{
    vc.indexcount = 65532;
    addpolygon({ vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 8), vec3(0, 0, 8) });
    EXPECT_EQ(vc.indexcount, 65535);
    EXPECT_EQ(trianglesof(wallkey).size(), 1u);
    resetcollection(vc);
    vc.indexcount = 65533;
    addpolygon({ vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 8) });
    EXPECT_EQ(vc.indexcount, 65533);
    EXPECT_EQ(trianglesof(wallkey).size(), 0u);
    // The sky counter guards the sky slot's faces the same way.
    resetcollection(vc);
    sortkey sky = wallkey;
    sky.texture = 0;
    vc.skyindexcount = 65533;
    addpolygon({ vec3(0, 0, 0), vec3(0, 8, 0), vec3(0, 8, 8) }, sky);
    EXPECT_EQ(vc.explicitskyindices.length(), 0);
}

TEST_F(vertexpool, grass)
{
    auto grassof = [](std::vector<vec3> corners, int grass) {
        resetcollection(vc);
        std::vector<collectvertex> poly;
        std::vector<int> idx;
        for(const vec3 &c : corners)
        {
            poly.push_back(makevertex(c.x, c.y, c.z, short(c.x * 100), short(c.y * 100)));
            idx.push_back(addvertex(vc, poly.back()));
        }
        addgrass(vc, poly.data(), idx.data(), int(poly.size()), grass, 7, 9);
        return vc.grasslist.length();
    };
    // A flat floor quad, both triangles shown: one 4-corner record.
    EXPECT_EQ(grassof({ vec3(0, 0, 8), vec3(8, 0, 8), vec3(8, 8, 8), vec3(0, 8, 8) }, 2), 1);
    const grasstriangle &g = vc.grasslist[0];
    EXPECT_EQ(g.numv, 4);
    EXPECT_EQ(g.surface, vec4(0, 0, 1, -8));
    EXPECT_EQ(g.center, vec3(4, 4, 8));
    EXPECT_FLOAT_EQ(g.radius, sqrtf(32));
    EXPECT_EQ(g.texture, 7);
    EXPECT_EQ(g.lmid, 9);
    // The lightmap planes give each corner's lightmap coordinates.
    for(int k = 0; k < 4; k++)
    {
        EXPECT_NEAR(g.tcu.dot3(g.v[k]) + g.tcu.w, g.v[k].x * 100 / 32767.0f, 1e-5);
        EXPECT_NEAR(g.tcv.dot3(g.v[k]) + g.tcv.w, g.v[k].y * 100 / 32767.0f, 1e-5);
    }
    // A sloped quad (grass 1): two triangle records.
    EXPECT_EQ(grassof({ vec3(0, 0, 8), vec3(8, 0, 8), vec3(8, 8, 12), vec3(0, 8, 10) }, 1), 2);
    EXPECT_EQ(vc.grasslist[0].numv, 3);
    EXPECT_EQ(vc.grasslist[0].v[3], vc.grasslist[0].v[2]);
    EXPECT_FLOAT_EQ(vc.grasslist[1].minz, 8);
    EXPECT_FLOAT_EQ(vc.grasslist[1].maxz, 12);
    // A face looking down grows none.
    EXPECT_EQ(grassof({ vec3(0, 0, 8), vec3(0, 8, 8), vec3(8, 8, 8), vec3(8, 0, 8) }, 2), 0);
}
