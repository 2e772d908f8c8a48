// Lightmap textures. The six reserved one-texel textures stand for the
// reserved lightmap ids: ambient, bright and dark, each followed by its
// direction (straight along the normal). Until lighting packs the stored
// pages into textures the world is lit flat: faces without a computed
// lightmap show the bright one.
#include "engine/light/light.h"
#include "engine/render/render.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <cstring>

growarray<lightmaptexture> lightmaptextures;
bool usingflatlighting = false;
uchar ambientcolor[3] = { 25, 25, 25 };

INTVARFN(ambient, 1, 0x191919, 0xFFFFFF, IDF_OVERRIDE | IDF_HEX, {
    if(ambient <= 255) ambient *= 0x10101;
    ambientcolor[0] = uchar((ambient >> 16) & 0xFF);
    ambientcolor[1] = uchar((ambient >> 8) & 0xFF);
    ambientcolor[2] = uchar(ambient & 0xFF);
});
INTVARFN(fullbright, 0, 0, 1, 0, { if(lightmaptextures.length()) restorelightmaps(); });
INTVARFN(fullbrightlevel, 0, 128, 255, 0, { if(lightmaptextures.length() > LMID_BRIGHT) restorelightmaps(); });

void makereservedlightmaps()
{
    while(lightmaptextures.length() < LMID_RESERVED)
    {
        lightmaptexture &t = lightmaptextures.add();
        t = lightmaptexture();
        glGenTextures(1, &t.id);
    }
    for(int i = 0; i < LMID_RESERVED; i++)
    {
        lightmaptexture &t = lightmaptextures[i];
        t.type = renderpath == RENDER_FIXED ? LM_DIRECT2 : (i & 1 ? LM_DIRECT2 : LM_PLAIN);
        uchar texel[3] = { 128, 128, 255 };
        if(i == LMID_AMBIENT) memcpy(texel, ambientcolor, 3);
        else if(i == LMID_BRIGHT) texel[0] = texel[1] = texel[2] = uchar(fullbrightlevel);
        else if(i == LMID_DARK) texel[0] = texel[1] = texel[2] = 0;
        filltexture(t.id, 1, 1, texel, 0, bilinear ? 1 : 0, GL_RGB, GL_TEXTURE_2D);
    }
}

void flatlighting()
{
    if(!nolights)
    {
        makereservedlightmaps();
        usingflatlighting = true;
    }
}

void restorelightmaps() { flatlighting(); }

void cleanuplightmaps()
{
    for(lightmappage *p : lightmaps) p->tex = -1, p->offsetx = p->offsety = -1;
    for(lightmaptexture &t : lightmaptextures) if(t.id) glDeleteTextures(1, &t.id);
    lightmaptextures.setsize(0);
}
