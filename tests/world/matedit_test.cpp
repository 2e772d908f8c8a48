// Material edits: what each kind of material does to what a leaf holds,
// the filters, unknown names and received edits.
#include "editfixture.h"

#include "engine/world/world.h"
#include "engine/platform/platform.h"

namespace
{
// Reads the material of a node in the row at y = z = 64, where these tests place their cells.
struct MatEditFixture : EditFixture
{
    static int mat(int x, int size = 8) { return worldnode(x, 64, 64, size).material; }
};
}

// The optional second word of editmat is a filter, and a leaf that fails it keeps its material.
// Volumes replace each other and may bring a flag along: lava adds death and glass adds clip. One
// clip kind replaces another, while death and alpha are added to what is there. Air clears
// everything.
TEST_F(MatEditFixture, EachKindOfMaterialSetsItsBits)
{
    struct
    {
        const char *start, *command;
        int result;
    } cases[] = {
        { "mat 260", "editmat water", MAT_WATER },
        { "mat lava", "editmat glass", MAT_GLASS | MAT_CLIP },
        { "", "editmat lava", MAT_LAVA | MAT_DEATH },
        { "mat water", "editmat clip", MAT_WATER | MAT_CLIP },
        { "mat water+noclip", "editmat gameclip", MAT_WATER | MAT_GAMECLIP },
        { "mat water+alpha", "editmat death", MAT_WATER | MAT_ALPHA | MAT_DEATH },
        { "mat glass+alpha", "editmat air", 0 },
        { "mat water", "editmat \"\" water", 0 },
        { "mat 5", "editmat \"\" water", 5 },
        { "mat 260", "editmat \"\" water", 0 },
        { "mat 260", "editmat alpha air", MAT_WATER | MAT_DEATH | MAT_ALPHA },
        { "mat lava", "editmat alpha water", MAT_LAVA },
        { "mat 76", "editmat air clip", 0 },
        { "mat 108", "editmat air clip", MAT_GLASS | MAT_GAMECLIP },
        { "", "editmat alpha notempty", MAT_ALPHA },
        { "", "editmat alpha empty", 0 },
        { "", "editmat water notsolid", 0 },
        { "", "editmat water solid", MAT_WATER },
    };
    for(const auto &c : cases)
    {
        // The edited cell is solid, which decides the emptiness and solidity filters: notempty and
        // solid match it, empty and notsolid do not. The second cell has the same material but
        // lies outside the selection, so it must not change.
        std::string world = std::string("world 10; node 64 64 64 8 solid ") + c.start + "; node 72 64 64 8 " + c.start;
        ASSERT_TRUE(worldbuilt(world.c_str()));
        int neighbour = mat(72);
        editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
        run(c.command);
        EXPECT_EQ(mat(64), c.result) << c.start << " / " << c.command;
        EXPECT_EQ(mat(72), neighbour) << c.start << " / " << c.command;
    }
}

// The filter is tested on each leaf and not on the selected cell as a whole. Of the eight children
// only 0 and 7 are empty, so only they gain alpha, and 7 keeps its water.
TEST_F(MatEditFixture, AnEmptinessFilterTakesASubdividedCellLeafByLeaf)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid split; node 64 64 64 4 empty; node 68 68 68 4 empty mat water"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("editmat alpha empty");
    for(int i = 0; i < 8; i++)
    {
        ivec3 p(i, 64, 64, 64, 4);
        const cube &c = worldnode(p.x, p.y, p.z, 4);
        int expected = i == 0 ? MAT_ALPHA : i == 7 ? MAT_WATER | MAT_ALPHA : 0;
        EXPECT_EQ(c.material, expected) << i;
    }
    // One command makes one undo step, however many leaves it changed.
    EXPECT_EQ(undocount(), 1);
}

TEST_F(MatEditFixture, UnknownNamesChangeNothingAndReceivedEditsRecordNoUndo)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 mat water; node 72 64 64 8 mat water"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    // Names are checked before anything is edited, for the material and the filter alike. An empty
    // material name is accepted with a valid filter, as in the table above, but not with an empty
    // one.
    struct
    {
        const char *command, *message;
    } refused[] = {
        { "editmat slime", "unknown material \"slime\"" },
        { "editmat water goo", "unknown material \"goo\"" },
        { "editmat \"\" \"\"", "unknown material \"\"" },
    };
    for(const auto &r : refused)
    {
        clearconsole();
        run(r.command);
        EXPECT_EQ(lastline(), r.message);
        EXPECT_EQ(mat(64), MAT_WATER) << r.command;
    }
    EXPECT_EQ(undocount(), 0);

    run("editmat lava");
    std::string local = dumpworld();
    EXPECT_EQ(undocount(), 1);
    // Rebuilding the same start lets the received edit be compared with the local one by their
    // dumps.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 mat water; node 72 64 64 8 mat water"));
    trimundos(0);
    selinfo sel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    // The -1 stands for no filter, and the final false applies the edit as a received one: same
    // result in the world, but no undo step.
    applymaterial(materialbyname("lava"), -1, sel, false);
    EXPECT_EQ(dumpworld(), local);
    EXPECT_EQ(undocount(), 0);

    // Outside edit mode the command is refused, so the lava from the received edit stays. The flag
    // is a global and is set back afterwards.
    editing = 0;
    clearconsole();
    run("editmat water");
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
    EXPECT_EQ(mat(64), MAT_LAVA | MAT_DEATH);
    editing = 1;
}
