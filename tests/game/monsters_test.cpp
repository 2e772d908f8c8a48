// Single-player monsters under an injected game clock, in a room with the
// physics steps held at 0 unless a test moves bodies: the invasion's waves,
// a made monster's values, waking, anger and the timed decisions, the kill
// count with the end of the level, and the time score with its best score.
#include "spfixture.h"

#include <cmath>

namespace
{
enum { MODE_CLASSICSP = -3, MODE_DMSP = -2 };

struct monsters_ : spfixture
{
    static void SetUpTestSuite()
    {
        // A room of 512 inside solid rock, with a pillar of rock at x 256..320,
        // y 256..320, z 64..128.
        buildroom("world 10 solid; node 0 0 0 512 empty; node 256 256 64 64 solid");
    }
    void SetUp() override
    {
        startsp(vec3(400, 100, 100));
        player1->deaths = 0;
        setintvar("skill", 3);
        setintvar("killsendsp", 1);
        currentmode = MODE_CLASSICSP;
        clearmonsters();
    }
    void TearDown() override
    {
        currentmode = 0;
        clearmonsters();
        clearprojectiles();
        clearbouncers();
        clearmapentities();
        resetentcache();
        setintvar("skill", 3);
        setintvar("killsendsp", 1);
        physicssteps = 0;
        unseedrandom();
        gamefixture::TearDown();
    }
    // A monster of the type standing with its eye at eye, facing yaw.
    static monster *standing(int type, const vec3 &eye, int yaw, int state)
    {
        monster *m = makemonster(type, yaw, state, 0, 0);
        m->position = eye;
        m->resetinterp();
        m->physstate = PHYS_FLOOR;
        return m;
    }
    // One frame of ms: the clock moves on, then the monsters.
    static void frame(int ms)
    {
        gamemillis += ms;
        updatemonsters(ms);
    }
    static int linecount(const std::string &text)
    {
        int n = 0;
        for(auto &l : lines()) if(l.first == text) n++;
        return n;
    }
};

TEST_F(monsters_, invasionspawnsthewaves)
{
    currentmode = MODE_DMSP;
    // A dead player is never attacked: the invaders leave each other alone.
    player1->state = CS_DEAD;
    int start = gamemillis;
    clearmonsters();
    EXPECT_EQ(monstertotal, 30);
    EXPECT_EQ(spawnremain, 30);
    // Nothing for the first 10 s, then the first invader with the announcement.
    gamemillis = start + 10000;
    updatemonsters(10000);
    EXPECT_EQ(monstercount(), 0);
    frame(1);
    ASSERT_EQ(monstercount(), 1);
    EXPECT_EQ(linecount("\f2The invasion has begun!"), 1);
    EXPECT_EQ(soundcount(54), 1);
    ASSERT_FALSE(soundreports.empty());
    EXPECT_FALSE(soundreports.last().positioned);
    // Then one a second: not at the second itself, just past it.
    frame(1000);
    EXPECT_EQ(monstercount(), 1);
    frame(1);
    EXPECT_EQ(monstercount(), 2);
    for(int i = 3; i <= 30; i++)
    {
        frame(1001);
        ASSERT_EQ(monstercount(), i);
        // The invader got its own row's values back after the spawn reset.
        const monster *m = monsters.last();
        const monsterspec &t = monstertypes[m->mtype];
        EXPECT_EQ(m->currentgun, t.gun);
        EXPECT_EQ(m->health, t.health);
        EXPECT_EQ(m->ammo[t.gun], 10000);
        EXPECT_FLOAT_EQ(m->maxspeed, t.speed * 4.0f);
        EXPECT_EQ(m->state, CS_ALIVE);
        EXPECT_EQ(m->monsterstate, M_SEARCH);
    }
    frame(5000);
    EXPECT_EQ(monstercount(), 30);
    EXPECT_EQ(spawnremain, 0);
    EXPECT_EQ(linecount("\f2The invasion has begun!"), 1);
}

TEST_F(monsters_, killingallendsthelevelonlywithkillsendsp)
{
    for(int killsendsp : { 0, 1 })
    {
        SCOPED_TRACE(killsendsp);
        setintvar("killsendsp", killsendsp);
        currentmode = MODE_DMSP;
        setintvar("skill", 1);
        clearmonsters();
        gamemillis += 20000;
        for(int i = 0; i < 10; i++) frame(1001);
        ASSERT_EQ(monstercount(), 10);
        clearconsole();
        queued();
        for(monster *m : monsters) monsterpain(1000, m, player1);
        EXPECT_EQ(numkilled, 10);
        EXPECT_EQ(remaining, 0);
        EXPECT_EQ(player1->frags, 10);
        // The count from five down to one.
        for(int left = 1; left <= 9; left++)
        {
            deftextbuf(text, "\f2only %d monster(s) remaining", left);
            EXPECT_EQ(linecount(text), left <= 5 ? 1 : 0) << left;
        }
        frame(10);
        frame(10);
        EXPECT_EQ(linecount("\f2you have cleared the map!"), killsendsp);
        EXPECT_EQ(queuedcount(msg::endmission), killsendsp);
        // The command ends the level as the exit does, whatever the setting.
        evalint("endsp");
        EXPECT_EQ(linecount("\f2you reached the exit!"), 1);
        EXPECT_EQ(queuedcount(msg::endmission), 1);
        EXPECT_EQ(monstertotal, 0);
        clearconsole();
    }
}

TEST_F(monsters_, madefromthetable)
{
    monster *m = makemonster(4, 90, M_SLEEP, 100, 0);
    EXPECT_EQ(m->type, ENT_MONSTER);
    EXPECT_EQ(m->mtype, 4);
    EXPECT_FLOAT_EQ(m->radius, 4.1f * 2.4f);
    EXPECT_FLOAT_EQ(m->xradius, 4.1f * 2.4f);
    EXPECT_FLOAT_EQ(m->yradius, 4.1f * 2.4f);
    EXPECT_FLOAT_EQ(m->eyeheight, 8 * 2.4f);
    EXPECT_FLOAT_EQ(m->aboveeye, 7 * 2.4f);
    EXPECT_FLOAT_EQ(m->maxspeed, 48);
    EXPECT_EQ(m->pushweight, 210);
    EXPECT_EQ(m->health, 500);
    EXPECT_EQ(m->armour, 0);
    EXPECT_EQ(m->currentgun, GUN_RL);
    EXPECT_EQ(m->statetime, gamemillis + 100);
    EXPECT_EQ(m->monsterstate, M_SLEEP);
    EXPECT_FLOAT_EQ(m->yaw, 90);
    EXPECT_FLOAT_EQ(m->targetyaw, 90);
    EXPECT_EQ(m->enemy, player1);
    EXPECT_STREQ(m->name, "bauul");
    EXPECT_STREQ(monstername(m), "bauul");
    for(int gun = 0; gun < NUMGUNS; gun++)
    {
        EXPECT_EQ(m->ammo[gun], 10000);
        // A monster's shots do a quarter of the gun's damage.
        EXPECT_EQ(shotdamage(m, gun), guns[gun].damage / 4) << gun;
    }
    EXPECT_EQ(dynentat(players.length()), m);

    for(int bad : { 9, -1 })
    {
        clearconsole();
        monster *u = makemonster(bad, 0, M_SEARCH, 0, 1);
        EXPECT_EQ(u->mtype, 0);
        EXPECT_EQ(u->currentgun, GUN_FIREBALL);
        EXPECT_FLOAT_EQ(u->eyeheight, 8);
        deftextbuf(text, "warning: unknown monster in spawn: %d", bad);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ(lines().back().first, text);
    }
}

TEST_F(monsters_, classicmonstersfromthemap)
{
    addent(MONSTER, vec3(100, 100, 20), 45, 2, 7);
    addent(MONSTER, vec3(200, 100, 20), 0, 12, 7);
    addent(TELEPORT, vec3(300, 300, 20), 1);
    clearmonsters();
    ASSERT_EQ(monstercount(), 2);
    EXPECT_EQ(monstertotal, 2);
    EXPECT_EQ(monsters[0]->mtype, 2);
    EXPECT_EQ(monsters[0]->tag, 7);
    EXPECT_FLOAT_EQ(monsters[0]->yaw, 45);
    EXPECT_EQ(monsters[0]->monsterstate, M_SLEEP);
    EXPECT_EQ(monsters[0]->move, 0);
    EXPECT_EQ(monsters[1]->mtype, 0);
    // nummonsters: alive, not alive and all of a tag.
    monsterpain(1000, monsters[1], player1);
    EXPECT_EQ(evalint("nummonsters 7 0"), 1);
    EXPECT_EQ(evalint("nummonsters 7 1"), 1);
    EXPECT_EQ(evalint("nummonsters 7 2"), 2);
    EXPECT_EQ(evalint("nummonsters 3 2"), 0);
    // Outside the single-player modes the map's monsters stay entities.
    currentmode = 0;
    clearmonsters();
    EXPECT_EQ(monstercount(), 0);
    EXPECT_EQ(monstertotal, 0);
}

TEST_F(monsters_, turnsonanothermonsterafterloyaltyhits)
{
    // victim type, attacker type, hits it takes
    const int cases[][3] = { { 0, 0, 2 }, { 0, 1, 1 }, { 2, 2, 8 }, { 2, 0, 4 }, { 4, 4, 12 } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c[0] << " by " << c[1]);
        monster *victim = standing(c[0], vec3(100, 100, 100), 0, M_HOME);
        monster *attacker = standing(c[1], vec3(140, 100, 100), 0, M_HOME);
        for(int hit = 1; hit <= c[2]; hit++)
        {
            EXPECT_EQ(victim->enemy, player1) << hit;
            monsterpain(1, victim, attacker);
        }
        EXPECT_EQ(victim->enemy, attacker);
        // A hit from the player turns it back and calms it.
        monsterpain(1, victim, player1);
        EXPECT_EQ(victim->enemy, player1);
        EXPECT_EQ(victim->anger, 0);
        EXPECT_TRUE(monsterhurt);
        clearmonsters();
    }
}

TEST_F(monsters_, sleepingmonsterfacingawaywakesonlyclose)
{
    // The player east of the monster; the monster faces west (yaw 90).
    struct wakecase
    {
        float dist;
        bool hurt;
        bool wakes;
    };
    const wakecase cases[] = { { 31, false, true }, { 33, false, false }, { 200, false, false }, { 200, true, true } };
    for(const wakecase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dist << (c.hurt ? " hurt" : ""));
        monster *m = standing(0, vec3(100, 400, 100), 90, M_SLEEP);
        player1->position = vec3(100 + c.dist, 400, 100);
        monsterhurt = c.hurt;
        monsterhurtpos = vec3(150, 400, 100);
        soundreports.shrink(0);
        monsteraction(m, 10);
        EXPECT_EQ(m->monsterstate, c.wakes ? M_HOME : M_SLEEP);
        if(c.wakes)
        {
            EXPECT_EQ(m->move, 1);
            EXPECT_GE(m->statetime, gamemillis + 650);
            EXPECT_LE(m->statetime, gamemillis + 850);
            EXPECT_EQ(soundcount(29) + soundcount(30), 1);
        }
        clearmonsters();
    }
    // Hurt but out of sight behind the pillar: it sleeps on; beyond 128 of
    // the hurt it sleeps on too.
    monster *hidden = standing(0, vec3(200, 288, 96), 90, M_SLEEP);
    player1->position = vec3(380, 288, 96);
    monsterhurt = true;
    monsterhurtpos = hidden->position;
    monsteraction(hidden, 10);
    EXPECT_EQ(hidden->monsterstate, M_SLEEP);
    monster *far = standing(0, vec3(100, 400, 100), 90, M_SLEEP);
    player1->position = vec3(300, 400, 100);
    monsterhurtpos = vec3(100, 400 - 129, 100);
    monsteraction(far, 10);
    EXPECT_EQ(far->monsterstate, M_SLEEP);
}

TEST_F(monsters_, hurtwakessleepersinthenextframe)
{
    monster *sleeper = standing(0, vec3(100, 400, 100), 90, M_SLEEP);
    monster *victim = standing(1, vec3(150, 400, 100), 90, M_PAIN);
    victim->statetime = gamemillis + 100000;
    player1->position = vec3(300, 400, 100);
    frame(10);
    EXPECT_EQ(sleeper->monsterstate, M_SLEEP);
    monsterpain(1, victim, player1);
    frame(10);
    EXPECT_EQ(sleeper->monsterstate, M_HOME);
    // The flag is gone after the frame that saw it.
    EXPECT_FALSE(monsterhurt);
}

TEST_F(monsters_, attackchance)
{
    struct chancecase
    {
        int gun;
        float dist;
        int chance;
    };
    const chancecase cases[] = {
        { GUN_CG, 0, 1 }, { GUN_CG, 11.9f, 1 }, { GUN_CG, 12, 2 }, { GUN_CG, 60, 6 }, { GUN_CG, 1000, 6 },
        { GUN_RIFLE, 60, 6 }, { GUN_RIFLE, 1000, 84 }, { GUN_FIST, 19.9f, 2 }, { GUN_FIST, 20, 0 },
        { GUN_BITE, 25, 0 }, { GUN_BITE, 5, 1 }, { GUN_FIREBALL, 300, 6 },
    };
    for(const chancecase &c : cases) EXPECT_EQ(attackchance(c.gun, c.dist), c.chance) << c.gun << " at " << c.dist;
}

TEST_F(monsters_, delaysscaleby130percent)
{
    player1->position = vec3(100, 400, 100);
    // A hellpig (bite, rate 100) that sees the player out of reach homes again after 130 ms.
    monster *pig = standing(5, vec3(100, 440, 100), 0, M_HOME);
    pig->statetime = gamemillis - 1;
    monsteraction(pig, 10);
    EXPECT_EQ(pig->monsterstate, M_HOME);
    EXPECT_EQ(pig->statetime, gamemillis + 130);
    EXPECT_EQ(pig->move, 1);
    // A rhino (lag 70) next to the player always aims: 91 ms and up to 10 more.
    monster *rhino = standing(1, vec3(100, 405, 100), 0, M_HOME);
    rhino->statetime = gamemillis - 1;
    monsteraction(rhino, 10);
    EXPECT_EQ(rhino->monsterstate, M_AIMING);
    EXPECT_EQ(rhino->move, 0);
    EXPECT_GE(rhino->statetime, gamemillis + 91);
    EXPECT_LE(rhino->statetime, gamemillis + 101);
    EXPECT_EQ(rhino->attacktarget, player1->position);
    // When due it fires and waits 780 ms.
    gamemillis = rhino->statetime + 1;
    monsteraction(rhino, 10);
    EXPECT_EQ(rhino->monsterstate, M_ATTACKING);
    EXPECT_EQ(rhino->lastshottime, gamemillis);
    EXPECT_EQ(rhino->statetime, gamemillis + 780);
    // Pain: an ogro (pain 800) waits 1040 ms and up to 200 more.
    monster *ogro = standing(0, vec3(200, 200, 100), 0, M_HOME);
    monsterpain(10, ogro, player1);
    EXPECT_EQ(ogro->monsterstate, M_PAIN);
    EXPECT_EQ(ogro->health, 90);
    EXPECT_GE(ogro->statetime, gamemillis + 1040);
    EXPECT_LE(ogro->statetime, gamemillis + 1240);
    // Out of sight behind the pillar: it homes again in 1040 to 1540 ms.
    player1->position = vec3(380, 288, 96);
    monster *blind = standing(0, vec3(200, 288, 96), 0, M_HOME);
    blind->statetime = gamemillis - 1;
    monsteraction(blind, 10);
    EXPECT_EQ(blind->monsterstate, M_HOME);
    EXPECT_GE(blind->statetime, gamemillis + 1040);
    EXPECT_LE(blind->statetime, gamemillis + 1540);
}

TEST_F(monsters_, turnsandpitchestowardsitsenemy)
{
    player1->position = vec3(100, 400, 100);
    monster *m = standing(0, vec3(100, 300, 100), 350, M_HOME);
    m->targetyaw = 10;
    // Brought within 180 of the target, then turned by at most 0.5 a ms.
    monsteraction(m, 10);
    EXPECT_FLOAT_EQ(m->yaw, -5);
    monsteraction(m, 100);
    EXPECT_FLOAT_EQ(m->yaw, 0);
    // Right on its enemy the pitch stays.
    m->pitch = 12;
    player1->position = m->position;
    monsteraction(m, 10);
    EXPECT_FLOAT_EQ(m->pitch, 12);
    player1->position = m->position + vec3(0, 100, 100);
    monsteraction(m, 10);
    EXPECT_NEAR(m->pitch, 45, 1e-3f);
}

TEST_F(monsters_, restingmonsterskipsphysics)
{
    player1->position = vec3(400, 400, 100);
    // In the air but marked as standing, still: nothing moves it.
    monster *m = standing(0, vec3(100, 100, 300), 0, M_PAIN);
    m->statetime = gamemillis + 100000;
    m->airtime = 0;
    physicssteps = 4;
    monsteraction(m, 20);
    EXPECT_EQ(m->position, vec3(100, 100, 300));
    // A push sets it going: it falls.
    m->velocity = vec3(0, 0, 0.1f);
    monsteraction(m, 20);
    EXPECT_LT(m->position.z, 300);
    // Standing on a body that moved also wakes its physics, and forgets the body.
    monster *n = standing(0, vec3(200, 100, 300), 0, M_PAIN);
    n->statetime = gamemillis + 100000;
    monster *under = standing(1, vec3(200, 100, 270), 0, M_PAIN);
    stackcollision(n, under, vec3(0, 0, 1));
    EXPECT_EQ(n->stacked, under);
    stackcollision(n, m, vec3(1, 0, 0));
    EXPECT_EQ(n->stacked, under);
    monsteraction(n, 20);
    EXPECT_EQ(n->position, vec3(200, 100, 300));
    under->position.x += 1;
    monsteraction(n, 20);
    EXPECT_EQ(n->stacked, nullptr);
    EXPECT_LT(n->position.z, 300);
}

TEST_F(monsters_, monsterstaketeleports)
{
    addent(TELEPORT, vec3(100, 100, 10), 3);
    addent(TELEDEST, vec3(400, 400, 10), 180, 3);
    clearmonsters();
    player1->position = vec3(450, 100, 100);
    // A searching monster whose feet are within 16 of the teleport goes through it.
    monster *m = standing(0, vec3(110, 100, 10 + 8), 0, M_SEARCH);
    m->statetime = gamemillis + 100000;
    m->move = 1;
    monsteraction(m, 10);
    EXPECT_NEAR(m->position.x, 400, 8);
    EXPECT_NEAR(m->position.y, 400, 8);
    EXPECT_FLOAT_EQ(m->yaw, 180);
    // Beyond 16 it stays.
    monster *n = standing(0, vec3(117, 100, 10 + 8), 0, M_SEARCH);
    n->statetime = gamemillis + 100000;
    n->move = 1;
    monsteraction(n, 10);
    EXPECT_EQ(n->position, vec3(117, 100, 18));
}

TEST_F(monsters_, deadmonsterfallsandscriptruns)
{
    evalint("monster_dead_4 = [deadcount = (+ $deadcount 1)]; deadcount = 0");
    monster *m = standing(0, vec3(100, 100, 300), 0, M_HOME);
    m->tag = 4;
    monstertotal = 1;
    monsterkillself(m);
    EXPECT_EQ(m->state, CS_DEAD);
    EXPECT_EQ(m->lastpaintime, gamemillis);
    EXPECT_EQ(evalint("deadcount"), 1);
    EXPECT_EQ(soundcount(23), 1);
    physicssteps = 4;
    frame(20);
    EXPECT_LT(m->position.z, 300);
    evalint("monster_dead_4 = []");
}

TEST_F(monsters_, timescore)
{
    setcurmapname("spkeep");
    evalint("bestscore_spkeep = []");
    struct scorecase
    {
        int played, deaths, left, skill, accuracy;
        std::vector<std::string> lines;
    };
    const scorecase cases[] = {
        { 125000, 2, 3, 7, 80,
          { "\f2--- single player time score: ---", "\f2time taken: 125 seconds (125 simulated seconds)",
            "\f2time penalty for 2 deaths (1 minute each): 120 seconds",
            "\f2time penalty for 3 monsters remaining (10 seconds each): 30 seconds",
            "\f2time penalty for lower skill level (20 seconds each): 60 seconds",
            "\f2time penalty for missed shots (1 second each %): 20 seconds",
            "\f2TOTAL SCORE (time + time penalties): 355 seconds (best so far: 355 seconds)" } },
        // A perfect run prints only the time and the total.
        { 400000, 0, 0, 10, 100,
          { "\f2--- single player time score: ---", "\f2time taken: 400 seconds (400 simulated seconds)",
            "\f2TOTAL SCORE (time + time penalties): 400 seconds (best so far: 355 seconds)" } },
        { 90500, 0, 0, 10, 100,
          { "\f2--- single player time score: ---", "\f2time taken: 90 seconds (90 simulated seconds)",
            "\f2TOTAL SCORE (time + time penalties): 90 seconds (best so far: 90 seconds)" } },
    };
    for(const scorecase &c : cases)
    {
        clearconsole();
        matchstart = gamemillis - c.played;
        player1->deaths = c.deaths;
        remaining = c.left;
        setintvar("skill", c.skill);
        timescore(c.accuracy);
        std::vector<std::string> got;
        for(auto &l : lines())
        {
            EXPECT_EQ(l.second, CON_GAMEINFO);
            got.push_back(l.first);
        }
        EXPECT_EQ(got, c.lines);
    }
    EXPECT_STREQ(aliastext("bestscore_spkeep"), "90");
    // At half speed a minute of game time took two.
    setclientspeed(50);
    clearconsole();
    matchstart = gamemillis - 60000;
    timescore(100);
    setclientspeed(100);
    ASSERT_GE(lines().size(), 2u);
    EXPECT_EQ(lines()[1].first, "\f2time taken: 120 seconds (60 simulated seconds)");
    evalint("bestscore_spkeep = []");
    remaining = 0;
    setcurmapname("");
}
} // namespace
