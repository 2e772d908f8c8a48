// The test world builder's little language.
#include "worldbuilder.h"

#include "engine/world/world.h"

#include <gtest/gtest.h>

TEST(WorldBuilder, BuildsNodesWithTheirAttributes)
{
    std::string err;
    // Commands end at a newline or a semicolon, and # starts a comment. Attributes apply left to
    // right, so tex 2 9 overrides face 2 after texall 7 has set it.
    ASSERT_TRUE(buildworld("world 10 solid   # a solid world\n"
                           "node 64 0 0 64 empty mat water+alpha texall 7 tex 2 9\n"
                           "node 0 0 0 8 faces 0x80808080 0x80808080 0x40404040; node 8 0 0 8 corner 3 4 4 4 vis 0x40",
                           &err)) << err;
    EXPECT_EQ(mapscale, 10);
    EXPECT_EQ(mapsize, 1024);
    ivec3 o;
    int s;
    // x = 70 lies inside the node at 64 of size 64, so the lookup reports that node's size.
    cube &w = findcube(70, 1, 1, 0, &o, &s);
    EXPECT_EQ(s, 64);
    EXPECT_TRUE(isempty(w));
    EXPECT_EQ(w.material, MAT_WATER | MAT_ALPHA);
    EXPECT_EQ(w.facevslots[0], 7);
    EXPECT_EQ(w.facevslots[2], 9);
    EXPECT_EQ(findcube(1, 1, 1, 0).facewords[2], 0x40404040u);
    cube &k = findcube(9, 1, 1, 0);
    // The numberings differ: corner 3 in the text is index 7 here.
    EXPECT_EQ(cornerbyindex(k, 7), ivec3(4, 4, 4));
    EXPECT_EQ(k.visibility, 0x40);
    // The rest of the world kept its solid shape while being split.
    EXPECT_TRUE(isentirelysolid(findcube(200, 200, 200, 0)));
    EXPECT_TRUE(isentirelysolid(findcube(16, 0, 0, 0)));
}

TEST(WorldBuilder, ShapeAttributesReplaceChildren)
{
    std::string err;
    ASSERT_TRUE(buildworld("world 10; node 0 0 0 64 solid split; node 0 0 0 64 push 5 2", &err)) << err;
    cube &c = findcube(0, 0, 0, -64);
    EXPECT_EQ(c.childblock, nullptr);
    // Each byte holds two nibbles: push 5 2 lowers the high one from 8 to 6, and push 4 3 below
    // raises the low one from 0 to 3, giving 0x63.
    EXPECT_EQ(c.facewords[2], 0x60606060u);
    // Without a world command the existing world is edited in place, so this push adds to the
    // earlier one and c can still be read afterwards.
    ASSERT_TRUE(buildworld("node 0 0 0 64 push 4 3 edge 0 0x71", &err)) << err;
    EXPECT_EQ(c.facewords[2], 0x63636363u);
    EXPECT_EQ(c.edgebytes[0], 0x71);
}

TEST(WorldBuilder, ReportsMalformedLines)
{
    struct row { const char *text; const char *message; };
    const row rows[] = {
        { "node 0 0 0 8 solid", "line 1: node before world" },
        { "world 10\nnode 0 0 0 24 solid", "line 2: size is not a power of two" },
        { "world 10; node 4 0 0 8", "origin is not a multiple" },
        { "world 10; node 0 0 0 1024", "size out of range" },
        { "world 10; node 0 0 0 8 mat mud", "unknown material 'mud'" },
        { "world 10; node 0 0 0 8 corner 8 0 0 0", "corner out of range" },
        { "world 10; node 0 0 0 8 wobble", "unknown attribute 'wobble'" },
        { "world 10; node 0 0 0 8 faces 0x80808080 0x80808080", "missing face word" },
        { "world 40", "scale out of range" },
        { "world 10 hollow", "world takes solid or empty" },
        { "teleport 1 2 3", "unknown command 'teleport'" },
        { "world 10\n\n# nothing\nnode 0 0 x 8", "line 4: bad z 'x'" },
    };
    for(const row &r : rows)
    {
        newworld(10);
        // Only the first row starts with 'n'; a zero mapsize stands for having no world yet. The
        // newworld call restores it for the next row.
        mapsize = r.text[0] == 'n' ? 0 : mapsize;
        std::string err;
        EXPECT_FALSE(buildworld(r.text, &err)) << r.text;
        EXPECT_NE(err.find(r.message), std::string::npos) << r.text << " gave: " << err;
    }
    EXPECT_EQ(parsematerial("glass+noclip"), MAT_GLASS | MAT_NOCLIP);
    EXPECT_EQ(parsematerial("0x404"), 0x404);
    // An empty name after the plus fails the whole parse instead of yielding MAT_WATER.
    EXPECT_EQ(parsematerial("water+"), -1);
    newworld(10);
}
