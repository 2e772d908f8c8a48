// The map's life between files: the reset of every per-map state, and
// making, doubling and halving the world.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/light/light.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/gui/gui.h"
#include "engine/net/net.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"
#include "engine/effects/effects.h"

#include <algorithm>

STRINGVARF(maptitle, "Untitled Map by Unknown", IDF_OVERRIDE);

void (*resetmapsoundshook)() = nullptr;
void (*precachemapsoundshook)() = nullptr;

void clearmapstate()
{
    restoreoverrides();
    if(resetmapsoundshook) resetmapsoundshook();
    cleanupreflections();
    emptyblendmap();
    resetlightmaps(true);
    clearpvs();
    dropallslots();
    clearparticles();
    cleardecals();
    dropsleeps(true);
    cancelsel();
    trimundos(0);
    droppendingrebuild();
    clearmapcrc();
    clearmapentities();
    outsideentities.clear();
}

void announcemapstart(const char *name) { onmapload(name); }

bool blankmap(int scale, bool force, const char *name, bool runmapsettings)
{
    if(!force && !editing)
    {
        consoleprint(CON_ERROR, "newmap only allowed in edit mode");
        return false;
    }
    clearmapstate();
    setintvar("mapscale", clampvalue(scale, int(MINMAPSCALE), int(MAXMAPSCALE)), true, false);
    setintvar("mapsize", 1 << mapscale, true, false);
    clearrecenttextures();
    blankoctree();
    leavemainmenu();
    if(runmapsettings)
    {
        scriptflags |= SCRIPT_OVERRIDING;
        runscriptfile("data/default_map_settings.cfg", false);
        scriptflags &= ~SCRIPT_OVERRIDING;
    }
    restorelightmaps();
    rebuildgeometry(true);
    announcemapstart(name);
    return true;
}

// Unlinks the entities outside the world before it changes size; the rebuild
// that follows links them again.
static void unlinkoutsideentities()
{
    while(!outsideentities.empty())
    {
        int i = outsideentities.last();
        worldentity *e = entityat(i);
        if(e) linkentity(LINK_UPDATEVA, i, *e);
        // A stale index (or one whose entity would not unlink) must not stay.
        if(!outsideentities.empty() && outsideentities.last() == i) outsideentities.drop();
    }
}

bool enlargeworld(bool force)
{
    if(!force && !editing)
    {
        consoleprint(CON_ERROR, "mapenlarge only allowed in edit mode");
        return false;
    }
    if(mapsize > 65535) return false;
    if(!worldroomfor(enlargegrowth(), !force)) return false;
    unlinkoutsideentities();
    enlargeoctree();
    growblendmap();
    rebuildgeometry(false);
    return true;
}

bool runmapreset(int size)
{
    if(size >= 0) return blankmap(size, true, nullptr, true);
    return enlargeworld(true);
}

// The player's own new or larger world, come back from the server, runs
// as a received one does.
static bool hookmapreset()
{
    runmapresethook = [](int size) { runmapreset(size); };
    return true;
}
[[maybe_unused]] static bool mapresethooked = hookmapreset();

void shrinkworld()
{
    if(editdenied(true, true)) return;
    if((nompedit && blockinmultiplayer(true)) || editwaitrefuses()) return;
    if(mapsize <= 1024) return;
    int kept = -1;
    for(int i = 0; i < 8; i++)
    {
        if(octantempty(octreeroot[i])) continue;
        if(kept >= 0) return;
        kept = i;
    }
    if(kept < 0) return;
    unlinkoutsideentities();
    cube &c = octreeroot[kept];
    if(!c.childblock) splitcube(c, false, false);
    cube *block = c.childblock;
    c.childblock = nullptr;
    freechildren(octreeroot);
    octreeroot = block;
    mapscale--;
    mapsize /= 2;
    vec3 offset(float((kept & 1) * mapsize), float(((kept & 2) >> 1) * mapsize), float(((kept & 4) >> 2) * mapsize));
    growarray<worldentity *> &ents = mapentities();
    for(int i = 0; i < ents.length(); i++) ents[i]->o -= offset;
    cropblendmap(kept);
    rebuildgeometry(false);
    consoleinfo("shrunk map to size %d", mapscale);
}

// A new or larger world changes the whole world: in a multiplayer game it
// runs when the server sends it back (wholeworldeditgoes), on every client
// at the same point of the server's order; the command checks what it can
// first. Offline, newmap starts a local coop edit game with it.
static editop mapresetop(int size)
{
    editop e = { EDITOP_MAPRESET, { 0, 0, 0, 0, 0, ivec3(0, 0, 0), ivec3(0, 0, 0), 1, 0 }, { size, 0, 0 } };
    return e;
}
static void newmapcmd(int *scale)
{
    if(!isonline(false, true))
    {
        requesteditmap("");
        if(blankmap(*scale, true, nullptr, true)) sendnewmap(*scale > 0 ? *scale : 0);
        return;
    }
    if(!editing)
    {
        consoleprint(CON_ERROR, "newmap only allowed in edit mode");
        return;
    }
    int size = *scale > 0 ? *scale : 0;
    if(wholeworldeditgoes(mapresetop(size))) runmapreset(size);
}
SCRIPTCOMMAND("newmap", "i", newmapcmd);

static void mapenlargecmd()
{
    if(!editing)
    {
        consoleprint(CON_ERROR, "mapenlarge only allowed in edit mode");
        return;
    }
    if(mapsize > 65535 || !worldroomfor(enlargegrowth(), true)) return;
    if(wholeworldeditgoes(mapresetop(-1))) runmapreset(-1);
}
SCRIPTCOMMAND("mapenlarge", "", mapenlargecmd);
SCRIPTCOMMAND("shrinkmap", "", shrinkworld);

static void mapnamecmd() { resultcopy(curmapname()); }
SCRIPTCOMMAND("mapname", "", mapnamecmd);
