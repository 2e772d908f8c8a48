// What physics tells the game: jumps, landings, liquids and deaths by falling.
// Until the sounds and the suicide land, the reports are kept for whoever
// looks (the tests).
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

void killself(physbody *body) { addphysicsreport({ body, false, 0, 0, 0, true }); }

// Gibs and their blood arrive with the game's bouncers.
void bouncesplat(physbody *, const vec3 &) {}
