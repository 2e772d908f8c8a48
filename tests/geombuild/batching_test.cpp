// Batching of a region's collection: element-set order, the unlit remap onto
// a lightmap texture's unlit texel, blended and alpha sets.
#include "engine/light/light.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct batching : ::testing::Test
{
    vertexarray *va = nullptr;

    void SetUp() override
    {
        resetcollection(vc);
        lightmaptextures.setsize(12);
        for(int i = 0; i < 12; i++) lightmaptextures[i] = lightmaptexture();
        for(int i = 6; i < 12; i++) lightmaptextures[i].w = lightmaptextures[i].h = 512;
        // 7 has an unlit texel, 9 none.
        lightmaptextures[7].unlitx = 10;
        lightmaptextures[7].unlity = 20;
    }
    void TearDown() override
    {
        // Flushed before the record goes, so that freeing it releases the
        // buffers made for it: flushed after, they would stay registered
        // with no user, and a later test's buffer object of the same number
        // would take their entry.
        flushvbo(-1);
        if(va) freevertexarray(va, false);
        resetcollection(vc);
        lightmaptextures.setsize(0);
    }

    static sortkey key(int texture, int lmid, int layer = LAYER_TOP, int alpha = ALPHA_NONE)
    {
        sortkey k;
        k.texture = ushort(texture);
        k.lmid = ushort(lmid);
        k.envmap = 0;
        k.dim = 3;
        k.layer = uchar(layer);
        k.alpha = uchar(alpha);
        return k;
    }
    static int vertex(float x, short lmu = 0, short lmv = 0)
    {
        collectvertex v = collectvertex();
        v.pos = vec3(x, 0, 0);
        v.lmu = lmu;
        v.lmv = lmv;
        return addvertex(vc, v);
    }
    // A triangle of three new vertices (or the given ones) under the key.
    static void triangle(const sortkey &k, int a, int b, int c)
    {
        sortval &v = findsortval(vc, k);
        v.tris[0].add(ushort(a));
        v.tris[0].add(ushort(b));
        v.tris[0].add(ushort(c));
        vc.indexcount += 3;
    }
    static void triangle(const sortkey &k, float at, short lm = 0)
    {
        triangle(k, vertex(at, lm, lm), vertex(at + 1, lm, lm), vertex(at + 2, lm, lm));
    }
    void make() { va = makeregionrecord(vc, 0, 0, 0, 64); }
};
} // namespace

TEST_F(batching, LightmapsOfOneTextureGiveSetsInIdOrder)
{
    triangle(key(1, 9), 0, 100);
    triangle(key(1, 7), 10, 100);
    make();
    ASSERT_EQ(va->numbatches, 2);
    EXPECT_EQ(va->batchlist[0].lmid, 7);
    EXPECT_EQ(va->batchlist[1].lmid, 9);
    EXPECT_EQ(va->tris, 2);
}

TEST_F(batching, UnlitFaceJoinsLitKeyAtTheUnlitTexel)
{
    triangle(key(1, 7), 0, 100);
    triangle(key(1, 0), 10);
    make();
    ASSERT_EQ(va->numbatches, 1);
    EXPECT_EQ(va->batchlist[0].lmid, 7);
    EXPECT_EQ(va->batchlist[0].length[1], 6);
    short u = short(ceil(10.5 * 32767 / 512)), v = short(ceil(20.5 * 32767 / 512));
    const sortval *lit = vc.indextable.find(key(1, 7));
    ASSERT_TRUE(lit);
    ASSERT_EQ(lit->tris[0].length(), 6);
    for(int i = 3; i < 6; i++)
    {
        EXPECT_EQ(vc.vertices[lit->tris[0][i]].lmu, u);
        EXPECT_EQ(vc.vertices[lit->tris[0][i]].lmv, v);
    }
}

TEST_F(batching, UnlitFaceWithoutLitPartnerKeepsNoLightmap)
{
    triangle(key(1, 9), 0, 100); // no unlit texel
    triangle(key(2, 0), 10);
    make();
    ASSERT_EQ(va->numbatches, 2);
    int unlit = va->batchlist[0].texture == 2 ? 0 : 1;
    EXPECT_EQ(va->batchlist[unlit].lmid, 0);
    for(int i = 3; i < 6; i++)
    {
        EXPECT_EQ(vc.vertices[i].lmu, 0);
        EXPECT_EQ(vc.vertices[i].lmv, 0);
    }
}

TEST_F(batching, SetKindsFollowLayerThenAlpha)
{
    triangle(key(1, 0, LAYER_BLEND, ALPHA_BACK), 0);
    triangle(key(2, 0, LAYER_TOP, ALPHA_FRONT), 10);
    triangle(key(3, 0, LAYER_TOP, ALPHA_BACK), 20);
    triangle(key(4, 0), 30);
    triangle(key(5, 9), 40, 100);
    make();
    EXPECT_EQ(va->numbatches, 2);
    EXPECT_EQ(va->numlayerbatches, 1); // blended even with alpha
    EXPECT_EQ(va->numbackalpha, 1);
    EXPECT_EQ(va->numfrontalpha, 1);
    EXPECT_EQ(va->numbatches + va->numlayerbatches + va->numbackalpha + va->numfrontalpha, vc.sortedkeys.length());
    EXPECT_EQ(va->tris, 2);
    EXPECT_EQ(va->layertris + va->backalphatris + va->frontalphatris, 3);
    // Opaque sets first, then the blended layer, then the two alpha kinds.
    EXPECT_EQ(va->batchlist[2].layer, LAYER_BLEND);
    EXPECT_EQ(va->batchlist[3].texture, 3);
    EXPECT_EQ(va->batchlist[4].texture, 2);
}

TEST_F(batching, FullPoolKeepsTheOldVertex)
{
    // The unlit triangle shares a corner with a lit one whose lightmap
    // coordinates differ from the unlit texel: it needs a copy, and the
    // pool has no room for one.
    int shared = vertex(0, 100, 100);
    triangle(key(1, 7), shared, vertex(1, 100, 100), vertex(2, 100, 100));
    triangle(key(1, 0), shared, vertex(3), vertex(4));
    for(float x = 10; vc.vertices.length() < MAXPOOLVERTS; x++) vertex(x);
    make();
    const sortval *lit = vc.indextable.find(key(1, 7));
    ASSERT_TRUE(lit);
    ASSERT_EQ(lit->tris[0].length(), 6);
    EXPECT_EQ(lit->tris[0][3], shared);
    EXPECT_EQ(vc.vertices[shared].lmu, 100);
}

TEST_F(batching, TextureTypesOfTheSetsSlotsFormTheMask)
{
    dropallslots();
    evalint("texture 0 a.png; texture 0 b.png; texture s b_s.png; texture g b_g.png");
    ASSERT_EQ(vslots.length(), 2);
    triangle(key(0, 9), 0, 100);
    triangle(key(1, 9), 10, 100);
    make();
    EXPECT_EQ(va->texmask, (1 << TEX_DIFFUSE) | (1 << TEX_SPEC) | (1 << TEX_GLOW));
    dropallslots();
}
