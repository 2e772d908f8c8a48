// Spawn placement at player starts.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "foundation/random.h"

// Puts a body at the given start, or at one picked by random steps, then tries further starts
// until one takes it. This index carries the last random pick into the next call.
int lastspawnpick = -1;

static void putat(physbody &body, const worldentity &e)
{
    body.position = e.o;
    body.yaw = float(e.attr1);
}

void placeatstart(physbody &body, int start, int tag)
{
    int pick = start;
    if(start < 0)
    {
        // The remainder 0 to 9 becomes 1 to 10 steps: 13 gives 3, so four steps on from the last
        // pick.
        int r = int((nextrandom() & 0xFFFFFF) % 10) + 1;
        for(int i = 0; i < r; i++) lastspawnpick = nextentityoftype(ET_PLAYERSTART, lastspawnpick + 1, -1, tag);
        pick = lastspawnpick;
    }
    worldentity *first = entityat(pick);
    if(!first)
    {
        body.position = vec3(mapsize / 2, mapsize / 2, mapsize / 2 + 1);
        placeentity(body, false);
        return;
    }
    body.pitch = body.roll = 0;
    for(int attempt = pick;;)
    {
        worldentity *e = entityat(attempt);
        if(!e) break;
        putat(body, *e);
        if(placeentity(body, true)) return;
        attempt = nextentityoftype(ET_PLAYERSTART, attempt + 1, -1, tag);
        // A given start that is no admitted player start may find none at all.
        if(attempt < 0 || attempt == pick) break;
    }
    // The failed tries left the body at the last start tried, so it returns to the first.
    putat(body, *first);
    placeentity(body, false);
}
