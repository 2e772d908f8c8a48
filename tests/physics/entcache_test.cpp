// The cache of living bodies by cell: which cells list a body, and when the
// cells are rebuilt.
#include "collidefixture.h"
#include "engine/physics/physicsimpl.h"
#include "engine/script/script.h"
#include "game/client/client.h"

#include <algorithm>
#include <random>
#include <vector>

namespace
{
bool listed(int x, int y, const physbody *d)
{
    const growarray<physbody *> &cell = entcachecell(x, y);
    return cell.find(const_cast<physbody *>(d)) >= 0;
}

struct entcache : ::testing::Test
{
    vec3 oldposition;
    float oldradius;
    void SetUp() override
    {
        ASSERT_TRUE(collisionworld("world 10"));
        createlocalplayer();
        oldposition = player1->position;
        oldradius = player1->radius;
        player1->state = CS_ALIVE;
        player1->radius = 4;
        setintvar("dynentsize", 7);
        resetentcache();
    }
    void TearDown() override
    {
        player1->position = oldposition;
        player1->radius = oldradius;
        setintvar("dynentsize", 7);
        resetentcache();
    }
};
} // namespace

TEST_F(entcache, TouchingRangesAreNotListed)
{
    // Cells of 128: the body's x range against the edge at 128.
    static const struct { float x; bool left, right; } cases[] =
    {
        { 124, true, false },  // [120, 128]: touches the edge from the left
        { 132, false, true },  // [128, 136]: touches it from the right
        { 131.5f, true, true },
        { 124.5f, true, true },
    };
    for(const auto &c : cases)
    {
        player1->position = vec3(c.x, 60, 500);
        resetentcache();
        EXPECT_EQ(listed(0, 0, player1), c.left) << c.x;
        EXPECT_EQ(listed(1, 0, player1), c.right) << c.x;
    }
    player1->position = vec3(60, 60, 500);
    player1->state = CS_DEAD;
    resetentcache();
    EXPECT_FALSE(listed(0, 0, player1)); // the dead are not listed
}

TEST_F(entcache, CellsLastAFrameAndMovedBodiesJoin)
{
    player1->position = vec3(60, 60, 500);
    ASSERT_TRUE(listed(0, 0, player1));
    ASSERT_FALSE(listed(1, 0, player1));
    // Moved within the frame: listed where it went, still where it was.
    player1->position = vec3(190, 60, 500);
    updateentcache(*player1);
    EXPECT_TRUE(listed(1, 0, player1));
    EXPECT_TRUE(listed(0, 0, player1));
    updateentcache(*player1);
    EXPECT_EQ(entcachecell(1, 0).length(), 1); // once
    resetentcache();
    EXPECT_FALSE(listed(0, 0, player1));
}

TEST_F(entcache, SizeChangeRebuildsEveryCell)
{
    player1->position = vec3(200, 60, 500);
    ASSERT_TRUE(listed(1, 0, player1));
    setintvar("dynentsize", 20);
    EXPECT_EQ(dynentsize, 12);
    // Cell (1, 0) now starts at 4096: rebuilt, without the body.
    EXPECT_FALSE(listed(1, 0, player1));
    EXPECT_TRUE(listed(0, 0, player1));
}

TEST_F(entcache, VersionWrapClearsTheCells)
{
    setentcacheversion(0);
    resetentcache();
    ASSERT_EQ(getentcacheversion(), 1u);
    player1->position = vec3(60, 60, 500);
    ASSERT_TRUE(listed(0, 0, player1));
    player1->position = vec3(900, 900, 500);
    setentcacheversion(0xFFFFFFFFu);
    resetentcache();
    EXPECT_EQ(getentcacheversion(), 1u);
    EXPECT_FALSE(listed(0, 0, player1)); // filled at version 1 before the wrap: rebuilt
}

TEST_F(entcache, NeighbouringCellsKeepTheirListsForTheFrame)
{
    // A body in each of two neighbouring cells; each cell, once filled,
    // keeps its list for the frame, however the other cells are asked for.
    playerent *other = newclientplayer(9);
    ASSERT_NE(other, nullptr);
    other->state = CS_ALIVE;
    other->position = vec3(190, 60, 500);
    player1->position = vec3(60, 190, 500);
    resetentcache();
    ASSERT_TRUE(listed(0, 1, player1));
    ASSERT_TRUE(listed(1, 0, other));
    // Moved without telling the cache: the frame's lists stay as they were.
    player1->position = vec3(60, 60, 500);
    other->position = vec3(60, 60, 500);
    EXPECT_TRUE(listed(0, 1, player1));
    EXPECT_TRUE(listed(1, 0, other));
    EXPECT_FALSE(listed(1, 0, player1));
    resetentcache();
    EXPECT_FALSE(listed(0, 1, player1));
    EXPECT_TRUE(listed(0, 0, other));
    clientleft(9, false);
}

// Whether a body of radius r at p is over the cell (x, y) of 16 units, grown
// by slack on each side.
bool overcell(const vec3 &p, float r, int x, int y, float slack)
{
    return p.x + r > x * 16 - slack && p.x - r < x * 16 + 16 + slack && p.y + r > y * 16 - slack && p.y - r < y * 16 + 16 + slack;
}

TEST_F(entcache, ListsHoldEveryBodyInTheCell)
{
    // Seeded frames of bodies, some moving (and entering the cache) between
    // requests, some dead, one at times covering a large part of the world;
    // small cells, so that cells 32 apart share a slot. Every cell asked for
    // lists each living body over it once, and nothing that was never over it
    // (a moved body enters the cells its range reaches, touching ones too).
    enum { OTHERS = 11 };
    std::vector<physbody *> bodies = { player1 };
    for(int cn = 1; cn <= OTHERS; cn++)
    {
        playerent *d = newclientplayer(cn);
        ASSERT_NE(d, nullptr);
        bodies.push_back(d);
    }
    setintvar("dynentsize", 4);
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> coord(4, 1020), step(-40, 40);
    std::uniform_int_distribution<int> cell(0, 63);
    auto clampworld = [](float f) { return std::max(4.0f, std::min(1020.0f, f)); };
    // Where each body has been this frame.
    std::vector<std::vector<vec3>> visited(bodies.size());
    for(int frame = 0; frame < 200; frame++)
    {
        for(size_t i = 0; i < bodies.size(); i++)
        {
            physbody &d = *bodies[i];
            d.state = rng() % 6 ? CS_ALIVE : CS_DEAD;
            d.radius = i == 1 && frame % 5 == 0 ? 300.0f : 4.0f;
            // Every other frame the bodies crowd together, several to a cell.
            d.position = frame % 2 ? vec3(coord(rng), coord(rng), 500) : vec3(500 + step(rng), 500 + step(rng), 500);
            visited[i].assign(1, d.position);
        }
        resetentcache();
        for(int ask = 0; ask < 40; ask++)
        {
            if(rng() % 3 == 0)
            {
                size_t i = rng() % bodies.size();
                physbody &d = *bodies[i];
                d.position = vec3(clampworld(d.position.x + step(rng)), clampworld(d.position.y + step(rng)), 500);
                visited[i].push_back(d.position);
                if(d.state == CS_ALIVE) updateentcache(d);
            }
            // Cells under the bodies, and anywhere.
            int x = cell(rng), y = cell(rng);
            if(rng() % 2)
            {
                const vec3 &p = bodies[rng() % bodies.size()]->position;
                x = int(p.x) >> 4;
                y = int(p.y) >> 4;
            }
            const growarray<physbody *> &list = entcachecell(x, y);
            SCOPED_TRACE(testing::Message() << "frame " << frame << " ask " << ask << " cell " << x << ", " << y);
            for(size_t i = 0; i < bodies.size(); i++)
            {
                const physbody &d = *bodies[i];
                int count = 0;
                for(int k = 0; k < list.length(); k++) count += list[k] == &d;
                bool wasover = false;
                for(const vec3 &p : visited[i]) wasover = wasover || overcell(p, d.radius, x, y, 1);
                int expected = d.state != CS_ALIVE ? 0 : (overcell(d.position, d.radius, x, y, 0) ? 1 : count);
                ASSERT_EQ(count, expected) << "body " << i;
                ASSERT_TRUE(count <= 1 && (!count || wasover)) << "body " << i << " listed " << count;
            }
        }
    }
    for(int cn = 1; cn <= OTHERS; cn++) clientleft(cn, false);
}
