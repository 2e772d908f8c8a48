// The game server in this process without a network: the flush cadence
// and the speed check of position updates.
#include "netharness.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>

struct serverflush : ::testing::Test
{
    serverstate saved = servstate;
    growarray<clientslot *> taken;

    serverclient *joined()
    {
        clientslot *s = addclientslot(SLOT_REMOTE);
        taken.add(s);
        serverclient *c = s->info;
        c->number = c->owner = s->number;
        c->joined = true;
        c->state.state = CS_ALIVE;
        joinedclients.add(c);
        return c;
    }
    void parse(serverclient *c, const bytes &data, int channel = CHAN_POSITION)
    {
        bytes copy = data;
        databuffer p(copy.data(), int(copy.size()));
        parseclientmessages(c->number, channel, p, 0);
    }
    void TearDown() override
    {
        for(clientslot *s : taken)
        {
            int i = joinedclients.find(s->info);
            if(i >= 0) joinedclients.remove(i);
            freeclientslot(s);
        }
        servstate = saved;
    }
};

TEST_F(serverflush, flushesrunevery33msunlessforcedwithoutdrift)
{
    serverclient *c = joined();
    joined();
    enet_time_set(100000);
    c->position.put(uchar(1));
    flushclientbuffers(false);
    ASSERT_TRUE(c->position.empty());
    // The cadence now sits at 99990, the last whole 33 ms step.
    struct { int at; bool force, runs; } steps[] = {
        { 99990 + 20, false, false }, { 99990 + 20, true, true }, { 99990 + 70, false, true },
        { 99990 + 66 + 32, false, false }, { 99990 + 66 + 33, false, true },
    };
    for(auto &s : steps)
    {
        SCOPED_TRACE(s.at);
        enet_time_set(enet_uint32(s.at));
        c->position.put(uchar(1));
        c->messagecount = 150;
        flushclientbuffers(s.force);
        EXPECT_EQ(c->position.empty(), s.runs);
        // The flood count starts again with every flush.
        EXPECT_EQ(c->messagecount, s.runs ? 0 : 150);
        c->position.clear();
    }
}

// A position update with the speed byte given, straight ahead.
static bytes fastposition(int cn, int speed)
{
    packer p;
    p.i(msg::posupdate);
    packuint(p.v, cn);
    p.v.put(uchar(0));
    packuint(p.v, 0);
    for(int i = 0; i < 6; i++) p.v.put(uchar(16));
    for(int b : { 0, 0, 90, speed, 90 * 360 % 256, 90 * 360 / 256 }) p.v.put(uchar(b));
    return p.get();
}

TEST_F(serverflush, fastmovementcountsagainstaplayerunlessaknockbackexplainsit)
{
    serverclient *c = joined();
    servstate.servermillis = 50000;
    parse(c, fastposition(c->number, 170));
    EXPECT_EQ(c->exceeded, 0);
    parse(c, fastposition(c->number, 200));
    EXPECT_EQ(c->exceeded, 50000);
    EXPECT_EQ(servstate.nextexceeded, 53000);
    EXPECT_EQ(c->position.length(), int(fastposition(c->number, 200).size()));

    // Pushed a moment ago: within the 3000 ms range of a client without a peer.
    c->exceeded = 0;
    servstate.nextexceeded = 0;
    c->pushed = 48000;
    parse(c, fastposition(c->number, 200));
    EXPECT_EQ(c->exceeded, 0);
    // A knockback after the fact clears what it explains.
    c->pushed = 0;
    parse(c, fastposition(c->number, 200));
    EXPECT_EQ(c->exceeded, 50000);
    setpushed(c);
    EXPECT_EQ(c->exceeded, 0);
    EXPECT_EQ(c->pushed, 50000);
}
