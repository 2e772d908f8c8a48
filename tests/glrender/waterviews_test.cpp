// Water views and the water pass on a real world: a pool beside a red wall.
// The views take turns, the refraction alone renders from below, a new
// texture size remakes the textures, a bottomless plane's refraction is the
// water colour, views without framebuffer objects go through the screen
// corner; the pass picks its shaders by the settings, sets its parameters
// once per light and depth, and leaves the underwater side out of the glare
// pass; the reflection shows the wall, the fixed-function path draws too,
// and every water shader compiles on both shader paths.
#include "viewworld.h"
#include "engine/world/world.h"
#include "engine/surface/waterimpl.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <string>

namespace
{
// A world of 256: a solid floor below z 64; a pool (water from 64 to 96,
// its top drawn at 94.9) over x and y 64..192; beside it, at x 192..224, a
// wall of slot 2 (red) rising to 192; three more water planes at heights
// 32 apart for the slot tests far off in the corner.
std::string poolworld(bool wall = true)
{
    std::string s = "world 8\n";
    for(int x = 0; x < 256; x += 64)
        for(int y = 0; y < 256; y += 64) s += "node " + std::to_string(x) + " " + std::to_string(y) + " 0 64 solid texall 1\n";
    for(int x = 64; x < 192; x += 32)
        for(int y = 64; y < 192; y += 32) s += "node " + std::to_string(x) + " " + std::to_string(y) + " 64 32 mat water\n";
    if(wall)
        for(int y = 64; y < 192; y += 32)
            for(int z = 64; z < 192; z += 32) s += "node 192 " + std::to_string(y) + " " + std::to_string(z) + " 32 solid texall 2\n";
    return s;
}

bool reddish(uint px) { return int(px >> 16) > 2 * int((px >> 8) & 0xFF) && int(px >> 16) > 2 * int(px & 0xFF); }
bool tealish(uint px) { return int((px >> 8) & 0xFF) > int(px >> 16) && int(px & 0xFF) > int(px >> 16); }

struct waterworld : viewworld
{
    int saved[10] = { waterreflect, waterrefract, waterfade, waterenvmap, maxreflect, reflectsize, maskreflect, oqwater,
                      vertwater, elapsedmillis };
    int savedscreen[2] = { scr_w, scr_h };
    void SetUp() override
    {
        viewworld::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        scr_w = scr_h = GLWINDOWSIZE;
        // The world shows its textures' own colours.
        setintvar("ambient", 0xFFFFFF);
        evalint("texture 0 textures/notexture.png; texcolor 1 0 0");
        cleanupreflections();
        waterreflect = waterrefract = waterfade = 1;
        waterenvmap = 0;
        maxreflect = 1;
        reflectsize = 6;
        maskreflect = 2;
        oqwater = 0;
        elapsedmillis = 5000;
        claimwatershaders(true);
    }
    void TearDown() override
    {
        if(started)
        {
            cleanupreflections();
            waterreflect = saved[0];
            waterrefract = saved[1];
            waterfade = saved[2];
            waterenvmap = saved[3];
            maxreflect = saved[4];
            reflectsize = saved[5];
            maskreflect = saved[6];
            oqwater = saved[7];
            vertwater = saved[8];
            elapsedmillis = saved[9];
            setintvar("ambient", 0x191919);
            scr_w = savedscreen[0];
            scr_h = savedscreen[1];
        }
        viewworld::TearDown();
    }
    // One frame as the frame draws water with framebuffer objects: world,
    // gathering, views, water.
    // The world alone; the shaders fog by the GL fog range, as far as the
    // main view's.
    void worldframe()
    {
        glFogf(GL_FOG_START, 10000);
        glFogf(GL_FOG_END, 100000);
        frame();
    }
    void waterframe()
    {
        elapsedmillis += 16;
        worldframe();
        queryreflections();
        renderwaterviews();
        setupview();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        drawwatersurfaces();
        endview();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
};

int planeslot(int height)
{
    for(int i = 0; i < MAXREFLECTIONS; i++)
        if(reflections[i].height == height) return i;
    return -1;
}

int texwidth(unsigned tex)
{
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    return w;
}

uint texcentre(unsigned tex)
{
    int size = texwidth(tex);
    std::vector<uchar> px(size_t(size) * size * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const uchar *p = &px[(size_t(size / 2) * size + size / 2) * 4];
    return uint(p[0]) << 16 | uint(p[1]) << 8 | p[2];
}
}

TEST_F(waterworld, viewsTakeTurnsAndTheRefractionAloneRendersFromBelow)
{
    // Three pools at 96, 128 and 160 (tops) side by side.
    build("world 8; node 0 0 0 64 solid; node 64 0 0 64 solid; node 128 0 0 64 solid;"
          "node 0 0 64 32 mat water; node 64 0 64 64 mat water; node 128 0 64 64 solid; node 128 0 128 32 mat water");
    place(vec3(128, 200, 200), 180, -45);
    int order[3];
    for(int f = 0; f < 3; f++)
    {
        waterframe();
        EXPECT_EQ(reflectionplanes, 3);
        int drawn = -1, count = 0;
        for(int i = 0; i < MAXREFLECTIONS; i++)
            if(reflections[i].height >= 0 && reflections[i].lastrender == elapsedmillis)
            {
                drawn = i;
                count++;
            }
        EXPECT_EQ(count, 1) << "frame " << f;
        order[f] = drawn;
    }
    EXPECT_EQ((order[0] + 1) % 3, order[1] % 3);
    EXPECT_EQ((order[1] + 1) % 3, order[2] % 3);

    // Between the drawn planes of 94.9 and 126.9: the lower one draws only
    // its reflection, the higher only its refraction.
    maxreflect = 8;
    place(vec3(96, 32, 110), 0, 0);
    int before[2] = { waterviewsdrawn[0], waterviewsdrawn[1] };
    waterframe();
    int drawn = 0;
    for(auto &r : reflections) drawn += r.height >= 0 && r.lastrender == elapsedmillis;
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(waterviewsdrawn[0] - before[0], 1);
    EXPECT_EQ(waterviewsdrawn[1] - before[1], 3);
}

TEST_F(waterworld, newSizeRemakesTexturesAndBottomlessWaterIsItsColour)
{
    build(poolworld(false));
    place(vec3(128, 128, 160), 0, -89);
    reflectsize = 8;
    waterframe();
    int i = planeslot(96);
    ASSERT_GE(i, 0);
    EXPECT_EQ(texwidth(reflections[i].reflecttex), 256);
    setintvar("reflectsize", 9);
    EXPECT_EQ(reflections[i].reflecttex, 0u);
    EXPECT_EQ(reflections[i].height, -1);
    waterframe();
    i = planeslot(96);
    ASSERT_GE(i, 0);
    EXPECT_EQ(texwidth(reflections[i].refracttex), std::min(512, hwtexsize));

    // A plane 10000 deep seen from above, with nothing under it: its
    // refraction is cleared to the water colour (refractions from above
    // leave the sky out).
    reflectsize = 6;
    maskreflect = 0;
    build("world 8; node 64 64 64 32 mat water; node 0 0 0 32 solid");
    place(vec3(80, 80, 160), 0, -89);
    for(vertexarray *va : allarrays)
        for(int k = 0; k < va->matsurfcount; k++) va->matstore[k].depth = 10000;
    setintvar("watercolour", 0x20C040);
    waterframe();
    i = planeslot(96);
    ASSERT_GE(i, 0);
    EXPECT_EQ(texcentre(reflections[i].refracttex), 0x20C040u);
    setintvar("watercolour", 0);
}

TEST_F(waterworld, withoutFramebuffersViewsAreCopiedFromTheScreenCorner)
{
    ASSERT_EQ(startgl(-1, -1, "GL_EXT_framebuffer_object"), RENDER_GLSL);
    ASSERT_FALSE(glcaps.framebuffers);
    execshaderconfig();
    claimwatershaders(true);
    build("world 8; node 64 64 64 32 mat water; node 0 0 0 32 solid");
    place(vec3(80, 80, 160), 0, -89);
    maskreflect = 0;
    reflectsize = 8;
    setintvar("watercolour", 0x20C040);
    for(vertexarray *va : allarrays)
        for(int k = 0; k < va->matsurfcount; k++) va->matstore[k].depth = 10000;
    // The views of a frame without framebuffer objects use the last gathering.
    waterframe();
    elapsedmillis += 16;
    renderwaterviews();
    int i = planeslot(96);
    ASSERT_GE(i, 0);
    EXPECT_EQ(reflectiontexsize(), GLWINDOWSIZE);
    EXPECT_EQ(texwidth(reflections[i].refracttex), GLWINDOWSIZE);
    EXPECT_EQ(texcentre(reflections[i].refracttex), 0x20C040u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    setintvar("watercolour", 0);
}

TEST(watershaders, tableRowByRow)
{
    glcapabilities saved = glcaps;
    int s[3] = { waterreflect, waterrefract, waterenvmap }, fade = waterfade;
    struct row { int reflect, refract, env, fade; bool cubes, fbo; const char *above, *below; } rows[] = {
        { 0, 0, 1, 1, false, true, "water", "underwater" },
        { 0, 0, 1, 1, true, true, "waterenv", "underwater" },
        { 0, 1, 1, 0, true, true, "waterenvrefract", "underwaterrefract" },
        { 0, 1, 1, 1, true, true, "waterenvfade", "underwaterfade" },
        { 0, 1, 1, 1, true, false, "waterenvrefract", "underwaterrefract" },
        { 1, 0, 1, 1, true, true, "waterreflect", "underwater" },
        { 1, 1, 0, 0, false, true, "waterrefract", "underwaterrefract" },
        { 1, 1, 0, 1, false, true, "waterfade", "underwaterfade" },
        { 0, 1, 0, 1, false, false, "waterrefract", "underwaterrefract" },
    };
    for(const row &r : rows)
    {
        waterreflect = r.reflect;
        waterrefract = r.refract;
        waterenvmap = r.env;
        waterfade = r.fade;
        glcaps.cubemaps = r.cubes;
        glcaps.framebuffers = r.fbo;
        SCOPED_TRACE(r.above);
        EXPECT_STREQ(waterabovename(), r.above);
        EXPECT_STREQ(underwatername(), r.below);
    }
    glarepass = true;
    EXPECT_STREQ(waterabovename(), "waterglare");
    EXPECT_EQ(underwatername(), nullptr);
    glarepass = false;
    drawingminimap = true;
    EXPECT_STREQ(waterabovename(), "notexture");
    EXPECT_EQ(underwatername(), nullptr);
    drawingminimap = false;
    glcaps = saved;
    waterreflect = s[0];
    waterrefract = s[1];
    waterenvmap = s[2];
    waterfade = fade;
}

TEST_F(waterworld, passParametersUnderwaterAndGlare)
{
    vertwater = 0;
    build(poolworld(false));
    // 1.2 below the cube top at 96: the underwater shader, "waterheight" 92.9.
    place(vec3(128, 128, 96 - 1.2f), 0, 60);
    waterframe();
    EXPECT_EQ(curshader, findshader("underwaterfade"));
    EXPECT_FLOAT_EQ(vertexparams[7].values[0], 96 - 3.1f);

    // The squares of the pool share a light (none) and a depth: one set-up,
    // one draw.
    place(vec3(128, 128, 160), 0, -89);
    waterrefract = 0;
    waterframe();
    int i = planeslot(96);
    ASSERT_GE(i, 0);
    ASSERT_GE(reflections[i].surfaces.count, 2);
    waterdrawcalls = waterlightsetups = 0;
    setupview();
    drawwatersurfaces();
    endview();
    EXPECT_EQ(waterlightsetups, 1);
    EXPECT_EQ(waterdrawcalls, 1);
    // A different depth at the end of the list costs a draw more.
    const_cast<matsurface *>(reflections[i].surfaces.last())->depth += 1;
    waterdrawcalls = waterlightsetups = 0;
    setupview();
    drawwatersurfaces();
    endview();
    EXPECT_EQ(waterlightsetups, 1);
    EXPECT_EQ(waterdrawcalls, 2);

    // The glare pass: nothing below the camera's plane, no "depth".
    place(vec3(128, 128, 96 - 1.2f), 0, 60);
    waterframe();
    setglobalparam("depth", SHPARAM_PIXEL, 5, -7, -7, -7, -7);
    waterdrawcalls = 0;
    glarepass = true;
    setupview();
    drawwatersurfaces();
    endview();
    glarepass = false;
    EXPECT_EQ(waterdrawcalls, 0);
    EXPECT_EQ(pixelparams[5].values[0], -7);
}

TEST_F(waterworld, poolReflectsTheRedWall)
{
    build(poolworld());
    // Above the pool looking at the wall and down at the water before it: the
    // middle of the screen sees the water where it mirrors the wall.
    place(vec3(110, 128, 108), 270, -25);
    waterframe();
    uint px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE * 3 / 8);
    EXPECT_TRUE(reddish(px)) << std::hex << px;
    // The same without reflections draws the water's own colour there.
    waterreflect = 0;
    waterrefract = 0;
    cleanupreflections();
    waterframe();
    px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE * 3 / 8);
    EXPECT_FALSE(reddish(px)) << std::hex << px;
    waterreflect = waterrefract = 1;

    // From below, looking up through the surface away from the wall, with
    // the refraction of the open air above cleared to the water colour.
    setintvar("refractclear", 1);
    place(vec3(80, 128, 80), 90, 80);
    waterframe();
    setintvar("refractclear", 0);
    px = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
    EXPECT_TRUE(tealish(px)) << std::hex << px;
}

// The views draw their scenes into their own textures (left black when
// nothing draws them): both centres show the red of the wall, mirrored in
// the reflection, under the surface and fogged in the refraction.
TEST_F(waterworld, viewTexturesHoldTheirScenes)
{
    build(poolworld());
    place(vec3(110, 128, 108), 270, -25);
    waterframe();
    int i = planeslot(96);
    ASSERT_GE(i, 0);
    uint reflected = texcentre(reflections[i].reflecttex), refracted = texcentre(reflections[i].refracttex);
    EXPECT_TRUE(reddish(reflected)) << std::hex << reflected;
    EXPECT_TRUE(reddish(refracted)) << std::hex << refracted;
}

TEST_F(waterworld, fixedFunctionPathDrawsCombinerWater)
{
    build(poolworld());
    ASSERT_EQ(startgl(0, 0), RENDER_FIXED);
    execshaderconfig();
    place(vec3(128, 128, 160), 0, -89);
    worldframe();
    uint floor = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
    for(int refract = 0; refract < 2; refract++)
    {
        waterrefract = refract;
        cleanupreflections();
        waterframe();
        EXPECT_NE(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2), floor) << "refraction " << refract;
    }
    ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
    execshaderconfig();
}

TEST(watershaders, everyWaterShaderCompilesOnBothPaths)
{
    NEEDGL();
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    const char *names[] = { "water", "waterreflect", "waterrefract", "waterfade", "waterenv", "waterenvrefract",
                            "waterenvfade", "underwater", "underwaterrefract", "underwaterfade", "waterglare",
                            "waterfallrefract", "waterfallenvrefract", "waterfallenv" };
    for(int glsl = 0; glsl < 2; glsl++)
    {
        startgl(1, glsl);
        execshaderconfig();
        SCOPED_TRACE(renderpath);
        int mark = consolemark();
        for(const char *n : names)
        {
            shaderdef *s = claimshader(n);
            ASSERT_NE(s, nullptr) << n;
            EXPECT_NE(s->detail, nullptr) << n;
            EXPECT_FALSE(s->invalid()) << n;
            EXPECT_NE(findshader(n), nullptr) << n;
        }
        EXPECT_EQ(consolesince(mark), "");
    }
    startgl(-1, -1);
    execshaderconfig();
    EXPECT_EQ(chdir(cwd), 0);
}

TEST_F(waterworld, scissorBoxOfThePlaneWater)
{
    build("world 8; node 0 0 0 64 solid texall 1");
    auto top = [](int x, int y, int size) {
        matsurface m = {};
        m.o = ivec3(x, y, 96);
        m.csize = m.rsize = ushort(size);
        m.material = MAT_WATER;
        m.orient = 5;
        return m;
    };
    struct row { const char *what; vec3 cam; float yaw, pitch; matsurface m; bool boxed; } rows[] = {
        // Straight down on a square of 16 from 100 above: a box in the middle.
        { "small below", vec3(128, 128, 195), 0, -90, top(120, 120, 16), true },
        // The same square filling more than the view: no scissor needed.
        { "covers the view", vec3(128, 128, 100), 0, -90, top(0, 0, 256), false },
        // Behind the camera: nothing on screen.
        { "behind", vec3(128, 128, 120), 0, 0, top(120, 0, 16), false },
        // Reaching from under the camera to far ahead: the part behind the
        // near plane is cut away, the rest is a box of the lower screen.
        { "under and ahead", vec3(128, 40, 110), 0, -10, top(112, 32, 64), true },
    };
    for(const row &r : rows)
    {
        SCOPED_TRACE(r.what);
        place(r.cam, r.yaw, r.pitch);
        setupview();
        reflectionslot slot;
        slot.surfaces.add(&r.m);
        float lower[2] = { -1, -1 }, upper[2] = { 1, 1 };
        int box[4] = { -1, -1, -1, -1 };
        ASSERT_EQ(reflectionscissor(slot, 64, lower, upper, box), r.boxed);
        if(!r.boxed) continue;
        EXPECT_GE(box[0], 0);
        EXPECT_GE(box[1], 0);
        EXPECT_GT(box[2], 0);
        EXPECT_GT(box[3], 0);
        EXPECT_LE(box[0] + box[2], 64);
        EXPECT_LE(box[1] + box[3], 64);
        EXPECT_LT(box[2] * box[3], 64 * 64);
        // The frustum narrows to the box.
        EXPECT_NEAR(lower[0], box[0] / 32.0f - 1, 2 / 32.0f);
        EXPECT_NEAR(upper[1], (box[1] + box[3]) / 32.0f - 1, 2 / 32.0f);
    }
    // The square straight below lies in the middle of the view.
    place(vec3(128, 128, 195), 0, -90);
    setupview();
    reflectionslot slot;
    matsurface m = top(120, 120, 16);
    slot.surfaces.add(&m);
    float lower[2] = { -1, -1 }, upper[2] = { 1, 1 };
    int box[4];
    ASSERT_TRUE(reflectionscissor(slot, 64, lower, upper, box));
    EXPECT_NEAR(box[0] + box[2] / 2.0f, 32, 1);
    EXPECT_NEAR(box[1] + box[3] / 2.0f, 32, 1);
}

TEST_F(waterworld, hiddenPlanesAreNeitherRenderedNorDrawn)
{
    // A second pool (top at 80) behind the red wall; flat tops, one draw a plane.
    vertwater = 0;
    build(poolworld() + "node 224 64 64 16 mat water\nnode 224 80 64 16 mat water\n");
    place(vec3(150, 128, 108), 270, 0);
    maxreflect = 8;
    for(int oq = 0; oq < 2; oq++)
    {
        SCOPED_TRACE(oq);
        oqwater = oq;
        waterframe();
        int front = planeslot(96), behind = planeslot(80);
        ASSERT_GE(front, 0);
        ASSERT_GE(behind, 0);
        EXPECT_EQ(reflections[front].lastrender, elapsedmillis);
        EXPECT_EQ(reflections[behind].lastrender == elapsedmillis, oq == 0);
        waterdrawcalls = 0;
        setupview();
        drawwatersurfaces();
        endview();
        EXPECT_EQ(waterdrawcalls, oq ? 1 : 2);
    }
}
