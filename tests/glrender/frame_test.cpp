// The game frame's order of passes, followed through the pass trace of the
// passes that later work draws, with and without framebuffer objects; the
// menu frame; the field of view of a frame.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "tests/world/worldbuilder.h"
#include "engine/effects/effects.h"
#include "engine/model/model.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <string>

namespace
{
struct frame : ::testing::Test
{
    void SetUp() override
    {
        newworld(10);
        createlocalplayer();
        *player1 = playerent();
        player1->position = vec3(512, 512, 700);
        setintvar("thirdperson", 0);
        setintvar("fov", 100);
        setintvar("zoom", 0);
        setfloatvar("aspect", 0);
        tracepasses = true;
        passtrace.setsize(0);
        // No geometry change waits to skip the first frame's offscreen passes
        // (an earlier test's geometry build leaves one).
        offscreenready = true;
    }
    void TearDown() override
    {
        tracepasses = false;
        passtrace.setsize(0);
        player1->state = CS_ALIVE;
        setintvar("thirdperson", 0);
        updatecamera();
        // A frame of the dead player gave it a ragdoll; the next test's fresh
        // player record would drop it unfreed.
        freeragdoll(player1);
        // The render targets a frame made (without framebuffer objects, in
        // the back buffer) would serve the tests after it as they are.
        cleanupshadowmap();
        cleanupglare();
        freedepthfx();
    }
    // The passes of one frame, blank-separated.
    static std::string drawn(int w = GLWINDOWSIZE, int h = GLWINDOWSIZE)
    {
        passtrace.setsize(0);
        updatecamera();
        drawframe(w, h);
        std::string s;
        for(const char *p : passtrace) s += (s.empty() ? "" : " ") + std::string(p);
        return s;
    }
    static bool has(const std::string &s, const char *pass) { return (" " + s + " ").find(" " + std::string(pass) + " ") != std::string::npos; }
};
}

TEST_F(frame, orderwithframebuffers)
{
    NEEDGL();
    startgl(-1, -1);
    ASSERT_TRUE(glcaps.framebuffers);
    // Detection turns glare on here; the glare scene's own passes would join the trace.
    setintvar("glare", 0);
    EXPECT_EQ(drawn(),
              "collectvisibleregions rendergeometry queryreflections buildgrass drawskylayers:after "
              "renderdecals drawmapmodels drawgamemodels drawviewgun "
              "drawglare drawdepthfx renderwaterviews "
              "drawwatersurfaces drawgrass drawmatsurfaces drawalphageometry drawparticles "
              "applymotionblur addglare drawguiwindows drawoverlay");
    EXPECT_FALSE(gamemodelsdrawn);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    // The frame's view: the projection and frustum of the player's eyes.
    EXPECT_EQ(farplane, 2 * mapsize);
    EXPECT_FLOAT_EQ(viewfrustum.far, float(fog));
    EXPECT_EQ(classifysphere(1, player1->position + vec3(0, 50, 0)), VFC_INSIDE);
    EXPECT_EQ(classifysphere(1, player1->position - vec3(0, 50, 0)), VFC_OUTSIDE);
    // An edit commit with framebuffer objects skips nothing.
    deferoffscreen();
    EXPECT_TRUE(has(drawn(), "drawglare"));
}

TEST_F(frame, orderwithoutframebuffers)
{
    NEEDGL();
    startgl(-1, -1);
    glcaps.framebuffers = false; // the capability cleared
    setintvar("glare", 0);
    setintvar("shadowmap", 1);
    std::string s = drawn();
    EXPECT_EQ(s.substr(0, s.find(" drawskylayers")),
              "drawglare drawdepthfx renderwaterviews collectvisibleregions drawshadowmap drawgamemodels:shadow "
              "rendergeometry queryreflections buildgrass");
    EXPECT_FALSE(has(s.substr(s.find("rendergeometry")), "drawglare"));
    // After an edit commit exactly one frame goes without the offscreen textures.
    deferoffscreen();
    s = drawn();
    EXPECT_FALSE(has(s, "drawglare"));
    EXPECT_FALSE(has(s, "drawdepthfx"));
    EXPECT_FALSE(has(s, "renderwaterviews"));
    EXPECT_TRUE(has(s, "rendergeometry"));
    s = drawn();
    EXPECT_EQ(s.compare(0, 38, "drawglare drawdepthfx renderwaterviews"), 0) << s;
    setintvar("shadowmap", 0);
    glcaps.framebuffers = true;
}

TEST_F(frame, nogunfromoutside)
{
    NEEDGL();
    startgl(-1, -1);
    EXPECT_TRUE(has(drawn(), "drawviewgun"));
    setintvar("thirdperson", 1);
    std::string s = drawn();
    EXPECT_FALSE(has(s, "drawviewgun"));
    EXPECT_TRUE(has(s, "drawgamemodels"));
    setintvar("thirdperson", 0);
    player1->state = CS_DEAD;
    EXPECT_FALSE(has(drawn(), "drawviewgun"));
    player1->state = CS_ALIVE;
    EXPECT_TRUE(has(drawn(), "drawviewgun"));
}

TEST_F(frame, mapviewsafterminimised)
{
    NEEDGL();
    startgl(-1, -1);
    minimized = true;
    passtrace.setsize(0);
    refreshmapviews();
    EXPECT_TRUE(mapviewspending);
    EXPECT_EQ(passtrace.length(), 0);
    minimized = false;
    std::string s = drawn();
    EXPECT_EQ(s.substr(0, 12), "makeminimap ");
    EXPECT_FALSE(mapviewspending);
    EXPECT_FALSE(has(drawn(), "makeminimap"));
    passtrace.setsize(0);
    refreshmapviews();
    EXPECT_EQ(passtrace.length(), 1);
}

TEST_F(frame, fieldofview)
{
    NEEDGL();
    startgl(-1, -1);
    drawn(800, 600);
    EXPECT_NEAR(verticalfov, 83.6f, 0.05f);
    EXPECT_NEAR(viewaspect, 800.0f / 600, 1e-5);
    setfloatvar("aspect", 2);
    drawn(800, 600);
    EXPECT_FLOAT_EQ(viewaspect, 2);
    setfloatvar("aspect", 0);
    // Wireframe outside edit mode draws a normal frame.
    setintvar("wireframe", 1);
    std::string s = drawn();
    GLint mode[2];
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
    EXPECT_TRUE(has(s, "rendergeometry"));
    setintvar("wireframe", 0);
}

TEST_F(frame, skyshowsthefogcolour)
{
    NEEDGL();
    startgl(-1, -1);
    setintvar("fogcolour", 0x336699);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    consolemark(); // no console line over the middle
    drawn();
    EXPECT_EQ(readpixel(32, 32), 0x336699u);
    setintvar("fogcolour", 0x8099B3);
}

TEST_F(frame, menuframe)
{
    NEEDGL();
    startgl(-1, -1);
    passtrace.setsize(0);
    extraverts = 5;
    drawmenuframe(GLWINDOWSIZE, GLWINDOWSIZE);
    EXPECT_EQ(extraverts, 0);
    ASSERT_EQ(passtrace.length(), 2);
    EXPECT_STREQ(passtrace[0], "drawguiwindows");
    EXPECT_STREQ(passtrace[1], "drawoverlay");
}

TEST(glextcommand, wholenames)
{
    NEEDGL();
    startgl(-1, -1);
    EXPECT_EQ(evalint("glext GL_ARB_multitexture"), 1);
    EXPECT_EQ(evalint("glext GL_ARB_multi"), 0);
    EXPECT_EQ(evalint("glext \"\""), 0);
}
