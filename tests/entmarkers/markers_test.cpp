// Entity markers in edit mode: a light, a spotlight paired with it and a
// player start are selected and drawn under a projection set here; the read-
// back pixels show each marker in its colour where the entities project.
#include "engine/world/world.h"
#include "engine/editor/editor.h"
#include "engine/map/map.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
enum { W = 256, H = 256, SCALE = 2 }; // 2 pixels per world unit

struct rgb { int r, g, b; };

struct Markers : ::testing::Test
{
    std::vector<unsigned char> pixels;

    // One window for all cases, opened once.
    static void SetUpTestSuite()
    {
        if(!getenv("DISPLAY")) return;
        if(SDL_Init(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        windowopen = SDL_SetVideoMode(W, H, 0, SDL_OPENGL) != nullptr;
    }
    static void TearDownTestSuite() { SDL_Quit(); }
    static bool windowopen;

    void SetUp() override
    {
        if(!getenv("DISPLAY"))
        {
            // CI runs this on Xvfb: there a missing display is a fault, not a reason to skip.
            if(getenv("QM_CI")) FAIL() << "no display";
            GTEST_SKIP() << "no display";
        }
        ASSERT_TRUE(windowopen) << SDL_GetError();
        initscript();
        createlocalplayer();
        blankmap(10, true, nullptr, false);
        editing = 1;
        setintvar("entediting", 1);
        setintvar("showentradius", 1);
        entcancel();
        hoverent = -1;
    }
    void TearDown() override { clearmapstate(); }

    static int add(int type, const vec3 &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0)
    {
        int index = entitycount();
        worldentity *e = addmapentity(false, o, type, a1, a2, a3, a4, 0, index);
        linkentity(LINK_ADD, index, *e);
        return index;
    }

    // World x, y onto the window; z stays in view from -1000 to 1000, larger
    // z nearer the eye.
    void render(void (*occluder)())
    {
        glViewport(0, 0, W, H);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, W / SCALE, 0, H / SCALE, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        if(occluder) occluder();
        // As the editor's cursor drawing does: markers test depth but write
        // none, so that the dimmed pass does not hide the coloured one.
        glDepthMask(GL_FALSE);
        drawentityselection(false);
        glDepthMask(GL_TRUE);
        glFinish();
        pixels.assign(W * H * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }

    // Pixels of exactly that colour in the world rectangle x0..x1, y0..y1.
    int count(rgb c, float x0, float y0, float x1, float y1) const
    {
        int n = 0;
        for(int y = int(y0 * SCALE); y <= int(y1 * SCALE); y++)
            for(int x = int(x0 * SCALE); x <= int(x1 * SCALE); x++)
            {
                if(x < 0 || y < 0 || x >= W || y >= H) continue;
                const unsigned char *p = &pixels[(y * W + x) * 3];
                if(p[0] == c.r && p[1] == c.g && p[2] == c.b) n++;
            }
        return n;
    }
};

bool Markers::windowopen = false;

const rgb red = { 255, 0, 0 }, cyan = { 0, 255, 255 }, boxgreen = { 0, 40, 0 }, grey = { 64, 64, 64 };

TEST_F(Markers, SelectedEntitiesShowTheirBoxesRingsConesAndArrows)
{
    int light = add(ET_LIGHT, vec3(40, 40, 0), 20, 255, 0, 0);
    int spot = add(ET_SPOTLIGHT, vec3(40, 70, 0), 30);
    int start = add(ET_PLAYERSTART, vec3(100, 100, 0), 0);
    attachnearest(*entityat(spot));
    ASSERT_EQ(entityat(spot)->attached, entityat(light));
    selectentity(light);
    selectentity(spot);
    selectentity(start);
    render(nullptr);

    // The light's rings: red, at its radius of 20 (the flat ring's point at 0 degrees).
    EXPECT_GT(count(red, 58, 38, 61, 42), 0);
    EXPECT_GT(count(red, 19, 38, 22, 42), 0);
    EXPECT_EQ(count(red, 70, 0, 127, 127), 0);
    // The spotlight's line to its light and its cone: cyan, between the ring and the spotlight.
    EXPECT_GT(count(cyan, 39, 61, 41, 66), 0);
    EXPECT_GT(count(cyan, 28, 52, 52, 60), 0);
    // The player start's box in dark green, its arrow pointing along yaw 0 (+y) in cyan.
    EXPECT_GT(count(boxgreen, 97, 97, 103, 103), 0);
    EXPECT_GT(count(cyan, 99, 102.5f, 101, 104), 0);
    EXPECT_EQ(count(cyan, 99, 94, 101, 97), 0);
    // Nothing drawn far from every entity.
    EXPECT_EQ(count(red, 110, 10, 127, 30) + count(cyan, 110, 10, 127, 30) + count(boxgreen, 110, 10, 127, 30), 0);
}

TEST_F(Markers, PartsBehindGeometryAreDimmed)
{
    int light = add(ET_LIGHT, vec3(40, 40, 0), 20, 255, 0, 0);
    selectentity(light);
    // A black wall in front of the light's left half.
    render([]()
    {
        glColor3ub(0, 0, 0);
        glBegin(GL_QUADS);
        glVertex3f(0, 0, 50);
        glVertex3f(35, 0, 50);
        glVertex3f(35, 128, 50);
        glVertex3f(0, 128, 50);
        glEnd();
    });
    EXPECT_GT(count(grey, 18, 30, 34, 50), 0);
    EXPECT_EQ(count(red, 18, 30, 34, 50), 0);
    EXPECT_GT(count(red, 45, 30, 62, 50), 0);
    EXPECT_EQ(count(grey, 45, 30, 62, 50), 0);
}

TEST_F(Markers, UnpairedSpotlightAndEmptyLightShowNoReach)
{
    int light = add(ET_LIGHT, vec3(40, 40, 0), 0, 255, 0, 0);
    int spot = add(ET_SPOTLIGHT, vec3(120, 120, 0), 30); // too far to pair
    attachnearest(*entityat(spot));
    ASSERT_EQ(entityat(spot)->attached, nullptr);
    selectentity(light);
    selectentity(spot);
    render(nullptr);
    EXPECT_EQ(count(red, 0, 0, 127, 127), 0);
    EXPECT_EQ(count(cyan, 0, 0, 127, 127), 0);
    EXPECT_GT(count(boxgreen, 37, 37, 43, 43), 0);
    EXPECT_GT(count(boxgreen, 117, 117, 123, 123), 0);
}

TEST_F(Markers, RefusedOutsideEditMode)
{
    int light = add(ET_LIGHT, vec3(40, 40, 0), 20, 255, 0, 0);
    selectentity(light);
    editing = 0;
    render(nullptr);
    EXPECT_EQ(count(red, 0, 0, 127, 127), 0);
    EXPECT_EQ(count(boxgreen, 0, 0, 127, 127), 0);
    EXPECT_STREQ(getconsoleline(0).text, "operation only allowed in edit mode");
}
} // namespace
