// Pairing of entities that work together: a spotlight and its light, and
// the game's entities that attach to one another.
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/gamehooks/gamehooks.h"

// Pairs are mutual: attachnearest clears both sides of an old link, then points the entity and its
// nearest free partner at each other if they lie within attachradius. reattachall runs this over
// the whole list.
INTVAR(attachradius, 1, 100, 1000);

void attachnearest(worldentity &e)
{
    if(e.type != ET_SPOTLIGHT && !(e.type >= ET_GAMESPECIFIC && entattaches(e))) return;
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
        // Taken partners are skipped, so list order decides who gets a contested one. At equal
        // distance the lower index wins.
        if(c.attached || &c == &e) continue;
        if(e.type == ET_SPOTLIGHT ? c.type != ET_LIGHT : !entattachtarget(e, c)) continue;
        float dist = e.o.dist(c.o);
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
    for(int i = 0; i < ents.length(); i++) attachnearest(*ents[i]);
}
