// The reserved lightmap textures of a flat-lit world: one texel each, read
// back from GL, following the ambient colour and the full-bright level.
#include "glwindow.h"
#include "engine/light/light.h"

namespace
{
uint texel(int id)
{
    uchar rgb[3] = {};
    glBindTexture(GL_TEXTURE_2D, lightmaptextures[id].id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return uint(rgb[0]) << 16 | uint(rgb[1]) << 8 | rgb[2];
}

TEST(lightmaps, reservedtexturesfollowambientandlevel)
{
    NEEDGL();
    startgl(1, 1);
    cleanuplightmaps();
    setintvar("ambient", 0x191919);
    setintvar("fullbrightlevel", 128);
    restorelightmaps();
    ASSERT_EQ(lightmaptextures.length(), int(LMID_RESERVED));
    EXPECT_TRUE(usingflatlighting);
    const uint expected[LMID_RESERVED] = { 0x191919, 0x8080FF, 0x808080, 0x8080FF, 0x000000, 0x8080FF };
    for(int i = 0; i < LMID_RESERVED; i++)
    {
        EXPECT_EQ(texel(i), expected[i]) << "lightmap " << i;
        EXPECT_EQ(lightmaptextures[i].type, i & 1 ? int(LM_DIRECT2) : int(LM_PLAIN)) << "lightmap " << i;
    }

    // A grey level up to 255 means that byte in all three channels.
    setintvar("ambient", 0x40);
    EXPECT_EQ(ambient, 0x404040);
    setintvar("fullbrightlevel", 200);
    EXPECT_EQ(lightmaptextures.length(), int(LMID_RESERVED));
    EXPECT_EQ(texel(LMID_AMBIENT), 0x404040u);
    EXPECT_EQ(texel(LMID_BRIGHT), 0xC8C8C8u);

    setintvar("ambient", 0x191919);
    setintvar("fullbrightlevel", 128);
    cleanuplightmaps();
    EXPECT_EQ(lightmaptextures.length(), 0);
}
}
