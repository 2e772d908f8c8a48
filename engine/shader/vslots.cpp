// Texture variants: the least the map files need until the texture slots
// land. The list holds what a map's vslot section gave, by index.
#include "engine/shader/shader.h"

ownedarray<vslot> vslots;

void dropallslots()
{
    vslots.deletecontents();
}

void takevslots(growarray<vslot *> &list)
{
    dropallslots();
    vslots = static_cast<growarray<vslot *> &&>(list);
}
