// The client's side of bots: the commands that ask the server for bots, and
// the server's announcements that make, keep and hand over a bot's mind.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/script/script.h"
#include "game/bots/bots.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace
{
// This client is number 0 and bob is number 2, so the owner in an announcement decides whether a
// bot is run here or elsewhere.
struct botclient : testing::Test
{
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        player1->cn = 0;
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
        read(packer().i(msg::playerinfo).i(2).s("bob").s("good").i(0));
        // Drops whatever joining the session and bob's arrival queued.
        flushedmessages();
        clearconsole();
        aidebug = 0;
    }
    void TearDown() override
    {
        aidebug = 0;
        clearprojectiles();
        clearsessionstate(true);
    }
    static void read(const packer &pk)
    {
        // The buffer reads straight from these bytes, so they are kept in a local until readpacket
        // is done.
        bytes b = pk.get();
        databuffer d(b.data(), int(b.size()));
        readpacket(CHAN_MESSAGE, d, 0);
    }
    // Kind 1, model 3 and team evil stay the same throughout, so the tests vary only number,
    // owner, skill and name.
    static void announce(int cn, int owner, int skill, const char *name = "robo")
    {
        read(packer().i(msg::botinfo).i(cn).i(owner).i(1).i(skill).i(3).s(name).s("evil"));
    }
    // The messages a command queues, without the latency probe a flush may add.
    static std::vector<int> sent(const char *cmd)
    {
        // Messages left over from earlier would otherwise be taken for the command's own.
        flushedmessages();
        evalint(cmd);
        std::vector<int> out = flushedmessages();
        // A probe is two ints at the very end, its type and one value, so only the next to last
        // place is checked. For delbot, { botremove, latencyprobe, t } becomes { botremove }.
        if(out.size() >= 2 && out[out.size() - 2] == msg::latencyprobe) out.resize(out.size() - 2);
        return out;
    }
};

TEST_F(botclient, commandssendtheirmessages)
{
    // A missing or empty skill is sent as -1, which leaves the choice to the server. A given one
    // is kept within 1 to 101, so -5 becomes 1 and 500 becomes 101. Numbers follow the C prefixes:
    // 0x10 is 16 and 010 is octal 8. botlimit passes its number on as it is, even -3.
    struct { const char *cmd; std::vector<int> expected; } cases[] = {
        { "addbot", { msg::botadd, -1 } },
        { "addbot \"\"", { msg::botadd, -1 } },
        { "addbot 0", { msg::botadd, 1 } },
        { "addbot -5", { msg::botadd, 1 } },
        { "addbot 500", { msg::botadd, 101 } },
        { "addbot 100", { msg::botadd, 100 } },
        { "addbot 0x10", { msg::botadd, 16 } },
        { "addbot 010", { msg::botadd, 8 } },
        { "delbot", { msg::botremove } },
        { "botlimit 7", { msg::botcap, 7 } },
        { "botlimit -3", { msg::botcap, -3 } },
        { "botbalance 0", { msg::botteambalance, 0 } },
    };
    for(auto &c : cases) EXPECT_EQ(sent(c.cmd), c.expected) << c.cmd;
}

// One bot goes through the whole cycle: made here, announced again, handed to bob. A second one
// takes the opposite way, from bob to this client.
TEST_F(botclient, announcementsmakekeepandhandoverthemind)
{
    announce(130, 0, 40);
    playerent *bot = clientplayer(130);
    ASSERT_TRUE(bot);
    EXPECT_EQ(consolelines(), (std::vector<std::string>{ std::string("\f0join:\f7 ") + colouredname(bot) }));
    EXPECT_EQ(bot->botkind, 1);
    EXPECT_EQ(bot->botskill, 40);
    EXPECT_EQ(bot->botowner, 0);
    EXPECT_STREQ(bot->team, "evil");
    ASSERT_TRUE(bot->botbrain);
    // Kept to compare with later, since only the same pointer shows that the mind was not rebuilt.
    botbrain *brain = bot->botbrain;
    EXPECT_FLOAT_EQ(brain->viewdist, 409.6f);
    EXPECT_EQ(brain->viewwide, 90);
    // A new mind starts with a single state, waiting with no target.
    ASSERT_EQ(brain->states.length(), 1);
    EXPECT_EQ(brain->states[0].kind, BS_WAIT);
    EXPECT_EQ(brain->states[0].targetkind, BT_NONE);

    // The same announcement again: nothing printed, the mind kept.
    launchprojectile(vec3(100, 100, 100), vec3(200, 100, 100), 100, false, 5, bot, GUN_RL);
    clearconsole();
    announce(130, 0, 40);
    EXPECT_TRUE(consolelines().empty());
    EXPECT_EQ(bot->botbrain, brain);
    EXPECT_EQ(projectiles.length(), 1);

    // Handed to bob: the mind goes and so do the bot's shots.
    aidebug = 1;
    // Owner and skill change in one announcement, from 0 to 2 and from 40 to 55. With aidebug on
    // each change prints its own line, the owner first.
    announce(130, 2, 55);
    EXPECT_EQ(bot->botbrain, nullptr);
    EXPECT_FALSE(bot->botowned);
    EXPECT_EQ(projectiles.length(), 0);
    std::vector<std::string> lines = consolelines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("reassigned to"), std::string::npos);
    EXPECT_NE(lines[1].find("changed skill to 55"), std::string::npos);

    // With aidebug a new bot names its owner.
    clearconsole();
    // Owned by bob from the start, so the player exists here without a mind, and the line printed
    // is not the "join:" line seen without aidebug.
    announce(131, 2, 70, "other");
    playerent *other = clientplayer(131);
    ASSERT_TRUE(other);
    std::string expected = std::string(colouredname(other)) + " assigned to " + colouredname(clientplayer(2)) + " at skill 70";
    EXPECT_EQ(consolelines(), std::vector<std::string>{ expected });
    EXPECT_EQ(other->botbrain, nullptr);

    // Back to this client: a fresh mind.
    announce(131, 0, 70, "other");
    EXPECT_TRUE(other->botbrain);
    EXPECT_TRUE(other->botowned);
}
} // namespace

// The program's client and another client on a dedicated server: a bot the
// program adds is run by the program, and handed to the other client when
// the program leaves.
namespace
{
// Whether a packet heard announces bot cn with that owner.
bool announcedto(const std::vector<bytes> &heard, int cn, int owner)
{
    // Only the first message of each packet is looked at.
    for(const bytes &b : heard)
    {
        reader r(b);
        // Each i() reads the next field, so the comparisons must stay in the order of the message:
        // type, number, owner.
        if(r.i() == msg::botinfo && r.i() == cn && r.i() == owner) return true;
    }
    return false;
}

// Drives both clients on one thread until done() holds: the program's connection is polled and the
// other client's packets are collected. Returns false when the time runs out; heard keeps growing
// over several calls.
bool waituntil(testclient &other, std::vector<bytes> &heard, const std::function<bool()> &done, int timeoutms = 10000)
{
    auto start = std::chrono::steady_clock::now();
    while(!done())
    {
        if(std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutms)) return false;
        pollconnection();
        // There is nothing to send updates for until the server has given this client its number.
        if(player1->cn >= 0) sendupdates(true);
        bytes b = other.receive(2);
        // An empty result means nothing arrived in this turn.
        if(!b.empty()) heard.push_back(b);
    }
    return true;
}
} // namespace

// The order matters: the program joins first, the second client must be fully in before the bot is
// added, and the claim of admin must be through before the bot is asked for.
TEST(botloopback, theprogramrunsitsbotuntilitleaves)
{
    enet_initialize();
    createlocalplayer();
    clearsessionstate(true);
    clearconsole();
    evalint("name prog");
    aidebug = 1;
    testserver server;
    // The password that the setmaster command uses further down.
    server.initcfg = "adminpass \"opensesame\"\n";
    ASSERT_TRUE(server.start({}));
    std::string cmd = "connect 127.0.0.1 " + std::to_string(server.port);
    evalint(cmd.c_str());

    testclient other;
    std::vector<bytes> heard;
    ASSERT_TRUE(waituntil(other, heard, [] { return isonline(false, false) && player1->cn >= 0; }));
    // The other loopback address tells this client from the program in the server's log, where its
    // connection is awaited.
    ASSERT_TRUE(other.connect(server.port, 5000, "127.0.0.2"));
    reader hello(other.receive());
    ASSERT_EQ(hello.i(), msg::serverhello);
    // The number the bot's new owner must have once the program has left.
    int othercn = hello.i();
    other.send(packer().i(msg::joinrequest).s("bob").i(0).s("").s("").s("").get());
    ASSERT_TRUE(server.waitforlog("client connected (127.0.0.2)")) << server.log();

    evalint("setmaster opensesame");
    // The claim is settled on the server, so the test waits for its announcement before it sends
    // addbot.
    ASSERT_TRUE(waituntil(other, heard, [] {
        for(const std::string &l : consolelines()) if(l.find("claimed admin") != std::string::npos) return true;
        return false;
    }));
    clearconsole();
    evalint("addbot 50");
    // The number the test expects for the first bot on this server.
    const int botcn = 128;
    // Both sides must agree: the bot has a mind in the program, and the other client has heard it
    // announced with the program as its owner.
    ASSERT_TRUE(waituntil(other, heard, [&] {
        playerent *b = clientplayer(botcn);
        return b && b->botbrain && announcedto(heard, botcn, player1->cn);
    }));
    playerent *bot = clientplayer(botcn);
    EXPECT_EQ(bot->botskill, 50);
    EXPECT_EQ(bot->botowner, player1->cn);
    std::string assigned = std::string(colouredname(bot)) + " assigned to " + colouredname(player1) + " at skill 50";
    std::vector<std::string> lines = consolelines();
    // Searched for rather than compared with the whole console, as a live server may cause other
    // lines.
    EXPECT_NE(std::find(lines.begin(), lines.end(), assigned), lines.end()) << assigned;

    // The program leaves: the bot is announced with the other client as its owner.
    evalint("disconnect");
    ASSERT_TRUE(waituntil(other, heard, [&] { return !isonline(false, false); }));
    // Packets heard earlier cannot satisfy this, since they named the program as owner; only an
    // announcement with the other client's number does.
    EXPECT_TRUE(waituntil(other, heard, [&] { return announcedto(heard, botcn, othercn); }));
    aidebug = 0;
    clearsessionstate(true);
    EXPECT_EQ(server.stop(), 0);
    enet_deinitialize();
}
