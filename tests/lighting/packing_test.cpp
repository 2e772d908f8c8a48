// Packing surface lightmaps into pages: the packing tree, page types and
// bump pairs, sharing of small equal lightmaps, pages read from a map, and
// the last page a one-byte lightmap id can name.
#include "engine/light/lightmapsimpl.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace
{
// A surface lightmap with its own texels.
struct testlightmap
{
    std::vector<uchar> colour, normals;
    lightresult lm;
    testlightmap(int w, int h, int type = LM_PLAIN, uchar fill = 1, uchar dirfill = 200)
    {
        lm.type = type;
        lm.w = w;
        lm.h = h;
        lm.bpp = type & LM_ALPHA ? 4 : 3;
        colour.resize(size_t(w) * h * lm.bpp);
        for(size_t i = 0; i < colour.size(); i++) colour[i] = uchar(fill + i);
        lm.colour = colour.data();
        if((type & LM_KINDMASK) == LM_DIRECT)
        {
            normals.assign(size_t(w) * h * 3, dirfill);
            lm.normals = normals.data();
        }
    }
};

const uchar *pagetexel(int page, int x, int y)
{
    const lightmappage &p = *lightmaps[page];
    return &p.data[p.bpp * (y * LM_PAGESIZE + x)];
}

// Whether the page holds the lightmap's rows at (x, y).
bool holds(int page, int x, int y, const uchar *texels, int w, int h, int bpp)
{
    for(int r = 0; r < h; r++)
        if(memcmp(pagetexel(page, x, y + r), texels + r * w * bpp, size_t(w) * bpp)) return false;
    return true;
}

struct packing : ::testing::Test
{
    void SetUp() override
    {
        resetlightmaps(false);
        setintvar("lightcompress", 3);
    }
    void TearDown() override
    {
        resetlightmaps(false);
        setintvar("lightcompress", 3);
    }
};

TEST_F(packing, wholepagefillsthepage)
{
    testlightmap a(512, 512);
    lmplacement place;
    EXPECT_TRUE(packlightmap(a.lm, place));
    ASSERT_EQ(lightmaps.length(), 1);
    EXPECT_EQ(place.lmid, 6);
    EXPECT_EQ(place.x, 0);
    EXPECT_EQ(place.y, 0);
    const packnode &root = lightmaps[0]->packer;
    EXPECT_EQ(root.available, 0);
    EXPECT_FALSE(root.left);
    EXPECT_FALSE(root.right);
    EXPECT_EQ(lightmaps[0]->lightmaps, 1);
    EXPECT_EQ(lightmaps[0]->texelsused, 512 * 512);
    EXPECT_TRUE(holds(0, 0, 0, a.colour.data(), 512, 512, 3));
    // The next lightmap opens a second page.
    testlightmap b(1, 1);
    EXPECT_TRUE(packlightmap(b.lm, place));
    EXPECT_EQ(place.lmid, 7);
    EXPECT_EQ(progresspage, 1);
}

TEST_F(packing, splitsheightfirstandfillsleftbeforeright)
{
    testlightmap a(10, 4, LM_PLAIN, 10), b(10, 4, LM_PLAIN, 50);
    lmplacement pa, pb;
    EXPECT_TRUE(packlightmap(a.lm, pa));
    EXPECT_TRUE(packlightmap(b.lm, pb));
    EXPECT_EQ(pa.x, 0);
    EXPECT_EQ(pa.y, 0);
    EXPECT_EQ(pb.x, 10);
    EXPECT_EQ(pb.y, 0);
    EXPECT_EQ(pa.w, 10);
    EXPECT_EQ(pa.h, 4);
    const packnode &root = lightmaps[0]->packer;
    ASSERT_TRUE(root.left && root.right);
    // A strip of 512 x 4 on top, the rest below.
    EXPECT_EQ(root.left->w, 512);
    EXPECT_EQ(root.left->h, 4);
    EXPECT_EQ(root.right->y, 4);
    EXPECT_EQ(root.right->h, 508);
    EXPECT_EQ(root.available, 508);
    EXPECT_EQ(lightmaps[0]->lightmaps, 2);
    EXPECT_EQ(lightmaps[0]->texelsused, 80);
    EXPECT_TRUE(holds(0, 0, 0, a.colour.data(), 10, 4, 3));
    EXPECT_TRUE(holds(0, 10, 0, b.colour.data(), 10, 4, 3));
}

TEST_F(packing, packtreerefusesandcollapsesfullnodes)
{
    packnode root(0, 0, 8, 8);
    int x = -1, y = -1;
    EXPECT_FALSE(insertpacknode(root, x, y, 9, 1));
    EXPECT_TRUE(insertpacknode(root, x, y, 8, 4));
    EXPECT_TRUE(insertpacknode(root, x, y, 8, 4));
    EXPECT_EQ(y, 4);
    // Both halves used: the tree collapses into a used leaf.
    EXPECT_FALSE(insertpacknode(root, x, y, 1, 1));
    EXPECT_EQ(root.available, 0);
    EXPECT_FALSE(root.left);
}

TEST_F(packing, typesandbumppairsgetpagesoftheirown)
{
    testlightmap plain(4, 4), alpha(4, 4, LM_ALPHA), bump1(5, 3, LM_DIRECT, 7, 11), bump2(6, 2, LM_DIRECT, 9, 13);
    lmplacement p;
    EXPECT_TRUE(packlightmap(plain.lm, p));
    EXPECT_EQ(p.lmid, 6);
    // Only the alpha flag differs: a page of its own, 4 bytes per texel.
    EXPECT_TRUE(packlightmap(alpha.lm, p));
    EXPECT_EQ(p.lmid, 7);
    ASSERT_EQ(lightmaps.length(), 2);
    EXPECT_EQ(lightmaps[1]->type, int(LM_ALPHA));
    EXPECT_EQ(lightmaps[1]->bpp, 4);
    EXPECT_TRUE(holds(1, p.x, p.y, alpha.colour.data(), 4, 4, 4));

    // Kind 1 opens a pair: colour, then directions at the same place.
    lmplacement q;
    EXPECT_TRUE(packlightmap(bump1.lm, q));
    EXPECT_EQ(q.lmid, 8);
    ASSERT_EQ(lightmaps.length(), 4);
    EXPECT_EQ(lightmaps[2]->type, int(LM_DIRECT));
    EXPECT_EQ(lightmaps[3]->type, int(LM_DIRECT2));
    EXPECT_EQ(lightmaps[3]->bpp, 3);
    EXPECT_EQ(progresspage, 2);
    EXPECT_TRUE(holds(2, q.x, q.y, bump1.colour.data(), 5, 3, 3));
    EXPECT_TRUE(holds(3, q.x, q.y, bump1.normals.data(), 5, 3, 3));
    // The next one fills the same pair.
    lmplacement r;
    EXPECT_TRUE(packlightmap(bump2.lm, r));
    EXPECT_EQ(r.lmid, 8);
    EXPECT_EQ(lightmaps.length(), 4);
    EXPECT_FALSE(r.x == q.x && r.y == q.y);
    EXPECT_TRUE(holds(3, r.x, r.y, bump2.normals.data(), 6, 2, 3));
    EXPECT_EQ(lightmaps[3]->lightmaps, 2);

    // A bump lightmap with alpha: the partner keeps the flag, 3 bytes a texel.
    testlightmap bumpalpha(2, 2, LM_DIRECT | LM_ALPHA);
    EXPECT_TRUE(packlightmap(bumpalpha.lm, r));
    EXPECT_EQ(r.lmid, 10);
    ASSERT_EQ(lightmaps.length(), 6);
    EXPECT_EQ(lightmaps[5]->type, int(LM_DIRECT2 | LM_ALPHA));
    EXPECT_EQ(lightmaps[5]->bpp, 3);
}

TEST_F(packing, smallequallightmapsshareoneplace)
{
    testlightmap a(3, 2, LM_PLAIN, 40), b(3, 2, LM_PLAIN, 40), other(3, 2, LM_PLAIN, 41);
    lmplacement pa, pb, po;
    EXPECT_TRUE(packlightmap(a.lm, pa));
    EXPECT_FALSE(packlightmap(b.lm, pb));
    EXPECT_EQ(pb.lmid, pa.lmid);
    EXPECT_EQ(pb.x, pa.x);
    EXPECT_EQ(pb.y, pa.y);
    EXPECT_EQ(pb.w, 3);
    EXPECT_EQ(pb.h, 2);
    EXPECT_EQ(lightmaps[0]->lightmaps, 1);
    EXPECT_EQ(lightmaps[0]->texelsused, 6);
    EXPECT_TRUE(packlightmap(other.lm, po));
    EXPECT_EQ(lightmaps[0]->lightmaps, 2);

    // Wider than lightcompress: never looked up.
    testlightmap w1(4, 1, LM_PLAIN, 5), w2(4, 1, LM_PLAIN, 5);
    EXPECT_TRUE(packlightmap(w1.lm, pa));
    EXPECT_TRUE(packlightmap(w2.lm, pb));
    EXPECT_NE(pa.x + 512 * pa.y, pb.x + 512 * pb.y);

    // Equal texels of another type are not the same lightmap.
    testlightmap alpha(3, 2, LM_ALPHA, 40);
    EXPECT_TRUE(packlightmap(alpha.lm, pa));
}

TEST_F(packing, lightcompresszerosharesnothing)
{
    setintvar("lightcompress", 0);
    testlightmap a(1, 1, LM_PLAIN, 9), b(1, 1, LM_PLAIN, 9);
    lmplacement pa, pb;
    EXPECT_TRUE(packlightmap(a.lm, pa));
    EXPECT_TRUE(packlightmap(b.lm, pb));
    EXPECT_EQ(lightmaps[0]->lightmaps, 2);
}

TEST_F(packing, bumplightmapsshareonlywithequaldirections)
{
    testlightmap a(2, 2, LM_DIRECT, 30, 100), b(2, 2, LM_DIRECT, 30, 101), c(2, 2, LM_DIRECT, 30, 100);
    lmplacement pa, pb, pc;
    EXPECT_TRUE(packlightmap(a.lm, pa));
    EXPECT_TRUE(packlightmap(b.lm, pb));
    EXPECT_FALSE(pa.x == pb.x && pa.y == pb.y);
    EXPECT_FALSE(packlightmap(c.lm, pc));
    EXPECT_EQ(pc.x, pa.x);
    EXPECT_EQ(pc.y, pa.y);
    EXPECT_EQ(lightmaps[1]->lightmaps, 2);
}

TEST_F(packing, pagesfromamaptakenothingnew)
{
    growarray<lightmappage *> read;
    lightmappage *p = new lightmappage;
    p->data = static_cast<uchar *>(calloc(3, LM_PAGESIZE * LM_PAGESIZE));
    read.add(p);
    takelightmaps(read);
    ASSERT_EQ(lightmaps.length(), 1);
    EXPECT_EQ(lightmaps[0]->packer.available, 0);
    testlightmap a(2, 2);
    lmplacement place;
    EXPECT_TRUE(packlightmap(a.lm, place));
    EXPECT_EQ(place.lmid, 7);
    EXPECT_EQ(lightmaps.length(), 2);
}

TEST_F(packing, closedpageskeepnoroomandthesharetableempties)
{
    testlightmap a(2, 2, LM_PLAIN, 3), b(2, 2, LM_PLAIN, 3);
    lmplacement pa, pb;
    EXPECT_TRUE(packlightmap(a.lm, pa));
    closelightmappages();
    clearlightmapshare();
    EXPECT_TRUE(packlightmap(b.lm, pb));
    EXPECT_EQ(pb.lmid, 7);
}

TEST_F(packing, lightmapspastthelastnameablepagegetnone)
{
    // Full pages (nothing fits) of the plain type, up to the last id but one.
    for(int i = 0; i < LM_MAXPAGES - 1; i++)
    {
        lightmappage *p = new lightmappage;
        p->packer.available = 0;
        lightmaps.add(p);
    }
    testlightmap bump(2, 2, LM_DIRECT), a(2, 2, LM_PLAIN, 1), b(3, 3, LM_PLAIN, 2);
    lmplacement place;
    clearconsole();
    // A bump pair needs two pages: only one id is left.
    EXPECT_FALSE(packlightmap(bump.lm, place));
    EXPECT_EQ(place.lmid, 0);
    EXPECT_EQ(lightmaps.length(), LM_MAXPAGES - 1);
    EXPECT_EQ(numconsolelines(), 1);
    // The last page, id 255, still takes a plain lightmap.
    EXPECT_TRUE(packlightmap(a.lm, place));
    EXPECT_EQ(place.lmid, 255);
    lightmaps.last()->packer.available = 0;
    // The page after it is not made; the error was shown once.
    EXPECT_FALSE(packlightmap(b.lm, place));
    EXPECT_EQ(place.lmid, 0);
    EXPECT_EQ(lightmaps.length(), LM_MAXPAGES);
    EXPECT_EQ(numconsolelines(), 1);
    EXPECT_TRUE(lightmappagesfull);
    resetlightmaps(false);
    EXPECT_FALSE(lightmappagesfull);
}
}
