// What physics tells the game: jumps, landings, liquids, deaths by falling
// and bodies running into each other.
// The reports are kept for whoever looks (the tests).
#include "game/client/client.h"

growarray<physicsreport> physicsreports;

enum { MAXPHYSICSREPORTS = 64 };

static void addphysicsreport(const physicsreport &r)
{
    if(physicsreports.length() >= MAXPHYSICSREPORTS) physicsreports.remove(0);
    physicsreports.add(r);
}

void physicsevent(physbody *body, bool local, int floorlevel, int liquidlevel, int material)
{
    addphysicsreport({ body, local, floorlevel, liquidlevel, material, false });
}

void notekillself(physbody *body) { addphysicsreport({ body, false, 0, 0, 0, true }); }

// Only monsters and movable objects keep the body they stand on; the game
// has neither yet.
void stackcollision(physbody *body, physbody *other, const vec3 &n)
{
    (void)body;
    (void)other;
    (void)n;
}
