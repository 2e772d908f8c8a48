// The cache of living bodies by cell: which cells list a body, and when the
// cells are rebuilt.
#include "collidefixture.h"
#include "engine/physics/physicsimpl.h"
#include "engine/script/script.h"
#include "game/client/client.h"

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
