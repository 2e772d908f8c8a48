// Material names as scripts and texture lines write them, and the
// description of a whole material value for the editor's HUD.
#include "engine/world/world.h"

#include "foundation/tools.h"

#include <cstring>

// Searched in this order: the plain name of a variant comes before its "1"
// alias, so naming a value gives the plain name.
static const struct { const char *name; ushort id; } materialnames[] =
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

const char *materialname(int mat)
{
    for(const auto &m : materialnames) if(m.id == mat) return m.name;
    return nullptr;
}

ushort knownmaterial(int mat)
{
    mat &= 0x7FF;
    if((mat & MATF_VOLUME) > MAT_GLASS) mat &= ~(MATF_VOLUME | MATF_VARIANT);
    return ushort(mat);
}

int materialbyname(const char *name)
{
    for(const auto &m : materialnames) if(!strcmp(m.name, name)) return m.id;
    return -1;
}

const char *describematerial(int mat, const char *prefix)
{
    static textbuf desc;
    desc[0] = '\0';
    // The volume with its variant, then the clip kind, death and alpha; a
    // part without a name (volume 16, clip kind 128, ...) is left out.
    static const int parts[4] = { MATF_VOLUME | MATF_VARIANT, MATF_CLIP, MAT_DEATH, MAT_ALPHA };
    for(int mask : parts)
    {
        int part = mat & mask;
        if(!part) continue;
        const char *name = materialname(part);
        if(!name) continue;
        appendtext(desc, desc[0] ? ", " : prefix);
        appendtext(desc, name);
    }
    return desc;
}
