// Textures coming back against a real driver: DDS files made by the driver's
// S3TC compression decode to the texture they came from, textures reread
// from disk keep working when the file is gone, and named textures and cube
// maps return after their GL objects were released.
#include "glwindow.h"
#include "engine/shader/imageimpl.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{
// Each test gets a fresh temporary directory as the user directory, after the search list is
// cleared, so relative names such as packages/r/a.png resolve inside it. The tests rely on this
// when they overwrite or delete a file and expect the engine to notice.
struct reloadtest : ::testing::Test
{
    std::string home;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        char dir[] = "/tmp/qmreloadXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = std::string(dir) + "/";
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir));
    }
    void TearDown() override
    {
        // An empty home means setup stopped before the directory was made, so there is nothing to
        // delete and no search list to undo.
        if(home.empty()) return;
        clearsearchdirs();
        // The empty if uses up the result of system, which some C libraries mark as one that must
        // not be ignored.
        if(system(("rm -rf '" + home + "'").c_str())) {}
        // A test's restore read only what its home holds.
        restorereleasedtextures();
    }
    // Reads straight from disk, past the engine's own file lookup. A missing file gives an empty
    // vector, so callers check the size before indexing.
    std::vector<uchar> filebytes(const std::string &rel)
    {
        std::ifstream in(home + rel, std::ios::binary);
        return std::vector<uchar>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// The pattern depends only on position and seed, so the same arguments give the same pixels. With
// seed 1 the first pixel is 31, 81, 131; raising the seed by one adds 31 to each byte, modulo 256.
void writenoise(const char *name, int w, int h, uint seed)
{
    imagedata image(w, h, 3);
    for(size_t i = 0; i < image.calcsize(); i++) image.data[i] = uchar(((i / 3) * 7 + seed * 31 + (i % 3) * 50) & 0xFF);
    ASSERT_TRUE(writepng(name, image));
}

// Joins four bytes, lowest first: 07 10 0A 00 gives 0xA1007. The top byte is widened to uint first
// because shifting it as an int could reach the sign bit. Nothing checks the range, so at + 3 must
// lie inside b.
uint readle(const std::vector<uchar> &b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint(b[at + 3]) << 24);
}

// For a cube map, target names one face: the bind needs the whole cube map, while the read takes
// that face. The sizes must be those of level 0, since GL writes the full level into the buffer.
// The texture stays bound afterwards.
std::vector<uchar> teximage(uint target, uint id, int w, int h)
{
    std::vector<uchar> out(size_t(w) * h * 4);
    glBindTexture(target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}
}

TEST_F(reloadtest, ddsoutputnames)
{
    // An empty second name derives the output from the input by swapping its ending. In ".png" the
    // leading dot does not count as the start of an ending, so .dds is appended.
    struct { const char *in, *out, *want; } cases[] = {
        { "packages/a/b.png", "", "packages/a/b.dds" },
        { "packages/a/noext", "", "packages/a/noext.dds" },
        { "packages/a/b.png", "other/c.dds", "other/c.dds" },
        { ".png", "", ".png.dds" },
    };
    for(auto &c : cases)
    {
        char out[260];
        ddsoutputname(c.in, c.out, out, sizeof(out));
        EXPECT_STREQ(out, c.want) << c.in;
    }
}

TEST_F(reloadtest, genddswritesadecodablefile)
{
    ASSERT_TRUE(glcaps.s3tc);
    ASSERT_EQ(usetexcompress, 2);
    writenoise("packages/dds/src.png", 256, 64, 1);
    int mark = consolemark();
    evalint("gendds packages/dds/src.png \"\"");
    std::string said = consolesince(mark);
    EXPECT_NE(said.find("compressed as DXT1"), std::string::npos) << said;
    EXPECT_NE(said.find("wrote DDS file packages/dds/src.dds"), std::string::npos) << said;
    std::vector<uchar> dds = filebytes("packages/dds/src.dds");
    // The magic word and the header take 4 + 124 = 128 bytes; having them all keeps the fixed
    // offsets read below in range.
    ASSERT_GE(dds.size(), 128u);
    EXPECT_EQ(std::string(dds.begin(), dds.begin() + 4), "DDS ");
    EXPECT_EQ(readle(dds, 4), 124u);
    EXPECT_EQ(readle(dds, 8), 0xA1007u);
    // Height comes before width in the header, so 64 is expected here and 256 in the next field.
    EXPECT_EQ(readle(dds, 12), 64u);
    EXPECT_EQ(readle(dds, 16), 256u);
    EXPECT_EQ(readle(dds, 28), 9u) << "levels 256 x 64 down to 1 x 1";
    EXPECT_EQ(readle(dds, 76), 32u);
    EXPECT_EQ(readle(dds, 80), 4u);
    EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), "DXT1");
    EXPECT_EQ(readle(dds, 108), 0x401008u);
    // The size field covers the data of all the levels together, which is everything after the 128
    // bytes of header.
    EXPECT_EQ(readle(dds, 20), uint(dds.size() - 128));

    // Read back, it decodes to what the driver made of the image.
    imagedata image;
    ASSERT_TRUE(readdds("packages/dds/src.dds", image));
    EXPECT_EQ(image.levels, 9);
    uint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // The size counts 4 x 4 blocks: 64 * 16 = 1024 of them, times bpp, which for a compressed
    // image is the bytes per block. The driver decodes both textures, so the comparison below can
    // ask for exact equality.
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, image.compressed, 256, 64, 0, (256 / 4) * (64 / 4) * image.bpp, image.data);
    gltexture *t = findtexture("<compress>packages/dds/src.png");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(teximage(GL_TEXTURE_2D, id, 256, 64) == teximage(GL_TEXTURE_2D, t->id, 256, 64));
    glDeleteTextures(1, &id);

    // Asked again, the texture is reread and the file written anew.
    mark = consolemark();
    evalint("gendds packages/dds/src.png packages/dds/copy.dds");
    EXPECT_NE(consolesince(mark).find("wrote DDS file packages/dds/copy.dds"), std::string::npos);
    EXPECT_TRUE(filebytes("packages/dds/copy.dds") == dds);
}

TEST_F(reloadtest, genddsrefusals)
{
    writenoise("packages/dds/src.png", 16, 16, 2);
    int mark = consolemark();
    // An absolute path and one that climbs out with ".." must both be refused, with no file
    // reported as written.
    evalint("gendds packages/dds/src.png /tmp/outside.dds");
    evalint("gendds packages/dds/src.png ../outside.dds");
    std::string said = consolesince(mark);
    EXPECT_NE(said.find("failed writing to /tmp/outside.dds"), std::string::npos) << said;
    EXPECT_NE(said.find("failed writing to ../outside.dds"), std::string::npos) << said;
    EXPECT_EQ(said.find("wrote DDS file"), std::string::npos) << said;

    mark = consolemark();
    evalint("gendds packages/dds/missing.png \"\"");
    EXPECT_NE(consolesince(mark).find("failed loading packages/dds/missing.png"), std::string::npos);

    // The setting is global and other tests need its old value, so it is put back at the end; the
    // EXPECT checks between do not leave the function early.
    int saved = usetexcompress;
    usetexcompress = 1;
    mark = consolemark();
    evalint("gendds packages/dds/src.png \"\"");
    EXPECT_NE(consolesince(mark).find("OpenGL driver does not support S3TC texture compression"), std::string::npos);
    usetexcompress = saved;
}

TEST_F(reloadtest, reloadtexrereadsorkeepstheold)
{
    writenoise("packages/r/a.png", 8, 8, 3);
    gltexture *t = texturebyname("packages/r/a.png");
    ASSERT_NE(t, notexture);
    std::vector<uchar> before = teximage(GL_TEXTURE_2D, t->id, 8, 8);
    // Seed 4 instead of 3 changes each byte of the file, so equal pixels after the reload would
    // mean the old ones were kept.
    writenoise("packages/r/a.png", 8, 8, 4);
    int mark = consolemark();
    evalint("reloadtex packages/r/a.png");
    EXPECT_EQ(consolesince(mark), "");
    std::vector<uchar> after = teximage(GL_TEXTURE_2D, t->id, 8, 8);
    EXPECT_FALSE(before == after) << "the new file's pixels";

    // The file is gone: the old GL object stays in use.
    uint id = t->id;
    ASSERT_EQ(remove((home + "packages/r/a.png").c_str()), 0);
    mark = consolemark();
    evalint("reloadtex packages/r/a.png");
    EXPECT_NE(consolesince(mark).find("failed to reload texture packages/r/a.png"), std::string::npos);
    EXPECT_EQ(t->id, id);
    EXPECT_TRUE(teximage(GL_TEXTURE_2D, t->id, 8, 8) == after);

    mark = consolemark();
    evalint("reloadtex packages/r/never.png");
    EXPECT_NE(consolesince(mark).find("texture packages/r/never.png is not loaded"), std::string::npos);
    imagedata image(4, 4, 3);
    memset(image.data, 0, image.calcsize());
    // This texture is built from memory under a name with no file behind it, so there is nothing
    // to reread.
    maketexture(nullptr, "packages/r/transient", image, 0, false, false, true, -1);
    mark = consolemark();
    evalint("reloadtex packages/r/transient");
    EXPECT_NE(consolesince(mark).find("can't reload transient texture packages/r/transient"), std::string::npos);
}

TEST_F(reloadtest, namedtexturesandcubemapsreturnafterrelease)
{
    writenoise("packages/r/named.png", 16, 16, 5);
    for(const cubemapside &side : cubemapsides)
    {
        std::string name = std::string("packages/r/cube_") + side.suffix + ".png";
        writenoise(name.c_str(), 16, 16, 6);
    }
    gltexture *t = texturebyname("packages/r/named.png");
    // The name leaves out the packages/ prefix, the side suffix and the ending; the lookup has to
    // find the six files written above.
    gltexture *cube = readenvmap("r/cube", true, true, false);
    ASSERT_NE(t, notexture);
    ASSERT_NE(cube, nullptr);
    std::vector<uchar> plain = teximage(GL_TEXTURE_2D, t->id, 16, 16);
    std::vector<uchar> face = teximage(GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube->id, 16, 16);

    // Releasing zeroes the GL ids but leaves the gltexture objects in place, so t and cube can
    // still be used. The pixels had to be read before this point.
    releasetextures();
    EXPECT_EQ(t->id, 0u);
    EXPECT_EQ(cube->id, 0u);
    restorealltextures();
    ASSERT_NE(t->id, 0u);
    ASSERT_NE(cube->id, 0u);
    // The restore must refill the same object rather than register a new one, or pointers held
    // elsewhere would go stale.
    EXPECT_EQ(findtexture("packages/r/named.png"), t);
    EXPECT_TRUE(teximage(GL_TEXTURE_2D, t->id, 16, 16) == plain);
    EXPECT_TRUE(teximage(GL_TEXTURE_CUBE_MAP_POSITIVE_X, cube->id, 16, 16) == face);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
