// What physics tells the game: jumps, landings, liquids, deaths by falling
// and bodies running into each other; the sounds of the jumps, landings and
// splashes. The reports are kept for whoever looks (the tests).
#include "game/client/client.h"
#include "engine/world/world.h"

growarray<physicsreport> physicsreports;

enum { MAXPHYSICSREPORTS = 64 };

static void addphysicsreport(const physicsreport &r)
{
    if(physicsreports.length() >= MAXPHYSICSREPORTS) physicsreports.remove(0);
    physicsreports.add(r);
}

enum { SOUND_JUMP = 0, SOUND_LAND = 1, SOUND_SPLASHIN = 27, SOUND_SPLASHOUT = 28, SOUND_LAVAOUT = 65 };

// The player record of a body, when it is one of ours.
static playerent *knownplayer(const physbody *body)
{
    for(playerent *d : players) if(d == body) return d;
    return nullptr;
}

void physicsevent(physbody *body, bool local, int floorlevel, int liquidlevel, int material)
{
    addphysicsreport({ body, local, floorlevel, liquidlevel, material, false });
    // Only players and monsters are heard; movable objects and anything
    // else that moves make no sound.
    if(body->type != ENT_PLAYER && body->type != ENT_MONSTER) return;
    const vec3 *at = body == player1 ? nullptr : &body->position;
    bool lava = material == MAT_LAVA;
    if(liquidlevel < 0 && !lava) playgamesound(SOUND_SPLASHIN, at);
    else if(liquidlevel > 0) playgamesound(lava ? SOUND_LAVAOUT : SOUND_SPLASHOUT, at);
    if(!floorlevel) return;
    dynent *d = nullptr;
    if(body->type == ENT_MONSTER) d = static_cast<dynent *>(body);
    else
    {
        // Another client's player is heard through its own client's message.
        playerent *p = knownplayer(body);
        if(!p || (p != player1 && !p->botbrain)) return;
        d = p;
    }
    announcesound(floorlevel > 0 ? SOUND_JUMP : SOUND_LAND, d);
}

void notekillself(physbody *body) { addphysicsreport({ body, false, 0, 0, 0, true }); }

// Only monsters and movable objects keep the body they stand on, and only
// when they met it from above.
void stackcollision(physbody *body, physbody *other, const vec3 &n)
{
    if(n.z <= 0) return;
    dynent *under = static_cast<dynent *>(other);
    if(body->type == ENT_MONSTER) monsterstackedon(static_cast<monster *>(body), under);
    else if(body->type == ENT_MOVABLE) movablestackedon(static_cast<movable *>(body), under);
}
