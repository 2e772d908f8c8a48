// Material names as scripts and texture lines write them, and the
// description of a whole material value.
#include "engine/surface/surface.h"

#include "foundation/tools.h"

#include <cstring>

// Text and material values are converted both ways here: materialbyname looks up one name in this
// table, while describematerial spells out a whole value from its bit fields without using the
// table. A bare name and its form with a 1 share the first variant's id, so the digit in a name is
// one more than the low two bits hold.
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

const char *describematerial(int mat, const char *separator)
{
    // The buffer is shared by all calls, so a caller that needs two descriptions at once must copy
    // the first.
    static textbuf desc;
    desc[0] = '\0';
    auto add = [&](const char *name)
    {
        if(desc[0]) appendtext(desc, separator);
        appendtext(desc, name);
    };
    // The volume with its variant, then the clip kind, then the flags.
    static const char *const volumes[8] = { nullptr, "water", "lava", "glass", nullptr, nullptr, nullptr, nullptr };
    if(const char *volume = volumes[(mat & MATF_VOLUME) >> 2])
    {
        textbuf name;
        // MAT_WATER + 2 has 2 in its low bits and becomes water3; variant 0 stays plain water.
        if(mat & 3) formatbuf(name, "%s%d", volume, (mat & 3) + 1);
        else copytext(name, volume);
        add(name);
    }
    static const char *const clips[8] = { nullptr, "noclip", "clip", "gameclip", nullptr, nullptr, nullptr, nullptr };
    if(const char *clip = clips[(mat & MATF_CLIP) >> 5]) add(clip);
    if(mat & MAT_DEATH) add("death");
    if(mat & MAT_ALPHA) add("alpha");
    return desc;
}
