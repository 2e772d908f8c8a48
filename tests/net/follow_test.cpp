// Following while spectating: stepping through the players, following by
// name or number, what happens when the followed player leaves, whose view
// is shown, the camera hooks, and taunts.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
struct follow : testing::Test
{
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        // The table keeps its length when players leave: start it afresh.
        playersbycn.shrink(0);
        player1->cn = 1;
        player1->state = CS_SPECTATOR;
        elapsedmillis = 100000;
        // Players 0 and 2 play, 5 watches.
        for(int cn : { 0, 2, 5 })
        {
            playerent *d = newclientplayer(cn);
            formattext(d->name, sizeof(d->name), "p%d", cn);
            d->position = vec3(float(cn), 10, 20);
        }
        clientplayer(5)->state = CS_SPECTATOR;
        clearconsole();
    }
    void TearDown() override
    {
        setintvar("thirdperson", 0);
        leavefollow();
        clearsessionstate(true);
    }
    static std::vector<std::string> lines() { return consolelines(); }
    static int steps(const char *cmd)
    {
        evalint(cmd);
        return evalint("getfollow");
    }
    static int taunts()
    {
        std::vector<int> out = flushedmessages();
        return int(std::count(out.begin(), out.end(), int(msg::playertaunt)));
    }
};

TEST_F(follow, stepsskipspectatorsandwrap)
{
    EXPECT_EQ(steps("nextfollow 1"), 2);
    EXPECT_EQ(steps("nextfollow 1"), 0);
    EXPECT_EQ(steps("nextfollow 1"), 2);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "follow on" }));
    EXPECT_EQ(followstep, 1);
    EXPECT_EQ(steps("nextfollow -1"), 0);
    EXPECT_EQ(followstep, -1);
}

TEST_F(follow, searchorderwithouttarget)
{
    // Backwards the highest index is tried last, forwards index 0 is.
    clientplayer(5)->state = CS_ALIVE;
    EXPECT_EQ(steps("nextfollow -1"), 2);
    leavefollow();
    clientplayer(2)->state = CS_SPECTATOR;
    EXPECT_EQ(steps("nextfollow -1"), 0);
    leavefollow();
    clientplayer(2)->state = CS_ALIVE;
    clientplayer(5)->state = CS_SPECTATOR;
    clientleft(2, false);
    EXPECT_EQ(steps("nextfollow 1"), 0);
    // Nobody left to follow.
    clientplayer(0)->state = CS_SPECTATOR;
    clearconsole();
    EXPECT_EQ(steps("nextfollow 1"), -1);
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "follow off" }));
}

TEST_F(follow, followbynameandnumber)
{
    // An empty argument while not following says nothing.
    evalint("follow \"\"");
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(steps("follow p2"), 2);
    EXPECT_EQ(followstep, 0);
    EXPECT_EQ(steps("follow 0"), 0);
    EXPECT_EQ(steps("follow 1"), -1);
    EXPECT_EQ(steps("follow nobody"), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "follow on", "follow on", "follow off", "follow off" }));
    // A spectator is accepted but not followed until it plays.
    EXPECT_EQ(steps("follow p5"), -1);
    EXPECT_EQ(followcn, 5);
    clientplayer(5)->state = CS_ALIVE;
    EXPECT_EQ(evalint("getfollow"), 5);
    // Only a spectator follows.
    leavefollow();
    player1->state = CS_ALIVE;
    clearconsole();
    EXPECT_EQ(steps("follow p2"), -1);
    EXPECT_EQ(steps("nextfollow 1"), -1);
    EXPECT_TRUE(lines().empty());
}

TEST_F(follow, whenthefollowedplayerleaves)
{
    evalint("nextfollow 1");
    ASSERT_EQ(followcn, 2);
    clientleft(2, false);
    EXPECT_EQ(followcn, 0);
    evalint("follow p0");
    clearconsole();
    clientleft(0, false);
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "follow off" }));
    // Stepping on from the last player who plays does not land on it again.
    clientplayer(5)->state = CS_ALIVE;
    evalint("nextfollow -1");
    ASSERT_EQ(followcn, 5);
    clearconsole();
    clientleft(5, false);
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "follow off" }));
}

TEST_F(follow, viewedplayerandcamera)
{
    playerent *q = clientplayer(2);
    q->yaw = 90;
    q->pitch = 30;
    EXPECT_EQ(viewedplayer(), player1);
    EXPECT_FALSE(cameracollides());
    evalint("follow 2");
    EXPECT_EQ(viewedplayer(), q);
    EXPECT_TRUE(cameracollides());
    followcamera();
    EXPECT_EQ(player1->position, q->position);
    EXPECT_EQ(player1->stepposition, q->position);
    EXPECT_EQ(player1->yaw, 90);
    EXPECT_EQ(player1->pitch, 30);
    q->state = CS_DEAD;
    EXPECT_TRUE(viewerdead());
    followcamera();
    EXPECT_EQ(player1->pitch, 0);
    // In third person the view is the local player's own.
    setintvar("thirdperson", 1);
    EXPECT_EQ(viewedplayer(), player1);
    EXPECT_FALSE(viewerdead());
    setintvar("thirdperson", 0);
    // Leaving the spectators ends the follow.
    setlocalspectator(false);
    EXPECT_EQ(followcn, -1);
    EXPECT_EQ(viewedplayer(), player1);
    EXPECT_TRUE(cameracollides());
    player1->state = CS_EDITING;
    EXPECT_FALSE(cameracollides());
}

TEST_F(follow, tauntsandthepausethatfollows)
{
    player1->state = CS_ALIVE;
    player1->physstate = 4; // on the floor
    gamemillis = 5000;
    evalint("taunt");
    EXPECT_EQ(taunts(), 1);
    EXPECT_FALSE(maymove(player1));
    gamemillis = 5999;
    evalint("taunt");
    EXPECT_EQ(taunts(), 0);
    EXPECT_FALSE(maymove(player1));
    gamemillis = 6000;
    EXPECT_TRUE(maymove(player1));
    player1->physstate = 1; // falling
    evalint("taunt");
    EXPECT_EQ(taunts(), 0);
    player1->physstate = 3; // on a slope
    evalint("taunt");
    EXPECT_EQ(taunts(), 1);
    // Not while dead.
    gamemillis = 9000;
    player1->state = CS_DEAD;
    evalint("taunt");
    EXPECT_EQ(taunts(), 0);
    // Other entities always move.
    dynent box;
    box.type = ENT_MOVABLE;
    EXPECT_TRUE(maymove(&box));
}

// The pause holds for the taunting player alone, whichever order the players
// are asked in, after the last one in the list leaves, and never for a body
// of the player type that is no player.
TEST_F(follow, tauntpausefindsitsplayerinanyorder)
{
    gamemillis = 5000;
    playerent *taunter = clientplayer(2);
    taunter->lasttaunttime = 4500;
    for(int pass = 0; pass < 2; pass++)
        for(int k = 0; k < players.length(); k++)
        {
            playerent *p = players[pass ? players.length() - 1 - k : k];
            EXPECT_EQ(maymove(p), p != taunter) << "pass " << pass << " player " << p->cn;
        }
    EXPECT_TRUE(maymove(clientplayer(5)));
    clientleft(5, false);
    EXPECT_FALSE(maymove(taunter));
    EXPECT_TRUE(maymove(player1));
    dynent stray;
    stray.type = ENT_PLAYER;
    EXPECT_TRUE(maymove(&stray));
    gamemillis = 5500;
    EXPECT_TRUE(maymove(taunter));
}
}
