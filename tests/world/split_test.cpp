// Subdivision, repair, mip and the conversion of old edge spans.
#include "worldbuilder.h"

#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <random>

static cube leaf(uint x, uint y, uint z)
{
    cube c = {};
    c.facewords[0] = x;
    c.facewords[1] = y;
    c.facewords[2] = z;
    for(int o = 0; o < 6; o++) c.facevslots[o] = ushort(10 + o);
    return c;
}

TEST(OctreeSplit, SolidAndEmptyLeavesSplitIntoCopies)
{
    newworld(10);
    for(uint face : { FACE_SOLID, FACE_EMPTY })
    {
        cube c = leaf(face, face, face);
        c.material = MAT_GLASS;
        int before = nodeblocks;
        EXPECT_TRUE(splitcube(c, true, true));
        ASSERT_NE(c.childblock, nullptr);
        EXPECT_EQ(nodeblocks, before + 1);
        for(int i = 0; i < 8; i++)
        {
            const cube &ch = c.childblock[i];
            EXPECT_EQ(ch.facewords[0], face);
            EXPECT_EQ(ch.facewords[2], face);
            EXPECT_EQ(ch.material, MAT_GLASS);
            for(int o = 0; o < 6; o++) EXPECT_EQ(ch.facevslots[o], 10 + o);
            // Solid children get default surfaces, empty ones none.
            EXPECT_EQ(ch.extension != nullptr, face == FACE_SOLID);
        }
        EXPECT_TRUE(splitcube(c)) << "a node with children is left alone";
        freecube(c, false, 0);
        EXPECT_EQ(nodeblocks, before);
    }
}

TEST(OctreeSplit, HalfwayDepth)
{
    struct row { ivec3 a, b; int x, y; int depth; bool perfect; };
    const row rows[] = {
        { ivec3(2, 0, 0), ivec3(16, 6, 0), 0, 1, 2, false },   // 6 * 256 * 6 / 14 = 658: not exact
        { ivec3(0, 4, 0), ivec3(16, 12, 0), 0, 1, 8, true },   // exact crossing at 8
        { ivec3(0, 5, 0), ivec3(16, 5, 0), 0, 1, 5, true },    // level edge
        { ivec3(4, 2, 0), ivec3(4, 9, 0), 0, 1, 2, false },    // no run along x
        { ivec3(0, 0, 0), ivec3(8, 6, 0), 0, 1, 6, true },     // ends at the middle
        { ivec3(0, 0, 0), ivec3(16, 8, 0), 0, 1, 4, true },    // exact, below the middle
        { ivec3(0, 2, 0), ivec3(16, 16, 0), 0, 1, 8, false },  // straddles in y, h = 9
        { ivec3(0, 0, 0), ivec3(4, 16, 0), 0, 1, 8, true },    // straddles in y only: the swapped sample is exact
        { ivec3(0, 0, 0), ivec3(5, 16, 0), 0, 1, 8, false },   // ... and here it is not
        { ivec3(12, 2, 0), ivec3(16, 6, 0), 0, 1, 2, true },   // both ends beyond the middle: the nearer end
        { ivec3(2, 2, 0), ivec3(6, 6, 0), 0, 1, 6, true },     // both ends before the middle: the nearer end
    };
    for(const row &r : rows)
    {
        bool perfect = true;
        EXPECT_EQ(halfwaydepth(r.a, r.b, r.x, r.y, perfect), r.depth) << r.a.x << "," << r.a.y << " " << r.b.x << "," << r.b.y;
        EXPECT_EQ(perfect, r.perfect) << r.a.x << "," << r.a.y << " " << r.b.x << "," << r.b.y;
    }
}

TEST(OctreeSplit, ShapedLeafSplitsIntoItsShape)
{
    newworld(10);
    // Half-height: the upper children vanish, the lower ones are full.
    cube c = leaf(FACE_SOLID, FACE_SOLID, 0x40404040);
    EXPECT_TRUE(splitcube(c, true, false));
    for(int i = 0; i < 8; i++)
    {
        if(i & 4) { EXPECT_TRUE(isempty(c.childblock[i])) << i; }
        else { EXPECT_TRUE(isentirelysolid(c.childblock[i])) << i; }
    }
    freecube(c, false, 0);

    // A slope whose midpoints fall between eighths is not exact.
    cube d = leaf(FACE_SOLID, FACE_SOLID, 0x30308080);
    bool perfect = splitcube(d, true, false);
    mipfromchildren(d, false);
    EXPECT_FALSE(perfect && d.facewords[2] != 0x30308080u);
    freecube(d, false, 0);
}

// Random leaf shapes: a height field on one face (the common shape of terrain),
// sometimes with another face pushed in, sometimes every corner moved. Mip
// rebuilds corner i from child i, so it can only give the leaf back when each
// corner stays within its own octant (0..4 on the low side, 4..8 on the high
// one); a corner pushed past the middle ends up clamped in a child that still
// has volume. Only leaves that repair would keep are used.
static bool randomleaf(std::mt19937 &rng, cube &c)
{
    c = leaf(FACE_SOLID, FACE_SOLID, FACE_SOLID);
    int kind = rng() % 4;
    if(kind == 3)
    {
        for(int i = 0; i < 8; i++)
        {
            ivec3 p;
            for(int a = 0; a < 3; a++) p[a] = (i >> a) & 1 ? 8 - int(rng() % 5) : int(rng() % 5);
            setcornerbyindex(c, i, p);
        }
    }
    else
    {
        int o = rng() % 6, d = dimension(o);
        for(int e = 0; e < 4; e++)
        {
            int depth = rng() % 5;
            uchar &b = c.edgebytes[4 * d + e];
            b = dimcoord(o) ? uchar((b & 0x0F) | ((8 - depth) << 4)) : uchar((b & 0xF0) | depth);
        }
        if(kind == 2)
        {
            int q = rng() % 6;
            if(dimension(q) != d)
            {
                int depth = rng() % 5;
                for(int e = 0; e < 4; e++)
                {
                    uchar &b = c.edgebytes[4 * dimension(q) + e];
                    b = dimcoord(q) ? uchar((b & 0x0F) | ((8 - depth) << 4)) : uchar((b & 0xF0) | depth);
                }
            }
        }
    }
    cube block[8];
    for(int i = 0; i < 8; i++) block[i] = c;
    repairblock(block, 16);
    return !isempty(block[0]);
}

TEST(OctreeSplit, ExactSplitsMipBackToTheSameShape)
{
    newworld(10);
    std::mt19937 rng(20261216);
    int exact = 0, tried = 0;
    for(int n = 0; n < 4000; n++)
    {
        cube c;
        if(!randomleaf(rng, c)) continue;
        tried++;
        uint words[3] = { c.facewords[0], c.facewords[1], c.facewords[2] };
        int before = nodeblocks;
        bool perfect = splitcube(c, true, false);
        ASSERT_EQ(nodeblocks, before + 1);
        if(perfect)
        {
            exact++;
            mipfromchildren(c, false);
            ASSERT_EQ(c.facewords[0], words[0]) << std::hex << words[0] << " " << words[1] << " " << words[2];
            ASSERT_EQ(c.facewords[1], words[1]) << std::hex << words[0] << " " << words[1] << " " << words[2];
            ASSERT_EQ(c.facewords[2], words[2]) << std::hex << words[0] << " " << words[1] << " " << words[2];
        }
        freecube(c, false, 0);
        ASSERT_EQ(nodeblocks, before);
    }
    EXPECT_GT(tried, 1000);
    EXPECT_GT(exact, 100) << "the generator should give many exact splits";
}

TEST(OctreeRepair, BrokenLeavesBecomeEmpty)
{
    struct row { const char *what; uint x, y, z; bool empty; };
    const row rows[] = {
        { "solid", FACE_SOLID, FACE_SOLID, FACE_SOLID, false },
        { "x edges without length", 0x44444444, FACE_SOLID, FACE_SOLID, true },
        { "an edge ending before it starts", 0x80803780, FACE_SOLID, FACE_SOLID, true },
        { "an edge ending beyond 8", FACE_SOLID, 0x80809080, FACE_SOLID, true },
        { "one edge from 4 to 8", FACE_SOLID, FACE_SOLID, 0x80808480, false },
        { "one z edge without length", FACE_SOLID, FACE_SOLID, 0x80808044, false },
    };
    cube block[8];
    for(const row &r : rows)
    {
        for(int i = 0; i < 8; i++) block[i] = leaf(r.x, r.y, r.z);
        repairblock(block, 64);
        for(int i = 0; i < 8; i++) EXPECT_EQ(isempty(block[i]), r.empty) << r.what;
        if(r.empty) { EXPECT_EQ(block[0].facewords[2], 0u) << r.what; }
    }
}

TEST(OctreeRepair, BoundsDepthAndSplitsHugeLeaves)
{
    newworld(10);
    int before = nodeblocks;
    // Children below edge 2 are removed and the node becomes solid.
    cube *block = newchildren(FACE_EMPTY, 0);
    block[3].childblock = newchildren(FACE_SOLID, 0);
    block[3].childblock[0].childblock = newchildren(FACE_SOLID, 0);
    repairblock(block, 2);
    EXPECT_NE(block[3].childblock, nullptr);
    EXPECT_EQ(block[3].childblock[0].childblock, nullptr);
    EXPECT_TRUE(isentirelysolid(block[3].childblock[0]));
    freechildren(block);
    EXPECT_EQ(nodeblocks, before);

    // Leaves larger than 4096 are split down to 4096.
    block = newchildren(FACE_SOLID, 0);
    repairblock(block, 8192);
    for(int i = 0; i < 8; i++)
    {
        ASSERT_NE(block[i].childblock, nullptr);
        EXPECT_EQ(block[i].childblock[5].childblock, nullptr);
    }
    EXPECT_EQ(nodeblocks, before + 9);
    freechildren(block);
    EXPECT_EQ(nodeblocks, before);
}

TEST(OctreeMip, ParentsFromChildren)
{
    newworld(10);
    cube c = leaf(FACE_EMPTY, FACE_EMPTY, FACE_EMPTY);
    c.childblock = newchildren(FACE_SOLID, 0);
    mipfromchildren(c, true);
    EXPECT_TRUE(isentirelysolid(c));
    EXPECT_EQ(c.facevslots[3], 1);

    for(int i = 0; i < 8; i++) emptyfaces(c.childblock[i]);
    mipfromchildren(c, false);
    EXPECT_EQ(c.facewords[0], 0u);
    EXPECT_EQ(c.facewords[1], 0u);
    EXPECT_EQ(c.facewords[2], 0u);

    // Lower half solid: a half-height parent.
    for(int i = 0; i < 4; i++) solidfaces(c.childblock[i]);
    mipfromchildren(c, false);
    EXPECT_EQ(c.facewords[0], FACE_SOLID);
    EXPECT_EQ(c.facewords[2], 0x40404040u);
    freecube(c, false, 0);
}

TEST(OctreeConvert, OldSpansOfABoxStayTheBox)
{
    struct row { uint x, y, z; };
    const row rows[] = {
        { 0x62626262, FACE_SOLID, FACE_SOLID },
        { FACE_SOLID, 0x80808080, 0x50505050 },
        { 0x71717171, 0x62626262, 0x53535353 },
    };
    for(const row &r : rows)
    {
        cube c = leaf(r.x, r.y, r.z);
        convertoldcube(c);
        EXPECT_EQ(c.facewords[0], r.x) << std::hex << r.x;
        EXPECT_EQ(c.facewords[1], r.y) << std::hex << r.y;
        EXPECT_EQ(c.facewords[2], r.z) << std::hex << r.z;
    }
    cube s = leaf(FACE_SOLID, FACE_SOLID, FACE_SOLID), e = leaf(0, FACE_SOLID, 7);
    convertoldcube(s);
    convertoldcube(e);
    EXPECT_TRUE(isentirelysolid(s));
    EXPECT_EQ(e.facewords[2], 7u) << "empty nodes are left alone";
}

TEST(OctreeConvert, OldSlopeBecomesCorners)
{
    // Old spans: the top plane runs from 8 at y = 0 down to 4 at y = 8. In the
    // old encoding each z edge holds that height; the corners keep them.
    cube c = leaf(FACE_SOLID, FACE_SOLID, 0x40408080);
    convertoldcube(c);
    for(int i = 0; i < 8; i++)
    {
        ivec3 p = cornerbyindex(c, i);
        if(i & 4) { EXPECT_EQ(p.z, (i & 2) ? 4 : 8) << i; }
        else { EXPECT_EQ(p.z, 0) << i; }
    }
}
