// The blend map: the shape of its tree after region edits, moves, sampling
// through lookups, and the map-file round trip.
#include "maptest.h"
#include "engine/map/map.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <string>

// The tree in depth-first order: B(...) branch, S<value> solid, I image.
static std::string blendshape()
{
    // Works on the bytes saveblendmap writes, so a shape shows how the tree is stored, which texel
    // reads cannot tell: a solid 255 node and an image full of 255 read the same.
    bytevector b;
    saveblendmap(b);
    std::string out;
    int pos = 0;
    // A local struct cannot use the function's locals, so it holds references to them. The
    // recursion shares one pos, which leaves each call at the start of the next sibling.
    struct walker
    {
        const bytevector &b;
        std::string &out;
        int &pos;
        void node()
        {
            // A node starts with a kind byte: 0 is followed by its four children, 1 by one value
            // byte, anything else by 64 * 64 texels.
            int kind = b[pos++];
            if(kind == 0)
            {
                out += "B(";
                for(int i = 0; i < 4; i++) { if(i) out += ","; node(); }
                out += ")";
            }
            else if(kind == 1) out += "S" + std::to_string(b[pos++]);
            else { out += "I"; pos += 64 * 64; }
        }
    } w{ b, out, pos };
    w.node();
    return out;
}

// Nests the leaf as first child, the one at low x and low y: chain(2, "S7") is
// "B(B(S7,S255,S255,S255),S255,S255,S255)". It suits edits at the map's origin.
static std::string chain(int branches, const std::string &leaf)
{
    std::string s = leaf;
    for(int i = 0; i < branches; i++) s = "B(" + s + ",S255,S255,S255)";
    return s;
}

// A world of 4096 units: a blend map of 2048 texels a side.
static void newworld()
{
    maphome();
    // A failed ASSERT returns from newworld alone; the calling test goes on.
    ASSERT_TRUE(blankmap(12, true, nullptr, false));
    ASSERT_EQ(mapsize, 4096);
}

// Children come in the order low x low y, high x low y, low x high y, high x high y. The fill at
// (64, 0) thus lands in the second child of the 128-texel branch, and the far corner follows the
// fourth child down.
TEST(BlendMap, RegionEditsShapeTheTree)
{
    // Branches of 2048 .. 128 texels down to the 64-texel node.
    struct { const char *what; void (*edit)(); std::string shape; bool has; } cases[] = {
        { "a new map", [] {}, "S255", false },
        { "aligned 64x64 fill", [] { fillblendregion(0, 0, 64, 64, 7); }, chain(5, "S7"), true },
        { "smaller fill", [] { fillblendregion(64, 0, 32, 32, 7); }, chain(4, "B(S255,I,S255,S255)"), true },
        { "fill clipped at the far corner", [] { fillblendregion(2040, 2040, 100, 100, 3); },
          "B(S255,S255,S255,B(S255,S255,S255,B(S255,S255,S255,B(S255,S255,S255,B(S255,S255,S255,I)))))", true },
        { "fill back over the whole branch merges",
          [] { fillblendregion(0, 0, 64, 64, 7); fillblendregion(0, 0, 1024, 1024, 255); }, "S255", false },
        { "fill of the same value", [] { fillblendregion(0, 0, 30, 30, 255); }, "S255", false },
        { "fill outside the map", [] { fillblendregion(-64, 0, 64, 64, 1); fillblendregion(2048, 0, 64, 64, 1); }, "S255", false },
        { "a blit never merges",
          [] { static uchar src[64 * 64]; memset(src, 255, sizeof(src)); blitblendimage(src, 0, 0, 64, 64, 1); }, chain(5, "I"), true },
        { "whole-map invert", [] { invertblendregion(0, 0, 2048, 2048); }, "S0", true },
        { "optimizing a uniform image",
          [] { fillblendregion(0, 0, 8, 8, 9); fillblendregion(0, 0, 8, 8, 255); optimizeblendmap(); }, "S255", false },
    };
    for(auto &c : cases)
    {
        newworld();
        c.edit();
        EXPECT_EQ(blendshape(), c.shape) << c.what;
        // A tree that is one solid 255 counts as no blend map; one solid 0 does count.
        EXPECT_EQ(hasblendmap(), c.has) << c.what;
    }
}

TEST(BlendMap, TexelsAfterEdits)
{
    newworld();
    // Covers x 10 to 14 and y 20 to 22, so (14, 22) is the last texel inside, and x = 15 and y =
    // 23 are the first outside.
    fillblendregion(10, 20, 5, 3, 40);
    EXPECT_EQ(blendtexel(10, 20), 40);
    EXPECT_EQ(blendtexel(14, 22), 40);
    EXPECT_EQ(blendtexel(15, 22), 255);
    EXPECT_EQ(blendtexel(14, 23), 255);
    // Mode 1 copies the source, 2 keeps the smaller value and 3 the larger. Modes 4 and 5 do the
    // same as 2 and 3 with 255 minus the source: 250 becomes 5, so mode 4 gives 5 and mode 5 keeps
    // 40. Mode 6 changes nothing.
    uchar src[4] = { 10, 100, 200, 250 };
    // Modes 1..5 on a texel of 40, with source values 10, 100, 200, 250.
    struct { int mode; int expect[4]; } modes[] = {
        { 1, { 10, 100, 200, 250 } },
        { 2, { 10, 40, 40, 40 } },
        { 3, { 40, 100, 200, 250 } },
        { 4, { 40, 40, 40, 5 } },
        { 5, { 245, 155, 55, 40 } },
        { 6, { 40, 40, 40, 40 } },
    };
    for(auto &m : modes)
    {
        // Puts the texels back to 40, since the mode before has overwritten them.
        fillblendregion(10, 20, 4, 1, 40);
        blitblendimage(src, 10, 20, 4, 1, m.mode);
        for(int i = 0; i < 4; i++) EXPECT_EQ(blendtexel(10 + i, 20), m.expect[i]) << "mode " << m.mode << " texel " << i;
    }
    // Inverting twice gives the map back.
    bytevector before, after;
    saveblendmap(before);
    invertblendregion(0, 0, 2048, 2048);
    EXPECT_EQ(blendtexel(10, 20), 255 - 40);
    EXPECT_EQ(blendtexel(1000, 1000), 0);
    invertblendregion(0, 0, 2048, 2048);
    saveblendmap(after);
    ASSERT_EQ(after.length(), before.length());
    EXPECT_EQ(memcmp(after.data, before.data, size_t(before.length())), 0);
}

TEST(BlendMap, MovingShiftsByWholeImages)
{
    newworld();
    int oldediting = editing;
    editing = 1;
    uchar ramp[64 * 64];
    for(int i = 0; i < 64 * 64; i++) ramp[i] = uchar(i % 64 + i / 64);
    // A solid in the node at the origin and an image in the node next to it in y, so a move is
    // checked on both kinds.
    auto setup = [&] {
        emptyblendmap();
        fillblendregion(0, 0, 64, 64, 7);
        blitblendimage(ramp, 0, 64, 64, 64, 1);
    };
    setup();
    clearconsole();
    // The command takes world units, two to a texel: 128 units are 64 texels, one smallest node.
    // The vacated texels read 255.
    evalint("moveblendmap 128 0");
    EXPECT_EQ(blendtexel(63, 0), 255);
    EXPECT_EQ(blendtexel(0, 70), 255);
    EXPECT_EQ(blendtexel(64, 0), 7);
    EXPECT_EQ(blendtexel(127, 63), 7);
    EXPECT_EQ(blendtexel(64 + 5, 64 + 9), 14);
    EXPECT_EQ(blendtexel(128, 0), 255);

    setup();
    // The solid is pushed off the map and lost, and the image takes its place at the origin.
    evalint("moveblendmap 0 -128");
    EXPECT_EQ(blendtexel(5, 0), ramp[5]);
    EXPECT_EQ(blendtexel(63, 63), ramp[64 * 64 - 1]);
    EXPECT_EQ(blendtexel(0, 64), 255);

    // The world size or more empties the map; 100 is refused.
    for(const char *far : { "moveblendmap 4096 0", "moveblendmap 0 -4096", "moveblendmap 8192 128" })
    {
        // The move before left the map empty, so it needs content again for the check to mean
        // anything.
        setup();
        evalint(far);
        EXPECT_FALSE(hasblendmap()) << far;
    }
    setup();
    bytevector before, after;
    saveblendmap(before);
    clearconsole();
    evalint("moveblendmap 100 0");
    ASSERT_GT(numconsolelines(), 0);
    EXPECT_STREQ(getconsoleline(0).text, "blendmap movement must be in multiples of 128");
    saveblendmap(after);
    EXPECT_EQ(after.length(), before.length());

    // Outside edit mode nothing moves.
    editing = 0;
    evalint("moveblendmap 128 0");
    EXPECT_EQ(blendtexel(0, 0), 7);
    editing = oldediting;
}

TEST(BlendMap, LookupsSampleAcrossNodesAndClamp)
{
    newworld();
    blendlookup *l = newblendlookup();
    // Nothing blended anywhere.
    EXPECT_FALSE(findblendregion(*l, ivec3(100, 100, 0), 16));
    EXPECT_EQ(sampleblendmap(*l, 100, 100), 255);

    // Two solids of 64 texels side by side: 0 below x = 128 units, 200 above.
    fillblendregion(0, 0, 64, 64, 0);
    fillblendregion(64, 0, 64, 64, 200);
    // The box runs from x = 120 to 136 units and crosses the border at 128, so the lookup has to
    // cover both solids. Sampling then uses what the last find stored in it.
    EXPECT_TRUE(findblendregion(*l, ivec3(120, 0, 0), 16));
    struct { float x, y; int expect; } straddle[] = {
        { 128, 10, 100 },   // halfway between texels 63 and 64
        { 127.5f, 10, 50 }, // a quarter of the way
        { 120, 10, 0 },
        { 140, 10, 200 },
    };
    // Texel centres lie at half texels, so the position is x / 2 - 0.5: 128 gives 63.5, halfway
    // from 0 to 200, and 127.5 gives 63.25, a quarter of the way.
    for(auto &s : straddle) EXPECT_EQ(sampleblendmap(*l, s.x, s.y), s.expect) << s.x;

    // An image: sampling outside its node clamps to its border texels.
    uchar ramp[64 * 64];
    for(int i = 0; i < 64 * 64; i++) ramp[i] = uchar((i % 64) * 4);
    blitblendimage(ramp, 0, 128, 64, 64, 1);
    // The image covers 256 to 384 units in y, so this box lies inside its node.
    EXPECT_TRUE(findblendregion(*l, ivec3(10, 260, 0), 32));
    struct { float x, y; int expect; } clamps[] = {
        { -50, 300, 0 },
        { 1000, 300, 252 },
        { 21, 300, 40 },     // texel 10 exactly
        { 22, 300, 42 },     // between texels 10 and 11
    };
    for(auto &c : clamps) EXPECT_EQ(sampleblendmap(*l, c.x, c.y), c.expect) << c.x;
    // A solid found whole.
    EXPECT_TRUE(findblendregion(*l, ivec3(140, 10, 0), 4));
    // The same point gave 100 above; this find stayed inside the right-hand solid, so its
    // neighbour no longer blends in.
    EXPECT_EQ(sampleblendmap(*l, 128, 10), 200);
    freeblendlookup(l);
    EXPECT_EQ(l, nullptr);
}

TEST(BlendMap, SaveAndLoadKeepTheTree)
{
    newworld();
    // With nothing blended the size is 0, although saveblendmap still writes a solid root.
    EXPECT_EQ(blendmapbytes(), 0);
    ASSERT_TRUE(writemap("noblend", false));
    ASSERT_TRUE(readmap("noblend"));
    EXPECT_FALSE(hasblendmap());

    fillblendregion(0, 0, 64, 64, 7);
    fillblendregion(300, 900, 17, 33, 90);
    uchar ramp[64 * 64];
    for(int i = 0; i < 64 * 64; i++) ramp[i] = uchar(i * 7);
    // Off the 64-texel grid in x and y, so the blit touches four nodes.
    blitblendimage(ramp, 1500, 20, 64, 64, 3);
    bytevector before, after;
    saveblendmap(before);
    EXPECT_EQ(blendmapbytes(), before.length());
    ASSERT_TRUE(writemap("withblend", false));
    // Clears the map so that what is compared below must come from the file.
    emptyblendmap();
    ASSERT_TRUE(readmap("withblend"));
    saveblendmap(after);
    ASSERT_EQ(after.length(), before.length());
    EXPECT_EQ(memcmp(after.data, before.data, size_t(before.length())), 0);
    newworld(); // no current map name for the tests after this one
}

// Map files may put an image in a node above 64 texels: it covers that
// node's first 64 x 64 texels and the rest of the node reads 255, before and
// after edits there.
TEST(BlendMap, AnImageInALargeNodeCoversItsFirstTexels)
{
    maphome();
    // 1024 units make 512 texels a side, so a child of the root covers 256 texels.
    ASSERT_TRUE(blankmap(10, true, nullptr, false));
    bytevector raw;
    // Built by hand: a root branch, an image as its first child, then three solids of 9. The
    // image's texels hold their column plus one.
    raw.add(0);
    raw.add(2);
    for(int i = 0; i < 64 * 64; i++) raw.add(uchar(i % 64 + 1));
    for(int i = 0; i < 3; i++) { raw.add(1); raw.add(9); }
    bytevector copy = raw, back;
    takeblendmap(copy);
    saveblendmap(back);
    ASSERT_EQ(back.length(), raw.length());
    EXPECT_EQ(memcmp(back.data, raw.data, size_t(raw.length())), 0);
    EXPECT_EQ(blendtexel(5, 3), 6);
    EXPECT_EQ(blendtexel(100, 3), 255);
    EXPECT_EQ(blendtexel(3, 255), 255);
    EXPECT_EQ(blendtexel(300, 3), 9);
    blendlookup *l = newblendlookup();
    EXPECT_TRUE(findblendregion(*l, ivec3(0, 0, 0), 400));
    EXPECT_EQ(sampleblendmap(*l, 11, 7), 6);
    // Position 199.5 lies in the image's node but past its 64 texels, so it reads 255 and does not
    // clamp to the border value 64.
    EXPECT_EQ(sampleblendmap(*l, 400, 7), 255);
    freeblendlookup(l);
    optimizeblendmap();
    EXPECT_EQ(blendtexel(100, 3), 255);

    // Crosses the image's edge at x = 64: the old texels beside the fill must survive, and the
    // rest of the node must stay 255.
    fillblendregion(60, 0, 10, 10, 3);
    EXPECT_EQ(blendtexel(5, 3), 6);
    EXPECT_EQ(blendtexel(62, 3), 3);
    EXPECT_EQ(blendtexel(69, 3), 3);
    EXPECT_EQ(blendtexel(100, 3), 255);
    uchar src[4] = { 1, 2, 3, 4 };
    blitblendimage(src, 200, 200, 2, 2, 1);
    EXPECT_EQ(blendtexel(201, 201), 4);
    // Counts in texels, unlike moveblendmap, which takes world units.
    shiftblendmap(64, 0);
    EXPECT_EQ(blendtexel(64 + 5, 3), 6);
    EXPECT_EQ(blendtexel(5, 3), 255);
    emptyblendmap();
}
