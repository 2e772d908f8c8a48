// Bot goals and reactions: which items a bot needs and how it scores them,
// the items it looks for by health and firepower, goal choice with its
// refusals and ties, turning on an attacker, and noticing a returned item.
#include "botaifixture.h"

namespace
{
struct botgoals : botaifixture
{
    playerent *b = nullptr;
    void SetUp() override
    {
        botaifixture::SetUp();
        b = bot(130, grid(0, 0), 60);
    }
    static int item(int type, const vec3 &o, bool spawned = true)
    {
        int index = entitycount();
        worldentity *e = addmapentity(false, o, type, 0, 0, 0, 0, 0, index);
        e->spawned = spawned;
        linkentity(LINK_ADD, index, *e);
        return index;
    }
    static void arm(playerent *d, std::initializer_list<int> loaded)
    {
        for(int &a : d->ammo) a = 0;
        d->ammo[GUN_FIST] = 1;
        for(int g : loaded) d->ammo[g] = 5;
    }
    static botgoal goal(int kind, int waypoint, int target, int targetkind, float score)
    {
        botgoal g;
        g.kind = kind;
        g.waypoint = waypoint;
        g.target = target;
        g.targetkind = targetkind;
        g.score = score;
        return g;
    }
};

TEST_F(botgoals, itemneeds)
{
    struct { int type; int health, maxhealth, armour, armourkind, quad, ammo; bool need; } cases[] = {
        { I_SHELLS, 100, 100, 0, 0, 0, 29, true }, { I_SHELLS, 100, 100, 0, 0, 0, 30, false },
        { I_BULLETS, 100, 100, 0, 0, 0, 59, true }, { I_CARTRIDGES, 100, 100, 0, 0, 0, 120, false },
        { I_HEALTH, 99, 100, 0, 0, 0, 0, true }, { I_HEALTH, 100, 100, 0, 0, 0, 0, false },
        { I_BOOST, 100, 999, 0, 0, 0, 0, true }, { I_BOOST, 100, 1000, 0, 0, 0, 0, false },
        { I_GREENARMOUR, 100, 100, 0, 0, 0, 0, true }, { I_GREENARMOUR, 100, 100, 99, 1, 0, 0, true },
        { I_GREENARMOUR, 100, 100, 100, 1, 0, 0, false }, { I_GREENARMOUR, 100, 100, 99, 2, 0, 0, true },
        { I_GREENARMOUR, 100, 100, 100, 2, 0, 0, false },
        { I_YELLOWARMOUR, 100, 100, 0, 0, 0, 0, true }, { I_YELLOWARMOUR, 100, 100, 199, 2, 0, 0, true },
        { I_YELLOWARMOUR, 100, 100, 150, 1, 0, 0, true }, { I_YELLOWARMOUR, 100, 100, 200, 2, 0, 0, false },
        { I_QUAD, 100, 100, 0, 0, 29999, 0, true }, { I_QUAD, 100, 100, 0, 0, 30000, 0, false },
        { TELEPORT, 1, 100, 0, 0, 0, 0, false },
    };
    for(auto &c : cases)
    {
        b->health = c.health;
        b->maxhealth = c.maxhealth;
        b->armour = c.armour;
        b->armourkind = c.armourkind;
        b->quadleft = c.quad;
        for(int &a : b->ammo) a = c.ammo;
        EXPECT_EQ(needsitem(b, c.type), c.need) << c.type << " health " << c.health << " armour " << c.armour << "/"
                                                << c.armourkind;
    }
}

TEST_F(botgoals, itemscores)
{
    botbrain &br = *b->botbrain;
    botstate &s = br.active();
    const vec3 o = grid(0, 0) + vec3(0, 100, 0);
    const float d2 = 100 * 100;
    struct { int type, prefgun; bool firepower; int health, armour, armourkind; float divisor; } cases[] = {
        { I_ROCKETS, GUN_RL, false, 100, 0, 0, 1e8f },
        { I_SHELLS, GUN_RL, true, 100, 0, 0, 100 },
        { I_SHELLS, GUN_RL, false, 100, 0, 0, 10000 },
        { I_CARTRIDGES, GUN_RL, false, 100, 0, 0, 0 },    // only for a pistol bot
        { I_CARTRIDGES, GUN_PISTOL, false, 100, 0, 0, 1e8f },
        { I_HEALTH, GUN_RL, false, 59, 0, 0, 1000 },      // below min(skill 60, 75)
        { I_HEALTH, GUN_RL, false, 60, 0, 0, 0 },
        { I_BOOST, GUN_RL, false, 100, 0, 0, 100 },
        { I_GREENARMOUR, GUN_RL, false, 100, 0, 0, 10 },
        { I_YELLOWARMOUR, GUN_RL, false, 100, 0, 0, 100 },
        { I_YELLOWARMOUR, GUN_RL, false, 100, 80, 1, 100 },
        { I_GREENARMOUR, GUN_RL, false, 100, 49, 2, 10 }, // worn down
        { I_GREENARMOUR, GUN_RL, false, 100, 50, 2, 0 },
        { I_QUAD, GUN_RL, false, 100, 0, 0, 1000 },
    };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.type);
        clearmapentities();
        int index = item(c.type, o);
        br.prefgun = c.prefgun;
        if(c.firepower) arm(b, { GUN_CG });
        else arm(b, {});
        b->health = c.health;
        b->armour = c.armour;
        b->armourkind = c.armourkind;
        growarray<botgoal> goals;
        addentitygoal(b, *mapentities()[index], index, s, goals);
        if(!c.divisor)
        {
            EXPECT_TRUE(goals.empty());
            continue;
        }
        ASSERT_EQ(goals.length(), 1);
        EXPECT_EQ(goals[0].kind, BS_INTEREST);
        EXPECT_EQ(goals[0].targetkind, BT_ENTITY);
        EXPECT_EQ(goals[0].target, index);
        EXPECT_EQ(goals[0].waypoint, gridpoint(0, 2)) << "the linked waypoint nearest the item";
        EXPECT_FLOAT_EQ(goals[0].score, d2 / c.divisor);
    }
    // Full ammunition adds nothing.
    clearmapentities();
    int index = item(I_ROCKETS, o);
    b->ammo[GUN_RL] = 15;
    growarray<botgoal> goals;
    addentitygoal(b, *mapentities()[index], index, s, goals);
    EXPECT_TRUE(goals.empty());
}

TEST_F(botgoals, whichitemsabotgoesfor)
{
    botbrain &br = *b->botbrain;
    br.prefgun = GUN_SG;
    int health = item(I_HEALTH, grid(4, 4));
    // Skill 60: at health 20 a far health item is wanted, at 80 not.
    for(int hp : { 20, 80 })
    {
        SCOPED_TRACE(hp);
        arm(b, { GUN_CG });
        b->health = hp;
        br.states.shrink(1);
        br.route.shrink(0);
        bool found = findgoals(b, br.active());
        EXPECT_EQ(found, hp == 20);
        if(found)
        {
            EXPECT_EQ(br.active().kind, BS_INTEREST);
            EXPECT_EQ(br.active().target, health);
            EXPECT_EQ(br.route[0], gridpoint(4, 4));
        }
    }
    // A bot without firepower looks over the whole map; with it and in good
    // health only at what lies about its feet.
    clearmapentities();
    int shells = item(I_SHELLS, grid(3, 3)), hidden = item(I_SHELLS, grid(2, 2), false);
    b->health = 100;
    arm(b, { GUN_PISTOL });
    br.states.shrink(1);
    ASSERT_TRUE(findgoals(b, br.active()));
    EXPECT_EQ(br.active().target, shells);
    EXPECT_NE(br.active().target, hidden);
    arm(b, { GUN_CG });
    br.states.shrink(1);
    EXPECT_FALSE(findgoals(b, br.active()));
    // (It stands between two waypoints: the item's is not its last one.)
    b->lastwaypoint = gridpoint(1, 0);
    int nearby = item(I_SHELLS, grid(0, 0) + vec3(10, 0, 0));
    EXPECT_TRUE(findgoals(b, br.active()));
    EXPECT_EQ(br.active().target, nearby);
    // Without items in the mode nothing is looked for.
    currentmode = 3;
    br.states.shrink(1);
    arm(b, {});
    EXPECT_FALSE(findgoals(b, br.active()));
}

TEST_F(botgoals, goalchoice)
{
    botbrain &br = *b->botbrain;
    botstate &s = br.active();
    // Ties: the last goal when it is among the lowest, else the first of them.
    struct { std::vector<float> scores; int taken; } ties[] = {
        { { 2, 0, 3, 0 }, 3 }, { { 2, 0, 0, 1 }, 1 }, { { 5 }, 0 }, { { 1, 1, 1 }, 2 },
    };
    for(auto &t : ties)
    {
        growarray<botgoal> goals;
        for(size_t i = 0; i < t.scores.size(); i++) goals.add(goal(BS_INTEREST, gridpoint(int(i), 3), int(i), BT_ENTITY, t.scores[i]));
        br.states.shrink(1);
        ASSERT_TRUE(choosegoal(b, s, goals, false));
        EXPECT_EQ(br.active().target, t.taken);
        EXPECT_EQ(br.route[0], gridpoint(t.taken, 3));
    }
    // A goal that cannot be reached gives way to the next.
    int island = addwaypoint(vec3(900, 900, FLOORZ));
    growarray<botgoal> goals;
    goals.add(goal(BS_INTEREST, gridpoint(4, 4), 7, BT_ENTITY, 5));
    goals.add(goal(BS_INTEREST, island, 8, BT_ENTITY, 1));
    br.states.shrink(1);
    ASSERT_TRUE(choosegoal(b, s, goals, false));
    EXPECT_EQ(br.active().target, 7);
    EXPECT_TRUE(goals.empty());
    // Without a last waypoint nothing is taken.
    b->lastwaypoint = -1;
    goals.add(goal(BS_INTEREST, gridpoint(4, 4), 7, BT_ENTITY, 5));
    EXPECT_FALSE(choosegoal(b, s, goals, false));
}

TEST_F(botgoals, defendgoalsneedateamwithoutotherdefenders)
{
    botbrain &br = *b->botbrain;
    playerent *mate = player(2, grid(3, 3), "good");
    copytext(b->team, "good", sizeof(b->team));
    auto defend = [&](bool ignoreteam) {
        growarray<botgoal> goals;
        goals.add(goal(BS_DEFEND, mate->lastwaypoint, mate->cn, BT_PLAYER, 1));
        br.states.shrink(1);
        return choosegoal(b, br.active(), goals, ignoreteam);
    };
    // Outside team modes, and alone on its team, a bot defends nobody.
    currentmode = 0;
    EXPECT_FALSE(defend(false));
    EXPECT_TRUE(defend(true));
    currentmode = 2;
    copytext(mate->team, "evil", sizeof(mate->team));
    EXPECT_FALSE(defend(false));
    copytext(mate->team, "good", sizeof(mate->team));
    ASSERT_TRUE(defend(false));
    EXPECT_EQ(br.active().kind, BS_DEFEND);
    EXPECT_EQ(br.active().target, mate->cn);
    // A second bot leaves the mate to the first.
    playerent *other = bot(131, grid(1, 0), 60, "good");
    growarray<botgoal> goals;
    goals.add(goal(BS_DEFEND, mate->lastwaypoint, mate->cn, BT_PLAYER, 1));
    EXPECT_FALSE(choosegoal(other, other->botbrain->active(), goals, false));

    // Team-mate goals: people only unless bots are asked for, scored by distance.
    goals.shrink(0);
    arm(other, {});
    addteammategoals(other, other->botbrain->active(), goals, false);
    ASSERT_EQ(goals.length(), 1);
    EXPECT_EQ(goals[0].target, mate->cn);
    EXPECT_FLOAT_EQ(goals[0].score, other->position.squaredist(mate->position) / 100);
    goals.shrink(0);
    addteammategoals(other, other->botbrain->active(), goals, true);
    EXPECT_EQ(goals.length(), 2);
}

TEST_F(botgoals, anattackedbotturnsonitsattackerelseitsdefendersdo)
{
    currentmode = 2;
    copytext(b->team, "good", sizeof(b->team));
    playerent *enemy = player(3, grid(4, 4), "evil");
    b->currentgun = GUN_SG;
    botattacked(b, enemy);
    EXPECT_EQ(b->botbrain->enemy, enemy->cn);
    EXPECT_EQ(b->botbrain->active().kind, BS_WAIT) << "no pursuit without the fist";

    // A person is hurt: the bot defending it takes the attacker on.
    playerent *mate = player(2, grid(2, 2), "good");
    playerent *guard = bot(131, grid(1, 1), 60, "good");
    push(guard, BS_DEFEND, BT_PLAYER, mate->cn);
    botattacked(mate, enemy);
    EXPECT_EQ(guard->botbrain->enemy, enemy->cn);
    // Friendly fire turns nobody.
    guard->botbrain->enemy = -1;
    playerent *friendly = player(4, grid(3, 3), "good");
    botattacked(mate, friendly);
    EXPECT_EQ(guard->botbrain->enemy, -1);
    b->botbrain->enemy = -1;
    botattacked(b, friendly);
    EXPECT_EQ(b->botbrain->enemy, -1);
}

TEST_F(botgoals, areturneditemdrawsthebotsthatwantitnow)
{
    botbrain &br = *b->botbrain;
    br.prefgun = GUN_RL;
    arm(b, {});
    b->ammo[GUN_RL] = 5;                // one pickup's worth
    int rockets = item(I_ROCKETS, grid(4, 4)), near = item(I_ROCKETS, grid(1, 0)), armour = item(I_GREENARMOUR, grid(1, 1));
    botnoticeitem(rockets);
    ASSERT_EQ(br.states.length(), 2);
    EXPECT_EQ(br.active().kind, BS_INTEREST);
    EXPECT_EQ(br.active().target, rockets);
    // A nearer one takes its place; a farther one does not.
    botnoticeitem(near);
    EXPECT_EQ(br.active().target, near);
    botnoticeitem(rockets);
    EXPECT_EQ(br.active().target, near);
    EXPECT_EQ(br.states.length(), 2);
    // Armour is never fetched at once; more than a pickup's worth is enough.
    botnoticeitem(armour);
    EXPECT_EQ(br.states.length(), 2);
    br.states.shrink(1);
    b->ammo[GUN_RL] = 6;
    botnoticeitem(rockets);
    EXPECT_EQ(br.states.length(), 1);
    // A bot busy with the mode's objective is left alone.
    b->ammo[GUN_RL] = 0;
    push(b, BS_PURSUE, BT_AFFINITY, 0);
    botnoticeitem(rockets);
    EXPECT_EQ(br.states.length(), 2);
    EXPECT_EQ(br.active().kind, BS_PURSUE);
    // Health only when too low; out-of-range indices do nothing.
    br.states.shrink(1);
    int health = item(I_HEALTH, grid(2, 2));
    b->health = 20;
    botnoticeitem(health);
    EXPECT_EQ(br.states.length(), 1);
    b->health = 12;
    botnoticeitem(health);
    EXPECT_EQ(br.active().target, health);
    botnoticeitem(-1);
    botnoticeitem(100000);
}
} // namespace
