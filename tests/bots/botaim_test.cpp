// Targets, aiming and gun choice: where each gun aims, the aim error by
// skill, when a bot pulls the trigger, how long it keeps an enemy it lost,
// the movement keys by direction, and the fist's rush at a close enemy.
#include "botaifixture.h"
#include "engine/world/world.h"

#include <cmath>

namespace
{
struct botaim : botaifixture
{
    playerent *b = nullptr, *e = nullptr;
    void SetUp() override
    {
        botaifixture::SetUp();
        b = bot(130, grid(0, 2));
        e = player(131, grid(4, 2));
    }
    // Faces the bot exactly towards the point.
    void face(playerent *d, const vec3 &p)
    {
        anglestopoint(d->position, p, d->yaw, d->pitch);
        if(d->yaw < 0) d->yaw += 360;
    }
};

TEST_F(botaim, eachgunaimsatitsheightandtheerrorshrinkswithskill)
{
    b->botskill = 101;
    struct { int gun; float dz; } cases[] = {
        { GUN_RL, 0.2f * 1 - 0.8f * 14 },   // near the feet
        { GUN_GL, 0 },                     // the eye
        { GUN_CG, (1 - 14) * 0.5f },       // mid-body
        { GUN_FIST, (1 - 14) * 0.5f },
        { GUN_PISTOL, (1 - 14) * 0.5f },
    };
    for(auto &c : cases)
    {
        b->currentgun = c.gun;
        vec3 p = botaimpoint(b, e);
        EXPECT_EQ(p.x, e->position.x) << c.gun;
        EXPECT_FLOAT_EQ(p.z, e->position.z + c.dz) << c.gun;
    }

    // With skill the error is at most the gun's factor times the radius over
    // the skill, and it stays until its time is up.
    b->currentgun = GUN_PISTOL;
    for(int skill : { 1, 20, 80 })
    {
        b->botskill = skill;
        b->botbrain->aimjitteruntil = 0;
        float bound = 100 * e->radius / skill;
        bool moved = false;
        for(int i = 0; i < 20; i++)
        {
            b->botbrain->aimjitteruntil = 0;
            vec3 off = botaimpoint(b, e) - e->position - vec3(0, 0, (1 - 14) * 0.5f);
            for(int k = 0; k < 3; k++) EXPECT_LE(std::fabs(off[k]), bound + 0.01f) << skill;
            moved |= off.magnitude() > 0;
        }
        EXPECT_TRUE(moved) << skill;
        int until = b->botbrain->aimjitteruntil, t = skill * 10 + 100;
        EXPECT_GE(until, gamemillis + t);
        EXPECT_LT(until, gamemillis + 2 * t);
        vec3 kept = botaimpoint(b, e);
        EXPECT_EQ(botaimpoint(b, e), kept) << "the same error until " << until;
    }
}

TEST_F(botaim, firingdependsonrangeskillandaimerror)
{
    botstate &s = push(b, BS_PURSUE, BT_PLAYER, e->cn);
    face(b, e->position);
    b->botbrain->enemysince = gamemillis - 1000000;
    float far = 1e8f, near = 100 * 100;

    // Out of range: never at skill 101, on every roll at skill 1.
    b->currentgun = GUN_CG;
    b->botskill = 101;
    for(int i = 0; i < 50; i++) ASSERT_FALSE(botcanfire(b, s, e, b->yaw, b->pitch, far));
    EXPECT_TRUE(botcanfire(b, s, e, b->yaw, b->pitch, near));
    b->botskill = 1;
    for(int i = 0; i < 50; i++) ASSERT_TRUE(botcanfire(b, s, e, b->yaw, b->pitch, far));

    // A projectile gun allows a quarter of the view angles however long the
    // enemy has been taken; a hit-scan gun more and more with time.
    b->botskill = 50;
    float quarter = 0.25f * b->botbrain->viewwide;
    b->currentgun = GUN_RL;
    EXPECT_TRUE(botcanfire(b, s, e, b->yaw + quarter - 0.5f, b->pitch, near));
    EXPECT_FALSE(botcanfire(b, s, e, b->yaw + quarter + 0.5f, b->pitch, near));
    EXPECT_FALSE(botcanfire(b, s, e, b->yaw - quarter - 0.5f, b->pitch, near));
    EXPECT_FALSE(botcanfire(b, s, e, b->yaw, b->pitch + 0.25f * b->botbrain->viewnarrow + 0.5f, near));
    b->currentgun = GUN_CG;
    EXPECT_TRUE(botcanfire(b, s, e, b->yaw + 170, b->pitch, near));
    // Just after taking the enemy nothing but a straight aim fires.
    b->botbrain->enemysince = gamemillis;
    EXPECT_FALSE(botcanfire(b, s, e, b->yaw + 1, b->pitch, near));
    EXPECT_TRUE(botcanfire(b, s, e, b->yaw, b->pitch, near));
    // The fist fires whatever the angle once in range.
    b->currentgun = GUN_FIST;
    EXPECT_TRUE(botcanfire(b, s, e, b->yaw + 90, b->pitch, 10 * 10));
}

// The trigger as botdecide pulls it for an enemy in sight: within the
// gun's range (from position to position), with ammunition and the gun's
// wait over; never at a team-mate. A skill 1 bot's aim fires at any range,
// so only the gun's range holds its fist back.
TEST_F(botaim, thetriggerispulledinrangewithammoandthegunready)
{
    botbrain &br = *b->botbrain;
    struct { const char *what; int skill, gun; float dist; int ammo, sinceshot; const char *team; int result; } cases[] = {
        { "in range", 101, GUN_CG, 200, 50, 1000, "", 3 },
        { "the fist within reach", 101, GUN_FIST, 10, 1, 1000, "", 3 },
        { "a skill 1 fist within reach", 1, GUN_FIST, 10, 1, 1000, "", 3 },
        { "no ammunition", 101, GUN_CG, 200, 0, 1000, "", 2 },
        { "the gun's wait", 101, GUN_CG, 200, 50, 99, "", 2 },
        { "the wait just over", 101, GUN_CG, 200, 50, 100, "", 3 },
        { "beyond the fist's reach", 1, GUN_FIST, 30, 1, 1000, "", 2 },
        { "an enemy of the other team", 101, GUN_CG, 200, 50, 1000, "evil", 3 },
        { "a team-mate", 101, GUN_CG, 200, 50, 1000, "good", 0 },
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        currentmode = c.team[0] ? 2 : 0;
        copytext(b->team, "good", sizeof(b->team));
        copytext(e->team, c.team, sizeof(e->team));
        b->botskill = c.skill;
        br.viewwide = botviewwide(c.skill);
        br.viewnarrow = botviewnarrow(c.skill);
        br.viewdist = std::max(botviewdist(c.skill), c.dist + 100);
        br.aimjitteruntil = 0;
        for(int &a : b->ammo) a = 0;
        b->currentgun = c.gun;
        b->ammo[c.gun] = c.ammo;
        b->shotwait = 100;
        b->lastshottime = gamemillis - c.sinceshot;
        // The enemy stands ahead, taken long ago and seen just now; the bot
        // stands guard and looks straight at it.
        e->position = b->position + vec3(0, c.dist, 0);
        br.states.shrink(1);
        botstate &s = push(b, BS_PURSUE, BT_PLAYER, e->cn);
        s.idle = 1;
        br.enemy = e->cn;
        br.enemysince = gamemillis - 100000;
        br.enemyseen = gamemillis - 10;
        br.lastthink = gamemillis;
        br.aimpoint = e->position;
        face(b, e->position);
        b->attackheld = false;
        EXPECT_EQ(botdecide(b, s), c.result);
        EXPECT_EQ(b->attackheld, c.result == 3);
    }
}

TEST_F(botaim, alostenemyiskeptlongerwhilewalkingandforeverwhilestanding)
{
    botbrain &br = *b->botbrain;
    b->currentgun = GUN_SG;
    b->ammo[GUN_SG] = 10;
    // The enemy stands behind the bot, out of its view.
    e->position = b->position + vec3(0, -200, 0);
    b->yaw = 0;
    int skill = b->botskill;
    struct { int idle, since; bool kept; int result; } cases[] = {
        { 0, skill * 10 + 3000, true, 1 },       // still recent: kept, out of view
        { 0, skill * 50 + 3000, true, 0 },       // no longer recent but kept
        { 0, skill * 50 + 3001, false, 0 },      // walking: dropped
        { 1, 1000000, true, 1 },                 // standing guard: never dropped
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.since);
        br.states.shrink(1);
        botstate &s = push(b, BS_PURSUE, BT_PLAYER, e->cn);
        s.idle = c.idle;
        b->lastwaypoint = gridpoint(0, 2);
        br.route.shrink(0);
        br.enemy = e->cn;
        br.enemysince = 1;
        br.enemyseen = gamemillis - c.since;
        br.lastthink = gamemillis;
        b->yaw = 0;
        b->pitch = 0;
        br.aimpoint = b->position + vec3(0, 100, 0);
        int result = botdecide(b, s);
        EXPECT_EQ(br.standstill, c.idle == 1);
        EXPECT_EQ(br.enemy, c.kept ? e->cn : -1);
        EXPECT_EQ(result, c.kept ? c.result : 0);
    }
}

TEST_F(botaim, thekeysfollowthedirectionofthemovepoint)
{
    const int keys[8][2] = { { 1, 0 }, { 1, -1 }, { 0, -1 }, { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, 1 }, { 1, 1 } };
    botbrain &br = *b->botbrain;
    botstate &s = push(b, BS_INTEREST, BT_NODE, -1);
    // The bot stands at the middle waypoint, whose only link is the one ahead.
    int centre = gridpoint(2, 2), ahead = waypoints.length();
    b->position = grid(2, 2) + vec3(0, 0, b->eyeheight);
    e->state = CS_SPECTATOR;
    addwaypoint(vec3(0, 0, 0));
    for(int sector = 0; sector < 8; sector++)
    {
        SCOPED_TRACE(sector);
        vec3 dir;
        anglestodir(float(sector * 45 + 10), 0, 1, 0, dir);
        waypoints[ahead].pos = grid(2, 2) + dir * 40;
        memset(waypoints[centre].neighbours, 0, sizeof(waypoints[centre].neighbours));
        waypoints[centre].neighbours[0] = ushort(ahead);
        resetwaypointcache();
        b->lastwaypoint = centre;
        br.route.shrink(0);
        for(int &r : br.recentnodes) r = -1;
        br.lastthink = gamemillis;       // no time has passed: the view stays
        b->yaw = 0;
        b->pitch = 0;
        EXPECT_EQ(botdecide(b, s), 0);
        EXPECT_FALSE(br.standstill);
        EXPECT_EQ(br.goalnode, ahead);
        EXPECT_EQ(b->move, keys[sector][0]);
        EXPECT_EQ(b->strafe, keys[sector][1]);
    }
}

TEST_F(botaim, afistbotwalksstraightatanenemyinmeleereach)
{
    botbrain &br = *b->botbrain;
    b->currentgun = GUN_FIST;
    for(int &a : b->ammo) a = 0;
    b->ammo[GUN_FIST] = 1;
    // Its route leads behind it (yaw 0); the enemy stands ahead (yaw 180).
    b->position = grid(1, 2) + vec3(0, 0, b->eyeheight);
    b->lastwaypoint = gridpoint(1, 2);
    b->yaw = 180;
    for(float dist : { 12.0f, 30.0f })
    {
        SCOPED_TRACE(dist);
        e->position = b->position + vec3(0, -dist, 0);
        br.states.shrink(1);
        botstate &s = push(b, BS_PURSUE, BT_PLAYER, e->cn);
        br.route.shrink(0);
        br.route.add(gridpoint(1, 3));
        br.route.add(gridpoint(1, 2));
        br.enemy = e->cn;
        br.enemyseen = br.enemysince = gamemillis - 10;
        br.lastthink = gamemillis;
        b->yaw = 180;
        b->pitch = 0;
        br.aimpoint = e->position;
        EXPECT_GE(botdecide(b, s), 2);
        EXPECT_EQ(br.goalnode, gridpoint(1, 3));
        if(dist < 16 + 2 * b->radius)
        {
            EXPECT_EQ(b->move, 1) << "straight at the enemy";
            EXPECT_EQ(b->strafe, 0);
        }
        else
        {
            EXPECT_EQ(b->move, -1) << "along its route, looking at the enemy";
            EXPECT_EQ(b->strafe, 0);
        }
    }
}

TEST_F(botaim, gunchoice)
{
    botbrain &br = *b->botbrain;
    botstate &s = push(b, BS_PURSUE, BT_NODE, gridpoint(0, 2));
    e->state = CS_SPECTATOR;
    struct { int current, pref; std::vector<int> loaded; int enemydist, chosen; } cases[] = {
        { GUN_PISTOL, GUN_RL, { GUN_RL, GUN_PISTOL }, 0, GUN_RL },                // the preferred gun
        { GUN_PISTOL, GUN_RL, { GUN_SG, GUN_RIFLE, GUN_PISTOL }, 0, GUN_SG },     // else the order: 2, 3, 1, ...
        { GUN_PISTOL, GUN_RL, { GUN_CG, GUN_SG }, 0, GUN_CG },
        { GUN_PISTOL, -1, { GUN_GL, GUN_PISTOL }, 0, GUN_GL },
        { GUN_SG, GUN_RIFLE, { GUN_SG, GUN_CG }, 0, GUN_SG },                     // a pickup gun is kept
        { GUN_FIST, GUN_RL, {}, 0, GUN_FIST },                                    // nothing left but the fist
        { GUN_PISTOL, GUN_RL, { GUN_RL, GUN_CG }, 30, GUN_CG },                   // rockets need 40 units
        { GUN_RL, GUN_RL, { GUN_RL, GUN_GL }, 30, GUN_RL },                       // none reaches: kept
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.chosen);
        for(int &a : b->ammo) a = 0;
        b->ammo[GUN_FIST] = 1;
        for(int g : c.loaded) b->ammo[g] = 5;
        b->currentgun = c.current;
        br.prefgun = c.pref;
        br.enemy = -1;
        if(c.enemydist)
        {
            e->state = CS_ALIVE;
            e->position = b->position + vec3(float(c.enemydist), 0, 0);
            br.enemy = e->cn;
            b->botskill = 101;
        }
        choosegun(b, s);
        EXPECT_EQ(b->currentgun, c.chosen);
        e->state = CS_SPECTATOR;
        b->botskill = 50;
    }
}
} // namespace
