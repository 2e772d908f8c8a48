// The cube operations on small worlds: the selection walk, face pushes and
// layer edits, delete, flip, rotate, and what received edits do.
#include "editfixture.h"

// The walk visits x along the face's row axis, then y along its column
// axis, then z from the selected face inwards.
TEST_F(EditFixture, WalkStartsAtTheSelectedFaceOnEitherSide)
{
    struct
    {
        int orient, x, y, z;
        ivec3 cell;
    } cases[] = {
        { 5, 0, 0, 0, ivec3(64, 64, 72) }, { 5, 1, 0, 0, ivec3(72, 64, 72) }, { 5, 0, 1, 0, ivec3(64, 72, 72) },
        { 5, 0, 0, 1, ivec3(64, 64, 64) }, { 4, 0, 0, 0, ivec3(64, 64, 64) }, { 4, 0, 0, 1, ivec3(64, 64, 72) },
        { 1, 1, 0, 0, ivec3(72, 72, 64) }, { 1, 0, 1, 0, ivec3(72, 64, 72) }, { 0, 0, 0, 1, ivec3(72, 64, 64) },
        { 2, 1, 0, 1, ivec3(64, 72, 72) },
    };
    for(const auto &c : cases)
    {
        selinfo sel = box(ivec3(64, 64, 64), ivec3(2, 2, 2), 8, c.orient);
        EXPECT_EQ(selectioncell(sel, c.x, c.y, c.z), c.cell) << c.orient << " " << c.x << c.y << c.z;
    }
    // A block stores the cells in that order: the textures tell them apart.
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 72 8 solid tex 0 11; node 72 64 72 8 solid tex 0 12;"
                           "node 64 64 64 8 solid tex 0 13"));
    cubeblock *b = newcubeblock(box(ivec3(64, 64, 64), ivec3(2, 1, 2), 8, 5), 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->c()[0].facevslots[0], 11);
    EXPECT_EQ(b->c()[1].facevslots[0], 12);
    EXPECT_EQ(b->c()[2].facevslots[0], 13);
    freecubeblock(b);
}

TEST_F(EditFixture, PullingAFullFaceChangesNothingAndEightPushesEmptyIt)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid"));
    std::string before = dumpworld();
    for(int orient = 0; orient < 6; orient++)
    {
        selinfo sel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, orient);
        applyface(-1, 0, sel, false);
        EXPECT_EQ(dumpworld(), before) << orient;
    }
    selinfo sel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    for(int i = 1; i <= 8; i++)
    {
        applyface(1, 0, sel, false);
        const cube &c = worldnode(64, 64, 64, 8);
        if(i == 3)
        {
            EXPECT_EQ(c.facewords[2], 0x50505050u);
        }
        EXPECT_EQ(isempty(c), i == 8) << i;
    }
}

TEST_F(EditFixture, ASubdividedCellCollapsesBeforeAPush)
{
    // Children textured 9 on top; water in all or in seven of them.
    for(bool allwater : { true, false })
    {
        std::string text = "world 10; node 64 64 64 8 solid split";
        for(int i = 0; i < 8; i++)
        {
            ivec3 p(i, 64, 64, 64, 4);
            text += "; node " + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) +
                    " 4 tex 5 9" + (allwater || i ? " mat water" : "");
        }
        ASSERT_TRUE(worldbuilt(text.c_str()));
        selinfo sel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
        applyface(1, 0, sel, false);
        const cube &c = worldnode(64, 64, 64, 8);
        EXPECT_EQ(c.childblock, nullptr);
        EXPECT_EQ(c.facewords[2], 0x70707070u);
        EXPECT_EQ(c.facewords[0], FACE_SOLID);
        EXPECT_EQ(c.facevslots[5], 9);
        EXPECT_EQ(c.material, allwater ? parsematerial("water") : 0) << allwater;
    }
}

TEST_F(EditFixture, AFilledLayerTakesTheTexturesBehindIt)
{
    for(bool split : { false, true })
    {
        ASSERT_TRUE(worldbuilt(split ? "world 10; node 64 64 64 8 solid texall 7 split" : "world 10; node 64 64 64 8 solid texall 7"));
        selinfo sel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
        applyface(-1, 1, sel, false);
        EXPECT_EQ(sel.o, ivec3(64, 64, 72));
        const cube &c = worldnode(64, 64, 72, 8);
        EXPECT_TRUE(isentirelysolid(c));
        for(int o = 0; o < 6; o++) EXPECT_EQ(c.facevslots[o], split ? 1 : 7) << split << " " << o;
        // Removing the layer again: the selection follows it inwards.
        applyface(1, 1, sel, false);
        EXPECT_TRUE(isempty(worldnode(64, 64, 72, 8)));
        EXPECT_EQ(sel.o, ivec3(64, 64, 64));
    }
    // At the world's border a fill is refused.
    ASSERT_TRUE(worldbuilt("world 10; node 1016 64 64 8 solid"));
    std::string before = dumpworld();
    selinfo sel = box(ivec3(1016, 64, 64), ivec3(1, 1, 1), 8, 1);
    applyface(-1, 1, sel, false);
    EXPECT_EQ(dumpworld(), before);
}

TEST_F(EditFixture, ASubSelectionTurnsALayerEditIntoAPush)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid; node 72 64 64 8 solid"));
    selinfo sel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 5);
    // Half a cell in from the low x end: the first cell's low corners stay.
    sel.cx = 1;
    sel.cxs = 3;
    applyface(1, 1, sel, false);
    const cube &a = worldnode(64, 64, 64, 8), &b = worldnode(72, 64, 64, 8);
    EXPECT_FALSE(isempty(a));
    EXPECT_EQ(a.facewords[2], 0x70807080u);
    EXPECT_EQ(b.facewords[2], 0x70707070u);
}

TEST_F(EditFixture, DeleteLeavesPlainAir)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 empty mat water; node 72 64 64 8 solid split"));
    selinfo sel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 0);
    applydelete(sel, false);
    for(int x : { 64, 72 })
    {
        const cube &c = worldnode(x, 64, 64, 8);
        EXPECT_TRUE(isempty(c));
        EXPECT_EQ(c.material, 0);
        EXPECT_EQ(c.childblock, nullptr);
    }
}

// An asymmetric 2 x 2 x 2 patch: a pushed corner, a subdivided cell with one
// child emptied, textures that differ face by face.
static const char *patch =
    "world 10; node 64 64 64 8 solid corner 7 6 5 4 tex 0 3 tex 3 4; node 72 64 64 8 solid split;"
    "node 72 64 64 4 empty; node 64 72 64 8 solid push 5 3 tex 5 6; node 64 64 72 8 solid push 1 2 tex 2 8";

TEST_F(EditFixture, FlipsAndTurnsComeBackToTheStart)
{
    ASSERT_TRUE(worldbuilt(patch));
    std::string start = dumpworld();
    for(int orient = 0; orient < 6; orient++)
    {
        selinfo sel = box(ivec3(64, 64, 64), ivec3(2, 2, 2), 8, orient);
        applyflip(sel, false);
        EXPECT_NE(dumpworld(), start) << orient;
        applyflip(sel, false);
        EXPECT_EQ(dumpworld(), start) << orient;
        for(int i = 0; i < 4; i++)
        {
            applyrotate(1, sel, false);
            if(i < 3)
            {
                EXPECT_NE(dumpworld(), start) << orient << " " << i;
            }
        }
        EXPECT_EQ(dumpworld(), start) << orient;
        // 1 and -1 turn opposite ways.
        applyrotate(1, sel, false);
        applyrotate(-1, sel, false);
        EXPECT_EQ(dumpworld(), start) << orient;
    }
}

// The world after turning the patch with the given counts, one after another.
static std::string turned(int orient, std::initializer_list<int> counts)
{
    EXPECT_TRUE(worldbuilt(patch));
    selinfo sel = EditFixture::box(ivec3(64, 64, 64), ivec3(2, 2, 2), 8, orient);
    for(int n : counts) applyrotate(n, sel, false);
    return dumpworld();
}

TEST_F(EditFixture, CountZeroTurnsThreeQuartersAndTheSideReversesTheSense)
{
    // Three quarters of the turn count 1 makes on the high side, of -1 on the low side.
    EXPECT_EQ(turned(5, { 0 }), turned(5, { 1, 1, 1 }));
    EXPECT_EQ(turned(4, { 0 }), turned(4, { -1, -1, -1 }));
    EXPECT_EQ(turned(5, { 1 }), turned(4, { -1 }));
    EXPECT_EQ(turned(5, { -1 }), turned(4, { 1 }));
    EXPECT_NE(turned(5, { 1 }), turned(5, { -1 }));
}

TEST_F(EditFixture, ARotationSquaresTheSelectionAndUndoRestoresTheSquare)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid; node 64 72 64 8 solid push 5 4; node 80 80 64 8 solid"));
    std::string start = dumpworld();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 3, 1), 8, 5);
    run("rotate 1");
    EXPECT_EQ(editsel.s, ivec3(3, 3, 1));
    EXPECT_EQ(undocount(), 1);
    EXPECT_NE(dumpworld(), start);
    // The corner cell at (80, 80) lay outside the 1 x 3 selection.
    EXPECT_TRUE(isempty(worldnode(80, 80, 64, 8)));
    nextframe();
    run("undo");
    EXPECT_EQ(dumpworld(), start);

    // A square that would leave the world refuses the turn.
    ASSERT_TRUE(worldbuilt("world 10; node 1016 64 64 8 solid; node 1016 72 64 8 solid push 5 4"));
    start = dumpworld();
    trimundos(0);
    editsel = box(ivec3(1016, 64, 64), ivec3(1, 3, 1), 8, 5);
    run("rotate 1");
    EXPECT_EQ(dumpworld(), start);
    EXPECT_EQ(undocount(), 0);
}

TEST_F(EditFixture, AReceivedEditChangesTheWorldAlikeAndRecordsNothing)
{
    ASSERT_TRUE(worldbuilt(patch));
    editsel = box(ivec3(64, 64, 64), ivec3(2, 2, 1), 8, 5);
    selinfo received = editsel;
    run("editface 1 0; rotate 1; flip");
    std::string local = dumpworld();
    EXPECT_EQ(undocount(), 1);
    trimundos(0);
    ASSERT_TRUE(worldbuilt(patch));
    applyface(1, 0, received, false);
    applyrotate(1, received, false);
    applyflip(received, false);
    EXPECT_EQ(dumpworld(), local);
    EXPECT_EQ(undocount(), 0);
}

TEST_F(EditFixture, ASelectionPastTheEdgeIsClippedAsReceivedOnesAre)
{
    struct
    {
        ivec3 o, s;
        int grid;
        bool kept;
        ivec3 wanto, wants;
    } cases[] = {
        { ivec3(-8, 0, 0), ivec3(4, 1, 1), 8, true, ivec3(0, 0, 0), ivec3(3, 1, 1) },
        { ivec3(1008, 0, 0), ivec3(4, 1, 1), 8, true, ivec3(1008, 0, 0), ivec3(2, 1, 1) },
        { ivec3(1024, 0, 0), ivec3(1, 1, 1), 8, false, ivec3(), ivec3() },
        { ivec3(0, 0, 0), ivec3(1, 1, 1), 0, false, ivec3(), ivec3() },
        { ivec3(-64, 0, 0), ivec3(2, 1, 1), 8, false, ivec3(), ivec3() },
    };
    for(const auto &c : cases)
    {
        selinfo sel = box(c.o, c.s, c.grid, 0);
        EXPECT_EQ(clipselection(sel), c.kept) << c.o.x;
        if(!c.kept) continue;
        EXPECT_EQ(sel.o, c.wanto);
        EXPECT_EQ(sel.s, c.wants);
    }
    // The cells past the edge are never looked up: the edge node is deleted once.
    ASSERT_TRUE(worldbuilt("world 10; node 1016 0 0 8 solid; node 1008 0 0 8 solid"));
    editsel = box(ivec3(1016, 0, 0), ivec3(3, 1, 1), 8, 0);
    run("delcube");
    EXPECT_TRUE(isempty(worldnode(1016, 0, 0, 8)));
    EXPECT_FALSE(isempty(worldnode(1008, 0, 0, 8)));
    EXPECT_EQ(editsel.s, ivec3(1, 1, 1));
}
