// Damage through armour, deaths with their frag lines and types, the dead
// state, and suicide in local and networked games.
#include "gamefixture.h"

namespace
{
// The fixture adds nothing of its own. Each test starts from gamefixture::SetUp, with player1
// alive on team good in mode 0, no intermission, and the console, message queue and sound list
// emptied.
struct damage : gamefixture {};

// Each row pins both sides of one hit, what the armour loses and what reaches the health. Kinds 0,
// 1 and 2 take a quarter, a half and three quarters of the damage, but never more than the armour
// left. With kind 2 and 40 damage, 100 armour takes 30 and lets 10 through, while 10 armour takes
// 10 and lets 30 through, so health ends at 70.
TEST_F(damage, armourabsorbsbyitskind)
{
    playerent *bob = remote(2, "bob");
    static const struct
    {
        int kind, armour, damage, armourleft, health;
    } cases[] =
    {
        // Kind 1 would take 25 of 50 but holds only 20.
        { 1, 20, 50, 0, 70 },
        { 0, 100, 40, 90, 70 },
        { 1, 100, 40, 80, 80 },
        { 2, 100, 40, 70, 90 },
        { 2, 10, 40, 0, 70 },
        { 0, 0, 40, 0, 60 },
        // Integer division: a quarter of 3 is nothing.
        { 0, 100, 3, 100, 97 },
    };
    for(const auto &c : cases)
    {
        // One bob serves all rows, so state, health and armour are set anew, or a row would start
        // from what the last hit left.
        bob->state = CS_ALIVE;
        bob->health = 100;
        bob->armourkind = c.kind;
        bob->armour = c.armour;
        // With true as the last argument the damage is applied here. With false, as in
        // reportedhitsshowonlyeffects, health stays untouched.
        damageplayer(c.damage, bob, player1, true);
        EXPECT_EQ(bob->armour, c.armourleft) << "kind " << c.kind << ", armour " << c.armour << ", damage " << c.damage;
        EXPECT_EQ(bob->health, c.health) << "kind " << c.kind << ", armour " << c.armour << ", damage " << c.damage;
    }
}

TEST_F(damage, onlylivingplayersoutsidetheintermissionarehurt)
{
    playerent *bob = remote(2, "bob");
    static const struct
    {
        int state;
        bool intermission, hurt;
    } cases[] =
    {
        { CS_ALIVE, false, true }, { CS_LAGGED, false, true }, { CS_SPAWNING, false, true },
        { CS_DEAD, false, false }, { CS_EDITING, false, false }, { CS_SPECTATOR, false, false },
        { CS_ALIVE, true, false },
    };
    for(const auto &c : cases)
    {
        bob->state = c.state;
        bob->health = 100;
        intermission = c.intermission;
        // The list is emptied for each row, because a cry left by an earlier hit would make an
        // unhurt player look hurt.
        soundreports.shrink(0);
        damageplayer(10, bob, player1, true);
        // A hurt player loses the full 10. The remote player must therefore start without armour,
        // since even kind 0 would take 2 of it and leave 92.
        EXPECT_EQ(bob->health, c.hurt ? 90 : 100) << "state " << c.state << ", intermission " << c.intermission;
        EXPECT_EQ(soundreports.empty(), !c.hurt) << "state " << c.state << ", intermission " << c.intermission;
    }
}

TEST_F(damage, reportedhitsshowonlyeffects)
{
    playerent *bob = remote(2, "bob"), *al = remote(3, "al");
    // At 60 a wrongly applied hit of 30 would show as 30 without killing bob.
    bob->health = 60;
    // The local player's own hit, reported back: nothing at all.
    damageplayer(30, bob, player1, false);
    EXPECT_EQ(bob->health, 60);
    EXPECT_TRUE(soundreports.empty());
    // Somebody else's: the health stays the message's, bob cries out where he stands.
    damageplayer(30, bob, al, false);
    EXPECT_EQ(bob->health, 60);
    ASSERT_EQ(soundreports.length(), 1);
    // The cry may be any of sounds 17 to 21, so only the bounds are checked. The local player's
    // own cry is the single sound 22.
    EXPECT_GE(soundreports[0].sound, 17);
    EXPECT_LE(soundreports[0].sound, 21);
    EXPECT_TRUE(soundreports[0].positioned);
    // Our own pain has no position; a reported death waits for the server's frag.
    soundreports.shrink(0);
    // With health already below zero, a reported hit must neither change the state nor sound. Only
    // the frag message may bring the death.
    player1->health = -5;
    damageplayer(30, player1, al, false);
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    EXPECT_TRUE(soundreports.empty());
    player1->health = 50;
    damageplayer(30, player1, al, false);
    EXPECT_EQ(sounds(), std::vector<int>{ 22 });
    EXPECT_FALSE(soundreports[0].positioned);
}

TEST_F(damage, singleplayerslowmotionkeepstheplayeralive)
{
    playerent *bob = remote(2, "bob");
    // The rule under test belongs to single player, so the mode is changed before slowmosp is set.
    // TearDown puts slowmosp back to 0.
    currentmode = -2;
    setintvar("slowmosp", 1);
    player1->health = 10;
    damageplayer(500, player1, bob, true);
    // 500 damage against 10 health would leave -490. The player is held at 1 instead, and the hit
    // is still heard.
    EXPECT_EQ(player1->health, 1);
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    EXPECT_EQ(sounds(), std::vector<int>{ 22 });
    // Others die as ever, and without slow motion so does the player.
    damageplayer(500, bob, player1, true);
    EXPECT_EQ(bob->state, int(CS_DEAD));
    setintvar("slowmosp", 0);
    // A recognisable count, so that the check of deathammo below proves the ammo was recorded at
    // death.
    player1->ammo[GUN_SG] = 7;
    damageplayer(500, player1, bob, true);
    EXPECT_EQ(player1->state, int(CS_DEAD));
    // Exactly one death, so the hit survived in slow motion was not counted.
    EXPECT_EQ(player1->deaths, 1);
    EXPECT_EQ(deathammo[GUN_SG], 7);
    EXPECT_EQ(player1->lastpaintime, gamemillis);
    EXPECT_EQ(lines().back().first, "\f2you got fragged by bob");
}

// Each row kills one victim and compares the newest console line and its type. The type is a set
// of flags: SELF when player1 takes part or follows the victim, otherwise OTHER, with TEAMKILL
// added in team modes. Team kills that involve player1 start with \f6, those among others with
// \f2. With coloured names, player1's side gets \f1 and the enemy \f3.
TEST_F(damage, fraglinesandtypes)
{
    // BOB, AL and SUE double as client numbers for remote(). LOCAL is no client number and only
    // reaches player1 as the last case of who below.
    enum { LOCAL = -1, BOB = 2, AL = 3, SUE = 4 };
    static const struct
    {
        const char *what;
        int mode, victim, actor;
        bool follow, colourtext;
        const char *line;
        int type;
    } cases[] =
    {
        { "suicide", 0, LOCAL, LOCAL, false, true, "\f2you suicided!", CON_FRAG_SELF },
        { "another's suicide", 0, BOB, BOB, false, true, "\f2bob suicided", CON_FRAG_OTHER },
        { "we die", 0, LOCAL, BOB, false, true, "\f2you got fragged by bob", CON_FRAG_SELF },
        { "we frag", 0, BOB, LOCAL, false, true, "\f2you fragged bob", CON_FRAG_SELF },
        { "two others", 0, BOB, SUE, false, true, "\f2sue fragged bob", CON_FRAG_OTHER },
        { "two others, following the victim", 0, BOB, SUE, true, true, "\f2sue fragged bob", CON_FRAG_SELF },
        { "team kill by us", 2, AL, LOCAL, false, false, "\f6you fragged a teammate (al)", CON_FRAG_SELF | CON_TEAMKILL },
        { "team kill by us, coloured", 2, AL, LOCAL, false, true,
          "\f6\fs\f1you\fr fragged a teammate (\fs\f1al\fr)", CON_FRAG_SELF | CON_TEAMKILL },
        { "team kill of us", 2, LOCAL, AL, false, false, "\f6you got fragged by a teammate (al)", CON_FRAG_SELF | CON_TEAMKILL },
        { "team kill of others", 2, BOB, SUE, false, false, "\f2sue fragged a teammate (bob)", CON_FRAG_OTHER | CON_TEAMKILL },
        { "enemies in a team mode", 2, BOB, AL, false, true, "\f2\fs\f1al\fr fragged \fs\f3bob\fr", CON_FRAG_OTHER },
        { "same team outside team modes", 0, AL, LOCAL, false, true, "\f2you fragged al", CON_FRAG_SELF },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Al shares player1's team, while bob and sue take the default team evil. In mode 2 that
        // makes two pairs of teammates, and in mode 0 the same teams must not matter.
        playerent *bob = remote(BOB, "bob"), *al = remote(AL, "al", "good"), *sue = remote(SUE, "sue");
        // The row before may have left player1 dead or spectating.
        player1->state = CS_ALIVE;
        currentmode = c.mode;
        setintvar("teamcolortext", c.colourtext);
        if(c.follow)
        {
            player1->state = CS_SPECTATOR;
            followcn = BOB;
        }
        auto who = [&](int n) -> playerent * { return n == BOB ? bob : n == AL ? al : n == SUE ? sue : player1; };
        clearconsole();
        playerkilled(who(c.victim), who(c.actor));
        // Stops the test here if nothing was printed, as back() on an empty vector is undefined.
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().back().first, c.line);
        EXPECT_EQ(lines().back().second, c.type);
        EXPECT_EQ(who(c.victim)->state, int(CS_DEAD));
        followcn = -1;
        clearotherplayers(false);
    }
    // The fixture's TearDown does not restore this setting, so it is done here for the tests that
    // follow.
    setintvar("teamcolortext", 1);
    // A monster's kill names the monster.
    playerent *bob = remote(BOB, "bob");
    clearconsole();
    playerkilled(bob, makemonster(0, 0, M_HOME, 0, 0));
    EXPECT_EQ(lines().back().first, "\f2bob got killed by an ogro!");
    EXPECT_EQ(lines().back().second, CON_FRAG_OTHER);
    clearmonsters();
}

TEST_F(damage, aneditingvictimisonlymarkeddead)
{
    playerent *bob = remote(2, "bob");
    bob->state = CS_EDITING;
    bob->savedstate = CS_ALIVE;
    bob->position = vec3(300, 300, 300);
    // The two positions differ on purpose, so their equality afterwards shows that the kill moved
    // stepposition to where bob stands.
    bob->stepposition = vec3(1, 2, 3);
    playerkilled(bob, player1);
    EXPECT_EQ(bob->state, int(CS_EDITING));
    EXPECT_EQ(bob->savedstate, int(CS_DEAD));
    EXPECT_EQ(bob->stepposition, bob->position);
    // A remote player's deaths stay as they are, while player1's own count goes up below even
    // though he is editing.
    EXPECT_EQ(bob->deaths, 0);
    player1->state = CS_EDITING;
    playerkilled(player1, bob);
    EXPECT_EQ(player1->savedstate, int(CS_DEAD));
    EXPECT_EQ(player1->deaths, 1);
    EXPECT_TRUE(lines().empty());
    EXPECT_TRUE(soundreports.empty());
    // Deaths in the intermission are ignored.
    bob->state = CS_ALIVE;
    intermission = 1;
    playerkilled(bob, player1);
    EXPECT_EQ(bob->state, int(CS_ALIVE));
    EXPECT_TRUE(lines().empty());
}

TEST_F(damage, killcommand)
{
    // Locally the player dies at once.
    currentmode = -2;
    evalint("kill");
    EXPECT_EQ(player1->state, int(CS_DEAD));
    EXPECT_EQ(lines().back().first, "\f2you suicided!");
    // The death was carried out locally, so no request may be queued. The call also empties the
    // queue for the counts that follow.
    EXPECT_EQ(queuedcount(msg::selfkill), 0);
    // Dead, nothing more happens.
    clearconsole();
    evalint("kill");
    EXPECT_TRUE(lines().empty());

    // Networked: one request per life and second, and no death until the server's frag.
    currentmode = 0;
    player1->state = CS_ALIVE;
    // Clears the mark of the last request, so the first kill below is not held back by an earlier
    // one.
    player1->lastsuicidesent = -1;
    evalint("kill");
    evalint("kill");
    EXPECT_EQ(player1->state, int(CS_ALIVE));
    EXPECT_EQ(queuedcount(msg::selfkill), 1);
    // Moves the clock to the last millisecond of the same second, from 50000 to 50999, where a
    // repeat is still refused. One more millisecond gives 51000, and a new request goes out.
    gamemillis += 999 - gamemillis % 1000;
    evalint("kill");
    // Each count empties the queue, so this one covers only the kill just tried and not the
    // request counted before it.
    EXPECT_EQ(queuedcount(msg::selfkill), 0);
    gamemillis++;
    evalint("kill");
    EXPECT_EQ(queuedcount(msg::selfkill), 1);
    // Remote players are left alone.
    playerent *bob = remote(2, "bob");
    killself(bob);
    EXPECT_EQ(bob->state, int(CS_ALIVE));
    EXPECT_EQ(queuedcount(msg::selfkill), 0);
}
} // namespace
