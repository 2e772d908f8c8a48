// The capture modes on the server in this process: conversion and capture
// by standing in bases, the points and ammunition of held bases, the care
// of regen capture, the outright win, and the base list and refill
// messages of clients.
#include "serverfixture.h"
#include "engine/platform/platform.h"
#include "foundation/random.h"
#include "game/client/client.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <string>
#include <vector>

namespace
{
enum { MODE_CAPTURE = 9, MODE_REGENCAPTURE = 10 };

const float basepos[3] = { 512, 512, 64 };
// This is 388 units from basepos on both x and y, so a player here is out of reach of a base
// there.
const float farpos[3] = { 900, 900, 64 };
// A neutral base nobody visits keeps one team from owning every base.
const float sparepos[3] = { 2000, 2000, 64 };

// Drives the server's own mode object: tests add bases and players directly, then run server ticks
// or parse client messages and look at the resulting base state. Each test begins in plain capture
// with no bases and one spectator.
struct capturemode : serverfixture
{
    int savedframe = framemillis;

    void SetUp() override
    {
        start(MODE_CAPTURE);
        // The mode runs only while somebody has joined.
        joined()->state.state = CS_SPECTATOR;
    }
    void start(int mode)
    {
        // selectservmode() takes no argument, so the mode number has to be stored before it is
        // called.
        servstate.mode = mode;
        selectservmode();
        copytext(servstate.mapname, "basefield", sizeof(servstate.mapname));
        servstate.servermillis = 0;
        // Ten minutes is far more than the longest run here, 120 seconds, so a match ends only by
        // a win.
        servstate.serverlimit = 600000;
        servstate.intermissionend = 0;
        servstate.paused = false;
        servstate.stepping = true;
        // Bases left by an earlier start() go away here, so a test that calls start() again must
        // add its bases afterwards.
        captureobject.clearmode();
        // The tests add bases themselves; the one that sends a base list turns this back on first.
        captureobject.awaitingbases = false;
    }
    void TearDown() override
    {
        captureobject.clearmode();
        framemillis = savedframe;
        serverfixture::TearDown();
    }
    // A living player of the team standing at the position, counted in the bases.
    serverclient *player(const char *team, const float *o = basepos)
    {
        serverclient *c = joined();
        copytext(c->team, team, sizeof(c->team));
        // The client counts as being on the server's map; a base list from a client on another map
        // is ignored.
        copytext(c->clientmap, servstate.mapname, sizeof(c->clientmap));
        // The position must be in place before playerspawned(), which counts the player into the
        // base standing there.
        for(int k = 0; k < 3; k++) c->state.o[k] = o[k];
        captureobject.playerspawned(c);
        return c;
    }
    // The reference points into the mode's own list, so tests that keep one add any spare base
    // before it.
    capturebasestate &addbase(int type = 1, const float *o = basepos)
    {
        captureobject.addbase(type, o);
        return captureobject.bases.last();
    }
    void moveto(serverclient *c, const float *o)
    {
        // playermoved() compares the old position with the new one, so the stored position is
        // changed only afterwards; otherwise no base would see the player leave or enter.
        captureobject.playermoved(c, c->state.o, c->gameclip, o, false);
        for(int k = 0; k < 3; k++) c->state.o[k] = o[k];
    }
    // Whole seconds of server ticks, a quarter second a tick.
    void seconds(int n)
    {
        // Four ticks of 250 ms make a second. The value stays set after the call, and a later bare
        // servertick() relies on it.
        framemillis = 250;
        for(int i = 0; i < 4 * n; i++) servertick();
    }
};

TEST_F(capturemode, aloneattackercapturesaneutralbaseintheseventhsecond)
{
    capturebasestate &b = addbase();
    player("good");
    // The attacker is registered by the spawn itself, before a tick has run.
    EXPECT_STREQ(b.enemy, "good");
    EXPECT_EQ(b.enemies, 1);
    seconds(6);
    // One attacker adds 2 a second: 12 after six seconds is not enough, and the 14 of the seventh
    // takes the base.
    EXPECT_EQ(b.converted, 12);
    EXPECT_STREQ(b.owner, "");
    seconds(1);
    EXPECT_STREQ(b.owner, "good");
    EXPECT_STREQ(b.enemy, "");
    // The capture turns the attacker into an owner, so the counts swap, and progress, stock and
    // holding time start again from 0.
    EXPECT_EQ(b.owners, 1);
    EXPECT_EQ(b.enemies, 0);
    EXPECT_EQ(b.converted, 0);
    EXPECT_EQ(b.ammo, 0);
    EXPECT_EQ(b.capturetime, 0);
}

TEST_F(capturemode, twoattackersneutraliseanenemybasethenownit)
{
    addbase(1, sparepos);
    capturebasestate &b = addbase();
    copytext(b.owner, "evil", sizeof(b.owner));
    // The owner is written by hand, so the holding time is set as a real capture would leave it.
    b.capturetime = 0;
    player("good");
    player("good");
    EXPECT_EQ(b.enemies, 2);
    seconds(9);
    // Two attackers add 3 a second. The 27 after nine seconds is just short, and the tenth second
    // brings 30.
    EXPECT_EQ(b.converted, 27);
    EXPECT_STREQ(b.owner, "evil");
    seconds(1);
    // An owned base does not change hands directly: it first becomes neutral with its progress at
    // 0, while the attackers stay its enemy.
    EXPECT_STREQ(b.owner, "");
    EXPECT_STREQ(b.enemy, "good");
    EXPECT_EQ(b.converted, 0);
    // The neutral base needs less: 12 after four seconds is not enough, 15 after five is.
    seconds(4);
    EXPECT_STREQ(b.owner, "");
    seconds(1);
    EXPECT_STREQ(b.owner, "good");
    EXPECT_EQ(b.owners, 2);
}

TEST_F(capturemode, adefenderfreezestheprogressandfallsitbackwhenalone)
{
    addbase(1, sparepos);
    capturebasestate &b = addbase();
    copytext(b.owner, "evil", sizeof(b.owner));
    serverclient *attacker = player("good");
    seconds(3);
    ASSERT_EQ(b.converted, 6);
    player("evil");
    EXPECT_EQ(b.owners, 1);
    // With both teams in the base the 6 points stay as they are; the attacker adds nothing and the
    // defender takes nothing away.
    seconds(2);
    EXPECT_EQ(b.converted, 6);
    moveto(attacker, farpos);
    EXPECT_EQ(b.enemies, 0);
    // The attacking team's name outlives its last player and is cleared only when the progress has
    // run out.
    EXPECT_STREQ(b.enemy, "good");
    // 1 + (owners + 1) a second: 6, 3, then cleared.
    seconds(1);
    EXPECT_EQ(b.converted, 3);
    seconds(1);
    EXPECT_STREQ(b.enemy, "");
    EXPECT_EQ(b.converted, 0);
    EXPECT_STREQ(b.owner, "evil");
}

TEST_F(capturemode, aheldbasescoresandstocksammunitionuptofive)
{
    addbase(1, sparepos);
    capturebasestate &b = addbase();
    copytext(b.owner, "good", sizeof(b.owner));
    b.capturetime = 0;
    seconds(30);
    // A held base gives a point every ten seconds and a unit of ammunition every fifteen, with
    // nobody standing in it: 3 and 2 after 30 seconds.
    EXPECT_EQ(captureobject.serverteamscore("good"), 3);
    EXPECT_EQ(b.ammo, 2);
    seconds(90);
    // By 120 seconds eight units would have come in, but the stock stops at 5, while the score
    // goes on to 12.
    EXPECT_EQ(b.ammo, 5);
    EXPECT_EQ(captureobject.serverteamscore("good"), 12);
    EXPECT_EQ(captureobject.serverteamscore("evil"), 0);
    growarray<teamscoreentry> list;
    captureobject.listteamscores(list);
    // Asking for the score of "evil" above must not have added that team to the list.
    ASSERT_EQ(list.length(), 1);
    EXPECT_STREQ(list[0].team, "good");
}

TEST_F(capturemode, owningeverybaseendsthematch)
{
    addbase(1);
    float o2[3] = { 100, 100, 64 };
    addbase(2, o2);
    addbase(9 + 0, farpos);
    for(capturebasestate &b : captureobject.bases) copytext(b.owner, "good", sizeof(b.owner));
    // One base still neutral: no win.
    captureobject.bases[1].owner[0] = '\0';
    seconds(1);
    EXPECT_EQ(servstate.intermissionend, 0);
    copytext(captureobject.bases[1].owner, "good", sizeof(captureobject.bases[1].owner));
    framemillis = 250;
    // One tick of 250 ms is enough, so the win does not wait for a whole second to pass.
    servertick();
    EXPECT_EQ(captureobject.serverteamscore("good"), 10000);
    // The win moves the time limit to the present moment and gives the intermission ten seconds
    // from there.
    EXPECT_EQ(servstate.serverlimit, servstate.servermillis);
    EXPECT_EQ(servstate.intermissionend, servstate.servermillis + 10000);
}

TEST_F(capturemode, regencapturetendsitsownersonceasecond)
{
    // SetUp() has already started plain capture, so the match is started again in the other mode
    // before bases are added.
    start(MODE_REGENCAPTURE);
    addbase(1, sparepos);
    capturebasestate &b = addbase(GUN_SG);
    copytext(b.owner, "good", sizeof(b.owner));
    b.capturetime = 0;
    serverclient *full = player("good");
    full->state.health = full->state.maxhealth = 100;
    full->state.armourtype = 1;
    full->state.armour = 0;
    full->state.ammo[GUN_SG] = 30;
    serverclient *fresh = player("good");
    // Armour of another type is not added to: the 25 points are dropped, and the player has 10 of
    // type 1 after a second.
    fresh->state.armourtype = 0;
    fresh->state.armour = 25;
    fresh->state.ammo[GUN_SG] = 0;
    seconds(1);
    EXPECT_EQ(full->state.armour, 10);
    EXPECT_EQ(full->state.health, 100);
    EXPECT_EQ(full->state.ammo[GUN_SG], 30);
    EXPECT_EQ(fresh->state.armourtype, 1);
    EXPECT_EQ(fresh->state.armour, 10);
    // A fifth of a pickup a second: 10 * 20 / 100.
    EXPECT_EQ(fresh->state.ammo[GUN_SG], 2);
    // Twelve seconds at 10 points would make 120, so this shows the armour being held at 100.
    seconds(11);
    EXPECT_EQ(full->state.armour, 100);
    // No ammunition is stocked at regen capture bases.
    EXPECT_EQ(b.ammo, 0);
}

TEST_F(capturemode, newbasestakeammotypesbytheirrequest)
{
    seedrandom(7);
    for(int i = 0; i < 20; i++)
    {
        // Type 9 asks for a random type from 1 to 5 and leaves the tag at 0.
        capturebasestate &b = addbase(9);
        EXPECT_GE(b.ammotype, 1);
        EXPECT_LE(b.ammotype, 5);
        EXPECT_EQ(b.tag, 0);
    }
    // The twenty random bases are removed so that they have no part in the choice of types for
    // tags below.
    captureobject.clearmode();
    EXPECT_EQ(addbase(GUN_PISTOL).ammotype, GUN_PISTOL);
    // A negative request is a tag: the first base of a tag draws a type, and later ones with the
    // same tag repeat it.
    int first = addbase(-1).ammotype;
    EXPECT_EQ(addbase(-1).ammotype, first);
    EXPECT_EQ(captureobject.bases.last().tag, -1);
    // Four more tags take the four types the first tag left.
    bool used[6] = {};
    used[first] = true;
    for(int tag = -2; tag >= -5; tag--)
    {
        int t = addbase(tag).ammotype;
        // The range is asserted before t is used as an index into used, which has slots 0 to 5 and
        // leaves slot 0 idle.
        ASSERT_GE(t, 1);
        ASSERT_LE(t, 5);
        EXPECT_FALSE(used[t]) << tag;
        used[t] = true;
    }
}

TEST_F(capturemode, gameclippedplayersneitherenternorleavebases)
{
    capturebasestate &b = addbase();
    // This player is set up by hand because player() spawns at once, before gameclip could be set.
    serverclient *c = joined();
    copytext(c->team, "good", sizeof(c->team));
    for(int k = 0; k < 3; k++) c->state.o[k] = basepos[k];
    c->gameclip = true;
    captureobject.playerspawned(c);
    EXPECT_EQ(b.enemies, 0);
    EXPECT_STREQ(b.enemy, "");
    c->gameclip = false;
    captureobject.playerspawned(c);
    ASSERT_EQ(b.enemies, 1);
    // A clipped player's death leaves the count at 1; only the second call, without the clip,
    // takes the player out.
    c->gameclip = true;
    captureobject.playerdied(c, nullptr);
    EXPECT_EQ(b.enemies, 1);
    c->gameclip = false;
    captureobject.playerdied(c, nullptr);
    EXPECT_EQ(b.enemies, 0);
}

TEST_F(capturemode, respawnwaitsfivesecondsoutsideregencapture)
{
    serverclient *c = player("good");
    // The frame length is set to 0 so that only the server times written below matter.
    framemillis = 0;
    // Without an earlier death there is nothing to wait for.
    EXPECT_TRUE(captureobject.mayspawn(c, false));
    c->state.lastdeath = 10000;
    // At 4999 ms after the death the spawn is refused, unless the second argument lifts the wait;
    // at 5000 ms it is allowed.
    servstate.servermillis = 14999;
    EXPECT_FALSE(captureobject.mayspawn(c, false));
    EXPECT_TRUE(captureobject.mayspawn(c, true));
    servstate.servermillis = 15000;
    EXPECT_TRUE(captureobject.mayspawn(c, false));
    servstate.mode = MODE_REGENCAPTURE;
    servstate.servermillis = 10001;
    EXPECT_TRUE(captureobject.mayspawn(c, false));
}

TEST_F(capturemode, abaselistfromaplayeronthemapsetsupatmost100bases)
{
    captureobject.awaitingbases = true;
    serverclient *c = player("good");
    packer list;
    list.i(msg::baselist).i(120);
    // Coordinates travel multiplied by 16, so entry 99 sends 1600 and arrives as x 100. The y of
    // -16 would be -1 and is raised to 0.
    for(int i = 0; i < 120; i++) list.i(1 + i % 6).i(16 * (i + 1)).i(-16).i(16 * 64);
    serverclient *elsewhere = player("evil");
    copytext(elsewhere->clientmap, "othermap", sizeof(elsewhere->clientmap));
    parse(elsewhere, list.get(), CHAN_MESSAGE);
    // The rejected list leaves the flag on, so a list from a player on the right map can still be
    // taken.
    EXPECT_TRUE(captureobject.awaitingbases);
    EXPECT_TRUE(captureobject.bases.empty());
    parse(c, list.get(), CHAN_MESSAGE);
    EXPECT_FALSE(captureobject.awaitingbases);
    ASSERT_EQ(captureobject.bases.length(), 100);
    const capturebasestate &b = captureobject.bases[99];
    EXPECT_EQ(b.ammotype, 1 + 99 % 6);
    EXPECT_FLOAT_EQ(b.o[0], 100);
    EXPECT_FLOAT_EQ(b.o[1], 0);
    EXPECT_FLOAT_EQ(b.o[2], 64);
    // A second list is read and changes nothing.
    parse(c, packer().i(msg::baselist).i(1).i(2).i(0).i(0).i(0).get(), CHAN_MESSAGE);
    EXPECT_EQ(captureobject.bases.length(), 100);
}

TEST_F(capturemode, ammorefillneedsanownbasewithammoandroomforit)
{
    capturebasestate &b = addbase(GUN_SG);
    // The owner is set before the player spawns, so the player enters as one of the base's own
    // team.
    copytext(b.owner, "good", sizeof(b.owner));
    b.ammo = 1;
    serverclient *c = player("good");
    bytes refill = packer().i(msg::ammorefill).get();
    // The cap is 30 and a pickup gives 10. At 25 only 5 fit, yet the base still pays a whole unit,
    // and a full player costs it nothing.
    struct { int have, baseammo, wanthave, wantbase; } cases[] = {
        { 30, 1, 30, 1 },  // full
        { 0, 0, 0, 0 },    // an empty base
        { 25, 1, 30, 0 },  // topped up to the cap
        { 0, 2, 10, 1 },   // one pickup
    };
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.have);
        c->state.ammo[GUN_SG] = k.have;
        b.ammo = k.baseammo;
        parse(c, refill, CHAN_MESSAGE);
        EXPECT_EQ(c->state.ammo[GUN_SG], k.wanthave);
        EXPECT_EQ(b.ammo, k.wantbase);
    }
    // Away from the base, or in the other team, nothing.
    c->state.ammo[GUN_SG] = 0;
    b.ammo = 3;
    moveto(c, farpos);
    parse(c, refill, CHAN_MESSAGE);
    EXPECT_EQ(b.ammo, 3);
    // This player stands right in the base, so only the team can be the reason for the refusal.
    serverclient *e = player("evil");
    e->state.ammo[GUN_SG] = 0;
    parse(e, refill, CHAN_MESSAGE);
    EXPECT_EQ(b.ammo, 3);
    EXPECT_EQ(e->state.ammo[GUN_SG], 0);
}

TEST_F(capturemode, theinforeplyliststheownedbases)
{
    addbase();
    float o2[3] = { 100, 100, 64 };
    addbase(2, o2);
    addbase(3, farpos);
    copytext(captureobject.bases[0].owner, "good", sizeof(textbuf));
    copytext(captureobject.bases[2].owner, "good", sizeof(textbuf));
    uchar buf[64];
    outpacket p(buf, sizeof(buf));
    EXPECT_TRUE(captureobject.writeteaminfo("good", p));
    // The reply holds the number of owned bases and then their indices from 0; a team with none
    // gets a single 0.
    EXPECT_EQ(bytes(buf, buf + p.length()), packer().i(2).i(0).i(2).get());
    outpacket q(buf, sizeof(buf));
    captureobject.writeteaminfo("evil", q);
    EXPECT_EQ(bytes(buf, buf + q.length()), packer().i(0).get());
}
} // namespace

namespace
{
TEST_F(capturemode, themapsbaseentitiesmakethebases)
{
    // The map has to be found in the source tree, since the server reads the bases from it and
    // then waits for no list from a client.
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    switchmap("basecapture", MODE_CAPTURE);
    captureservmode &m = captureobject;
    EXPECT_EQ(servstate.servmodeobject, &m);
    EXPECT_FALSE(m.awaitingbases);
    ASSERT_EQ(m.bases.length(), 4);
    // Two bases of one tag share a type; one takes a random type; one holds rockets.
    EXPECT_EQ(m.bases[0].tag, -1);
    EXPECT_EQ(m.bases[1].ammotype, m.bases[0].ammotype);
    EXPECT_GE(m.bases[2].ammotype, 1);
    EXPECT_LE(m.bases[2].ammotype, 5);
    EXPECT_EQ(m.bases[3].ammotype, GUN_RL);
    EXPECT_FLOAT_EQ(m.bases[3].o[0], 660);
    EXPECT_FLOAT_EQ(m.bases[3].o[1], 360);
    // A joining player hears the tallies and the list.
    m.tallyof("good").total = 7;
    uchar buf[256];
    outpacket p(buf, sizeof(buf));
    m.writemodestate(nullptr, p, true);
    packer want;
    // The -1 takes the place of a base index, as the total belongs to no single base. The list
    // that follows gives type, owner, enemy, progress and stock for each base, but no positions.
    want.i(msg::basetally).i(-1).s("good").i(7).i(msg::baselist).i(4);
    for(const capturebasestate &b : m.bases) want.i(b.ammotype).s("").s("").i(0).i(0);
    EXPECT_EQ(bytes(buf, buf + p.length()), want.get());
    // A list from a player changes nothing now.
    serverclient *c = player("good");
    parse(c, packer().i(msg::baselist).i(1).i(2).i(0).i(0).i(0).get(), CHAN_MESSAGE);
    EXPECT_EQ(m.bases.length(), 4);
}
} // namespace

namespace
{
// A local client's slot gets what the server sends straight into the
// client's reader: the announcements as a player sees them.
struct capturenews : capturemode
{
    clientslot *local = nullptr;
    int savedclientmode = currentmode;

    void SetUp() override
    {
        // The server side is set up first, since the local client made below is added on top of
        // it.
        capturemode::SetUp();
        createlocalplayer();
        copytext(player1->team, "good", sizeof(player1->team));
        currentmode = MODE_CAPTURE;
        capturebases.shrink(0);
        capturescores.shrink(0);
        // The client ignores news of bases beyond its own list, so it needs as many as the test
        // adds on the server.
        for(int i = 0; i < 2; i++) capturebases.add().ammotype = 1;
        local = addclientslot(SLOT_LOCAL);
        taken.add(local);
        serverclient *c = local->info;
        c->number = c->owner = local->number;
        c->joined = c->local = true;
        // As a spectator this client receives the messages without counting in a base.
        c->state.state = CS_SPECTATOR;
        joinedclients.add(c);
        clearconsole();
    }
    void TearDown() override
    {
        capturebases.shrink(0);
        capturescores.shrink(0);
        currentmode = savedclientmode;
        // The win reaches the client and sets this, so it must be cleared for the tests that
        // follow.
        intermission = 0;
        capturemode::TearDown();
    }
};

TEST_F(capturenews, capturesandthewinreachtheplayers)
{
    addbase(1);
    addbase(2, farpos);
    player("evil");
    // Seven seconds let one attacker take a neutral base, as 7 times 2 is 14. The other base stays
    // neutral, so there is no win yet.
    seconds(7);
    EXPECT_TRUE(printed("captured base 1"));
    EXPECT_STREQ(capturebases[0].owner, "evil");
    EXPECT_FALSE(printed("captured all bases"));
    // The second attacker stands at the other base while the first stays where he is, so base 1 is
    // kept.
    player("evil", farpos);
    seconds(7);
    EXPECT_STREQ(capturebases[1].owner, "evil");
    // The next tick finds every base owned.
    EXPECT_FALSE(printed("captured all bases"));
    servertick();
    EXPECT_TRUE(printed("captured all bases"));
    // The total set by the win on the server arrives here as a tally message, which also prints
    // the news.
    EXPECT_EQ(captureclientobject.teamscoreof("evil"), 10000);
    EXPECT_EQ(servstate.intermissionend, servstate.servermillis + 10000);
    // The clock's 0 ends the match on the client too.
    EXPECT_NE(intermission, 0);
    // The clock's 0 ends the match on the client too.
    EXPECT_NE(intermission, 0);
}
} // namespace
