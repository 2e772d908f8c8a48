// World state. For now only the size of the world and the node-entity hook
// that freeing nodes calls; map management and the entity store come later.
#include "engine/world/world.h"
#include "engine/script/script.h"

INTVARF(mapversion, 1, 33, 0, IDF_OVERRIDE);
INTVARF(mapscale, 1, 0, 0, IDF_OVERRIDE);
INTVARF(mapsize, 1, 0, 0, IDF_OVERRIDE);
STRINGVARF(maptitle, "Untitled Map by Unknown", IDF_OVERRIDE);

int getmapsize() { return mapsize; }

// No entity is linked into the octree yet, so a node has no lists to drop.
void dropnodeentities(cube &c)
{
    if(c.extension) c.extension->entities = nullptr;
}

// The least of a new map until map management lands: an empty octree of the
// asked size. No per-map state exists yet to clear, and no game to tell.
bool blankmap(int scale, bool force, const char *name, bool runmapsettings)
{
    if(scale < 10) scale = 10;
    if(scale > 16) scale = 16;
    if(octreeroot) freechildren(octreeroot);
    octreeroot = newchildren(FACE_EMPTY, 0);
    mapscale = scale;
    mapsize = 1 << scale;
    return true;
}
