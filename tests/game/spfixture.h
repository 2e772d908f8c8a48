// The set-up shared by the single-player tests: a room of solid rock built
// from a world description, and a fresh game in it with the player placed.
#pragma once

#include "gamefixture.h"
#include "worldbuilder.h"
#include "collisionworld.h"
#include "engine/physics/physics.h"
#include "foundation/random.h"

struct spfixture : gamefixture
{
    // Builds the world and readies it for collisions.
    static void buildroom(const char *world)
    {
        ASSERT_TRUE(worldbuilt(world));
        markcollisionfaces();
        resetclipcache();
    }
    // No map entities, random numbers seeded, 5 ms physics steps, the player at pos.
    void startsp(const vec3 &pos)
    {
        gamefixture::SetUp();
        clearmapentities();
        resetentcache();
        seedrandom(66);
        physicssteps = 0;
        physicssteptime = 5;
        player1->position = pos;
        player1->resetinterp();
        player1->health = 100;
    }
};
