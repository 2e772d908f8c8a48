// A bot's mind: the skill formulas, a fresh mind, the reset of a new life
// with the preferred gun by mode, and the full reset when the bot dies.
#include "botsfixture.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"

namespace
{
struct botbrains : botsfixture
{
    playerent *bot = nullptr;
    int savedmode = 0;
    void SetUp() override
    {
        botsfixture::SetUp();
        savedmode = currentmode;
        gamemillis = 50000;
        bot = newclientplayer(130);
        bot->botkind = 1;
        bot->state = CS_ALIVE;
        bot->position = vec3(500, 500, 500);
    }
    void TearDown() override
    {
        currentmode = savedmode;
        aiforcegun = -1;
        clearotherplayers(false);
        botsfixture::TearDown();
    }
};

TEST_F(botbrains, skillformulas)
{
    run("fog 4000");
    struct { int skill; float wide, narrow, dist; } cases[] = {
        { 1, 90, 67.5f, 64 },
        { 5, 90, 67.5f, 64 },          // 51.2 is raised to 64
        { 50, 90, 67.5f, 512 },
        { 60, 108, 81, 614.4f },
        { 100, 180, 135, 1024 },
        { 101, 180, 135, 4000 },
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.skill);
        EXPECT_FLOAT_EQ(botviewwide(c.skill), c.wide);
        EXPECT_FLOAT_EQ(botviewnarrow(c.skill), c.narrow);
        EXPECT_FLOAT_EQ(botviewdist(c.skill), c.dist);
    }
    // The fog limits the view below the skill's distance.
    run("fog 500");
    EXPECT_EQ(botviewdist(100), 500);
    EXPECT_EQ(botviewdist(101), 500);
    EXPECT_EQ(botviewdist(1), 64);
    run("fog 4000");

    struct { int skill, health; bool low; } health[] = {
        { 100, 2, true }, { 100, 3, false }, { 1, 27, true }, { 1, 28, false }, { 101, 0, false }, { 101, -50, false },
    };
    for(auto &h : health) EXPECT_EQ(healthtoolow(h.skill, h.health), h.low) << h.skill << " " << h.health;

    struct { int gun; float d; bool in; } ranges[] = {
        { GUN_FIST, 2, true }, { GUN_FIST, 18, true }, { GUN_FIST, 18.5f, false }, { GUN_RL, 39, false },
        { GUN_RL, 40, true }, { GUN_GL, 44, false }, { GUN_RIFLE, 2052, true }, { GUN_SG, 1029, false },
    };
    for(auto &r : ranges) EXPECT_EQ(ingunrange(r.gun, r.d * r.d), r.in) << r.gun << " " << r.d;
}

TEST_F(botbrains, enemiesandwhenabotmayshoot)
{
    playerent *other = newclientplayer(131);
    other->state = CS_ALIVE;
    copytext(bot->team, "good", sizeof(bot->team));
    struct { int mode; const char *team; int otherstate, botstate, intermission; bool enemy; } cases[] = {
        { 0, "good", CS_ALIVE, CS_ALIVE, 0, true },     // no teams in ffa
        { 2, "good", CS_ALIVE, CS_ALIVE, 0, false },    // teamplay: a teammate
        { 2, "evil", CS_ALIVE, CS_ALIVE, 0, true },
        { 0, "evil", CS_DEAD, CS_ALIVE, 0, false },
        { 0, "evil", CS_SPECTATOR, CS_ALIVE, 0, false },
        { 0, "evil", CS_ALIVE, CS_DEAD, 0, false },
        { 0, "evil", CS_ALIVE, CS_ALIVE, 1, false },
    };
    for(auto &c : cases)
    {
        currentmode = c.mode;
        copytext(other->team, c.team, sizeof(other->team));
        other->state = c.otherstate;
        bot->state = c.botstate;
        intermission = c.intermission;
        EXPECT_EQ(isbotenemy(bot, other), c.enemy) << c.mode << " " << c.team << " " << c.otherstate << " " << c.botstate;
    }
    intermission = 0;
    bot->state = CS_ALIVE;
    EXPECT_FALSE(isbotenemy(bot, bot));

    // Whether it may shoot now: the enemy within the gun's range from
    // position to position, a valid enemy, ammunition and the wait over.
    createbotbrain(bot);
    struct { const char *what; int gun; float dist; int ammo, shotwait, mode; const char *team; bool may; } shots[] = {
        { "in range", GUN_CG, 100, 3, 100, 0, "evil", true },
        { "the gun's wait", GUN_CG, 100, 3, 101, 0, "evil", false },
        { "no ammunition", GUN_CG, 100, 0, 0, 0, "evil", false },
        { "rockets too near", GUN_RL, 39, 3, 0, 0, "evil", false },
        { "rockets far enough", GUN_RL, 40, 3, 0, 0, "evil", true },
        { "beyond the fist", GUN_FIST, 18.5f, 1, 0, 0, "evil", false },
        { "beyond the shotgun", GUN_SG, 1029, 3, 0, 0, "evil", false },
        { "a team-mate", GUN_CG, 100, 3, 0, 2, "good", false },
        { "the other team", GUN_CG, 100, 3, 0, 2, "evil", true },
    };
    other->state = CS_ALIVE;
    for(auto &c : shots)
    {
        currentmode = c.mode;
        copytext(other->team, c.team, sizeof(other->team));
        other->position = bot->position + vec3(c.dist, 0, 0);
        bot->currentgun = c.gun;
        bot->ammo[c.gun] = c.ammo;
        bot->lastshottime = gamemillis - 100;
        bot->shotwait = c.shotwait;
        EXPECT_EQ(canshootnow(bot, other), c.may) << c.what;
        bot->ammo[c.gun] = 0;
    }
    currentmode = 0;
    bot->ammo[GUN_GL] = 5;
    EXPECT_FALSE(hasfirepower(bot));
    bot->ammo[GUN_GL] = 6;
    EXPECT_TRUE(hasfirepower(bot));
}

TEST_F(botbrains, statesretargetedorpushed)
{
    botbrain *b = createbotbrain(bot);
    // A wait state is not the kind asked for: a pursuit is pushed.
    botstate &p = retargetstate(*b, BS_PURSUE, BT_PLAYER, 4);
    ASSERT_EQ(b->states.length(), 2);
    EXPECT_EQ(&p, &b->active());
    EXPECT_EQ(p.millis, gamemillis);
    // The same kinds: retargeted in place, restarted.
    p.idle = 2;
    p.override = true;
    gamemillis += 100;
    retargetstate(*b, BS_PURSUE, BT_PLAYER, 7);
    ASSERT_EQ(b->states.length(), 2);
    EXPECT_EQ(b->active().target, 7);
    EXPECT_EQ(b->active().idle, 0);
    EXPECT_FALSE(b->active().override);
    EXPECT_EQ(b->active().millis, gamemillis);
    // The wandering state takes any target and keeps its kinds.
    retargetstate(*b, BS_INTEREST, BT_NODE, 12);
    ASSERT_EQ(b->states.length(), 3);
    retargetstate(*b, BS_DEFEND, BT_ENTITY, 3);
    ASSERT_EQ(b->states.length(), 3);
    EXPECT_EQ(b->active().kind, BS_INTEREST);
    EXPECT_EQ(b->active().targetkind, BT_NODE);
    EXPECT_EQ(b->active().target, 3);
}

TEST_F(botbrains, afreshmindthenewlifeandthefullreset)
{
    botbrain *b = createbotbrain(bot);
    ASSERT_TRUE(b);
    EXPECT_EQ(createbotbrain(bot), b) << "made once";
    EXPECT_EQ(b->prefgun, 6);
    EXPECT_EQ(b->nextjump, 50000);
    EXPECT_EQ(b->nextrandomjump, 55000);
    EXPECT_EQ(b->enemy, -1);
    EXPECT_EQ(b->goalnode, -1);
    ASSERT_EQ(b->states.length(), 1);
    EXPECT_EQ(b->states[0].millis, 50000);

    // The preferred gun of a new life by mode.
    struct { int mode, force; int lo, hi; } guns[] = {
        { 3, -1, GUN_RIFLE, GUN_RIFLE },   // instagib
        { 3, 2, GUN_RIFLE, GUN_RIFLE },
        { 0, 2, 2, 2 },                    // the forced gun
        { 5, -1, -1, -1 },                 // no items
        { 0, -1, 1, 5 },
    };
    for(auto &g : guns)
    {
        currentmode = g.mode;
        aiforcegun = g.force;
        for(int i = 0; i < 20; i++)
        {
            resetbotbrain(bot);
            EXPECT_GE(b->prefgun, g.lo) << g.mode;
            EXPECT_LE(b->prefgun, g.hi) << g.mode;
        }
    }

    // A new life through the spawn reader clears the route and the stack.
    b->route.add(3);
    b->states.add(botstate());
    b->goalnode = 4;
    b->blockretries = 2;
    b->standstill = true;
    gamemillis = 60000;
    resetbotonspawn(bot);
    EXPECT_TRUE(b->route.empty());
    EXPECT_EQ(b->states.length(), 1);
    EXPECT_EQ(b->goalnode, -1);
    EXPECT_EQ(b->blockretries, 0);
    EXPECT_EQ(b->nextrandomjump, 65000);
    EXPECT_EQ(b->lookpitch, 0);
    EXPECT_TRUE(b->standstill) << "kept by a new life";

    // Dying resets it fully.
    b->route.add(3);
    b->cautious = true;
    b->wipestates = true;
    botkilled(bot, bot);
    EXPECT_TRUE(b->route.empty());
    EXPECT_FALSE(b->standstill);
    EXPECT_FALSE(b->cautious);
    EXPECT_FALSE(b->wipestates);

    freebotbrain(bot);
    EXPECT_EQ(bot->botbrain, nullptr);
    // A player without a mind is left alone.
    resetbotonspawn(bot);
    botkilled(bot, bot);
}
} // namespace
