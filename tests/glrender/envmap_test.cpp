// Cube maps and environment maps against a real driver: faces read from
// files land on their GL faces turned as the face table says, sides that
// do not fit are refused, rendered maps get the sizes the window allows, and
// the map's entities become environment-map entries.
#include "glwindow.h"
#include "engine/shader/imageimpl.h"
#include "engine/world/world.h"
#include "foundation/stream.h"
#include "engine/platform/platform.h"

#include <SDL/SDL.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdlib>
#include <vector>

namespace
{
// Gives each test an empty temporary user directory and no other search directories, so that the
// faces written by writeface are the ones readenvmap finds. The tests change envmapsize and
// aaenvmap freely; their values are kept here and put back in TearDown.
struct envmaptest : ::testing::Test
{
    std::string home;
    int savedsize, savedaa;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/qmenvmapXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        home = dir;
        clearsearchdirs();
        ASSERT_TRUE(setuserdir(dir));
        savedsize = envmapsize;
        savedaa = aaenvmap;
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early. While home is empty, savedsize and
        // savedaa were never filled in and there is no directory to remove.
        if(home.empty()) return;
        envmapsize = savedsize;
        aaenvmap = savedaa;
        clearenvmaps();
        clearsearchdirs();
        // The empty if only consumes the result of system, which some C libraries warn about when
        // it is ignored.
        if(system(("rm -rf '" + home + "'").c_str())) {}
    }
};

// A w x h RGB face of colour base with a 2 x 2 mark of colour mark in its top left corner.
void writeface(const char *name, int w, int h, uint base, uint mark)
{
    // Three bytes per pixel with no padding between rows, so pixel x, y starts at byte (y * w + x)
    // * 3.
    imagedata image(w, h, 3);
    for(int y = 0; y < h; y++)
        for(int x = 0; x < w; x++)
        {
            uint c = x < 2 && y < 2 ? mark : base;
            uchar *p = image.data + (y * w + x) * 3;
            p[0] = uchar(c >> 16); p[1] = uchar(c >> 8); p[2] = uchar(c);
        }
    // A failed assertion here returns from this helper only; the calling test goes on to its next
    // line.
    ASSERT_TRUE(writepng(name, image));
}

// No channel goes above 0x20, so a face's own colour cannot be taken for the 0xFF0000 mark when
// red is compared with 0xF0.
const uint facecolours[6] = { 0x200000, 0x002000, 0x000020, 0x202000, 0x002020, 0x200020 };
}

TEST_F(envmaptest, facesturnedasthetablesays)
{
    const int size = 16;
    for(int i = 0; i < 6; i++)
    {
        char name[64];
        snprintf(name, sizeof(name), "packages/sky/test_%s.png", cubemapsides[i].suffix);
        writeface(name, size, size, facecolours[i], 0xFF0000);
    }
    // The pixel buffers below hold size x size texels, so the map must keep the 16 of its files
    // although this setting stands for 128.
    envmapsize = 7;
    gltexture *t = readenvmap("sky/test", false, true, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type & 0xFF, TEX_CUBEMAP);
    // The map is registered under its full pattern, with the directory in front and a star for the
    // side, even though it was asked for by the short name.
    EXPECT_EQ(findtexture("packages/sky/test_*.png"), t);
    EXPECT_EQ(readenvmap("sky/test", false, true, false), t) << "asked again, the same texture";
    glBindTexture(GL_TEXTURE_CUBE_MAP, t->id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for(int i = 0; i < 6; i++)
    {
        const cubemapside &side = cubemapsides[i];
        std::vector<uchar> pixels(size * size * 3);
        glGetTexImage(side.target, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        // Where the top left corner of the file lands.
        int x = side.flipx ? size - 1 : 0, y = side.flipy ? size - 1 : 0;
        // The swap comes after the flips, which are along the file's own axes. With flipx and
        // swapxy set, the corner goes from 0,0 to 15,0 and then to 0,15.
        if(side.swapxy) std::swap(x, y);
        // The step of size - 1 visits just 0 and 15, the four corners. Checking the unmarked ones
        // too catches a mark that landed in the wrong corner.
        for(int cy = 0; cy < size; cy += size - 1)
            for(int cx = 0; cx < size; cx += size - 1)
            {
                const uchar *p = &pixels[(cy * size + cx) * 3];
                bool marked = cx == x && cy == y;
                // 16-bit storage keeps the top bits of each channel.
                EXPECT_EQ(p[0] >= 0xF0, marked) << side.suffix << " corner " << cx << "," << cy;
            }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(envmaptest, sidesthatdonotfitarerefused)
{
    for(int i = 0; i < 6; i++)
    {
        char name[64];
        snprintf(name, sizeof(name), "packages/bad/oblong_%s.png", cubemapsides[i].suffix);
        // Only side 2 is oblong, 512 x 256; one such side is enough to refuse the whole map.
        writeface(name, i == 2 ? 512 : 256, 256, facecolours[i], 0xFFFFFF);
    }
    // Marking the console before the call limits the search to what that call printed.
    int mark = consolemark();
    EXPECT_EQ(readenvmap("bad/oblong_*.png", false, true, false), nullptr);
    EXPECT_NE(consolesince(mark).find("cubemap texture packages/bad/oblong_ft.png does not have square size"), std::string::npos)
        << consolesince(mark);
    EXPECT_EQ(findtexture("packages/bad/oblong_*.png"), nullptr);
    mark = consolemark();
    EXPECT_EQ(readenvmap("bad/none", false, true, false), nullptr);
    EXPECT_NE(consolesince(mark).find("could not load envmap bad/none"), std::string::npos);

    // Faces of 512 and 256 make one map: image size 512, GL size 1 << envmapsize.
    for(int i = 0; i < 6; i++)
    {
        char name[64];
        snprintf(name, sizeof(name), "packages/mixed/m_%s.png", cubemapsides[i].suffix);
        // Odd sides are 512 and even ones 256, all of them square.
        writeface(name, i & 1 ? 512 : 256, i & 1 ? 512 : 256, facecolours[i], 0xFFFFFF);
    }
    envmapsize = 7;
    gltexture *t = readenvmap("mixed/m", true, true, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->xs, 512);
    EXPECT_EQ(t->w, 128);
}

TEST_F(envmaptest, rendersizesbywindow)
{
    // The render size is 1 << (sizelog2 + aa), lowered to a power of two that fits the window: 7 +
    // 2 gives 512, which fits 720 but becomes 256 for a height of 300, and 9 + 1 gives 1024, which
    // becomes 512. The texture size stays 1 << sizelog2.
    struct { int sizelog2, aa, w, h, render, tex; } cases[] = {
        { 7, 2, 1280, 720, 512, 128 },
        { 7, 2, 400, 300, 256, 128 },
        { 7, 0, 1280, 720, 128, 128 },
        { 9, 1, 1280, 720, 512, 512 },
    };
    for(auto &c : cases)
    {
        aaenvmap = c.aa;
        int render = 0, tex = 0;
        envmapsizes(c.sizelog2, c.w, c.h, render, tex);
        EXPECT_EQ(render, c.render) << c.w << "x" << c.h << " aa " << c.aa;
        EXPECT_EQ(tex, c.tex) << c.w << "x" << c.h << " aa " << c.aa;
    }
}

TEST_F(envmaptest, entitiesandlookups)
{
    // The fixture does not keep envmapradius, so this test restores it itself.
    int savedradius = envmapradius;
    envmapradius = 128;
    // Radius 0 takes the default from envmapradius, size 12 is cut to 9, and blur -1 becomes 1.
    envmapentry e = envmapfromentity(vec3(1, 2, 3), 0, 12, -1);
    EXPECT_EQ(e.radius, 128);
    EXPECT_EQ(e.size, 9);
    EXPECT_EQ(e.blur, 1);
    e = envmapfromentity(vec3(), 20000, 0, 0);
    EXPECT_EQ(e.radius, 10000);
    EXPECT_EQ(e.size, 0);
    EXPECT_EQ(e.blur, 0);
    // A size of 2 is raised to 4, whereas the 0 above stays 0.
    EXPECT_EQ(envmapfromentity(vec3(), 5, 2, 2).size, 4);
    EXPECT_EQ(envmapfromentity(vec3(), 5, 2, 2).blur, 2);
    envmapradius = savedradius;

    clearenvmaps();
    envmaps.add(envmapfromentity(vec3(100, 0, 0), 100, 0, 0));
    envmaps.add(envmapfromentity(vec3(16, 8, 8), 50, 0, 0));
    // The radius must exceed the distance.
    EXPECT_EQ(nearestenvmap(vec3(0, 0, 0)), 4);
    // The first entry answers as 3 and the second as 4; 2 means that none reaches. This point is
    // exactly 100 from the first entry, whose radius is 100, so it is left out.
    EXPECT_EQ(nearestenvmap(vec3(200, 0, 0)), 2);
    EXPECT_EQ(nearestenvmap(vec3(100, 60, 0)), 3);
    EXPECT_EQ(faceenvmap(1, 0, 0, 0, 16), 4);
    // An index beyond the entries gives texture 0.
    EXPECT_EQ(envmaptex(99), 0u);
    EXPECT_EQ(envmaptex(0), 0u);

    // A rendered map: six faces of the texture size, in the fog colour of an empty view.
    aaenvmap = 1;
    SDL_Surface *savedsurface = screensurface;
    // The render runs with the test window's surface, and the old one is put back before the
    // assertion, which could leave the test early.
    screensurface = SDL_GetVideoSurface();
    uint tex = genenvmap(vec3(8, 8, 8), 4, 1);
    screensurface = savedsurface;
    ASSERT_NE(tex, 0u);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
    for(const cubemapside &side : cubemapsides)
    {
        GLint w = 0;
        glGetTexLevelParameteriv(side.target, 0, GL_TEXTURE_WIDTH, &w);
        // The size passed to genenvmap is a power: 1 << 4 is 16.
        EXPECT_EQ(w, 16) << side.suffix;
    }
    glDeleteTextures(1, &tex);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(envmaptest, slotenvironmentmaps)
{
    for(int i = 0; i < 6; i++)
    {
        char name[64];
        snprintf(name, sizeof(name), "packages/sky/slot_%s.png", cubemapsides[i].suffix);
        writeface(name, 16, 16, facecolours[i], 0xFF0000);
    }
    slot &s = *new slot(-1);
    slottex &diffuse = s.textures.add();
    diffuse.type = TEX_DIFFUSE;
    // One of the cube map's own faces doubles as the diffuse image.
    copytext(diffuse.name, "sky/slot_ft.png", sizeof(diffuse.name));
    slottex &env = s.textures.add();
    env.type = TEX_ENVMAP;
    copytext(env.name, "sky/slot", sizeof(env.name));
    loadslot(s, false);
    ASSERT_NE(env.texture, nullptr) << "a shader path reads the slot's cube map";
    EXPECT_EQ(env.texture->type & 0xFF, TEX_CUBEMAP);
    EXPECT_EQ(slotenvmaptex(s), env.texture->id);
    slot bare(-1);
    EXPECT_EQ(slotenvmaptex(bare), 0u) << "no own map and no sky box";
    delete &s;
}
