// Undo and redo of cube and entity steps, the budget, the permission check,
// edit mode, and the cursor that shapes the selection.
#include "editfixture.h"
#include "engine/editor/editor.h"
#include "engine/map/map.h"

#include "engine/gamehooks/gamehooks.h"
#include "engine/net/net.h"
#include "engine/physics/physicsimpl.h"
#include "engine/view/view.h"
#include "engine/platform/platform.h"

// Steps are recorded for each selection, while undo and redo move the steps of one frame as a
// group, so nextframe decides what belongs together.
TEST_F(EditFixture, EditsOfOneFrameUndoTogetherAndANewEditEmptiesRedo)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid; node 96 64 64 8 solid"));
    std::string start = dumpworld();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("editface 1 0; editface 1 0");
    // The same selection again records no second step.
    EXPECT_EQ(undocount(), 1);
    // Another cell in the same frame gets a step of its own, yet the single undo below takes back
    // both: the undo count goes from 2 to 0 and the redo count to 2.
    editsel = box(ivec3(96, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("delcube");
    EXPECT_EQ(undocount(), 2);
    std::string edited = dumpworld();
    nextframe();
    run("undo");
    EXPECT_EQ(dumpworld(), start);
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(redocount(), 2);
    nextframe();
    run("redo");
    EXPECT_EQ(dumpworld(), edited);
    nextframe();
    // This undo puts steps back on the redo list, so that the edit after it has something to
    // empty.
    run("undo");
    nextframe();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("editface 1 0");
    EXPECT_EQ(redocount(), 0);
    clearconsole();
    run("redo");
    EXPECT_EQ(lastline(), "nothing more to redo");
}

TEST_F(EditFixture, EntityAndCubeStepsUndoInTurn)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid"));
    int e = addent(ET_LIGHT, vec3(200, 200, 200));
    selectentity(e);
    groupeditents(false, true, [](worldentity &w, int) { w.attr1 = 40; });
    entcancel();
    // Without a new frame here, the entity step and the cube step would be undone together.
    nextframe();
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("delcube");
    ASSERT_EQ(undocount(), 2);
    nextframe();
    run("undo");
    // The newest step goes first: the cube is back while the light still has its 40.
    EXPECT_FALSE(isempty(worldnode(64, 64, 64, 8)));
    EXPECT_EQ(ent(e).attr1, 40);
    nextframe();
    run("undo");
    EXPECT_EQ(ent(e).attr1, 0);
    EXPECT_EQ(redocount(), 2);
}

TEST_F(EditFixture, ACellInALargerCubeComesBackUnsubdivided)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 32 solid texall 5"));
    std::string start = dumpworld();
    // The selected cell of 8 lies inside a leaf of 32, so deleting it has to split the leaf. The
    // undo must remove that split too, or the dump would differ from the start.
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    run("delcube");
    EXPECT_NE(worldnode(64, 64, 64, 32).childblock, nullptr);
    nextframe();
    run("undo");
    EXPECT_EQ(dumpworld(), start);
}

TEST_F(EditFixture, TheBudgetBoundsWhatIsRecorded)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid split; node 72 64 64 8 solid"));
    // The two cells differ in cost: the first is split, so it stores itself and eight children,
    // while the second is a single leaf.
    editsel = box(ivec3(64, 64, 64), ivec3(2, 1, 1), 8, 5);
    run("editface 1 0");
    // An int a cell and a node record for each stored node: 9 + 1 nodes.
    EXPECT_EQ(undobytes(), int64_t(2 * sizeof(int) + 10 * sizeof(cube)));
    run("clearundos");
    EXPECT_EQ(undobytes(), 0);
    EXPECT_EQ(undocount(), 0);
    setintvar("undomegs", 0);
    // The selection is the one edited before, so a new step is forced; otherwise the edit could
    // pass as a repeat, and a count of 0 would say nothing about the budget.
    forcenewundo();
    run("editface 1 0");
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(undobytes(), 0);
}

TEST_F(EditFixture, EditsNeedEditModeAndASelectionInView)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    // Leaves one step on the list, so that the undo refused further down had something to take
    // back.
    run("editface 1 0");
    ASSERT_EQ(undocount(), 1);
    std::string edited = dumpworld();
    editing = 0;
    clearconsole();
    run("delcube");
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
    editing = 1;
    // A view that looks away from everything.
    viewfrustumstate saved = viewfrustum;
    // With this plane a point's distance is x - 1000000, which is negative across a world 1024
    // wide, so all of it lies outside.
    for(vec4 &p : viewfrustum.planes) p = vec4(1, 0, 0, -1e6f);
    clearconsole();
    nextframe();
    run("undo");
    EXPECT_EQ(lastline(), "selection not in view");
    EXPECT_EQ(dumpworld(), edited);
    // With an entity selected the view does not matter.
    selectentity(addent(ET_LIGHT, vec3(10, 10, 10)));
    EXPECT_FALSE(editdenied(false, true));
    // The frustum is a global, so it is put back for the tests that follow.
    viewfrustum = saved;
}

TEST_F(EditFixture, EdittoggleNeedsAGameAndAPlayerThatMayEdit)
{
    editing = 0;
    // Starts at 0 so that the 1 read after edittoggle shows that entering edit mode turned it on.
    setintvar("entediting", 0);
    player1->state = CS_ALIVE;
    // No game: nothing.
    run("edittoggle");
    EXPECT_EQ(editing, 0);
    addlocalclient();
    // There is a game now, so the player's state is what makes edittoggle refuse.
    player1->state = CS_SPECTATOR;
    run("edittoggle");
    EXPECT_EQ(editing, 0);
    // Called directly, the switch does not refuse a spectator; it enters edit mode and keeps the
    // old state in savedstate.
    switcheditmode(true);
    EXPECT_EQ(editing, 1);
    EXPECT_EQ(player1->state, CS_EDITING);
    EXPECT_EQ(player1->savedstate, CS_SPECTATOR);
    switcheditmode(true);
    EXPECT_EQ(editing, 0);
    player1->state = CS_ALIVE;
    player1->position = vec3(512, 512, 600);
    run("edittoggle");
    EXPECT_EQ(editing, 1);
    EXPECT_EQ(intvarvalue("entediting"), 1);
    run("edittoggle");
    EXPECT_EQ(editing, 0);
    EXPECT_EQ(player1->state, CS_ALIVE);
    droplocalclients(true);
    setentcacheversion(0);
    // Other tests here run edits without entering edit mode first, so it is left on.
    editing = 1;
}

// The cursor looking straight down from above (x, y).
static void lookdown(float x, float y)
{
    player1->position = vec3(x, y, 200);
    viewdir = vec3(0, 0, -1);
    updateeditcursor();
}

TEST_F(EditFixture, TheCursorPicksTheFaceOnTheGrid)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 0 64 solid"));
    lookdown(100, 100);
    EXPECT_EQ(cursororient, 5);
    // On a grid of 8 the point 100 falls in the cell starting at 96, and the cell under the top
    // face at 64 starts at 64 - 8 = 56.
    EXPECT_EQ(cursorcube, ivec3(96, 96, 56));
    EXPECT_FALSE(selectionactive);
    EXPECT_EQ(editsel.o, ivec3(96, 96, 56));
    EXPECT_EQ(evalint("havesel"), 0);
    // A one-cell drag: the cursor's cube is 8 grid cells across.
    setintvar("dragging", 1);
    lookdown(100, 100);
    setintvar("dragging", 0);
    EXPECT_TRUE(selectionactive);
    EXPECT_EQ(evalint("havesel"), -8);
    // pushsel moves along the cursor's face even when the selection's differs.
    editsel.orient = 0;
    run("pushsel 1");
    // One cell into the top face takes z from 56 to 48; x stays at 96 although the selection's
    // orient is now 0.
    EXPECT_EQ(editsel.o, ivec3(96, 96, 48));
}

TEST_F(EditFixture, DraggingSelectsCellsOrHalfCellCorners)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 8 solid; node 8 0 0 8 solid; node 0 8 0 8 solid; node 8 8 0 8 solid"));
    for(int corners : { 0, 1 })
    {
        // Drops the selection of the previous pass, so that both passes start alike.
        cancelsel();
        setintvar("selectcorners", corners);
        lookdown(6, 6);
        ASSERT_EQ(cursorcorner.x, 1);
        setintvar("dragging", 1);
        lookdown(10, 10);
        setintvar("dragging", 0);
        ASSERT_EQ(cursorcorner.x, 2);
        EXPECT_EQ(editsel.o, ivec3(0, 0, 0));
        EXPECT_EQ(editsel.s, ivec3(2, 2, 1));
        // Corners count in half cells of 4: the drag runs from 6 / 4 = 1 to 10 / 4 = 2. With
        // selectcorners the rectangle starts at 1 and spans 2 halves; without it, it starts at 0
        // and spans both whole cells, 4 halves.
        int want[4] = { corners, corners, corners ? 2 : 4, corners ? 2 : 4 };
        EXPECT_EQ(editsel.cx, want[0]) << corners;
        EXPECT_EQ(editsel.cy, want[1]) << corners;
        EXPECT_EQ(editsel.cxs, want[2]) << corners;
        EXPECT_EQ(editsel.cys, want[3]) << corners;
    }
    setintvar("selectcorners", 0);
}

TEST_F(EditFixture, AnEntityUnderTheCursorIsHoveredAndDragged)
{
    ASSERT_TRUE(worldbuilt("world 10"));
    int e = addent(ET_LIGHT, vec3(100, 150, 100));
    player1->position = vec3(100, 100, 100);
    viewdir = vec3(0, 1, 0);
    updateeditcursor();
    EXPECT_EQ(hoverent, e);
    // While an entity is hovered, the cursor leaves no cube selection.
    EXPECT_TRUE(editsel.empty());
    setintvar("entmoving", 1);
    ASSERT_EQ(intvarvalue("entmoving"), 1);
    // This update runs before the view turns, so the drag begins with the light straight ahead.
    updateeditcursor();
    viewdir = vec3(0.2f, 1, 0).normalized();
    updateeditcursor();
    setintvar("entmoving", 0);
    // The light is 50 ahead, so the turned view meets its depth at x = 100 + 0.2 * 50 = 110; the
    // bound of 105 leaves room for an inexact landing.
    EXPECT_GT(ent(e).o.x, 105);
}

TEST_F(EditFixture, GridpowerStopsAtHalfTheWorld)
{
    blankmap(12, true, nullptr, false);
    setintvar("gridpower", 12);
    // The world is 4096 wide, so a power of 12 would make one cell the whole world; it is held at
    // 11, which gives 2048.
    EXPECT_EQ(cursorgrid, 2048);
    setintvar("gridpower", 3);
    EXPECT_EQ(cursorgrid, 8);
}

TEST_F(EditFixture, GetseltexReadsTheFaceOfALeafOnly)
{
    ASSERT_TRUE(worldbuilt("world 10; node 64 64 64 8 solid tex 5 21; node 72 64 64 8 solid split"));
    editsel = box(ivec3(64, 64, 64), ivec3(1, 1, 1), 8, 5);
    // The selection's orient is 5, the face that was given texture 21.
    EXPECT_EQ(evalint("getseltex"), 21);
    // Moves the selection to the split cube, which has no single face texture to read, so the
    // answer is 0.
    editsel.o.x = 72;
    EXPECT_EQ(evalint("getseltex"), 0);
    // A size-0 selection: nothing to invalidate, nothing selected.
    editsel.s = ivec3(0, 0, 0);
    markchanged(editsel);
    EXPECT_EQ(evalint("havesel"), 0);
}
