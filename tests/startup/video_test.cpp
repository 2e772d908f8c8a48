// Video-mode choice, the GL attribute sets and gamma, with SDL's answers faked.
#include "fakesdl.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/gui/gui.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

namespace {

// Checks how a window size is chosen, in which order GL attribute sets are tried, and how setting
// and gamma changes are handled, with fakesdl answering for SDL and recording what was asked. The
// fixture puts the shared engine variables back before each test and switches the fake off
// afterwards. A test sets those variables, calls the size or mode code, then reads the same
// variables and the fake's records.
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
        // INIT_NORMAL stands for the running game, where a changed setting is queued; the queue
        // test relies on starting in it.
        initphase = INIT_NORMAL;
        clearchanges(CHANGE_GFX | CHANGE_SOUND);
    }
    void TearDown() override
    {
        // The next test must start without a window, because a change of fullscreen is handled
        // differently once one exists.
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
    const std::vector<videomode> square = { { 1280, 1024 }, { 1024, 768 } };
    const std::vector<videomode> mixed = { { 1600, 1200 }, { 800, 600 }, { 1280, 720 } };
    const std::vector<videomode> fits = { { 1600, 1200 }, { 1024, 768 }, { 1280, 720 } };
    struct row
    {
        const char *what;
        int w, h, deskw, deskh;
        const std::vector<videomode> *modes; // null: any size will do
        bool full;
        int gotw, goth;
    };
    // In the first row 1440 x 900 is 16:10, which 1280 x 800 matches and 1024 x 768 does not, so
    // 1280 x 800 wins. In the fourth, a 1600 wide window is cut to 1280 and its height follows at
    // 4:3, giving 960. A desktop of 0 x 0 is unknown, so the largest mode, 1600 x 1200, gives the
    // shape and height 600 becomes 800 x 600.
    const row rows[] = {
        { "narrowest 16:10 mode at least 1024 x 768", -1, -1, 1440, 900, &laptop, true, 1280, 800 },
        { "windowed: a matching mode leaves the default size", -1, -1, 1440, 900, &laptop, false, 1024, 768 },
        { "nothing wide enough: the desktop", 1600, -1, 1920, 1200, &square, true, 1920, 1200 },
        { "windowed: cut to the largest mode", 1600, -1, 1920, 1200, &square, false, 1280, 960 },
        { "the largest mode gives the shape", -1, 600, 0, 0, &mixed, true, 800, 600 },
        { "both given: the smallest mode that holds them", 1000, 700, 0, 0, &fits, true, 1024, 768 },
        { "any size will do: only the shape rule", -1, 600, 0, 0, nullptr, true, 800, 600 },
    };
    for(const row &r : rows)
    {
        scr_w = r.w; scr_h = r.h;
        desktopw = r.deskw; desktoph = r.deskh;
        if(r.modes) choose(*r.modes, r.full);
        else choosevideosize(nullptr, 0, true, r.full);
        EXPECT_EQ(scr_w, r.gotw) << r.what;
        EXPECT_EQ(scr_h, r.goth) << r.what;
    }
}

TEST_F(video, attributesetsfromtherichestdown)
{
    depthbits = 24; stencilbits = 8; fsaa = 4; fullscreen = 0; scr_w = 800; scr_h = 600;
    fakesdl.refusemultisample = true;
    int cb = -1, db = -1, samples = -1;
    // Read as bits, 1 is depth, 2 is stencil and 4 is multisampling. Set 6 falls back to 16 depth
    // bits, 5 gives up the stencil, and 3 gives up multisampling but gets the full depth and
    // stencil back.
    setupvideomode(cb, db, samples);
    // Sets 7, 6 and 5 ask for multisampling and fail; set 3 wins.
    EXPECT_EQ(fakesdl.attempts, (std::vector<std::string>{ "24 8 1 4", "16 8 1 4", "24 0 1 4", "24 8 0 0" }));
    // The results report what was obtained, not what was asked: samples is 0 although fsaa is 4.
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
    // Starting at -1 shows that the 0 was written by the call, as the sign that the asked colour
    // depth was not met.
    int cb = -1, db, samples;
    setupvideomode(cb, db, samples);
    EXPECT_EQ(cb, 0);
}

TEST_F(video, changesinsidethegamequeue)
{
    // The change goes through the identifier, because a plain assignment to scr_w, as in the other
    // tests, queues nothing.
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
    // The variable counts in hundredths, so 150 reaches SDL as 1.50.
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

TEST_F(video, gammasetbeforevideowaitsforthewindow)
{
    identifier *g = findident("gamma");
    ASSERT_TRUE(g);
    fakesdl.video = false;
    setintvarchecked(g, 130);
    EXPECT_EQ(fakesdl.count("gamma"), 0); // SDL must not be asked yet
    EXPECT_EQ(screengamma, 130);
    fakesdl.video = true;
    fullscreen = 0;
    int cb, db, samples;
    setupvideomode(cb, db, samples);
    EXPECT_EQ(fakesdl.calls.back(), "gamma 1.30");
    EXPECT_EQ(fakesdl.count("gamma"), 1);
    // SetUp does not reset gamma, so it is put back to 100 here for whichever test runs next.
    setintvarchecked(g, 100);
    EXPECT_EQ(fakesdl.calls.back(), "gamma 1.00");
}

} // namespace
