// The flag modes on the server in this process: drops, resets, returns,
// scores and the end of the match, the team-kill mark, repeated takes,
// respawn waits, hold scoring, team choices and the flag list message.
#include "serverfixture.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/protocol/protocol.h"
#include "game/server/server.h"
#include "game/client/client.h"
#include "foundation/random.h"
#include "foundation/stream.h"

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Mode numbers as they go into servstate.mode. start() asserts that the one it is given selects
// ctfobject, so a number that no longer names a flag mode shows up there first.
enum { CTF = 11, INSTACTF = 12, PROTECT = 13, INSTAPROTECT = 14, HOLD = 15, EFFICCTF = 17, EFFICPROTECT = 18 };

// ctfobject is a global outside servstate, so the base fixture's saved copy does not cover it.
// Tests that run several cases call clearmode() between them, and TearDown() does it after the
// last.
struct serverflags : servermatchfixture
{
    // Read when the fixture is built, before a test can change the variable, and written back in
    // TearDown().
    int savedpenalty = ctftkpenalty;

    // The match starts with servergamemillis at 100000. That matters because droptime and
    // invisiblesince hold a game time and use 0 for "not dropped" and "visible".
    void SetUp() override { startmatch("flagtest"); }
    void TearDown() override
    {
        // Cleared before the base class runs, while the players and the servstate that the flags
        // refer to still exist.
        ctfobject.clearmode();
        setintvar("ctftkpenalty", savedpenalty);
        servermatchfixture::TearDown();
    }
    // The mode with a good flag at (100, 100, 0) and an evil one at (1000, 1000, 0).
    void start(int mode)
    {
        servstate.mode = mode;
        selectservmode();
        // A failed ASSERT leaves only start(), not the test that called it, so the checks after
        // the call still run.
        ASSERT_EQ(servstate.servmodeobject, &ctfobject);
        ctfobject.emptymapmode();
        for(int team : { 1, 2 })
        {
            flagstate &f = ctfobject.flags.add(flagstate());
            // Flag 0 belongs to good (team 1) and flag 1 to evil (team 2). The scores use the same
            // order: scores[0] is good's, scores[1] evil's.
            f.index = team - 1;
            f.team = team;
            f.spawnpos[0] = f.spawnpos[1] = team == 1 ? 100 : 1000;
        }
    }
    static void moveto(serverclient *c, float x, float y, float z)
    {
        c->state.o[0] = x;
        c->state.o[1] = y;
        c->state.o[2] = z;
    }
    void take(serverclient *c, int i)
    {
        // Sends the version the flag has at this moment, so a take that is refused was refused for
        // another reason than being out of date. The message is parsed before the call returns.
        parse(c, packer().i(msg::flagtaken).i(i).i(ctfobject.flags[i].version).get(), CHAN_MESSAGE);
    }
    // Refers into the live list, which clearmode() empties, so a reference must not be kept across
    // clearmode() or start().
    static flagstate &flag(int i) { return ctfobject.flags[i]; }
};

TEST_F(serverflags, akilledcarrierdropsatsixteenthsandtheflagresetsaftertensecondsinctfwithoutscoreloss)
{
    // Both cases begin at 3 points. The reset costs nothing in ctf, while in protect the team
    // loses one, 3 - 1 = 2.
    struct { int mode, score; } cases[] = { { CTF, 3 }, { PROTECT, 2 } };
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.mode);
        start(k.mode);
        ctfobject.scores[0] = 3;
        // In protect a team carries its own flag; in ctf it steals the enemy's.
        serverclient *carrier = player(k.mode == PROTECT ? "good" : "evil", 300.07f, -20.03f, 8.5f);
        take(carrier, 0);
        ASSERT_EQ(flag(0).owner, carrier->number);
        int version = flag(0).version;
        ctfobject.playerdied(carrier, nullptr);
        flagstate &f = flag(0);
        EXPECT_EQ(f.owner, -1);
        // The drop counts the version up, so a take sent for the flag as it was before the drop no
        // longer matches.
        EXPECT_EQ(f.version, version + 1);
        EXPECT_EQ(f.droptime, servergamemillis);
        // 300.07 * 16 = 4801.1, -20.03 * 16 = -320.5: toward zero.
        EXPECT_FLOAT_EQ(f.droppos[0], 4801 / 16.0f);
        EXPECT_FLOAT_EQ(f.droppos[1], -320 / 16.0f);
        EXPECT_FLOAT_EQ(f.droppos[2], 8.5f);
        // A death forgets the dropper.
        EXPECT_EQ(f.dropper, -1);

        servertime dropped = servergamemillis;
        // One millisecond short of the ten seconds the flag must still lie there; at exactly 10000
        // it resets, which counts the version up a second time.
        servergamemillis = dropped + 9999;
        ctfobject.modeupdate();
        EXPECT_NE(f.droptime, 0);
        servergamemillis = dropped + 10000;
        ctfobject.modeupdate();
        EXPECT_EQ(f.droptime, 0);
        EXPECT_EQ(f.version, version + 2);
        EXPECT_EQ(ctfobject.scores[0], k.score);
        // Protect hides a reset flag for 20 s.
        EXPECT_EQ(f.invisiblesince, k.mode == PROTECT ? servergamemillis : 0);
        if(k.mode == PROTECT)
        {
            servergamemillis += 20000;
            ctfobject.modeupdate();
            EXPECT_EQ(f.invisiblesince, 0);
        }
        ctfobject.clearmode();
    }
}

TEST_F(serverflags, protectcarrierkilledathomereturnstheflag)
{
    start(PROTECT);
    // 10 units aside and 20 above the flag's place at (100, 100, 0), which still counts as home.
    // The flag is then returned at once: it neither lies dropped nor is hidden.
    serverclient *c = player("good", 110, 100, 20);
    take(c, 0);
    ASSERT_EQ(flag(0).owner, c->number);
    // The mode is told of the death directly and c itself stays alive, so it can take the flag
    // again below.
    ctfobject.playerdied(c, nullptr);
    EXPECT_EQ(flag(0).owner, -1);
    EXPECT_EQ(flag(0).droptime, 0);
    EXPECT_EQ(flag(0).invisiblesince, 0);
    // 25 units above is no longer at home.
    take(c, 0);
    // Moved after the take, because the position at death decides between a return and a drop.
    moveto(c, 100, 100, 25);
    ctfobject.playerdied(c, nullptr);
    EXPECT_NE(flag(0).droptime, 0);
}

TEST_F(serverflags, capturesscoreandthetenthendsthematch)
{
    start(CTF);
    serverclient *c = player("good");
    for(int n = 1; n <= 10; n++)
    {
        SCOPED_TRACE(n);
        // Each round takes evil's flag at its place and then touches good's own flag at home. The
        // second message makes the capture, and both flags' versions go up by one.
        moveto(c, 1000, 1000, 0);
        take(c, 1);
        ASSERT_EQ(flag(1).owner, c->number);
        int relayversion = flag(1).version, goalversion = flag(0).version;
        moveto(c, 100, 100, 0);
        take(c, 0);
        EXPECT_EQ(flag(1).owner, -1);
        EXPECT_EQ(flag(1).version, relayversion + 1);
        EXPECT_EQ(flag(0).version, goalversion + 1);
        EXPECT_EQ(ctfobject.scores[0], n);
        EXPECT_EQ(c->state.flags, n);
        // The intermission must start with the tenth capture and not before.
        EXPECT_EQ(servstate.intermissionend != 0, n == 10);
    }
    // Ending the match pulls the limit in from 600000 to the current time, 1000.
    EXPECT_EQ(servstate.serverlimit, servstate.servermillis);
    EXPECT_EQ(ctfobject.serverteamscore("good"), 10);
    EXPECT_EQ(ctfobject.serverteamscore("evil"), 0);
    growarray<teamscoreentry> list;
    ctfobject.listteamscores(list);
    // Evil has no points and is left out of the list.
    ASSERT_EQ(list.length(), 1);
    EXPECT_STREQ(list[0].team, "good");
}

TEST_F(serverflags, ownteamreturnsadroppedflagandcannotstealitathome)
{
    start(CTF);
    serverclient *thief = player("evil"), *keeper = player("good");
    // A team's own flag at home cannot be picked up, so this changes nothing. After the thief's
    // drop the same message returns the flag.
    take(keeper, 0);
    EXPECT_EQ(flag(0).owner, -1);
    take(thief, 0);
    ctfobject.playerdied(thief, nullptr);
    ASSERT_NE(flag(0).droptime, 0);
    take(keeper, 0);
    EXPECT_EQ(flag(0).droptime, 0);
    EXPECT_EQ(flag(0).owner, -1);
    // A stale version is refused.
    parse(thief, packer().i(msg::flagtaken).i(0).i(flag(0).version - 1).get(), CHAN_MESSAGE);
    EXPECT_EQ(flag(0).owner, -1);
}

TEST_F(serverflags, ateamkillerofacarriermaynottakethedroppedflagwhilethepenaltyison)
{
    for(int penalty : { 1, 0 })
    {
        SCOPED_TRACE(penalty);
        // Set before the carrier dies, since the mark is made at the drop.
        setintvar("ctftkpenalty", penalty);
        start(CTF);
        serverclient *carrier = player("good"), *killer = player("good"), *other = player("good");
        take(carrier, 1);
        ctfobject.playerdied(carrier, killer);
        // The mark is a drop count at the top of the int range, far above the count of 1 at which
        // a dropper may still take the flag again.
        EXPECT_EQ(flag(1).dropcount, penalty ? INT_MAX : 0);
        take(killer, 1);
        EXPECT_EQ(flag(1).owner, penalty ? -1 : killer->number);
        if(penalty)
        {
            // Someone else taking it lifts the mark.
            take(other, 1);
            ASSERT_EQ(flag(1).owner, other->number);
            // The second death names no killer, so no new mark is set and the first killer may
            // take the flag.
            ctfobject.playerdied(other, nullptr);
            take(killer, 1);
            EXPECT_EQ(flag(1).owner, killer->number);
        }
        ctfobject.clearmode();
    }
}

TEST_F(serverflags, carryingoneflagordroppingtwicerefusesthetake)
{
    start(CTF);
    // A third team's flag so that a player can reach for a second enemy flag.
    flagstate &extra = ctfobject.flags.add(flagstate());
    extra.index = 2;
    // Team 2 like flag 1, so both are enemy flags to c and only the flag it already carries can
    // refuse the second take.
    extra.team = 2;
    serverclient *c = player("good");
    take(c, 1);
    take(c, 2);
    EXPECT_EQ(flag(2).owner, -1);

    parse(c, packer().i(msg::flagdroprequest).get(), CHAN_MESSAGE);
    // A drop on request remembers who dropped the flag, unlike a death, which leaves dropper at
    // -1.
    ASSERT_EQ(flag(1).dropper, c->number);
    take(c, 1);
    ASSERT_EQ(flag(1).owner, c->number);
    // The count outlives the take. After one drop the same player may take the flag again; after
    // its second drop it may not.
    EXPECT_EQ(flag(1).dropcount, 1);
    parse(c, packer().i(msg::flagdroprequest).get(), CHAN_MESSAGE);
    take(c, 1);
    EXPECT_EQ(flag(1).owner, -1);
}

// A carrier that never sent a position stands at -1e10 on each axis: its
// flag falls at the farthest sixteenth an int holds, whichever way it is
// dropped, and the welcome carries that spot.
TEST_F(serverflags, acarrierwithoutapositiondropsatthefarthestsixteenth)
{
    enum { DEATH, LEAVING, TEAMSWITCH, REQUEST };
    struct { const char *what; int how; } cases[] = {
        { "death", DEATH }, { "leaving", LEAVING }, { "team switch", TEAMSWITCH }, { "drop request", REQUEST },
    };
    // -1e10 * 16 is far below INT_MIN. The limit used is -(2^31 - 128), the largest whole number
    // below 2^31 that a float holds exactly, negated; divided by 16 it is -134217720.
    const float unset = -1e10f, farthest = -2147483520 / 16.0f;
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.what);
        start(CTF);
        serverclient *c = player("evil", unset, unset, unset);
        take(c, 0);
        ASSERT_EQ(flag(0).owner, c->number);
        switch(k.how)
        {
            case DEATH: ctfobject.playerdied(c, nullptr); break;
            case LEAVING: ctfobject.leaveplay(c, true); break;
            // Only the mode hears of the switch; c->team itself is still evil.
            case TEAMSWITCH: ctfobject.teamswitched(c, "evil", "good"); break;
            case REQUEST: parse(c, packer().i(msg::flagdroprequest).get(), CHAN_MESSAGE); break;
        }
        EXPECT_EQ(flag(0).owner, -1);
        EXPECT_EQ(flag(0).droptime, servergamemillis);
        for(float v : flag(0).droppos) EXPECT_FLOAT_EQ(v, farthest);
        uchar buf[256];
        outpacket p(buf, sizeof(buf));
        ctfobject.writemodestate(nullptr, p, false);
        reader r(bytes(buf, buf + p.length()));
        // The same layout as in the welcome test below, read up to the first flag's drop position.
        // The version is 2 in each case because start() adds new flags: one step for the take, one
        // for the drop.
        int expected[] = { msg::flaglist, 0, 0, 2, 2, -1, -1, 0, 1, -2147483520, -2147483520, -2147483520 };
        for(int v : expected) EXPECT_EQ(r.i(), v);
        ctfobject.clearmode();
    }
}

TEST_F(serverflags, respawnwaitsbymode)
{
    // Of the protect modes only EFFICPROTECT makes a dead player wait.
    struct { int mode; bool wait; } cases[] = {
        { CTF, true }, { INSTACTF, true }, { EFFICCTF, true }, { HOLD, true },
        { PROTECT, false }, { INSTAPROTECT, false }, { EFFICPROTECT, true },
    };
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.mode);
        start(k.mode);
        serverclient *c = player("good");
        framemillis = 0;
        c->state.lastdeath = servstate.servermillis;
        // With true the spawn is allowed 0 ms after the death in each mode. With false the waiting
        // modes refuse it then and allow it after 5000 ms; the exact length of the wait is not
        // checked.
        EXPECT_TRUE(ctfobject.mayspawn(c, true));
        EXPECT_EQ(ctfobject.mayspawn(c, false), !k.wait);
        servstate.servermillis += 5000;
        EXPECT_TRUE(ctfobject.mayspawn(c, false));
        // Puts the clock back so that each case starts from the same time.
        servstate.servermillis -= 5000;
        ctfobject.clearmode();
    }
}

TEST_F(serverflags, holdingtheflagtwentysecondsscoresandmovesit)
{
    // The flag's spot is picked at random; a fixed seed makes each run pick the same ones.
    seedrandom(77);
    servstate.mode = HOLD;
    selectservmode();
    // Leaves the mode without flags and waiting for a client's list.
    ctfobject.clearmode();
    serverclient *c = player("evil");
    // The flag list of a client that has the map gives the spots and the flag.
    packer p;
    p.i(msg::flaglist).i(3);
    // Each entry is a team and a position in sixteenths: x is 100, 200 and 300, y is 100. The z of
    // -5 is below the range and becomes 0.
    for(int k = 0; k < 3; k++) p.i(0).i(16 * (100 + 100 * k)).i(1600).i(-5);
    parse(c, p.get(), CHAN_MESSAGE);
    ASSERT_FALSE(ctfobject.awaitingflags);
    ASSERT_EQ(ctfobject.holdspawns.length(), 3);
    EXPECT_EQ(ctfobject.holdspawns[2].z, 0);
    // The three entries become spots, and a single flag moves among them.
    ASSERT_EQ(ctfobject.flags.length(), 1);
    int spot = flag(0).spawnindex;
    ASSERT_GE(spot, 0);
    take(c, 0);
    ASSERT_EQ(flag(0).owner, c->number);
    // 19999 ms of holding is not enough; the next millisecond completes the twenty seconds, scores
    // for evil and takes the flag from its carrier.
    servergamemillis += 19999;
    ctfobject.modeupdate();
    EXPECT_EQ(flag(0).owner, c->number);
    servergamemillis += 1;
    ctfobject.modeupdate();
    EXPECT_EQ(flag(0).owner, -1);
    EXPECT_EQ(ctfobject.scores[1], 1);
    EXPECT_EQ(c->state.flags, 1);
    EXPECT_NE(flag(0).spawnindex, spot);
    // The seed belongs to the process, so it is lifted for the tests that follow.
    unseedrandom();
}

TEST_F(serverflags, onlygoodandevilmaybechosen)
{
    start(PROTECT);
    expectonlygoodandevil();
}

TEST_F(serverflags, flaglistfillsawaitedflagsonceandisreadelsewhere)
{
    start(CTF);
    // Throws away the flags start() added, so that the list below is awaited.
    ctfobject.clearmode();
    serverclient *c = player("good");
    // Two flags in sixteenths: 160 / 16 = 10 for the first x, while the second's -16 is negative
    // and becomes 0.
    bytes list = packer().i(msg::flaglist).i(2).i(1).i(160).i(320).i(0).i(2).i(-16).i(32).i(48).get();
    parse(c, list, CHAN_MESSAGE);
    ASSERT_EQ(ctfobject.flags.length(), 2);
    EXPECT_FALSE(ctfobject.awaitingflags);
    EXPECT_FLOAT_EQ(flag(0).spawnpos[0], 10);
    EXPECT_FLOAT_EQ(flag(1).spawnpos[0], 0);
    EXPECT_EQ(flag(1).team, 2);
    // A second list changes nothing; the sender stays.
    parse(c, packer().i(msg::flaglist).i(1).i(2).i(16).i(16).i(16).get(), CHAN_MESSAGE);
    EXPECT_EQ(ctfobject.flags.length(), 2);
    EXPECT_EQ(flag(0).team, 1);

    // Outside the flag modes it is read whole, and the next message still counts.
    servstate.mode = 2;
    selectservmode();
    ctfobject.clearmode();
    bytes both = list;
    bytes next = packer().i(msg::teamrequest).s("evil").get();
    // Both messages share one packet. If the list's entries were not read to the end, the team
    // request would be looked for in the middle of them.
    both.insert(both.end(), next.begin(), next.end());
    parse(c, both, CHAN_MESSAGE);
    EXPECT_TRUE(ctfobject.flags.empty());
    EXPECT_STREQ(c->team, "evil");
    EXPECT_NE(serverclientof(c->number), nullptr);
}

TEST_F(serverflags, welcomestatelistsscoresflagsanddrops)
{
    start(CTF);
    ctfobject.scores[1] = 4;
    serverclient *c = player("evil", 10.5f, 20, 30);
    take(c, 0);
    ctfobject.playerdied(c, nullptr);
    uchar buf[256];
    outpacket p(buf, sizeof(buf));
    ctfobject.writemodestate(nullptr, p, false);
    reader r(bytes(buf, buf + p.length()));
    // The two scores, the flag count, then the flags. Flag 0 has version 2 after a take and a
    // drop, and a 1 announces its drop position: 10.5 * 16 = 168, 20 * 16 = 320, 30 * 16 = 480.
    // Flag 1 ends with a 0 and no position.
    int expected[] = { msg::flaglist, 0, 4, 2, 2, -1, -1, 0, 1, 168, 320, 480, 0, -1, -1, 0, 0 };
    for(int v : expected) EXPECT_EQ(r.i(), v);
    EXPECT_TRUE(r.atend());
}
TEST_F(serverflags, theshippedflagmapsgiveflagsandholdspots)
{
    ASSERT_TRUE(addsearchdir(QM_SOURCE_DIR));
    struct { const char *map; int mode, flags, spots, hidden; } cases[] = {
        { "flagrun", CTF, 2, 0, 0 }, { "flagrun", PROTECT, 2, 0, 1 }, { "holdout", HOLD, 1, 3, 0 },
        // The wrong map for the mode: no flags, but nothing is awaited either.
        { "holdout", CTF, 0, 0, 0 },
    };
    for(auto &k : cases)
    {
        SCOPED_TRACE(k.mode);
        switchmap(k.map, k.mode);
        ASSERT_EQ(servstate.servmodeobject, &ctfobject);
        // The server read the map itself, so it needs no client's list, even where the map has no
        // flags for the mode.
        EXPECT_FALSE(ctfobject.awaitingflags);
        ASSERT_EQ(ctfobject.flags.length(), k.flags);
        EXPECT_EQ(ctfobject.holdspawns.length(), k.spots);
        for(int i = 0; i < k.flags; i++)
        {
            // The hold flag belongs to no team, which is team 0.
            EXPECT_EQ(flag(i).team, k.mode == HOLD ? 0 : i + 1);
            EXPECT_EQ(flag(i).invisiblesince != 0, k.hidden != 0);
            if(k.mode == HOLD)
            {
                EXPECT_GE(flag(i).spawnindex, 0);
            }
        }
    }
    // The last case left the mode without flags, so the map is loaded again for its positions.
    switchmap("flagrun", CTF);
    EXPECT_FLOAT_EQ(flag(0).spawnpos[0], 360);
    EXPECT_FLOAT_EQ(flag(1).spawnpos[0], 680);
}
TEST_F(serverflags, flagentitiesofnoteamgivenoflags)
{
    // A map of our own with flags of teams 0, 1, 3 and 2, saved in a fresh
    // home folder that the server reads first.
    std::string home = "/tmp/qmflagteams" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf '" + home + "' && mkdir -p '" + home + "'").c_str()), 0);
    ASSERT_TRUE(setuserdir(home.c_str()));
    blankmap(10, true, nullptr, false);
    // Leaves just the four flags added below in the saved map.
    clearmapentities();
    const int teams[] = { 0, 1, 3, 2 };
    for(int i = 0; i < 4; i++)
    {
        int index = mapentities().length();
        ASSERT_NE(addmapentity(false, vec3(520 + 40 * i, 600, 520), FLAG, 0, teams[i], 0, 0, 0, index), nullptr);
    }
    ASSERT_TRUE(writemap("flagteams", false));
    // Empties the entities in memory, so the flags found after switchmap() must come from the
    // file.
    clearmapentities();
    switchmap("flagteams", CTF);
    ASSERT_EQ(servstate.servmodeobject, &ctfobject);
    EXPECT_FALSE(ctfobject.awaitingflags);
    // Teams 0 and 3 are passed over and the rest keep their order: entity 1 at 520 + 40 = 560
    // becomes flag 0, entity 3 at 520 + 120 = 640 becomes flag 1.
    ASSERT_EQ(ctfobject.flags.length(), 2);
    EXPECT_EQ(flag(0).team, 1);
    EXPECT_FLOAT_EQ(flag(0).spawnpos[0], 560);
    EXPECT_EQ(flag(1).team, 2);
    EXPECT_FLOAT_EQ(flag(1).spawnpos[0], 640);
    EXPECT_EQ(system(("rm -rf '" + home + "'").c_str()), 0);
}

// The messages as a client in this process reads them: the drop, the
// reset with the lowered score and the score reach the client's flags.
TEST_F(serverflags, thelocalclientreadswhattheserversends)
{
    start(PROTECT);
    createlocalplayer();
    // With the local slot joined, what the server sends reaches this process's client during the
    // call, so the checks can follow each step directly.
    joinedlocal();
    currentmode = PROTECT;
    ctfclientmode &m = ctfclientobject;
    m.flags.shrink(0);
    // The client's own copies of the two flags, with the same indexes and teams as the server's,
    // for the messages to update.
    for(int i = 0; i < 2; i++)
    {
        ctfflag &f = m.flags.add(ctfflag());
        f.index = i;
        f.team = i + 1;
    }
    ctfobject.scores[0] = 4;
    serverclient *c = player("good");
    take(c, 0);
    EXPECT_EQ(m.flags[0].version, flag(0).version);
    ASSERT_NE(m.flags[0].carrier, nullptr);
    EXPECT_EQ(m.flags[0].carrier->cn, c->number);
    ctfobject.playerdied(c, nullptr);
    EXPECT_EQ(m.flags[0].dropped, 1);
    EXPECT_EQ(m.flags[0].carrier, nullptr);
    EXPECT_EQ(m.flags[0].version, flag(0).version);
    servergamemillis += 10000;
    ctfobject.modeupdate();
    EXPECT_EQ(m.flags[0].dropped, 0);
    // The reset in protect costs good a point, 4 - 1 = 3, and the client takes over the lowered
    // score.
    EXPECT_EQ(m.scores[0], 3);
    EXPECT_EQ(m.flags[0].showntime, 0);

    // A protect score: touching the visible enemy flag.
    flag(1).invisiblesince = 0;
    // In protect the touch alone scores, with nothing to carry home: 3 + 1 = 4.
    take(c, 1);
    EXPECT_EQ(ctfobject.scores[0], 4);
    EXPECT_EQ(m.scores[0], 4);
    EXPECT_EQ(m.flags[1].version, flag(1).version);
    // The client's flags, mode and players are globals that the fixture does not restore, so they
    // are put back here.
    m.flags.shrink(0);
    currentmode = INVALIDMODE;
    clearotherplayers(false);
}
} // namespace
