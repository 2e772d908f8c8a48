// The material pass on real worlds: lava glows with the game clock, glass
// tints what lies behind it, a view with nothing of its own to draw leaves
// the GL state alone, the editor's view tints water blue and lava orange,
// and the pass restores its state on both paths; a lava side after its top
// takes the fall texture at the top's brightness, a volume without a colour
// is outlined but not filled, added falls fog to black, glass without
// environment maps is its variant colour at 0.15; and preparing
// regions claims and loads only what their materials need.
#include "viewworld.h"
#include "engine/world/world.h"
#include "engine/effects/effects.h"
#include "engine/surface/waterimpl.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"

#include <algorithm>
#include <string>
#include <vector>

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

// A texture of one colour, made without a file.
gltexture *solidtexture(const char *name, uchar r, uchar g, uchar b)
{
    imagedata image(4, 4, 3);
    for(int i = 0; i < 16; i++)
    {
        image.data[3 * i] = r;
        image.data[3 * i + 1] = g;
        image.data[3 * i + 2] = b;
    }
    return maketexture(nullptr, name, image, 0, false, false, false, -1);
}

TEST_F(matdraw, glareNarrowsTheLavaSwingOnTheShaderPath)
{
    build(poolsworld());
    place(vec3(96, 128, 160), 0, -89);
    // with glare on, the glare pass adds the glow: the lava itself swings
    // only from 0.625 to 0.7 of its colour, not from 0.5 to 1
    int savedglare = glare;
    int seen[2][2];
    for(int on = 0; on < 2; on++)
    {
        glare = on;
        for(int half = 0; half < 2; half++)
        {
            gamemillis = half * 1000;
            matframe();
            seen[on][half] = brightness(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2));
        }
    }
    glare = savedglare;
    EXPECT_GT(seen[1][0], seen[0][0]);
    EXPECT_LT(seen[1][1], seen[0][1]);
    EXPECT_GT(seen[1][1], seen[1][0]);
    EXPECT_LT(seen[1][1], seen[1][0] * 5 / 4);
}

TEST_F(matdraw, aLavaSideAfterItsTopBindsTheFallTextureAtTheSameBrightness)
{
    // a lava step walled in on three sides: only its top and its -y side show
    build("world 8; node 0 0 0 64 solid texall 1; node 64 0 0 64 solid texall 1; node 128 0 0 64 solid texall 1; "
          "node 0 64 0 64 solid texall 1; node 64 64 0 64 solid texall 1; node 128 64 0 64 solid texall 1; "
          "node 64 64 64 32 mat lava; node 96 64 64 32 mat lava; node 32 64 64 32 solid texall 1; "
          "node 128 64 64 32 solid texall 1; node 64 96 64 32 solid texall 1; node 96 96 64 32 solid texall 1");
    materialslot &s = materialslotat(MAT_LAVA, true);
    ASSERT_TRUE(s.loaded);
    ASSERT_GE(s.textures.length(), 2);
    gltexture *saved[2] = { s.textures[0].texture, s.textures[1].texture };
    gltexture *top = solidtexture("<test>lavatop", 255, 0, 0), *fall = solidtexture("<test>lavafall", 0, 255, 0);
    s.textures[0].texture = top;
    s.textures[1].texture = fall;
    int savedglare = glare;
    glare = 0;
    // from the open side, above the step, looking along +y and down
    place(vec3(96, 24, 120), 0, -35);
    for(int fixed = 0; fixed < 2; fixed++)
    {
        if(fixed)
        {
            ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
            execshaderconfig();
            rebuildgeometry(false);
        }
        gamemillis = 500;
        matframe();
        // the side is the nearer face and comes last: its texture stays bound
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(uint(bound), fall->id) << "fixed " << fixed;
        // red from the top's texture, green from the side's (the sky is blue)
        int reds = 0, greens = 0, topred = 0, sidegreen = 0;
        for(int y = 0; y < GLWINDOWSIZE; y++)
            for(int x = 0; x < GLWINDOWSIZE; x++)
            {
                uint px = readpixel(x, y);
                if(red(px) > 40 && !green(px) && !blue(px)) { reds++; topred = std::max(topred, red(px)); }
                if(green(px) > 40 && !red(px) && !blue(px)) { greens++; sidegreen = std::max(sidegreen, green(px)); }
            }
        EXPECT_GT(reds, 40) << "fixed " << fixed;
        EXPECT_GT(greens, 40) << "fixed " << fixed;
        // one brightness for both: three quarters of the full colour at 500 ms
        EXPECT_NEAR(topred, sidegreen, 4) << "fixed " << fixed;
    }
    s.textures[0].texture = saved[0];
    s.textures[1].texture = saved[1];
    glare = savedglare;
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
}

TEST_F(matdraw, anUnnamedVolumeIsOutlinedInThePreviousColourButNotFilled)
{
    // a clip cube on the floor and, nearer the camera above it, a volume of
    // a kind that has no colour of its own
    build("world 8; node 0 0 0 64 solid texall 1; node 64 0 0 64 solid texall 1; node 128 0 0 64 solid texall 1; "
          "node 0 64 0 64 solid texall 1; node 64 64 0 64 solid texall 1; node 128 64 0 64 solid texall 1; "
          "node 0 128 0 64 solid texall 1; node 64 128 0 64 solid texall 1; node 128 128 0 64 solid texall 1; "
          "node 64 96 64 32 mat 0x40; node 128 96 96 32 mat 0x10");
    editing = 1;
    place(vec3(144, 112, 200), 0, -89);
    worldframe();
    std::vector<uint> before;
    for(int y = 0; y < GLWINDOWSIZE; y++)
        for(int x = 0; x < GLWINDOWSIZE; x++) before.push_back(readpixel(x, y));
    matframe();
    // the clip cube, beside the centre, filled: only red passes its fill
    int centre = GLWINDOWSIZE / 2, lined = 0;
    uint clip = readpixel(centre + 18, centre);
    EXPECT_EQ(green(clip), 0) << std::hex << clip;
    EXPECT_EQ(blue(clip), 0) << std::hex << clip;
    // the unnamed cube around the centre: its inside untouched, its edges in the clip outline's colour
    EXPECT_EQ(readpixel(centre, centre), before[centre * GLWINDOWSIZE + centre]);
    for(int y = centre - 8; y <= centre + 8; y++)
        for(int x = centre - 8; x <= centre + 8; x++)
        {
            uint px = readpixel(x, y);
            if(px == before[y * GLWINDOWSIZE + x]) continue;
            lined++;
            EXPECT_NEAR(red(px), 85, 2) << x << " " << y << " " << std::hex << px;
            EXPECT_LE(green(px) + blue(px), 2) << x << " " << y << " " << std::hex << px;
        }
    EXPECT_GT(lined, 20);
}

TEST_F(matdraw, fixedFunctionAddedFallsFogToBlack)
{
    // the water cube of the falls case; a white fog that swallows everything drawn
    build("world 8; node 64 64 64 16 mat water");
    ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
    execshaderconfig();
    rebuildgeometry(false);
    place(vec3(72, 30, 72), 0, 0);
    setintvar("waterfog", 150);
    setintvar("waterfallcolour", 0x404040);
    static const float white[4] = { 1, 1, 1, 1 };
    float savedfog[4];
    glGetFloatv(GL_FOG_COLOR, savedfog);
    for(int fogged = 0; fogged < 2; fogged++)
    {
        worldframe();
        uint behind = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        glEnable(GL_DEPTH_TEST);
        if(fogged)
        {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, 0);
            glFogf(GL_FOG_END, 1);
            glFogfv(GL_FOG_COLOR, white);
        }
        drawmatsurfaces();
        uint px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        float colour[4];
        glGetFloatv(GL_FOG_COLOR, colour);
        glDisable(GL_FOG);
        endview();
        // fogged, the fall adds black: nothing; clear, it adds its colour
        if(fogged)
        {
            EXPECT_EQ(px, behind) << std::hex << behind << " " << px;
            EXPECT_EQ(colour[0], 1.0f);
            EXPECT_EQ(colour[2], 1.0f);
        }
        else EXPECT_GT(brightness(px), brightness(behind)) << std::hex << behind << " " << px;
    }
    glFogfv(GL_FOG_COLOR, savedfog);
    setintvar("waterfallcolour", 0);
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
}

TEST_F(matdraw, preparingRegionsWithoutLiquidsOrGlassClaimsNothing)
{
    // lava in the low x octants, editor volumes in the high ones
    build("world 8; node 0 0 0 64 solid texall 1; node 32 32 64 32 mat lava; "
          "node 160 32 64 32 mat 0x40; node 160 160 64 32 mat noclip; node 208 208 64 16 mat alpha");
    const char *shadernames[3] = { "lava", "lavaglare", "glass" };
    shaderdef *claimed[3];
    uchar savedused[3];
    for(int i = 0; i < 3; i++)
    {
        claimed[i] = lookupshader(shadernames[i]);
        ASSERT_NE(claimed[i], nullptr) << shadernames[i];
        savedused[i] = claimed[i]->used;
        claimed[i]->used = 0;
    }
    // the slots as the map's configuration leaves them, none loaded yet
    dropallslots();
    evalint("texture 0 textures/notexture.png; texture 0 textures/notexture.png; "
            "texture lava \"textures/lava.png\"; texture 1 \"textures/lavafall.png\"; "
            "texture water \"textures/water.png\"; texture 1 \"textures/waterfall.png\"");
    int withlava = -1, without = -1;
    for(int i = 0; i < allarrays.length(); i++)
    {
        vertexarray *va = allarrays[i];
        bool lava = false;
        for(int j = 0; j < va->matsurfcount; j++) lava = lava || (va->matstore[j].material & MATF_VOLUME) == MAT_LAVA;
        if(lava) withlava = i;
        else if(va->matsurfcount) without = i;
    }
    ASSERT_GE(withlava, 0);
    ASSERT_GE(without, 0);
    preparematsurfaces(without, without + 1);
    for(int i = 0; i < 3; i++) EXPECT_EQ(claimed[i]->used, 0) << shadernames[i];
    EXPECT_FALSE(materialslotat(MAT_LAVA, false).loaded);
    EXPECT_FALSE(materialslotat(MAT_WATER, false).loaded);
    // the region with lava claims the lava shaders and loads its slot, no more
    preparematsurfaces(withlava, withlava + 1);
    EXPECT_EQ(claimed[0]->used, 1);
    EXPECT_EQ(claimed[1]->used, 1);
    EXPECT_EQ(claimed[2]->used, 0);
    EXPECT_TRUE(materialslotat(MAT_LAVA, false).loaded);
    EXPECT_FALSE(materialslotat(MAT_WATER, false).loaded);
    for(int i = 0; i < 3; i++) claimed[i]->used = uchar(savedused[i] | claimed[i]->used);
}

TEST_F(matdraw, glassWithoutEnvironmentMapsIsItsVariantColourAtAlphaFifteenHundredths)
{
    // the column of glass2; glass has a colour of its own that must not show
    std::string world = poolsworld();
    for(size_t at; (at = world.find("mat glass")) != std::string::npos;) world.replace(at, 9, "mat 13");
    build(world);
    setintvar("glasscolour", 0x00FF00);
    setintvar("glass2colour", 0xFF0000);
    glassenv = 0;
    for(int fixed = 0; fixed < 2; fixed++)
    {
        if(fixed)
        {
            ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
            execshaderconfig();
            rebuildgeometry(false);
        }
        place(vec3(8, 128, 96), 270, 0);
        worldframe();
        uint behind = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        matframe();
        uint px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
        // the column's far face, then its near face, each blended at 0.15
        const int colour[3] = { 255, 0, 0 }, was[3] = { red(behind), green(behind), blue(behind) },
                  got[3] = { red(px), green(px), blue(px) };
        for(int c = 0; c < 3; c++)
        {
            float once = was[c] * 0.85f + colour[c] * 0.15f, twice = once * 0.85f + colour[c] * 0.15f;
            EXPECT_NEAR(got[c], twice, 4) << "channel " << c << " fixed " << fixed << std::hex << " " << behind << " " << px;
        }
    }
    setintvar("glasscolour", 0x2080C0);
    setintvar("glass2colour", 0x2080C0);
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
}
}
