// Lightmaps and face surfaces. For now only the default surfaces that new
// leaves get.
#include "engine/light/light.h"
#include "engine/world/world.h"

void defaultsurfaces(cube &c)
{
    cubeextra *ext = c.extension ? c.extension : reservecubeextra(c, 0);
    for(int o = 0; o < 6; o++) ext->facesurfaces[o] = makesurface(SURFACE_DEFAULT);
}

void cleanuplightmaps() {}
void restorelightmaps() {}
