// Spawn placement at player starts, pairing of entities that work together,
// and the position the editor moves the player to.
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/editor/editor.h"
#include "engine/physics/physics.h"
#include "foundation/random.h"
#include "engine/gamehooks/gamehooks.h"

INTVAR(attachradius, 1, 100, 1000);
// Kept between calls, so the next spawn searches on from the last start; -1 begins at entity 0.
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
        // Advances 1 to 10 matching starts, wrapping. With starts 2, 5 and 9, a last pick of 2 and
        // r = 4, the picks run 5, 9, 2, 5.
        int r = int((nextrandom() & 0xFFFFFF) % 10) + 1;
        for(int i = 0; i < r; i++) lastspawnpick = nextentityoftype(ET_PLAYERSTART, lastspawnpick + 1, -1, tag);
        pick = lastspawnpick;
    }
    worldentity *first = entityat(pick);
    // Without any start the body goes to the middle of the map, one unit above half height: (512,
    // 512, 513) at size 1024.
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
    // Every start tried was refused, so the body goes to the first pick with the check off.
    putat(body, *first);
    placeentity(body, false);
}

void attachnearest(worldentity &e)
{
    if(e.type != ET_SPOTLIGHT && !(e.type >= ET_GAMESPECIFIC && entattaches(e))) return;
    // Both ends are cleared before the search, so the old partner counts as free and can be chosen
    // again.
    if(e.attached)
    {
        e.attached->attached = nullptr;
        e.attached = nullptr;
    }
    growarray<worldentity *> &ents = mapentities();
    float best = 1e10f;
    worldentity *partner = nullptr;
    for(int i = 0; i < ents.length(); i++)
    {
        worldentity &c = *ents[i];
        if(c.attached || &c == &e) continue;
        if(e.type == ET_SPOTLIGHT ? c.type != ET_LIGHT : !entattachtarget(e, c)) continue;
        float dist = e.o.dist(c.o);
        // The strict comparison keeps the lower index when two candidates are equally near.
        if(dist < best)
        {
            best = dist;
            partner = &c;
        }
    }
    if(!partner || best > attachradius) return;
    e.attached = partner;
    partner->attached = &e;
}

void reattachall()
{
    growarray<worldentity *> &ents = mapentities();
    // Each entity chooses among the targets free at its turn, so the result depends on list order.
    for(int i = 0; i < ents.length(); i++) attachnearest(*ents[i]);
}

vec3 selectionpos()
{
    if(!entselection.empty())
    {
        // An index outside the entity list gives null and falls through to the hovered entity,
        // then to the block selection's origin.
        if(worldentity *e = entityat(entselection[0])) return e->o;
    }
    if(worldentity *e = entityat(hoverent)) return e->o;
    return vec3(editsel.o);
}
