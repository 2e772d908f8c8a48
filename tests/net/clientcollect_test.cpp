// The skull collector modes on the client: the server's skull messages with
// their lines, walking into skulls and bases to ask for them, skull colours
// by team and the bases' radar blips.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "engine/model/model.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// The mode number the tests put in currentmode so that the client handles skull messages; the
// first test also switches to 0 to see the same messages outside these modes.
enum { COLLECT = 20 };
// The blank world is solid below z 512.
const float FLOOR = 512;

// The tests work on the one global collectclientobject and on player1, so SetUp and TearDown both
// empty the bases, skulls and scores; otherwise a token or score from one test would show in the
// next.
struct clientcollect : testing::Test
{
    // Runs once for the whole suite: the tests share this one blank world, and SetUp does not
    // rebuild it.
    static void SetUpTestSuite() { blankmap(10, true, nullptr, false); }
    void SetUp() override
    {
        startclientsession();
        player1->carriedskulls = 0;
        // The feet at the last check, put far from everything, so that the first touchmodeitems of
        // a test counts as walking up to whatever lies there.
        player1->collectcheckpos = vec3(-1e10f, -1e10f, -1e10f);
        currentmode = COLLECT;
        collectclientmode &m = collectclientobject;
        m.bases.shrink(0);
        m.skulls.shrink(0);
        m.scores[0] = m.scores[1] = 0;
    }
    void TearDown() override
    {
        collectclientobject.bases.shrink(0);
        collectclientobject.skulls.shrink(0);
        collectclientobject.scores[0] = collectclientobject.scores[1] = 0;
        currentmode = INVALIDMODE;
        clearsessionstate(true);
        // The bases' model, loaded when the data folder is at hand.
        deleteallmodels();
    }
    // A good base at (100, 100) and an evil one at (300, 300), on the floor.
    static void addbases()
    {
        for(int team : { 1, 2 })
        {
            // The index is the team less one, so bases[0] and scores[0] both belong to team 1, and
            // a base index in a message picks the matching base.
            skullbase &b = collectclientobject.bases.add(skullbase());
            b.index = team - 1;
            b.team = team;
            b.o = team == 1 ? vec3(100, 100, FLOOR) : vec3(300, 300, FLOOR);
            b.skullspot = b.o + vec3(0, 0, 20);
        }
    }
    // Puts the token straight into the list at exactly the given place, without the settling on
    // the floor that a skull from a message goes through.
    static skulltoken &addskull(int id, int team, const vec3 &o)
    {
        skulltoken &t = collectclientobject.skulls.add(skulltoken());
        t.id = id;
        t.team = team;
        t.o = o;
        return t;
    }
    static int lines() { return int(consolelines().size()); }
    // A player's position is at eye height while touching goes by the feet, so the eye height is
    // added to the place to stand on.
    static void standat(playerent *d, const vec3 &feet) { d->position = feet + vec3(0, 0, d->eyeheight); }
    // Counts one message type among those flushed since the last call. The rest of the batch is
    // thrown away, so asking for one type also loses the waiting messages of every other type.
    static int requests(int type)
    {
        std::vector<int> v = flushedmessages();
        return int(std::count(v.begin(), v.end(), type));
    }
    // Coordinates travel as whole sixteenths of a unit: 100 becomes 1600 and the floor's 512
    // becomes 8192. The packer is taken by value, so callers must assign the result back.
    static packer at(packer p, const vec3 &o)
    {
        return p.i(int(o.x * 16)).i(int(o.y * 16)).i(int(o.z * 16));
    }
};

TEST_F(clientcollect, skulllistaddsskullsonafloorscoresandcarriers)
{
    packer p;
    // Both team scores, 3 and 4, then the number of skulls that follow.
    p.i(msg::skulllist).i(3).i(4).i(2);
    p = at(p.i(7).i(2).i(90), vec3(200, 200, FLOOR + 2));
    // Far outside the world: no floor, no skull.
    p = at(p.i(8).i(-1).i(0), vec3(-1000, -1000, -1000));
    // Pairs of client and carried count, ended by -1: client 0, which is player1, holds 3, and the
    // unknown client 9 holds 2.
    p.i(0).i(3).i(9).i(2).i(-1);
    clientread(p);
    collectclientmode &m = collectclientobject;
    EXPECT_EQ(m.scores[0], 3);
    EXPECT_EQ(m.scores[1], 4);
    EXPECT_EQ(m.teamscoreof("evil"), 4);
    ASSERT_EQ(m.skulls.length(), 1);
    EXPECT_EQ(m.skulls[0].id, 7);
    EXPECT_EQ(m.skulls[0].team, 2);
    // Settled on the floor, a little above it.
    EXPECT_NEAR(m.skulls[0].o.z, FLOOR + 4, 1);
    EXPECT_EQ(player1->carriedskulls, 3);
    // A player the client does not know is not made for its count.
    EXPECT_EQ(clientplayer(9), nullptr);

    // Outside the collect modes the list is read whole and the packet goes on.
    currentmode = 0;
    m.skulls.shrink(0);
    // The packer still holds the list from above, so the second read meets the list again before
    // this message. Client 5 can only appear if the list was read to its exact end.
    p.i(msg::playerinfo).i(5).s("after").s("evil").i(0);
    clientread(p);
    EXPECT_TRUE(m.skulls.empty());
    EXPECT_NE(clientplayer(5), nullptr);
}

TEST_F(clientcollect, skulltakenremovesthetokenorforanunknownidonlysetsthecount)
{
    addskull(4, 2, vec3(10, 10, FLOOR));
    addskull(5, 2, vec3(20, 20, FLOOR));
    // No token has id 99: both stay, yet the carried count becomes the 2 in the message.
    clientread(packer().i(msg::skulltaken).i(0).i(99).i(2));
    EXPECT_EQ(collectclientobject.skulls.length(), 2);
    EXPECT_EQ(player1->carriedskulls, 2);
    clientread(packer().i(msg::skulltaken).i(0).i(4).i(3));
    ASSERT_EQ(collectclientobject.skulls.length(), 1);
    EXPECT_EQ(collectclientobject.skulls[0].id, 5);
    EXPECT_EQ(player1->carriedskulls, 3);
    // Ids up to -1; the unknown 77 is passed over and does not stop the reading.
    clientread(packer().i(msg::skullsexpired).i(5).i(77).i(-1));
    EXPECT_TRUE(collectclientobject.skulls.empty());
}

TEST_F(clientcollect, deliverytextsbycountandthefiftiethpoint)
{
    addbases();
    clientread(packer().i(msg::playerinfo).i(3).s("rival").s("evil").i(0));
    // The last row brings the score to 50, which adds a second line that names the 50 and not the
    // 3 skulls delivered.
    struct { int cn, count, team, score; const char *line; int lines; } rows[] = {
        { 0, 1, 1, 10, "collected 1 skull for", 1 },
        { 0, 2, 1, 12, "collected 2 skulls for", 1 },
        { 3, 3, 2, 50, "collected 50 skulls", 2 },
    };
    for(auto &r : rows)
    {
        SCOPED_TRACE(r.line);
        clearconsole();
        player1->carriedskulls = r.count;
        // Skulls are delivered at the other team's base, so a client of team 1 names base 1 and
        // one of team 2 names base 0.
        clientread(packer().i(msg::skullsdelivered).i(r.cn).i(r.team == 1 ? 1 : 0).i(r.count).i(r.team).i(r.score).i(9));
        EXPECT_TRUE(printed(r.line));
        EXPECT_EQ(lines(), r.lines);
        EXPECT_EQ(collectclientobject.scores[r.team - 1], r.score);
        playerent *d = clientplayer(r.cn);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->carriedskulls, 0);
        EXPECT_EQ(d->scorecount, 9);
    }
    // A delivery marks the time on the base it was made at; the first two rows named base 1.
    EXPECT_EQ(collectclientobject.bases[1].stealtime, gamemillis);
}

TEST_F(clientcollect, dropsbyanunknownclientarereadwholeandaddnothing)
{
    packer p;
    p = at(p.i(msg::skullsdropped).i(300), vec3(200, 200, FLOOR + 2));
    // Two skulls of three numbers each, then the end. The second skull's team is -1 as well, so -1
    // may end the list only where an id is expected.
    p.i(1).i(1).i(0).i(2).i(-1).i(90).i(-1);
    p.i(msg::playerinfo).i(6).s("after").s("evil").i(0);
    clientread(p);
    EXPECT_TRUE(collectclientobject.skulls.empty());
    EXPECT_NE(clientplayer(6), nullptr);
    // The same drop by a known player lays both skulls.
    packer q;
    // Client 6 is known by now, from the playerinfo that followed the first drop.
    q = at(q.i(msg::skullsdropped).i(6), vec3(200, 200, FLOOR + 2));
    q.i(1).i(2).i(0).i(2).i(-2).i(180).i(-1);
    clientread(q);
    ASSERT_EQ(collectclientobject.skulls.length(), 2);
    EXPECT_EQ(collectclientobject.skulls[1].team, -2);
}

TEST_F(clientcollect, astolenskullliesatthebaseandlowersthevictimscore)
{
    addbases();
    collectclientobject.scores[0] = 5;
    clientread(packer().i(msg::playerinfo).i(3).s("rival").s("evil").i(0));
    packer p;
    p = at(p.i(msg::skullsstolen).i(3).i(2).i(0).i(1).i(4), vec3(100, 100, FLOOR + 2));
    p.i(11).i(45).i(-1);
    clientread(p);
    // Team 1 began with 5, and the message carries 4.
    EXPECT_EQ(collectclientobject.scores[0], 4);
    ASSERT_EQ(collectclientobject.skulls.length(), 1);
    EXPECT_EQ(collectclientobject.skulls[0].id, 11);
    EXPECT_EQ(collectclientobject.bases[0].stealtime, gamemillis);
    EXPECT_TRUE(printed("stole a skull from"));
}

TEST_F(clientcollect, afullhandtakesnoskullsuntilitdelivers)
{
    addbases();
    addskull(3, 2, vec3(200, 200, FLOOR));
    // Five skulls fill the hands: standing 5 units from the token asks for nothing, where empty
    // hands would ask.
    player1->carriedskulls = 5;
    standat(player1, vec3(200, 205, FLOOR));
    collectclientobject.touchmodeitems(player1);
    EXPECT_EQ(requests(msg::skulltaken), 0);
    // The own base takes nothing; the enemy's empties the hands at once, and
    // walking back takes the skull.
    standat(player1, vec3(100, 100, FLOOR));
    collectclientobject.touchmodeitems(player1);
    EXPECT_EQ(player1->carriedskulls, 5);
    EXPECT_EQ(requests(msg::skullsdelivered), 0);
    standat(player1, vec3(300, 300, FLOOR));
    collectclientobject.touchmodeitems(player1);
    // The client empties the hands itself when it asks, without waiting for the server's answer.
    EXPECT_EQ(player1->carriedskulls, 0);
    EXPECT_EQ(requests(msg::skullsdelivered), 1);
    // The last check was at the enemy base, far from the skull, so this counts as a new approach.
    standat(player1, vec3(200, 205, FLOOR));
    collectclientobject.touchmodeitems(player1);
    EXPECT_EQ(requests(msg::skulltaken), 1);
}

TEST_F(clientcollect, anenemybaseisaskedforonceperentrywithemptyhands)
{
    addbases();
    int sent[5];
    // Distances from the enemy base at (300, 300): 10 units along the floor twice, 5, then 40,
    // which is outside, and 0.
    vec3 spots[5] = { vec3(300, 310, FLOOR + 5), vec3(300, 310, FLOOR + 5), vec3(305, 300, FLOOR),
                      vec3(340, 300, FLOOR), vec3(300, 300, FLOOR) };
    for(int i = 0; i < 5; i++)
    {
        standat(player1, spots[i]);
        collectclientobject.touchmodeitems(player1);
        // Read after every step, since each call flushes: sent[i] holds only what step i asked
        // for.
        sent[i] = requests(msg::skullsdelivered);
    }
    // In, standing, moving inside, out, in again.
    int want[5] = { 1, 0, 0, 0, 1 };
    for(int i = 0; i < 5; i++) EXPECT_EQ(sent[i], want[i]) << i;
    // Its own base, or a base of no team, is nothing.
    collectclientobject.bases[1].team = 0;
    // With skulls in hand, a base wrongly accepted would show twice: as a request and as emptied
    // hands.
    player1->carriedskulls = 2;
    for(const vec3 &o : { vec3(100, 100, FLOOR), vec3(300, 300, FLOOR) })
    {
        standat(player1, o);
        collectclientobject.touchmodeitems(player1);
    }
    EXPECT_EQ(requests(msg::skullsdelivered), 0);
    EXPECT_EQ(player1->carriedskulls, 2);
    EXPECT_EQ(skullbaseblip(collectclientobject.bases[1]), nullptr);
    EXPECT_STREQ(skullbaseblip(collectclientobject.bases[0]), "packages/hud/blip_blue.png");
    collectclientobject.bases[1].team = 2;
    EXPECT_STREQ(skullbaseblip(collectclientobject.bases[1]), "packages/hud/blip_red.png");
}

TEST_F(clientcollect, askullbesidethespawnistakenonlywhenthelastfeetwerefar)
{
    addskull(6, 2, vec3(200, 200, FLOOR));
    // The skull is at y 200 and the player stops at 205. Last feet 16 units from the skull count
    // as far and it is asked for; 15 units count as already beside it. Asking leaves the token in
    // the list, so one skull serves all rows.
    struct { vec3 last; int taken; } rows[] = {
        { vec3(-1e10f, -1e10f, -1e10f), 1 }, { vec3(200, 216, FLOOR), 1 }, { vec3(200, 215, FLOOR), 0 },
    };
    for(auto &r : rows)
    {
        SCOPED_TRACE(r.last.y);
        player1->collectcheckpos = r.last;
        standat(player1, vec3(200, 205, FLOOR));
        collectclientobject.touchmodeitems(player1);
        EXPECT_EQ(requests(msg::skulltaken), r.taken);
        // The feet are recorded whether or not the skull was asked for.
        EXPECT_EQ(player1->collectcheckpos, vec3(200, 205, FLOOR));
    }
    // The dead touch nothing.
    player1->collectcheckpos = vec3(-1e10f, -1e10f, -1e10f);
    // The last feet are far again, so only the death can hold the request back.
    player1->state = CS_DEAD;
    collectclientobject.touchmodeitems(player1);
    EXPECT_EQ(requests(msg::skulltaken), 0);
}

TEST_F(clientcollect, skullcoloursfollowtheteamthatcarriedthem)
{
    // A positive skull is a team's own when the numbers match. A negative one belongs to the team
    // other than the one it names: -2 is ours for team 1 and not for team 2.
    struct { int skull, team; bool ours; } rows[] = {
        { -2, 1, true }, { -2, 2, false }, { 1, 1, true }, { 2, 1, false }, { -1, 1, false }, { -1, 2, true },
    };
    for(auto &r : rows) EXPECT_EQ(skullforteam(r.skull, r.team), r.ours) << r.skull << " " << r.team;
}

TEST_F(clientcollect, baselistandrespawnwait)
{
    addbases();
    uchar buf[64];
    outpacket p(buf, sizeof(buf));
    collectclientobject.writemodeitems(p);
    reader r(bytes(buf, buf + p.length()));
    // The client's own list has a different layout from the server's: the number of bases, then
    // team and position for each, in sixteenths.
    int want[] = { msg::skulllist, 2, 1, 1600, 1600, 8192, 2, 4800, 4800, 8192 };
    for(int v : want) EXPECT_EQ(r.i(), v);
    EXPECT_TRUE(r.atend());
    player1->lastpaintime = gamemillis - 1500;
    // If 5 s clear the wait, 1.5 s leave 3.5, and the expected 4 shows that a part of a second
    // counts as a whole one.
    EXPECT_EQ(collectclientobject.spawndelay(player1), 4);
    player1->lastpaintime = gamemillis - 5000;
    EXPECT_EQ(collectclientobject.spawndelay(player1), 0);
}
TEST_F(clientcollect, themapgivesatmosttwentybasesfromteamflags)
{
    clearmapentities();
    // ASSERT_NE returns only from the lambda, which must therefore return void; a failed add does
    // not end the test.
    auto add = [](const vec3 &o, int team)
    {
        int index = mapentities().length();
        ASSERT_NE(addmapentity(false, o, FLAG, 0, team, 0, 0, 0, index), nullptr);
    };
    // Flags of neither team come first, so that taking them would shift bases[0] and use up
    // places.
    for(int team : { 0, 3 }) add(vec3(5, 5, 5), team);
    // Teams alternate from 1, so the twentieth flag, i = 19, is of team 2 and the twenty-first
    // finds no place.
    for(int i = 0; i < 21; i++) add(vec3(10 + i, 10, 10), 1 + i % 2);
    // Leftovers of an earlier game, which starting the map must clear.
    collectclientobject.skulls.add(skulltoken());
    collectclientobject.scores[0] = 7;
    collectclientobject.startmodemap();
    // Cleared before the checks, so that an assertion that ends the test early leaves no flags in
    // the shared world.
    clearmapentities();
    collectclientmode &m = collectclientobject;
    ASSERT_EQ(m.bases.length(), 20);
    EXPECT_TRUE(m.skulls.empty());
    EXPECT_EQ(m.scores[0], 0);
    EXPECT_EQ(m.bases[0].o, vec3(10, 10, 10));
    // The index counts the bases kept, not the map's entities, where this flag is number 21
    // counted from 0.
    EXPECT_EQ(m.bases[19].index, 19);
    EXPECT_EQ(m.bases[19].team, 2);
    // The floating skull stands above the base model.
    EXPECT_GE(m.bases[19].skullspot.z, 13);
    EXPECT_EQ(m.bases[19].stealtime, 0);
}
} // namespace
