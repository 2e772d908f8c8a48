// The loading screens' canvas and gates, and the fatal-error path.
#include "fakesdl.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace {

TEST(screens, canvas)
{
    struct { int w, h, cw, ch; float aspect; } cases[] = {
        { 800, 600, 1024, 768, 0 },
        { 1920, 1080, 1920, 1080, 0 },
        { 640, 1024, 1024, 1639, 0 },
        { 1024, 768, 1024, 768, 0 },
        { 1280, 720, 1366, 768, 0 },   // 720 x 768 / 720 is 768 exactly, never 769
        { 1000, 750, 1024, 768, 0 },   // both scales the same
        { 512, 768, 1024, 1536, 0 },
        { 1280, 1024, 1536, 1024, 1.5f }, // a forced aspect widens the canvas
    };
    for(auto &c : cases)
    {
        aspect = c.aspect;
        int w = 0, h = 0;
        screencanvas(c.w, c.h, w, h);
        EXPECT_EQ(w, c.cw) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.ch) << c.w << "x" << c.h;
    }
    aspect = 0;
}

TEST(screens, nothingisdrawnbeforetheconsole)
{
    fakesdl.reset();
    fakesdl.on = true;
    static SDL_Surface surface = {};
    surface.w = 800;
    surface.h = 600;
    screensurface = &surface;
    outsideframe = false;
    drawbackground("initializing...");
    drawprogress(0.5f, "loading");
    EXPECT_EQ(fakesdl.count("swap"), 0);
    screensurface = nullptr;
    fakesdl.on = false;
}

TEST(screens, backgroundscatter)
{
    mainmenu = 0;
    framerendered = true;
    gamemillis = 1000;
    int first = updatebackgroundlayout(1024, 768);
    // No regular frame between two backgrounds: the same scatter.
    framerendered = false;
    gamemillis = 2000;
    EXPECT_EQ(updatebackgroundlayout(1024, 768), first);
    // In the main menu: the same scatter, though frames were drawn and time went on.
    framerendered = true;
    mainmenu = 1;
    gamemillis = 3000;
    EXPECT_EQ(updatebackgroundlayout(1024, 768), first);
    mainmenu = 0;
    EXPECT_EQ(updatebackgroundlayout(1024, 768), first); // gamemillis was recorded: no change
    gamemillis = 4000;
    int second = updatebackgroundlayout(1024, 768);
    EXPECT_NE(second, first);
    // A new canvas size always scatters again.
    framerendered = false;
    EXPECT_NE(updatebackgroundlayout(1280, 768), second);
    framerendered = true;
    gamemillis = 0;
}

TEST(screens, progressplacement)
{
    for(auto size : { std::make_pair(1024, 768), std::make_pair(1366, 768), std::make_pair(1024, 1639) })
    {
        int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        framerendered = false; // right after a background: centred, near the bottom
        progressgeometry g = layoutprogress(w, h, 0);
        EXPECT_FALSE(g.bar);
        EXPECT_FLOAT_EQ(g.framex + g.framew / 2, w / 2.0f);
        EXPECT_GT(g.framey, h * 0.75f);
        EXPECT_LT(g.framey + g.frameh, float(h));
        EXPECT_GT(g.framew, 4 * g.frameh); // a wide, flat frame
        EXPECT_LT(g.framew, 0.9f * w);

        framerendered = true; // once a regular frame was shown: the top right corner, same margins
        progressgeometry corner = layoutprogress(w, h, 1);
        EXPECT_TRUE(corner.bar);
        EXPECT_FLOAT_EQ(corner.framew, g.framew);
        EXPECT_NEAR(w - (corner.framex + corner.framew), corner.framey, 0.01f);
        EXPECT_GT(corner.framey, 0);
        EXPECT_LT(corner.framey + corner.frameh, h * 0.25f);

        // The bar lies inside the frame; a full bar is the inner width with both caps.
        EXPECT_GE(corner.barx, corner.framex);
        EXPECT_LE(corner.barx + corner.cap + corner.fill + corner.cap, corner.framex + corner.framew);
        EXPECT_GE(corner.bary, corner.framey);
        EXPECT_LE(corner.bary + corner.barh, corner.framey + corner.frameh);
        EXPECT_FLOAT_EQ(corner.fill, corner.inner);
        // The fill grows with the fraction and is never thinner than a cap.
        EXPECT_FLOAT_EQ(layoutprogress(w, h, 0.5f).fill, corner.inner / 2);
        EXPECT_FLOAT_EQ(layoutprogress(w, h, 0.001f).fill, corner.cap);
    }
    framerendered = true;
}

// Death tests: the child writes the log (standard output) to standard error,
// where the expected text is matched.
void fatalchild(bool video, int nesting)
{
    dup2(2, 1);
    fakesdl.reset();
    fakesdl.on = true;
    fakesdl.echo = true;
    fakesdl.video = video;
    fakesdl.nesting = nesting;
    fatalerror("could not find %s", "core textures");
}

TEST(screensdeath, fatalrestoresthedesktop)
{
    fakesdl.reset();
    fakesdl.on = true;
    setintvar("gamma", 150); // a changed gamma that the desktop must get back
    fakesdl.on = false;
    EXPECT_EXIT(fatalchild(true, 0), ::testing::ExitedWithCode(1),
                "could not find core textures\n\\[cursor shown\\]\n\\[grab off\\]\n\\[gamma 1.00\\]\n\\[quit\\]\n$");
    fakesdl.on = true;
    setintvar("gamma", 100);
    fakesdl.on = false;
}

TEST(screensdeath, fatalwithoutvideoonlyquitssdl)
{
    EXPECT_EXIT(fatalchild(false, 0), ::testing::ExitedWithCode(1), "could not find core textures\n\\[quit\\]\n$");
}

TEST(screensdeath, nestedfatalonlylogs)
{
    // The second error comes from inside the clean-up: it is logged, and SDL
    // is not touched again.
    EXPECT_EXIT(fatalchild(false, 1), ::testing::ExitedWithCode(1),
                "could not find core textures\n\\[quit\\]\nnested failure\n$");
}

} // namespace
