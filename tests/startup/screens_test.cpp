// The loading screens' canvas and gates, and the fatal-error path.
#include "fakesdl.h"
#include "engine/platform/platform.h"
#include "engine/gui/gui.h"
#include "engine/render/render.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    framerendered = false; // right after a background: centred near the bottom
    progressgeometry g = layoutprogress(1024, 768, 0);
    EXPECT_FLOAT_EQ(g.frameh, 768 * 0.075f);
    EXPECT_FLOAT_EQ(g.framex, (1024 - g.framew) / 2);
    EXPECT_FLOAT_EQ(g.framey, 768 - 1.5f * g.frameh);
    EXPECT_FALSE(g.bar);

    framerendered = true; // once a regular frame was shown: the top right corner
    g = layoutprogress(1024, 768, 1);
    EXPECT_FLOAT_EQ(g.framex, 1024 - g.framew - 0.25f * g.frameh);
    EXPECT_FLOAT_EQ(g.framey, 0.25f * g.frameh);
    EXPECT_TRUE(g.bar);
    EXPECT_FLOAT_EQ(g.fill, g.inner); // full
    EXPECT_FLOAT_EQ(layoutprogress(1024, 768, 0.5f).fill, g.inner / 2);
    EXPECT_FLOAT_EQ(layoutprogress(1024, 768, 0.001f).fill, g.cap); // never thinner than a cap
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
