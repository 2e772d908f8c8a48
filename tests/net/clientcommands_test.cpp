// The player's commands on a remote server: the ignore list, kicks, the
// time left, and edit mode outside coop edit.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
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
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
        clearconsole();
        for(int cn : { 2, 3 })
        {
            bytes b = packer().i(msg::playerinfo).i(cn).s(cn == 2 ? "bob" : "carol").s("good").i(0).get();
            databuffer d(b.data(), int(b.size()));
            readpacket(CHAN_MESSAGE, d, 0);
        }
        flushedmessages();
        clearconsole();
    }
    void TearDown() override { clearsessionstate(true); }
    static int count(const char *text)
    {
        std::vector<std::string> l = consolelines();
        return int(std::count_if(l.begin(), l.end(), [&](const std::string &s) { return s.find(text) != std::string::npos; }));
    }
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
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], msg::kickrequest);
    EXPECT_EQ(sent[1], 2);
    // setteam names oneself too.
    evalint("setteam me evil");
    sent = flushedmessages();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], msg::teamchange);
    EXPECT_EQ(sent[1], 0);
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
    matchend = gamemillis + 65000;
    EXPECT_EQ(text("timeremaining 1"), "1:05");
    EXPECT_EQ(evalint("timeremaining 0"), 65);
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
