// Entity selection, group edits with their undo steps, dragging, received
// edits, and the entity commands of the console.
#include "entfixture.h"
#include "engine/editor/editor.h"
#include "worldbuilder.h"

#include "engine/platform/platform.h"
#include "engine/view/view.h"

typedef worldfixture EntityEdit;

static void setattr1(int v)
{
    groupeditents(true, true, [v](worldentity &e, int) { e.attr1 = short(v); });
}

TEST_F(EntityEdit, HoveredEntityStandsInForAnEmptySelection)
{
    int a = addent(ET_LIGHT, vec3(10, 10, 10)), b = addent(ET_LIGHT, vec3(20, 10, 10));
    ASSERT_TRUE(sethoverent(a, 0));
    setattr1(5);
    EXPECT_EQ(ent(a).attr1, 5);
    EXPECT_EQ(undocount(), 1);
    EXPECT_FALSE(anyentselected());
    // The same hovered entity again records nothing new ...
    setattr1(6);
    setattr1(7);
    EXPECT_EQ(undocount(), 1);
    // ... another hovered entity does.
    sethoverent(b, 0);
    setattr1(8);
    EXPECT_EQ(undocount(), 2);
    EXPECT_EQ(ent(b).attr1, 8);
    EXPECT_EQ(ent(a).attr1, 7);
}

TEST_F(EntityEdit, SelectionRecordsOneStepUntilItGrows)
{
    int a = addent(ET_LIGHT, vec3(10, 10, 10)), b = addent(ET_LIGHT, vec3(20, 10, 10)), c = addent(ET_LIGHT, vec3(30, 10, 10));
    selectentity(a);
    selectentity(b);
    setattr1(1);
    setattr1(2);
    setattr1(3);
    EXPECT_EQ(undocount(), 1);
    EXPECT_EQ(ent(a).attr1, 3);
    EXPECT_EQ(ent(b).attr1, 3);
    EXPECT_EQ(ent(c).attr1, 0);
    // Each step in a frame of its own: steps of one frame undo together.
    elapsedmillis += 16;
    selectentity(c);
    setattr1(4);
    EXPECT_EQ(undocount(), 2);
    EXPECT_EQ(ent(c).attr1, 4);

    // Undo gives every entity of the last step its recorded state back.
    elapsedmillis += 16;
    run("undo");
    EXPECT_EQ(ent(a).attr1, 3);
    EXPECT_EQ(ent(c).attr1, 0);
    EXPECT_EQ(redocount(), 1);
    elapsedmillis += 16;
    run("undo");
    EXPECT_EQ(ent(a).attr1, 0);
    EXPECT_EQ(ent(b).attr1, 0);
    elapsedmillis += 16;
    run("redo");
    EXPECT_EQ(ent(a).attr1, 3);
    EXPECT_EQ(undocount(), 1);
}

TEST_F(EntityEdit, UndoOfANewEntityEmptiesItsSlot)
{
    run("newent light 64 255 0 0 0");
    ASSERT_EQ(entitycount(), 1);
    EXPECT_EQ(ent(0).type, ET_LIGHT);
    EXPECT_TRUE(ent(0).linked);
    EXPECT_EQ(entselection.length(), 1);
    EXPECT_EQ(undocount(), 1);
    run("undo");
    EXPECT_EQ(ent(0).type, ET_EMPTY);
    EXPECT_FALSE(ent(0).linked);
    // The entity that came back empty is no longer selected.
    run("redo");
    EXPECT_EQ(ent(0).type, ET_LIGHT);
    EXPECT_TRUE(ent(0).linked);
}

TEST_F(EntityEdit, EntmovingTogglesTheHoveredEntity)
{
    int a = addent(ET_LIGHT, vec3(10, 10, 10));
    sethoverent(a, 0);
    selectentity(a);
    setintvar("entmoving", 1);
    EXPECT_EQ(intvarvalue("entmoving"), 0);
    EXPECT_FALSE(anyentselected());
    setintvar("entmoving", 1);
    EXPECT_EQ(intvarvalue("entmoving"), 1);
    EXPECT_TRUE(anyentselected());
    setintvar("entmoving", 0);
    sethoverent(-1, 0);
    setintvar("entmoving", 2);
    EXPECT_EQ(intvarvalue("entmoving"), 0);
}

TEST_F(EntityEdit, DragSnapsTheLastSelectedToTheGridAndMovesTheOthersAlike)
{
    int a = addent(ET_LIGHT, vec3(100, 100, 100)), b = addent(ET_LIGHT, vec3(37, 70, 66));
    selectentity(a);
    selectentity(b);
    setintvar("entselsnap", 1);
    editsel.grid = 16;
    hoverorient = 4; // the box's lower z face: the plane z = 64
    dragstarting = true;
    player1->position = vec3(37, 70, 200);
    dragentities(vec3(0, 0, -1));
    EXPECT_EQ(ent(b).o, vec3(32, 64, 66));
    EXPECT_EQ(ent(a).o, vec3(95, 94, 100));
    EXPECT_EQ(undocount(), 1);
    EXPECT_FALSE(dragstarting);

    // Later steps follow the ray; the handle keeps the grab offset.
    setintvar("entselsnap", 0);
    player1->position = vec3(50, 70, 200);
    dragentities(vec3(0, 0, -1));
    EXPECT_EQ(ent(b).o, vec3(50, 70, 66));
    EXPECT_EQ(undocount(), 1);
}

TEST_F(EntityEdit, ReceivedEditsPadTheListAndAreChecked)
{
    for(int i = 0; i < 10; i++) addent(ET_LIGHT, vec3(10, 10, 10));
    EXPECT_TRUE(applyentedit(12, vec3(20, 30, 40), ET_SOUND, 1, 2, 3, 4, 5, false));
    ASSERT_EQ(entitycount(), 13);
    EXPECT_EQ(ent(10).type, ET_EMPTY);
    EXPECT_EQ(ent(11).type, ET_EMPTY);
    EXPECT_EQ(ent(12).type, ET_SOUND);
    EXPECT_EQ(ent(12).o, vec3(20, 30, 40));
    EXPECT_TRUE(ent(12).linked);
    struct { int index; } bad[] = { { -1 }, { 10000 }, { 1 << 30 } };
    for(const auto &c : bad) EXPECT_FALSE(applyentedit(c.index, vec3(1, 1, 1), ET_LIGHT, 0, 0, 0, 0, 0, false)) << c.index;
    EXPECT_EQ(entitycount(), 13);
    // An edit of an existing entity moves it and keeps it linked once.
    EXPECT_TRUE(applyentedit(3, vec3(-5, 1, 1), ET_LIGHT, 9, 0, 0, 0, 0, false));
    EXPECT_EQ(outsideentities.find(3), 0);
    EXPECT_EQ(ent(3).attr1, 9);
}

TEST_F(EntityEdit, RefusedOutsideEditModeAndSilentWithoutEntediting)
{
    int a = addent(ET_LIGHT, vec3(10, 10, 10));
    selectentity(a);
    editing = 0;
    run("delent");
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
    EXPECT_EQ(ent(a).type, ET_LIGHT);
    editing = 1;
    setintvar("entediting", 0);
    EXPECT_FALSE(anyentselected());
    int lines = numconsolelines();
    selectentity(a);
    run("delent");
    EXPECT_EQ(ent(a).type, ET_LIGHT);
    EXPECT_EQ(numconsolelines(), lines);
}

TEST_F(EntityEdit, EntsetOnTheHoveredEntity)
{
    int a = addent(ET_SOUND, vec3(10, 10, 10));
    sethoverent(a, 0);
    run("entset light 100 255 255 255 0");
    EXPECT_EQ(ent(a).type, ET_LIGHT);
    EXPECT_EQ(ent(a).attr1, 100);
    EXPECT_EQ(ent(a).attr4, 255);
    EXPECT_EQ(undocount(), 1);
    EXPECT_FALSE(anyentselected());
    run("entset bogus 1 2 3 4 5");
    EXPECT_EQ(lastline(), "unknown entity type \"bogus\"");
    EXPECT_EQ(ent(a).type, ET_LIGHT);
}

TEST_F(EntityEdit, QueriesReadTheFocusedEntity)
{
    int a = addent(ET_SOUND, vec3(10, 10, 10), 4, 5, 6);
    sethoverent(a, 0);
    EXPECT_EQ(evalint("entattr 1"), 5);
    run("entattr 5 3");
    run("entattr -1 3");
    EXPECT_EQ(ent(a).attr1, 4);
    EXPECT_EQ(undocount(), 0);
    run("entattr 2 77");
    EXPECT_EQ(ent(a).attr3, 77);
    EXPECT_EQ(evalint("entindex"), a);
    EXPECT_EQ(evalint("enthavesel"), 1);
    char *t = evalstring("enttype");
    EXPECT_STREQ(t, "sound");
    free(t);
    t = evalstring("entget");
    EXPECT_STREQ(t, "sound 4 5 77 0 0");
    free(t);
    run("enttype light");
    EXPECT_EQ(ent(a).type, ET_LIGHT);
    editsel.o = ivec3(0, 0, 0);
    editsel.s = ivec3(2, 2, 2);
    editsel.grid = 8;
    EXPECT_EQ(evalint("insel"), 1);
    ent(a).o.x = 17;
    EXPECT_EQ(evalint("insel"), 0);
}

// Flips, rotations, pushes, copies and pastes against one edit selection.
TEST_F(EntityEdit, FlipRotatePushPaste)
{
    int a = addent(ET_LIGHT, vec3(70, 40, 50));
    selectentity(a);
    editsel = selinfo { 0, 0, 0, 0, 0, ivec3(64, 32, 48), ivec3(2, 1, 1), 16, 0 };
    run("entflip");
    EXPECT_EQ(ent(a).o, vec3(90, 40, 50));
    EXPECT_EQ(undocount(), 1);

    // A quarter turn about the selection's axis: a mirror in one of the other
    // two axes, then those two swapped relative to the selection's origin.
    struct { int orient, dir; vec3 from, to; } rotations[] =
    {
        { 0, 1, vec3(70, 40, 50), vec3(70, 34, 56) },  // mirrored in y (through 40), then y, z swapped
        { 0, -1, vec3(70, 40, 50), vec3(70, 46, 56) }, // mirrored in z (through 56)
        { 1, -1, vec3(70, 40, 50), vec3(70, 34, 56) }, // the far face turns the other way
        { 4, 1, vec3(70, 40, 50), vec3(72, 58, 50) },  // facing z: mirrored in x, x and y swapped
    };
    for(const auto &r : rotations)
    {
        ent(a).o = r.from;
        editsel.orient = r.orient;
        run(("entrotate " + std::to_string(r.dir)).c_str());
        EXPECT_EQ(ent(a).o, r.to) << r.orient << " " << r.dir;
    }

    // Push along the hovered face's axis; a far face reverses the step.
    ent(a).o = vec3(70, 40, 50);
    hoverorient = 3;
    run("entpush 1");
    EXPECT_EQ(ent(a).o, vec3(70, 24, 50));
    hoverorient = 2;
    run("entpush 1");
    EXPECT_EQ(ent(a).o, vec3(70, 40, 50));

    // Copy at grid 8, paste at grid 16: relative positions double.
    int b = addent(ET_SOUND, vec3(80, 40, 52), 1, 2);
    selectentity(b);
    editsel = selinfo { 0, 0, 0, 0, 0, ivec3(64, 32, 48), ivec3(1, 1, 1), 8, 0 };
    run("entcopy");
    editsel.o = ivec3(256, 256, 256);
    editsel.grid = 16;
    int before = undocount();
    run("entpaste");
    ASSERT_EQ(entitycount(), 4);
    EXPECT_EQ(ent(2).type, ET_LIGHT);
    EXPECT_EQ(ent(2).o, vec3(256 + 12, 256 + 16, 256 + 4));
    EXPECT_EQ(ent(3).type, ET_SOUND);
    EXPECT_EQ(ent(3).o, vec3(256 + 32, 256 + 16, 256 + 8));
    EXPECT_EQ(ent(3).attr2, 2);
    EXPECT_TRUE(ent(3).linked);
    EXPECT_EQ(entselection.length(), 2);
    EXPECT_EQ(undocount(), before + 1);
    // Undo of the paste empties both slots again.
    run("undo");
    EXPECT_EQ(ent(2).type, ET_EMPTY);
    EXPECT_EQ(ent(3).type, ET_EMPTY);
}

TEST_F(EntityEdit, DeleteDropLoopSelectNearestAutoview)
{
    int a = addent(ET_LIGHT, vec3(10, 10, 10), 1), b = addent(ET_SOUND, vec3(500, 500, 590), 2),
        c = addent(ET_LIGHT, vec3(900, 900, 900), 3);
    run("entselect [=s (enttype) light]");
    EXPECT_EQ(entselection.length(), 2);
    run("entloop [entattr 0 (+ (entattr 0) 10)]");
    EXPECT_EQ(ent(a).attr1, 11);
    EXPECT_EQ(ent(c).attr1, 13);
    EXPECT_EQ(ent(b).attr1, 2);
    // The loop records nothing itself; the edit in its body records one step.
    EXPECT_EQ(undocount(), 1);

    entcancel();
    run("nearestent");
    run("nearestent");
    ASSERT_EQ(entselection.length(), 2);
    EXPECT_EQ(entselection[0], b);
    EXPECT_EQ(entselection[1], b);

    entcancel();
    selectentity(a);
    selectentity(b);
    selectentity(c);
    cursorworldpos = vec3(0, 0, 0);
    player1->position = vec3(0, 0, 100);
    run("entautoview -1");
    EXPECT_EQ(focusent, c);
    EXPECT_EQ(player1->position, vec3(900, 900, 925));
    run("entautoview 1");
    EXPECT_EQ(focusent, a);

    editsel = selinfo { 0, 0, 0, 0, 0, ivec3(64, 32, 48), ivec3(1, 1, 1), 16, 5 };
    entcancel();
    selectentity(a);
    run("dropent");
    EXPECT_EQ(ent(a).o, vec3(72, 40, 48 + 16 + 4));
    run("delent");
    EXPECT_EQ(ent(a).type, ET_EMPTY);
    EXPECT_FALSE(ent(a).linked);
    EXPECT_FALSE(anyentselected());
}

TEST_F(EntityEdit, ChangeentityOutsideTheListChangesNothing)
{
    addent(ET_LIGHT, vec3(10, 10, 10));
    int calls = 0;
    for(int index : { -1, entitycount(), entitycount() + 1000 })
        changeentity(index, [&calls](worldentity &, int) { calls++; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(entitycount(), 1);
    changeentity(0, [&calls](worldentity &, int) { calls++; });
    EXPECT_EQ(calls, 1);
}
