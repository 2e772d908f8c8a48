// Water and lava: the colours and fog distances of their four variants (map
// settings), and the water passes of a frame. Water views and surfaces are not
// drawn yet; their passes only mark the frame's pass trace.
#include "engine/surface/surface.h"
#include "engine/render/render.h"
#include "engine/script/script.h"

namespace
{
// Colour (0xRRGGBB) and fog distance of one variant, kept as bytes for the fog.
struct liquidvariant
{
    int colour, fog;
    unsigned char bytes[3];
};
liquidvariant watervariants[4] = { { 0x144650, 150, {} }, { 0x144650, 150, {} }, { 0x144650, 150, {} }, { 0x144650, 150, {} } };
liquidvariant lavavariants[4] = { { 0xFF4000, 50, {} }, { 0xFF4000, 50, {} }, { 0xFF4000, 50, {} }, { 0xFF4000, 50, {} } };

void splitcolour(liquidvariant &v)
{
    v.bytes[0] = (v.colour >> 16) & 0xFF;
    v.bytes[1] = (v.colour >> 8) & 0xFF;
    v.bytes[2] = v.colour & 0xFF;
}

void splitall()
{
    for(liquidvariant &v : watervariants) splitcolour(v);
    for(liquidvariant &v : lavavariants) splitcolour(v);
}

bool registerliquids()
{
    static const char *const colournames[2][4] = {
        { "watercolour", "water2colour", "water3colour", "water4colour" },
        { "lavacolour", "lava2colour", "lava3colour", "lava4colour" } };
    static const char *const fognames[2][4] = {
        { "waterfog", "water2fog", "water3fog", "water4fog" },
        { "lavafog", "lava2fog", "lava3fog", "lava4fog" } };
    for(int k = 0; k < 2; k++) for(int i = 0; i < 4; i++)
    {
        liquidvariant &v = (k ? lavavariants : watervariants)[i];
        registerintvar(colournames[k][i], 0, v.colour, 0xFFFFFF, &v.colour, splitall, IDF_OVERRIDE | IDF_HEX);
        registerintvar(fognames[k][i], 0, v.fog, 10000, &v.fog, nullptr, IDF_OVERRIDE);
    }
    splitall();
    return true;
}
bool liquidsregistered = registerliquids();
}

const unsigned char *getwatercolour(int mat) { return watervariants[mat & 3].bytes; }
int getwaterfog(int mat) { return watervariants[mat & 3].fog; }
const unsigned char *getlavacolour(int mat) { return lavavariants[mat & 3].bytes; }
int getlavafog(int mat) { return lavavariants[mat & 3].fog; }

// No water view is drawn yet, so no reflection plane is in use.
int reflectionplanes = 0;

void queryreflections() { notepass("queryreflections"); }
void renderwaterviews() { notepass("renderwaterviews"); }
void drawwatersurfaces() { notepass("drawwatersurfaces"); }

// The water view state: the renderer's drawwaterview sets it for one view
// and puts the main view's values back.
float waterplanez = 1e16f;
bool reflecting = false, fogbelow = false;
int refractside = 0;
int refractfogdist = 0;
bool waterfading = false;
INTVARF(reflectdist, 0, 2000, 10000, IDF_PERSISTENT);
INTVARF(waterrefract, 0, 1, 1, IDF_PERSISTENT);
INTVARF(waterfade, 0, 1, 1, IDF_PERSISTENT);
unsigned char refractcolour[3] = { 0, 0, 0 };
