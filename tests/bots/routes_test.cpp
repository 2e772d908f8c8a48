// Obstacle sets and route search over small graphs.
#include "botsfixture.h"
#include "collisionworld.h"
#include "engine/physics/physics.h"

#include <algorithm>

namespace
{
struct routes_ : botsfixture
{
    obstacleset obstacles;
    growarray<int> route;
    botbrain brain;
    playerent *other = nullptr;

    void SetUp() override
    {
        botsfixture::SetUp();
        routecounter = 1;
        player1->position = vec3(500, 500, 100);
        player1->botbrain = &brain;
        other = newclientplayer(2);
    }
    void TearDown() override
    {
        player1->botbrain = nullptr;
        clearotherplayers(false);
        botsfixture::TearDown();
    }
    std::vector<int> routelist() const { return std::vector<int>(route.begin(), route.end()); }
    // A row of waypoints 100 apart along x from (100, 100, 100), linked both
    // ways; returns the first index.
    static int row(int n)
    {
        int first = addwaypoint(vec3(100, 100, 100));
        for(int i = 1; i < n; i++)
        {
            int w = addwaypoint(vec3(100 + 100 * i, 100, 100));
            link(w - 1, w);
        }
        return first;
    }
};

TEST_F(routes_, blockersgroupbyrunsofowners)
{
    obstacles.add(5, player1, 10);
    obstacles.add(6, player1, 20);
    obstacles.add(7, other, 30);
    obstacles.add(8, player1, 40);
    ASSERT_EQ(obstacles.blockers.length(), 3);
    EXPECT_EQ(obstacles.blockers[0].count, 2);
    EXPECT_EQ(obstacles.blockers[0].clearheight, 10);
    EXPECT_EQ(obstacles.blockers[1].owner, other);
    EXPECT_EQ(obstacles.blockers[2].count, 1);
    EXPECT_EQ(obstacles.blockers[2].clearheight, 40);
    EXPECT_EQ(std::vector<int>(obstacles.blockednodes.begin(), obstacles.blockednodes.end()),
              (std::vector<int>{ 5, 6, 7, 8 }));
    EXPECT_TRUE(obstacles.blockedbyother(5, other));
    EXPECT_FALSE(obstacles.blockedbyother(5, player1));
    obstacles.clear();
    EXPECT_TRUE(obstacles.blockers.empty() && obstacles.blockednodes.empty());
}

// avoidwaypointsnear takes the waypoints strictly inside the radius.
TEST_F(routes_, avoidingnearapoint)
{
    int a = addwaypoint(vec3(100, 100, 100));
    addwaypoint(vec3(110, 100, 100)); // exactly at the radius
    int c = addwaypoint(vec3(100, 109, 100));
    avoidwaypointsnear(obstacles, other, 150, vec3(100, 100, 100), 10);
    std::vector<int> got(obstacles.blockednodes.begin(), obstacles.blockednodes.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{ a, c }));
    ASSERT_EQ(obstacles.blockers.length(), 1);
    EXPECT_EQ(obstacles.blockers[0].count, 2);
}

TEST_F(routes_, remappingablockedwaypoint)
{
    int n = addwaypoint(vec3(300, 300, 64), { 1 });
    const vec3 start(300, 300, 64);
    struct
    {
        const char *what;
        const physbody *owner;
        float clearheight;
        int result, retried;
    } cases[] = {
        { "own blocker", player1, 80, n, n },
        { "too high to climb", other, 132, -1, n },
        { "cannot be passed over", other, -1, -1, n },
        { "lifted over it", other, 80, n, n },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        obstacles.clear();
        obstacles.add(n, c.owner, c.clearheight);
        vec3 target = start;
        EXPECT_EQ(remapavoided(obstacles, player1, n, target, false), c.result);
        if(c.result >= 0 && c.owner != player1) EXPECT_EQ(target, vec3(300, 300, c.clearheight));
        else EXPECT_EQ(target, start);
        target = start;
        EXPECT_EQ(remapavoided(obstacles, player1, n, target, true), c.retried);
    }
    EXPECT_EQ(player1->position, vec3(500, 500, 100));

    // A waypoint above the blocker is used unless another owner blocks it too.
    obstacles.clear();
    obstacles.add(n, other, 80);
    int above = addwaypoint(vec3(310, 300, 90), { n });
    vec3 target = start;
    EXPECT_EQ(remapavoided(obstacles, player1, n, target, false), above);
    EXPECT_EQ(target, waypoints[above].pos);
    obstacles.add(above, player1, 80);
    EXPECT_EQ(remapavoided(obstacles, player1, n, target, false), above);
    obstacles.add(above, nullptr, 80);
    target = start;
    EXPECT_EQ(remapavoided(obstacles, player1, n, target, false), -1);
    EXPECT_EQ(target, start);
}

// Without a waypoint above, the player must fit on top of the blocker: here
// a ceiling at 128 is in the way of its head.
TEST_F(routes_, remappingintoawall)
{
    ASSERT_TRUE(worldbuilt("node 256 256 128 64 solid"));
    markcollisionfaces();
    resetclipcache();
    int n = addwaypoint(vec3(300, 300, 40), { 1 });
    obstacles.add(n, other, 115); // its top would reach 2 into the ceiling
    vec3 target(300, 300, 40);
    EXPECT_EQ(remapavoided(obstacles, player1, n, target, false), -1);
    EXPECT_EQ(target, vec3(300, 300, 40));
    obstacles.clear();
    obstacles.add(n, other, 110);
    EXPECT_EQ(remapavoided(obstacles, player1, n, target, false), n);
    EXPECT_EQ(target, vec3(300, 300, 110));
}

TEST_F(routes_, invalidargumentsrefused)
{
    std::vector<int> untouched = { 99 };
    auto check = [&](const char *what, int start, int goal) {
        SCOPED_TRACE(what);
        route.shrink(0);
        route.add(99);
        ushort counter = routecounter;
        EXPECT_FALSE(findroute(player1, start, goal, route, obstacles, 2));
        EXPECT_EQ(routelist(), untouched);
        EXPECT_EQ(routecounter, counter);
    };
    check("empty list", 1, 2);
    int a = row(3);
    int lonely = addwaypoint(vec3(900, 900, 100));
    check("start 0", 0, a + 1);
    check("goal beyond the list", a, waypoints.length());
    check("negative", -1, a);
    check("start is goal", a, a);
    check("start without links", lonely, a);
}

TEST_F(routes_, goalaneighbour)
{
    int a = row(3);
    waypoints[a].neighbours[1] = 999; // beyond the list: ignored
    EXPECT_TRUE(findroute(nullptr, a, a + 1, route, obstacles, 0));
    EXPECT_EQ(routelist(), (std::vector<int>{ a + 1, a }));
    EXPECT_TRUE(findroute(nullptr, a + 2, a, route, obstacles, 0));
    EXPECT_EQ(routelist(), (std::vector<int>{ a, a + 1, a + 2 }));
    EXPECT_EQ(routecounter, 3);
}

// The search ends on first reaching the goal: here through the waypoint
// with the lower score, although the other way costs less.
TEST_F(routes_, firstreachends)
{
    int s = addwaypoint(vec3(100, 100, 100));
    int x = addwaypoint(vec3(100, 100, 110));
    int y = addwaypoint(vec3(140, 100, 130));
    int g = addwaypoint(vec3(150, 100, 100), {}, 10);
    link(s, x);
    link(s, y);
    link(x, g);
    link(y, g);
    EXPECT_TRUE(findroute(nullptr, s, g, route, obstacles, 0));
    EXPECT_EQ(routelist(), (std::vector<int>{ g, x, s }));
}

// A goal among the bot's recent waypoints cannot be reached at retry levels
// 0 and 1: the route ends at the reached waypoint nearest it within 64.
TEST_F(routes_, recentgoal)
{
    int a = row(4);
    int goal = a + 3;
    int nearby = addwaypoint(waypoints[goal].pos + vec3(0, 40, 0));
    link(a + 2, nearby);
    link(nearby, goal);
    brain.recentnodes[2] = goal;
    brain.recentnodes[3] = a; // the start is spared
    for(int retry : { 0, 1 })
    {
        EXPECT_TRUE(findroute(player1, a, goal, route, obstacles, retry));
        EXPECT_EQ(routelist(), (std::vector<int>{ nearby, a + 2, a + 1, a }));
    }
    EXPECT_TRUE(findroute(player1, a, goal, route, obstacles, 2));
    EXPECT_EQ(routelist(), (std::vector<int>{ goal, a + 2, a + 1, a }));
    // Without anything within 64 of the goal, nothing is stored.
    waypoints[nearby].pos.y += 30;
    route.shrink(0);
    route.add(7);
    EXPECT_FALSE(findroute(player1, a, goal, route, obstacles, 0));
    EXPECT_TRUE(route.empty());
}

// Waypoints other players block are avoided at retry level 0 only; those
// next to the start or the goal stay usable.
TEST_F(routes_, obstacles)
{
    int a = row(5);
    int detour = addwaypoint(vec3(300, 250, 100));
    link(a + 1, detour);
    link(detour, a + 3);
    obstacles.add(a + 2, other, 200);
    obstacles.add(a + 1, other, 200); // next to the start
    obstacles.add(a + 3, nullptr, 200); // next to the goal
    EXPECT_TRUE(findroute(player1, a, a + 4, route, obstacles, 0));
    EXPECT_EQ(routelist(), (std::vector<int>{ a + 4, a + 3, detour, a + 1, a }));
    EXPECT_TRUE(findroute(player1, a, a + 4, route, obstacles, 1));
    EXPECT_EQ(routelist(), (std::vector<int>{ a + 4, a + 3, a + 2, a + 1, a }));
    // The player's own blockers never exclude, nor does a search for no player.
    obstacles.clear();
    obstacles.add(a + 2, player1, 200);
    EXPECT_TRUE(findroute(player1, a, a + 4, route, obstacles, 0));
    EXPECT_EQ(route.length(), 5);
    obstacles.add(a + 2, other, 200);
    EXPECT_TRUE(findroute(nullptr, a, a + 4, route, obstacles, 0));
    EXPECT_EQ(route.length(), 5);
}

// The counter wraps to 0 after 65535 searches; the next search first clears
// every stamp, so stale stamps never read as this search's.
TEST_F(routes_, counterwraps)
{
    int a = row(3);
    routecounter = 65535;
    EXPECT_TRUE(findroute(nullptr, a, a + 2, route, obstacles, 0));
    EXPECT_EQ(routecounter, 0);
    // The middle waypoint looks closed in search 1.
    waypoints[a + 1].searchstamp = 1;
    waypoints[a + 1].pathcost = -1;
    EXPECT_TRUE(findroute(nullptr, a, a + 2, route, obstacles, 0));
    EXPECT_EQ(routelist(), (std::vector<int>{ a + 2, a + 1, a }));
    EXPECT_EQ(routecounter, 2);
}
} // namespace
