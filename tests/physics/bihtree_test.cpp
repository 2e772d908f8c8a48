// The tree of model collision triangles: its shape on awkward inputs, rays
// against it (distance limits, shadow-only triangles, transparent texels) and
// agreement with a plain loop over every triangle.
#include "engine/physics/physics.h"
#include "triangleloop.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace
{
bihtriangle tri(const vec3 &a, const vec3 &b, const vec3 &c)
{
    bihtriangle t;
    t.a = a;
    t.b = b;
    t.c = c;
    return t;
}

// A unit-ish square in the plane x = at, facing along x, as two triangles
// whose texture coordinates span the square.
void square(growarray<bihtriangle> &list, float at, float lo = -4, float hi = 4)
{
    bihtriangle &t1 = list.add() = tri(vec3(at, lo, lo), vec3(at, hi, lo), vec3(at, hi, hi));
    float uv1[6] = { 0, 0, 1, 0, 1, 1 };
    for(int i = 0; i < 6; i++) t1.texcoords[i] = uv1[i];
    bihtriangle &t2 = list.add() = tri(vec3(at, lo, lo), vec3(at, hi, hi), vec3(at, lo, hi));
    float uv2[6] = { 0, 0, 1, 1, 0, 1 };
    for(int i = 0; i < 6; i++) t2.texcoords[i] = uv2[i];
}

struct ownedtree
{
    bihtree *tree;
    explicit ownedtree(const growarray<bihtriangle> *lists) : tree(makebihtree(lists, "test")) {}
    ~ownedtree() { freebihtree(tree); }
    bihtree *operator->() const { return tree; }
};

} // namespace

TEST(bihtree, awkwardshapes)
{
    // Two copies of one triangle fall on one side of every split: halved by
    // count into one node whose children are both leaves.
    growarray<bihtriangle> lists[2];
    lists[0].add() = tri(vec3(0, 0, 0), vec3(4, 0, 0), vec3(0, 4, 0));
    lists[0].add() = lists[0][0];
    {
        ownedtree t(lists);
        ASSERT_EQ(t->numnodes, 1);
        EXPECT_TRUE(t->nodes[0].isleaf(0) && t->nodes[0].isleaf(1));
        EXPECT_NE(t->nodes[0].childindex(0), t->nodes[0].childindex(1));
        EXPECT_EQ(t->maxdepth, 1);
    }
    // One triangle: one node, both children that triangle, and rays hit it.
    lists[0].setsize(1);
    {
        ownedtree t(lists);
        ASSERT_EQ(t->numnodes, 1);
        EXPECT_TRUE(t->nodes[0].isleaf(0) && t->nodes[0].isleaf(1));
        EXPECT_EQ(t->nodes[0].childindex(0), 0);
        EXPECT_EQ(t->nodes[0].childindex(1), 0);
        float d = 0;
        EXPECT_TRUE(raybihtriangles(*t.tree, vec3(1, 1, 5), vec3(0, 0, -1), 0, RAY_TRIANGLES, d));
        EXPECT_FLOAT_EQ(d, 5);
        EXPECT_FALSE(raybihtriangles(*t.tree, vec3(3, 3, 5), vec3(0, 0, -1), 0, RAY_TRIANGLES, d));
    }
    // No triangles: an empty tree that nothing hits.
    lists[0].setsize(0);
    {
        ownedtree t(lists);
        EXPECT_EQ(t->numnodes, 0);
        float d;
        EXPECT_FALSE(raybihtriangles(*t.tree, vec3(1, 1, 5), vec3(0, 0, -1), 0, RAY_TRIANGLES, d));
    }
}

TEST(bihtree, toolargeforthenodes)
{
    // More triangles than 14 bits address, or a corner past 16 bits: an
    // empty tree and a warning naming the model.
    struct bigcase { int count; float far; };
    const bigcase cases[] = { { BIH_MAXTRIANGLES + 1, 10 }, { 2, 32768 }, { 2, -32769 } };
    for(const bigcase &c : cases)
    {
        growarray<bihtriangle> lists[2];
        for(int i = 0; i < c.count; i++) lists[0].add() = tri(vec3(0, 0, float(i % 7)), vec3(c.far, 0, 0), vec3(0, 1, 0));
        clearconsole();
        bihtree *t = makebihtree(lists, "huge");
        EXPECT_EQ(t->numnodes, 0) << c.count << " " << c.far;
        ASSERT_GT(numconsolelines(), 0);
        EXPECT_STREQ(getconsoleline(0).text, "model huge is too large for collision triangles");
        freebihtree(t);
    }
    // The largest that fits is built.
    growarray<bihtriangle> lists[2];
    for(int i = 0; i < BIH_MAXTRIANGLES; i++) lists[0].add() = tri(vec3(float(i % 128), float(i / 128), 0), vec3(32767, 0, 0), vec3(0, -32768, 1));
    bihtree *t = makebihtree(lists, "fits");
    EXPECT_EQ(t->numnodes, BIH_MAXTRIANGLES - 1);
    freebihtree(t);
}

TEST(bihtree, distancelimits)
{
    growarray<bihtriangle> lists[2];
    square(lists[0], 10);
    ownedtree t(lists);
    struct limitcase { float maxdist; bool hit; };
    // The box starts at 10 along the ray: a limit of exactly that still
    // misses, 0 is no limit at all.
    const limitcase cases[] = { { 0, true }, { 11, true }, { 10.001f, true }, { 10, false }, { 9, false } };
    for(const limitcase &c : cases)
    {
        float d = -1;
        EXPECT_EQ(raybihtriangles(*t.tree, vec3(0, 1, 1), vec3(1, 0, 0), c.maxdist, RAY_TRIANGLES, d), c.hit) << c.maxdist;
        if(c.hit)
        {
            EXPECT_FLOAT_EQ(d, 10);
        }
    }
    // Distances count in ray lengths; behind the origin is no hit.
    float d = 0;
    EXPECT_TRUE(raybihtriangles(*t.tree, vec3(0, 1, 1), vec3(4, 0, 0), 0, RAY_TRIANGLES, d));
    EXPECT_FLOAT_EQ(d, 2.5f);
    EXPECT_FALSE(raybihtriangles(*t.tree, vec3(20, 1, 1), vec3(1, 0, 0), 0, RAY_TRIANGLES, d));
}

TEST(bihtree, shadowonlytriangles)
{
    // A noclip mesh's triangles stop shadow rays and nothing else.
    growarray<bihtriangle> lists[2];
    square(lists[0], 20);
    square(lists[1], 10);
    ownedtree t(lists);
    EXPECT_EQ(t->noclip - t->tris, 2);
    float d = 0;
    ASSERT_TRUE(raybihtriangles(*t.tree, vec3(0, 1, 1), vec3(1, 0, 0), 0, RAY_SHADOW, d));
    EXPECT_FLOAT_EQ(d, 10);
    ASSERT_TRUE(raybihtriangles(*t.tree, vec3(0, 1, 1), vec3(1, 0, 0), 0, RAY_TRIANGLES, d));
    EXPECT_FLOAT_EQ(d, 20);
}

TEST(bihtree, transparenttexels)
{
    // A 2 x 2 skin: the left column opaque, the right clear.
    gltexture skin;
    skin.type = TEX_ALPHA;
    skin.xs = skin.ys = skin.w = skin.h = 2;
    skin.alphamask = new uchar[2] { 1, 1 };
    growarray<bihtriangle> lists[2];
    square(lists[0], 10, 0, 8);
    for(bihtriangle &tr : lists[0]) tr.texture = &skin;
    ownedtree t(lists);
    struct texelcase { float y; int mode; bool hit; };
    const texelcase cases[] = {
        { 2, RAY_ALPHA, true },       // u 0.25: opaque
        { 6, RAY_ALPHA, false },      // u 0.75: clear, passed
        { 6, RAY_TRIANGLES, true },   // no alpha test asked for
        { 6, RAY_SHADOW, true },      // shadow rays without it too
    };
    for(const texelcase &c : cases)
    {
        float d;
        EXPECT_EQ(raybihtriangles(*t.tree, vec3(0, c.y, 3), vec3(1, 0, 0), 0, c.mode, d), c.hit) << c.y << " " << c.mode;
    }
    // Texture coordinates outside 0..1 read the edge texels, never outside
    // the mask.
    const float stretched[][6] = { { -3, 0, -2, 0, -2, 1 }, { 4, 0, 5, 0, 5, 1 } };
    const bool opaque[] = { true, false };
    for(int i = 0; i < 2; i++)
    {
        for(int j = 0; j < t->numtris; j++)
            for(int k = 0; k < 6; k++) t->tris[j].texcoords[k] = stretched[i][k];
        float d;
        EXPECT_EQ(raybihtriangles(*t.tree, vec3(0, 6, 3), vec3(1, 0, 0), 0, RAY_ALPHA, d), opaque[i]) << i;
    }
    delete[] skin.alphamask;
    skin.alphamask = nullptr;
}

TEST(bihtree, agreeswithloop)
{
    // A cloud of 5,000 triangles of assorted sizes, and seeded rays from all
    // round it: the tree finds a hit exactly when some triangle is met, and
    // the hit it reports is on a real triangle (not necessarily the nearest).
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> place(-100, 100), size(-6, 6), unit(-1, 1);
    growarray<bihtriangle> lists[2];
    for(int i = 0; i < 5000; i++)
    {
        vec3 a(place(rng), place(rng), place(rng));
        lists[0].add() = tri(a, a + vec3(size(rng), size(rng), size(rng)), a + vec3(size(rng), size(rng), size(rng)));
    }
    ownedtree t(lists);
    int hits = 0;
    for(int i = 0; i < 10000; i++)
    {
        vec3 o(place(rng) * 2, place(rng) * 2, place(rng) * 2), target(place(rng), place(rng), place(rng));
        vec3 d = target - o;
        if(i % 3 == 0) d = vec3(unit(rng), unit(rng), unit(rng));
        if(i % 50 == 0) d[i % 3] = 0;
        float best, got = 0;
        bool expect = raytriangleloop(lists[0], o, d, best);
        bool hit = raybihtriangles(*t.tree, o, d, 0, RAY_TRIANGLES, got);
        ASSERT_EQ(hit, expect) << "ray " << i;
        if(hit)
        {
            hits++;
            EXPECT_GE(got, best - 1e-3f) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 1000);
    EXPECT_LT(hits, 9000);
}
