// Fog from the camera's medium in built worlds, read back from GL, and the
// tint of the screen under a liquid.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "tests/world/worldbuilder.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "engine/platform/platform.h"

#include <cmath>

namespace
{
struct fog : ::testing::Test
{
    physbody cam;
    // The view's field of view and aspect, which the medium's wobble moves.
    float savedfov = verticalfov, savedaspect = viewaspect;
    void SetUp() override
    {
        // A world of 1024 whose lower half is water: its surface at 512.
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 mat water; node 512 0 0 512 mat water; "
                               "node 0 512 0 512 mat water; node 512 512 0 512 mat water"));
        defaults();
        cam = physbody();
        viewcamera = &cam;
    }
    // The program's defaults, which the tests change.
    static void defaults()
    {
        setintvar("fog", 4000);
        setintvar("fogcolour", 0x8099B3);
        setintvar("waterfog", 150);
        setintvar("watercolour", 0x144650);
        setintvar("lavafog", 50);
    }
    void TearDown() override
    {
        viewcamera = nullptr;
        defaults();
        // The camera's medium as in the open, and the view it had.
        cameramedium = mediumstate();
        verticalfov = savedfov;
        viewaspect = savedaspect;
    }
    void at(float z)
    {
        cam.position = vec3(100, 100, z);
        verticalfov = 90;
        viewaspect = 1;
        findcameramedium();
    }
    static float glfog(GLenum what)
    {
        float v = 0;
        glGetFloatv(what, &v);
        return v;
    }
    static vec3 glfogcolour()
    {
        float c[4];
        glGetFloatv(GL_FOG_COLOR, c);
        return vec3(c);
    }
};

void expectcolour(const vec3 &c, float r, float g, float b)
{
    EXPECT_NEAR(c.x, r, 1e-3);
    EXPECT_NEAR(c.y, g, 1e-3);
    EXPECT_NEAR(c.z, b, 1e-3);
}
}

TEST_F(fog, inair)
{
    NEEDGL();
    startgl(-1, -1);
    at(800);
    EXPECT_EQ(cameramedium.fogmat, 0);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_START), 508);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_END), 4000);
    expectcolour(glfogcolour(), 0x80 / 255.0f, 0x99 / 255.0f, 0xB3 / 255.0f);
    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_NEAR(clear[2], 0xB3 / 255.0f, 1e-3);
    EXPECT_FLOAT_EQ(verticalfov, 90); // no wobble in the open
    EXPECT_EQ(cameramedium.caustics, 0);
}

TEST_F(fog, deepinwater)
{
    NEEDGL();
    startgl(-1, -1);
    at(100);
    EXPECT_EQ(cameramedium.fogmat, int(MAT_WATER));
    EXPECT_EQ(cameramedium.abovemat, 0);
    EXPECT_FLOAT_EQ(cameramedium.blend, 1);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_START), 0);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_END), 600);
    expectcolour(glfogcolour(), 0x14 / 255.0f, 0x46 / 255.0f, 0x50 / 255.0f);
    EXPECT_FLOAT_EQ(cameramedium.caustics, 1);
    // A short water fog never ends nearer than 32.
    setintvar("waterfog", 5);
    at(100);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_END), 32);
    // A long one is held to the fog of the open.
    setintvar("waterfog", 5000);
    at(100);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_END), 4000);
}

TEST_F(fog, crossingthesurface)
{
    NEEDGL();
    startgl(-1, -1);
    at(512 - 0.6f);
    EXPECT_EQ(cameramedium.fogmat, int(MAT_WATER));
    EXPECT_NEAR(cameramedium.blend, 0.5f, 1e-4);
    float logblend = logf(1 + 255 * 0.5f) / logf(256);
    EXPECT_NEAR(logblend, 0.875f, 1e-3);
    EXPECT_NEAR(glfog(GL_FOG_END), logblend * 600 + (1 - logblend) * 4000, 0.5f);
    EXPECT_NEAR(glfog(GL_FOG_START), (1 - logblend) * 508, 0.5f);
    vec3 c = glfogcolour();
    EXPECT_NEAR(c.x, 0.5f * 0x14 / 255.0f + 0.5f * 0x80 / 255.0f, 1e-3);
    // Within the top 0.1 the medium above alone counts.
    at(512 - 0.05f);
    EXPECT_EQ(cameramedium.fogmat, 0);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_START), 508);
    EXPECT_FLOAT_EQ(glfog(GL_FOG_END), 4000);
}

TEST_F(fog, wobbleandwaterbelowlava)
{
    NEEDGL();
    startgl(-1, -1);
    // Water up to 256 with lava above it, up to 512.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 256 mat water; node 0 0 256 256 mat lava"));
    setintvar("lavafog", 50);
    gamemillis = 1571; // sin(1.571) is 1
    at(256 - 0.6f);
    EXPECT_EQ(cameramedium.fogmat, int(MAT_WATER));
    EXPECT_EQ(cameramedium.abovemat, int(MAT_LAVA));
    // With a liquid above, the wobble is at full strength.
    EXPECT_NEAR(verticalfov, 92, 1e-3);
    EXPECT_NEAR(viewaspect, 0.9f, 1e-3);
    float logblend = logf(1 + 255 * 0.5f) / logf(256);
    EXPECT_NEAR(glfog(GL_FOG_END), logblend * 600 + (1 - logblend) * 200, 0.5f);
    gamemillis = 0;
}

TEST_F(fog, overlaytint)
{
    NEEDGL();
    startgl(-1, -1);
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    struct { int water; uint before, after; } rows[] = {
        { 0xFFFFFF, 0x806040, 0x806040 },  // white water leaves the screen as it is
        { 0x204080, 0xFFFFFF, 0x6671E2 },  // factors 0.4 (floor), 64/144, 128/144
    };
    for(auto &r : rows)
    {
        setintvar("watercolour", r.water);
        glClearColor(((r.before >> 16) & 0xFF) / 255.0f, ((r.before >> 8) & 0xFF) / 255.0f, (r.before & 0xFF) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        drawfogoverlay(MAT_WATER, 1, 0);
        uint px = readpixel(32, 32);
        for(int shift = 0; shift <= 16; shift += 8)
            EXPECT_NEAR(int((px >> shift) & 0xFF), int((r.after >> shift) & 0xFF), 2) << std::hex << r.water << " " << px;
    }
    // Half in the open: the share of air adds no tint.
    vec3 c(0, 0, 0);
    blendfogoverlay(MAT_WATER, 0.5f, c);
    blendfogoverlay(0, 0.5f, c);
    EXPECT_NEAR(c.x, 0.5f * 0.4f + 0.5f, 1e-4);
    glClearColor(0, 0, 0, 1);
}
