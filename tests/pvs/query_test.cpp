// The renderer's questions to hand-made PVS data: the view cell of a point,
// hidden boxes inside leaves, across a node's centre and at the world's
// edges, the water planes, the switches and locking.
#include "pvstest.h"
#include "worldbuilder.h"
#include "bench/collisionworld.h"

#include "engine/effects/effects.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

namespace
{
// Sets up a small world of edge 16 in which boxes and octants can be checked by hand. The tests
// load entries with oneentry or loadsection, pick a view cell, and then ask about boxes and water
// planes. The pick has to come first, since the questions are answered from the cell it made
// active.
struct pvsquery : ::testing::Test
{
    physbody camera;
    void SetUp() override
    {
        newworld(4); // edge 16: the first record's children have edge 8, their octants 4
        clearpvs();
        pvs = waterpvs = 1;
        camera.position = vec3(1, 1, 1);
        viewcamera = &camera;
    }
    void TearDown() override
    {
        clearpvs();
        pvs = waterpvs = 1;
        viewcamera = nullptr;
    }
    // One view cell everywhere, whose entry is these bytes.
    static void oneentry(const std::vector<uchar> &entry, const std::vector<int> &heights = {})
    {
        // All eight slots name entry 0, so the same bytes answer wherever in the world the cell is
        // picked. An ASSERT that fails in here leaves only this helper, not the test that called
        // it.
        const int all[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
        ASSERT_TRUE(loadsection(pvssection({ entry }, heights, flattree(all)), 1));
        ASSERT_EQ(getnumpvs(), 1);
        pickviewcell(vec3(1, 1, 1));
        ASSERT_NE(activepvs, nullptr);
    }
};

// One record whose mask 0xFF makes all eight children leaves. Each value is a leaf's own mask of
// octants: a set bit hides that octant of edge 4, so 0xFF hides the whole child and 0 shows it.
// Children that are not given stay visible.
std::vector<uchar> leaves(int v0, int v1, int v2 = 0, int v3 = 0, int v4 = 0, int v5 = 0, int v6 = 0, int v7 = 0)
{
    return { 0xFF, uchar(v0), uchar(v1), uchar(v2), uchar(v3), uchar(v4), uchar(v5), uchar(v6), uchar(v7) };
}
}

TEST_F(pvsquery, boxesInsideOneLeaf)
{
    // Child 0 hidden, child 1 visible, child 2 hidden in its lower z half.
    oneentry(leaves(0xFF, 0x00, 0x0F));
    // 0x0F sets bits 0 to 3, the octants whose z bit is clear, so child 2 is hidden for z 0..4. A
    // box may end exactly on that border (z 1 + 3 = 4) and stay hidden, but z 3 + 2 = 5 reaches a
    // visible octant. The box of y 8 + 7 stops at 15 because one that reaches the world's edge at
    // 16 is not hidden.
    struct { ivec3 o, s; bool hidden; const char *what; } cases[] = {
        { ivec3(1, 1, 1), ivec3(2, 2, 2), true, "inside a leaf of 0xFF" },
        { ivec3(0, 0, 0), ivec3(8, 8, 8), true, "the whole leaf of 0xFF" },
        { ivec3(9, 1, 1), ivec3(2, 2, 2), false, "inside a leaf of 0x00" },
        { ivec3(1, 9, 1), ivec3(6, 2, 3), true, "lower z half of 0x0F" },
        { ivec3(0, 8, 0), ivec3(8, 7, 4), true, "all of the lower z half of 0x0F" },
        { ivec3(1, 9, 5), ivec3(2, 2, 2), false, "upper z half of 0x0F" },
        { ivec3(1, 9, 3), ivec3(2, 2, 2), false, "across the middle of 0x0F" },
        { ivec3(3, 3, 3), ivec3(0, 0, 0), true, "an empty box in a hidden leaf" },
    };
    for(const auto &c : cases) EXPECT_EQ(hiddenbypvs(c.o, c.s), c.hidden) << c.what;
}

TEST_F(pvsquery, boxesAcrossACentre)
{
    // The world's centre is at 8, so x 6 + 4 = 10 takes in children 0 and 1, and the same in y
    // adds children 2 and 3. A box is hidden only if everything it touches is. In the last cases
    // 0xFD clears bit 1, so the value 1 leads to the second record instead of being an octant
    // mask. That record's child 0 covers x 8..12: a box ending at 10 stays inside it, one ending
    // at 13 reaches the visible child 1.
    struct { std::vector<uchar> entry; ivec3 o, s; bool hidden; const char *what; } cases[] = {
        { leaves(0xFF, 0x00), ivec3(6, 1, 1), ivec3(4, 2, 2), false, "one of two children visible" },
        { leaves(0xFF, 0xFF), ivec3(6, 1, 1), ivec3(4, 2, 2), true, "both children hidden" },
        { leaves(0xFF, 0xFF), ivec3(6, 6, 1), ivec3(4, 4, 2), false, "reaches child 2 and 3, visible" },
        { leaves(0xFF, 0xFF, 0xFF, 0xFF), ivec3(6, 6, 1), ivec3(4, 4, 2), true, "four hidden children" },
        // Child 1's octants: 0x55 hides its lower x half (x 8..12).
        { leaves(0xFF, 0x55), ivec3(6, 1, 1), ivec3(4, 2, 2), true, "into the hidden octants of child 1" },
        { leaves(0xFF, 0x55), ivec3(6, 1, 1), ivec3(7, 2, 2), false, "past them into a visible octant" },
        // A child with a record of its own: child 1 = record 1, whose child 0 is hidden.
        { { 0xFD, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0 }, ivec3(6, 1, 1), ivec3(4, 2, 2), true,
          "into a hidden child of a child record" },
        { { 0xFD, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0 }, ivec3(6, 1, 1), ivec3(7, 2, 2), false,
          "on into its visible child" },
    };
    for(const auto &c : cases)
    {
        // Each case starts without the PVS and the active cell of the one before.
        clearpvs();
        oneentry(c.entry);
        EXPECT_EQ(hiddenbypvs(c.o, c.s), c.hidden) << c.what;
    }
}

TEST_F(pvsquery, boxesAtTheWorldsEdgesAreNotHidden)
{
    // With every octant hidden, only a box's position can make the answer false. The far edge is
    // exclusive: 12 + 3 = 15 is hidden, 12 + 4 = 16 is not.
    oneentry(leaves(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(hiddenbypvs(ivec3(12, 12, 12), ivec3(3, 3, 3)));
    EXPECT_TRUE(hiddenbypvs(ivec3(0, 0, 0), ivec3(15, 15, 15)));
    // The first three boxes reach 16, the next two start at or beyond it, and the last three start
    // below 0. The origin -16 has its low four bits clear, so a test of those bits alone would
    // take it for 0.
    const struct { ivec3 o, s; } outside[] = {
        { ivec3(12, 12, 12), ivec3(4, 4, 4) }, { ivec3(0, 0, 0), ivec3(16, 1, 1) }, { ivec3(1, 1, 15), ivec3(1, 1, 1) },
        { ivec3(16, 1, 1), ivec3(1, 1, 1) }, { ivec3(40, 40, 40), ivec3(1, 1, 1) }, { ivec3(-4, 1, 1), ivec3(2, 2, 2) },
        { ivec3(1, -16, 1), ivec3(2, 2, 2) }, { ivec3(1, 1, -1), ivec3(2, 2, 2) },
    };
    for(const auto &c : outside)
        EXPECT_FALSE(hiddenbypvs(c.o, c.s)) << c.o.x << " " << c.o.y << " " << c.o.z << " + " << c.s.x << " " << c.s.y << " " << c.s.z;
}

TEST_F(pvsquery, pointsOutsideTheWorldPickNoCell)
{
    // Cells in children 0 and 1 only.
    const int two[8] = { 0, 1, -1, -1, -1, -1, -1, -1 };
    ASSERT_TRUE(loadsection(pvssection({ leaves(0xFF, 0xFF), leaves(0, 0) }, {}, flattree(two)), 2));
    // Cells have edge 8, so 7.9 still belongs to child 0 and 8 to child 1. The point 1, 9, 1 lies
    // inside the world, but its child 2 holds -1 and so has no cell. -0.5 would become 0 if it
    // were cut to an integer before the range check. NAN fails every comparison, so a check that
    // only rejects values below 0 or from 16 on would let it through.
    struct { vec3 p; int index; } cases[] = {
        { vec3(0, 0, 0), 0 }, { vec3(7.9f, 7.9f, 7.9f), 0 }, { vec3(8, 0, 0), 1 }, { vec3(15.9f, 7, 7), 1 },
        { vec3(-1, -1, -1), -1 }, { vec3(-0.5f, 1, 1), -1 }, { vec3(16, 1, 1), -1 }, { vec3(1, 16, 1), -1 },
        { vec3(1, 1, 16), -1 }, { vec3(1, 9, 1), -1 }, { vec3(1e30f, 1, 1), -1 }, { vec3(NAN, 1, 1), -1 },
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(findviewcell(c.p), c.index) << c.p.x << " " << c.p.y << " " << c.p.z;
        pickviewcell(c.p);
        EXPECT_EQ(activepvs != nullptr, c.index >= 0);
        // No cell: nothing is hidden.
        if(c.index < 0)
        {
            EXPECT_FALSE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1)));
        }
    }
}

TEST_F(pvsquery, entryLengthsTellMaskBytesFromRecords)
{
    // 13 bytes: a 4-byte water mask and one record; 18: no mask and two records.
    std::vector<uchar> masked = { 0x01, 0x00, 0x00, 0x80 };
    std::vector<uchar> rec = leaves(0xFF, 0x00);
    masked.insert(masked.end(), rec.begin(), rec.end());
    // Mask 0xFE leaves bit 0 clear, so child 0 is described by the record at distance 1, the one
    // appended next. Children 1 to 7 are visible leaves.
    std::vector<uchar> two = { 0xFE, 1, 0, 0, 0, 0, 0, 0, 0 };
    std::vector<uchar> inner = leaves(0x00, 0xFF);
    two.insert(two.end(), inner.begin(), inner.end());
    // Only slot 1 uses the entry of two records; the other slots share the masked one.
    const int cells[8] = { 0, 1, 0, 0, 0, 0, 0, 0 };
    ASSERT_TRUE(loadsection(pvssection({ masked, two }, { 8, 9 }, flattree(cells)), 2));
    // A record takes 9 bytes, so the remainder is the size of the water mask: 13 leaves 4 bytes of
    // mask, 18 leaves none.
    ASSERT_EQ(pvsentries[0].length, 13);
    ASSERT_EQ(pvsentries[1].length, 18);

    pickviewcell(vec3(1, 1, 1));
    // The mask's lowest byte comes first, so 01 00 00 80 reads as 0x80000001. Height 8 is plane 0,
    // whose bit is set; height 9 is plane 1, whose bit is clear.
    EXPECT_EQ(activewatermask, 0x80000001u);
    // The active pointer is set past the mask, to the first record.
    EXPECT_EQ(activepvs, &pvsbytes[4]);
    EXPECT_TRUE(hiddenbypvs(ivec3(1, 1, 1), ivec3(2, 2, 2)));
    EXPECT_FALSE(hiddenbypvs(ivec3(9, 1, 1), ivec3(2, 2, 2)));
    EXPECT_TRUE(pvswateroccluded(8));
    EXPECT_FALSE(pvswateroccluded(9));

    pickviewcell(vec3(9, 1, 1));
    EXPECT_EQ(activewatermask, 0u);
    // Entry 1 starts after the 13 bytes of entry 0 and has no mask to skip.
    EXPECT_EQ(activepvs, &pvsbytes[13]);
    // Child 0 of the world is record 1: its octant 0 (0..4) visible, octant 1 (4..8) hidden.
    EXPECT_FALSE(hiddenbypvs(ivec3(1, 1, 1), ivec3(2, 2, 2)));
    EXPECT_TRUE(hiddenbypvs(ivec3(5, 1, 1), ivec3(2, 2, 2)));
    // x 3 + 2 = 5 crosses the border at 4, so the visible octant 0 keeps the box from being
    // hidden.
    EXPECT_FALSE(hiddenbypvs(ivec3(3, 1, 1), ivec3(2, 2, 2)));
    EXPECT_FALSE(hiddenbypvs(ivec3(9, 1, 1), ivec3(2, 2, 2)));
}

TEST_F(pvsquery, waterPlanesAndTheWaterfallPlane)
{
    // The mask 0x07 sets the bits of planes 0, 1 and 2 whether or not the section has that many
    // planes.
    std::vector<uchar> entry = { 0x07 };
    std::vector<uchar> rec = leaves(0, 0);
    entry.insert(entry.end(), rec.begin(), rec.end());
    // A height is looked up among the section's planes, and its place there chooses the bit. With
    // 8, 20, -1 the waterfall plane is third and uses bit 2. Height 5 matches no plane, and with
    // the single plane 8 the set bit 1 does not make height 20 occluded.
    struct { std::vector<int> heights; int height; bool occluded; } cases[] = {
        { { 8, 20, -1 }, 8, true }, { { 8, 20, -1 }, 20, true }, { { 8, 20, -1 }, -1, true }, { { 8, 20, -1 }, 5, false },
        // Without a waterfall plane, -1 names nothing.
        { { 8, 20 }, -1, false }, { { 8, 20 }, 8, true }, { { 8 }, 20, false },
    };
    for(const auto &c : cases)
    {
        clearpvs();
        oneentry(entry, c.heights);
        EXPECT_EQ(pvswateroccluded(c.height), c.occluded) << c.heights.size() << " planes, height " << c.height;
    }
    // waterpvs 0: no plane is occluded, boxes still are.
    clearpvs();
    std::vector<uchar> hidden = { 0x07 };
    rec = leaves(0xFF, 0);
    hidden.insert(hidden.end(), rec.begin(), rec.end());
    oneentry(hidden, { 8, 20, -1 });
    waterpvs = 0;
    // oneentry picked the cell while waterpvs was still 1, so it is picked again before the
    // questions are asked.
    pickviewcell(vec3(1, 1, 1));
    for(int h : { 8, 20, -1 }) EXPECT_FALSE(pvswateroccluded(h));
    EXPECT_TRUE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1)));
}

TEST_F(pvsquery, pvsOffShowsEverythingAlsoWhileLocked)
{
    std::vector<uchar> entry = { 0x01 };
    std::vector<uchar> rec = leaves(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    entry.insert(entry.end(), rec.begin(), rec.end());
    oneentry(entry, { 8 });
    // Locks the cell at the camera, which SetUp put at 1, 1, 1.
    evalint("lockpvs 1");
    ASSERT_NE(lockedpvs, nullptr);
    // The locked pass comes first and ends with pvs back at 1, which also shows that turning pvs
    // off did not lose the lock. The cell is picked again after each change of the switch.
    for(bool locked : { true, false })
    {
        if(!locked) evalint("lockpvs 0");
        pvs = 0;
        pickviewcell(vec3(1, 1, 1));
        EXPECT_FALSE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1))) << locked;
        EXPECT_FALSE(pvswateroccluded(8)) << locked;
        pvs = 1;
        pickviewcell(vec3(1, 1, 1));
        EXPECT_TRUE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1))) << locked;
        EXPECT_TRUE(pvswateroccluded(8)) << locked;
    }
}

TEST_F(pvsquery, aLockedCellStaysWhereverTheCameraGoes)
{
    const int two[8] = { 0, 1, 1, 1, 1, 1, 1, 1 };
    // The two entries are opposites: entry 0 hides child 0 and shows child 1, entry 1 the reverse.
    // The pair of box questions therefore tells which entry is in use.
    ASSERT_TRUE(loadsection(pvssection({ leaves(0xFF, 0x00), leaves(0x00, 0xFF) }, { 8 }, flattree(two)), 2));
    int mark = consolemark();
    evalint("lockpvs 1");
    EXPECT_EQ(consolesince(mark), std::vector<std::string>{ "locked view cell at 1.0, 1.0, 1.0" });
    // Without the lock, the second point would pick entry 1 and the third, outside the world, no
    // cell at all.
    for(vec3 p : { vec3(1, 1, 1), vec3(9, 1, 1), vec3(-1, -1, -1) })
    {
        camera.position = p;
        pickviewcell(p);
        EXPECT_TRUE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1)));
        EXPECT_FALSE(hiddenbypvs(ivec3(9, 1, 1), ivec3(1, 1, 1)));
    }
    evalint("lockpvs 0");
    pickviewcell(vec3(9, 1, 1));
    // Both answers are now swapped, so the pick follows the point again.
    EXPECT_FALSE(hiddenbypvs(ivec3(1, 1, 1), ivec3(1, 1, 1)));
    EXPECT_TRUE(hiddenbypvs(ivec3(9, 1, 1), ivec3(1, 1, 1)));
    // Clearing drops the lock and sets lockpvs back to 0.
    camera.position = vec3(1, 1, 1);
    // The loop left the camera outside the world, where there is no cell to lock, so it was moved
    // back to 1, 1, 1 first.
    evalint("lockpvs 1");
    ASSERT_NE(lockedpvs, nullptr);
    evalint("clearpvs");
    EXPECT_EQ(lockedpvs, nullptr);
    EXPECT_EQ(lockpvs, 0);
}

TEST_F(pvsquery, lockingWithoutACellStaysOnSilently)
{
    // The first pass has no PVS at all; the second has an entry, but a tree whose slots are all
    // -1. In both the variable keeps its 1 while no cell is locked and nothing is printed.
    for(bool loaded : { false, true })
    {
        clearpvs();
        if(loaded)
        {
            const int none[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
            ASSERT_TRUE(loadsection(pvssection({ leaves(0xFF, 0xFF) }, {}, flattree(none)), 1));
        }
        int mark = consolemark();
        evalint("lockpvs 1");
        EXPECT_EQ(lockpvs, 1) << loaded;
        EXPECT_EQ(lockedpvs, nullptr) << loaded;
        EXPECT_TRUE(consolesince(mark).empty()) << loaded;
        evalint("lockpvs 0");
    }
}

TEST_F(pvsquery, statsCountEntriesAndBytes)
{
    // The filler entry has 13 + 1296 = 1309 bytes. With the 9 of the first entry that makes 1318,
    // which is 1.3 kB at 1024 bytes each and 659 on average. A single entry of 9 bytes rounds down
    // to 0.0 kB.
    struct { std::vector<std::vector<uchar>> entries; const char *line; } cases[] = {
        { {}, "0 unique view cells totaling 0.0 kB and averaging 0 B" },
        { { leaves(0, 0) }, "1 unique view cells totaling 0.0 kB and averaging 9 B" },
        { { leaves(0, 0), std::vector<uchar>(13 + 18 * 9 * 8, 0) }, "2 unique view cells totaling 1.3 kB and averaging 659 B" },
    };
    for(const auto &c : cases)
    {
        clearpvs();
        if(!c.entries.empty())
        {
            // Leaf records alone: the filler entry is 13 + 144 leaf records.
            std::vector<std::vector<uchar>> entries = c.entries;
            // 1309 leaves 4 over when divided by 9, so the records start at byte 4, after a water
            // mask. Setting the first byte of each to 0xFF makes its children leaves; left at 0,
            // they would be references to other records.
            for(size_t e = 1; e < entries.size(); e++)
                for(size_t r = 4; r + 9 <= entries[e].size(); r += 9) entries[e][r] = 0xFF;
            const int all[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
            ASSERT_TRUE(loadsection(pvssection(entries, {}, flattree(all)), int(entries.size())));
            ASSERT_EQ(getnumpvs(), int(entries.size()));
        }
        int mark = consolemark();
        evalint("pvsstats");
        EXPECT_EQ(consolesince(mark), std::vector<std::string>{ c.line });
    }
}

// The dynamic lights ask for a view cell once per pick and then test each
// light's box: a light in a hidden leaf lights nothing, though it touches
// geometry; one in a visible leaf is picked.
TEST_F(pvsquery, lightsInHiddenLeavesAreNotPicked)
{
    // No cell has been picked yet, so there is none to ask.
    EXPECT_FALSE(pvsviewcell());
    ASSERT_TRUE(buildworld("world 4; node 0 0 0 8 solid; node 8 0 0 8 solid"));
    markcollisionfaces();
    resetclipcache();
    oneentry(leaves(0xFF, 0x00));  // child 0 hidden, child 1 visible
    EXPECT_TRUE(pvsviewcell());

    // The fixture's TearDown does not reset these renderer settings, so the test saves them and
    // puts them back at its end.
    const int savedpath = renderpath, savedmax = maxdynlights, saveddist = dynlightdist;
    const viewfrustumstate savedfrustum = viewfrustum;
    renderpath = RENDER_GLSL;
    maxdynlights = 3;
    dynlightdist = 1024;
    // A plane with a zero normal gives the same distance for any point, here 1e9, and 0 for plane
    // 4 set below. The frustum therefore cannot tell the two lights apart, and only the view cell
    // decides between them.
    for(int p = 0; p < 5; p++) viewfrustum.planes[p] = vec4(0, 0, 0, 1e9f);
    viewfrustum.planes[4] = vec4(0, 0, 0, 0);
    viewfrustum.far = 1e9f;
    dynlights.shrink(0);
    // The lights sit at the centres of child 0, which is hidden, and child 1, which is visible.
    adddynamiclight(vec3(4, 4, 4), 3, vec3(1, 1, 1), 1000, 0, 0, 0, vec3(0, 0, 0), nullptr);
    adddynamiclight(vec3(12, 4, 4), 3, vec3(1, 1, 1), 1000, 0, 0, 0, vec3(0, 0, 0), nullptr);
    tickdynlights();
    ASSERT_EQ(dynlights.length(), 2);
    EXPECT_EQ(finddynlights(), 1);
    ASSERT_FALSE(closedynlights.empty());
    EXPECT_EQ(closedynlights[0]->origin, vec3(12, 4, 4));
    // Without the visibility sets both are picked.
    clearpvs();
    EXPECT_FALSE(pvsviewcell());
    // The light at 4, 4, 4 is picked now, so it was the hidden leaf that kept it out before, not
    // its distance or a lack of geometry.
    EXPECT_EQ(finddynlights(), 2);

    // Both lists are global, so they are emptied to leave no lights for later tests.
    dynlights.shrink(0);
    closedynlights.shrink(0);
    viewfrustum = savedfrustum;
    renderpath = savedpath;
    maxdynlights = savedmax;
    dynlightdist = saveddist;
}
