// GL textures against a real driver: the program's own mip chain, filters
// and anisotropy by setting, driver compression by size, pre-compressed
// levels skipped under texreduce, rows of odd pitches, and the table across
// a GL reset.
#include "glwindow.h"
#include "engine/shader/imageimpl.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <vector>

namespace
{
// Fixture that copies nine texture settings aside and then starts from no hardware mipmaps, no
// anisotropy and no size reduction. The other six keep their current values, so a test that
// depends on one of them sets it itself.
struct textures : ::testing::Test
{
    // Filled and read back by position: the lists in SetUp and TearDown must name the same nine
    // settings in the same order, and a new setting needs the array size and both loops changed
    // too.
    int saved[9];
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        int *vars[] = { &hwmipmap, &aniso, &hwmaxaniso, &bilinear, &trilinear, &texreduce, &texcompress, &usetexcompress, &reducefilter };
        for(int i = 0; i < 9; i++) saved[i] = *vars[i];
        hwmipmap = 0;
        aniso = 0;
        texreduce = 0;
    }
    void TearDown() override
    {
        int *vars[] = { &hwmipmap, &aniso, &hwmaxaniso, &bilinear, &trilinear, &texreduce, &texcompress, &usetexcompress, &reducefilter };
        for(int i = 0; i < 9; i++) *vars[i] = saved[i];
        // Runs after the settings are back, so textures are rebuilt under the old values. The
        // table test ends with its textures released and relies on this.
        if(openglwindow()) restorereleasedtextures();
    }
};

// Leaves id bound, which later direct GL queries use. A level that was never specified reads back
// as 0, which is how the tests find the end of a mip chain.
int levelwidth(uint id, int level, GLenum what = GL_TEXTURE_WIDTH)
{
    glBindTexture(GL_TEXTURE_2D, id);
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
    return v;
}

int texparam(uint id, GLenum what)
{
    glBindTexture(GL_TEXTURE_2D, id);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    return v;
}

// Repeatable bytes that differ between neighbours, so averages and misplaced rows show up. The
// product is shifted before the cast keeps its low eight bits: i = 1 gives 324027, stored as 187.
void fillnoise(imagedata &image)
{
    for(size_t i = 0; i < image.calcsize(); i++) image.data[i] = uchar(i * 2654435761u >> 13);
}
}

TEST_F(textures, programmipchainandhardwaremipmaps)
{
    imagedata image(256, 64, 3);
    fillnoise(image);
    // After the image come clamping, mip levels, reducible, transient and compression; -1 for the
    // last keeps the driver from compressing, so the levels read back exactly.
    gltexture *t = maketexture(nullptr, "test/mips", image, 0, true, false, true, -1);
    ASSERT_TRUE(t && t->id);
    // Each side halves and stops at 1: the height gets there at level 6 while the width goes on to
    // level 8, which makes nine levels.
    const int sizes[][2] = { { 256, 64 }, { 128, 32 }, { 64, 16 }, { 32, 8 }, { 16, 4 }, { 8, 2 }, { 4, 1 }, { 2, 1 }, { 1, 1 } };
    for(int i = 0; i < 9; i++)
    {
        EXPECT_EQ(levelwidth(t->id, i), sizes[i][0]) << i;
        EXPECT_EQ(levelwidth(t->id, i, GL_TEXTURE_HEIGHT), sizes[i][1]) << i;
    }
    EXPECT_EQ(levelwidth(t->id, 9), 0);
    EXPECT_EQ(texparam(t->id, GL_GENERATE_MIPMAP), GL_FALSE);
    // Level 1 is the box average of level 0.
    std::vector<uchar> l1(128 * 32 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the texture that texparam has just left bound. Pack alignment 1 makes the rows tight,
    // matching the 128 * 32 * 3 bytes reserved.
    glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, l1.data());
    const uchar *p = image.data;
    // The red bytes of the top left 2 x 2 block, with the sum truncated rather than rounded. With
    // a 64-bit size_t they are 0, 51, 104 and 156, so 311 >> 2 gives 77.
    EXPECT_EQ(l1[0], (p[0] + p[3] + p[256 * 3] + p[256 * 3 + 3]) >> 2);

    ASSERT_TRUE(glcaps.genmipmap);
    hwmipmap = 1;
    gltexture *u = maketexture(nullptr, "test/hwmips", image, 0, true, false, true, -1);
    EXPECT_EQ(texparam(u->id, GL_GENERATE_MIPMAP), GL_TRUE);
    EXPECT_EQ(levelwidth(u->id, 0), 256);
    // Without mip levels nothing is generated.
    gltexture *v = maketexture(nullptr, "test/nomips", image, 0, false, false, true, -1);
    // hwmipmap is still 1 here, so it is the false mip argument alone that turns generation off.
    EXPECT_EQ(texparam(v->id, GL_GENERATE_MIPMAP), GL_FALSE);
    EXPECT_EQ(levelwidth(v->id, 1), 0);
    cleanuptexture(t);
    cleanuptexture(u);
    cleanuptexture(v);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(textures, filtertableandanisotropy)
{
    // Filter 0 is nearest, 1 smooths without mip levels and 2 uses them. bilinear decides the
    // filtering inside a level and trilinear the blend between levels, so { 2, 0, 1 } gives
    // GL_NEAREST_MIPMAP_LINEAR.
    struct { int filter, bilinear, trilinear, mag, min; } cases[] = {
        { 0, 1, 1, GL_NEAREST, GL_NEAREST },
        { 1, 1, 1, GL_LINEAR, GL_LINEAR },
        { 1, 0, 1, GL_NEAREST, GL_NEAREST },
        { 2, 1, 1, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR },
        { 2, 0, 1, GL_NEAREST, GL_NEAREST_MIPMAP_LINEAR },
        { 2, 1, 0, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST },
        { 2, 0, 0, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST },
    };
    GLuint id = 0;
    glGenTextures(1, &id);
    for(auto &c : cases)
    {
        bilinear = c.bilinear;
        trilinear = c.trilinear;
        // The same texture serves all cases, so each call must overwrite both filters left by the
        // case before.
        settexparams(id, nullptr, 0, c.filter, GL_RGB, GL_TEXTURE_2D);
        EXPECT_EQ(texparam(id, GL_TEXTURE_MAG_FILTER), c.mag) << c.filter << c.bilinear << c.trilinear;
        EXPECT_EQ(texparam(id, GL_TEXTURE_MIN_FILTER), c.min) << c.filter << c.bilinear << c.trilinear;
    }
    // Clamping by axis.
    settexparams(id, nullptr, 2, 1, GL_RGB, GL_TEXTURE_2D);
    EXPECT_EQ(texparam(id, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(texparam(id, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    glDeleteTextures(1, &id);

    ASSERT_TRUE(glcaps.anisotropy);
    // With filter 2 the result is the smaller of aniso and hwmaxaniso: 16 against 8 gives 8, and 4
    // against 8 gives 4. Without mip levels, or with aniso 0, it stays at 1, the GL default.
    struct { int aniso, hwmax, filter; float want; } anisos[] = {
        { 16, 8, 2, 8 }, { 4, 8, 2, 4 }, { 16, 8, 1, 1 }, { 0, 8, 2, 1 },
    };
    for(auto &c : anisos)
    {
        aniso = c.aniso;
        hwmaxaniso = c.hwmax;
        // A new texture per case: a reused one could still hold the 8 of an earlier case where 1
        // is expected.
        glGenTextures(1, &id);
        settexparams(id, nullptr, 0, c.filter, GL_RGB, GL_TEXTURE_2D);
        GLfloat a = 0;
        // Queries the bound texture, so it counts on settexparams leaving id bound.
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        EXPECT_EQ(a, c.want) << c.aniso << " " << c.filter;
        glDeleteTextures(1, &id);
    }
    // A reducible texture with reducefilter 0 gets neither filtering nor mip levels.
    reducefilter = 0;
    imagedata image(8, 8, 3);
    fillnoise(image);
    gltexture *t = maketexture(nullptr, "test/unfiltered", image, 0, true, true, true, -1);
    EXPECT_EQ(texparam(t->id, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(levelwidth(t->id, 1), 0);
    cleanuptexture(t);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(textures, drivercompressionbysize)
{
    ASSERT_TRUE(glcaps.texcompression);
    usetexcompress = 1;
    imagedata image(1024, 1024, 3);
    fillnoise(image);
    // With compress 0 the image is compressed once its size reaches texcompress: 1024 does at 1024
    // but not at 1025. -1 refuses even then, 1 compresses below the threshold, and texcompress 0
    // switches compression off whatever the argument.
    struct { int texcompress, compress; bool compressed; } cases[] = {
        { 1024, 0, true }, { 1025, 0, false }, { 1024, -1, false }, { 0, 1, false }, { 4096, 1, true },
    };
    for(auto &c : cases)
    {
        texcompress = c.texcompress;
        gltexture *t = maketexture(nullptr, "test/compress", image, 0, true, false, true, c.compress);
        EXPECT_EQ(levelwidth(t->id, 0, GL_TEXTURE_COMPRESSED) != 0, c.compressed) << c.texcompress << " " << c.compress;
        cleanuptexture(t);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(textures, precompressedlevelsunderreduce)
{
    ASSERT_TRUE(glcaps.s3tc);
    ASSERT_GE(hwtexsize, 2048);
    // maxtexsize is not among the settings the fixture saves, so the test must put it back itself.
    // A fatal assertion added before that point would leave it changed for later tests.
    int oldmax = maxtexsize;
    maxtexsize = 0;
    // A 2048 texture has 12 levels down to 1 x 1. Reducing by 2 skips the first two, leaving 2048
    // >> 2 = 512 and 10 levels. An image that is not reducible, or has a single level, is uploaded
    // whole.
    struct { int levels, reduce; bool reducible; int w, count; } cases[] = {
        { 12, 2, true, 512, 10 }, { 12, 2, false, 2048, 12 }, { 1, 2, true, 2048, 1 }, { 12, 0, true, 2048, 12 },
    };
    for(auto &c : cases)
    {
        // The 16 is bytes per 4 x 4 block, the DXT5 block size, not bytes per texel; the finished
        // texture reports bpp 4 instead. The contents are zeroed because sizes alone matter here.
        imagedata image(2048, 2048, 16, c.levels, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
        memset(image.data, 0, image.calcsize());
        texreduce = c.reduce;
        gltexture *t = maketexture(nullptr, "test/dxt", image, 0, true, c.reducible, true, 0);
        EXPECT_TRUE(t->type & TEX_COMPRESSED);
        EXPECT_TRUE(t->type & TEX_ALPHA);
        EXPECT_EQ(t->bpp, 4);
        EXPECT_EQ(t->w, c.w);
        EXPECT_EQ(levelwidth(t->id, 0), c.w) << c.levels << " " << c.reduce;
        EXPECT_GT(levelwidth(t->id, c.count - 1), 0) << c.levels << " " << c.reduce;
        EXPECT_EQ(levelwidth(t->id, c.count), 0) << c.levels << " " << c.reduce;
        cleanuptexture(t);
    }
    // Larger than the limit with too few stored levels: nothing uploaded.
    texreduce = 0;
    // Getting from 2048 down to 256 takes level 3, but the image stores just 2048 and 1024, so
    // level 0 stays undefined and reads as 0.
    maxtexsize = 256;
    imagedata image(2048, 2048, 16, 2, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
    memset(image.data, 0, image.calcsize());
    gltexture *t = maketexture(nullptr, "test/dxt", image, 0, true, false, true, 0);
    EXPECT_EQ(levelwidth(t->id, 0), 0);
    cleanuptexture(t);
    maxtexsize = oldmax;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(textures, oddpitchrowsreadbackexactly)
{
    enum { H = 5 };
    // Aligned to 16 so that the start address does not limit the unpack alignment and the pitch
    // alone decides it. The longest case needs 12 * 5 = 60 of the 96 bytes.
    alignas(16) static uchar buf[16 * H + 16];
    // Three RGB texels take 9 bytes, which alignment 4 pads to 12 and alignment 2 to 10. No
    // alignment gives 11, nor is it a whole number of texels for a row length, yet its rows must
    // still arrive intact.
    struct { int pitch, align; } cases[] = { { 12, 4 }, { 10, 2 }, { 11, 1 } };
    for(auto &c : cases)
    {
        // The padding bytes get the pattern too, so a row read from the wrong offset cannot match
        // by luck.
        for(size_t i = 0; i < sizeof(buf); i++) buf[i] = uchar(i * 37 + c.pitch);
        GLuint id = 0;
        glGenTextures(1, &id);
        filltexture(id, 3, H, buf, 0, 1, GL_RGB, GL_TEXTURE_2D, 3, H, c.pitch, false, GL_RGB);
        GLint align = 0, rowlength = -1;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
        // A row length left set would skew later uploads, so it must be back at 0.
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowlength);
        EXPECT_EQ(align, c.align) << c.pitch;
        EXPECT_EQ(rowlength, 0) << c.pitch;
        uchar out[9 * H];
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out);
        for(int y = 0; y < H; y++)
            EXPECT_EQ(memcmp(out + 9 * y, buf + c.pitch * y, 9), 0) << "pitch " << c.pitch << " row " << y;
        glDeleteTextures(1, &id);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(textures, tableacrossrelease)
{
    // Other tests may have left entries in the table, so counts are compared with this one.
    int before = numtextures();
    imagedata image(4, 4, 4);
    fillnoise(image);
    gltexture *plain = maketexture(nullptr, "test/plain", image, 3, false, false, false, 0);
    EXPECT_EQ(plain->type, TEX_ALPHA);
    EXPECT_EQ(plain->bpp, 4);
    // Asking for a name already in the table returns the same record, which is why the count below
    // rises by two and not three.
    EXPECT_EQ(maketexture(nullptr, "test/plain", image, 3, false, false, false, 0), plain);
    gltexture *transient = maketexture(nullptr, "test/transient", image, 0, false, false, true, 0);
    EXPECT_EQ(numtextures(), before + 2);
    EXPECT_EQ(findtexture("test/transient"), transient);
    // An image without data still gets a table entry, a stub with no GL texture behind it.
    imagedata empty;
    gltexture *stub = maketexture(nullptr, "test/stub", empty, 0, true, false, false, 0);
    EXPECT_EQ(stub->type, TEX_STUB);
    EXPECT_EQ(stub->id, 0u);
    EXPECT_EQ(stub->w, 0);

    // Releasing keeps the records of lasting textures, so pointers to them stay good, but zeroes
    // their GL names; transient ones leave the table. Three entries were added and one goes, hence
    // before + 2 again.
    releasetextures();
    EXPECT_EQ(findtexture("test/plain"), plain);
    EXPECT_EQ(plain->id, 0u);
    EXPECT_EQ(findtexture("test/stub"), stub);
    EXPECT_EQ(findtexture("test/transient"), nullptr);
    EXPECT_EQ(numtextures(), before + 2);
    // Missing files give the not-found texture with a message only when asked.
    int mark = consolemark();
    EXPECT_EQ(texturebyname("test/missing.png", false, true, false), notexture);
    EXPECT_EQ(consolesince(mark), "");
    texturebyname("test/missing.png");
    EXPECT_NE(consolesince(mark).find("could not load texture test/missing.png"), std::string::npos);
}
