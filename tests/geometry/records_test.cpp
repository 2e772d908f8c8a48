// Vertex-array records, shared buffers without buffer objects, packed
// normals and direction reduction.
#include "engine/geometry/geometryimpl.h"
#include "engine/world/world.h"
#include "engine/view/varecordsimpl.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// A record with vertices, triangles and a box, as the region build makes one.
vertexarray *makerecord(vertexarray *parent, int verts, int tris, ivec3 lo = ivec3(0, 0, 0), ivec3 hi = ivec3(8, 8, 8))
{
    // Builds the record by hand in the state the tests rely on: newvarecord puts it in allarrays,
    // and the caller's link decides whether it is a child or top-level.
    vertexarray *va = newvarecord();
    va->verts = verts;
    va->tris = tris;
    va->o = lo;
    // Only the x extent is used, so lo and hi should span a cube whenever a test depends on the
    // region's size.
    va->size = hi.x - lo.x;
    va->geomlow = lo;
    va->geomhigh = hi;
    // Low and high are swapped on purpose: an inverted box is empty, so materials widen nothing
    // until a test sets real bounds.
    va->matlow = hi;
    va->mathigh = lo;
    // freevertexarray subtracts the record's own counts again, so they must be added here or the
    // totals would drop below zero.
    worldverts += verts;
    worldtris += tris;
    va->parent = parent;
    if(parent) parent->children.add(va);
    else toparrays.add(va);
    return va;
}

// Frees from the end of the list, so a record made after its parent goes before it. Nothing is
// reparented on the way.
void freeall()
{
    while(!allarrays.empty()) freevertexarray(allarrays.last(), false);
    toparrays.clear();
}

struct varecords : ::testing::Test
{
    void SetUp() override
    {
        // Clears leftovers first, then zeroes the totals, because the tests compare them with
        // absolute numbers.
        freeall();
        worldverts = worldtris = 0;
    }
    void TearDown() override { freeall(); }
};
}

TEST(packednormals, fixedvalues)
{
    // The expected values fit 1 + yaw + 360 * pitch in whole degrees: straight down is 1, straight
    // up 1 + 360 * 180 = 64801, and +x 1 + 270 + 360 * 90 = 32671. Index 0 is kept for the zero
    // vector.
    struct { vec3 n; int index; } rows[] = {
        { vec3(0, 0, 0), 0 }, { vec3(0, 0, 1), 64801 }, { vec3(0, 0, -1), 1 },
        { vec3(0, 1, 0), 32401 }, { vec3(1, 0, 0), 32671 },
    };
    for(auto &r : rows)
    {
        EXPECT_EQ(packnormal(r.n), r.index) << r.n.x << " " << r.n.y << " " << r.n.z;
        // The zero vector has no direction to compare: its dot product would be 0, not 1. What
        // index 0 unpacks to is checked after the loop.
        if(!r.index) continue;
        vec3 back = unpacknormal(ushort(r.index));
        EXPECT_NEAR(back.dot(r.n), 1, 1e-5);
    }
    EXPECT_EQ(unpacknormal(0), vec3(0, 0, 1));
}

TEST(packednormals, roundtripwithinonedegree)
{
    const float limit = cosf(1.5f * float(M_PI) / 180); // one degree of yaw and one of pitch
    // z steps evenly from -0.9995 to 0.9995 while the angle turns by the golden angle, so the
    // samples cover the sphere without landing on a pole.
    for(int i = 0; i < 2000; i++)
    {
        // A spread of directions over the sphere.
        float z = -1 + 2 * (i + 0.5f) / 2000, r = sqrtf(1 - z * z), a = i * 2.39996323f;
        vec3 n(r * cosf(a), r * sinf(a), z);
        int index = packnormal(n);
        ASSERT_GE(index, 1);
        // The highest index is yaw 359 at pitch 180: 1 + 359 + 64800 = 65160, which still fits a
        // ushort.
        ASSERT_LE(index, 65160);
        vec3 back = unpacknormal(ushort(index));
        EXPECT_GE(back.dot(n), limit) << i;
    }
}

TEST(packednormals, shrinkslope)
{
    // With several nonzero parts only shared factors of two go: 4, 6, 0 becomes 2, 3, 0, but 6, 9,
    // 0 keeps its common 3. A lone nonzero part shrinks to 1, and signs survive.
    struct { int in[3], out[3]; } rows[] = {
        { { 6, 9, 0 }, { 6, 9, 0 } }, { { 4, 8, 12 }, { 1, 2, 3 } }, { { 0, 0, 16 }, { 0, 0, 1 } },
        { { 6, 0, 0 }, { 1, 0, 0 } }, { { 4, 6, 0 }, { 2, 3, 0 } }, { { -4, 8, 0 }, { -1, 2, 0 } },
        { { 0, 0, 0 }, { 0, 0, 0 } },
    };
    for(auto &r : rows)
    {
        int x = r.in[0], y = r.in[1], z = r.in[2];
        shrinkslope(x, y, z);
        EXPECT_EQ(ivec3(x, y, z), ivec3(r.out[0], r.out[1], r.out[2])) << r.in[0] << " " << r.in[1] << " " << r.in[2];
    }
}

TEST_F(varecords, freeingreparents)
{
    vertexarray *top = makerecord(nullptr, 10, 4);
    vertexarray *mid = makerecord(top, 5, 2);
    vertexarray *other = makerecord(top, 1, 1);
    vertexarray *low1 = makerecord(mid, 3, 1), *low2 = makerecord(mid, 2, 1);
    EXPECT_EQ(vacount, 5);
    EXPECT_EQ(worldverts, 21);
    EXPECT_EQ(worldtris, 9);

    // With reparenting, mid's children move up to top and are appended after the child already
    // there. Only mid's own 5 vertices and 2 triangles leave the totals.
    freevertexarray(mid, true);
    EXPECT_EQ(vacount, 4);
    EXPECT_EQ(worldverts, 16);
    EXPECT_EQ(worldtris, 7);
    EXPECT_EQ(allarrays.find(mid), -1);
    ASSERT_EQ(top->children.length(), 3);
    EXPECT_EQ(top->children[0], other);
    EXPECT_EQ(top->children[1], low1);
    EXPECT_EQ(top->children[2], low2);
    EXPECT_EQ(low1->parent, top);

    // Without a parent the children become parentless but not top-level.
    freevertexarray(top, true);
    EXPECT_EQ(low1->parent, nullptr);
    EXPECT_EQ(other->parent, nullptr);
    EXPECT_EQ(toparrays.length(), 0);
    EXPECT_EQ(allarrays.length(), 3);

    // Freeing without reparenting leaves the children alone.
    vertexarray *p = makerecord(nullptr, 1, 0), *c = makerecord(p, 1, 0);
    freevertexarray(p, false);
    EXPECT_EQ(c->parent, p); // the caller frees (or has freed) them
    // c still points at the freed p, so the link is cut before freeall frees c.
    c->parent = nullptr;
    freeall();
    EXPECT_EQ(vacount, 0);
    EXPECT_EQ(worldverts, 0);
    EXPECT_EQ(worldtris, 0);
}

TEST_F(varecords, freearraytreeclearslinks)
{
    cube *block = newchildren(FACE_EMPTY, 0);
    ASSERT_TRUE(splitcube(block[3]));
    vertexarray *a = makerecord(nullptr, 1, 0), *b = makerecord(nullptr, 2, 0);
    // The tree finds its records through the cubes' extensions: a hangs on a direct child, b one
    // level deeper inside the split cube.
    reservecubeextra(block[1], 0)->geometry = a;
    reservecubeextra(block[3].childblock[5], 0)->geometry = b;
    block[3].childblock[5].extension->tjointstart = 12;
    freearraytree(block);
    EXPECT_EQ(block[1].extension->geometry, nullptr);
    EXPECT_EQ(block[3].childblock[5].extension->geometry, nullptr);
    EXPECT_EQ(block[3].childblock[5].extension->tjointstart, -1);
    EXPECT_EQ(vacount, 0);
    freechildren(block);
}

// Records in the tree leave the lists of all and of top-level records; the
// others stay there in their order, counted as before.
TEST_F(varecords, freearraytreekeepsotherrecords)
{
    // Linked and unlinked records are made alternately, so the check covers gaps at several places
    // in both lists.
    cube *block = newchildren(FACE_EMPTY, 0);
    ASSERT_TRUE(splitcube(block[6]));
    vertexarray *before = makerecord(nullptr, 7, 3);
    vertexarray *top = makerecord(nullptr, 1, 1), *inner = makerecord(top, 2, 1);
    vertexarray *between = makerecord(nullptr, 11, 5);
    vertexarray *kid = makerecord(between, 13, 6);
    vertexarray *other = makerecord(nullptr, 4, 2);
    vertexarray *after = makerecord(nullptr, 17, 7);
    reservecubeextra(block[6], 0)->geometry = top;
    reservecubeextra(block[6].childblock[2], 0)->geometry = inner;
    reservecubeextra(block[0], 0)->geometry = other;
    freearraytree(block);
    std::vector<vertexarray *> all(allarrays.begin(), allarrays.end()), tops(toparrays.begin(), toparrays.end());
    EXPECT_EQ(all, (std::vector<vertexarray *>{ before, between, kid, after }));
    EXPECT_EQ(tops, (std::vector<vertexarray *>{ before, between, after }));
    EXPECT_EQ(between->children.length(), 1);
    EXPECT_EQ(vacount, 4);
    EXPECT_EQ(worldverts, 7 + 11 + 13 + 17);
    EXPECT_EQ(worldtris, 3 + 5 + 6 + 7);
    EXPECT_EQ(block[0].extension->geometry, nullptr);
    EXPECT_EQ(block[6].childblock[2].extension->geometry, nullptr);
    // The first call cleared the geometry links, so a second walk finds no record and frees
    // nothing twice.
    freearraytree(block); // nothing left to free
    EXPECT_EQ(vacount, 4);
    freechildren(block);
}

TEST_F(varecords, boxes)
{
    vertexarray *top = makerecord(nullptr, 4, 2, ivec3(0, 0, 0), ivec3(64, 64, 64));
    top->geomlow = ivec3(8, 8, 8);
    top->geomhigh = ivec3(16, 16, 16);
    EXPECT_TRUE(vaboundsstale(top));
    updatevaboxtree(top, false);
    // The box follows the geometry's 8 to 16, not the region's 0 to 64.
    EXPECT_EQ(top->bbmin, ivec3(8, 8, 8));
    EXPECT_EQ(top->bbmax, ivec3(16, 16, 16));

    // Not stale: without force nothing changes, with force children,
    // materials and map models widen the box.
    vertexarray *child = makerecord(top, 1, 0, ivec3(32, 32, 32), ivec3(48, 48, 48));
    top->matlow = ivec3(4, 10, 10);
    top->mathigh = ivec3(12, 12, 12);
    nodeentities ents = {};
    ents.bbmin = ivec3(10, 2, 10);
    ents.bbmax = ivec3(12, 12, 60);
    addvamapmodels(top, &ents);
    updatevaboxtree(top, false);
    EXPECT_EQ(top->bbmin, ivec3(8, 8, 8));
    // The walk stopped at top, which was not stale, so the new child still has the -1 that marks a
    // box not yet computed.
    EXPECT_EQ(child->bbmin.x, -1);
    updatevaboxtree(top, true);
    // Each axis takes its own extreme: x 4 from the materials, y 2 from the map models, z 8 from
    // the geometry. The upper z of 60 is again the map models', the other two 48 the child's.
    EXPECT_EQ(top->bbmin, ivec3(4, 2, 8));
    EXPECT_EQ(top->bbmax, ivec3(48, 48, 60));
    EXPECT_EQ(child->bbmin, ivec3(32, 32, 32));
    removevamapmodels(top, &ents);
    EXPECT_TRUE(top->mapmodels.empty());
    markvaboundsstale(top);
    updatevaboxes(false);
    // The box is rebuilt from scratch and so can shrink: without the map models z falls from 60 to
    // the child's 48.
    EXPECT_EQ(top->bbmax, ivec3(48, 48, 48));
}

TEST_F(varecords, skysidereach)
{
    vertexarray *va = makerecord(nullptr, 4, 2, ivec3(0, 0, 0), ivec3(64, 64, 64));
    // Each mask bit is one side: 1 is low x, 2 is high x, and 0x30 both z sides. A side in the
    // mask must lie on the region's boundary, so an upper x of 60 fails mask 2 but not mask 1.
    struct { int mask, sky; ivec3 lo, hi; bool reaches; } rows[] = {
        { 0, 0, ivec3(0, 0, 0), ivec3(64, 64, 64), false },
        { 1, 0, ivec3(8, 8, 8), ivec3(16, 16, 16), true },     // no boundary quads: always
        { 1, 6, ivec3(0, 0, 0), ivec3(64, 64, 64), true },
        { 1, 6, ivec3(0, 0, 0), ivec3(60, 64, 64), true },     // only the low x side is needed
        { 2, 6, ivec3(0, 0, 0), ivec3(60, 64, 64), false },
        { 1, 6, ivec3(0, 4, 0), ivec3(64, 64, 64), false },    // the other axes must span the region
        { 0x30, 6, ivec3(0, 0, 0), ivec3(64, 64, 64), true },
        { 0x30, 6, ivec3(0, 0, 1), ivec3(64, 64, 64), false },
    };
    for(auto &r : rows)
    {
        // Assigning the whole mask also drops the SKYSIDE_REACHES bit left by the previous row,
        // since the result is stored in the same field.
        va->skysidemask = r.mask;
        va->sky = r.sky;
        va->geomlow = r.lo;
        va->geomhigh = r.hi;
        // Force is needed because the box is no longer stale after the first row.
        updatevaboxtree(va, true);
        EXPECT_EQ((va->skysidemask & SKYSIDE_REACHES) != 0, r.reaches) << r.mask << " " << r.lo.y << " " << r.hi.x;
        EXPECT_EQ(va->skysidemask & 0x3F, r.mask);
    }
    va->hasmergedfaces = MERGE_UNSTORED;
    EXPECT_FALSE(vahasmerges(va));
    va->hasmergedfaces = MERGE_EMITTED;
    EXPECT_TRUE(vahasmerges(va));
}
