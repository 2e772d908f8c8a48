// The capture modes on the client: the server's base news and tallies,
// the labels, the spawn base, the ammunition asked for once per visit, the
// respawn wait and the team scores.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "foundation/random.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
enum { MODE_CAPTURE = 9, MODE_REGENCAPTURE = 10 };

// Each test gets a local player on team "good" with client number 0, capture mode, and three bases
// 200 units apart along x. Messages are packed by hand and given to clientread(), and the tests
// then look at the bases, the scores and the console. The globals the tests change most, the mode
// and the clock, are put back afterwards.
struct captureclient : testing::Test
{
    // Member initialisers run when the fixture is constructed, before SetUp() changes currentmode,
    // so these hold the values from before the test.
    int savedmode = currentmode, savedgame = gamemillis;

    void SetUp() override
    {
        createlocalplayer();
        clearsessionstate(true);
        startsession(true);
        player1->cn = 0;
        player1->playermodel = playermodel;
        copytext(player1->team, "good", sizeof(player1->team));
        currentmode = MODE_CAPTURE;
        // The packet is not handed to a peer, so it has to be destroyed here; the result may also
        // be null.
        ENetPacket *p = buildmessagepacket();
        if(p) enet_packet_destroy(p);
        capturebases.shrink(0);
        capturescores.shrink(0);
        for(int i = 0; i < 3; i++)
        {
            // The element is filled in place through the reference: the bases stand at x 100, 300
            // and 500 and hold ammunition types 1, 2 and 3.
            capturebase &b = capturebases.add();
            b.o = vec3(100 + 200 * i, 100, 50);
            b.ammospot = b.o;
            b.ammotype = 1 + i;
        }
        clearconsole();
    }
    void TearDown() override
    {
        capturebases.shrink(0);
        capturescores.shrink(0);
        currentmode = savedmode;
        gamemillis = savedgame;
        clearsessionstate(true);
    }
    static int count(const std::vector<int> &v, int x) { return int(std::count(v.begin(), v.end(), x)); }
};

TEST_F(captureclient, basenewsprintsonlychangesofowner)
{
    // The message numbers bases from 0 and the console from 1, so index 1 is reported as base 2.
    // After the index come owner, enemy, conversion progress and ammunition.
    clientread(packer().i(msg::basestatus).i(1).s("evil").s("").i(0).i(0));
    EXPECT_TRUE(printed("captured base 2"));
    clearconsole();
    // The owner is the same as before, so nothing is printed, yet the new enemy, progress and
    // stock must still be stored.
    clientread(packer().i(msg::basestatus).i(1).s("evil").s("good").i(9).i(3));
    EXPECT_TRUE(consolelines().empty());
    const capturebase &b = capturebases[1];
    EXPECT_STREQ(b.owner, "evil");
    EXPECT_STREQ(b.enemy, "good");
    EXPECT_EQ(b.converted, 9);
    EXPECT_EQ(b.ammo, 3);
    clientread(packer().i(msg::basestatus).i(1).s("").s("good").i(0).i(0));
    EXPECT_TRUE(printed("lost base 2"));
    // Numbers outside the list, and anything outside the capture modes, do nothing.
    clearconsole();
    clientread(packer().i(msg::basestatus).i(7).s("evil").s("").i(0).i(0));
    // Base 0 exists, so here the mode alone must stop the update; the empty owner at the end
    // proves that it did.
    currentmode = 0;
    clientread(packer().i(msg::basestatus).i(0).s("evil").s("").i(0).i(0));
    EXPECT_TRUE(consolelines().empty());
    EXPECT_STREQ(capturebases[0].owner, "");
}

TEST_F(captureclient, talliesandthebaselist)
{
    clientread(packer().i(msg::basetally).i(0).s("good").i(4));
    EXPECT_FALSE(printed("captured all bases"));
    // Here -1 stands where a base index would be. With the total of 10000 it brings the news of
    // all bases, which the tally of 4 for base 0 did not.
    clientread(packer().i(msg::basetally).i(-1).s("evil").i(10000));
    EXPECT_TRUE(printed("captured all bases"));
    captureclientmode &m = captureclientobject;
    EXPECT_EQ(m.teamscoreof("good"), 4);
    EXPECT_EQ(m.teamscoreof("evil"), 10000);
    // Asking for a team without a tally gives 0 and must not create an entry, because the list
    // collected below is expected to hold just two.
    EXPECT_EQ(m.teamscoreof("other"), 0);
    EXPECT_TRUE(m.hidesfrags());
    // The scoreboard's order: by base score.
    growarray<teamscoreentry> list;
    m.collectteamscores(list);
    ASSERT_EQ(list.length(), 2);
    std::sort(list.begin(), list.end(), teamscoreorder);
    EXPECT_STREQ(list[0].team, "evil");

    // The list fills the bases it names, and reads past the ones it does not.
    packer l;
    // Four entries meet a client with three bases. The fourth must still be read to its end, or
    // the tally packed behind it would be parsed from the wrong place. The loop index doubles as
    // the ammunition, so base 2 ends with 2.
    l.i(msg::baselist).i(4);
    for(int i = 0; i < 4; i++) l.i(5).s(i == 2 ? "good" : "").s("").i(0).i(i);
    l.i(msg::basetally).i(2).s("good").i(1);
    clientread(l);
    EXPECT_EQ(capturebases[0].ammotype, 5);
    EXPECT_STREQ(capturebases[2].owner, "good");
    EXPECT_EQ(capturebases[2].ammo, 2);
    // A tally replaces the earlier total: "good" goes from 4 to 1, not to 5.
    EXPECT_EQ(m.teamscoreof("good"), 1);
}

TEST_F(captureclient, labelsnamethebaseanditsteam)
{
    capturebase &b = capturebases[2];
    copytext(b.owner, "good", sizeof(b.owner));
    // The return value depends on how the named team relates to the player's team "good": own,
    // none, or another. The number passed in appears only in the text.
    EXPECT_EQ(baseinfotext(b, 3), 0x6496FF);
    EXPECT_STREQ(b.infotext, "base 3: good");
    b.owner[0] = '\0';
    EXPECT_EQ(baseinfotext(b, 3), 0x1EC850);
    EXPECT_STREQ(b.infotext, "base 3");
    copytext(b.basename, "mill", sizeof(b.basename));
    copytext(b.enemy, "evil", sizeof(b.enemy));
    // The base has no owner now, so its attacker decides both the return value and the name after
    // the colon.
    EXPECT_EQ(baseinfotext(b, 3), 0xFF4B19);
    EXPECT_STREQ(b.infotext, "mill: evil");
    // With this setting a named base shows its number in brackets as well. It is set back right
    // after the call, since the text stays in b.infotext.
    basenumbers = 1;
    baseinfotext(b, 3);
    basenumbers = 0;
    EXPECT_STREQ(b.infotext, "mill (3): evil");
}

TEST_F(captureclient, spawnbasesliebythefront)
{
    // Nothing owned by another team and nothing contested: a random start.
    copytext(capturebases[0].owner, "good", sizeof(textbuf));
    EXPECT_EQ(capturespawnbase("good", false), -1);
    copytext(capturebases[1].owner, "good", sizeof(textbuf));
    // The enemy base is at x 500, so base 1 is 200 units from it and base 0 is 400: plain capture
    // picks 1 and regen capture picks 0.
    copytext(capturebases[2].owner, "evil", sizeof(textbuf));
    // Plain capture: the calm base nearest the enemy; regen: the farthest.
    EXPECT_EQ(capturespawnbase("good", false), 1);
    EXPECT_EQ(capturespawnbase("good", true), 0);
    // Both contested: the own base nearest to the enemy all the same.
    copytext(capturebases[0].enemy, "evil", sizeof(textbuf));
    copytext(capturebases[1].enemy, "evil", sizeof(textbuf));
    EXPECT_EQ(capturespawnbase("good", false), 1);
    // Regen capture does not fall back to a contested base; -1 means that no base was chosen.
    EXPECT_EQ(capturespawnbase("good", true), -1);
    // No other team owns a base now, but the contested bases still lead to a choice, here the
    // first, instead of the -1 at the start of the test.
    capturebases[2].owner[0] = '\0';
    EXPECT_EQ(capturespawnbase("good", false), 0);
}

TEST_F(captureclient, aspawnlandsatoneofthetwostartsnearestthebase)
{
    // Base 1 is the own base by the front; of its starts, the two nearest
    // untagged ones take turns by the random number, never the third or a
    // tagged one standing closer.
    blankmap(10, true, nullptr, false);
    clearmapentities();
    copytext(capturebases[1].owner, "good", sizeof(textbuf));
    copytext(capturebases[2].owner, "evil", sizeof(textbuf));
    // Base 1 is at x 300, y 100, so the starts lie 90, 20, 10 and 15 units from it. The one at 10
    // carries a tag, which leaves the second and the fourth as the two nearest.
    struct { vec3 o; int tag; } starts[] = {
        { vec3(300, 190, 600), 0 }, { vec3(320, 100, 600), 0 }, { vec3(300, 110, 600), 1 }, { vec3(300, 85, 600), 0 },
    };
    // The blank world is solid below half its height.
    for(capturebase &b : capturebases) b.o.z = 600;
    for(auto &s : starts)
    {
        int index = mapentities().length();
        ASSERT_NE(addmapentity(false, s.o, ET_PLAYERSTART, 0, s.tag, 0, 0, 0, index), nullptr);
    }
    seedrandom(7);
    int landed[4] = { 0, 0, 0, 0 };
    for(int i = 0; i < 24; i++)
    {
        // Going back to the origin each round means that a spawn which fails to move the player
        // matches no start, and the sum of 24 below would fall short.
        player1->position = vec3(0, 0, 0);
        captureclientobject.choosespawn(player1);
        for(int s = 0; s < 4; s++)
            if(player1->position.x == starts[s].o.x && player1->position.y == starts[s].o.y) landed[s]++;
    }
    clearmapentities();
    EXPECT_GT(landed[3], 0);
    EXPECT_GT(landed[1], 0);
    EXPECT_EQ(landed[1] + landed[3], 24);
}

TEST_F(captureclient, ammunitionisaskedforoncepervisit)
{
    capturebase &b = capturebases[0];
    copytext(b.owner, "good", sizeof(b.owner));
    b.ammo = 2;
    player1->state = CS_ALIVE;
    player1->ammo[b.ammotype] = 0;
    player1->ammorefillbase = -1;
    player1->position = b.o;
    // The position is that of the eyes, so it is raised by the eye height to put the feet at the
    // base.
    player1->position.z += player1->eyeheight;
    captureclientmode &m = captureclientobject;
    // The first call sends the request and notes base 0 in ammorefillbase; the second finds the
    // note and sends nothing.
    m.touchmodeitems(player1);
    m.touchmodeitems(player1);
    EXPECT_EQ(count(flushedmessages(), msg::ammorefill), 1);
    EXPECT_EQ(player1->ammorefillbase, 0);
    // Fifty units aside is out of reach, which sets the note back to -1, so coming back counts as
    // a new visit.
    player1->position.x += 50;
    m.touchmodeitems(player1);
    EXPECT_EQ(player1->ammorefillbase, -1);
    player1->position.x -= 50;
    m.touchmodeitems(player1);
    // The count is 1 again and not 2, because flushedmessages() had already taken out the first
    // request.
    EXPECT_EQ(count(flushedmessages(), msg::ammorefill), 1);
    // Full, or in regen capture, nothing is asked for.
    player1->ammorefillbase = -1;
    player1->ammo[b.ammotype] = 30;
    m.touchmodeitems(player1);
    currentmode = MODE_REGENCAPTURE;
    // The player is empty and the note is cleared again, so only the mode can hold the request
    // back. The single count below covers this touch and the one with full ammunition.
    player1->ammo[b.ammotype] = 0;
    player1->ammorefillbase = -1;
    m.touchmodeitems(player1);
    EXPECT_EQ(count(flushedmessages(), msg::ammorefill), 0);
}

TEST_F(captureclient, therespawnwaitcountsdownfromthedeath)
{
    captureclientmode &m = captureclientobject;
    player1->lastpaintime = 10000;
    // The wait is 5000 ms from the death at 10000, given in whole seconds rounded up: at 14500
    // there are 500 ms left and at 14999 just 1 ms, and both give 1.
    struct { int now, wait; } cases[] = { { 10000, 5 }, { 14500, 1 }, { 14999, 1 }, { 15000, 0 }, { 40000, 0 } };
    for(auto &c : cases)
    {
        gamemillis = c.now;
        EXPECT_EQ(m.spawndelay(player1), c.wait) << c.now;
    }
    currentmode = MODE_REGENCAPTURE;
    // The clock still stands at 40000, where plain capture gives 0; regen capture gives -1
    // instead, so callers must tell the two apart.
    EXPECT_EQ(m.spawndelay(player1), -1);
}

TEST_F(captureclient, refillsandcarereachtheplayer)
{
    player1->ammo[GUN_SG] = 0;
    // The message names the client and the gun but no amount; the client adds what one shells
    // pickup is worth.
    clientread(packer().i(msg::ammorefill).i(0).i(GUN_SG));
    EXPECT_EQ(player1->ammo[GUN_SG], itemstatof(I_SHELLS)->add);
    // These values are final ones, not additions: health, armour, gun and that gun's ammunition.
    // The armour kind is not in the message, and the client sets it to 1.
    clientread(packer().i(msg::baseheal).i(0).i(90).i(40).i(GUN_CG).i(33));
    EXPECT_EQ(player1->health, 90);
    EXPECT_EQ(player1->armour, 40);
    EXPECT_EQ(player1->armourkind, 1);
    EXPECT_EQ(player1->ammo[GUN_CG], 33);
}
} // namespace
