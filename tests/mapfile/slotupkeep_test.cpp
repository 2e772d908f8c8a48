// Slot upkeep on a loaded map: vslot compaction keeps slot bases at their
// slot indices, keeps unused bases in front of a used one, gives variants
// the indices after them and rewrites the faces; the configuration commands
// that reset slots and set the last slot's properties.
#include "maptest.h"
#include "engine/map/map.h"

#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <gtest/gtest.h>

// Builds a small, known texture state on a loaded map, then checks what compaction and the slot
// commands do to it. The loader points the octree's leaf faces at one vslot, so a test can mark a
// vslot as used by writing its index into a face of the first leaf. After that it calls
// renumbervslots, asks variantvslot for variants or runs a script command, and compares the global
// slots, vslots and faces. The loader's fatal assertions end only the loader, so each test asks
// HasFatalFailure before going on.
static void settextures(cube *block, ushort t)
{
    for(int i = 0; i < 8; i++)
    {
        if(block[i].childblock) settextures(block[i].childblock, t);
        else for(ushort &f : block[i].facevslots) f = t;
    }
}

// Follows child 0 down to a cube without children, since settextures writes faces only there. It
// returns a reference so that tests can change the faces in the octree itself.
static cube &firstleaf(cube *block)
{
    return block[0].childblock ? firstleaf(block[0].childblock) : block[0];
}

// A map whose faces all use vslot 1, with five slots and count bases beyond them.
static void loadplainmap(int count)
{
    ASSERT_TRUE(readmap("gen29"));
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("texturereset 0");
    scriptflags &= ~SCRIPT_OVERRIDING;
    for(int i = 0; i < 5; i++) evalint("texture 0 \"textures/none.png\"");
    ASSERT_EQ(slots.length(), 5);
    ASSERT_EQ(vslots.length(), slots.length());
    settextures(octreeroot, 1);
    // The length is read before the add, so each base gets its own position as its index: with
    // count 8 they are 5 to 12. They belong to no slot.
    for(int i = 0; i < count; i++) vslots.add(new vslot(nullptr, vslots.length()));
}

static void expectdense()
{
    for(int i = 0; i < vslots.length(); i++) EXPECT_EQ(vslots[i]->index, i);
    EXPECT_EQ(clonedvslots, 0);
}

// With 5 slots and 8 more bases the used one is index 12, the last, so the first compaction keeps
// all 13: dropping bases 5 to 11 would move it. Once the face is back on 1, only the 5 slot bases
// remain.
TEST(VslotCompaction, UnusedBasesKeptBeforeAUsedOneDroppedAtTheEnd)
{
    maphome();
    loadplainmap(8);
    if(HasFatalFailure()) return;
    int numslots = slots.length();
    int used = numslots + 7;
    vslot *last = vslots[used];
    firstleaf(octreeroot).facevslots[3] = ushort(used);
    EXPECT_EQ(renumbervslots(), used + 1);
    EXPECT_EQ(vslots.length(), used + 1);
    EXPECT_EQ(vslots[used], last);
    EXPECT_EQ(firstleaf(octreeroot).facevslots[3], used);
    for(int i = 0; i < numslots; i++) EXPECT_EQ(slots[i]->variants, vslots[i]);
    expectdense();

    // Nothing uses the bases beyond the slots any more: they go.
    firstleaf(octreeroot).facevslots[3] = 1;
    renumbervslots();
    EXPECT_EQ(vslots.length(), numslots);
    expectdense();
}

// The 3 extra bases put the variants behind index 7. Compaction drops those bases and the unused
// variants, so the kept variant moves to index 5 and the list ends at length 6.
TEST(VslotCompaction, LoneUsedVariantFollowsTheSlots)
{
    maphome();
    loadplainmap(3);
    if(HasFatalFailure()) return;
    int numslots = slots.length();
    // Unused variants first, then the one a face uses.
    vslot delta;
    delta.changed = VSLOT_SCALE;
    vslot *kept = nullptr;
    for(int i = 0; i < 4; i++)
    {
        delta.scale = 2 + i;
        kept = variantvslot(*slots[1]->variants, delta);
        ASSERT_NE(kept, nullptr);
    }
    int at = kept->index;
    ASSERT_GT(at, numslots + 3);
    firstleaf(octreeroot).facevslots[0] = ushort(at);
    // No vslot has this index, so compaction has no new number for it and must not look it up.
    firstleaf(octreeroot).facevslots[1] = 60000;
    EXPECT_EQ(renumbervslots(), numslots + 1);
    ASSERT_EQ(vslots.length(), numslots + 1);
    EXPECT_EQ(vslots[numslots], kept);
    EXPECT_EQ(firstleaf(octreeroot).facevslots[0], numslots);
    EXPECT_EQ(firstleaf(octreeroot).facevslots[1], 60000) << "an index beyond the list stays";
    // The variant chain of the slot has to lose the dropped variants too, or it would still lead
    // to them.
    EXPECT_EQ(slots[1]->variants->next, kept);
    EXPECT_EQ(kept->next, nullptr);
    expectdense();
}

// The 255 variants of scale 2 to 256 stay below the limit, giving 260 vslots. The next request
// compacts first; no face uses a variant, so 5 are left and the new one makes 6.
TEST(VslotCompaction, AutomaticAtTheConfiguredVariantCount)
{
    maphome();
    loadplainmap(0);
    if(HasFatalFailure()) return;
    int numslots = slots.length(), saved = autocompactvslots;
    autocompactvslots = 256;
    vslot delta;
    delta.changed = VSLOT_SCALE;
    for(int i = 1; i < 256; i++)
    {
        delta.scale = float(i + 1);
        ASSERT_NE(variantvslot(*slots[1]->variants, delta), nullptr);
    }
    EXPECT_EQ(vslots.length(), numslots + 255);
    // This scale differs from those made so far, so no existing variant matches it.
    delta.scale = 1000;
    ASSERT_NE(variantvslot(*slots[1]->variants, delta), nullptr);
    EXPECT_EQ(vslots.length(), numslots + 1) << "renumbered once, then the new variant";
    EXPECT_EQ(clonedvslots, 0);
    autocompactvslots = saved;
}

// The faces keep index 1 after the reset, so the vslot there must survive as the same object, now
// tied to the placeholder instead of its old slot.
TEST(SlotUpkeep, TextureResetLeavesFacesOnThePlaceholder)
{
    maphome();
    loadplainmap(0);
    if(HasFatalFailure()) return;
    vslot *one = vslots[1];
    scriptflags |= SCRIPT_OVERRIDING;
    evalint("texturereset 0");
    scriptflags &= ~SCRIPT_OVERRIDING;
    EXPECT_EQ(slots.length(), 0);
    EXPECT_EQ(vslots[1], one);
    EXPECT_EQ(one->slot, &placeholderslot);
    EXPECT_EQ(firstleaf(octreeroot).facevslots[0], 1);
}

TEST(SlotUpkeep, LastSlotGrassAndFixedFunctionEnvironmentMap)
{
    maphome();
    loadplainmap(0);
    if(HasFatalFailure()) return;
    slot &last = *slots.last();
    // A leading texture command stays in front, and the added commands and the packages directory
    // go between it and the file name. The empty argument comes last so that it has an earlier
    // name to clear.
    struct { const char *arg, *want; } cases[] = {
        { "<mad:2>g.png", "<mad:2><ffskip><premul>packages/g.png" },
        { "grass.png", "<ffskip><premul>packages/grass.png" },
        { "", nullptr },
    };
    for(auto &c : cases)
    {
        std::string cmd = std::string("autograss \"") + c.arg + "\"";
        evalint(cmd.c_str());
        if(c.want) { ASSERT_NE(last.autograss, nullptr) << c.arg; EXPECT_STREQ(last.autograss, c.want); }
        else EXPECT_EQ(last.autograss, nullptr);
    }
    EXPECT_FALSE(last.ffenv);
    evalint("texffenv 1");
    EXPECT_TRUE(last.ffenv);
}
