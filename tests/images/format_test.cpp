// Texture format and size decisions under the capability flags and settings.
#include "helpers.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

// Checks how a requested texture size and format turn into what GL is given, along with the small
// helpers for pixel sizes, row alignment and file endings. The decisions depend on global
// settings, which the fixture puts into a known state before and after each test: no optional GL
// features, compression off, fixed driver limits. Tests then switch on what they need, and within
// one test such changes add up until they are set back.
struct texformat : ::testing::Test
{
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        // A default-made record has neither non-power-of-two nor compression support, so tests
        // have to grant them.
        glcaps = glcapabilities();
        usetexcompress = 0;
        texcompress = 1024;
        texreduce = 0;
        maxtexsize = 0;
        usenp2 = 0;
        hwtexsize = 4096;
        hwcubetexsize = 2048;
    }
};

TEST_F(texformat, fittexturesize)
{
    // A side goes to the upper power of two from three quarters of it, otherwise to the lower: 192
    // becomes 256, 191 becomes 128. Rectangle textures keep their size. The factor divides both
    // sides but stops at 1, as 2 x 2 by 4 shows.
    struct { int w, h; bool mipmap, reducible; uint target; int factor, tw, th; } cases[] = {
        { 300, 200, true, false, GL_TEXTURE_2D, 0, 256, 256 }, // 300 < 512 - 128, 200 >= 256 - 64
        { 192, 192, true, false, GL_TEXTURE_2D, 0, 256, 256 }, // three quarters goes up
        { 191, 1, true, false, GL_TEXTURE_2D, 0, 128, 1 },
        { 640, 480, false, false, GL_TEXTURE_RECTANGLE_ARB, 0, 640, 480 },
        { 8192, 64, true, false, GL_TEXTURE_2D, 0, 4096, 64 },      // the driver's limit
        { 4096, 4096, true, false, GL_TEXTURE_CUBE_MAP, 0, 2048, 2048 },
        { 1024, 512, true, false, GL_TEXTURE_2D, 4, 256, 128 },     // no compression: divided instead
        { 2, 2, true, false, GL_TEXTURE_2D, 4, 1, 1 },
    };
    for(auto &c : cases)
    {
        int tw = 0, th = 0;
        fittexturesize(c.w, c.h, c.mipmap, c.reducible, c.target, c.factor, tw, th);
        EXPECT_EQ(tw, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(th, c.th) << c.w << "x" << c.h;
    }
    int tw, th;
    // With non-power-of-two support and usenp2 the size stays.
    glcaps.npot = true;
    usenp2 = 1;
    fittexturesize(300, 200, true, false, GL_TEXTURE_2D, 0, tw, th);
    // Packs both sides into one number, so a single check covers them: 300 and 200 give 300200.
    EXPECT_EQ(tw * 1000 + th, 300200);
    // texreduce applies to reducible textures only, never below 1.
    texreduce = 1;
    // One step of texreduce halves 1024 to 512, while the side of 1 stays.
    fittexturesize(1024, 1, true, true, GL_TEXTURE_2D, 0, tw, th);
    EXPECT_EQ(tw * 1000 + th, 512001);
    fittexturesize(1, 1, true, true, GL_TEXTURE_2D, 0, tw, th);
    EXPECT_EQ(tw * 1000 + th, 1001);
    fittexturesize(1024, 1, true, false, GL_TEXTURE_2D, 0, tw, th);
    EXPECT_EQ(tw * 1000 + th, 1024001);
    // maxtexsize limits mipmapped textures only.
    texreduce = 0;
    maxtexsize = 512;
    fittexturesize(1024, 1024, true, false, GL_TEXTURE_2D, 0, tw, th);
    EXPECT_EQ(tw, 512);
    fittexturesize(1024, 1024, false, false, GL_TEXTURE_2D, 0, tw, th);
    EXPECT_EQ(tw, 1024);
    // With compression the factor does not divide.
    glcaps.texcompression = true;
    usetexcompress = 1;
    // maxtexsize is still 512 here, so the texture must be without mipmaps to keep its 1024.
    fittexturesize(1024, 512, false, false, GL_TEXTURE_2D, 4, tw, th);
    EXPECT_EQ(tw * 10000 + th, 10240512);
}

TEST_F(texformat, compressedformat)
{
    EXPECT_EQ(compressedformat(GL_RGBA, 4096, 4096, 1), uint(GL_RGBA)); // no support
    glcaps.texcompression = true;
    // 2 selects the S3TC formats, 1 further down the generic ARB ones.
    usetexcompress = 2;
    // The last argument decides against the threshold of 1024: 0 obeys it, 1 compresses smaller
    // images too, and -1 prevents compression at any size.
    EXPECT_EQ(compressedformat(GL_RGBA, 512, 512, 0), uint(GL_RGBA));
    EXPECT_EQ(compressedformat(GL_RGBA, 512, 512, 1), uint(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    EXPECT_EQ(compressedformat(GL_RGBA, 4096, 4096, -1), uint(GL_RGBA));
    // One side reaching the threshold is enough, whichever it is.
    EXPECT_EQ(compressedformat(GL_LUMINANCE, 1024, 8, 0), uint(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
    EXPECT_EQ(compressedformat(GL_LUMINANCE_ALPHA, 8, 1024, 0), uint(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
    EXPECT_EQ(compressedformat(GL_ALPHA, 2048, 2048, 1), uint(GL_ALPHA));
    usetexcompress = 1;
    EXPECT_EQ(compressedformat(GL_RGB, 1024, 1024, 0), uint(GL_COMPRESSED_RGB_ARB));
    texcompress = 1025;
    EXPECT_EQ(compressedformat(GL_RGB, 1024, 1024, 0), uint(GL_RGB));
    // A threshold of 0 turns compression off, even where the last argument asks for it.
    texcompress = 0;
    EXPECT_EQ(compressedformat(GL_RGB, 1024, 1024, 1), uint(GL_RGB));
}

TEST_F(texformat, smallhelpers)
{
    EXPECT_EQ(formatsize(GL_ALPHA), 1);
    EXPECT_EQ(formatsize(GL_LUMINANCE), 1);
    EXPECT_EQ(formatsize(GL_LUMINANCE_ALPHA), 2);
    EXPECT_EQ(formatsize(GL_RGB), 3);
    EXPECT_EQ(formatsize(GL_RGBA), 4);
    EXPECT_EQ(formatsize(GL_BGRA), 4);

    EXPECT_EQ(uncompressedformat(GL_COMPRESSED_RGB_S3TC_DXT1_EXT), uint(GL_RGB));
    EXPECT_EQ(uncompressedformat(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), uint(GL_RGBA));
    EXPECT_EQ(uncompressedformat(GL_COMPRESSED_RGBA_S3TC_DXT3_EXT), uint(GL_RGBA));
    // 0 means that the format was not a compressed one.
    EXPECT_EQ(uncompressedformat(GL_RGB), 0u);
    EXPECT_EQ(cubetarget(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), uint(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(cubetarget(GL_TEXTURE_2D), uint(GL_TEXTURE_2D));

    // The result depends on the address as well as the row length, so the buffer itself must start
    // on a multiple of 8. A row of 4 * 3 = 12 bytes allows 4; one of 8 bytes allows 8, but only 2
    // when it starts at buf + 2.
    alignas(8) static uchar buf[16];
    EXPECT_EQ(rowalignment(buf, 4, 3), 4);
    EXPECT_EQ(rowalignment(buf, 1, 3), 1);
    EXPECT_EQ(rowalignment(buf, 2, 1), 2);
    EXPECT_EQ(rowalignment(buf, 2, 4), 8);
    EXPECT_EQ(rowalignment(buf + 2, 2, 4), 2);

    // Only the last ending counts, in either case and with its dot; anything else gives the
    // fallback passed in, here 7.
    struct { const char *name; int format; } names[] = {
        { "a.bmp", 0 }, { "a.tga", 1 }, { "a.png", 2 }, { "A.PNG", 2 }, { "b.TgA", 1 },
        { "a.jpg", 7 }, { "png", 7 }, { "", 7 }, { "a.png.gz", 7 },
    };
    for(auto &n : names) EXPECT_EQ(imageformat(n.name, 7), n.format) << n.name;
}

TEST_F(texformat, settings)
{
    // Registered with their ranges; the driver limits are read-only for scripts.
    hwtexsize = 0;
    // Values out of range are clamped, 5000 to 4096 and 13 to 12, while maxtexsize takes 100
    // without rounding to a power of two.
    evalint("texcompress 5000; texreduce 13; maxtexsize 100; usenp2 1; hwtexsize 77");
    EXPECT_EQ(texcompress, 4096);
    EXPECT_EQ(texreduce, 12);
    EXPECT_EQ(maxtexsize, 100);
    EXPECT_EQ(usenp2, 1);
    EXPECT_EQ(hwtexsize, 0);
}

} // namespace
