// Material names as scripts and texture lines write them.
#include "engine/surface/surface.h"

#include <cstring>

static const struct { const char *name; int id; } materialnames[] =
{
    { "air", MAT_AIR },
    { "water", MAT_WATER }, { "water1", MAT_WATER }, { "water2", MAT_WATER + 1 }, { "water3", MAT_WATER + 2 },
    { "water4", MAT_WATER + 3 },
    { "glass", MAT_GLASS }, { "glass1", MAT_GLASS }, { "glass2", MAT_GLASS + 1 }, { "glass3", MAT_GLASS + 2 },
    { "glass4", MAT_GLASS + 3 },
    { "lava", MAT_LAVA }, { "lava1", MAT_LAVA }, { "lava2", MAT_LAVA + 1 }, { "lava3", MAT_LAVA + 2 },
    { "lava4", MAT_LAVA + 3 },
    { "clip", MAT_CLIP }, { "noclip", MAT_NOCLIP }, { "gameclip", MAT_GAMECLIP }, { "death", MAT_DEATH },
    { "alpha", MAT_ALPHA }
};

int materialbyname(const char *name)
{
    for(const auto &m : materialnames) if(!strcmp(m.name, name)) return m.id;
    return -1;
}
