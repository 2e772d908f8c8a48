// A dedicated server that has run for longer than an int of milliseconds
// holds (24.8 days): its clocks advanced from ENet's, a tick at a time,
// across 2^31 ms, with a flag held, a skull on the ground, time played, a
// ban, a client that never joins and a refusal of wrong passwords timed on
// them. Each is timed twice: across the boundary, then from a time past it.
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "foundation/random.h"

#include <gtest/gtest.h>
#include <climits>
#include <functional>

namespace
{
enum { HOLD = 15, COLLECT = 20, TICKMILLIS = 50 };
const servertime INTRANGE = servertime(INT_MAX) + 1;

enet_uint32 faketicks = 0;

struct serverclocks : servermatchfixture
{
    enet_uint32 (*savedticks)() = serverclockticks;
    servertime savedelapsed = serverelapsedmillis, savedgame = servergamemillis;
    int savedframe = framemillis, savedsecs = totalsecs;

    void SetUp() override
    {
        startmatch("clocktest");
        servstate.speed = 100;
        servstate.paused = false;
        // One reading of the fake clock first, so that no step is counted
        // from the real one.
        serverclockticks = [] { return faketicks; };
        faketicks = 0x40000000u;
        advanceserverclocks();
        // Ten seconds before either clock leaves the int range.
        serverelapsedmillis = servergamemillis = INTRANGE - 10000;
    }
    void TearDown() override
    {
        for(clientslot *t : taken)
        {
            int i = connectingclients.find(t->info);
            if(i >= 0) connectingclients.remove(i);
        }
        ctfobject.clearmode();
        collectobject.clearmode();
        clearwrongpasswords();
        serverclockticks = savedticks;
        advanceserverclocks();
        serverelapsedmillis = savedelapsed;
        servergamemillis = savedgame;
        framemillis = savedframe;
        totalsecs = savedsecs;
        servermatchfixture::TearDown();
    }
    // The dedicated slice's clocks and the game's tick, TICKMILLIS of ENet's
    // clock at a time, until done holds; the game ms that took, -1 when it
    // did not hold within limit ms.
    servertime rununtil(const std::function<bool()> &done, servertime limit)
    {
        servertime start = servergamemillis;
        while(!done())
        {
            if(servergamemillis - start >= limit) return -1;
            faketicks += TICKMILLIS;
            advanceserverclocks();
            servertick();
        }
        return servergamemillis - start;
    }
};

TEST_F(serverclocks, aheldflagscorestwentysecondsafteritwastaken)
{
    seedrandom(5);
    servstate.mode = HOLD;
    selectservmode();
    for(int pass = 0; pass < 2; pass++)
    {
        SCOPED_TRACE(servergamemillis);
        ctfobject.clearmode();
        serverclient *c = player("evil");
        c->state.lasttimeplayed = servergamemillis;
        packer spots;
        spots.i(msg::flaglist).i(2);
        for(int k = 0; k < 2; k++) spots.i(0).i(1600 + 1600 * k).i(1600).i(0);
        parse(c, spots.get(), CHAN_MESSAGE);
        ASSERT_EQ(ctfobject.flags.length(), 1);
        parse(c, packer().i(msg::flagtaken).i(0).i(ctfobject.flags[0].version).get(), CHAN_MESSAGE);
        ASSERT_EQ(ctfobject.flags[0].owner, c->number);

        EXPECT_EQ(rununtil([&] { return c->state.flags == 1; }, 30000), 20000);
        EXPECT_GT(servergamemillis, INTRANGE);
        EXPECT_EQ(ctfobject.flags[0].owner, -1);
        EXPECT_EQ(ctfobject.scores[1], 1);
        // The holder's time played runs on the same clock.
        pickteam(nullptr);
        EXPECT_EQ(c->state.timeplayed, 20000);
    }
    unseedrandom();
}

TEST_F(serverclocks, askullonthegroundgoestensecondsafteritfell)
{
    servstate.mode = COLLECT;
    selectservmode();
    for(int pass = 0; pass < 2; pass++)
    {
        collectobject.emptymapmode();
        for(int team : { 1, 2 })
        {
            skullbasestate &b = collectobject.bases.add(skullbasestate());
            b.index = team - 1;
            b.team = team;
            b.o[0] = b.o[1] = team == 1 ? 100 : 1000;
        }
        serverclient *victim = player("good"), *killer = player("evil");
        rununtil([] { return false; }, 5000);
        SCOPED_TRACE(servergamemillis);
        collectobject.playerdied(victim, killer);
        ASSERT_EQ(collectobject.skulls.length(), 1);

        EXPECT_EQ(rununtil([] { return collectobject.skulls.empty(); }, 20000), 10000);
        EXPECT_GT(servergamemillis, INTRANGE);
    }
}

TEST_F(serverclocks, abanthejointimeoutandapasswordrefusalrunontherealclock)
{
    const uint banned = 0x0100007Fu, guesser = 0x0200007Fu;
    for(int pass = 0; pass < 2; pass++)
    {
        SCOPED_TRACE(serverelapsedmillis);
        servertime start = serverelapsedmillis;
        banaddress(banned, 20000);
        clientslot *s = addclientslot(SLOT_REMOTE);
        taken.add(s);
        acceptremoteclient(s->number);
        ASSERT_EQ(connectingclients.length(), 1);
        for(int i = 0; i < WRONGPASSWORDBURST; i++) EXPECT_FALSE(wrongpassword(guesser));
        EXPECT_TRUE(wrongpassword(guesser));

        // Dropped once more than 15 s have passed since it connected.
        EXPECT_EQ(rununtil([&] { return s->type == SLOT_FREE; }, 30000), 15000 + TICKMILLIS);
        EXPECT_TRUE(isbanned(banned));
        rununtil([&] { return !isbanned(banned); }, 30000);
        EXPECT_EQ(serverelapsedmillis - start, 20000);
        EXPECT_TRUE(passwordrefused(guesser));
        rununtil([&] { return !passwordrefused(guesser); }, WRONGPASSWORDREFUSAL);
        EXPECT_EQ(serverelapsedmillis - start, WRONGPASSWORDREFUSAL);
        EXPECT_GT(serverelapsedmillis, INTRANGE);
    }
}
}
