// The server's queued events in this process without a network: shots
// judged against the gun table, bursts of rockets and grenades, the damage
// rule with armour, frags and deaths, the client clock and the queue.
#include "serverfixture.h"
#include "engine/platform/platform.h"
#include "game/server/serverimpl.h"

#include <array>
#include <climits>

namespace
{
struct serverevents : serverfixture
{
    int savedframe = framemillis;

    void SetUp() override
    {
        servstate.mode = 0;
        servstate.servermillis = 10000;
        servstate.serverlimit = 600000;
        framemillis = 0;
    }
    void TearDown() override
    {
        framemillis = savedframe;
        serverfixture::TearDown();
    }
    // A living player with a gun and some of its ammo, life 1.
    serverclient *armed(int gun = GUN_PISTOL)
    {
        serverclient *c = joined();
        c->state.gunselect = gun;
        c->state.ammo[gun] = 10;
        c->state.lifesequence = 1;
        return c;
    }
    // Frees the players and starts again, for the next case of a table.
    void restart()
    {
        serverfixture::TearDown();
        SetUp();
    }
    void parse(serverclient *c, const bytes &data) { serverfixture::parse(c, data, CHAN_MESSAGE); }
    // Moves the game clock and runs the queues.
    void advance(int ms)
    {
        servstate.servermillis += ms;
        processevents();
    }
    // A fireshot from (0,0,0) to (100,0,0) at client time t; hits are
    // (target, life, distance, rays) with a push along x.
    static packer shot(int t, int gun, std::initializer_list<std::array<int, 4>> hits)
    {
        packer p;
        p.i(msg::fireshot).i(t).i(gun).i(0).i(0).i(0).i(100 * 16).i(0).i(0).i(int(hits.size()));
        for(const auto &h : hits) p.i(h[0]).i(h[1]).i(h[2] * 16).i(h[3]).i(100).i(0).i(0);
        return p;
    }
    static packer burst(int t, int gun, int id, std::initializer_list<std::array<int, 4>> hits)
    {
        packer p;
        p.i(msg::explosionhits).i(t).i(gun).i(id).i(int(hits.size()));
        for(const auto &h : hits) p.i(h[0]).i(h[1]).i(h[2]).i(h[3]).i(0).i(0).i(100);
        return p;
    }
};

// Of 15 hits of 2 rays only the first 10 fit the shotgun's 20 rays; a hit
// of a stale life counts none of them.
TEST_F(serverevents, shotgunhitsstopatthegunsrays)
{
    serverclient *a = armed(GUN_SG);
    growarray<serverclient *> targets;
    for(int i = 0; i < 15; i++)
    {
        serverclient *t = armed();
        t->state.health = 1000;
        targets.add(t);
    }
    targets[0]->state.lifesequence = 2;  // the shooter saw its last life
    packer p;
    p.i(msg::fireshot).i(0).i(GUN_SG).i(0).i(0).i(0).i(16).i(0).i(0).i(15);
    for(serverclient *t : targets) p.i(t->number).i(1).i(16).i(2).i(100).i(0).i(0);
    parse(a, p.get());
    advance(0);
    EXPECT_EQ(targets[0]->state.health, 1000);
    for(int i = 1; i < 15; i++) EXPECT_EQ(targets[i]->state.health, i <= 10 ? 980 : 1000) << "hit " << i;
    EXPECT_EQ(a->state.ammo[GUN_SG], 9);
    EXPECT_EQ(a->state.gunwait, 1400);
    EXPECT_EQ(a->state.shotdamage, 200);
    EXPECT_EQ(a->state.damage, 200);
}

// A shot counts for 300 ms after its shooter died; its gun must have
// cooled down, have ammo and reach.
TEST_F(serverevents, shotsarecheckedwhentheyfalldue)
{
    static const struct
    {
        const char *what;
        int state, diedago, gun, ammo, gunwait, reach;
        bool applied;
    } cases[] = {
        { "alive", CS_ALIVE, 0, GUN_PISTOL, 10, 0, 100, true },
        { "200 ms after death", CS_DEAD, 200, GUN_PISTOL, 10, 0, 100, true },
        { "400 ms after death", CS_DEAD, 400, GUN_PISTOL, 10, 0, 100, false },
        { "editing", CS_EDITING, 0, GUN_PISTOL, 10, 0, 100, false },
        { "no ammo", CS_ALIVE, 0, GUN_PISTOL, 0, 0, 100, false },
        { "the fist", CS_ALIVE, 0, GUN_FIST, 1, 0, 15, true },
        { "past the fist's reach", CS_ALIVE, 0, GUN_FIST, 1, 0, 16, false },
        { "gun still cooling", CS_ALIVE, 0, GUN_PISTOL, 10, 1, 100, false },
        { "no such gun", CS_ALIVE, 0, 7, 10, 0, 100, false },
    };
    for(const auto &k : cases)
    {
        SCOPED_TRACE(k.what);
        serverclient *a = armed(), *b = armed();
        a->state.state = k.state;
        a->state.lastdeath = servstate.servermillis - k.diedago;
        if(uint(k.gun) < uint(NUMGUNS)) a->state.ammo[k.gun] = k.ammo;
        // Cooled at the event's time, or 1 ms short of it.
        a->state.lastshot = servstate.servermillis - 500 + k.gunwait;
        a->state.gunwait = 500;
        parse(a, packer().i(msg::fireshot).i(5).i(k.gun).i(0).i(0).i(0).i(k.reach * 16).i(0).i(0).i(1)
                     .i(b->number).i(1).i(16).i(1).i(100).i(0).i(0).get());
        advance(0);
        EXPECT_EQ(b->state.health < 100, k.applied);
        EXPECT_EQ(a->state.lastshot == servstate.servermillis, k.applied);
        // The fist never runs out.
        if(k.applied) { EXPECT_EQ(a->state.ammo[k.gun], k.gun == GUN_FIST ? 1 : k.ammo - 1); }
        restart();
    }
}

// A shot may start and end anywhere an int reaches: the server takes it
// (its length is 0) and stays within an int when it passes it on.
TEST_F(serverevents, ashotattheendsoftheintrangeistaken)
{
    for(int far : { INT_MAX, INT_MIN })
    {
        SCOPED_TRACE(far);
        serverclient *a = armed();
        packer p;
        p.i(msg::fireshot).i(5).i(GUN_PISTOL);
        for(int i = 0; i < 6; i++) p.i(far);
        parse(a, p.i(0).get());
        advance(0);
        EXPECT_EQ(a->state.ammo[GUN_PISTOL], 9);
        EXPECT_EQ(a->state.lastshot, servstate.servermillis);
        restart();
    }
}

// A session without a time limit runs its clock on past the int range, and
// shots stamped on either side of it are applied in turn.
TEST_F(serverevents, theclockrunspasttheintrange)
{
    int mode = 0;
    while(!m_edit(mode)) mode++;
    servstate.mode = mode;
    servstate.stepping = true;
    const servertime start = servertime(INT_MAX) - 100;
    servstate.servermillis = start;
    serverclient *a = armed(), *b = armed();
    // The first shot ties a's clock to the server's; the second falls 600 ms later.
    parse(a, shot(1000, GUN_PISTOL, { { b->number, 1, 10, 1 } }).raw(shot(1600, GUN_PISTOL, {}).get()).get());
    framemillis = 50;
    for(int i = 0; i < 20; i++) servertick();
    EXPECT_EQ(servstate.servermillis, start + 1000);
    EXPECT_EQ(a->state.ammo[GUN_PISTOL], 8);
    EXPECT_EQ(a->state.lastshot, start + 600);
    EXPECT_TRUE(a->events.empty());
}

// Rocket bursts: full damage at the centre, a third at the radius, none
// past it (in single precision a grenade's third is 29.999998); half for
// the shooter itself; four times with quad.
TEST_F(serverevents, blastdamagebydistance)
{
    static const struct
    {
        int gun, dist16, quad;
        bool self;
        int damage;
    } cases[] = {
        { GUN_RL, 0, 0, true, 60 },     { GUN_RL, 0, 1, true, 240 },    { GUN_RL, 40 * 16, 0, true, 20 },
        { GUN_RL, 41 * 16, 0, true, 0 }, { GUN_RL, 40 * 16, 0, false, 40 }, { GUN_RL, 0, 0, false, 120 },
        { GUN_RL, -1, 0, false, 0 },    { GUN_GL, 45 * 16, 0, false, 29 }, { GUN_GL, 45 * 16 + 1, 0, false, 0 },
        { GUN_RL, 45 * 16, 0, false, 0 },
    };
    for(const auto &k : cases)
    {
        SCOPED_TRACE(testing::Message() << "gun " << k.gun << " at " << k.dist16 << "/16 quad " << k.quad << " self " << k.self);
        serverclient *a = armed(k.gun), *b = armed();
        serverclient *t = k.self ? a : b;
        t->state.health = t->state.maxhealth = 1000;
        a->state.quadmillis = k.quad ? 5000 : 0;
        parse(a, shot(0, k.gun, {}).get());
        advance(0);
        ASSERT_EQ(k.gun == GUN_RL ? a->state.rockets.count : a->state.grenades.count, 1);
        parse(a, burst(0, k.gun, 0, { { t->number, 1, k.dist16, 1 } }).get());
        advance(1000);
        EXPECT_EQ(1000 - t->state.health, k.damage);
        restart();
    }
}

// A burst counts once, for a projectile in the air, and a target named twice
// in one burst is hit once; a stale life or a dead target is not hit.
TEST_F(serverevents, burstsneedtheirprojectile)
{
    serverclient *a = armed(GUN_RL), *b = armed(), *c = armed(), *d = armed();
    c->state.lifesequence = 2;
    d->state.state = CS_DEAD;
    parse(a, shot(0, GUN_RL, {}).get());
    advance(0);
    parse(a, burst(0, GUN_RL, 0, { { b->number, 1, 0, 1 }, { b->number, 1, 0, 1 }, { c->number, 1, 0, 1 }, { d->number, 1, 0, 1 },
                                  { 99, 1, 0, 1 }, { -1, 1, 0, 1 } })
                 .i(msg::explosionhits).i(0).i(GUN_RL).i(0).i(1).i(b->number).i(1).i(0).i(1).i(0).i(0).i(0).get());
    advance(1000);
    EXPECT_EQ(b->state.health, -20);
    EXPECT_EQ(b->state.state, CS_DEAD);
    EXPECT_EQ(c->state.health, 100);
    EXPECT_EQ(d->state.health, 100);
    EXPECT_EQ(a->state.frags, 1);
    EXPECT_EQ(b->state.deaths, 1);
    EXPECT_EQ(b->state.deadflush, servstate.servermillis + 300);

    // Nine rockets in the air: the first is forgotten.
    a->state.ammo[GUN_RL] = 10;
    for(int i = 1; i <= 9; i++)
    {
        parse(a, shot(i * 1000, GUN_RL, {}).get());
        advance(1000);
    }
    EXPECT_EQ(a->state.rockets.count, 8);
    EXPECT_FALSE(a->state.rockets.take(1000));
    EXPECT_TRUE(a->state.rockets.take(2000));
    EXPECT_TRUE(a->state.rockets.take(9000));
}

// Armour takes its share (a quarter per armour type above none) while it lasts.
TEST_F(serverevents, armourabsorbs)
{
    static const struct
    {
        int type, armour, damage, armourleft, health;
    } cases[] = {
        { 1, 100, 100, 50, 50 }, { 1, 10, 100, 0, 10 }, { 0, 25, 20, 20, 85 }, { 2, 200, 100, 125, 75 }, { 0, 0, 30, 0, 70 },
    };
    for(const auto &k : cases)
    {
        serverclient *a = armed(), *b = armed();
        b->state.armourtype = k.type;
        b->state.armour = k.armour;
        const float dir[3] = { 0, 0, 0 };
        applydamage(b, a, k.damage, GUN_PISTOL, dir);
        EXPECT_EQ(b->state.armour, k.armourleft) << k.type << " " << k.armour;
        EXPECT_EQ(b->state.health, k.health) << k.type << " " << k.armour;
        restart();
    }
}

// Frags: +1 for a kill, -1 for killing oneself or a team mate (who also
// counts as a team kill); effectiveness grows only with a kill.
TEST_F(serverevents, deathsandfrags)
{
    int teammode = 0;
    while(!m_teammode(teammode)) teammode++;
    serverclient *a = armed(), *b = armed(), *c = armed(), *d = armed();
    const float dir[3] = { 0, 0, 0 };
    applydamage(b, a, 200, GUN_PISTOL, dir);
    EXPECT_EQ(a->state.frags, 1);
    EXPECT_FLOAT_EQ(a->state.effectiveness, 1.0f / 3);
    applydamage(a, a, 200, GUN_PISTOL, dir);
    EXPECT_EQ(a->state.frags, 0);
    EXPECT_EQ(a->state.state, CS_DEAD);
    EXPECT_EQ(a->state.deaths, 1);

    servstate.mode = teammode;
    copytext(c->team, "good", sizeof(c->team));
    copytext(d->team, "good", sizeof(d->team));
    setteamscore("good", 0);
    applydamage(d, c, 200, GUN_PISTOL, dir);
    EXPECT_EQ(c->state.frags, -1);
    EXPECT_EQ(c->state.teamkills, 1);
    EXPECT_EQ(c->state.damage, 0);
    EXPECT_EQ(teamscore("good"), -1);
    clearteamscores();
}

// Events wait for the game clock in the client's own order; a pickup
// behind a shot not yet due waits with it; the queue holds 101.
TEST_F(serverevents, thequeuekeepstheclientsorder)
{
    serverclient *a = armed(), *b = armed();
    servstate.itemsunknown = false;
    servstate.items.setsize(3);
    servstate.items[2].type = I_SHELLS;
    servstate.items[2].spawned = true;
    // The first shot sets the clock: 500 ms later on the client is 500 ms later here.
    parse(a, shot(70000, GUN_PISTOL, { { b->number, 1, 10, 1 } }).get());
    parse(a, shot(70500, GUN_PISTOL, { { b->number, 1, 10, 1 } }).i(msg::itemclaim).i(2).get());
    advance(0);
    EXPECT_EQ(b->state.health, 65);
    EXPECT_EQ(a->events.length(), 2);
    EXPECT_TRUE(servstate.items[2].spawned);
    advance(499);
    EXPECT_EQ(b->state.health, 65);
    advance(1);
    EXPECT_EQ(b->state.health, 30);
    EXPECT_FALSE(servstate.items[2].spawned);
    EXPECT_EQ(a->state.ammo[GUN_SG], 10);

    // A clock from before the last applied shot is used up without effect.
    a->state.ammo[GUN_PISTOL] = 10;
    parse(a, shot(60000, GUN_PISTOL, { { b->number, 1, 10, 1 } }).get());
    advance(0);
    EXPECT_TRUE(a->events.empty());
    EXPECT_EQ(b->state.health, 30);

    // Times wrap instead of overflowing.
    a->timesync = false;
    parse(a, shot(INT_MIN, GUN_PISTOL, {}).get());
    parse(a, shot(INT_MAX, GUN_PISTOL, {}).get());
    EXPECT_EQ(a->events.length(), 2);
    a->events.deletecontents();

    for(int i = 0; i < 102; i++) parse(a, packer().i(msg::selfkill).get());
    EXPECT_EQ(a->events.length(), 101);
    a->state.state = CS_SPECTATOR;
    dropclientevents(a);
    parse(a, packer().i(msg::selfkill).get());
    EXPECT_TRUE(a->events.empty());
}

// A spawn applies what the last life did up to the dead-flush time and
// drops the rest, all but the bursts of what is still in the air.
TEST_F(serverevents, aspawnflushesthelastlife)
{
    serverclient *a = armed(GUN_RL), *b = armed();
    parse(a, shot(0, GUN_RL, {}).get());
    advance(0);
    a->state.ammo[GUN_PISTOL] = 10;
    a->state.gunwait = 100;
    const float dir[3] = { 0, 0, 0 };
    applydamage(a, b, 200, GUN_PISTOL, dir);
    ASSERT_EQ(a->state.state, CS_DEAD);
    // A shot 200 ms after the death, one 1000 ms after, a burst 2000 ms after.
    parse(a, shot(200, GUN_PISTOL, { { b->number, 1, 10, 1 } }).get());
    parse(a, shot(1000, GUN_PISTOL, { { b->number, 1, 10, 1 } }).get());
    parse(a, burst(2000, GUN_RL, 0, { { b->number, 1, 0, 1 } }).get());
    ASSERT_EQ(a->events.length(), 3);
    servstate.servermillis += 100;
    parse(a, packer().i(msg::spawnrequest).get());
    EXPECT_EQ(b->state.health, 65);
    ASSERT_EQ(a->events.length(), 1);
    EXPECT_FALSE(a->timesync);
    EXPECT_EQ(a->state.lastspawn, servstate.servermillis);
    advance(5000);
    EXPECT_EQ(b->state.health, -55);
}
} // namespace
