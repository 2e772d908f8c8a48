// Bots and their waypoints: what the rest of the game asks of them.
// Only the places-to-avoid service exists so far; the waypoint list stays
// empty until waypoints are dropped, loaded or linked.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

struct physbody;
struct playerent;

// A point bots can walk to.
struct waypoint
{
    vec3 o;
};
extern growarray<waypoint> waypoints;

// A bot's places to avoid: waypoints, each with what put it there (none for
// projectiles) and the height below which it is dangerous.
struct avoidset
{
    struct entry
    {
        const physbody *owner;
        float height;
        int waypoint;
    };
    growarray<entry> entries;
};

// Adds every waypoint within radius of centre to the set, with that owner
// and height.
void avoidwaypointsnear(avoidset &avoid, const physbody *owner, float height, const vec3 &centre, float radius);

// An item came back at that entity index: bots may go for it. Bots do not
// plan their way to items yet; nothing happens.
void botnoticeitem(int index);
// A player spawned: its bot state starts afresh. Bots keep no state across
// lives yet; nothing happens.
void resetbotonspawn(playerent *d);
