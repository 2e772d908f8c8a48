// The material pass on real worlds: lava glows with the game clock, glass
// tints what lies behind it, a view with nothing of its own to draw leaves
// the GL state alone, the editor's view tints water blue and lava orange,
// and the pass restores its state on both paths.
#include "viewworld.h"
#include "engine/effects/effects.h"
#include "engine/surface/waterimpl.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <string>

namespace
{
// A world of 256: a solid floor below z 64; a lava pool over x 64..128 and
// y 64..192 (top at 96), a water pool beside it over x 128..192; and a
// column of glass at x 32..64, y 96..160, rising from the floor to 128.
std::string poolsworld()
{
    std::string s = "world 8\n";
    for(int x = 0; x < 256; x += 64)
        for(int y = 0; y < 256; y += 64) s += "node " + std::to_string(x) + " " + std::to_string(y) + " 0 64 solid texall 1\n";
    for(int y = 64; y < 192; y += 32)
    {
        for(int x = 64; x < 128; x += 32) s += "node " + std::to_string(x) + " " + std::to_string(y) + " 64 32 mat lava\n";
        for(int x = 128; x < 192; x += 32) s += "node " + std::to_string(x) + " " + std::to_string(y) + " 64 32 mat water\n";
    }
    for(int y = 96; y < 160; y += 32)
        for(int z = 64; z < 128; z += 32) s += "node 32 " + std::to_string(y) + " " + std::to_string(z) + " 32 mat glass\n";
    return s;
}

int brightness(uint px) { return int(px >> 16) + int((px >> 8) & 0xFF) + int(px & 0xFF); }
int red(uint px) { return int(px >> 16); }
int green(uint px) { return int((px >> 8) & 0xFF); }
int blue(uint px) { return int(px & 0xFF); }

struct matdraw : viewworld
{
    int saved[4] = { gamemillis, editing, showmat, glassenv };
    void SetUp() override
    {
        viewworld::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        setintvar("ambient", 0xFFFFFF);
        evalint("texture lava \"textures/lava.png\"; texture 1 \"textures/lavafall.png\"; "
                "texture water \"textures/water.png\"; texture 1 \"textures/waterfall.png\"");
        editing = 0;
        showmat = 1;
        glassenv = 1;
    }
    void TearDown() override
    {
        if(started)
        {
            gamemillis = saved[0];
            editing = saved[1];
            showmat = saved[2];
            glassenv = saved[3];
            setintvar("ambient", 0x191919);
        }
        viewworld::TearDown();
    }
    // The world; the shaders fog by the GL fog range, far beyond the world.
    void worldframe()
    {
        glFogf(GL_FOG_START, 10000);
        glFogf(GL_FOG_END, 100000);
        frame();
    }
    // The world, then the material pass over it.
    void matframe()
    {
        worldframe();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        drawmatsurfaces();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // the pass leaves the state it found
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLboolean depthmask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
        EXPECT_TRUE(depthmask);
        endview();
    }
};

TEST_F(matdraw, aViewWithOnlyWaterTopsAndEditorFacesChangesNothing)
{
    // a pool sunk into the floor shows only its top; a clip cube only in the editor
    build("world 8; node 0 0 0 64 solid; node 16 16 32 16 mat water; node 128 128 128 16 mat 64");
    place(vec3(24, 24, 100), 0, -89);
    worldframe();
    int calls = glstatecalls, verts = extraverts;
    glEnable(GL_CULL_FACE);
    drawmatsurfaces();
    EXPECT_EQ(glstatecalls, calls);
    EXPECT_EQ(extraverts, verts);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    endview();
}

TEST_F(matdraw, lavaGlowsWithTheClockOnBothPaths)
{
    build(poolsworld());
    place(vec3(96, 128, 160), 0, -89);
    // without glare the brightness swings from 0.5 to 1
    int savedglare = glare;
    glare = 0;
    for(int fixed = 0; fixed < 2; fixed++)
    {
        if(fixed)
        {
            ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
            execshaderconfig();
            rebuildgeometry(false);
        }
        // the triangle wave of 2000 ms: darkest at 0, brightest at 1000
        gamemillis = 0;
        matframe();
        uint dim = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        gamemillis = 1000;
        matframe();
        uint bright = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        EXPECT_GT(brightness(bright), brightness(dim) * 3 / 2) << std::hex << dim << " " << bright << " fixed " << fixed;
    }
    glare = savedglare;
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
}

TEST_F(matdraw, glassTintsWhatLiesBehindIt)
{
    build(poolsworld());
    // beside the glass column looking at it along +x, the floor's far side behind
    setintvar("glasscolour", 0xFF0000);
    for(int env = 0; env < 2; env++)
    {
        glassenv = env;
        place(vec3(8, 128, 96), 270, 0);
        worldframe();
        uint behind = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        matframe();
        uint tinted = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        EXPECT_NE(tinted, behind) << "glassenv " << env;
        if(!env)
        {
            // 0.15 of the red glass over what lies behind
            EXPECT_GT(red(tinted), red(behind)) << std::hex << behind << " " << tinted;
            EXPECT_LE(blue(tinted), blue(behind)) << std::hex << behind << " " << tinted;
        }
    }
    setintvar("glasscolour", 0x2080C0);
}

TEST_F(matdraw, theEditorViewTintsWaterBlueAndLavaOrange)
{
    build(poolsworld());
    editing = 1;
    struct { float x; bool water; } cases[] = { { 96, false }, { 160, true } };
    for(const auto &c : cases)
    {
        place(vec3(c.x, 128, 160), 0, -89);
        // what lies behind: the floor under the liquid, the liquid drawn by no pass
        worldframe();
        uint floor = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        matframe();
        uint px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        if(c.water)
        {
            EXPECT_LE(red(px), red(floor) / 8 + 4) << std::hex << floor << " " << px;
            EXPECT_GE(blue(px), blue(floor) - 8) << std::hex << floor << " " << px;
        }
        else
        {
            EXPECT_GE(red(px), red(floor) - 8) << std::hex << floor << " " << px;
            EXPECT_LE(blue(px), blue(floor) / 8 + 4) << std::hex << floor << " " << px;
        }
        EXPECT_LT(green(px), green(floor) * 3 / 4 + 4) << std::hex << floor << " " << px;
    }
}

TEST_F(matdraw, fixedFunctionFallsAreFlatWhenOpaqueAndAddedWhenClear)
{
    // one water cube in the air: four falls; the camera before its -y side
    build("world 8; node 64 64 64 16 mat water");
    ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
    execshaderconfig();
    rebuildgeometry(false);
    place(vec3(72, 30, 72), 0, 0);
    struct { int fog, colour, fall; uint expect; } cases[] = {
        { 0, 0xC00000, 0, 0xC00000 },        // a black fall colour: the water colour
        { 0, 0xC00000, 0x00C000, 0x00C000 }, // opaque: flat, untextured
        { 150, 0xC00000, 0x404040, 0 },      // clear: added to what lies behind
    };
    for(const auto &c : cases)
    {
        setintvar("waterfog", c.fog);
        setintvar("watercolour", c.colour);
        setintvar("waterfallcolour", c.fall);
        worldframe();
        uint behind = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        matframe();
        uint px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        if(c.expect) EXPECT_EQ(px, c.expect) << std::hex << px;
        else
        {
            EXPECT_NE(px, behind) << std::hex << px;
            EXPECT_GE(red(px), red(behind));
            EXPECT_GE(green(px), green(behind));
            EXPECT_GE(blue(px), blue(behind));
        }
    }
    setintvar("waterfog", 150);
    setintvar("watercolour", 0x144650);
    setintvar("waterfallcolour", 0);
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
}
}
