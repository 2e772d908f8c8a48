// The game server in this process without a network: the flush cadence,
// the speed check of position updates and what it costs, the intermission,
// and the player messages that must change nothing.
#include "serverfixture.h"
#include "engine/net/net.h"
#include "game/protocol/protocol.h"
#include "engine/platform/platform.h"
#include "game/server/server.h"

#include <gtest/gtest.h>

struct serverrules : serverfixture {};

TEST_F(serverrules, flushesrunevery33msunlessforcedwithoutdrift)
{
    serverclient *c = joined();
    joined();
    enet_time_set(100000);
    c->position.put(uchar(1));
    flushclientbuffers(false);
    ASSERT_TRUE(c->position.empty());
    // The cadence sits on the last whole 33 ms step of whatever flushed
    // before in this process: the first flush within 33 ms finds it.
    int base = 100001;
    for(; base <= 100033; base++)
    {
        enet_time_set(enet_uint32(base));
        c->position.put(uchar(1));
        flushclientbuffers(false);
        if(c->position.empty()) break;
    }
    ASSERT_LE(base, 100033);
    struct { int at; bool force, runs; } steps[] = {
        { base + 20, false, false }, { base + 20, true, true }, { base + 70, false, true },
        { base + 66 + 32, false, false }, { base + 66 + 33, false, true },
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

TEST_F(serverrules, fastmovementcountsagainstaplayerunlessaknockbackexplainsit)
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

TEST_F(serverrules, runningaheadofeveryknockbackcoststheconnection)
{
    serverclient *c = joined(), *d = joined();
    int cn = c->number;
    c->exceeded = 10000;
    d->exceeded = 12000;
    servstate.nextexceeded = 13000;
    servstate.servermillis = 13001;
    servstate.serverlimit = 600000;
    servstate.stepping = false;
    servertick();
    // c's 3000 ms ran out; d's runs to 15000.
    EXPECT_EQ(clientgameinfo(cn), nullptr);
    EXPECT_EQ(servstate.nextexceeded, 15000);
    EXPECT_EQ(joinedclients.length(), 1);
}

TEST_F(serverrules, theintermissionbringsthespeedbackto100)
{
    joined();
    servstate.mode = 0;
    copytext(servstate.mapname, "somewhere", sizeof(servstate.mapname));
    servstate.servermillis = 500;
    servstate.serverlimit = 1000;
    servstate.speed = 50;
    servstate.stepping = true;
    int saved = framemillis;
    framemillis = 600;
    servertick();
    framemillis = saved;
    EXPECT_EQ(servstate.speed, 100);
    EXPECT_EQ(servstate.intermissionend, 1100 + 10000);
}

TEST_F(serverrules, thepauselastswhilesomebodymaykeepit)
{
    serverclient *c = joined();
    servstate.paused = true;
    c->privilege = PRIV_ADMIN;
    checkpause();
    EXPECT_TRUE(servstate.paused);
    c->privilege = PRIV_MASTER;
    restrictpausegame = 0;
    checkpause();
    EXPECT_TRUE(servstate.paused);
    restrictpausegame = 1;
    checkpause();
    EXPECT_FALSE(servstate.paused);
}

TEST_F(serverrules, refusedplayermessageschangenothing)
{
    serverclient *c = joined(), *other = joined();
    servstate.mode = 2; // teamplay
    copytext(c->team, "good", sizeof(c->team));
    copytext(other->team, "evil", sizeof(other->team));

    // A spectator may not leave spectating while the server is locked, unless privileged.
    c->state.state = CS_SPECTATOR;
    servstate.mastermode = MM_LOCKED;
    parse(c, packer().i(msg::spectatechange).i(c->number).i(0).get(), CHAN_MESSAGE);
    EXPECT_EQ(c->state.state, CS_SPECTATOR);
    // Nor switch anybody else.
    parse(c, packer().i(msg::spectatechange).i(other->number).i(1).get(), CHAN_MESSAGE);
    EXPECT_EQ(other->state.state, CS_ALIVE);
    c->privilege = PRIV_MASTER;
    parse(c, packer().i(msg::spectatechange).i(c->number).i(0).get(), CHAN_MESSAGE);
    EXPECT_EQ(c->state.state, CS_DEAD);
    EXPECT_EQ(c->state.lastspawn, -1);
    c->privilege = PRIV_NONE;

    // Asking for one's own team costs no life; only masters move others.
    other->state.frags = 5;
    parse(other, packer().i(msg::teamrequest).s("evil").get(), CHAN_MESSAGE);
    EXPECT_EQ(other->state.frags, 5);
    EXPECT_EQ(other->state.state, CS_ALIVE);
    parse(c, packer().i(msg::teamchange).i(other->number).s("good").get(), CHAN_MESSAGE);
    EXPECT_STREQ(other->team, "evil");
    parse(other, packer().i(msg::teamrequest).s("go od\f3").get(), CHAN_MESSAGE);
    EXPECT_STREQ(other->team, "good");
    EXPECT_EQ(other->state.state, CS_DEAD);

    // A confirmation of an earlier life is stale.
    c->state.lastspawn = 0;
    parse(c, packer().i(msg::spawnconfirm).i(c->state.lifesequence + 1).i(1).get(), CHAN_MESSAGE);
    EXPECT_EQ(c->state.state, CS_DEAD);

    // Speaking for another client's bot reaches nobody.
    serverclient *bot = newserverclient();
    bot->number = BOTNUMBASE;
    bot->owner = other->number;
    bot->state.bottype = 1;
    serverbots.add(bot);
    parse(c, packer().i(msg::botsource).i(BOTNUMBASE).i(msg::chattext).s("as a bot").i(msg::soundcue).i(3).get(), CHAN_MESSAGE);
    EXPECT_TRUE(bot->messages.empty());
    EXPECT_TRUE(c->messages.empty());
    // Its own number brings the sender back.
    parse(c, packer().i(msg::botsource).i(BOTNUMBASE).i(msg::soundcue).i(3).i(msg::botsource).i(-1).i(msg::soundcue).i(4).get(), CHAN_MESSAGE);
    EXPECT_EQ(c->messages.length(), 2);
    serverbots.clear();
    freeserverclient(bot);
}
