// Stored lightmaps and face surfaces: the least the map files need until
// lighting lands. Pages are kept as the file gave them.
#include "engine/light/light.h"
#include "engine/world/world.h"
#include "foundation/stream.h"

ownedarray<lightmappage> lightmaps;

void resetlightmaps(bool) { lightmaps.deletecontents(); }

void takelightmaps(growarray<lightmappage *> &pages)
{
    resetlightmaps(true);
    lightmaps = static_cast<growarray<lightmappage *> &&>(pages);
}

void setsurfaces(cube &c, const facesurface *surfs, const facevert *verts, int count)
{
    cubeextra *ext = reservecubeextra(c, count, false);
    memcpy(ext->facesurfaces, surfs, sizeof(ext->facesurfaces));
    if(count) memcpy(ext->facevertices(), verts, size_t(count) * sizeof(facevert));
}

void fixlightmapslots() {}
void fixblendsurfaces() {}

