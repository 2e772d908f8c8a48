// Water and lava: the switches of the water drawing and its views, the
// colours, fog distances and specular strengths of the four variants of each
// (map settings).
#include "engine/surface/surface.h"
#include "engine/view/view.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

// Settings whose change releases the views' textures and claims the shaders
// the new settings need.
static void waterviewschanged()
{
    cleanupreflections();
    claimwatershaders(false);
}

// Registered in this order; the variant settings follow vertwater and reflectdist.
INTVARFN(waterreflect, 0, 1, 1, IDF_PERSISTENT, { waterviewschanged(); });
INTVARFN(waterrefract, 0, 1, 1, IDF_PERSISTENT, { waterviewschanged(); });
INTVARFN(waterenvmap, 0, 1, 1, IDF_PERSISTENT, { waterviewschanged(); });
INTVARFN(waterfallrefract, 0, 0, 1, IDF_PERSISTENT, { waterviewschanged(); });
INTVARF(watersubdiv, 0, 2, 3, IDF_PERSISTENT);
INTVARF(waterlod, 0, 1, 3, IDF_PERSISTENT);
// Tops merge differently with and without tessellated water.
INTVARFN(vertwater, 0, 1, 1, IDF_PERSISTENT, { rebuildgeometry(false); });
// The water views' map-model distance is the view's (view.h), set here with
// the other water settings.
[[maybe_unused]] static int reflectdistdefault = registerintvar("reflectdist", 0, 2000, 10000, &reflectdist, nullptr, IDF_PERSISTENT);

namespace
{
struct watervariant
{
    int colour, fog, spec, fallcolour;
    uchar bytes[3], fallbytes[3];
};
struct lavavariant
{
    int colour, fog;
    uchar bytes[3];
};
watervariant watervariants[4];
lavavariant lavavariants[4];

enum { WATERCOLOUR = 0x144650, LAVACOLOUR = 0xFF4000 };

void splitcolour(int colour, uchar bytes[3])
{
    bytes[0] = uchar((colour >> 16) & 0xFF);
    bytes[1] = uchar((colour >> 8) & 0xFF);
    bytes[2] = uchar(colour & 0xFF);
}

// A water or lava colour is never black: 0 gives the default back. A
// waterfall colour of 0 stays: that variant's falls take its water colour.
template<int v> void watercolourchanged()
{
    watervariant &w = watervariants[v];
    if(!w.colour) w.colour = WATERCOLOUR;
    splitcolour(w.colour, w.bytes);
}
template<int v> void fallcolourchanged() { splitcolour(watervariants[v].fallcolour, watervariants[v].fallbytes); }
template<int v> void lavacolourchanged()
{
    lavavariant &l = lavavariants[v];
    if(!l.colour) l.colour = LAVACOLOUR;
    splitcolour(l.colour, l.bytes);
}

const int MAPCOLOUR = IDF_OVERRIDE | IDF_HEX;

template<int v> bool registerwater(const char *colour, const char *fog, const char *spec, const char *fall)
{
    watervariant &w = watervariants[v];
    w.colour = registerintvar(colour, 0, WATERCOLOUR, 0xFFFFFF, &w.colour, watercolourchanged<v>, MAPCOLOUR);
    w.fog = registerintvar(fog, 0, 150, 10000, &w.fog, nullptr, IDF_OVERRIDE);
    w.spec = registerintvar(spec, 0, 150, 1000, &w.spec, nullptr, IDF_OVERRIDE);
    w.fallcolour = registerintvar(fall, 0, 0, 0xFFFFFF, &w.fallcolour, fallcolourchanged<v>, MAPCOLOUR);
    splitcolour(w.colour, w.bytes);
    splitcolour(w.fallcolour, w.fallbytes);
    return true;
}
template<int v> bool registerlava(const char *colour, const char *fog)
{
    lavavariant &l = lavavariants[v];
    l.colour = registerintvar(colour, 0, LAVACOLOUR, 0xFFFFFF, &l.colour, lavacolourchanged<v>, MAPCOLOUR);
    l.fog = registerintvar(fog, 0, 50, 10000, &l.fog, nullptr, IDF_OVERRIDE);
    splitcolour(l.colour, l.bytes);
    return true;
}
const bool variantsregistered[8] = {
    registerwater<0>("watercolour", "waterfog", "waterspec", "waterfallcolour"),
    registerwater<1>("water2colour", "water2fog", "water2spec", "water2fallcolour"),
    registerwater<2>("water3colour", "water3fog", "water3spec", "water3fallcolour"),
    registerwater<3>("water4colour", "water4fog", "water4spec", "water4fallcolour"),
    registerlava<0>("lavacolour", "lavafog"),
    registerlava<1>("lava2colour", "lava2fog"),
    registerlava<2>("lava3colour", "lava3fog"),
    registerlava<3>("lava4colour", "lava4fog"),
};
}

INTVARF(oqwater, 0, 2, 2, 0);
INTVARFN(waterfade, 0, 1, 1, IDF_PERSISTENT, { waterviewschanged(); });
INTVARFN(reflectsize, 6, 8, 10, IDF_PERSISTENT, { cleanupreflections(); });
INTVARF(maxreflect, 1, 1, 8, IDF_PERSISTENT);
INTVARF(maskreflect, 0, 2, 16, 0);
INTVARF(reflectscissor, 0, 1, 1, 0);
INTVARF(reflectvfc, 0, 1, 1, 0);
INTVARF(refractclear, 0, 0, 1, IDF_OVERRIDE);

const uchar *getwatercolour(int mat) { return watervariants[mat & 3].bytes; }
const uchar *getwaterfallcolour(int mat) { return watervariants[mat & 3].fallbytes; }
int getwaterfog(int mat) { return watervariants[mat & 3].fog; }
int getwaterspec(int mat) { return watervariants[mat & 3].spec; }
const uchar *getlavacolour(int mat) { return lavavariants[mat & 3].bytes; }
int getlavafog(int mat) { return lavavariants[mat & 3].fog; }
int getwatercolourvalue(int mat) { return watervariants[mat & 3].colour; }
int getwaterfallcolourvalue(int mat) { return watervariants[mat & 3].fallcolour; }
int getlavacolourvalue(int mat) { return lavavariants[mat & 3].colour; }

// Reflection slots taken into use by this frame's gathering.
int reflectionplanes = 0;

