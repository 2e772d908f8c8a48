// Lookups, neighbours, materials, counting, freeing and side textures.
#include "worldbuilder.h"

#include "engine/script/script.h"
#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Coordinates outside the world are clamped per axis before the descent. With mapsize 1024, y =
// 1034 becomes 1023, which lies in the node at y 1016, and x = -5 becomes 0.
TEST(OctreeLookup, FindCubeClampsIntoTheWorld)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 1016 0 8 solid mat glass"));
    ivec3 o;
    int s;
    cube &c = findcube(-5, mapsize + 10, 0, 0, &o, &s);
    EXPECT_EQ(o, ivec3(0, 1016, 0));
    EXPECT_EQ(s, 8);
    EXPECT_EQ(c.material, MAT_GLASS);
    cube &far = findcube(1 << 30, 1 << 30, -(1 << 30), 0, &o, &s);
    EXPECT_EQ(o, ivec3(512, 512, 0));
    EXPECT_EQ(s, 512);
    // The clamped point (1023, 1023, 0) is in the high half of x and y and the low half of z, so
    // its root index is 1 + 2 = 3. That octant was never split, hence the edge of 512.
    EXPECT_EQ(&far, &octreeroot[3]);
}

// A positive size is the only form that changes the tree: missing levels are created on the way
// down, and new children take over the solid state of the leaf they replace.
TEST(OctreeLookup, PositiveSizeSplitsDownToTheWantedEdge)
{
    newworld(10, true);
    int before = nodeblocks;
    ivec3 o;
    int s;
    cube &c = findcube(700, 3, 1000, 1, &o, &s);
    // The root's children have an edge of 512, or 2 to the 9th, so reaching edge 1 takes nine
    // splits, each adding one block of eight nodes.
    EXPECT_EQ(nodeblocks, before + 9);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(o, ivec3(700, 3, 1000));
    EXPECT_TRUE(isentirelysolid(c));
    EXPECT_EQ(c.childblock, nullptr);

    // Edges that are not powers of two round down.
    findcube(0, 0, 0, 100, &o, &s);
    EXPECT_EQ(s, 64);
}

// A negative size is an upper limit on the detail wanted, and 0 means go down to the leaf. Neither
// may allocate, which the node block count at the end checks.
TEST(OctreeLookup, NegativeSizeStopsAtThatEdgeWithoutSplitting)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 8 solid"));
    int before = nodeblocks;
    ivec3 o;
    int s;
    findcube(3, 3, 3, -64, &o, &s);
    EXPECT_EQ(s, 64) << "the tree is finer there: stop at 64";
    findcube(3, 3, 3, 0, &o, &s);
    EXPECT_EQ(s, 8);
    findcube(600, 3, 3, -64, &o, &s);
    EXPECT_EQ(s, 512) << "a coarse leaf is returned as it is";
    EXPECT_EQ(nodeblocks, before);
}

// Sides go in pairs per axis: 0 and 1 are -x and +x, 2 and 3 are -y and +y, 4 and 5 are -z and +z.
// The result is never finer than the asking node, but it may be coarser, so callers must use the
// returned origin and size and not their own.
TEST(OctreeLookup, NeighbourAcrossParentsAndAtTheBoundary)
{
    ASSERT_TRUE(worldbuilt("world 10; node 504 0 0 8 solid; node 512 0 0 64 solid mat water; node 496 0 0 8 split;"
                           "node 496 0 16 16 mat lava"));
    ivec3 no;
    int ns;
    cube &c = findcube(504, 0, 0, 0);

    // Across the root: the neighbour is the 64 node in the next root octant.
    cube &right = findneighbour(c, 1, ivec3(504, 0, 0), 8, no, ns);
    EXPECT_EQ(right.material, MAT_WATER);
    EXPECT_EQ(no, ivec3(512, 0, 0));
    EXPECT_EQ(ns, 64);

    // A subdivided neighbour of the same size is returned itself, not a child.
    cube &left = findneighbour(c, 0, ivec3(504, 0, 0), 8, no, ns);
    EXPECT_NE(left.childblock, nullptr);
    EXPECT_EQ(ns, 8);
    EXPECT_EQ(no, ivec3(496, 0, 0));

    // A neighbour of the same size inside the same parent.
    findneighbour(c, 3, ivec3(504, 0, 0), 8, no, ns);
    EXPECT_EQ(no, ivec3(504, 8, 0));
    EXPECT_EQ(ns, 8);

    // A larger, coarser neighbour: beyond the parent of 16 lies an unsplit leaf of 16.
    cube &upper = findcube(504, 0, 8, 0, &no, &ns);
    ASSERT_EQ(ns, 8);
    ASSERT_EQ(findcube(496, 0, 16, 0, &no, &ns).childblock, nullptr);
    ASSERT_EQ(ns, 16);
    cube &coarser = findneighbour(upper, 5, ivec3(504, 0, 8), 8, no, ns);
    EXPECT_EQ(&coarser, &findcube(496, 0, 16, 0));
    EXPECT_EQ(coarser.material, MAT_LAVA);
    EXPECT_EQ(no, ivec3(496, 0, 16));
    EXPECT_EQ(ns, 16);

    // Off the world: the node itself.
    EXPECT_EQ(&findneighbour(c, 4, ivec3(504, 0, 0), 8, no, ns), &c);
    EXPECT_EQ(&findneighbour(c, 2, ivec3(504, 0, 0), 8, no, ns), &c);
    cube &corner = findcube(1023, 1023, 1023, 0, &no, &ns);
    // Origin and size are copied first because no and ns are also the outputs of the search below.
    ivec3 co = no;
    int cs = ns;
    EXPECT_EQ(&findneighbour(corner, 1, co, cs, no, ns), &corner);
}

// Walks the tree pushing ancestors like the geometry walks do and checks every
// neighbour search from the stack against the one from the root; stops at the
// first difference.
static ::testing::AssertionResult checkstackwalk(cube *block, const ivec3 &origin, int size, int &checked)
{
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    // The search can climb from the blocks on this stack instead of starting at the root, so the
    // stack must hold exactly the path to the block being walked.
    pushancestor(block);
    for(int i = 0; i < 8 && result; i++)
    {
        // Bit 0 of the child index selects the high half in x, bit 1 in y and bit 2 in z; child 5
        // lies at (size, 0, size) from the origin.
        ivec3 p(origin.x + (i & 1) * size, origin.y + ((i >> 1) & 1) * size, origin.z + ((i >> 2) & 1) * size);
        cube &c = block[i];
        if(c.childblock) { result = checkstackwalk(c.childblock, p, size / 2, checked); continue; }
        for(int o = 0; o < 6; o++)
        {
            ivec3 no1, no2;
            int ns1, ns2;
            cube *a = &findneighbour(c, o, p, size, no1, ns1);
            int depth = ancestordepth;
            // Depth -1 marks the stack as empty and forces the search from the root. The entries
            // themselves stay in place, so restoring the depth brings the whole stack back.
            ancestordepth = -1;
            cube *b = &findneighbour(c, o, p, size, no2, ns2);
            ancestordepth = depth;
            if(a != b || no1 != no2 || ns1 != ns2)
            {
                result = ::testing::AssertionFailure() << "node (" << p.x << " " << p.y << " " << p.z << ") of " << size
                                                       << ", side " << o << ": the stack finds another neighbour";
                break;
            }
            checked++;
        }
    }
    // A failure leaves the loops but not the function, so this pop still matches the push at every
    // level of the recursion.
    popancestor();
    return result;
}

TEST(OctreeLookup, NeighbourSearchFromTheAncestorStackMatchesTheRoot)
{
    newworld(8);
    // The fixed seed keeps the tree the same from run to run, so a failing node can be found
    // again. The sizes drawn are 1 to 32, which mixes fine and coarse neighbours.
    std::mt19937 rng(1234);
    for(int i = 0; i < 60; i++)
    {
        int size = 1 << (rng() % 6);
        findcube(rng() % 256, rng() % 256, rng() % 256, size);
    }
    int checked = 0;
    ASSERT_TRUE(checkstackwalk(octreeroot, ivec3(0, 0, 0), mapsize / 2, checked));
    // A depth other than -1 would mean unbalanced pushes and would mislead later neighbour
    // searches.
    EXPECT_EQ(ancestordepth, -1);
    // Guards against a walk that passes because it compared next to nothing.
    EXPECT_GT(checked, 1000);
}

// Pushes beyond the array must not write, yet must still be counted, or the matching pops would
// remove valid ancestors. From -1, ANCESTORMAX + 8 pushes end at depth ANCESTORMAX + 7.
TEST(OctreeLookup, AncestorStackOverflowOnlyCountsDepth)
{
    cube *blocks[ANCESTORMAX + 8];
    for(int i = 0; i < ANCESTORMAX + 8; i++)
    {
        blocks[i] = octreeroot + (i & 7);
        pushancestor(blocks[i]);
    }
    EXPECT_EQ(ancestordepth, ANCESTORMAX + 7);
    EXPECT_EQ(ancestorstack[ANCESTORMAX - 1], blocks[ANCESTORMAX - 1]);
    for(int i = 0; i < ANCESTORMAX + 8; i++) popancestor();
    EXPECT_EQ(ancestordepth, -1);
}

// Truncation makes -0.5 become 0, so a point just outside the low boundary still reads the water
// at x 0 to 8, while -1.5 becomes -1 and reads as no material. The value 1e30 does not fit an int
// and converting it would be undefined, yet such points must also give 0.
TEST(OctreeLookup, MaterialAtTruncatesTowardZero)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 8 8 8 solid mat water; node 1016 8 8 8 mat lava"));
    struct row { float x, y, z; int mat; };
    const row rows[] = {
        { 0.5f, 10, 10, MAT_WATER }, { -0.5f, 10, 10, MAT_WATER }, { -1.5f, 10, 10, 0 },
        { 7.99f, 10, 10, MAT_WATER }, { 8.0f, 10, 10, 0 }, { 1023.9f, 10, 10, MAT_LAVA },
        { 1024.0f, 10, 10, 0 }, { 5, 5, 1e30f, 0 }, { 5, -1e30f, 5, 0 },
    };
    for(const row &r : rows) EXPECT_EQ(materialat(vec3(r.x, r.y, r.z)), r.mat) << r.x << " " << r.y << " " << r.z;
}

// A node counts itself and everything below it: 1 alone, 1 + 8 = 9 after one split, and 9 + 8 = 17
// once a child is split too.
TEST(OctreeLookup, CountNodes)
{
    cube leaf = {};
    EXPECT_EQ(countnodes(leaf), 1);
    leaf.childblock = newchildren(0, 0);
    EXPECT_EQ(countnodes(leaf), 9);
    splitcube(leaf.childblock[3], false, false);
    EXPECT_EQ(countnodes(leaf), 17);
    // The node is a local outside the world tree, so the test has to release its children itself.
    freecube(leaf, false, 0);
    EXPECT_EQ(leaf.childblock, nullptr);
}

TEST(OctreeFree, FixKeepsEmptyParentsEmptyAndFillsOthers)
{
    newworld(10);
    int before = nodeblocks;
    cube parent = {};
    parent.facewords[0] = 0;
    parent.childblock = newchildren(0, 0);
    freecube(parent, true, 1);
    EXPECT_EQ(parent.facewords[0], 0u) << "all children empty";
    EXPECT_EQ(nodeblocks, before);

    parent.childblock = newchildren(0, 0);
    solidfaces(parent.childblock[5]);
    parent.childblock[5].facevslots[0] = 9;
    // Gives the child extra data, so that freeing also meets a child that carries some.
    reservecubeextra(parent.childblock[5], 2);
    parent.material = MAT_WATER;
    freecube(parent, true, 1);
    // One child that is not empty is enough to make the merged parent fully solid, and the
    // parent's own material is dropped.
    EXPECT_EQ(parent.facewords[0], FACE_SOLID);
    EXPECT_EQ(parent.material, 0);
    // On side 0 child 5 lies behind child 4, which is empty, so the texture seen there is the 9 of
    // child 5.
    EXPECT_EQ(parent.facevslots[0], 9);

    // At depth 0 the word is left to the caller.
    parent.facewords[0] = 0;
    // Solid children would turn the word into FACE_SOLID if it were written, so the 0 set above
    // shows that it was left alone.
    parent.childblock = newchildren(FACE_SOLID, 0);
    freecube(parent, true, 0);
    EXPECT_EQ(parent.facewords[0], 0u);
    EXPECT_EQ(nodeblocks, before);
}

// A texture found twice on the side wins; otherwise the last one above zero in reading order does.
// The first row reads 5, 5, 7, 8 and gives 5, the second reads 5, 6, 7, 0 and gives 7.
TEST(OctreeFree, ChildSideTexture)
{
    struct row { const char *what; int o; ushort tex[8]; bool empty[8]; ushort expect; };
    // Side 0 of x uses children 0, 2, 4, 6 (in order (r, c) = (0,0) 0, (0,1) 4, (1,0) 2, (1,1) 6);
    // the ones behind are 1, 3, 5, 7.
    const row rows[] = {
        { "pair wins over later", 0, { 5, 0, 7, 0, 5, 0, 8, 0 }, {}, 5 },
        { "last positive", 0, { 5, 0, 7, 0, 6, 0, 0, 0 }, {}, 7 },
        { "last of all", 0, { 5, 0, 7, 0, 6, 0, 8, 0 }, {}, 8 },
        { "behind an empty child", 0, { 3, 4, 3, 4, 3, 4, 3, 4 }, { true, false, true, false, true, false, true, false }, 4 },
        { "all empty gives 1", 0, {}, { true, true, true, true, true, true, true, true }, 1 },
        { "zeros only", 0, { 0, 0, 0, 0, 0, 0, 0, 0 }, {}, 0 },
        { "first when rest are zero", 1, { 0, 6, 0, 0, 0, 0, 0, 0 }, {}, 6 },
    };
    for(const row &r : rows)
    {
        cube c = {};
        c.childblock = newchildren(FACE_SOLID, 0);
        for(int i = 0; i < 8; i++)
        {
            // Only the side under test gets its texture from the row.
            c.childblock[i].facevslots[r.o] = r.tex[i];
            if(r.empty[i]) emptyfaces(c.childblock[i]);
        }
        EXPECT_EQ(childsidetexture(c, r.o), r.expect) << r.what;
        freecube(c, false, 0);
    }
}

// The lookup origin is both input and output: the point asked for is replaced by the corner of the
// node found, so it has to be set again before each call.
TEST(OctreeLookup, PrintCubeLooksUpAndStoresTheNode)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 0 0 64 solid"));
    lookuporigin = ivec3(100, 5, 5);
    printcube();
    EXPECT_EQ(lookuporigin, ivec3(64, 0, 0));
    EXPECT_EQ(lookupsize, 64);
    // The same through the script command.
    lookuporigin = ivec3(600, 700, 5);
    evalint("printcube");
    EXPECT_EQ(lookuporigin, ivec3(512, 512, 0));
    EXPECT_EQ(lookupsize, 512);
}

TEST(OctreeLookup, MalformedDepthAndScaleStayBounded)
{
    // Children below edge 1 (as a crafted map could hold them) are never
    // descended into, and repair removes them.
    newworld(4);
    cube &unit = findcube(3, 3, 3, 1);
    unit.material = MAT_LAVA;
    // Two nested blocks are hung under a node of edge 1. Their water differs from the lava above,
    // so a lookup that went too deep would return the wrong material.
    unit.childblock = newchildren(FACE_SOLID, MAT_WATER);
    unit.childblock[0].childblock = newchildren(FACE_SOLID, MAT_WATER);
    ivec3 o;
    int s;
    EXPECT_EQ(&findcube(3, 3, 3, 0, &o, &s), &unit);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(materialat(vec3(3.5f, 3.5f, 3.5f)), MAT_LAVA);
    ivec3 no;
    int ns;
    cube &left = findcube(2, 3, 3, 1);
    EXPECT_EQ(&findneighbour(left, 1, ivec3(2, 3, 3), 1, no, ns), &unit);
    // The results of these two calls are not checked; they only have to return without going below
    // edge 1.
    faceexposed(left, 1, ivec3(2, 3, 3), 1, MAT_ALPHA, MAT_ALPHA);
    faceclass(left, 1, ivec3(2, 3, 3), 1);
    int blocks = nodeblocks;
    repairblock(octreeroot, mapsize / 2);
    EXPECT_EQ(unit.childblock, nullptr);
    // Both hand-made blocks must be released, the inner one along with the outer.
    EXPECT_EQ(nodeblocks, blocks - 2);

    // A scale far out of range is clamped for every shift.
    int saved = mapscale;
    mapscale = 40;
    findcube(5, 5, 5, 0);
    materialat(vec3(5, 5, 5));
    mapscale = -3;
    findcube(5, 5, 5, 0);
    mapscale = saved;
}
