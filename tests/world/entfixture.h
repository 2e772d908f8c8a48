// Shared set-up of the world state and entity tests: a fresh 1024 world in
// edit mode with entity editing on, an empty entity list and selection, and
// the local player at a known place.
#pragma once

#include "engine/world/world.h"
#include "engine/map/map.h"
#include "engine/physics/physics.h"
#include "engine/editor/editor.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

inline void PrintTo(const vec3 &v, std::ostream *os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }

inline void resetentitystate()
{
    entcancel();
    focusent = hoverent = hoverorient = lastundohover = -1;
    entloopdepth = 0;
    undopending = dragstarting = true;
    freeslotstart = 0;
    lastspawnpick = -1;
}

struct worldfixture : ::testing::Test
{
    void SetUp() override
    {
        initscript();
        createlocalplayer();
        blankmap(10, true, nullptr, false);
        // A new map in a local game spawns the player at a start: it is put
        // out of the way afterwards.
        player1->position = vec3(512, 512, 600);
        player1->yaw = player1->pitch = player1->roll = 0;
        editing = 1;
        setintvar("entediting", 1);
        setintvar("entdrop", 2);
        setintvar("entselsnap", 0);
        setintvar("octaentsize", 128);
        setintvar("entselradius", 2);
        editsel = selinfo { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(1, 1, 1), 8, 0 };
        resetentitystate();
    }
    void TearDown() override
    {
        clearmapstate();
        editing = 0;
        setintvar("entediting", 0);
        // Entering edit mode made the player an editor.
        player1->state = CS_ALIVE;
    }

    // A linked entity appended to the list.
    static int addent(int type, const vec3 &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        int index = entitycount();
        worldentity *e = addmapentity(false, o, type, a1, a2, a3, a4, a5, index);
        EXPECT_NE(e, nullptr);
        if(e) linkentity(LINK_ADD, index, *e);
        return index;
    }
    static worldentity &ent(int i) { return *entityat(i); }
    static std::string lastline() { return numconsolelines() ? getconsoleline(0).text : ""; }
    static void run(const char *text) { evalint(text); }
};
