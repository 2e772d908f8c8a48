// The flag modes on the client: the server's flag messages with their
// lines, touching flags to ask for them, spawning on a flag, a leaving
// carrier, the map's flag entities and the team scores.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// These values are assigned straight to currentmode, so they must agree with the mode numbering
// the client uses.
enum { CTF = 11, PROTECT = 13, HOLD = 15 };

// The tests act on the global ctfclientobject, player1 and currentmode, so whatever one test
// leaves behind reaches the next unless TearDown or the test itself resets it.
struct clientflags : testing::Test
{
    // One blank map serves the whole suite. A test that alters its cubes or entities has to put
    // them back, since TearDown does not touch the map.
    static void SetUpTestSuite() { blankmap(10, true, nullptr, false); }
    void SetUp() override
    {
        startclientsession();
    }
    void TearDown() override
    {
        ctfclientobject.flags.shrink(0);
        ctfclientobject.holdspots.shrink(0);
        ctfclientobject.scores[0] = ctfclientobject.scores[1] = 0;
        currentmode = INVALIDMODE;
        clearsessionstate(true);
    }
    // The mode with a good flag at (100, 100, 8) and an evil one at (300, 300, 8).
    static void start(int mode)
    {
        // The flags are filled in by hand instead of from map entities. Flag 0 belongs to team 1
        // (good) and flag 1 to team 2 (evil), which is why tests about player1 touching an enemy
        // flag use index 1.
        currentmode = mode;
        ctfclientmode &m = ctfclientobject;
        m.flags.shrink(0);
        for(int team : { 1, 2 })
        {
            ctfflag &f = m.flags.add(ctfflag());
            f.index = team - 1;
            f.team = team;
            f.homespot = team == 1 ? vec3(100, 100, 8) : vec3(300, 300, 8);
            f.showntime = -1000;
        }
    }
    static int lines() { return int(consolelines().size()); }
    // A player's position is at eye level, so the eye height is added to put the feet on the given
    // point.
    static void standat(playerent *d, const vec3 &feet) { d->position = feet + vec3(0, 0, d->eyeheight); }
    // Counts the flagtaken requests queued since the last call. Reading the messages also flushes
    // them, so two calls in a row give the count and then 0.
    static int flagrequests()
    {
        std::vector<int> v = flushedmessages();
        return int(std::count(v.begin(), v.end(), msg::flagtaken));
    }
};

TEST_F(clientflags, takingadroppedflagpicksitupandoneathomeissteal)
{
    start(CTF);
    // Client 3 has to exist on the evil team before it can take the good flag. The console is
    // cleared afterwards so that only the flag's line is checked.
    clientread(packer().i(msg::playerinfo).i(3).s("rival").s("evil").i(0));
    clearconsole();
    clientread(packer().i(msg::flagtaken).i(3).i(0).i(5));
    EXPECT_TRUE(printed("stole"));
    ctfflag &f = ctfclientobject.flags[0];
    EXPECT_EQ(f.version, 5);
    ASSERT_NE(f.carrier, nullptr);
    EXPECT_EQ(f.carrier->cn, 3);
    clearconsole();
    // Puts the flag into the dropped state by hand. The same message from the same client must
    // then print the other wording.
    f.carrier = nullptr;
    f.dropped = 1;
    clientread(packer().i(msg::flagtaken).i(3).i(0).i(6));
    EXPECT_TRUE(printed("picked up"));
    EXPECT_FALSE(printed("stole"));
}

TEST_F(clientflags, aholdresetforaflagoutofplayisquiet)
{
    currentmode = HOLD;
    ctfclientmode &m = ctfclientobject;
    // The flag is added with its default state, not yet tied to a hold spot. The reset gives it
    // spot 0, and homespot must then follow that entry of holdspots.
    m.holdspots.add(holdspot{ vec3(50, 60, 70), lightsample() });
    ctfflag &f = m.flags.add(ctfflag());
    clientread(packer().i(msg::flagreset).i(0).i(1).i(0).i(0).i(0));
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(f.holdindex, 0);
    EXPECT_EQ(f.homespot, vec3(50, 60, 70));
    // Now in play, the next reset is told.
    clientread(packer().i(msg::flagreset).i(0).i(2).i(0).i(0).i(0));
    EXPECT_TRUE(printed("reset"));
}

TEST_F(clientflags, adropwithoutafloorliesnowhereanddoesnotglide)
{
    start(CTF);
    clientread(packer().i(msg::flagtaken).i(0).i(1).i(1));
    // Negative coordinates lie outside the map, so no floor can be found under the drop. The flag
    // still counts as dropped, but with (-1, -1, -1) as its place and no glide towards it.
    clientread(packer().i(msg::flagdropped).i(0).i(1).i(2).i(-16000).i(-16000).i(-16000));
    ctfflag &f = ctfclientobject.flags[1];
    EXPECT_EQ(f.dropspot, vec3(-1, -1, -1));
    EXPECT_EQ(f.glidetime, 0);
    EXPECT_EQ(f.dropped, 1);
    EXPECT_EQ(f.carrier, nullptr);
    EXPECT_TRUE(printed("dropped"));
    // The dropper does not ask for it again at once; nobody can touch it.
    ctfclientobject.touchmodeitems(player1);
    EXPECT_EQ(flagrequests(), 0);
}

TEST_F(clientflags, thetenthpointaddsthecapturedline)
{
    start(CTF);
    for(int score : { 9, 10 })
    {
        SCOPED_TRACE(score);
        clearconsole();
        // After the client come two pairs of flag and version: flag 1 gets version 3 and flag 0
        // version 4. The last two values set the team score and the player's scorecount.
        clientread(packer().i(msg::flagscored).i(0).i(1).i(3).i(0).i(4).i(-1).i(1).i(score).i(score));
        // A score of 9 prints just the scoring line; 10 prints that and the captured line.
        EXPECT_EQ(lines(), score == 10 ? 2 : 1);
        EXPECT_EQ(ctfclientobject.scores[0], score);
        EXPECT_EQ(player1->scorecount, score);
        EXPECT_EQ(ctfclientobject.flags[1].version, 3);
        EXPECT_EQ(ctfclientobject.flags[0].version, 4);
    }
    EXPECT_EQ(ctfclientobject.teamscoreof("good"), 10);
}

TEST_F(clientflags, aflaglistoutsidetheflagmodesisreadwholeandchangesnothing)
{
    start(CTF);
    packer list;
    // Scores 4 and 5, then two flags. Flag 0 (version 7) has no carrier, so a dropped mark of 1
    // and a position follow. Flag 1 (version 8) is carried by client 0, so its record ends four
    // values in.
    list.i(msg::flaglist).i(4).i(5).i(2).i(7).i(-1).i(-1).i(0).i(1).i(160).i(160).i(160).i(8).i(-1).i(0).i(1);
    currentmode = 2;
    packer both = list;
    both.i(msg::flaghidden).i(0).i(0);
    // The text comes last on purpose: it prints only if the reader consumed exactly the values of
    // the two flag messages before it.
    both.i(msg::servertext).s("after the list");
    clientread(both);
    EXPECT_EQ(ctfclientobject.scores[0], 0);
    EXPECT_EQ(ctfclientobject.flags[0].version, 0);
    EXPECT_TRUE(printed("after the list"));

    currentmode = CTF;
    clientread(list);
    EXPECT_EQ(ctfclientobject.scores[1], 5);
    EXPECT_EQ(ctfclientobject.flags[0].version, 7);
    EXPECT_EQ(ctfclientobject.flags[0].dropped, 1);
    EXPECT_EQ(ctfclientobject.flags[1].carrier, player1);
    EXPECT_EQ(ctfclientobject.flags[1].showntime, 0);
}

TEST_F(clientflags, standingonaflagasksonceperapproach)
{
    start(CTF);
    ctfflag &f = ctfclientobject.flags[1];
    f.version = 9;
    standat(player1, f.homespot);
    ctfclientobject.touchmodeitems(player1);
    ctfclientobject.touchmodeitems(player1);
    EXPECT_EQ(flagrequests(), 1);
    // At 15 units the player is still in reach, so this is the same approach and nothing is sent.
    // At 16 units the touch ends, and the return to the flag asks again.
    standat(player1, f.homespot + vec3(15, 0, 0));
    ctfclientobject.touchmodeitems(player1);
    EXPECT_EQ(flagrequests(), 0);
    standat(player1, f.homespot + vec3(16, 0, 0));
    ctfclientobject.touchmodeitems(player1);
    standat(player1, f.homespot);
    ctfclientobject.touchmodeitems(player1);
    EXPECT_EQ(flagrequests(), 1);

    // Spawning on it asks nothing until the player has left.
    ctfclientobject.onrespawn(player1);
    ctfclientobject.touchmodeitems(player1);
    EXPECT_EQ(flagrequests(), 0);
    standat(player1, f.homespot + vec3(0, 40, 0));
    ctfclientobject.touchmodeitems(player1);
    standat(player1, f.homespot);
    ctfclientobject.touchmodeitems(player1);
    EXPECT_EQ(flagrequests(), 1);
}

TEST_F(clientflags, gameclipblocksthetouchoutsideholdonly)
{
    // The flag stands in one game-clip cell; the player's feet, 8 units off,
    // in the next one.
    cube &flagcell = findcube(300, 300, 8, 8), &feetcell = findcube(308, 300, 8, 8);
    // With a cell size of 8, x 300 falls in the cell from 296 and x 308 in the one from 304. If
    // both were one cube, setting one material would overwrite the other.
    ASSERT_NE(&flagcell, &feetcell);
    struct { bool flagclipped, feetclipped; } cells[] = { { true, false }, { false, true }, { false, false } };
    for(auto &c : cells)
    {
        flagcell.material = c.flagclipped ? MAT_GAMECLIP : MAT_AIR;
        feetcell.material = c.feetclipped ? MAT_GAMECLIP : MAT_AIR;
        for(int mode : { CTF, HOLD })
        {
            SCOPED_TRACE(testing::Message() << "flag " << c.flagclipped << " feet " << c.feetclipped << " mode " << mode);
            start(mode);
            ctfflag &f = ctfclientobject.flags[1];
            // A hold flag is in play only once it has a hold spot, so it needs an index before it
            // can be touched.
            if(mode == HOLD) f.holdindex = 0;
            // The player never walks away between rounds, so the touch remembered from the
            // previous round would otherwise suppress the request.
            player1->flagtouchmask = 0;
            standat(player1, vec3(308, 300, 8));
            ctfclientobject.touchmodeitems(player1);
            bool clipped = c.flagclipped || c.feetclipped;
            EXPECT_EQ(flagrequests(), mode == HOLD || !clipped ? 1 : 0);
            // Refused or not, the approach is spent.
            ctfclientobject.touchmodeitems(player1);
            EXPECT_EQ(flagrequests(), 0);
        }
    }
    // Later tests share this map and stand at the same flag, so the cells must end up as air.
    flagcell.material = feetcell.material = MAT_AIR;
}

TEST_F(clientflags, aleavingcarrierleavestheflagateyeheightsilently)
{
    start(CTF);
    playerent *d = newclientplayer(5);
    d->position = vec3(200, 210, 30);
    d->yaw = 90;
    ctfflag &f = ctfclientobject.flags[1];
    f.carrier = d;
    // A leftover glide must be cancelled when the carrier leaves; the negative glidefrom.x checked
    // below marks that there is no starting point.
    f.glidetime = 1234;
    clearconsole();
    ctfclientobject.onplayerleave(d);
    EXPECT_EQ(f.carrier, nullptr);
    // The drop spot equals the player's position, which is eye level, with no shift down to the
    // feet or the floor.
    EXPECT_EQ(f.dropspot, vec3(200, 210, 30));
    EXPECT_EQ(f.dropped, 1);
    EXPECT_EQ(f.glidetime, 0);
    EXPECT_LT(f.glidefrom.x, 0);
    EXPECT_EQ(f.dropyaw, 90);
    EXPECT_EQ(lines(), 0);
}

TEST_F(clientflags, themapkeepstwentyteamflagsandscoresofzerolistnoteam)
{
    currentmode = CTF;
    clearmapentities();
    // ASSERT_NE needs a function returning void, and a failure leaves only this lambda, not the
    // test. The new entity's index is the current length, so each one is appended.
    auto add = [](const vec3 &o, int team)
    {
        int index = mapentities().length();
        ASSERT_NE(addmapentity(false, o, FLAG, 0, team, 0, 0, 0, index), nullptr);
    };
    // Teams 0 and 3 are not valid and come first, so flags[0] at (10, 10, 10) shows that they were
    // skipped without using up a slot.
    for(int team : { 0, 3 }) add(vec3(5, 5, 5), team);
    // Teams alternate 1, 2, 1 and so on. Of the 25 flags the first 20 are kept, and the last of
    // those, i = 19, has team 1 + 19 % 2 = 2.
    for(int i = 0; i < 25; i++) add(vec3(10 + i, 10, 10), 1 + i % 2);
    ctfclientobject.startmodemap();
    ASSERT_EQ(ctfclientobject.flags.length(), 20);
    EXPECT_EQ(ctfclientobject.flags[0].homespot, vec3(10, 10, 10));
    EXPECT_EQ(ctfclientobject.flags[19].team, 2);
    clearmapentities();

    growarray<teamscoreentry> list;
    ctfclientobject.collectteamscores(list);
    EXPECT_TRUE(list.empty());
    // Only evil now has a score, so the list holds one entry and good, still at zero, stays out.
    ctfclientobject.scores[1] = 2;
    ctfclientobject.collectteamscores(list);
    ASSERT_EQ(list.length(), 1);
    EXPECT_STREQ(list[0].team, "evil");
}
} // namespace
