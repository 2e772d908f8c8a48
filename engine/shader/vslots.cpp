// Texture variants: the least the map files need until the texture slots
// land. The list holds what a map's vslot section gave, by index.
#include "engine/shader/shader.h"

growarray<vslot *> vslots;

static chaintable<const char *, char *> paramnames(256);

const char *internparamname(const char *name)
{
    char **found = paramnames.find(name);
    if(found) return *found;
    char *copy = dupstring(name);
    paramnames.access(copy, copy);
    return copy;
}

void dropallslots()
{
    vslots.deletecontents();
}

void takevslots(growarray<vslot *> &list)
{
    dropallslots();
    vslots = static_cast<growarray<vslot *> &&>(list);
}
