// New worlds, doubling and halving the world, and the map reset.
#include "entfixture.h"
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "worldbuilder.h"

#include "game/protocol/protocol.h"

#include <unistd.h>

typedef worldfixture WorldState;

TEST_F(WorldState, NewmapClampsTheScaleAndSendsIt)
{
    struct { int scale, size, sent; } cases[] =
    {
        { 5, 1024, 5 }, { 20, 65536, 20 }, { -3, 1024, 0 }, { 11, 2048, 11 }, { 16, 65536, 16 },
    };
    for(const auto &c : cases)
    {
        lastsentnewmap = -2;
        // The first new map starts a local coop edit game, which leaves edit
        // mode; the others are made in it, back in edit mode.
        editing = 1;
        run(("newmap " + std::to_string(c.scale)).c_str());
        EXPECT_EQ(mapsize, c.size) << c.scale;
        EXPECT_EQ(1 << mapscale, mapsize) << c.scale;
        EXPECT_EQ(lastsentnewmap, c.sent) << c.scale;
    }
}

TEST_F(WorldState, NewWorldIsSolidBelowHalfAndPresplitAbove4096)
{
    run("newmap 11");
    for(int i = 0; i < 8; i++)
    {
        EXPECT_EQ(octreeroot[i].childblock, nullptr) << i;
        EXPECT_EQ(isentirelysolid(octreeroot[i]), i < 4) << i;
        EXPECT_EQ(isempty(octreeroot[i]), i >= 4) << i;
    }
    // Made in the local coop edit game the first one started, in edit mode.
    editing = 1;
    run("newmap 14");
    for(int i = 0; i < 8; i++)
    {
        ASSERT_NE(octreeroot[i].childblock, nullptr) << i;
        for(int k = 0; k < 8; k++)
        {
            const cube &c = octreeroot[i].childblock[k];
            EXPECT_EQ(c.childblock, nullptr);
            EXPECT_EQ(isentirelysolid(c), i < 4);
        }
    }
    // 65536: nodes of 32768, 16384 and 8192 are all split down to 4096.
    blankmap(16, true, nullptr, false);
    const cube *c = &octreeroot[7];
    int depth = 0;
    for(; c->childblock; c = &c->childblock[5]) depth++;
    EXPECT_EQ(depth, 3);
}

TEST_F(WorldState, NewmapOutsideEditModeIsRefusedOnlyWhenNotForced)
{
    editing = 0;
    EXPECT_FALSE(blankmap(11, false, nullptr, false));
    EXPECT_EQ(lastline(), "newmap only allowed in edit mode");
    EXPECT_EQ(mapsize, 1024);
    EXPECT_FALSE(enlargeworld(false));
    EXPECT_EQ(lastline(), "mapenlarge only allowed in edit mode");
    EXPECT_TRUE(blankmap(11, true, nullptr, false));
    EXPECT_EQ(mapsize, 2048);
}

TEST_F(WorldState, MapenlargeKeepsTheOldWorldAtTheOrigin)
{
    ASSERT_TRUE(buildworld("node 0 0 512 64 solid"));
    lastsentnewmap = -2;
    run("mapenlarge");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(lastsentnewmap, -1);
    ASSERT_NE(octreeroot[0].childblock, nullptr);
    EXPECT_TRUE(isentirelysolid(findcube(0, 0, 512, -64)));
    EXPECT_TRUE(isempty(findcube(600, 600, 600, 0)));
    EXPECT_TRUE(isentirelysolid(octreeroot[1]) && isentirelysolid(octreeroot[3]));
    EXPECT_TRUE(isempty(octreeroot[5]));

    blankmap(16, true, nullptr, false);
    lastsentnewmap = -2;
    run("mapenlarge");
    EXPECT_EQ(mapsize, 65536);
    EXPECT_EQ(lastsentnewmap, -2);
}

TEST_F(WorldState, ShrinkmapKeepsTheOnlyOctantAndMovesEntities)
{
    newworld(11);
    ASSERT_TRUE(buildworld("node 1024 0 1024 512 solid"));
    int a = addent(ET_LIGHT, vec3(1100, 10, 1200));
    int b = addent(ET_LIGHT, vec3(-5, 10, 10)); // outside the world
    EXPECT_EQ(outsideentities.length(), 1);
    run("shrinkmap");
    EXPECT_EQ(mapsize, 1024);
    EXPECT_EQ(mapscale, 10);
    EXPECT_EQ(lastline(), "shrunk map to size 10");
    EXPECT_EQ(ent(a).o, vec3(76, 10, 176));
    EXPECT_EQ(ent(b).o, vec3(-1029, 10, -1014));
    EXPECT_TRUE(isentirelysolid(findcube(0, 0, 0, -512)));
    EXPECT_TRUE(ent(a).linked);
    EXPECT_TRUE(ent(b).linked);

    // The smallest size, and two octants with geometry, do nothing silently.
    int lines = numconsolelines();
    run("shrinkmap");
    EXPECT_EQ(mapsize, 1024);
    newworld(11);
    ASSERT_TRUE(buildworld("node 0 0 0 64 solid; node 1024 0 0 64 solid"));
    run("shrinkmap");
    EXPECT_EQ(mapsize, 2048);
    newworld(11);
    run("shrinkmap");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(numconsolelines(), lines);

    editing = 0;
    ASSERT_TRUE(buildworld("node 0 0 0 64 solid"));
    run("shrinkmap");
    EXPECT_EQ(mapsize, 2048);
    EXPECT_EQ(lastline(), "operation only allowed in edit mode");
}

// The outside list may hold an index with no entity behind it, or one whose
// entity will not unlink: resizing the world must still end (the child is
// stopped by an alarm if it loops), and neither index stays listed.
TEST_F(WorldState, StaleOutsideIndexDoesNotStallAResize)
{
    int listed = addent(ET_LIGHT, vec3(-5, 10, 10));
    ASSERT_EQ(outsideentities.length(), 1);
    EXPECT_EXIT({
        alarm(20);
        outsideentities.add(999);
        ent(listed).linked = false;
        enlargeworld(true);
        bool stale = outsideentities.find(999) >= 0;
        _exit(mapsize == 2048 && !stale ? 0 : 2);
    }, ::testing::ExitedWithCode(0), "");
}

TEST_F(WorldState, ClearmapstateDropsEveryPerMapState)
{
    addent(ET_LIGHT, vec3(-1, 10, 10));
    int i = addent(ET_LIGHT, vec3(10, 10, 10));
    selectentity(i);
    groupeditents(false, true, [](worldentity &e, int) { e.attr1 = 7; });
    ASSERT_EQ(undocount(), 1);
    ASSERT_EQ(outsideentities.length(), 1);
    // What the map's own scripts did: a map setting and a queued sleep.
    scriptflags |= SCRIPT_OVERRIDING;
    run("maptitle \"a test map\"; sleep 0 [mapsleepran = 1]");
    scriptflags &= ~SCRIPT_OVERRIDING;
    run("mapsleepran = 0");
    ASSERT_STREQ(maptitle, "a test map");
    clearmapstate();
    EXPECT_STREQ(maptitle, "Untitled Map by Unknown");
    runduesleeps(1 << 30);
    EXPECT_EQ(evalint("mapsleepran"), 0);
    // A sleep of the player's own stays.
    run("sleep 0 [mapsleepran = 1]");
    clearmapstate();
    runduesleeps(1 << 30);
    EXPECT_EQ(evalint("mapsleepran"), 1);
    EXPECT_TRUE(outsideentities.empty());
    EXPECT_EQ(undocount(), 0);
    EXPECT_EQ(redocount(), 0);
    EXPECT_EQ(currentmapcrc(), 0u);
    EXPECT_EQ(entitycount(), 0);
    EXPECT_FALSE(anyentselected());
}

TEST_F(WorldState, OctantEmptyLooksThroughChildren)
{
    newworld(10);
    EXPECT_TRUE(octantempty(octreeroot[0]));
    ASSERT_TRUE(buildworld("node 0 0 0 8 empty"));
    EXPECT_NE(octreeroot[0].childblock, nullptr);
    EXPECT_TRUE(octantempty(octreeroot[0]));
    ASSERT_TRUE(buildworld("node 8 0 0 8 push 0 2"));
    EXPECT_FALSE(octantempty(octreeroot[0]));
}
