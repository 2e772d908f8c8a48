// Relighting blended faces after the blend map changed, on real worlds with
// the window's GL: nothing to do, a cleared blend map, the relit records
// built again at once, uniform blends, a repaint written in place and read
// back from the texture, merged records, alpha cubes and stored lightmap
// coordinates that cannot be trusted.
#include "glwindow.h"
#include "engine/world/world.h"
#include "tests/world/worldbuilder.h"
#include "engine/editor/editor.h"
#include "engine/platform/platform.h"
#include "engine/light/lightmapsimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/map/mapfileimpl.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A solid ground of 256 whose leaf of 64 at (64, 64, 192) shows its top
// face (z 256, x and y 64..128, blend texels 32..63) in slot 2, which is
// blended with slot 1.
const char *const GROUND = "world 10; node 0 0 0 256 solid texall 1; node 64 64 192 64 solid tex 5 2";
const ivec3 LEAF(64, 64, 192);

struct relight : ::testing::Test
{
    std::string cwd;
    bool started = false;

    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        started = true;
        startgl(-1, -1);
        execshaderconfig();
        if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
        dropallslots();
        evalint("texture 0 textures/notexture.png; texture 0 textures/notexture.png;"
                "texture 0 textures/notexture.png; texlayer 1 \"\" 0 0");
        ASSERT_EQ(vslotat(2).layer, 1);
        editing = 1;
        setintvar("fullbright", 0);
        setintvar("lightprecision", 128);
        emptyblendmap();
        resetlightmaps(false);
    }
    void TearDown() override
    {
        if(!started) return;
        emptyblendmap();
        resetlightmaps(false);
        editing = 0;
        setintvar("lightprecision", 32);
        newworld(10);
        rebuildgeometry(false);
        dropallslots();
        if(chdir(cwd.c_str())) {}
    }
    static void build(const char *text)
    {
        ASSERT_TRUE(worldbuilt(text));
        restorelightmaps();
        rebuildgeometry(false);
    }
    static void relightall() { relightregion(ivec3(0, 0, 0), ivec3(mapsize, mapsize, mapsize)); }
    static cube &leaf() { return worldnode(LEAF.x, LEAF.y, LEAF.z, 64); }
    static facesurface top() { return leaf().extension ? leaf().extension->facesurfaces[5] : makesurface(0); }
    static const facevert *topverts()
    {
        cube &c = leaf();
        return c.extension->facevertices() + c.extension->facesurfaces[5].firstvert;
    }
    // Blend 0 over the western part of the face, 255 elsewhere.
    static void painthalf(int texels = 16)
    {
        emptyblendmap();
        fillblendregion(32, 32, texels, 32, 0);
    }
    static int totallightmaps()
    {
        int n = 0;
        for(const lightmappage *p : lightmaps) n += p->lightmaps;
        return n;
    }
};
} // namespace

TEST_F(relight, nothingblendedchangesnothing)
{
    build("world 10; node 0 0 0 256 solid texall 1; node 64 64 192 64 solid");
    fillblendregion(0, 0, 128, 128, 0);
    std::vector<vertexarray *> before(allarrays.begin(), allarrays.end());
    ASSERT_FALSE(before.empty());
    facesurface was = top();
    relightall();
    std::vector<vertexarray *> after(allarrays.begin(), allarrays.end());
    EXPECT_EQ(after, before) << "no record was freed and built again";
    EXPECT_EQ(surfaceword(top()), surfaceword(was));
    EXPECT_TRUE(lightmaps.empty());
    // A blended face outside the box is not looked at either.
    build(GROUND);
    painthalf();
    before.assign(allarrays.begin(), allarrays.end());
    relightregion(ivec3(512, 512, 0), ivec3(64, 64, 1024));
    after.assign(allarrays.begin(), allarrays.end());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(lightmaps.empty());
}

TEST_F(relight, paintedfacegetsapagelightmapandclearingmakesitplain)
{
    build(GROUND);
    painthalf();
    relightall();
    facesurface s = top();
    ASSERT_EQ(s.vertinfo, 0x60 | 4);
    ASSERT_GE(s.lmid[0], LMID_RESERVED);
    EXPECT_EQ(s.lmid[1], s.lmid[0]);
    ASSERT_EQ(lightmaps.length(), 1);
    EXPECT_EQ(lightmaps[0]->type, LM_ALPHA);
    EXPECT_GE(lightmaps[0]->tex, 0) << "the new page got its texture at once";
    // The rebuilt record draws the face from the page.
    ASSERT_NE(leaf().extension, nullptr);
    int lms = totallightmaps();

    // Cleared: the face shows its first layer alone, without sampling.
    emptyblendmap();
    relightall();
    s = top();
    EXPECT_EQ(s.lmid[0], LMID_BRIGHT);
    EXPECT_EQ(s.lmid[1], 0);
    EXPECT_EQ(s.vertinfo, 0x20 | 4);
    EXPECT_EQ(totallightmaps(), lms);
    ASSERT_FALSE(lightworkers.empty());
    EXPECT_EQ(lightworkers[0]->lastresult, nullptr);
    EXPECT_EQ(lightworkers[0]->ringused, 0);
}

// Relighting frees the records of the cubes it changed; they are built again
// at once, so the painted face still belongs to a record.
TEST_F(relight, relitrecordsarebuiltagainatonce)
{
    build(GROUND);
    painthalf();
    relightall();
    bool held = false;
    for(int size = mapsize / 2; size >= 64 && !held; size /= 2)
    {
        cube &n = worldnode(LEAF.x, LEAF.y, LEAF.z, size);
        held = n.extension && n.extension->geometry;
    }
    EXPECT_TRUE(held) << "a node holding the painted leaf has a vertex array";
}

TEST_F(relight, uniformblendsgetfixedrecords)
{
    build(GROUND);
    struct row
    {
        const char *what;
        int x, y, w, h;
        uint surface;
    };
    // 255 over the face with the blend map painted just beside it; 0 over it.
    const row rows[] = { { "layer only", 0, 0, 128, 128, 0x40000200u }, { "plain", 65, 40, 1, 1, SURFACE_DEFAULT } };
    for(const row &r : rows)
    {
        painthalf();
        relightall();
        ASSERT_GE(top().lmid[0], LMID_RESERVED) << r.what;
        int lms = totallightmaps();
        emptyblendmap();
        fillblendregion(r.x, r.y, r.w, r.h, 0);
        relightall();
        EXPECT_EQ(surfaceword(top()), r.surface) << r.what;
        EXPECT_EQ(totallightmaps(), lms) << r.what;
    }
}

TEST_F(relight, repaintwritesinplaceandthetextureholdsthepage)
{
    build(GROUND);
    painthalf(12);
    relightall();
    facesurface first = top();
    ASSERT_GE(first.lmid[0], LMID_RESERVED);
    std::vector<facevert> verts(topverts(), topverts() + 4);
    const lightmappage &page = *lightmaps[first.lmid[0] - LMID_RESERVED];
    int lms = page.lightmaps, texels = page.texelsused;
    // The map's size: the texels the vertices span, plus one.
    int x = 65535, y = 65535, x2 = 0, y2 = 0;
    for(const facevert &v : verts)
    {
        x = std::min(x, v.u / 128);
        y = std::min(y, v.v / 128);
        x2 = std::max(x2, (v.u + 127) / 128);
        y2 = std::max(y2, (v.v + 127) / 128);
    }
    int w = x2 - x + 1, h = y2 - y + 1;

    painthalf(24);
    relightall();
    EXPECT_EQ(top().lmid[0], first.lmid[0]);
    EXPECT_EQ(top().lmid[1], first.lmid[1]);
    EXPECT_EQ(top().vertinfo, first.vertinfo);
    EXPECT_EQ(lightmaps.length(), 1);
    EXPECT_EQ(page.lightmaps, lms + 1);
    EXPECT_EQ(page.texelsused, texels + w * h);
    EXPECT_EQ(0, memcmp(topverts(), verts.data(), 4 * sizeof(facevert))) << "the face keeps its vertices";

    // The texture holds the page's texels where the map lies.
    ASSERT_TRUE(lightmaptextures.inrange(page.tex));
    const lightmaptexture &t = lightmaptextures[page.tex];
    std::vector<uchar> pixels(size_t(t.w) * t.h * 4);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int differ = 0, zeros = 0;
    for(int j = y; j < y + h; j++)
        for(int i = x; i < x + w; i++)
        {
            const uchar *got = &pixels[4 * ((j + page.offsety) * t.w + i + page.offsetx)];
            const uchar *want = &page.data[4 * (j * LM_PAGESIZE + i)];
            differ += memcmp(got, want, 4) != 0;
            zeros += want[3] == 0;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(zeros, 0) << "the painted part shows the layer";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(relight, mergedrecordslosetheirmerges)
{
    // No face has a layer; the record holding the leaf of 64 at the
    // origin is marked as holding merged faces, and the leaf's top as merged.
    build("world 10; node 0 0 0 256 solid texall 1; node 0 0 192 64 solid");
    cube &c = worldnode(0, 0, 192, 64);
    c.mergedfaces = 1 << 5;
    int merged = 0;
    for(vertexarray *va : allarrays)
        if(va->o.x == 0 && va->o.y == 0 && va->o.z == 0)
        {
            va->hasmergedfaces = MERGE_EMITTED;
            merged++;
        }
    ASSERT_GT(merged, 0);
    relightregion(ivec3(0, 0, 0), ivec3(64, 64, 512));
    for(const vertexarray *va : allarrays) EXPECT_FALSE(vahasmerges(va));
    EXPECT_EQ(worldnode(0, 0, 192, 64).mergedfaces, 0);
    EXPECT_TRUE(lightmaps.empty());
}

TEST_F(relight, alphacubesareneverrelit)
{
    build("world 10; node 0 0 0 256 solid texall 1; node 64 64 192 64 solid mat alpha tex 5 2");
    facesurface was = top();
    painthalf();
    relightall();
    EXPECT_EQ(surfaceword(top()), surfaceword(was));
    EXPECT_TRUE(lightmaps.empty());
}

TEST_F(relight, storedcoordinatesthatdisagreegetanewlightmap)
{
    build(GROUND);
    painthalf();
    relightall();
    facesurface s = top();
    ASSERT_GE(s.lmid[0], LMID_RESERVED);
    std::vector<facevert> good(topverts(), topverts() + 4);
    struct row
    {
        const char *what;
        int du[4], dv[4];
    };
    // Offsets added to each stored vertex's coordinates, as a crafted map
    // could hold them.
    // (-1: moved to texel 510 of the page, too near its edge for the map.)
    const row rows[] = {
        { "offsets differ", { 0, 128, 0, 0 }, { 0, 0, 0, 0 } },
        { "not whole texels", { 64, 64, 64, 64 }, { 0, 0, 0, 0 } },
        { "past the page's edge", { -1, -1, -1, -1 }, { 0, 0, 0, 0 } },
    };
    for(const row &r : rows)
    {
        std::vector<facevert> crafted = good;
        int minu = 65535;
        for(const facevert &v : good) minu = std::min(minu, int(v.u));
        for(int k = 0; k < 4; k++)
        {
            int du = r.du[k] < 0 ? 510 * 128 - (minu & ~127) : r.du[k];
            crafted[k].u = ushort(crafted[k].u + du);
            crafted[k].v = ushort(crafted[k].v + r.dv[k]);
        }
        setsurface(leaf(), 5, s, crafted.data(), 4);
        relightall();
        facesurface now = top();
        EXPECT_GE(now.lmid[0], LMID_RESERVED) << r.what;
        EXPECT_EQ(now.vertinfo, 0x60 | 4) << r.what;
        // Packed anew (or shared with an equal map): coordinates inside the page.
        EXPECT_NE(0, memcmp(topverts(), crafted.data(), 4 * sizeof(facevert))) << r.what;
        for(int k = 0; k < 4; k++)
        {
            EXPECT_LT(topverts()[k].u, LM_PAGESIZE * 128) << r.what;
            EXPECT_LT(topverts()[k].v, LM_PAGESIZE * 128) << r.what;
        }
        good.assign(topverts(), topverts() + 4);
        s = now;
    }
}
