// The game server in this process, without a network: slots and numbers,
// the message filter, spawn states by mode, the welcome's timing, team
// choice and password answers.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/crypto.h"
#include "foundation/random.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"

#include <gtest/gtest.h>

// Leaves the server as it found it: every slot free, the state reset.
struct gameserver : ::testing::Test
{
    // Copied when the fixture is built, before the test body runs, so a test may write to
    // servstate freely.
    serverstate saved = servstate;
    // Each slot that add() handed out, also after the test has freed it. An entry can therefore be
    // free already when TearDown reaches it, or stand twice if its slot was taken again.
    growarray<clientslot *> taken;

    clientslot *add(int type = SLOT_REMOTE)
    {
        clientslot *s = addclientslot(type);
        // With the table full there is no slot to record. The null goes on to the caller, which is
        // what ends the loop that fills the table.
        if(s) taken.add(s);
        return s;
    }
    void TearDown() override
    {
        for(clientslot *s : taken)
        {
            // Freed by the test itself or by servertick; it must not be freed a second time.
            if(s->type == SLOT_FREE) continue;
            if(serverclient *c = s->info)
            {
                // Both lists hold plain pointers to the client, so it has to come out of them
                // before its slot is freed. find gives a negative index when the client is not in
                // the list.
                int i = joinedclients.find(c);
                if(i >= 0) joinedclients.remove(i);
                i = connectingclients.find(c);
                if(i >= 0) connectingclients.remove(i);
            }
            freeclientslot(s);
        }
        servstate = saved;
    }
};

TEST_F(gameserver, slotnumbersreusedlowestfirstandneverabot)
{
    clientslot *a = add(), *b = add(), *c = add();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->number, 0);
    EXPECT_EQ(b->number, 1);
    EXPECT_EQ(c->number, 2);
    freeclientslot(a);
    EXPECT_EQ(clientgameinfo(0), nullptr);
    // Number 0 is free again while 1 and 2 are taken, so the next two slots get 0 and then 3.
    clientslot *d = add(), *e = add();
    EXPECT_EQ(d->number, 0);
    EXPECT_EQ(e->number, 3);
    EXPECT_EQ(serverclientof(3), e->info);
    // Numbers run from 0 to 127, so 128 is the first one that no slot can have.
    EXPECT_EQ(serverclientof(128), nullptr);
    EXPECT_EQ(clientaddress(3), 0u);
    while(add()) {}
    EXPECT_EQ(clientslotcount(), 128);
    EXPECT_EQ(addclientslot(SLOT_REMOTE), nullptr);
}

TEST_F(gameserver, messagefilter)
{
    clientslot *s = add();
    serverclient *c = s->info;
    // Before joining, the filter returns the type if it may pass and -1 if not. An auth answer
    // counts only while connectreason is set; then the join request is the one refused.
    EXPECT_EQ(servermessagefilter(msg::joinrequest, c), msg::joinrequest);
    EXPECT_EQ(servermessagefilter(msg::authanswer, c), -1);
    EXPECT_EQ(servermessagefilter(msg::latencyprobe, c), msg::latencyprobe);
    EXPECT_EQ(servermessagefilter(msg::chattext, c), -1);
    c->connectreason = DISC_PRIVATE;
    EXPECT_EQ(servermessagefilter(msg::authanswer, c), msg::authanswer);
    EXPECT_EQ(servermessagefilter(msg::joinrequest, c), -1);
    c->connectreason = 0;

    c->joined = true;
    servstate.mode = 0;
    EXPECT_EQ(servermessagefilter(msg::servertext, c), -1);
    EXPECT_EQ(servermessagefilter(msg::faceedit, c), -1);
    servstate.mode = 1; // coop edit
    // Starts the count at a known value for the exact limit below. The face edit and the position
    // update leave it at 0, so neither uses up the allowance.
    c->messagecount = 0;
    EXPECT_EQ(servermessagefilter(msg::faceedit, c), msg::faceedit);
    EXPECT_EQ(servermessagefilter(msg::posupdate, c), msg::posupdate);
    EXPECT_EQ(c->messagecount, 0);
    // 199 counted messages pass and the 200th gives -2, which the caller can tell from the -1 of a
    // refused type.
    for(int i = 0; i < 199; i++) ASSERT_EQ(servermessagefilter(msg::playertaunt, c), msg::playertaunt) << i;
    EXPECT_EQ(servermessagefilter(msg::playertaunt, c), -2);

    // The same type got -1 above, while the client was not local.
    c->local = true;
    EXPECT_EQ(servermessagefilter(msg::servertext, c), msg::servertext);
    c->joined = false;
}

// Spawn states by mode: armour type, armour, health, selected gun, ammo of guns 1..6.
TEST_F(gameserver, spawnstatebymode)
{
    // Some modes fit two rows, and the order of the rows decides: 12 is both insta and ctf, yet
    // spawns with 1 health and no armour instead of the 50 armour of mode 11. Gun 0 has 1 ammo in
    // every mode.
    static const struct { int mode, armourtype, armour, health, gun; int ammo[7]; } cases[] =
    {
        { 0, 0, 25, 100, 6, { 1, 0, 0, 0, 0, 1, 40 } },      // ffa
        { 2, 0, 25, 100, 6, { 1, 0, 0, 0, 0, 1, 40 } },      // teamplay
        { 3, 0, 0, 1, 4, { 1, 0, 0, 0, 100, 0, 0 } },        // instagib
        { 12, 0, 0, 1, 4, { 1, 0, 0, 0, 100, 0, 0 } },       // insta ctf: the insta row first
        { 5, 1, 100, 100, 2, { 1, 20, 20, 10, 10, 20, 0 } }, // efficiency
        { 17, 1, 100, 100, 2, { 1, 20, 20, 10, 10, 20, 0 } },// effic ctf: efficiency, not ctf
        { 10, 0, 25, 100, 6, { 1, 0, 0, 0, 0, 1, 40 } },     // regen capture
        { 11, 0, 50, 100, 6, { 1, 0, 0, 0, 0, 1, 40 } },     // ctf
        { 20, 0, 50, 100, 6, { 1, 0, 0, 0, 0, 1, 40 } },     // collect
        { -2, 0, 25, 100, 6, { 1, 0, 0, 0, 0, 1, 80 } },     // DMSP
        { -3, 0, 0, 100, 6, { 1, 0, 0, 0, 0, 1, 80 } },      // SP
        { -1, 0, 0, 100, 0, { 1, 0, 0, 0, 0, 0, 0 } },       // demo
        { 99, 0, 25, 100, 6, { 1, 0, 0, 0, 0, 1, 40 } },     // invalid: the last row
    };
    clientslot *s = add();
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.mode);
        servstate.mode = c.mode;
        gamestateblock &gs = s->info->state;
        gs.respawn(100);
        // Set after respawn, so that the 6 expected below can only come from setupspawnstate.
        gs.lifesequence = 5;
        setupspawnstate(s->info);
        EXPECT_EQ(gs.armourtype, c.armourtype);
        EXPECT_EQ(gs.armour, c.armour);
        EXPECT_EQ(gs.health, c.health);
        EXPECT_EQ(gs.gunselect, c.gun);
        for(int g = 0; g <= GUN_PISTOL; g++) EXPECT_EQ(gs.ammo[g], c.ammo[g]) << "gun " << g;
        EXPECT_EQ(gs.lifesequence, 6);
    }
    gamestateblock &gs = s->info->state;
    // The sequence stays within 0 to 127: the spawn after 127 starts again at 0.
    gs.lifesequence = 127;
    setupspawnstate(s->info);
    EXPECT_EQ(gs.lifesequence, 0);
}

TEST_F(gameserver, tacticsspawnsgivetwodifferentguns)
{
    // Ammo of one pickup, indexed by gun. Entry 0 is a filler, as the loop below starts at gun 1.
    static const int pickup[] = { 0, 10, 20, 5, 5, 10 };
    clientslot *s = add();
    for(int mode : { 7, 8, 9 })
        for(int round = 0; round < 40; round++)
        {
            servstate.mode = mode;
            gamestateblock &gs = s->info->state;
            gs.respawn(100);
            setupspawnstate(s->info);
            // Where the map has no items a chosen gun comes with two pickups: 20 for gun 1 instead
            // of 10.
            int times = m_noitems(mode) ? 2 : 1, guns = 0;
            for(int g = 1; g <= 5; g++)
            {
                // In the modes without items every spawn gets one GUN_GL round on top. Left in, it
                // would count as a third gun when GUN_GL was not drawn, and spoil the amount when
                // it was.
                int extra = g == GUN_GL && m_noitems(mode) ? 1 : 0;
                if(gs.ammo[g] - extra > 0)
                {
                    guns++;
                    EXPECT_EQ(gs.ammo[g] - extra, pickup[g] * times) << mode << " gun " << g;
                }
            }
            EXPECT_EQ(guns, 2) << "mode " << mode;
            EXPECT_GT(gs.ammo[gs.gunselect], 0);
            EXPECT_EQ(gs.armourtype, 1);
            EXPECT_EQ(gs.armour, 100);
            EXPECT_EQ(gs.ammo[GUN_PISTOL], 40);
        }
}

TEST_F(gameserver, welcometimeleftneverroundstozero)
{
    servstate.mode = 0;
    copytext(servstate.mapname, "hall");
    servstate.servermillis = 10000;
    // Leaves 500 ms, less than a whole second. The number after 33 must still be 1, because 0 is
    // what an intermission sends, as the next block shows.
    servstate.serverlimit = 10500;
    servstate.intermissionend = 0;
    uchar buf[256];
    {
        outpacket p(buf, sizeof(buf));
        EXPECT_EQ(buildjoinstate(p, nullptr), CHAN_MESSAGE);
        EXPECT_EQ(bytes(buf, buf + p.length()), packer().i(2).i(22).s("hall").i(0).i(1).i(33).i(1).i(37).i(-1).get());
    }
    // The intermission now ends later than servermillis, so the time left is sent as 0 although
    // the limit is still 500 ms away.
    servstate.intermissionend = 20000;
    {
        outpacket p(buf, sizeof(buf));
        buildjoinstate(p, nullptr);
        EXPECT_EQ(bytes(buf, buf + p.length()), packer().i(2).i(22).s("hall").i(0).i(1).i(33).i(0).i(37).i(-1).get());
    }
    // A paused, slowed team game says so, and lists the scores that are not 0.
    servstate.intermissionend = 0;
    servstate.mode = 2;
    servstate.paused = true;
    servstate.speed = 50;
    setteamscore("good", 3);
    setteamscore("evil", 0);
    {
        outpacket p(buf, sizeof(buf));
        buildjoinstate(p, nullptr);
        EXPECT_EQ(bytes(buf, buf + p.length()), packer().i(2).i(22).s("hall").i(2).i(1).i(33).i(1).i(91).i(1).i(-1)
                  .i(92).i(50).i(-1).i(24).s("good").i(3).s("").i(37).i(-1).get());
    }
    clearteamscores();
}

TEST_F(gameserver, pickteamonanemptyserver)
{
    clientslot *s = add();
    // With nobody on either team the tie goes to "evil".
    EXPECT_STREQ(pickteam(s->info), "evil");
}

TEST_F(gameserver, sessionpasswordanswers)
{
    clientslot *s = add();
    serverclient *c = s->info;
    // The answer is a hash over number, session id and password, so both fields must match the "3
    // 123456" hashed below.
    c->number = 3;
    c->sessionid = 123456;
    char answer[PASSWORDDIGESTLEN + 1];
    ASSERT_TRUE(hashpassword("3 123456 letmein", answer, sizeof(answer)));
    EXPECT_TRUE(checksessionpass(c, "letmein", answer));
    EXPECT_FALSE(checksessionpass(c, "letmeout", answer));
    EXPECT_FALSE(checksessionpass(c, "letmein", ""));
    // One changed bit in the last character of the digest has to be enough: the comparison must
    // cover the full length.
    answer[PASSWORDDIGESTLEN - 1] ^= 1;
    EXPECT_FALSE(checksessionpass(c, "letmein", answer));
}

TEST(modenames, rotationpatterns)
{
    // A pattern matches anywhere in the name, whose spaces are skipped: "instactf" fits "insta
    // ctf". A dot in front ties it to the start of the name, a dot behind to the end.
    static const struct { const char *name, *pattern; bool match; } cases[] =
    {
        { "insta ctf", "ctf", true }, { "insta ctf", ".ctf", false }, { "insta ctf", "ctf.", true },
        { "insta ctf", "instactf", true }, { "insta ctf", ".insta", true }, { "insta ctf", "insta.", false },
        { "insta ctf", "", true }, { "insta ctf", ".", true }, { "insta ctf", "xyz", false },
        { "effic collect", "ct", true }, { "effic collect", "ctf", false }, { "ctf", "ctf", true },
        { "tac team", "team", true }, { "tac team", "tt.", false }, { "protect", "t.", false }, // the search stops at the first mismatch on "."
    };
    for(const auto &c : cases) EXPECT_EQ(modenamematches(c.name, c.pattern), c.match) << c.name << " / " << c.pattern;
}

TEST_F(gameserver, itemspawningbymode)
{
    servstate.mode = 0;
    EXPECT_TRUE(canspawnitem(13));
    EXPECT_FALSE(canspawnitem(7));
    EXPECT_FALSE(canspawnitem(19));
    servstate.mode = 9; // capture: no ammo items
    EXPECT_FALSE(canspawnitem(13));
    EXPECT_TRUE(canspawnitem(14));
    servstate.mode = 3; // instagib: no items
    EXPECT_FALSE(canspawnitem(14));
    servstate.mode = 0;
    EXPECT_TRUE(isdelayeditem(16));
    EXPECT_TRUE(isdelayeditem(15));
    EXPECT_FALSE(isdelayeditem(14));
    // Which items are delayed depends on the mode: 16 is in mode 0 but not here, so an answer does
    // not hold across a change of mode.
    servstate.mode = -3;
    EXPECT_FALSE(isdelayeditem(16));
    EXPECT_TRUE(isdelayeditem(18));
}

TEST_F(gameserver, teamsnamesandsuicide)
{
    clientslot *a = add(), *b = add();
    serverclient *ca = a->info, *cb = b->info;
    // No join request runs here, so the test sets the number, the joined flag and the place in
    // joinedclients by hand.
    ca->number = a->number;
    cb->number = b->number;
    copytext(ca->name, "ann");
    copytext(cb->name, "ann");
    copytext(ca->team, "good");
    copytext(cb->team, "evil");
    ca->joined = cb->joined = true;
    joinedclients.add(ca);
    joinedclients.add(cb);
    // Null asks about the client's own name, which the other client also bears.
    EXPECT_TRUE(duplicatename(ca, nullptr));
    EXPECT_FALSE(duplicatename(ca, "bea"));

    // One "good" player rated 0 and nobody on "evil" yet: the newcomer goes to "evil".
    cb->state.state = CS_SPECTATOR;
    clientslot *c = add();
    EXPECT_STREQ(pickteam(c->info), "evil");

    setteamscore("good", 0);
    setteamscore("gone", 0);
    setteamscore("kept", 4);
    // A team goes only if it has neither score nor players: "good" stays at 0 because of its
    // player, "kept" because of its 4 points. The result tells whether any team was removed, hence
    // false the second time.
    EXPECT_TRUE(pruneteams());
    EXPECT_TRUE(teamhasscore("good"));
    EXPECT_FALSE(teamhasscore("gone"));
    EXPECT_TRUE(teamhasscore("kept"));
    EXPECT_FALSE(pruneteams());

    // In a team mode a suicide costs the team a frag too: "good" falls from 5 to 4 as the player
    // falls from 0 to -1.
    servstate.mode = 2;
    ca->state.state = CS_ALIVE;
    setteamscore("good", 5);
    suicide(ca);
    EXPECT_EQ(ca->state.frags, -1);
    EXPECT_EQ(ca->state.deaths, 1);
    EXPECT_EQ(ca->state.state, CS_DEAD);
    EXPECT_EQ(teamscore("good"), 4);
    suicide(ca); // only the living
    EXPECT_EQ(ca->state.deaths, 1);
    clearteamscores();
}

TEST_F(gameserver, clientsthatneverjoinareletgo)
{
    clientslot *s = add();
    acceptremoteclient(s->number);
    ASSERT_EQ(connectingclients.length(), 1);
    // Must follow acceptremoteclient, so that the time set here is the one servertick measures
    // from. At 16000 exactly 15000 ms have passed and the client stays; at 16001 it is dropped.
    s->info->connectmillis = 1000;
    serverelapsedmillis = 16000;
    servertick();
    EXPECT_EQ(s->type, SLOT_REMOTE);
    serverelapsedmillis = 16001;
    servertick();
    EXPECT_EQ(s->type, SLOT_FREE);
    EXPECT_TRUE(connectingclients.empty());
}

TEST_F(gameserver, leavingliftsthepauseonlywhennobodymaykeepit)
{
    clientslot *l = add(SLOT_LOCAL), *r = add();
    for(clientslot *s : { l, r })
    {
        s->info->number = s->number;
        s->info->joined = true;
        joinedclients.add(s->info);
    }
    l->info->local = true;
    servstate.paused = true;
    // Only who may pause keeps the pause: an administrator while
    // restrictpausegame is on (the default), a master with it off.
    r->info->privilege = PRIV_ADMIN;
    // Takes the local client out of joinedclients, then the pause depends on who remains. The slot
    // itself is not freed, so the same client can be put back for the next round.
    clientleaving(l->number);
    EXPECT_TRUE(servstate.paused);
    joinedclients.add(l->info);
    l->info->joined = true;
    r->info->privilege = PRIV_MASTER;
    // With the restriction on, a master would not be enough to keep the pause. The default returns
    // right after the call, for the last round and later tests.
    setintvar("restrictpausegame", 0);
    clientleaving(l->number);
    setintvar("restrictpausegame", 1);
    EXPECT_TRUE(servstate.paused);
    joinedclients.add(l->info);
    l->info->joined = true;
    r->info->privilege = PRIV_NONE;
    clientleaving(l->number);
    EXPECT_FALSE(servstate.paused);
    // Three departures and two returns leave only the remote client.
    EXPECT_EQ(joinedclients.length(), 1);
}
