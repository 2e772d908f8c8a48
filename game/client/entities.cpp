// The game's map entities: the least the engine's entity store needs until
// the game lands. The game has no entity types of its own yet, so every
// hook answers for the engine's types only.
#include "game/client/client.h"
#include "engine/world/world.h"

static ownedarray<worldentity> ents;

growarray<worldentity *> &mapentities() { return ents; }

worldentity *newmapentity()
{
    return new worldentity;
}

void freemapentity(worldentity *e) { delete e; }

void clearmapentities()
{
    for(int i = 0; i < ents.length(); i++) freemapentity(ents[i]);
    ents.clear();
}

const char *enttypename(int type)
{
    static const char *const names[] = { "none?", "light", "mapmodel", "playerstart", "envmap", "particles", "sound", "spotlight" };
    return type >= 0 && type < int(sizeof(names) / sizeof(names[0])) ? names[type] : "";
}

bool entattaches(const worldentity &) { return false; }
bool entattachtarget(const worldentity &, const worldentity &) { return false; }
void orientnewentity(worldentity &) {}
bool describegameentity(const worldentity &, char *) { return false; }
const char *entinfotext(const worldentity &) { return ""; }
const char *entmodelname(const worldentity &) { return nullptr; }
// Until the game's own entities land every one rests 4 above the floor.
float entdropheight(const worldentity &) { return 4; }
void drawentityguides(const worldentity &, bool) {}
void onentityedit(int, bool) {}
// No trigger animates a map model until the game's triggers land.
void mapmodelanim(const worldentity &, int &, int &) {}

static textbuf mapname = "";
const char *curmapname() { return mapname; }
void setcurmapname(const char *name) { copytext(mapname, name ? name : "", sizeof(mapname)); }

// Items, quad damage and the map's triggers arrive with the game's entities.
void quadcountdown(int, playerent *) {}
void touchmapitems(playerent *) {}
void checktriggers() {}
