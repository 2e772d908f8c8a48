// The client's message queue: packing by format, the speaker changes of bot
// messages, the size check against the message table and the flush packet.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Where each test's clock starts: beyond everything earlier tests in this
// process did, since the time of the last probe outlives a test.
int probeclock = 1 << 30;

struct sendqueue : testing::Test
{
    void SetUp() override
    {
        createlocalplayer();
        startsession(true);
        // No latency probe in the packets unless a test moves the clock on:
        // this flush sends one, and the next falls due 250 ms on.
        probeclock += 10000;
        elapsedmillis = probeclock;
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
    }
    void TearDown() override { clearsessionstate(true); }

    // The flushed packet's bytes and its reliability.
    static std::vector<int> flushed(bool *reliable = nullptr)
    {
        ENetPacket *p = buildmessagepacket();
        EXPECT_NE(p, nullptr);
        std::vector<int> out;
        if(!p) return out;
        if(reliable) *reliable = (p->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        databuffer b(p);
        while(b.remaining() > 0) out.push_back(unpackint(b));
        enet_packet_destroy(p);
        return out;
    }
};
}

TEST_F(sendqueue, formats)
{
    dynent bot;
    bot.cn = 130;
    int list[4] = { 7, 8, 9, 10 };
    EXPECT_TRUE(queuemessage(msg::itemclaim, "rci", &bot, 5));
    EXPECT_TRUE(queuemessage(msg::soundcue, "ci", player1, 0));
    EXPECT_TRUE(queuemessage(msg::soundcue, "i0ci", player1, 1));
    EXPECT_TRUE(queuemessage(msg::fragged, "i0v", 4, list));
    bool reliable = false;
    std::vector<int> expect = { msg::botsource, 130, msg::itemclaim, 5, msg::botsource, -1, msg::soundcue, 0,
                                 msg::soundcue, 1, msg::fragged, 7, 8, 9, 10 };
    EXPECT_EQ(flushed(&reliable), expect);
    EXPECT_TRUE(reliable);
    // After a flush the local player speaks again without a change of speaker.
    EXPECT_TRUE(queuemessage(msg::soundcue, "i", 2));
    EXPECT_EQ(flushed(&reliable), (std::vector<int>{ msg::soundcue, 2 }));
    EXPECT_FALSE(reliable);
    EXPECT_EQ(flushed(), std::vector<int>{});
}

TEST_F(sendqueue, textsandfloats)
{
    EXPECT_TRUE(queuemessage(msg::chattext, "s", "hi"));
    EXPECT_TRUE(queuemessage(msg::mapvarset, "isf", 1, "fog", 2.5));
    ENetPacket *p = buildmessagepacket();
    ASSERT_NE(p, nullptr);
    databuffer b(p);
    char text[16];
    EXPECT_EQ(unpackint(b), int(msg::chattext));
    unpackstring(text, b);
    EXPECT_STREQ(text, "hi");
    EXPECT_EQ(unpackint(b), int(msg::mapvarset));
    EXPECT_EQ(unpackint(b), 1);
    unpackstring(text, b);
    EXPECT_STREQ(text, "fog");
    EXPECT_EQ(unpackfloat(b), 2.5f);
    EXPECT_EQ(b.remaining(), 0);
    enet_packet_destroy(p);
}

TEST_F(sendqueue, refusals)
{
    // Too long for one message: refused whole, so the queue stays well formed.
    std::string big(6000, 'a');
    EXPECT_FALSE(queuemessage(msg::chattext, "s", big.c_str()));
    EXPECT_TRUE(queuemessage(msg::soundcue, "i", 3));
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::soundcue, 3 }));
    // Nothing is queued without a session.
    clearsessionstate(false);
    EXPECT_FALSE(queuemessage(msg::soundcue, "i", 4));
}

TEST_F(sendqueue, latencyprobe)
{
    elapsedmillis = probeclock + 251;
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::latencyprobe, probeclock + 251 }));
    elapsedmillis = probeclock + 400;
    EXPECT_EQ(flushed(), std::vector<int>{});
    elapsedmillis = probeclock + 502;
    EXPECT_EQ(flushed(), (std::vector<int>{ msg::latencyprobe, probeclock + 502 }));
}

using sendqueuedeath = sendqueue;
TEST_F(sendqueuedeath, inconsistentsize)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // soundcue is declared with 2 ints (type and one value).
    EXPECT_EXIT({
        dup2(2, 1);
        queuemessage(msg::soundcue, "ii", 1, 2);
    }, ::testing::ExitedWithCode(1), "inconsistent msg size for 6 \\(3 != 2\\)");
}
