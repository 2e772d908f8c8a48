// The match as the client runs it, on an injected clock: the first update
// of a match, the paused game, respawning by request and locally, lagged
// players, smoothing, single-player slow motion and the intermission.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
struct gameflow : testing::Test
{
    static void SetUpTestSuite()
    {
        // Spawns place players in the world: an empty one is enough.
        blankmap(10, true, nullptr, false);
    }
    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        player1->cn = 0;
        player1->state = CS_ALIVE;
        elapsedmillis = 100000;
        gamemillis = 50000;
        framemillis = 10;
        sendupdates(true);
        drain();
        currentmode = 0;
        beginmatch();
        updategame(); // records the match start
        drain();
        clearconsole();
    }
    void TearDown() override
    {
        setintvar("slowmosp", 0);
        setintvar("spawnwait", 0);
        setintvar("smoothmove", 75);
        intermission = 0;
        currentmode = INVALIDMODE;
        clearsessionstate(true);
    }
    // The types of the queued messages (every message here has no fields
    // but the type, or fields that never equal the types asked about).
    static std::vector<int> drain() { return flushedmessages(); }
    static int count(const std::vector<int> &v, int type) { return int(std::count(v.begin(), v.end(), type)); }
    static std::vector<std::string> lines() { return consolelines(); }
    static bool printed(const std::string &line)
    {
        std::vector<std::string> l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    // A remote player in its life, last heard of now.
    static playerent *remote(int cn)
    {
        playerent *d = newclientplayer(cn);
        d->state = CS_ALIVE;
        d->lifeserial = 2;
        d->lastposupdate = elapsedmillis;
        return d;
    }
    // The position update of player cn standing with its eye at eye, as the server relays it.
    static void receive(int cn, const vec3 &eye, float yaw = 0)
    {
        dynent d;
        d.cn = cn;
        d.lifeserial = 2;
        d.position = eye;
        d.yaw = yaw;
        uchar buf[64];
        outpacket p(buf, sizeof(buf));
        writeposition(p, d);
        databuffer r(buf, p.length());
        readpositions(r);
    }
    static void frame(int ms)
    {
        gamemillis += ms;
        elapsedmillis += ms;
        framemillis = ms;
        updategame();
    }
};

TEST_F(gameflow, firstupdateonlyrecordsthestart)
{
    playerent *d = remote(4);
    d->lastposupdate = elapsedmillis - 5000;
    queuemessage(msg::playertaunt, "rc", player1);
    beginmatch();
    EXPECT_EQ(matchstart, 0);
    EXPECT_EQ(d->lifeserial, -1);
    EXPECT_EQ(player1->lastspawnrequest, -2);
    frame(10);
    EXPECT_EQ(matchstart, gamemillis);
    EXPECT_EQ(matchstartreal, elapsedmillis);
    // Nothing else ran: the silent player is not lagged yet, nothing was sent.
    EXPECT_EQ(d->state, CS_ALIVE);
    elapsedmillis += 100;
    EXPECT_EQ(count(drain(), msg::playertaunt), 1);
    frame(10);
    EXPECT_EQ(d->state, CS_LAGGED);
}

TEST_F(gameflow, pausedgamefreezesbutsends)
{
    playerent *d = remote(4);
    d->lastposupdate = elapsedmillis - 5000;
    queuemessage(msg::playertaunt, "rc", player1);
    elapsedmillis += 100;
    framemillis = 0;
    updategame();
    EXPECT_EQ(d->state, CS_ALIVE);
    // The queue went out with the updates.
    EXPECT_TRUE(drain().empty());
}

TEST_F(gameflow, onespawnrequestpersecondandlife)
{
    EXPECT_EQ(spawnrequestkey(player1), int(0xFFFF0000u | 50));
    player1->state = CS_DEAD;
    player1->lifeserial = 3;
    player1->lastpaintime = gamemillis - 5000;
    setattack(true);
    setattack(false);
    setattack(true);
    EXPECT_FALSE(player1->attackheld);
    EXPECT_TRUE(mayjump() == false);
    EXPECT_EQ(count(drain(), msg::spawnrequest), 1);
    // The next second allows another; so does the next life within the same second.
    gamemillis += 1000;
    setattack(true);
    setattack(true);
    EXPECT_EQ(count(drain(), msg::spawnrequest), 1);
    player1->lifeserial = 4;
    setattack(true);
    EXPECT_EQ(count(drain(), msg::spawnrequest), 1);
    // Neither alive nor during the intermission.
    gamemillis += 1000;
    intermission = 1;
    setattack(true);
    mayjump();
    intermission = 0;
    player1->state = CS_ALIVE;
    setattack(true);
    EXPECT_TRUE(player1->attackheld);
    EXPECT_EQ(count(drain(), msg::spawnrequest), 0);
}

TEST_F(gameflow, spawnwaitblocksthefirstsecond)
{
    setintvar("spawnwait", 1000);
    player1->state = CS_DEAD;
    player1->lastpaintime = gamemillis;
    gamemillis += 999;
    setattack(true);
    EXPECT_EQ(count(drain(), msg::spawnrequest), 0);
    gamemillis += 1;
    setattack(true);
    EXPECT_EQ(count(drain(), msg::spawnrequest), 1);
}

TEST_F(gameflow, classicsprespawnkeepsathirdoftheammo)
{
    currentmode = -3;
    player1->state = CS_DEAD;
    player1->armour = 50;
    int ammo[NUMGUNS] = { 1, 9, 4, 30, 6, 4, 13, 0, 0, 0, 0, 0 };
    std::copy(ammo, ammo + NUMGUNS, deathammo);
    setattack(true);
    EXPECT_EQ(player1->state, CS_ALIVE);
    EXPECT_EQ(std::vector<int>(player1->ammo, player1->ammo + NUMPLAYERGUNS), (std::vector<int>{ 1, 5, 4, 10, 5, 4, 80 }));
    EXPECT_EQ(player1->armour, 0);
    EXPECT_TRUE(printed("\f2You wasted another life! The monsters stole your armour and some ammo..."));
    EXPECT_TRUE(drain().empty());
}

TEST_F(gameflow, localmodesspawnatonce)
{
    // dmsp restarts the map instead, so the plain local game is the invalid mode.
    currentmode = INVALIDMODE;
    player1->state = CS_DEAD;
    setscoreboard(true);
    setattack(true);
    EXPECT_EQ(player1->state, CS_ALIVE);
    EXPECT_EQ(player1->ammo[GUN_PISTOL], 40);
    EXPECT_FALSE(scoreboardvisible());
    // A spectator stays one.
    player1->state = CS_SPECTATOR;
    respawnself();
    EXPECT_EQ(player1->state, CS_SPECTATOR);
}

TEST_F(gameflow, silentplayersarelagged)
{
    playerent *d = remote(4);
    d->lastposupdate = elapsedmillis - 999;
    frame(1);
    EXPECT_EQ(d->state, CS_ALIVE);
    // 1001 ms.
    frame(1);
    EXPECT_EQ(d->state, CS_LAGGED);
    receive(4, vec3(100, 100, 50));
    EXPECT_EQ(d->state, CS_ALIVE);
    EXPECT_EQ(d->lastposupdate, elapsedmillis);
    // During the intermission nobody is marked.
    intermission = 1;
    elapsedmillis += 5000;
    frame(10);
    EXPECT_EQ(d->state, CS_ALIVE);
}

TEST_F(gameflow, smoothing)
{
    static const struct
    {
        const char *what;
        int smoothmove;
        float offset;
        bool smoothed;
    } cases[] =
    {
        { "10 units, 75 ms", 75, 10, true },
        { "just below smoothdist", 75, 31.5f, true },
        { "past smoothdist", 75, 33, false },
        { "smoothing off", 0, 10, false },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        setintvar("smoothmove", c.smoothmove);
        playerent *d = remote(4);
        d->smoothstart = -1;
        // The first update jumps: there is nothing to smooth from.
        receive(4, vec3(100, 100, 50), 350);
        EXPECT_EQ(d->position, vec3(100, 100, 50));
        EXPECT_EQ(d->smoothstart, 0);
        receive(4, vec3(100 + c.offset, 100, 50), 10);
        if(!c.smoothed)
        {
            EXPECT_EQ(d->position, vec3(100 + c.offset, 100, 50));
            EXPECT_EQ(d->smoothstart, 0);
            clientleft(4, false);
            continue;
        }
        // Still drawn where it was; the correction is spread over 75 ms of game time.
        EXPECT_EQ(d->position, vec3(100, 100, 50));
        EXPECT_EQ(d->smoothstart, gamemillis);
        frame(15);
        EXPECT_NEAR(d->position.x, 100 + c.offset * 0.2f, 0.01f);
        // The yaw turns the short way round, from 350 through 0 to 10.
        EXPECT_NEAR(d->yaw, 354, 0.01f);
        frame(45);
        EXPECT_NEAR(d->position.x, 100 + c.offset * 0.8f, 0.01f);
        EXPECT_NEAR(d->yaw, 6, 0.01f);
        frame(15);
        // Physics moved it meanwhile: it falls, with nothing under it.
        EXPECT_EQ(d->position.x, 100 + c.offset);
        EXPECT_EQ(d->position.y, 100);
        EXPECT_LT(d->position.z, 50);
        EXPECT_FLOAT_EQ(d->yaw, 10);
        clientleft(4, false);
    }
}

TEST_F(gameflow, slowmotionandregeneration)
{
    currentmode = -2;
    setintvar("slowmosp", 1);
    player1->health = 10;
    lastregentime = gamemillis;
    frame(50);
    EXPECT_EQ(clientspeedscale(1), 25);
    EXPECT_EQ(player1->health, 10);
    frame(1);
    EXPECT_EQ(player1->health, 11);
    EXPECT_EQ(lastregentime, gamemillis);
    player1->health = 300;
    frame(1);
    EXPECT_EQ(clientspeedscale(1), 200);
    EXPECT_EQ(player1->health, 300);
    // Turning it off gives the normal speed back at once.
    setintvar("slowmosp", 0);
    EXPECT_EQ(clientspeedscale(1), 100);
}

TEST_F(gameflow, intermissionlines)
{
    static const struct
    {
        int mode;
        const char *line;
    } cases[] =
    {
        { 11, "\f2player frags: 7, flags: 2, deaths: 3" },
        { 20, "\f2player frags: 7, skulls: 2, deaths: 3" },
        { 0, "\f2player frags: 7, deaths: 3" },
    };
    evalint("intermission = [intermissionran = 1]");
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.mode);
        currentmode = c.mode;
        beginmatch();
        clearconsole();
        setaliasstring("intermissionran", "0");
        player1->frags = 7;
        player1->flags = 2;
        player1->deaths = 3;
        player1->totaldamage = 150;
        player1->totalshots = 400;
        player1->attackheld = true;
        updateremainingtime(90);
        EXPECT_EQ(matchend, gamemillis + 90000);
        EXPECT_EQ(intermission, 0);
        updateremainingtime(0);
        EXPECT_EQ(intermission, 1);
        EXPECT_FALSE(player1->attackheld);
        EXPECT_TRUE(scoreboardvisible());
        EXPECT_EQ(lines(), (std::vector<std::string>{ "\f2intermission:", "\f2game has ended!", c.line,
                                                      "\f2player total damage dealt: 150, damage wasted: 250, accuracy(%): 37" }));
        EXPECT_EQ(std::string(aliastext("intermissionran")), "1");
        EXPECT_EQ(getconsoleline(0).type, CON_GAMEINFO);
    }
    setaliasstring("intermission", "");
}

TEST_F(gameflow, matchstartlines)
{
    currentmode = 7;
    beginmatch();
    EXPECT_EQ(lines().front(), "\f2game mode is tactics");
    EXPECT_EQ(lines().back(), "\f0Tactics: You spawn with two random weapons and armour. There are no items. Frag everyone to score points.");
    EXPECT_FALSE(scoreboardvisible());
    clearconsole();
    currentmode = INVALIDMODE;
    beginmatch();
    EXPECT_EQ(lines(), (std::vector<std::string>{ "\f2game mode is unknown" }));
}
}
