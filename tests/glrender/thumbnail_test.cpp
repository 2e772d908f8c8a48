// Slot thumbnails and alpha masks against a real driver: large diffuse
// textures shrink to at most 64 x 64 and remember their size, equal slots
// share one thumbnail, tints and blend layers show, and alpha masks hold one
// bit per texel.
#include "glwindow.h"
#include "engine/shader/imageimpl.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <cstdlib>
#include <vector>

namespace
{
// Gives each test an empty user directory of its own, so image files written by relative name land
// there and slots find them under packages/. Slots are dropped before the search directories are
// cleared and the files removed.
struct thumbnailtest : ::testing::Test
{
    std::string home;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // string literal.
        char dir[] = "/tmp/qmthumbXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = dir;
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir));
    }
    void TearDown() override
    {
        // home is set once the directory exists. If SetUp stopped earlier there is nothing to
        // undo, and rm must not run with an empty path.
        if(home.empty()) return;
        dropallslots();
        clearsearchdirs();
        if(system(("rm -rf '" + home + "'").c_str())) {}
    }
};

void writeflat(const char *name, int w, int h, int bpp, const uchar *texel)
{
    // A failed write ends this helper but not the calling test, which goes on and fails at its own
    // checks.
    imagedata image(w, h, bpp);
    for(int i = 0; i < w * h; i++) memcpy(image.data + i * bpp, texel, size_t(bpp));
    ASSERT_TRUE(writepng(name, image));
}

slot &newslot(const char *file)
{
    // Texture type 0 opens a new slot, so the last entry is the one just made. Slot names leave
    // out the packages/ prefix that writeflat uses.
    std::string cmd = std::string("texture 0 \"") + file + "\"";
    evalint(cmd.c_str());
    return *slots.last();
}

std::vector<uchar> pixels(gltexture *t)
{
    // Three bytes per texel with tight rows. It relies on w and h being the size GL holds, not the
    // source size kept in xs and ys.
    std::vector<uchar> out(size_t(t->w) * t->h * 3);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}
}

TEST_F(thumbnailtest, sizesandsharing)
{
    const uchar grey[3] = { 100, 100, 100 };
    writeflat("packages/th/big.png", 512, 256, 3, grey);
    writeflat("packages/th/small.png", 32, 16, 3, grey);
    slot &big = newslot("th/big.png");
    gltexture *t = slotthumbnail(big);
    ASSERT_NE(t, notexture);
    // Each side is cut to 64 on its own, so 512 x 256 becomes square; xs and ys keep the original
    // proportions. The 32 x 16 image below is under the limit and stays as it is.
    EXPECT_EQ(t->w, 64);
    EXPECT_EQ(t->h, 64);
    EXPECT_EQ(t->xs, 512);
    EXPECT_EQ(t->ys, 256);
    EXPECT_TRUE(t->type & TEX_TRANSIENT);
    EXPECT_EQ(slotthumbnail(big), t);
    slot &again = newslot("th/big.png");
    EXPECT_EQ(slotthumbnail(again), t) << "same file and colour share one thumbnail";

    gltexture *s = slotthumbnail(newslot("th/small.png"));
    EXPECT_EQ(s->w, 32);
    EXPECT_EQ(s->h, 16);
    EXPECT_EQ(slotthumbnail(newslot("th/missing.png")), notexture);
}

TEST_F(thumbnailtest, tintandlayerquarter)
{
    const uchar grey[3] = { 100, 100, 100 }, red[3] = { 200, 0, 0 };
    writeflat("packages/th/base.png", 16, 16, 3, grey);
    writeflat("packages/th/layer.png", 16, 16, 3, red);
    newslot("th/base.png"); // vslot 0: a layer index of 0 means none
    slot &layer = newslot("th/layer.png");
    ASSERT_GT(layer.variants->index, 0);
    slot &base = newslot("th/base.png");
    // On grey 100 this tint gives 200, 100 and 50, the values expected in the top left corner.
    base.variants->colorscale = vec3(2, 1, 0.5f);
    base.variants->layer = layer.variants->index;
    gltexture *t = slotthumbnail(base);
    ASSERT_NE(t, notexture);
    // The name carries the tint and the layer, so slots that differ in either do not share a
    // thumbnail.
    EXPECT_NE(strstr(t->name, "<thumbnail:2.00/1.00/0.50>"), nullptr) << t->name;
    EXPECT_NE(strstr(t->name, "&<layer>packages/th/layer.png"), nullptr) << t->name;
    std::vector<uchar> p = pixels(t);
    // Texel (15, 15) of the 16 x 16 thumbnail starts at byte 765. It lies in the quarter covered
    // by the layer, whose red stays 200: the base's tint of 2 does not apply there.
    const uchar *topleft = &p[0], *bottomright = &p[(15 * 16 + 15) * 3];
    EXPECT_EQ(topleft[0], 200);
    EXPECT_EQ(topleft[1], 100);
    EXPECT_EQ(topleft[2], 50);
    EXPECT_EQ(bottomright[0], 200);
    EXPECT_EQ(bottomright[1], 0);
    EXPECT_EQ(bottomright[2], 0);
}

TEST_F(thumbnailtest, alphamaskbits)
{
    imagedata image(10, 2, 4);
    memset(image.data, 255, image.calcsize());
    // Clears the alpha of texels 0, 3 and 9 in the first row; the second row stays opaque.
    for(int x : { 0, 3, 9 }) image.data[x * 4 + 3] = 0;
    ASSERT_TRUE(writepng("packages/th/alpha.png", image));
    gltexture *t = texturebyname("packages/th/alpha.png");
    ASSERT_NE(t, notexture);
    ASSERT_TRUE(t->type & TEX_ALPHA);
    buildalphamask(*t);
    ASSERT_NE(t->alphamask, nullptr);
    // Two bytes per row, lowest bit first.
    EXPECT_EQ(t->alphamask[0], 0xF6);
    EXPECT_EQ(t->alphamask[1], 0x01);
    EXPECT_EQ(t->alphamask[2], 0xFF);
    EXPECT_EQ(t->alphamask[3], 0x03);

    const uchar grey[3] = { 1, 2, 3 };
    writeflat("packages/th/opaque.png", 8, 8, 3, grey);
    gltexture *o = texturebyname("packages/th/opaque.png");
    buildalphamask(*o);
    // An image without alpha gets no mask, so users of alphamask must expect null.
    EXPECT_EQ(o->alphamask, nullptr);
}
