// The map-model slots: the list of model names that the map's configuration
// declares, indexed by the slot numbers of map-model entities, each keeping
// its model once loaded so that drawing, collision and rays need no name
// lookup. The list lives across maps; a map's configuration cuts it back
// with mapmodelreset before declaring its own.
#include "engine/model/modelimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

static growarray<mapmodelentry> mapmodels;

mapmodelentry *mapmodelslot(int n)
{
    return n >= 0 && n < mapmodels.length() ? &mapmodels[n] : nullptr;
}

int nummapmodelslots() { return mapmodels.length(); }

void forgetslotmodel(model *m)
{
    for(mapmodelentry &slot : mapmodels)
        if(!m || slot.m == m) slot.m = nullptr;
}

static void addmapmodel(const char *name)
{
    mapmodelentry &slot = mapmodels.add();
    copytext(slot.name, name);
}

static void mmodel(char *name) { addmapmodel(name); }
SCRIPTCOMMAND("mmodel", "s", mmodel);

// The older form: only the first name counts.
static void mapmodel(int *, int *, int *, char *name, char *) { addmapmodel(name); }
SCRIPTCOMMAND("mapmodel", "iiiss", mapmodel);

// The map's own settings may always cut the list; anyone else only when
// editing is allowed. The models stay registered.
static void mapmodelreset(int *n)
{
    if(!(scriptflags & SCRIPT_OVERRIDING) && !checkedittoggle()) return;
    mapmodels.shrink(clampvalue(*n, 0, mapmodels.length()));
}
SCRIPTCOMMAND("mapmodelreset", "i", mapmodelreset);

static void mapmodelname(int *n)
{
    mapmodelentry *slot = mapmodelslot(*n);
    resultcopy(slot ? slot->name : "");
}
SCRIPTCOMMAND("mapmodelname", "i", mapmodelname);

static void nummapmodels() { resultint(mapmodels.length()); }
SCRIPTCOMMAND("nummapmodels", "", nummapmodels);

void preloadmapmodels(bool msg, bool buildtrees)
{
    // The slots in order of first use.
    growarray<int> used;
    for(worldentity *e : mapentities())
    {
        if(!e || e->type != ET_MAPMODEL || e->attr2 < 0) continue;
        bool seen = false;
        for(int slot : used)
            if(slot == e->attr2) seen = true;
        if(!seen) used.add(e->attr2);
    }
    for(int k = 0; k < used.length(); k++)
    {
        loadprogress = float(k + 1) / used.length();
        mapmodelentry *slot = mapmodelslot(used[k]);
        if(!slot)
        {
            if(msg) consoleprint(CON_WARN, "could not find map model: %d", used[k]);
            continue;
        }
        if(slot->name[0] && !modelbyname(nullptr, used[k], msg))
        {
            if(msg) consoleprint(CON_WARN, "could not load model: %s", slot->name);
            continue;
        }
        if(!slot->m) continue;
        if(buildtrees) slot->m->needtritree();
        slot->m->warmmeshes();
    }
    loadprogress = 0;
}
