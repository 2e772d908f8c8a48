// World state. For now only the size of the world and the node-entity hook
// that freeing nodes calls; map management and the entity store come later.
#include "engine/world.h"
#include "engine/octree.h"

int mapscale = 0, mapsize = 0;

int getmapsize() { return mapsize; }

// No entity is linked into the octree yet, so a node has no lists to drop.
void dropnodeentities(cube &c)
{
    if(c.extension) c.extension->entities = nullptr;
}
