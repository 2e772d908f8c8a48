// Route following in the checker room of tools/makemaps.py: reaching the
// destination, random routes, wandering near a point, searches with retry,
// jumps near jump pads, and the stuck ladder of a bot walking into a wall.
#include "botsfixture.h"
#include "engine/map/map.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "game/protocol/protocol.h"

#include <cstdlib>

namespace
{
// The room is the cube from 256 to 768 of a world of 1024, its floor at z 256.
enum { FLOOR = 256, GRIDSTART = 320, GRIDSTEP = 64, GRIDSIZE = 7 };

struct routefollow : botsfixture
{
    playerent *bot = nullptr;
    botbrain *brain = nullptr;
    int savedmode = 0;

    static void generate()
    {
        static bool done = false;
        if(done) return;
        std::string cmd = "python3 " QM_SOURCE_DIR "/tools/makemaps.py " + botshome() + " --room";
        if(system(cmd.c_str())) abort();
        done = true;
    }
    void SetUp() override
    {
        botsfixture::SetUp();
        generate();
        ASSERT_TRUE(readmap("checkerroom"));
        wipewaypoints(true);
        clearmapentities();
        resetentcache();
        botobstacles.clear();
        savedmode = currentmode;
        gamemillis = 100000;
        physicssteps = 0;
        physicssteptime = 5;
        player1->state = CS_SPECTATOR;
        bot = newclientplayer(130);
        bot->botkind = 1;
        bot->botskill = 50;
        bot->state = CS_ALIVE;
        brain = createbotbrain(bot);
        // A grid of waypoints on the floor, linked to their four neighbours both ways.
        addgrid(grid(0, 0), GRIDSTEP, GRIDSIZE);
    }
    void TearDown() override
    {
        currentmode = savedmode;
        physicssteps = 0;
        clearotherplayers(false);
        clearmapentities();
        resetentcache();
        player1->state = CS_ALIVE;
        botsfixture::TearDown();
    }
    static vec3 grid(int i, int j) { return vec3(float(GRIDSTART + GRIDSTEP * i), float(GRIDSTART + GRIDSTEP * j), FLOOR); }
    static int gridpoint(int i, int j) { return 1 + j * GRIDSIZE + i; }
    static bool linked(int a, int b)
    {
        for(int n : linksof(a)) if(n == b) return true;
        return false;
    }
    void placebot(const vec3 &feet)
    {
        bot->position = feet + vec3(0, 0, bot->eyeheight);
        bot->resetinterp();
    }
    // A walkable route: each entry is reached from the one after it, none twice.
    void expectwalkable()
    {
        const growarray<int> &r = brain->route;
        for(int i = 0; i + 1 < r.length(); i++)
        {
            EXPECT_TRUE(linked(r[i + 1], r[i])) << r[i + 1] << " -> " << r[i];
            for(int j = i + 1; j < r.length(); j++) EXPECT_NE(r[i], r[j]);
        }
    }
};

TEST_F(routefollow, atthedestinationtheroutegoesandarandomonefollows)
{
    int dest = gridpoint(3, 3), from = gridpoint(2, 3);
    placebot(waypoints[dest].pos + vec3(2, 0, 0));
    bot->lastwaypoint = dest;
    brain->route.add(dest);
    brain->route.add(from);
    botstate &s = brain->active();
    ASSERT_TRUE(nextroutestep(bot, s));
    EXPECT_EQ(brain->goalnode, dest);
    EXPECT_EQ(brain->movepoint, waypoints[dest].pos);
    EXPECT_TRUE(brain->route.empty()) << "within 4 of the destination";

    for(int i = 0; i < 20; i++)
    {
        brain->route.shrink(0);
        ASSERT_TRUE(nextroutestep(bot, s));
        ASSERT_GE(brain->route.length(), 2);
        EXPECT_LE(brain->route.length(), 8);
        EXPECT_EQ(brain->route.last(), dest);
        int first = brain->route[brain->route.length() - 2];
        EXPECT_EQ(brain->goalnode, first);
        EXPECT_EQ(brain->movepoint, waypoints[first].pos);
        expectwalkable();
    }

    // A route whose entries all lie beyond 32 is given up for a random one.
    brain->route.shrink(0);
    brain->route.add(gridpoint(6, 6));
    brain->route.add(gridpoint(5, 6));
    placebot(waypoints[dest].pos + vec3(0, 20, 0));
    EXPECT_EQ(closestroutenode(bot), -1);
    ASSERT_TRUE(nextroutestep(bot, s));
    EXPECT_EQ(brain->route.last(), dest);
    expectwalkable();

    // Halfway along a route the bot walks on to the entry before the nearest.
    brain->route.shrink(0);
    for(int i = 6; i >= 0; i--) brain->route.add(gridpoint(i, 0));
    placebot(grid(2, 0) + vec3(10, 0, 0));
    ASSERT_TRUE(nextroutestep(bot, s));
    EXPECT_EQ(brain->goalnode, gridpoint(3, 0));
    EXPECT_EQ(brain->route.length(), 5) << "the entries behind are dropped";
    EXPECT_EQ(brain->route.last(), gridpoint(2, 0));
}

TEST_F(routefollow, randomroutesavoidrecentwaypointsuntilnothingelseisleft)
{
    // A dead end: the only way on from the corner is recent, so the second
    // attempt forgets the recent waypoints.
    int corner = gridpoint(0, 0);
    bot->lastwaypoint = corner;
    placebot(grid(0, 0));
    int recent[RECENTNODES] = { gridpoint(1, 0), gridpoint(0, 1), -1, -1, -1, -1 };
    memcpy(brain->recentnodes, recent, sizeof(recent));
    EXPECT_EQ(randomnextnode(bot, corner), -1);
    ASSERT_TRUE(randomroute(bot, brain->active(), 6));
    for(int n : brain->recentnodes) EXPECT_EQ(n, -1);
    expectwalkable();
    // Without a last waypoint there is no route.
    bot->lastwaypoint = -1;
    EXPECT_FALSE(randomroute(bot, brain->active(), 6));
}

TEST_F(routefollow, searchesretryonlyupto2)
{
    // An island nobody reaches.
    int island = addwaypoint(vec3(700, 700, 600));
    bot->lastwaypoint = gridpoint(0, 0);
    botstate &s = brain->active();
    struct { int retry, searches; } cases[] = { { 0, 3 }, { 1, 2 }, { 2, 1 } };
    for(auto &c : cases)
    {
        ushort before = routecounter;
        EXPECT_FALSE(routetonode(bot, s, island, false, c.retry));
        EXPECT_EQ(routecounter - before, c.searches) << c.retry;
    }
    // With check a route that already heads there stands without a search.
    int goal = gridpoint(6, 6);
    s.override = true;
    ASSERT_TRUE(routetonode(bot, s, goal, true, 0));
    EXPECT_FALSE(s.override);
    EXPECT_EQ(brain->route[0], goal);
    ushort before = routecounter;
    EXPECT_TRUE(routetonode(bot, s, goal, true, 0));
    EXPECT_EQ(routecounter, before);
    // A point routes to the linked waypoint nearest it.
    EXPECT_TRUE(routetopoint(bot, s, grid(4, 5) + vec3(5, 5, 0), false, 0));
    EXPECT_EQ(brain->route[0], gridpoint(4, 5));
    EXPECT_FALSE(routetopoint(bot, s, vec3(700, 700, 600), false, 0)) << "nothing linked within 64";
}

TEST_F(routefollow, nearitspointabotwandersbetweenguardandwanderdistance)
{
    vec3 point = grid(3, 3);
    placebot(point + vec3(5, 0, 0));
    bot->lastwaypoint = gridpoint(3, 3);
    botstate &s = brain->active();
    const float guard = 60, wander = 140;
    for(int i = 0; i < 10; i++)
    {
        SCOPED_TRACE(i);
        brain->route.shrink(0);
        ASSERT_TRUE(keepnear(bot, s, point, guard, wander, 1, false));
        EXPECT_TRUE(s.override);
        float d = waypoints[brain->route[0]].pos.dist(point);
        EXPECT_GT(d, guard);
        EXPECT_LT(d, wander);
        // The next run follows that route, then the bot picks again.
        int dest = brain->route[0];
        ASSERT_TRUE(keepnear(bot, s, point, guard, wander, 1, false));
        EXPECT_FALSE(s.override);
        EXPECT_EQ(brain->route[0], dest);
    }
    // Walk 0 routes to the point itself; guardpoint stands guard within guard.
    placebot(grid(0, 0));
    bot->lastwaypoint = gridpoint(0, 0);
    ASSERT_TRUE(keepnear(bot, s, point, guard, wander, 0, false));
    EXPECT_EQ(brain->route[0], gridpoint(3, 3));
    placebot(point);
    s.idle = 0;
    EXPECT_TRUE(guardpoint(bot, s, point, guard, wander, 0));
    EXPECT_EQ(s.idle, 1);
}

TEST_F(routefollow, norandomjumpnearajumppad)
{
    vec3 feet = grid(3, 3);
    placebot(feet);
    bot->airtime = 0;
    botstate &s = brain->active();
    vec3 point = feet + vec3(40, 0, 0);
    struct { float pad; bool jumps; } cases[] = { { 10, false }, { 18, false }, { 18.5f, true }, { 60, true } };
    for(auto &c : cases)
    {
        SCOPED_TRACE(c.pad);
        clearmapentities();
        int index = entitycount();
        addmapentity(false, point + vec3(0, c.pad, 0), JUMPPAD, 20, 0, 0, 0, 0, index);
        brain->nextjump = brain->nextrandomjump = gamemillis;
        bot->jumping = false;
        botjump(bot, s, point);
        EXPECT_EQ(bot->jumping, c.jumps);
        if(c.jumps)
        {
            // Skill 50 on the ground: w = 61 * 5.
            EXPECT_GE(brain->nextjump, gamemillis + 305);
            EXPECT_LT(brain->nextjump, gamemillis + 610);
            EXPECT_GE(brain->nextrandomjump, gamemillis + 305 * 25);
        }
    }
    // Before the next random jump only a climb jumps.
    clearmapentities();
    brain->nextjump = gamemillis;
    brain->nextrandomjump = gamemillis + 1000;
    bot->jumping = false;
    botjump(bot, s, point);
    EXPECT_FALSE(bot->jumping);
    botjump(bot, s, point + vec3(0, 0, 8));
    EXPECT_TRUE(bot->jumping);
    // Nothing while in the air.
    bot->jumping = false;
    bot->airtime = 50;
    brain->nextjump = brain->nextrandomjump = gamemillis;
    botjump(bot, s, point + vec3(0, 0, 8));
    EXPECT_FALSE(bot->jumping);
}

TEST_F(routefollow, ablockedbotforgetsgoalsresetsandkillsitself)
{
    // Into the wall at x 256: yaw 90 faces -x.
    currentmode = -2;
    placebot(vec3(262, 512, FLOOR));
    bot->yaw = 90;
    bot->move = 1;
    bot->physstate = PHYS_FLOOR;
    brain->states.add(botstate());
    brain->standstill = true;
    brain->lastthink = gamemillis;
    int start = gamemillis, forgotten = 0;
    bool softreset = false, fullreset = false;
    for(int frame = 1; frame <= 70 && bot->state == CS_ALIVE; frame++)
    {
        gamemillis += 100;
        physicssteps = 20;
        moveentity(*bot, 10, true);
        // A new goal each frame keeps the same-goal ladder out of the way.
        brain->goalnode = 1 + frame;
        brain->route.add(brain->goalnode);
        int front = brain->recentnodes[0];
        checkbotstuck(bot, brain->active());
        brain->lastthink = gamemillis;
        int t = gamemillis - start;
        if(brain->recentnodes[0] != front)
        {
            forgotten++;
            EXPECT_GT(t, 1000 * forgotten);
            EXPECT_LE(t, 1000 * forgotten + 200);
            EXPECT_TRUE(brain->route.empty());
        }
        if(!softreset && brain->states.length() == 1)
        {
            softreset = true;
            EXPECT_GT(t, 4000);
            EXPECT_LE(t, 4200);
            EXPECT_TRUE(brain->standstill);
        }
        if(!fullreset && !brain->standstill)
        {
            fullreset = true;
            EXPECT_GT(t, 5000);
            EXPECT_LE(t, 5200);
        }
        if(bot->state != CS_ALIVE)
        {
            EXPECT_GT(t, 6000);
            EXPECT_LE(t, 6200);
        }
    }
    EXPECT_EQ(forgotten, 3);
    EXPECT_TRUE(softreset);
    EXPECT_TRUE(fullreset);
    EXPECT_EQ(bot->state, CS_DEAD) << "killed itself";
}
} // namespace
