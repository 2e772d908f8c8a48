// Video-mode choice, the GL attribute sets and gamma, with SDL's answers faked.
#include "fakesdl.h"
#include "engine/platform/platform.h"
#include "engine/gui/gui.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

namespace {

struct video : ::testing::Test
{
    void SetUp() override
    {
        fakesdl.reset();
        fakesdl.on = true;
        scr_w = scr_h = -1;
        colorbits = depthbits = stencilbits = 0;
        fsaa = vsync = -1;
        fullscreen = 1;
        desktopw = desktoph = 0;
        dbgmodes = 0;
        initphase = INIT_NORMAL;
        clearchanges(CHANGE_GFX | CHANGE_SOUND);
    }
    void TearDown() override
    {
        screensurface = nullptr;
        fakesdl.on = false;
    }
    void choose(std::vector<videomode> modes, bool full)
    {
        choosevideosize(modes.data(), int(modes.size()), false, full);
    }
};

TEST_F(video, automaticsize)
{
    const std::vector<videomode> laptop = { { 1440, 900 }, { 1280, 800 }, { 1024, 768 } };
    desktopw = 1440; desktoph = 900;
    choose(laptop, true); // narrowest 16:10 mode at least 1024 x 768
    EXPECT_EQ(scr_w, 1280); EXPECT_EQ(scr_h, 800);

    scr_w = scr_h = -1;
    choose(laptop, false); // windowed: a matching mode leaves the default size
    EXPECT_EQ(scr_w, 1024); EXPECT_EQ(scr_h, 768);

    scr_w = 1600; scr_h = -1;
    desktopw = 1920; desktoph = 1200;
    choose({ { 1280, 1024 }, { 1024, 768 } }, true); // nothing wide enough: the desktop
    EXPECT_EQ(scr_w, 1920); EXPECT_EQ(scr_h, 1200);

    scr_w = 1600; scr_h = -1;
    choose({ { 1280, 1024 }, { 1024, 768 } }, false); // windowed: cut to the largest mode
    EXPECT_EQ(scr_w, 1280); EXPECT_EQ(scr_h, 960);

    scr_w = -1; scr_h = 600;
    desktopw = desktoph = 0; // the largest mode gives the shape
    choose({ { 1600, 1200 }, { 800, 600 }, { 1280, 720 } }, true);
    EXPECT_EQ(scr_w, 800); EXPECT_EQ(scr_h, 600);

    scr_w = 1000; scr_h = 700; // both given: the smallest mode that holds them
    choose({ { 1600, 1200 }, { 1024, 768 }, { 1280, 720 } }, true);
    EXPECT_EQ(scr_w, 1024); EXPECT_EQ(scr_h, 768);

    scr_w = -1; scr_h = 600; // any size will do: only the shape rule
    choosevideosize(nullptr, 0, true, true);
    EXPECT_EQ(scr_w, 800); EXPECT_EQ(scr_h, 600);
}

TEST_F(video, attributesetsfromtherichestdown)
{
    depthbits = 24; stencilbits = 8; fsaa = 4; fullscreen = 0; scr_w = 800; scr_h = 600;
    fakesdl.refusemultisample = true;
    int cb = -1, db = -1, samples = -1;
    setupvideomode(cb, db, samples);
    // Sets 7, 6 and 5 ask for multisampling and fail; set 3 wins.
    EXPECT_EQ(fakesdl.attempts, (std::vector<std::string>{ "24 8 1 4", "16 8 1 4", "24 0 1 4", "24 8 0 0" }));
    EXPECT_EQ(db, 24);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(stencilinuse, 8);
    EXPECT_EQ(scr_w, 800);
}

TEST_F(video, onlytheplainsetwithoutasks)
{
    fullscreen = 0;
    int cb, db, samples;
    setupvideomode(cb, db, samples);
    EXPECT_EQ(fakesdl.attempts, (std::vector<std::string>{ "16 0 0 0" }));
    EXPECT_EQ(fakesdl.attrs[SDL_GL_DOUBLEBUFFER], 1);
    EXPECT_EQ(stencilinuse, 0);
    EXPECT_EQ(scr_w, 1024);
    EXPECT_EQ(scr_h, 768);
}

TEST_F(video, colordepthrefused)
{
    fullscreen = 0;
    colorbits = 32; // the fake answers 24 for 32
    int cb = -1, db, samples;
    setupvideomode(cb, db, samples);
    EXPECT_EQ(cb, 0);
}

TEST_F(video, changesinsidethegamequeue)
{
    identifier *w = findident("scr_w");
    ASSERT_TRUE(w);
    setintvarchecked(w, 800);
    ASSERT_EQ(numchanges(), 1);
    EXPECT_STREQ(changetext(0), "screen resolution");
    EXPECT_EQ(scr_w, 800);
    EXPECT_TRUE(fakesdl.attempts.empty()); // the window is left alone

    // Before a window exists, fullscreen queues nothing.
    setintvarchecked(findident("fullscreen"), 0);
    EXPECT_EQ(numchanges(), 1);

    initphase = INIT_RESET; // "init.cfg" and the options apply at once
    setintvarchecked(findident("depthbits"), 24);
    EXPECT_EQ(numchanges(), 1);
    initphase = INIT_NORMAL;
}

TEST_F(video, gammacallssdlonlyonchange)
{
    identifier *g = findident("gamma");
    ASSERT_TRUE(g);
    setintvarchecked(g, 100);
    EXPECT_EQ(fakesdl.count("gamma"), 0);
    setintvarchecked(g, 150);
    EXPECT_EQ(fakesdl.calls, (std::vector<std::string>{ "gamma 1.50" }));
    setintvarchecked(g, 150);
    EXPECT_EQ(fakesdl.count("gamma"), 1);
    restoregamma();
    EXPECT_EQ(fakesdl.calls.back(), "gamma 1.00");
    setintvarchecked(g, 100);
    fakesdl.calls.clear();
    restoregamma(); // nothing changed: SDL is not asked
    EXPECT_TRUE(fakesdl.calls.empty());
}

} // namespace
