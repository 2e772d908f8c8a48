// The count of an edit from the world: it bounds what every client that
// runs the edit does, whatever the world holds under its box (a coarse cell
// over a cube cut to unit cubes, a paste of a dense clipboard at a finer
// grid), charges the blocks an edit may add at a weight that makes growing a
// world to the block limit take minutes of the pace, counts a whole-world
// edit by the world's nodes, stops walking once past its cap, and counts
// the floor alone for an edit no receiver runs.
#include "editfixture.h"

#include "engine/editor/editorimpl.h"

#include <algorithm>
#include <string>

namespace
{
struct EditCountFixture : EditFixture
{
    editclipboard *clip = nullptr;
    void TearDown() override
    {
        freeeditbuffer(clip);
        EditFixture::TearDown();
    }
    static selinfo at(const ivec3 &o, const ivec3 &s, int grid, int orient = 5) { return box(o, s, grid, orient); }
    static int64_t count(const editop &e, const editclipboard *c = nullptr, int64_t cap = INT64_MAX / 4)
    {
        return editworkcount(e, c, cap);
    }
    // A world of 1024 solid below 512 with a cube of 32 at (128, 128, 128)
    // cut to unit cubes as a peer cuts it: every other layer deleted at grid 1.
    static void cutcube()
    {
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid;"
                               "node 512 512 0 512 solid"));
        for(int z = 0; z < 32; z += 2)
        {
            selinfo layer = at(ivec3(128, 128, 128 + z), ivec3(32, 32, 1), 1);
            applydelete(layer, false);
        }
        commitedits();
    }
    static int64_t nodesof(const selinfo &cell)
    {
        const cube &c = findcube(cell.o.x, cell.o.y, cell.o.z, -cell.grid);
        return countnodes(c);
    }
};
}

TEST_F(EditCountFixture, OneCoarseCellOverACutCubeCountsItsNodes)
{
    // One cell at grid 32 over the cut cube: a texture, a material, a flip,
    // a turn each way and a copy of it walk (and the collision sides and the
    // rebuild walk again) every node below it. The message alone counts
    // them alike whatever lies below; the world's count is at least a unit
    // for each of those nodes, and over the same cell left solid it is what
    // the message counts.
    cutcube();
    selinfo cell = at(ivec3(128, 128, 128), ivec3(1, 1, 1), 32);
    int64_t nodes = nodesof(cell);
    ASSERT_GT(nodes, 30000);
    const struct
    {
        const char *what;
        editop e;
    } edits[] = {
        { "texture", { EDITOP_TEX, cell, { 3, 0, 0 } } },
        { "material", { EDITOP_MAT, cell, { MAT_WATER, -1, 0 } } },
        { "flip", { EDITOP_FLIP, cell, { 0, 0, 0 } } },
        { "turn", { EDITOP_ROTATE, cell, { 1, 0, 0 } } },
        { "turn the other way", { EDITOP_ROTATE, cell, { -1, 0, 0 } } },
        { "copy", { EDITOP_COPY, cell, { 0, 0, 0 } } },
    };
    std::string cut = dumpworld();
    for(const auto &k : edits)
    {
        int64_t dense = count(k.e), message = editopcost(k.e.op, k.e.sel, 0);
        EXPECT_GE(dense, EDITFLOOR + 2 * nodes) << k.what;
        EXPECT_LT(message, EDITFLOOR + 100) << k.what;
        // Counting changes nothing.
        EXPECT_EQ(dumpworld(), cut) << k.what;
    }
    // The same cell over solid: the floor and a few nodes.
    editop coarse = { EDITOP_TEX, at(ivec3(256, 256, 128), ivec3(1, 1, 1), 32), { 3, 0, 0 } };
    EXPECT_LT(count(coarse), EDITFLOOR + 200);
    // A turn the other way is three quarter turns.
    EXPECT_GT(count(edits[4].e), count(edits[3].e));
}

TEST_F(EditCountFixture, APasteCountsTheNodesOfItsClipboardAtAnyGrid)
{
    // The cut cube copied at grid 32 and pasted as one cell at grid 1, as
    // one at its own grid, and a solid cell's copy pasted alike: a paste
    // walks and copies its clipboard's trees whatever the grid it lands at,
    // so each of the first two counts at least a unit for every node of
    // the clipboard; the solid one little more than the floor.
    cutcube();
    selinfo cell = at(ivec3(128, 128, 128), ivec3(1, 1, 1), 32);
    int64_t nodes = nodesof(cell);
    applycopy(clip, cell, false);
    ASSERT_TRUE(clip && clip->copy);
    ASSERT_EQ(8 * storedblocks(*clip->copy) + 1, nodes);
    for(int grid : { 1, 32 })
    {
        editop paste = { EDITOP_PASTE, at(ivec3(640, 640, 640), ivec3(1, 1, 1), grid), { 0, 0, 0 } };
        EXPECT_GE(count(paste, clip), EDITFLOOR + nodes) << "grid " << grid;
        EXPECT_LT(editopcost(EDITOP_PASTE, paste.sel, clip->copy->cells()), EDITFLOOR + 100) << "grid " << grid;
    }
    selinfo solid = at(ivec3(256, 256, 128), ivec3(1, 1, 1), 32);
    applycopy(clip, solid, false);
    editop paste = { EDITOP_PASTE, at(ivec3(640, 640, 640), ivec3(1, 1, 1), 1), { 0, 0, 0 } };
    EXPECT_LT(count(paste, clip), EDITFLOOR + 2000);
}

TEST_F(EditCountFixture, BlocksAnEditMayAddCountAtAWeightThatMakesGrowthTakeMinutes)
{
    // Each edit that adds blocks to the world, counted against the blocks
    // it added: a delete of a slab at grid 1 in solid splitting it down, a
    // paste of the cut cube into empty space at its grid (its trees and the
    // splitting of the empty space), a larger world. Each counts at least 8
    // units a block, so that the block limit at that rate takes minutes of
    // the whole pace.
    cutcube();
    selinfo cell = at(ivec3(128, 128, 128), ivec3(1, 1, 1), 32);
    applycopy(clip, cell, false);
    ASSERT_TRUE(clip && clip->copy);
    const struct
    {
        const char *what;
        editop e;
    } edits[] = {
        { "a slab deleted at grid 1", { EDITOP_DELETE, at(ivec3(0, 0, 300), ivec3(64, 64, 1), 1), { 0, 0, 0 } } },
        { "a dense paste", { EDITOP_PASTE, at(ivec3(640, 640, 640), ivec3(1, 1, 1), 32), { 0, 0, 0 } } },
        { "a larger world", { EDITOP_MAPRESET, at(ivec3(0, 0, 0), ivec3(0, 0, 0), 1), { -1, 0, 0 } } },
    };
    for(const auto &k : edits)
    {
        int64_t counted = count(k.e, clip);
        int before = worldblocks();
        selinfo sel = k.e.sel;
        if(k.e.op == EDITOP_DELETE) applydelete(sel, false);
        else if(k.e.op == EDITOP_PASTE) applypaste(clip, sel, false);
        else ASSERT_TRUE(enlargeworld(true));
        commitedits();
        int64_t grown = worldblocks() - before;
        ASSERT_GT(grown, 0) << k.what;
        EXPECT_GE(counted, 8 * grown) << k.what;
        // The block limit at this count a block, in seconds of the pace.
        EXPECT_GE(counted * mapblocklimit / grown / EDITSHAREDRATE, 120) << k.what;
    }
}

TEST_F(EditCountFixture, WholeWorldEditsCountTheWorldsNodesWhateverTheirSelection)
{
    // A remip, a texture replace, a new map and a larger world count at
    // least what their message always counted, and on a world of more
    // nodes than that the world's nodes (found from its block count; a new
    // map only frees them, a quarter of a unit each), whatever selection
    // comes with them (a replace in the whole world needs one every
    // receiver takes). The world: the cut cube pasted forty times.
    const selinfo sels[] = { at(ivec3(0, 0, 0), ivec3(1, 1, 1), 8), at(ivec3(512, 0, 0), ivec3(4, 4, 4), 64) };
    const struct
    {
        const char *what;
        editop e;
        int quarters;  // of a unit, each node at least
    } edits[] = {
        { "remip", { EDITOP_REMIP, {}, { 0, 0, 0 } }, 4 },
        { "texture replace", { EDITOP_REPLACE, {}, { 1, 2, 0 } }, 4 },
        { "new map", { EDITOP_MAPRESET, {}, { 10, 0, 0 } }, 1 },
        { "larger world", { EDITOP_MAPRESET, {}, { -1, 0, 0 } }, 4 },
    };
    const int64_t message = EDITFLOOR + EDITWHOLEWORLD;
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid;"
                           "node 512 512 0 512 solid"));
    for(const auto &k : edits)
        for(const selinfo &sel : sels)
        {
            editop e = k.e;
            e.sel = sel;
            EXPECT_EQ(count(e), message) << k.what;
        }
    cutcube();
    selinfo cell = at(ivec3(128, 128, 128), ivec3(1, 1, 1), 32);
    applycopy(clip, cell, false);
    for(int i = 0; i < 40; i++)
    {
        selinfo to = at(ivec3(32 * (i % 8), 32 * (i / 8), 600), ivec3(1, 1, 1), 32);
        applypaste(clip, to, false);
    }
    commitedits();
    int64_t nodes = int64_t(worldblocks()) * 8;
    ASSERT_GT(nodes, message + 200000);
    for(const auto &k : edits)
        for(const selinfo &sel : sels)
        {
            editop e = k.e;
            e.sel = sel;
            int64_t counted = count(e);
            EXPECT_GE(counted, std::max(message, nodes * k.quarters / 4)) << k.what;
            e.sel = sels[0];
            EXPECT_EQ(counted, count(e)) << k.what;
        }
}

TEST_F(EditCountFixture, TheCountStopsWalkingPastItsCap)
{
    // With a cap, the count of an edit far larger walks no further than
    // the cap's worth of nodes and answers a count just above the cap; with
    // none it counts the whole. The cap of a paste bounds its clipboard's
    // walk too.
    cutcube();
    selinfo cell = at(ivec3(128, 128, 128), ivec3(1, 1, 1), 32);
    editop texture = { EDITOP_TEX, cell, { 3, 0, 0 } };
    int64_t whole = count(texture);
    const int64_t cap = EDITFLOOR + 1000;
    ASSERT_GT(whole, 10 * cap);
    editwork work;
    EXPECT_FALSE(editworkparts(texture, nullptr, cap, work));
    EXPECT_TRUE(work.stopped);
    EXPECT_GT(work.units, cap);
    EXPECT_LT(work.units, cap + 100);
    EXPECT_LE(work.wideleaves + work.wideinner, 1000);
    EXPECT_TRUE(editworkparts(texture, nullptr, INT64_MAX / 4, work));
    EXPECT_EQ(work.units, whole);

    applycopy(clip, cell, false);
    editop paste = { EDITOP_PASTE, at(ivec3(640, 640, 640), ivec3(1, 1, 1), 32), { 0, 0, 0 } };
    EXPECT_FALSE(editworkparts(paste, clip, cap, work));
    EXPECT_GT(work.units, cap);
    EXPECT_LT(work.clipblocks, storedblocks(*clip->copy) / 4);
}

TEST_F(EditCountFixture, AnEditNoReceiverRunsCountsTheFloor)
{
    // What every receiver drops or cuts to nothing before it runs counts
    // the floor alone: a selection of a bad orientation or grid, one
    // outside the world, past the edit bound, a new layer at the world's
    // border, a turn leaving the world, a paste of no clipboard.
    ASSERT_TRUE(worldbuilt("world 10 solid"));
    selinfo bad = at(ivec3(0, 0, 0), ivec3(4, 4, 4), 8);
    bad.orient = 7;
    selinfo grid = at(ivec3(0, 0, 0), ivec3(4, 4, 4), 3);
    const struct
    {
        const char *what;
        editop e;
    } edits[] = {
        { "bad orientation", { EDITOP_TEX, bad, { 1, 0, 0 } } },
        { "grid not a power of two", { EDITOP_DELETE, grid, { 0, 0, 0 } } },
        { "outside the world", { EDITOP_TEX, at(ivec3(2048, 0, 0), ivec3(4, 4, 4), 8), { 1, 0, 0 } } },
        { "past the edit bound", { EDITOP_TEX, at(ivec3(0, 0, 0), ivec3(1024, 1024, 2), 1), { 1, 0, 0 } } },
        { "a new layer past the border", { EDITOP_FACE, at(ivec3(0, 0, 1016), ivec3(4, 4, 1), 8), { -1, 1, 0 } } },
        { "a turn leaving the world", { EDITOP_ROTATE, at(ivec3(1000, 0, 0), ivec3(1, 64, 1), 8), { 1, 0, 0 } } },
        { "a paste of no clipboard", { EDITOP_PASTE, at(ivec3(0, 0, 0), ivec3(1, 1, 1), 8), { 0, 0, 0 } } },
        { "an operation that is none", { 99, at(ivec3(0, 0, 0), ivec3(1, 1, 1), 8), { 0, 0, 0 } } },
    };
    for(const auto &k : edits) EXPECT_EQ(count(k.e), int64_t(EDITFLOOR)) << k.what;
}
