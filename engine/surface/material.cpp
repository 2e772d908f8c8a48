// The materials module's settings: merging of material surfaces, the
// editor's material view, the glass colours (map settings) and the
// environment-map switches of glass and waterfalls.
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

// Merged and unmerged surfaces never mix: a change rebuilds them all.
INTVARFN(optmats, 0, 1, 1, 0, { rebuildgeometry(false); });
INTVARF(showmat, 0, 1, 1, IDF_PERSISTENT);

namespace
{
struct glasstint
{
    int colour;
    uchar bytes[3];
};
glasstint glasstints[4];

// A colour of 0 is not black glass but the plain blue.
template<int variant> void glasschanged()
{
    glasstint &g = glasstints[variant];
    if(!g.colour) g.colour = 0x2080FF;
    g.bytes[0] = uchar((g.colour >> 16) & 0xFF);
    g.bytes[1] = uchar((g.colour >> 8) & 0xFF);
    g.bytes[2] = uchar(g.colour & 0xFF);
}

int registerglass(const char *name, int variant, void (*changed)())
{
    glasstint &g = glasstints[variant];
    g.colour = registerintvar(name, 0, 0x2080C0, 0xFFFFFF, &g.colour, changed, IDF_OVERRIDE | IDF_HEX);
    g.bytes[0] = 0x20;
    g.bytes[1] = 0x80;
    g.bytes[2] = 0xC0;
    return g.colour;
}
int glassregistered[4] = {
    registerglass("glasscolour", 0, glasschanged<0>), registerglass("glass2colour", 1, glasschanged<1>),
    registerglass("glass3colour", 2, glasschanged<2>), registerglass("glass4colour", 3, glasschanged<3>) };
}

INTVARF(glassenv, 0, 1, 1, IDF_PERSISTENT);
// The water shaders are claimed again only when they were claimed before.
INTVARFN(waterfallenv, 0, 1, 1, IDF_PERSISTENT, { claimwatershaders(false); });

const uchar *getglasscolour(int mat) { return glasstints[mat & 3].bytes; }
int getglasscolourvalue(int mat) { return glasstints[mat & 3].colour; }
