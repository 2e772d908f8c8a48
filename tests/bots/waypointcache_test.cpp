// The waypoint cache: its queries against a brute force over random sets,
// the tie rule, the scanned tail and the tree's shape in the corner cases.
#include "botsfixture.h"
#include "foundation/random.h"

#include <algorithm>
#include <cmath>

namespace
{
struct waypointcache_ : botsfixture
{
    // Random waypoints in a cube of edge 1000, every fifth without links,
    // some piled on the positions of earlier ones.
    static void randomwaypoints(int n)
    {
        for(int i = 0; i < n; i++)
        {
            vec3 p = i > 10 && randomint(8) == 0
                         ? waypoints[1 + randomint(waypoints.length() - 1)].pos
                         : vec3(randomfraction() * 1000, randomfraction() * 1000, randomfraction() * 1000);
            addwaypoint(p, randomint(5) ? std::vector<int>{ 1 } : std::vector<int>{});
        }
    }
    static float bruteforcenearest(const vec3 &o, float dist, bool linkedonly)
    {
        float best = dist * dist;
        for(int i = 1; i < waypoints.length(); i++)
        {
            if(linkedonly && !waypoints[i].haslinks()) continue;
            best = std::min(best, waypoints[i].pos.squaredist(o));
        }
        return best;
    }
    static std::vector<int> bruteforcewithin(const vec3 &o, float near, float far)
    {
        std::vector<int> out;
        for(int i = 1; i < waypoints.length(); i++)
        {
            float d = waypoints[i].pos.squaredist(o);
            if(d > near * near && d < far * far) out.push_back(i);
        }
        return out;
    }
    // The nearest waypoint is the first of the closest in the order the
    // band query finds them, which is the traversal's order; the band query
    // agrees with a brute force.
    static void comparequeries(int queries)
    {
        for(int q = 0; q < queries; q++)
        {
            vec3 o(randomfraction() * 1100 - 50, randomfraction() * 1100 - 50, randomfraction() * 1100 - 50);
            // Beside a waypoint, where its duplicates tie.
            if(q % 4 == 0) o = waypoints[1 + randomint(waypoints.length() - 1)].pos + vec3(0.25f, 0, 0);
            float reach = float(8 + randomint(300));
            growarray<int> order;
            waypointswithin(o, 0, reach, order);
            for(bool linked : { false, true })
            {
                int expect = -1;
                float bestsq = reach * reach;
                for(int w : order)
                {
                    float d = waypoints[w].pos.squaredist(o);
                    if((!linked || waypoints[w].haslinks()) && d < bestsq)
                    {
                        bestsq = d;
                        expect = w;
                    }
                }
                EXPECT_EQ(nearestwaypoint(o, reach, linked), expect);
                EXPECT_EQ(bestsq, bruteforcenearest(o, reach, linked));
            }
            float near = float(randomint(100));
            growarray<int> got;
            waypointswithin(o, near, reach + near, got);
            std::vector<int> list(got.begin(), got.end());
            std::sort(list.begin(), list.end());
            EXPECT_EQ(list, bruteforcewithin(o, near, reach + near));
        }
    }
};

TEST_F(waypointcache_, randomsetsagreewithbruteforce)
{
    seedrandom(1234);
    randomwaypoints(600);
    comparequeries(200);
    // Waypoints appended after the build are found through the tail.
    EXPECT_FALSE(clearedcaches);
    randomwaypoints(150);
    comparequeries(200);
    EXPECT_EQ(cachedwaypoints, 601);
    resetwaypointcache();
    comparequeries(100);
    EXPECT_EQ(cachedwaypoints, 751);
}

// Of waypoints at the same distance the first found stays: the one in the
// tree before the tail, the lower index within the tail.
TEST_F(waypointcache_, tierule)
{
    int tree = addwaypoint(vec3(100, 100, 100), { 1 });
    addwaypoint(vec3(500, 500, 500), { 1 });
    EXPECT_EQ(nearestwaypoint(vec3(100, 100, 110), 64, false), tree);
    int tail1 = addwaypoint(vec3(100, 100, 120), { 1 });
    int tail2 = addwaypoint(vec3(100, 100, 120), { 1 });
    EXPECT_EQ(nearestwaypoint(vec3(100, 100, 110), 64, false), tree);
    EXPECT_EQ(nearestwaypoint(vec3(100, 100, 121), 64, false), tail1);
    EXPECT_NE(tail1, tail2);
    // All on one spot: the tree halves by count and a query still finds one.
    wipewaypoints(false);
    for(int i = 0; i < 40; i++) addwaypoint(vec3(300, 300, 300), { 1 });
    EXPECT_TRUE(validwaypoint(nearestwaypoint(vec3(300, 300, 301), 8, false)));
    growarray<int> all;
    waypointswithin(vec3(300, 300, 301), 0, 8, all);
    EXPECT_EQ(all.length(), 40);
    EXPECT_GT(wpcache.depth, 4);
}

TEST_F(waypointcache_, emptyandsingle)
{
    EXPECT_EQ(nearestwaypoint(vec3(0, 0, 0), 1e6f, false), -1);
    appendwaypoint(vec3(0, 0, 0), 0);
    EXPECT_EQ(nearestwaypoint(vec3(0, 0, 0), 1e6f, false), -1);
    growarray<int> none;
    waypointswithin(vec3(0, 0, 0), 0, 1e6f, none);
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(wpcache.treenodes.length(), 1);
    EXPECT_EQ(wpcache.depth, 1);

    int w = addwaypoint(vec3(50, 60, 70));
    resetwaypointcache();
    EXPECT_EQ(nearestwaypoint(vec3(50, 60, 80), 11, false), w);
    EXPECT_EQ(nearestwaypoint(vec3(50, 60, 80), 10, false), -1); // strictly closer
    ASSERT_EQ(wpcache.treenodes.length(), 1);
    const waypointnode &root = wpcache.treenodes[0];
    EXPECT_TRUE(root.leftleaf());
    EXPECT_TRUE(root.rightleaf());
    EXPECT_EQ(root.left(), int(waypointnode::EMPTYLEAF));
    EXPECT_EQ(root.right(), w);
    EXPECT_EQ(wpcache.firstindex, w);
    EXPECT_EQ(wpcache.lastindex, w);
}

TEST_F(waypointcache_, neighboursonlyandbandbounds)
{
    int unlinked = addwaypoint(vec3(100, 100, 100));
    int linked = addwaypoint(vec3(100, 100, 130), { 1 });
    EXPECT_EQ(nearestwaypoint(vec3(100, 100, 105), 64, false), unlinked);
    EXPECT_EQ(nearestwaypoint(vec3(100, 100, 105), 64, true), linked);
    EXPECT_EQ(nearestwaypoint(vec3(100, 100, 105), 20, true), -1);

    wipewaypoints(false);
    const vec3 o(400, 400, 400);
    addwaypoint(o + vec3(10, 0, 0)); // exactly near: out
    int a = addwaypoint(o + vec3(0, 11, 0));
    int b = addwaypoint(o + vec3(0, 0, -49));
    addwaypoint(o + vec3(-50, 0, 0)); // exactly far: out
    growarray<int> got;
    waypointswithin(o, 10, 50, got);
    std::vector<int> list(got.begin(), got.end());
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<int>{ a, b }));
}

// Removing waypoints resets the cache; appending does not.
TEST_F(waypointcache_, resets)
{
    addwaypoint(vec3(10, 10, 10));
    nearestwaypoint(vec3(0, 0, 0), 1, false);
    EXPECT_FALSE(clearedcaches);
    addwaypoint(vec3(20, 10, 10));
    EXPECT_FALSE(clearedcaches);
    run("clearwpcache");
    EXPECT_TRUE(clearedcaches);
    EXPECT_EQ(wpcache.depth, -1);
    EXPECT_EQ(cachedwaypoints, 0);
    nearestwaypoint(vec3(0, 0, 0), 1, false);
    run("clearwaypoints");
    EXPECT_TRUE(clearedcaches);
    EXPECT_TRUE(waypoints.empty());
}

// Every build refills the waypoints near waypoints outside the world.
TEST_F(waypointcache_, outsideavoidrefill)
{
    int outside = addwaypoint(vec3(-4, 100, 100), {}, -2);
    int near = addwaypoint(vec3(6, 100, 100));
    addwaypoint(vec3(20, 100, 100));
    nearestwaypoint(vec3(0, 0, 0), 1, false);
    ASSERT_EQ(outsideavoid.blockers.length(), 1);
    EXPECT_EQ(outsideavoid.blockers[0].owner, nullptr);
    EXPECT_FLOAT_EQ(outsideavoid.blockers[0].clearheight, 116);
    std::vector<int> list(outsideavoid.blockednodes.begin(), outsideavoid.blockednodes.end());
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (std::vector<int>{ outside, near }));
    run("clearwaypoints");
    nearestwaypoint(vec3(0, 0, 0), 1, false);
    EXPECT_TRUE(outsideavoid.blockednodes.empty());
}
} // namespace
