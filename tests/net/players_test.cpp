// The client's player records: the table by client number, removal, the
// list of dynamic entities, the spawn loadouts of the modes, and the names
// players are shown by.
#include "netharness.h"
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/random.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Checks the client's player records through the functions that look them up, remove them, name
// them and arm them for a spawn. The records, the console and the current mode are globals, so the
// fixture makes the local player and empties the session before each test, and clears the session
// and the mode after it. A test makes records by client number, writes their fields directly and
// compares what the lookups, name functions or spawn reset then give. Messages are checked as
// whole console contents, so a line too many fails as well as a missing one.
struct playerstest : testing::Test
{
    void SetUp() override
    {
        // Has to come first, as the lines below write to player1.
        createlocalplayer();
        clearsessionstate(true);
        // The table keeps its length when players leave: start it afresh.
        playersbycn.shrink(0);
        // Leaves the local player without a number; the lookups of -1 in clientnumbertable start
        // from this.
        player1->cn = -1;
        copytext(player1->name, "me", sizeof(player1->name));
        // Comes last, so that nothing printed by the steps above ends up in a test's comparison.
        clearconsole();
    }
    void TearDown() override
    {
        // Tests set the mode directly, so it is put back here or the next test would start in it.
        currentmode = INVALIDMODE;
        clearsessionstate(true);
    }
    // The record is used without a null check, so cn must be in 0..255, the range newclientplayer
    // accepts.
    static playerent *named(int cn, const char *name)
    {
        playerent *d = newclientplayer(cn);
        copytext(d->name, name, sizeof(d->name));
        return d;
    }
    static std::vector<std::string> lines() { return consolelines(); }
};

TEST_F(playerstest, clientnumbertable)
{
    // 256 and -1 lie just outside the two ends of the range. Each is refused with one console
    // line, and the table does not grow.
    EXPECT_EQ(newclientplayer(256), nullptr);
    EXPECT_EQ(newclientplayer(-1), nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{ "\f3illegal network message (clientnum)",
                                                  "\f3illegal network message (clientnum)" }));
    EXPECT_EQ(playersbycn.length(), 0);
    playerent *last = newclientplayer(255);
    ASSERT_NE(last, nullptr);
    // The table is indexed by client number, so one record numbered 255 takes it from length 0 to
    // 256.
    EXPECT_EQ(playersbycn.length(), 256);
    EXPECT_EQ(last->cn, 255);
    // Asking again for a number in use gives the existing record, not a second one.
    EXPECT_EQ(newclientplayer(255), last);
    // A new record starts with the initial values, not a spawn's loadout.
    EXPECT_EQ(last->health, 100);
    EXPECT_EQ(last->ammo[GUN_PISTOL], 0);
    EXPECT_EQ(last->smoothstart, -1);

    // -1 is the local player only while it has no number of its own.
    EXPECT_EQ(clientplayer(-1), player1);
    // Only the field is set, yet both lookups of 3 below find player1, so no second record arises
    // for our own number.
    player1->cn = 3;
    EXPECT_EQ(clientplayer(-1), nullptr);
    EXPECT_EQ(clientplayer(3), player1);
    EXPECT_EQ(newclientplayer(3), player1);
    // 256 is past the end of the table, while 254 is inside it but holds no player; both give
    // null.
    EXPECT_EQ(clientplayer(256), nullptr);
    EXPECT_EQ(clientplayer(254), nullptr);
}

TEST_F(playerstest, leavingkeepstheorder)
{
    // The numbers are out of order on purpose: the list keeps the order of creation (2, 9, 5), not
    // that of the numbers. The local player sits at index 0, hence a count of 4.
    playerent *a = newclientplayer(2), *b = newclientplayer(9), *c = newclientplayer(5);
    EXPECT_EQ(dynentcount(), 4);
    EXPECT_EQ(dynentat(0), player1);
    clientleft(9, false);
    EXPECT_EQ(clientplayer(9), nullptr);
    // The table stays at 9 + 1 = 10 slots, while the list closes its gap and c moves from index 3
    // to 2.
    EXPECT_EQ(playersbycn.length(), 10);
    ASSERT_EQ(players.length(), 3);
    EXPECT_EQ(players[1], a);
    EXPECT_EQ(players[2], c);
    EXPECT_EQ(dynentcount(), 3);
    EXPECT_EQ(dynentat(2), c);
    EXPECT_EQ(dynentat(dynentcount()), nullptr);
    EXPECT_EQ(dynentat(-1), nullptr);
    (void)b;
    // Numbers that name nobody are no fault.
    clientleft(9, true);
    clientleft(-1, true);
    clientleft(1000, true);
    // The first leave of 9 was asked for without an announcement, and the three calls above
    // matched no player.
    EXPECT_TRUE(lines().empty());
    a->name[0] = '\0';
    copytext(c->name, "carl", sizeof(c->name));
    clearotherplayers(true);
    // Only a player with a name is announced.
    EXPECT_EQ(lines(), (std::vector<std::string>{ "\f4leave:\f7 carl" }));
    EXPECT_EQ(players.length(), 1);
    EXPECT_EQ(dynentat(1), nullptr);
}

TEST_F(playerstest, colourednames)
{
    player1->cn = 0;
    playerent *a = named(1, "twin"), *b = named(2, "twin"), *bot = named(130, "robo"), *blank = named(4, "");
    // A bot gets its number in square brackets even though nobody shares its name.
    bot->botkind = 1;
    std::string first = colouredname(a), second = colouredname(b);
    EXPECT_EQ(first, "twin \fs\f5(1)\fr");
    EXPECT_EQ(second, "twin \fs\f5(2)\fr");
    EXPECT_EQ(std::string(colouredname(bot)), "robo \fs\f5[130]\fr");
    EXPECT_EQ(std::string(colouredname(blank)), " \fs\f5(4)\fr");
    EXPECT_EQ(std::string(colouredname(player1)), "me");
    // The local player reads as the alt text; another player named so is numbered.
    EXPECT_EQ(std::string(colouredname(player1, nullptr, "", "", "you")), "you");
    copytext(a->name, "you", sizeof(a->name));
    EXPECT_EQ(std::string(colouredname(a, nullptr, "", "", "you")), "you \fs\f5(1)\fr");
    // Without the alt text nobody else is shown as "you", so the number goes; "twin" is likewise
    // down to one player since the renaming.
    EXPECT_EQ(std::string(colouredname(a, nullptr, "<", ">")), "<you>");
    EXPECT_EQ(std::string(colouredname(b, nullptr, "<", ">")), "<twin>");
    // Three results stay valid at once.
    const char *r1 = colouredname(a, nullptr, "1", ""), *r2 = colouredname(a, nullptr, "2", ""),
               *r3 = colouredname(a, nullptr, "3", "");
    // Joined only after all three calls: with a single shared buffer this would read
    // "3you3you3you".
    EXPECT_EQ(std::string(r1) + r2 + r3, "1you2you3you");

    // The name is a duplicate again until its holder leaves, so only players still present count.
    copytext(a->name, "twin", sizeof(a->name));
    clientleft(1, false);
    EXPECT_EQ(std::string(colouredname(b)), "twin");
}

TEST_F(playerstest, teammarks)
{
    copytext(player1->team, "good", sizeof(player1->team));
    playerent *friendly = named(1, "ann"), *enemy = named(2, "bob");
    copytext(friendly->team, "good", sizeof(friendly->team));
    copytext(enemy->team, "evil", sizeof(enemy->team));
    // Mode 0 is played without teams: names stay plain and the last argument is used whatever the
    // team.
    currentmode = 0;
    EXPECT_EQ(std::string(teammarkedname(enemy)), "bob");
    EXPECT_EQ(std::string(teammarkedtext("flag", "evil", "the enemy flag")), "the enemy flag");
    EXPECT_EQ(std::string(teammarkedtext("flag", "good", "the enemy flag")), "the enemy flag");
    // With teams, our side is marked \f1 and the other \f3, and teammarkedtext picks its first
    // argument for our team, its last for the other.
    currentmode = 2;
    EXPECT_EQ(std::string(teammarkedname(friendly)), "\fs\f1ann\fr");
    EXPECT_EQ(std::string(teammarkedname(enemy)), "\fs\f3bob\fr");
    EXPECT_EQ(std::string(teammarkedtext("flag", "good", "the enemy flag")), "\fs\f1flag\fr");
    EXPECT_EQ(std::string(teammarkedtext("flag", "evil", "the enemy flag")), "\fs\f3the enemy flag\fr");
}

// The loadout of each mode's row; guns 1..5 are shotgun, chaingun, rockets,
// rifle and grenades, 6 the pistol.
TEST_F(playerstest, loadouts)
{
    static const struct
    {
        const char *what;
        int mode, health, armourkind, armour, gun;
        // Indexed by gun number: the 100 in slot 4 of the "insta" row is for the rifle.
        int ammo[NUMPLAYERGUNS];
    } cases[] =
    {
        { "demo", -1, 100, 0, 0, GUN_FIST, { 1, 0, 0, 0, 0, 0, 0 } },
        { "insta", 3, 1, 0, 0, GUN_RIFLE, { 1, 0, 0, 0, 100, 0, 0 } },
        { "regen capture", 10, 100, 0, 25, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { "efficiency", 5, 100, 1, 100, GUN_CG, { 1, 20, 20, 10, 10, 20, 0 } },
        { "ctf", 11, 100, 0, 50, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { "collect", 20, 100, 0, 50, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { "dmsp", -2, 100, 0, 25, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 80 } },
        { "classicsp", -3, 100, 0, 0, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 80 } },
        { "ffa", 0, 100, 0, 25, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
        { "invalid", INVALIDMODE, 100, 0, 25, GUN_PISTOL, { 1, 0, 0, 0, 0, 1, 40 } },
    };
    playerent *d = newclientplayer(7);
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        currentmode = c.mode;
        // What the last life left is gone.
        d->armour = 77;
        // None of these leftovers equals a value expected below, so a field the reset skips shows
        // up.
        d->armourkind = 2;
        d->quadleft = 500;
        for(int &a : d->ammo) a = 9;
        d->state = CS_DEAD;
        d->attackheld = true;
        EXPECT_EQ(resetforspawn(d), d);
        EXPECT_EQ(d->health, c.health);
        EXPECT_EQ(d->armourkind, c.armourkind);
        EXPECT_EQ(d->armour, c.armour);
        EXPECT_EQ(d->currentgun, c.gun);
        EXPECT_EQ(std::vector<int>(d->ammo, d->ammo + NUMPLAYERGUNS), std::vector<int>(c.ammo, c.ammo + NUMPLAYERGUNS));
        // The table has no columns for these slots, but the loop above filled them with 9 too.
        for(int gun = NUMPLAYERGUNS; gun < NUMGUNS; gun++) EXPECT_EQ(d->ammo[gun], 0);
        EXPECT_EQ(d->quadleft, 0);
        EXPECT_FALSE(d->attackheld);
        EXPECT_EQ(d->lastspawnrequest, -1);
        // The reset leaves the state to the spawn that called it.
        EXPECT_EQ(d->state, CS_DEAD);
    }
}

// Tactics gives two different random guns with their item's amount, doubled
// and with a grenade more when the mode has no items.
TEST_F(playerstest, tacticsloadouts)
{
    static const int amount[NUMPLAYERGUNS] = { 0, 10, 20, 5, 5, 10, 0 };
    playerent *d = newclientplayer(7);
    for(int mode : { 7, 9 })
    {
        bool noitems = m_noitems(mode);
        currentmode = mode;
        bool sawgrenades = false;
        // The guns are drawn at random; a fixed seed per round makes a failure repeatable from its
        // trace.
        for(uint seed = 1; seed <= 60; seed++)
        {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " seed " << seed);
            seedrandom(seed);
            resetforspawn(d);
            EXPECT_EQ(d->armourkind, 1);
            EXPECT_EQ(d->armour, 100);
            EXPECT_EQ(d->ammo[GUN_PISTOL], 40);
            std::vector<int> guns;
            for(int gun = GUN_SG; gun <= GUN_GL; gun++)
            {
                // Without items the grenade slot holds 1 even when grenades were not drawn, so 1
                // counts as undrawn there. Drawn, it holds 10 * 2 + 1 = 21, against 10 in a mode
                // with items.
                int grenadebonus = gun == GUN_GL && noitems ? 1 : 0;
                if(d->ammo[gun] == grenadebonus) continue;
                guns.push_back(gun);
                EXPECT_EQ(d->ammo[gun], amount[gun] * (noitems ? 2 : 1) + grenadebonus);
                if(gun == GUN_GL) sawgrenades = true;
            }
            // Stops the test here on a wrong count, since the next line indexes both entries.
            ASSERT_EQ(guns.size(), 2u);
            EXPECT_TRUE(d->currentgun == guns[0] || d->currentgun == guns[1]);
        }
        // Makes sure the grenade case really came up among the 60 seeds of each mode.
        EXPECT_TRUE(sawgrenades);
    }
}
}
