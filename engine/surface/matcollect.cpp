// Material surfaces for the geometry build. Until the material renderer
// lands a volume material (water, lava, glass) shows one surface, the top of
// its node, and merging keeps the list as it is.
#include "engine/surface/surface.h"
#include "engine/world/world.h"

void collectmatsurfaces(cube &c, const ivec3 &origin, int size, growarray<matsurface> &list)
{
    if(!(c.material & MATF_VOLUME)) return;
    matsurface &m = list.add();
    m.o = ivec3(origin.x, origin.y, origin.z + size);
    m.csize = m.rsize = ushort(size);
    m.material = c.material;
    m.orient = 5;
}

int mergematsurfs(matsurface *list, int count)
{
    (void)list;
    return count;
}
