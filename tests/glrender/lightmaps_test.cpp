// Lightmap textures read back from GL: the reserved textures of a flat-lit
// world, following the ambient colour and the full-bright level, and the
// pages batched into textures, baked for the fixed-function path, with their
// unlit texels.
#include "glwindow.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/lightmapsimpl.h"
#include "engine/world/world.h"
#include "tests/world/worldbuilder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// --- Pages into textures ---------------------------------------------------------------

// A page whose texel (x, y) is (seed, x, y) (and alpha 255 - seed): nothing
// in it is unlit.
lightmappage *addpage(int type, uchar seed)
{
    lightmappage *p = new lightmappage;
    p->type = type;
    p->bpp = (type & LM_ALPHA) && (type & LM_KINDMASK) != LM_DIRECT2 ? 4 : 3;
    p->data = static_cast<uchar *>(malloc(size_t(p->bpp) << 18));
    for(int y = 0; y < LM_PAGESIZE; y++) for(int x = 0; x < LM_PAGESIZE; x++)
    {
        uchar *t = &p->data[p->bpp * (y * LM_PAGESIZE + x)];
        t[0] = seed;
        t[1] = uchar(x | 1);
        t[2] = uchar(y | 1);
        if(p->bpp > 3) t[3] = uchar(255 - seed);
    }
    lightmaps.add(p);
    return p;
}

struct texturedata
{
    int w = 0, h = 0, bpp = 3;
    std::vector<uchar> texels;
    const uchar *at(int x, int y) const { return &texels[size_t(bpp) * (size_t(y) * w + x)]; }
};

texturedata readtexture(int index)
{
    texturedata t;
    const lightmaptexture &lt = lightmaptextures[index];
    t.bpp = (lt.type & LM_ALPHA) && (lt.type & LM_KINDMASK) != LM_DIRECT2 ? 4 : 3;
    glBindTexture(GL_TEXTURE_2D, lt.id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &t.w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &t.h);
    t.texels.resize(size_t(t.w) * t.h * t.bpp);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, t.bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, t.texels.data());
    return t;
}

// Whether the texture holds the page at its offset (corners and a middle texel).
bool holdspage(const texturedata &t, const lightmappage &p)
{
    static const int spots[5][2] = { { 0, 0 }, { 511, 0 }, { 0, 511 }, { 511, 511 }, { 200, 300 } };
    for(const auto &s : spots)
        if(memcmp(t.at(p.offsetx + s[0], p.offsety + s[1]), &p.data[p.bpp * (s[1] * LM_PAGESIZE + s[0])], p.bpp)) return false;
    return true;
}

struct lmtextures : ::testing::Test
{
    int oldbatch = batchlightmaps, oldround = roundlightmaptex, oldmax = maxtexsize, oldconvert = convertlms;
    void SetUp() override
    {
        if(!openglwindow()) GTEST_SKIP() << "no X server: " << glwindowerror;
        startgl(1, 1);
        resetlightmaps(false);
        batchlightmaps = 4;
        roundlightmaptex = 4;
        maxtexsize = 2048;
        convertlms = 1;
    }
    void TearDown() override
    {
        resetlightmaps(false);
        batchlightmaps = oldbatch;
        roundlightmaptex = oldround;
        maxtexsize = oldmax;
        convertlms = oldconvert;
    }
    void rebuild()
    {
        cleanuplightmaps();
        restorelightmaps();
    }
    // Texture index and offset of each page.
    void expectplaces(const std::vector<std::array<int, 3>> &places)
    {
        ASSERT_EQ(lightmaps.length(), int(places.size()));
        for(int i = 0; i < lightmaps.length(); i++)
        {
            EXPECT_EQ(lightmaps[i]->tex, places[i][0]) << "page " << i;
            EXPECT_EQ(lightmaps[i]->offsetx, places[i][1]) << "page " << i;
            EXPECT_EQ(lightmaps[i]->offsety, places[i][2]) << "page " << i;
        }
    }
    void expectsize(int index, int w, int h)
    {
        ASSERT_LT(index, lightmaptextures.length());
        EXPECT_EQ(lightmaptextures[index].w, w) << "texture " << index;
        EXPECT_EQ(lightmaptextures[index].h, h) << "texture " << index;
        texturedata t = readtexture(index);
        EXPECT_EQ(t.w, w) << "texture " << index;
        EXPECT_EQ(t.h, h) << "texture " << index;
    }
    void expectcontents()
    {
        for(int i = 0; i < lightmaps.length(); i++)
        {
            if(lightmaps[i]->tex < 0) continue;
            EXPECT_TRUE(holdspage(readtexture(lightmaps[i]->tex), *lightmaps[i])) << "page " << i;
        }
    }
};

TEST_F(lmtextures, threepagesroundtoonetextureoffour)
{
    for(int i = 0; i < 3; i++) addpage(LM_PLAIN, uchar(10 + i));
    rebuild();
    EXPECT_FALSE(usingflatlighting);
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 1);
    expectsize(6, 1024, 1024);
    expectplaces({ { 6, 0, 0 }, { 6, 512, 0 }, { 6, 0, 512 } });
    expectcontents();

    // Rounding up to two slots only: a pair, and the third alone.
    roundlightmaptex = 2;
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 2);
    expectsize(6, 1024, 512);
    expectsize(7, 512, 512);
    expectplaces({ { 6, 0, 0 }, { 6, 512, 0 }, { 7, 0, 0 } });
    expectcontents();
}

TEST_F(lmtextures, batchsizeandbatchlightmapszero)
{
    for(int i = 0; i < 5; i++) addpage(LM_PLAIN, uchar(20 + i));
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 2);
    expectsize(6, 1024, 1024);
    expectsize(7, 512, 512);
    expectplaces({ { 6, 0, 0 }, { 6, 512, 0 }, { 6, 0, 512 }, { 6, 512, 512 }, { 7, 0, 0 } });
    expectcontents();

    batchlightmaps = 0;
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 5);
    for(int i = 0; i < 5; i++) expectsize(6 + i, 512, 512);
    expectplaces({ { 6, 0, 0 }, { 7, 0, 0 }, { 8, 0, 0 }, { 9, 0, 0 }, { 10, 0, 0 } });
    expectcontents();

    // The texture size limit bounds a batch too: one page a texture at 512.
    batchlightmaps = 4;
    maxtexsize = 512;
    rebuild();
    EXPECT_EQ(lightmaptextures.length(), LMID_RESERVED + 5);
}

TEST_F(lmtextures, plainandalphapagesnevershare)
{
    addpage(LM_PLAIN, 1);
    addpage(LM_ALPHA, 2);
    addpage(LM_PLAIN, 3);
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 2);
    expectsize(6, 1024, 512);
    expectsize(7, 512, 512);
    EXPECT_EQ(lightmaptextures[7].type, int(LM_ALPHA));
    expectplaces({ { 6, 0, 0 }, { 7, 0, 0 }, { 6, 512, 0 } });
    expectcontents();
    texturedata alpha = readtexture(7);
    EXPECT_EQ(alpha.at(7, 9)[3], 253);
}

TEST_F(lmtextures, bumppairsandtheirbakedform)
{
    lightmappage &colour = *addpage(LM_DIRECT, 200);
    lightmappage &dir = *addpage(LM_DIRECT2, 0);
    // Light along the normal in column 0 (f 255), grazing in column 1
    // (f 1), from behind in column 2 (f -255).
    static const uchar along[3] = { 255, 128, 0 };
    for(int y = 0; y < LM_PAGESIZE; y++) for(int x = 0; x < LM_PAGESIZE; x++)
        dir.data[3 * (y * LM_PAGESIZE + x) + 2] = along[x % 3];
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 2);
    expectplaces({ { 6, 0, 0 }, { 7, 0, 0 } });
    EXPECT_EQ(lightmaptextures[6].type, int(LM_DIRECT));
    EXPECT_EQ(lightmaptextures[7].type, int(LM_DIRECT2));
    expectcontents();

    // Fixed function: the colour page is baked against its directions and
    // the direction page gets no texture.
    ASSERT_EQ(startgl(0, 0), int(RENDER_FIXED));
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 1);
    for(int i = 0; i < LMID_RESERVED; i++) EXPECT_EQ(lightmaptextures[i].type, int(LM_DIRECT2)) << i;
    EXPECT_EQ(colour.tex, 6);
    EXPECT_EQ(dir.tex, -1);
    texturedata baked = readtexture(6);
    ASSERT_EQ(baked.w, 512);
    for(int x = 0; x < 6; x++)
    {
        const uchar *src = &colour.data[3 * (5 * LM_PAGESIZE + x)], *out = baked.at(x, 5);
        for(int k = 0; k < 3; k++)
        {
            int f = 2 * along[x % 3] - 255;
            EXPECT_EQ(out[k], std::max(int(ambientcolor[k]), src[k] * f / 255)) << "texel " << x << " channel " << k;
        }
    }
    // convertlms 0: the colours as they are.
    convertlms = 0;
    rebuild();
    expectcontents();
    startgl(1, 1);
}

TEST_F(lmtextures, unlittexelisfoundinthefirsttworows)
{
    lightmappage &lit = *addpage(LM_PLAIN, 1);
    lightmappage &blank = *addpage(LM_PLAIN, 2);
    lightmappage &ambientpage = *addpage(LM_PLAIN, 3);
    memset(&blank.data[3 * (LM_PAGESIZE + 5)], 0, 3);              // never written at (5, 1)
    memcpy(&ambientpage.data[3 * 7], ambientcolor, 3);             // ambient at (7, 0)
    memset(&ambientpage.data[3 * (LM_PAGESIZE + 2)], 0, 3);        // found later
    memset(&lit.data[3 * (2 * LM_PAGESIZE + 4)], 0, 3);            // row 2: not looked at
    rebuild();
    EXPECT_EQ(lit.unlitx, -1);
    EXPECT_EQ(lit.unlity, -1);
    EXPECT_EQ(blank.unlitx, 5);
    EXPECT_EQ(blank.unlity, 1);
    EXPECT_EQ(0, memcmp(&blank.data[3 * (LM_PAGESIZE + 5)], ambientcolor, 3));
    EXPECT_EQ(ambientpage.unlitx, 7);
    EXPECT_EQ(ambientpage.unlity, 0);
    EXPECT_EQ(0, memcmp(&ambientpage.data[3 * (LM_PAGESIZE + 2)], "\0\0\0", 3));
    // The texture's unlit texel: the first page of the batch that has one.
    EXPECT_EQ(lightmaptextures[6].unlitx, 512 + 5);
    EXPECT_EQ(lightmaptextures[6].unlity, 1);
    texturedata t = readtexture(6);
    EXPECT_EQ(0, memcmp(t.at(517, 1), ambientcolor, 3));

    // A bump page's unlit texel points straight along the normal in its partner.
    resetlightmaps(false);
    lightmappage &bump = *addpage(LM_DIRECT, 4);
    lightmappage &dirs = *addpage(LM_DIRECT2, 5);
    memset(&bump.data[3 * 9], 0, 3);
    rebuild();
    EXPECT_EQ(bump.unlitx, 9);
    EXPECT_EQ(bump.unlity, 0);
    EXPECT_EQ(0, memcmp(&dirs.data[3 * 9], "\x80\x80\xff", 3));
    EXPECT_EQ(dirs.unlitx, -1);
}

TEST_F(lmtextures, withoutlightsnothingisbuiltandentitiesareflat)
{
    addpage(LM_PLAIN, 1);
    worldentity *e = newmapentity();
    e->light.color = vec3(0.25f, 0.5f, 0.75f);
    e->light.dir = vec3(1, 0, 0);
    mapentities().add(e);
    int oldnolights = nolights;
    nolights = 1;
    rebuild();
    nolights = oldnolights;
    EXPECT_EQ(lightmaptextures.length(), 0);
    EXPECT_EQ(lightmaps[0]->tex, -1);
    EXPECT_EQ(e->light.color, flatlightcolour());
    EXPECT_EQ(e->light.dir, vec3(0, 0, 1));
    EXPECT_FALSE(entlightstale);
    clearmapentities();

    // With lights the pages make textures and the entities' light goes stale.
    rebuild();
    EXPECT_EQ(lightmaptextures.length(), LMID_RESERVED + 1);
    EXPECT_TRUE(entlightstale);
    EXPECT_FALSE(usingflatlighting);
}

TEST_F(lmtextures, fullbrightwhileeditingisflat)
{
    addpage(LM_PLAIN, 1);
    int oldediting = editing;
    editing = 1;
    fullbright = 1;
    rebuild();
    EXPECT_TRUE(usingflatlighting);
    EXPECT_EQ(lightmaptextures.length(), LMID_RESERVED + 1);
    fullbright = 0;
    editing = oldediting;
}

TEST_F(lmtextures, settingsactatonce)
{
    newworld(10);
    for(int i = 0; i < 3; i++) addpage(LM_PLAIN, uchar(30 + i));
    rebuild();
    ASSERT_EQ(lightmaptextures.length(), LMID_RESERVED + 1);
    // Each texture setting rebuilds the textures from the pages.
    setintvar("batchlightmaps", 1);
    EXPECT_EQ(lightmaptextures.length(), LMID_RESERVED + 3);
    setintvar("batchlightmaps", 4);
    EXPECT_EQ(lightmaptextures.length(), LMID_RESERVED + 1);
    setintvar("roundlightmaptex", 2);
    EXPECT_EQ(lightmaptextures.length(), LMID_RESERVED + 2);
    expectplaces({ { 6, 0, 0 }, { 6, 512, 0 }, { 7, 0, 0 } });

    // Full-bright while editing lights the world flat at once, and the
    // entities' light is made again when it ends.
    worldentity *e = newmapentity();
    e->light.color = vec3(0.5f, 0.5f, 0.5f);
    mapentities().add(e);
    int oldediting = editing;
    editing = 1;
    setintvar("fullbright", 1);
    EXPECT_TRUE(usingflatlighting);
    EXPECT_EQ(e->light.color, flatlightcolour());
    e->light.color = vec3(0.5f, 0.5f, 0.5f);
    setintvar("fullbright", 0);
    EXPECT_FALSE(usingflatlighting);
    EXPECT_FALSE(entlightstale);
    // The light is made again: what the lighting model gives there, not the
    // value it held before full-bright.
    vec3 relit = e->light.color;
    EXPECT_NE(relit, vec3(0.5f, 0.5f, 0.5f));
    e->light.color = vec3(0.5f, 0.5f, 0.5f);
    lightents(true);
    EXPECT_EQ(e->light.color, relit);
    editing = oldediting;
    clearmapentities();
}
}
