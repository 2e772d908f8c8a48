// The frame limiter and the three clocks with an injected clock.
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Read while the program loads, before any test runs and long before a main
// loop could start: start-up scripts and a dedicated server ask this early.
const int fpsatload = currentfps(false), rawfpsatload = currentfps(true);
int statsatload[3];
const bool statsread = (fpsstats(statsatload[0], statsatload[1], statsatload[2]), true);

TEST(clocksatload, framehistoryisreadybeforetheloop)
{
    ASSERT_TRUE(statsread);
    EXPECT_EQ(fpsatload, 1000);
    EXPECT_EQ(rawfpsatload, 1000);
    EXPECT_EQ(statsatload[0], 1000);
    EXPECT_EQ(statsatload[1], 0);
    EXPECT_EQ(statsatload[2], 0);
}

uint faketicks = 0;
std::vector<uint> waits;
uint readfaketicks() { return faketicks; }
void fakedelay(uint ms) { waits.push_back(ms); faketicks += ms; }

struct clocks : ::testing::Test
{
    void SetUp() override
    {
        clockticks = readfaketicks;
        clockdelay = fakedelay;
        faketicks = 0;
        waits.clear();
        resetclocks();
        maxfps = 200;
        menufps = 60;
        mainmenu = 0;
        minimized = false;
        clockfix = 0;
        clockerror = 1000000;
        setclientspeed(100);
        setclientpaused(false);
    }
    // One frame that takes work ms before the limiter runs.
    void frame(int work)
    {
        faketicks += work;
        int now = limitframe(readclock());
        advanceclocks(now);
    }
};

TEST_F(clocks, nolimitnowait)
{
    maxfps = 0;
    for(int i = 0; i < 5; i++) frame(0);
    EXPECT_TRUE(waits.empty());
}

TEST_F(clocks, sixtyfpscarriestheremainder)
{
    maxfps = 60;
    for(int i = 0; i < 6; i++) frame(0);
    EXPECT_EQ(waits, (std::vector<uint>{ 16, 17, 17, 16, 17, 17 }));
    EXPECT_EQ(elapsedmillis, 100);
}

TEST_F(clocks, waitsaccountfortheworkdone)
{
    maxfps = 100;
    frame(4);
    EXPECT_EQ(waits, (std::vector<uint>{ 6 }));
    frame(10); // exactly the budget: nothing to wait
    EXPECT_EQ(waits.size(), 1u);
}

TEST_F(clocks, slowframeresetsremainder)
{
    maxfps = 60;
    frame(0);          // remainder 40
    frame(30);         // slower than 16 ms: remainder dropped
    frame(0);          // remainder 40 again: a 16 ms wait, not 17
    EXPECT_EQ(waits, (std::vector<uint>{ 16, 16 }));
}

TEST_F(clocks, menuandminimisedlimits)
{
    struct { int mainmenu; bool minimized; int menufps, maxfps; uint wait; } cases[] = {
        { 1, false, 60, 30, 33 },  // maxfps lower and set: it wins
        { 1, false, 60, 0, 16 },   // maxfps 0: menufps
        { 1, false, 0, 50, 20 },   // menufps 0: maxfps
        { 0, true, 25, 100, 40 },  // minimised counts as the menu
        { 0, false, 25, 100, 10 }, // outside: maxfps
    };
    for(auto &c : cases)
    {
        SetUp();
        mainmenu = c.mainmenu;
        minimized = c.minimized;
        menufps = c.menufps;
        maxfps = c.maxfps;
        frame(0);
        ASSERT_EQ(waits.size(), 1u);
        EXPECT_EQ(waits[0], c.wait) << c.menufps << " " << c.maxfps;
    }
}

TEST_F(clocks, stallcapsthegameclock)
{
    maxfps = 0;
    frame(5000);
    EXPECT_EQ(elapsedmillis, 5000);
    EXPECT_EQ(framemillis, 200);
    EXPECT_EQ(gamemillis, 200);
    setclientpaused(true);
    frame(50);
    EXPECT_EQ(framemillis, 0);
    EXPECT_EQ(gamemillis, 200);
}

TEST_F(clocks, halfspeedcarriesfractions)
{
    maxfps = 0;
    setclientspeed(50);
    std::vector<int> steps;
    for(int i = 0; i < 4; i++) { frame(1); steps.push_back(framemillis); }
    EXPECT_EQ(steps, (std::vector<int>{ 0, 1, 0, 1 }));
    EXPECT_EQ(gamemillis, 2);
}

TEST_F(clocks, clockcorrectionnevermakesthetimejump)
{
    maxfps = 0;
    frame(5000);
    setintvar("clockfix", 1); // on-change: the clock continues from here
    EXPECT_EQ(readclock(), 5000);
    setintvar("clockerror", 1010000);
    EXPECT_EQ(readclock(), 5000);
    faketicks += 1000;
    EXPECT_EQ(readclock(), 6010);
    setintvar("clockerror", 990000);
    EXPECT_GE(readclock(), elapsedmillis);
    frame(0);
    int before = elapsedmillis;
    setintvar("clockfix", 0);
    EXPECT_EQ(readclock(), before);
}

TEST_F(clocks, clocknevergoesback)
{
    maxfps = 0;
    frame(100);
    faketicks -= 50; // a clock that steps back
    EXPECT_EQ(readclock(), 100);
}

TEST_F(clocks, framehistory)
{
    EXPECT_EQ(currentfps(false), 1000);
    recordframetime(40);   // first pass: not recorded
    EXPECT_EQ(currentfps(false), 1000);
    recordframetime(0);    // recorded as 1
    EXPECT_EQ(currentfps(true), 1000);
    recordframetime(3000); // recorded as 1000
    EXPECT_EQ(currentfps(true), 1);
    int fps, best, worst;
    fpsstats(fps, best, worst);
    EXPECT_EQ(fps, 60000 / (58 + 1 + 1000));
    EXPECT_EQ(best, 1000 - fps);
    EXPECT_EQ(worst, fps - 1);
    EXPECT_EQ(evalint("getfps"), fps);
    EXPECT_EQ(evalint("getfps 1"), 1);
}

} // namespace
