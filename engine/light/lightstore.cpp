// Stored lightmaps: the least the map files need until
// lighting lands. Pages are kept as the file gave them.
#include "engine/light/lightmapsimpl.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

ownedarray<lightmappage> lightmaps;

void resetlightmaps(bool freeworkers)
{
    cleanuplightmaps();
    while(!lightmaps.empty()) delete lightmaps.pop();
    clearlightmapshare();
    lightmappagesfull = false;
    clearlightcache(-1);
    if(freeworkers) while(!lightworkers.empty()) deletelightworker(lightworkers.pop());
}

void takelightmaps(growarray<lightmappage *> &pages)
{
    resetlightmaps(true);
    lightmaps = static_cast<growarray<lightmappage *> &&>(pages);
    closelightmappages();
}
