// Placement at player starts, pairing of spotlights with lights, and the
// position of the selection.
#include "entfixture.h"
#include "engine/editor/editor.h"
#include "engine/physics/physics.h"
#include "worldbuilder.h"

#include "foundation/random.h"

typedef worldfixture Spawn;

// Seeds by the number of steps placeatstart's draw takes from the last pick,
// found by running it on a world of 12 starts in a row: from before the
// first, r steps land on start r - 1. The probe checks the count runs over
// 1..10 and nothing else; it replaces the world, so tests run it first.
static uint32_t drawseeds[11];

static void probedraws()
{
    newworld(10);
    clearmapentities();
    for(int i = 0; i < 12; i++) worldfixture::addent(ET_PLAYERSTART, vec3(100 + 50 * i, 100, 100));
    dynent body;
    for(uint32_t &s : drawseeds) s = 0;
    for(uint32_t s = 1; s <= 500; s++)
    {
        seedrandom(s);
        lastspawnpick = -1;
        placeatstart(body, -1, 0);
        int steps = lastspawnpick + 1;
        ASSERT_GE(steps, 1) << "seed " << s;
        ASSERT_LE(steps, 10) << "seed " << s;
        if(!drawseeds[steps]) drawseeds[steps] = s;
    }
    for(int steps = 1; steps <= 10; steps++) ASSERT_NE(drawseeds[steps], 0u) << steps << " steps never drawn";
    clearmapentities();
}

// Seeds the generator so that the next placeatstart takes that many steps.
static void seedfordraw(int steps) { seedrandom(drawseeds[steps]); }

TEST_F(Spawn, RandomPickCyclesThroughTheAdmittedStarts)
{
    ASSERT_NO_FATAL_FAILURE(probedraws());
    newworld(10);
    for(int i = 0; i < 11; i++)
        addent(i == 2 || i == 5 || i == 9 ? ET_PLAYERSTART : ET_LIGHT, vec3(100 + 50 * i, 100, 100), 90 + i);
    struct { int last, draw, want; } cases[] =
    {
        { 5, 2, 2 },   // 9, then wrapping to 2
        { 5, 1, 9 },
        { -1, 1, 2 },
        { 9, 3, 9 },
        { 2, 10, 5 },
    };
    dynent body;
    for(const auto &c : cases)
    {
        lastspawnpick = c.last;
        seedfordraw(c.draw);
        placeatstart(body, -1, 0);
        EXPECT_EQ(lastspawnpick, c.want) << c.last << " " << c.draw;
        EXPECT_EQ(body.position.x, ent(c.want).o.x);
        EXPECT_EQ(body.position.z, 100 + body.eyeheight);
        EXPECT_EQ(body.yaw, 90 + c.want);
        EXPECT_EQ(body.stepposition, body.position);
    }
}

TEST_F(Spawn, NoAdmittedStartPutsTheBodyAtTheCentre)
{
    ASSERT_NO_FATAL_FAILURE(probedraws());
    newworld(10);
    addent(ET_PLAYERSTART, vec3(100, 100, 100), 0, 1);
    addent(ET_PLAYERSTART, vec3(200, 100, 100), 0, 2);
    dynent body;
    seedfordraw(3);
    placeatstart(body, -1, 0);
    EXPECT_EQ(lastspawnpick, -1);
    EXPECT_EQ(body.position, vec3(512, 512, 513 + body.eyeheight));
    // Tag 2 admits the second, and a negative tag both.
    seedfordraw(1);
    placeatstart(body, -1, 2);
    EXPECT_EQ(lastspawnpick, 1);
    lastspawnpick = -1;
    seedfordraw(1);
    placeatstart(body, -1, -1);
    EXPECT_EQ(lastspawnpick, 0);
}

TEST_F(Spawn, ATakenStartPassesToTheNext)
{
    newworld(10);
    addent(ET_PLAYERSTART, vec3(100, 100, 100));
    addent(ET_PLAYERSTART, vec3(300, 100, 100));
    player1->position = vec3(100, 100, 100 + player1->eyeheight);
    dynent body;
    placeatstart(body, 0, 0);
    EXPECT_EQ(body.position, vec3(300, 100, 100 + body.eyeheight));
    // A start index that is no admitted start and none else: stays at that entity.
    newworld(10);
    clearmapentities();
    addent(ET_LIGHT, vec3(50, 60, 70));
    placeatstart(body, 0, 0);
    EXPECT_EQ(body.position.x, 50);
    // An index past the list is no start at all.
    placeatstart(body, 7, 0);
    EXPECT_EQ(body.position.x, 512);
}

TEST_F(Spawn, SpotlightPairsWithTheNearestFreeLight)
{
    int near = addent(ET_LIGHT, vec3(140, 100, 100)), far = addent(ET_LIGHT, vec3(40, 100, 100));
    int spot = addent(ET_SPOTLIGHT, vec3(100, 100, 100));
    attachnearest(ent(spot));
    EXPECT_EQ(ent(spot).attached, &ent(near));
    EXPECT_EQ(ent(near).attached, &ent(spot));

    // Re-pairing first releases the old light.
    int other = addent(ET_SPOTLIGHT, vec3(110, 100, 100));
    attachnearest(ent(other));
    EXPECT_EQ(ent(other).attached, &ent(far));
    reattachall();
    EXPECT_EQ(ent(spot).attached, &ent(near));
    EXPECT_EQ(ent(other).attached, &ent(far));

    // Beyond attachradius nothing pairs.
    ent(spot).o = vec3(900, 900, 900);
    attachnearest(ent(spot));
    EXPECT_EQ(ent(spot).attached, nullptr);
    EXPECT_EQ(ent(near).attached, nullptr);

    // A type change through an edit breaks the pair on both sides.
    attachnearest(ent(other));
    ASSERT_EQ(ent(other).attached, &ent(near));
    changeentity(other, [](worldentity &e, int) { e.type = ET_SOUND; });
    EXPECT_EQ(ent(near).attached, nullptr);
    EXPECT_EQ(ent(other).attached, nullptr);
    // Lights themselves never look for partners.
    attachnearest(ent(far));
    EXPECT_EQ(ent(far).attached, nullptr);
    // The attachent command pairs the selection.
    ent(spot).o = vec3(130, 100, 100);
    selectentity(spot);
    run("attachent");
    EXPECT_EQ(ent(spot).attached, &ent(near));
}

TEST_F(Spawn, SelectionPosPrefersTheSelection)
{
    for(int i = 0; i < 8; i++) addent(ET_LIGHT, vec3(10 * i, 5, 5));
    editsel.o = ivec3(64, 32, 16);
    EXPECT_EQ(selectionpos(), vec3(64, 32, 16));
    sethoverent(3, 0);
    EXPECT_EQ(selectionpos(), vec3(30, 5, 5));
    selectentity(7);
    EXPECT_EQ(selectionpos(), vec3(70, 5, 5));
}
