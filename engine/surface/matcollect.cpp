// Material surfaces for the geometry build. Until the material renderer
// lands nothing draws them, so no node contributes a surface and merging
// keeps the list as it is.
#include "engine/surface/surface.h"

void collectmatsurfaces(cube &c, const ivec3 &origin, int size, growarray<matsurface> &list)
{
    (void)c; (void)origin; (void)size; (void)list;
}

int mergematsurfs(matsurface *list, int count)
{
    (void)list;
    return count;
}
