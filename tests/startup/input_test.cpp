// Input events pushed into SDL's queue (dummy video driver, no display needed).
#include "fakesdl.h"
#include "engine/platform/platform.h"
#include "engine/app/app.h"
#include "engine/script/script.h"
#include "engine/console/console.h"
#include "game/client/client.h"
#include "foundation/charset.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Each test pushes events into the real SDL queue, runs pollinput and reads the outcome from the
// view, a binding's alias or the engine's state. SDL itself is started once for the whole suite,
// so queue and key states can carry over between tests.
struct input : ::testing::Test
{
    static void SetUpTestSuite()
    {
        // Must come before SDL_Init, which picks the video driver from this variable.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    // SDL_Quit frees the display surface, so the engine's pointer to it is dropped first.
    static void TearDownTestSuite() { screensurface = nullptr; SDL_Quit(); }

    void SetUp() override
    {
        // Turns the fake off before window() is called, which needs a real surface from the dummy
        // driver.
        fakesdl.reset();
        window(false);
        SDL_Event e;
        // Drained after the mode is set, since that may queue events of its own; the engine's
        // separate list of gathered events is emptied next.
        while(SDL_PollEvent(&e)) {}
        clearpendingevents();
        inputfocus = true;
        minimized = false;
        // Mouse look turns the viewed body one degree per count.
        look = dynent();
        look.yaw = 100;
        viewcamera = &look;
        setfloatvar("sensitivity", 33);
        setfloatvar("sensitivityscale", 1);
        setfloatvar("mouseaccel", 0);
    }
    // The camera points at a member of this fixture, which is destroyed after the test.
    void TearDown() override { viewcamera = nullptr; }
    dynent look;
    // The turn so far, in counts.
    float turnedx() const { return look.yaw - 100; }
    // Moving the mouse down lowers the pitch, so the sign is turned to make a positive dy read as
    // positive.
    float turnedy() const { return -look.pitch; }
    // The size matters to the tests: 640 by 480 puts the centre at (320, 240), the position of the
    // recentring motion.
    void window(bool full)
    {
        screensurface = SDL_SetVideoMode(640, 480, 0, SDL_SWSURFACE | (full ? SDL_FULLSCREEN : 0));
        ASSERT_TRUE(screensurface);
        ASSERT_EQ(isfullscreen(), full);
    }
    // Position and movement are set independently, so a test can place a motion on a special spot
    // with any delta.
    static void motion(int x, int y, int dx, int dy)
    {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = Uint16(x); e.motion.y = Uint16(y);
        e.motion.xrel = Sint16(dx); e.motion.yrel = Sint16(dy);
        SDL_PushEvent(&e);
    }
    // Bindings go by sym and typed text by unicode, so a test can send either without the other.
    static void key(int sym, bool down, int unicode = 0)
    {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = SDLKey(sym);
        e.key.keysym.unicode = Uint16(unicode);
        SDL_PushEvent(&e);
    }
    static void button(int b, bool down)
    {
        SDL_Event e = {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = Uint8(b);
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
};

// Only the last motion may count: a leaked recentring would make the horizontal turn 9, a leaked
// top row 5.
TEST_F(input, windowdropsrecentringandtoprow)
{
    motion(320, 240, 7, 7); // the program's own warp to the centre
    motion(100, 0, 3, 3);   // the top row
    motion(100, 100, 2, 1);
    pollinput();
    EXPECT_FLOAT_EQ(turnedx(), 2);
    EXPECT_FLOAT_EQ(turnedy(), 1);
}

// The same two motions that a window drops now add up, 7 + 3 = 10 on both axes.
TEST_F(input, fullscreenkeepseverymotion)
{
    window(true);
    motion(320, 240, 7, 7);
    motion(100, 0, 3, 3);
    pollinput();
    EXPECT_FLOAT_EQ(turnedx(), 10);
    EXPECT_FLOAT_EQ(turnedy(), 10);
    window(false);
}

TEST_F(input, motionwithoutfocusisignored)
{
    // The motion below lies off the centre and the top row, so the missing focus alone explains a
    // turn of zero.
    inputfocus = false;
    motion(100, 100, 5, 5);
    pollinput();
    EXPECT_FLOAT_EQ(turnedx(), 0);
    EXPECT_FLOAT_EQ(turnedy(), 0);
}

TEST_F(input, motionissummedbeforethenextevent)
{
    evalint("keymap 120 X; bind X [keyseen = 1]");
    // With these settings the turn is multiplied by 1 plus its length. The sum (5, 10) has length
    // 11.18, giving 5 * 12.18 = 60.9 across; five turns of (1, 2) would give only 5 * 3.24 = 16.2.
    setfloatvar("mouseaccel", 33);
    framemillis = 1;
    for(int i = 0; i < 5; i++) motion(100 + i, 100, 1, 2);
    key(120, true);
    pollinput();
    // One turn of (5, 10): with acceleration a single turn of the sum turns
    // farther than five turns of (1, 2) would.
    EXPECT_NEAR(turnedx(), 5 * (1 + sqrtf(125)), 1e-3);
    EXPECT_FLOAT_EQ(turnedy(), 90); // as far down as the pitch goes
    // SetUp does not restore this global, so it is put back here.
    framemillis = 0;
    keybinding *k = findkey("X");
    ASSERT_TRUE(k);
    EXPECT_TRUE(k->pressed); // the key went through its binding after the motion
    key(120, false);
    pollinput();
    EXPECT_FALSE(k->pressed);
}

// Press and release arrive in one poll; the action must run although the key is up again when the
// poll ends.
TEST_F(input, keysreachthebindings)
{
    evalint("keymap 121 Y; bind Y [keytest = pressed]");
    key(121, true);
    key(121, false);
    pollinput();
    EXPECT_STREQ(aliastext("keytest"), "pressed");
}

TEST_F(input, typedcharactersreachthecommandline)
{
    inputcommand("");
    ASSERT_TRUE(commandlineopen());
    key('a', true, 'a');
    key('a', false);
    key(233, true, 0xE9);   // within U+07FF: converted to the internal charset
    key(233, false);
    key(0, true, 0x4E2D);   // above U+07FF: no character
    key(0, false);
    pollinput();
    // Just two characters are expected: the releases carry no unicode value, and 0x4E2D adds
    // nothing.
    EXPECT_EQ(std::string(commandlinetext()), std::string("a") + char(unitointernal(0xE9)));
    inputcommand(nullptr);
}

// A press repeated without a release counts once, so the first poll gives 1; the release then lets
// the next press count, giving 2.
TEST_F(input, duplicatebuttoneventsdispatchonce)
{
    evalint("keymap -1 MOUSE1; bind MOUSE1 [clicks = (+ $clicks 1)]; clicks = 0");
    button(1, true);
    button(1, true);
    pollinput();
    EXPECT_STREQ(aliastext("clicks"), "1");
    button(1, false);
    button(1, true);
    pollinput();
    EXPECT_STREQ(aliastext("clicks"), "2");
    button(1, false);
    pollinput();
}

TEST_F(input, focuschangesgrabandcursor)
{
    // SDL_PushEvent and SDL_PollEvent are not replaced, so events still travel through the real
    // queue while the grab and cursor calls are logged.
    fakesdl.on = true;
    SDL_Event e = {};
    e.type = SDL_ACTIVEEVENT;
    e.active.state = SDL_APPINPUTFOCUS;
    e.active.gain = 0;
    SDL_PushEvent(&e);
    pollinput();
    EXPECT_FALSE(inputfocus);
    EXPECT_EQ(fakesdl.calls, (std::vector<std::string>{ "grab off", "cursor shown" }));

    fakesdl.calls.clear();
    e.active.gain = 1;
    // One event can carry several state bits, and its gain applies to both of them here.
    e.active.state = SDL_APPINPUTFOCUS | SDL_APPACTIVE;
    SDL_PushEvent(&e);
    pollinput();
    EXPECT_TRUE(inputfocus);
    EXPECT_FALSE(minimized);
    // In a window the grab stays off; the cursor hides.
    EXPECT_EQ(fakesdl.calls, (std::vector<std::string>{ "grab off", "cursor hidden" }));

    // Losing only the active bit minimises the window and leaves the input focus as it was.
    e.active.state = SDL_APPACTIVE;
    e.active.gain = 0;
    SDL_PushEvent(&e);
    pollinput();
    EXPECT_TRUE(minimized);
    EXPECT_TRUE(inputfocus);
    // The suite's SDL_Quit would otherwise only be logged, leaving SDL running, if this were the
    // last test.
    fakesdl.on = false;
}

TEST_F(input, checkkeypresslooksonlyatnewevents)
{
    key(27, true);
    key(27, true);
    motion(10, 10, 1, 1);
    EXPECT_TRUE(checkkeypress(27));
    EXPECT_EQ(numpendingevents(), 1); // one Escape left; the motion was dropped
    EXPECT_FALSE(checkkeypress(27));  // the queued one is not new
    EXPECT_FALSE(checkkeypress(13));
    EXPECT_TRUE(checkkeypress(27));   // another key came in between: all are looked at
    key(27, true);
    EXPECT_FALSE(checkkeypress(0));   // 0 only gathers
    // The count of 1 also shows that the earlier successful check removed the older Escape;
    // otherwise there would be two.
    EXPECT_EQ(numpendingevents(), 1);
    // pollinput takes the gathered events first.
    evalint("keymap 27 ESCAPE; bind ESCAPE [esctest = seen]");
    pollinput();
    EXPECT_EQ(numpendingevents(), 0);
    EXPECT_STREQ(aliastext("esctest"), "seen");
    key(27, false);
    pollinput();
}

TEST_F(input, quiteventquits)
{
    char tmpl[] = "/tmp/qmquitXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    // The statement runs in a child process, so neither the exit nor the changed user folder
    // touches this program. The init.cfg it writes stays on disk for the parent to read.
    EXPECT_EXIT({
        setuserdir(tmpl);
        SDL_Event e = {};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        pollinput();
    }, ::testing::ExitedWithCode(0), "");
    std::ifstream init(std::string(tmpl) + "/init.cfg");
    std::stringstream text;
    text << init.rdbuf();
    // The 50 characters are the whole first line, its line break and the start of the second
    // comment. A missing file leaves the text empty, so the comparison fails.
    EXPECT_EQ(text.str().substr(0, 50), "// automatically written on exit, DO NOT MODIFY\n//");
    std::string rm = std::string("rm -rf ") + tmpl;
    EXPECT_EQ(system(rm.c_str()), 0);
}

} // namespace
