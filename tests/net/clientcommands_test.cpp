// The player's commands on a remote server: the ignore list, kicks, the
// time left, the pause, and edit mode outside coop edit.
#include "netharness.h"
#include "engine/console/console.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Runs console command strings through the script engine in a simulated remote session and checks
// three outcomes: console lines, script results and the integers of the messages queued for the
// server. SetUp gives each test the same start: the local player "me" as client 0, with bob (2)
// and carol (3) brought in by playerinfo packets. flushedmessages() returns the queue and also
// empties it, so each check sees just what was queued since the previous one. Tests that change
// globals such as currentmode or matchend set them back themselves at their end.
struct clientcommands : testing::Test
{
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        copytext(player1->name, "me", sizeof(player1->name));
        player1->cn = 0;
        player1->playermodel = playermodel;
        // Takes out what the fresh session wants to send first, so that it can't turn up among a
        // test's expected messages. The builder may return null, when there is nothing to destroy.
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
        clearconsole();
        for(int cn : { 2, 3 })
        {
            bytes b = packer().i(msg::playerinfo).i(cn).s(cn == 2 ? "bob" : "carol").s("good").i(0).get();
            databuffer d(b.data(), int(b.size()));
            readpacket(CHAN_MESSAGE, d, 0);
        }
        // The tests compare the queue with exact vectors and count console lines from zero, so
        // nothing the two joins left behind may remain in either.
        flushedmessages();
        clearconsole();
    }
    void TearDown() override { clearsessionstate(true); }
    // Counts the lines that contain the text, not its occurrences. A substring is enough:
    // "ignoring bob" also matches "stopped ignoring bob".
    static int count(const char *text)
    {
        std::vector<std::string> l = consolelines();
        return int(std::count_if(l.begin(), l.end(), [&](const std::string &s) { return s.find(text) != std::string::npos; }));
    }
    // A null result becomes "", so a test can't tell the two apart. The script result belongs to
    // the caller and is freed once copied.
    static std::string text(const char *cmd)
    {
        char *r = evalstring(cmd);
        std::string s = r ? r : "";
        free(r);
        return s;
    }
};
}

TEST_F(clientcommands, ignoringandunignoring)
{
    evalint("ignore bob");
    evalint("ignore 2");
    // The name and the client number reach the same player, and ignoring him again prints the line
    // again, hence 2. This count has to come before any unignore, whose line contains the same
    // text.
    EXPECT_EQ(count("ignoring bob"), 2);
    EXPECT_EQ(evalint("isignored bob"), 1);
    EXPECT_EQ(evalint("isignored carol"), 0);
    // Oneself and nobody are never listed.
    evalint("ignore me");
    evalint("ignore nobody");
    EXPECT_EQ(evalint("isignored me"), 0);
    evalint("unignore bob");
    EXPECT_EQ(count("stopped ignoring bob"), 1);
    EXPECT_EQ(evalint("isignored bob"), 0);
    // Bob is no longer listed, so this prints nothing and the count stays at 1.
    evalint("unignore bob");
    EXPECT_EQ(count("stopped ignoring bob"), 1);
}

TEST_F(clientcommands, kicksandmastercommandsqueuetheirrequests)
{
    evalint("kick me cheating");
    evalint("kick nobody cheating");
    EXPECT_EQ(flushedmessages(), std::vector<int>{});
    evalint("kick bob \"too good\"");
    std::vector<int> sent = flushedmessages();
    // Guards the indexing below. Just the message type and the target client are compared; the
    // integers after them are left open.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], msg::kickrequest);
    EXPECT_EQ(sent[1], 2);
    // setteam names oneself too.
    evalint("setteam me evil");
    sent = flushedmessages();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], msg::teamchange);
    EXPECT_EQ(sent[1], 0);
    // Here the whole queue must match, so an extra message would fail too. The 5 given to
    // pausegame goes out as 1: the request carries a flag, not the argument.
    const struct { const char *cmd; std::vector<int> ints; } cases[] = {
        { "mastermode 3", { msg::mastermodechange, 3 } },
        { "clearbans", { msg::banclear } },
        { "pausegame 5", { msg::pausestate, 1 } },
        { "setmaster 1", { msg::privilegeclaim, 0, 1, 0 } },
    };
    for(auto &c : cases)
    {
        evalint(c.cmd);
        EXPECT_EQ(flushedmessages(), c.ints) << c.cmd;
    }
}

TEST_F(clientcommands, timeremaining)
{
    // 65000 ms are 65 s: "1:05" with argument 1, the plain number of seconds with 0.
    matchend = gamemillis + 65000;
    EXPECT_EQ(text("timeremaining 1"), "1:05");
    EXPECT_EQ(evalint("timeremaining 0"), 65);
    // An end that has already passed reads as zero, not as a negative time.
    matchend = gamemillis - 1;
    EXPECT_EQ(text("timeremaining 1"), "0:00");
    matchend = -1;
}

TEST_F(clientcommands, editmodeonaremoteservertakescoopedit)
{
    int oldmode = currentmode;
    currentmode = 0;
    EXPECT_FALSE(checkedittoggle());
    EXPECT_EQ(count("editing in multiplayer requires coop edit mode (1)"), 1);
    currentmode = 1;
    EXPECT_TRUE(checkedittoggle());
    currentmode = oldmode;
}

namespace
{
// The first mode whose flags pass the test.
template<class F> int findmode(F test)
{
    // Mode numbers start at STARTMODE and the upper bound is exclusive. INVALIDMODE comes back
    // when no mode passes.
    for(int m = STARTMODE; m < STARTMODE + NUMMODES; m++)
        if(test(m)) return m;
    return INVALIDMODE;
}
}

TEST_F(clientcommands, pausedandgamespeedreadlikevariablesandrequestlikepausegame)
{
    evalint("paused 1");
    EXPECT_EQ(flushedmessages(), (std::vector<int>{ msg::pausestate, 1 }));
    // Out of range: the variable's range message, then the clamped request.
    evalint("gamespeed 5");
    EXPECT_EQ(count("valid range for gamespeed is 10..1000"), 1);
    // 5 lies below the range, so the request carries 10; 2000 further down lies above it and goes
    // out as 1000.
    EXPECT_EQ(flushedmessages(), (std::vector<int>{ msg::speedstate, 10 }));
    evalint("gamespeed 2000");
    EXPECT_EQ(flushedmessages(), (std::vector<int>{ msg::speedstate, 1000 }));
    // Their values are the ones the server set.
    setclientpaused(true);
    setclientspeed(50);
    EXPECT_EQ(evalint("result $paused"), 1);
    EXPECT_EQ(evalint("result $gamespeed"), 50);
    // The bare name prints the value and must queue no request.
    evalint("gamespeed");
    EXPECT_EQ(count("gamespeed = 50"), 1);
    EXPECT_EQ(flushedmessages(), std::vector<int>{});
    setclientpaused(false);
    setclientspeed(100);
}

// The Pause key of a first start asks for the pause when the game runs and
// for the game to go on when it is paused.
TEST_F(clientcommands, pausekeyofafirststarttogglesthepause)
{
    char cwd[4096] = "";
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    // The script paths are relative, hence the change of directory. The result is kept and
    // asserted only after changing back, because a failed ASSERT leaves the test at once and later
    // tests would run in the wrong directory.
    bool loaded = runscriptfile("data/keymap.cfg", true) && runscriptfile("data/defaults.cfg", true);
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_TRUE(loaded);
    keybinding *pause = findkey("PAUSE");
    ASSERT_NE(pause, nullptr);
    // The request doesn't change the state here, so each round sets it as the server would. Press
    // and release together must give exactly one message: 1 while running, 0 while paused.
    for(bool paused : { false, true, false })
    {
        setclientpaused(paused);
        runkeybinding(*pause, true);
        runkeybinding(*pause, false);
        EXPECT_EQ(flushedmessages(), (std::vector<int>{ msg::pausestate, paused ? 0 : 1 })) << paused;
    }
    setclientpaused(false);
}

TEST_F(clientcommands, gototakesaspectatorbehindtheplayer)
{
    playerent *bob = clientplayer(2);
    ASSERT_TRUE(bob);
    bob->position = vec3(100, 200, 50);
    player1->yaw = 0;   // facing +y
    player1->pitch = 0;
    player1->position = vec3(1, 1, 1);
    player1->state = CS_ALIVE;
    evalint("goto bob");
    EXPECT_EQ(player1->position, vec3(1, 1, 1)); // playing: not moved
    player1->state = CS_SPECTATOR;
    // A non-zero start value, so that the 0 expected below shows that goto resets it.
    player1->smoothstart = 5;
    evalint("goto bob");
    EXPECT_NEAR(player1->position.x, 100, 1e-3f);
    // With yaw 0 the view runs along +y, so 32 behind bob is 200 - 32 = 168, with x and z as his.
    EXPECT_NEAR(player1->position.y, 168, 1e-3f);
    EXPECT_NEAR(player1->position.z, 50, 1e-3f);
    EXPECT_EQ(player1->smoothstart, 0);
    // Looking up at 90 degrees: 32 below.
    player1->pitch = 90;
    evalint("goto bob");
    EXPECT_NEAR(player1->position.z, 18, 1e-3f);
    EXPECT_NEAR(player1->position.y, 200, 1e-3f);
    player1->pitch = 0;
    player1->state = CS_ALIVE;
}

TEST_F(clientcommands, clienticonsfollowtheteamsandthemode)
{
    int oldmode = currentmode;
    playerent *bob = clientplayer(2);
    ASSERT_TRUE(bob);
    const playermodelspec *row = playermodelof(bob);
    ASSERT_TRUE(row);
    currentmode = findmode([](int m) { return !m_teammode(m) && !(modeflagsof(m) & (M_DEMO | M_LOCALONLY)); });
    EXPECT_EQ(text("getclienticon 2"), row->plainicon);
    currentmode = findmode([](int m) { return m_teammode(m); });
    // Bob is on "good" from SetUp. His icon depends on the viewer's team, not on his own team's
    // name: blue for a teammate, red once the local player is on "evil".
    copytext(player1->team, "good", sizeof(player1->team));
    EXPECT_EQ(text("getclienticon 2"), row->blueicon);
    copytext(player1->team, "evil", sizeof(player1->team));
    EXPECT_EQ(text("getclienticon 2"), row->redicon);
    bob->state = CS_SPECTATOR;
    EXPECT_EQ(text("getclienticon 2"), "spectator");
    bob->state = CS_ALIVE;
    // No client has number 77; an unknown number gets the same icon as a spectator.
    EXPECT_EQ(text("getclienticon 77"), "spectator");
    currentmode = oldmode;
}

TEST_F(clientcommands, flagandbasecommands)
{
    int oldmode = currentmode;
    // dropflag: only a carrier in a flag mode.
    currentmode = findmode([](int m) { return m_ctf(m); });
    evalint("dropflag");
    EXPECT_EQ(flushedmessages(), std::vector<int>{});
    player1->heldflags = 1;
    evalint("dropflag");
    EXPECT_EQ(flushedmessages(), (std::vector<int>{ msg::flagdroprequest }));
    player1->heldflags = 0;

    // Bases: the player's feet at (0, 0, 0); bases 1 and 3 hold it, 2 is
    // too far across, 4 hands out no ammo.
    player1->state = CS_ALIVE;
    // The position is that of the eyes, so the feet are at z 0.
    player1->position = vec3(0, 0, player1->eyeheight);
    capturebases.clear();
    // Measured across, base 1 is about 56.6 away and base 2 about 64.03, so the two lie on either
    // side of the reach. Base 3 lies 24 below the feet and still counts.
    const struct { vec3 o; int ammotype; } bases[] = {
        { vec3(40, 40, 0), 1 }, { vec3(50, 40, 0), 1 }, { vec3(0, 0, -24), 2 }, { vec3(0, 0, 0), 7 },
    };
    for(auto &b : bases)
    {
        capturebase c;
        c.o = b.o;
        c.ammotype = b.ammotype;
        capturebases.add(c);
    }
    int capture = findmode([](int m) { return m_capture(m) && !m_regencapture(m); });
    currentmode = findmode([](int m) { return m_regencapture(m); });
    evalint("repammo");
    EXPECT_EQ(flushedmessages(), std::vector<int>{}); // regen capture hands out ammo itself
    currentmode = capture;
    // The numbers count from 1 in the order the bases were added, which is why the list is cleared
    // first.
    EXPECT_EQ(text("insidebases"), "1 3");
    const itemstat *shells = itemstatof(I_SHELLS);
    ASSERT_TRUE(shells);
    // One short of the maximum is already enough for a request.
    player1->ammo[shells->info] = shells->max - 1;
    evalint("repammo");
    EXPECT_EQ(flushedmessages(), (std::vector<int>{ msg::ammorefill }));
    // Full of a base's ammo inside it: nothing to ask for.
    player1->ammo[shells->info] = shells->max;
    evalint("repammo");
    EXPECT_EQ(flushedmessages(), std::vector<int>{});
    player1->state = CS_DEAD;
    // A dead player is inside no base, though the position hasn't changed.
    EXPECT_EQ(text("insidebases"), "");
    player1->state = CS_ALIVE;
    capturebases.clear();
    currentmode = oldmode;
}
