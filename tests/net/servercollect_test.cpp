// The skull collector modes on the server in this process: drops by deaths,
// the limits on a dropper's skulls, expiry, pickups, deliveries and the end
// of the match, thefts and their refusals, team choices, the base list
// message and the welcome state.
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "game/client/client.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace
{
enum { COLLECT = 20, INSTACOLLECT = 21, EFFICCOLLECT = 22 };

struct servercollect : servermatchfixture
{
    void SetUp() override { startmatch("skulltest"); }
    void TearDown() override
    {
        collectobject.clearmode();
        servermatchfixture::TearDown();
    }
    // The mode with a good base at (100, 100, 0) and an evil one at (1000, 1000, 0).
    void start(int mode = COLLECT)
    {
        servstate.mode = mode;
        selectservmode();
        ASSERT_EQ(servstate.servmodeobject, &collectobject);
        collectobject.emptymapmode();
        for(int team : { 1, 2 })
        {
            skullbasestate &b = collectobject.bases.add(skullbasestate());
            b.index = team - 1;
            b.team = team;
            b.o[0] = b.o[1] = team == 1 ? 100 : 1000;
        }
    }
    void take(serverclient *c, int id) { parse(c, packer().i(msg::skulltaken).i(id).get(), CHAN_MESSAGE); }
    void deliver(serverclient *c, int base) { parse(c, packer().i(msg::skullsdelivered).i(base).get(), CHAN_MESSAGE); }
    static growarray<skullstate> &skulls() { return collectobject.skulls; }
    static int countdroppedby(int cn, int team)
    {
        int n = 0;
        for(const skullstate &s : skulls()) if(s.dropper == cn && s.team == team) n++;
        return n;
    }
};

TEST_F(servercollect, adeathdropsitsownskullandthecarriedonesunlessteamkilled)
{
    struct { const char *killer; int dropped; } cases[] = {
        { "evil", 4 }, { "good", 1 }, { "self", 1 }, { "none", 1 },
    };
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.killer);
        start();
        serverclient *victim = player("good", 10.5f, -3.03f, 64);
        serverclient *enemy = player("evil"), *mate = player("good");
        serverclient *actor = !strcmp(k.killer, "evil") ? enemy : !strcmp(k.killer, "good") ? mate :
                              !strcmp(k.killer, "self") ? victim : nullptr;
        victim->state.tokens = 3;
        collectobject.playerdied(victim, actor);
        EXPECT_EQ(victim->state.tokens, 0);
        ASSERT_EQ(skulls().length(), k.dropped);
        EXPECT_EQ(skulls()[0].team, 1);
        for(int i = 1; i < k.dropped; i++)
        {
            EXPECT_EQ(skulls()[i].team, -1);
            EXPECT_EQ(skulls()[i].yaw - skulls()[0].yaw, 90 * i);
        }
        for(int i = 0; i < k.dropped; i++)
        {
            EXPECT_EQ(skulls()[i].id, i + 1);
            EXPECT_EQ(skulls()[i].dropper, victim->number);
            EXPECT_EQ(skulls()[i].created, servergamemillis);
            EXPECT_FLOAT_EQ(skulls()[i].o[0], 10.5f);
        }
        EXPECT_GE(skulls()[0].yaw, 0);
        EXPECT_LT(skulls()[0].yaw, 360);
    }
}

TEST_F(servercollect, skullsexpireaftertensecondsandnothingwhilebasesareawaited)
{
    start();
    serverclient *a = player("good"), *b = player("evil");
    a->state.tokens = 2;
    collectobject.playerdied(a, b);
    servergamemillis += 5000;
    collectobject.playerdied(b, a);
    ASSERT_EQ(skulls().length(), 4);
    servergamemillis += 4999;
    collectobject.modeupdate();
    EXPECT_EQ(skulls().length(), 4);
    servergamemillis += 1;
    collectobject.modeupdate();
    ASSERT_EQ(skulls().length(), 1);
    EXPECT_EQ(skulls()[0].dropper, b->number);
    // The match over, or the bases unknown: nothing lies long enough.
    servergamemillis += 20000;
    servstate.servermillis = servstate.serverlimit;
    collectobject.modeupdate();
    EXPECT_EQ(skulls().length(), 1);
    servstate.servermillis = 1000;
    collectobject.awaitingbases = true;
    collectobject.modeupdate();
    EXPECT_EQ(skulls().length(), 1);
    // Nor does a death drop anything then.
    collectobject.playerdied(a, b);
    EXPECT_EQ(skulls().length(), 1);
}

TEST_F(servercollect, atmostfiveownskullsofonedropperlie)
{
    start();
    serverclient *victim = player("evil"), *killer = player("good");
    for(int death = 1; death <= 6; death++) collectobject.playerdied(victim, killer);
    EXPECT_EQ(countdroppedby(victim->number, 2), 5);
    // The first drop went: walking from the end, the fifth older one.
    for(const skullstate &s : skulls()) EXPECT_NE(s.id, 1);
    // Carried skulls dropped again count apart, five at most.
    victim->state.tokens = 5;
    collectobject.playerdied(victim, killer);
    victim->state.tokens = 5;
    collectobject.playerdied(victim, killer);
    EXPECT_EQ(countdroppedby(victim->number, 2), 5);
    EXPECT_EQ(countdroppedby(victim->number, -2), 5);
}

TEST_F(servercollect, pickupscountenemyskullsuptofiveandreturnownones)
{
    start();
    serverclient *carrier = player("good"), *enemy = player("evil"), *mate = player("good");
    // Six enemy skulls, one own skull, one that a teammate carried (an enemy's).
    for(int i = 0; i < 6; i++) collectobject.playerdied(enemy, mate);
    mate->state.tokens = 1;
    collectobject.playerdied(mate, enemy);
    ASSERT_EQ(skulls().length(), 5 + 2);
    struct { int team; int after; } rows[] = { { 2, 1 }, { 1, 1 }, { -1, 2 }, { 2, 3 }, { 2, 4 }, { 2, 5 }, { 2, 5 } };
    // Give the skulls the teams of the table, in order.
    int ids[7];
    for(int i = 0; i < 7; i++)
    {
        skulls()[i].team = rows[i].team;
        ids[i] = skulls()[i].id;
    }
    for(int i = 0; i < 7; i++)
    {
        SCOPED_TRACE(i);
        int id = ids[i];
        take(carrier, id);
        EXPECT_EQ(carrier->state.tokens, rows[i].after);
        for(const skullstate &s : skulls()) EXPECT_NE(s.id, id);
    }
    // An unknown id, a dead player or a spectator take nothing.
    collectobject.playerdied(enemy, mate);
    int id = skulls()[0].id;
    take(carrier, id + 100);
    carrier->state.state = CS_DEAD;
    take(carrier, id);
    carrier->state.state = CS_SPECTATOR;
    take(carrier, id);
    EXPECT_EQ(skulls().length(), 1);
}

TEST_F(servercollect, deliveriesscoreforthecarrierteamandfiftyendsthematch)
{
    start();
    serverclient *c = player("evil");
    collectobject.scores[1] = 45;
    // Its own base takes nothing; a bad index neither.
    c->state.tokens = 3;
    deliver(c, 1);
    deliver(c, 7);
    deliver(c, -1);
    EXPECT_EQ(c->state.tokens, 3);
    deliver(c, 0);
    EXPECT_EQ(c->state.tokens, 0);
    EXPECT_EQ(c->state.flags, 3);
    EXPECT_EQ(collectobject.scores[1], 48);
    EXPECT_EQ(collectobject.bases[0].lasttheft, servstate.servermillis);
    EXPECT_EQ(servstate.intermissionend, 0);
    c->state.tokens = 2;
    deliver(c, 0);
    EXPECT_EQ(collectobject.scores[1], 50);
    EXPECT_NE(servstate.intermissionend, 0);
    EXPECT_EQ(servstate.serverlimit, servstate.servermillis);
    EXPECT_EQ(collectobject.serverteamscore("evil"), 50);
    growarray<teamscoreentry> list;
    collectobject.listteamscores(list);
    ASSERT_EQ(list.length(), 1);
    EXPECT_STREQ(list[0].team, "evil");
}

TEST_F(servercollect, theftslowerthebaseteamscoreandarerefusedbytherules)
{
    seedrandom(5);
    start();
    servstate.servermillis = 10000;
    serverclient *thief = player("evil");
    collectobject.scores[0] = 10;
    deliver(thief, 0);
    ASSERT_EQ(skulls().length(), 1);
    const skullstate &s = skulls()[0];
    EXPECT_EQ(s.team, 2);
    EXPECT_EQ(s.dropper, ~0);
    EXPECT_FLOAT_EQ(s.o[0], 100);
    EXPECT_EQ(collectobject.scores[0], 9);
    EXPECT_EQ(collectobject.bases[0].lasttheft, servstate.servermillis);
    // Within 5000 ms of the last: refused.
    servstate.servermillis += 4999;
    deliver(thief, 0);
    EXPECT_EQ(skulls().length(), 1);
    servstate.servermillis += 1;
    deliver(thief, 0);
    EXPECT_EQ(skulls().length(), 2);
    // Five stolen skulls lying at the base: refused.
    for(int i = 0; i < 3; i++)
    {
        servstate.servermillis += 5000;
        deliver(thief, 0);
    }
    ASSERT_EQ(skulls().length(), 5);
    servstate.servermillis += 5000;
    deliver(thief, 0);
    EXPECT_EQ(skulls().length(), 5);
    EXPECT_EQ(collectobject.scores[0], 5);
    // A team that scored nothing has nothing to steal.
    collectobject.skulls.shrink(0);
    collectobject.scores[0] = 0;
    servstate.servermillis += 5000;
    deliver(thief, 0);
    EXPECT_TRUE(skulls().empty());
    EXPECT_EQ(collectobject.scores[0], 0);
    unseedrandom();
}

TEST_F(servercollect, skullidsrestartatonewheretheywouldturnnegative)
{
    start();
    serverclient *a = player("good");
    collectobject.lastskullid = INT_MAX - 1;
    a->state.tokens = 1;
    collectobject.playerdied(a, player("evil"));
    ASSERT_EQ(skulls().length(), 2);
    EXPECT_EQ(skulls()[0].id, INT_MAX);
    EXPECT_EQ(skulls()[1].id, 1);
}

TEST_F(servercollect, departedplayersskullsstayuptofifteenofakind)
{
    start();
    serverclient *enemy = player("evil");
    serverclient *gone[4] = { player("good"), player("good"), player("good"), player("good") };
    for(int k = 0; k < 3; k++)
        for(int i = 0; i < 5; i++) collectobject.playerdied(gone[k], enemy);
    collectobject.playerdied(gone[3], enemy);
    gone[0]->state.tokens = 4;
    collectobject.leaveplay(gone[0], false);
    EXPECT_EQ(gone[0]->state.tokens, 0);
    EXPECT_EQ(countdroppedby(gone[0]->number, 1), 5);
    for(int k = 0; k < 3; k++) collectobject.leaveplay(gone[k], true);
    EXPECT_EQ(countdroppedby(SKULLGONE, 1), 15);
    // A sixteenth own-team skull of the departed is one too many: the oldest goes.
    int oldest = skulls()[0].id;
    collectobject.leaveplay(gone[3], true);
    EXPECT_EQ(countdroppedby(SKULLGONE, 1), 15);
    for(const skullstate &s : skulls()) EXPECT_NE(s.id, oldest);
}

TEST_F(servercollect, onlygoodandevilmaybechosen)
{
    start();
    expectonlygoodandevil();
}

TEST_F(servercollect, respawnwaitsfivesecondsafteradeath)
{
    start();
    serverclient *c = player("good");
    framemillis = 0;
    EXPECT_TRUE(collectobject.mayspawn(c, false));
    c->state.lastdeath = servstate.servermillis;
    EXPECT_TRUE(collectobject.mayspawn(c, true));
    EXPECT_FALSE(collectobject.mayspawn(c, false));
    servstate.servermillis += 5000;
    EXPECT_TRUE(collectobject.mayspawn(c, false));
}

TEST_F(servercollect, baselistfillsawaitedbasesfromaclientwiththemap)
{
    start();
    collectobject.clearmode();
    serverclient *c = player("good"), *other = player("evil");
    copytext(other->clientmap, "elsewhere", sizeof(other->clientmap));
    packer list;
    list.i(msg::skulllist).i(21);
    for(int k = 0; k < 21; k++) list.i(1 + k % 2).i(16 * (10 + k)).i(-32).i(48);
    // A client on another map is not heard.
    parse(other, list.get(), CHAN_MESSAGE);
    EXPECT_TRUE(collectobject.awaitingbases);
    // Nothing but the list counts while the bases are awaited.
    c->state.tokens = 2;
    deliver(c, 1);
    EXPECT_EQ(c->state.tokens, 2);
    parse(c, list.get(), CHAN_MESSAGE);
    EXPECT_FALSE(collectobject.awaitingbases);
    ASSERT_EQ(collectobject.bases.length(), 20);
    EXPECT_EQ(collectobject.bases[19].index, 19);
    EXPECT_EQ(collectobject.bases[19].team, 2);
    EXPECT_FLOAT_EQ(collectobject.bases[19].o[0], 29);
    EXPECT_FLOAT_EQ(collectobject.bases[19].o[1], 0);
    EXPECT_FLOAT_EQ(collectobject.bases[19].o[2], 3);
    // A second list changes nothing; the sender stays.
    parse(c, packer().i(msg::skulllist).i(1).i(2).i(0).i(0).i(0).get(), CHAN_MESSAGE);
    EXPECT_EQ(collectobject.bases[0].team, 1);
    EXPECT_NE(serverclientof(c->number), nullptr);

    // Outside the collect modes every skull message is read whole and the
    // next message still counts.
    servstate.mode = 2;
    selectservmode();
    collectobject.clearmode();
    packer all;
    all.raw(list.get()).i(msg::skulltaken).i(1).i(msg::skullsdelivered).i(0).i(msg::teamrequest).s("evil");
    parse(c, all.get(), CHAN_MESSAGE);
    EXPECT_TRUE(collectobject.bases.empty());
    EXPECT_STREQ(c->team, "evil");
    EXPECT_NE(serverclientof(c->number), nullptr);
}

TEST_F(servercollect, welcomestatelistsscoresskullsandcarriers)
{
    start();
    collectobject.scores[0] = 4;
    serverclient *a = player("evil", 10.5f, 20, 30), *b = player("good");
    collectobject.playerdied(a, b);
    skulls()[0].yaw = 45;
    b->state.tokens = 2;
    a->state.tokens = 3;
    a->state.state = CS_DEAD;
    uchar buf[256];
    outpacket p(buf, sizeof(buf));
    collectobject.writemodestate(nullptr, p, false);
    reader r(bytes(buf, buf + p.length()));
    int expected[] = { msg::skulllist, 4, 0, 1, 1, 2, 45, 168, 320, 480, b->number, 2, -1 };
    for(int v : expected) EXPECT_EQ(r.i(), v);
    EXPECT_TRUE(r.atend());
}

TEST_F(servercollect, theshippedmapgivesbasesforeverycollectmode)
{
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    for(int mode : { COLLECT, INSTACOLLECT, EFFICCOLLECT })
    {
        SCOPED_TRACE(mode);
        switchmap("skullyard", mode);
        ASSERT_EQ(servstate.servmodeobject, &collectobject);
        EXPECT_FALSE(collectobject.awaitingbases);
        ASSERT_EQ(collectobject.bases.length(), 2);
        EXPECT_EQ(collectobject.bases[0].team, 1);
        EXPECT_EQ(collectobject.bases[1].team, 2);
        EXPECT_EQ(collectobject.bases[1].index, 1);
    }
}

// The messages as a client in this process reads them: the sixth drop
// expires the oldest skull in the same packet, expiry clears the rest,
// and thefts and deliveries reach the client's scores.
TEST_F(servercollect, thelocalclientreadswhattheserversends)
{
    blankmap(10, true, nullptr, false);
    start();
    createlocalplayer();
    joinedlocal();
    currentmode = COLLECT;
    collectclientmode &m = collectclientobject;
    m.skulls.shrink(0);
    m.bases.shrink(0);
    for(int team : { 1, 2 })
    {
        skullbase &b = m.bases.add(skullbase());
        b.index = team - 1;
        b.team = team;
    }
    // Standing on the blank world's floor (solid below 512), the bases too.
    for(skullbasestate &b : collectobject.bases) b.o[2] = 520;
    serverclient *victim = player("good", 500, 500, 520), *killer = player("evil", 600, 600, 520);
    for(int death = 1; death <= 5; death++) collectobject.playerdied(victim, killer);
    ASSERT_EQ(m.skulls.length(), 5);
    collectobject.playerdied(victim, killer);
    ASSERT_EQ(m.skulls.length(), 5);
    EXPECT_EQ(m.findskull(1), nullptr);
    EXPECT_NE(m.findskull(6), nullptr);
    servergamemillis += 10000;
    collectobject.modeupdate();
    EXPECT_TRUE(m.skulls.empty());

    // A delivery and a theft: the scores follow the server's.
    killer->state.tokens = 2;
    deliver(killer, 0);
    EXPECT_EQ(m.scores[1], 2);
    servstate.servermillis += 5000;
    deliver(victim, 1);
    EXPECT_EQ(collectobject.scores[1], 1);
    EXPECT_EQ(m.scores[1], 1);
    ASSERT_EQ(m.skulls.length(), 1);
    EXPECT_EQ(m.skulls[0].team, 1);
    EXPECT_EQ(m.skulls[0].id, collectobject.skulls[0].id);
    m.skulls.shrink(0);
    m.bases.shrink(0);
    m.scores[0] = m.scores[1] = 0;
    currentmode = INVALIDMODE;
    clearotherplayers(false);
}

// The next packet from the server that starts with the type; empty when
// none comes in time.
bytes waittype(testclient &c, int type)
{
    for(;;)
    {
        bytes got = c.receive();
        if(got.empty() || reader(got).i() == type) return got;
    }
}

// The life sequence of the spawn state the packet gives the client; -1 none.
int spawnedlife(const bytes &packet, int cn)
{
    reader r(packet);
    for(int prev = r.i(); !r.atend();)
    {
        int v = r.i();
        if(prev == msg::spawnloadout && v == cn) return r.i();
        prev = v;
    }
    return -1;
}

// A collect game on a dedicated server over loopback: a suicide drops the
// own skull for everybody, an enemy picks it up and delivers it, and a
// late joiner learns the scores from its welcome.
TEST(collectserver, skullsdroppedtakenanddeliveredoverthenetwork)
{
    testserver server;
    server.initcfg = "maprotation collect skullyard\n";
    ASSERT_TRUE(server.start({}));
    testclient a, b;
    int acn = -1, bcn = -1;
    ASSERT_TRUE(a.connect(server.port));
    ASSERT_TRUE(a.join("alice", &acn));
    int alife = spawnedlife(a.receive(), acn);
    ASSERT_TRUE(b.connect(server.port));
    ASSERT_TRUE(b.join("bob", &bcn));
    int blife = spawnedlife(b.receive(), bcn);
    ASSERT_GE(alife, 0);
    ASSERT_GE(blife, 0);
    // Teams first (a living player would die changing), then the lives; alice
    // has the map and tells the bases in case the server lacks them.
    a.send(packer().i(msg::teamrequest).s("good").i(msg::spawnconfirm).i(alife).i(0)
               .i(msg::mapchecksum).s("skullyard").i(0)
               .i(msg::skulllist).i(2).i(1).i(16 * 330).i(16 * 512).i(16 * 256).i(2).i(16 * 710).i(16 * 512).i(16 * 256)
               .get());
    b.send(packer().i(msg::teamrequest).s("evil").i(msg::spawnconfirm).i(blife).i(0).get());
    a.send(packer().i(msg::selfkill).get());
    bytes dropped = waittype(b, msg::skullsdropped);
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(waittype(a, msg::skullsdropped), dropped);
    reader r(dropped);
    r.i();
    EXPECT_EQ(r.i(), acn);
    for(int k = 0; k < 3; k++) r.i();
    int id = r.i();
    EXPECT_GT(id, 0);
    EXPECT_EQ(r.i(), 1);
    int yaw = r.i();
    EXPECT_GE(yaw, 0);
    EXPECT_LT(yaw, 360);
    EXPECT_EQ(r.i(), -1);
    EXPECT_TRUE(r.atend());

    // bob takes alice's skull and brings it to her base.
    b.send(packer().i(msg::skulltaken).i(id).get());
    bytes taken = packer().i(msg::skulltaken).i(bcn).i(id).i(1).get();
    EXPECT_EQ(waittype(a, msg::skulltaken), taken);
    EXPECT_EQ(waittype(b, msg::skulltaken), taken);
    b.send(packer().i(msg::skullsdelivered).i(0).get());
    bytes delivered = packer().i(msg::skullsdelivered).i(bcn).i(0).i(1).i(2).i(1).i(1).get();
    EXPECT_EQ(waittype(a, msg::skullsdelivered), delivered);
    EXPECT_EQ(waittype(b, msg::skullsdelivered), delivered);

    // A late joiner's welcome holds the scores and no skulls.
    testclient c;
    int ccn = -1;
    ASSERT_TRUE(c.connect(server.port));
    ASSERT_TRUE(c.join("carol", &ccn));
    bytes welcome = c.receive();
    bytes list = packer().i(msg::skulllist).i(0).i(1).i(0).i(-1).get();
    EXPECT_NE(std::search(welcome.begin(), welcome.end(), list.begin(), list.end()), welcome.end());
    EXPECT_EQ(server.stop(), 0);
}
} // namespace
