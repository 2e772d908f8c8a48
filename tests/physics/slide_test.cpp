// Sliding, stepping and floors: climbing ledges, walking down steps, sliding
// along walls, landing, and refreshing the floor of a placed body.
#include "collidefixture.h"
#include "engine/physics/physics.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
const float GROUNDZ = 512;

// Ground up to z 512, and a ledge across x 288..320 from y 320 to 352 of
// the given height (its nodes are 8 units: height in whole units 1..8).
const char *groundworld = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid";

std::string ledgeworld(int height)
{
    std::string w = groundworld;
    for(int x = 288; x < 320; x += 8)
        for(int y = 320; y < 352; y += 8)
            w += "; node " + std::to_string(x) + " " + std::to_string(y) + " 512 8 solid push 5 " + std::to_string(8 - height);
    return w;
}

physbody standing(float x, float y, float floorz)
{
    physbody b;
    b.position = vec3(x, y, floorz + b.eyeheight);
    b.physstate = PHYS_FLOOR;
    b.resetinterp();
    return b;
}

// Runs steps of 5 ms, each as a frame of its own; counts the steps that
// ended in each state. The body cache forgets the body after each step (it
// lives on the test's stack).
void walk(physbody &b, int n, int *states = nullptr)
{
    for(int i = 0; i < n; i++)
    {
        resetentcache();
        moveentitystep(b, 10, false, 5);
        resetentcache();
        if(states) states[b.physstate]++;
    }
}
} // namespace

TEST(Sliding, LedgeClimbedUpToStepHeight)
{
    static const struct { int height; bool climbed; } cases[] = { { 4, true }, { 5, false } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ledge " << c.height);
        ASSERT_TRUE(collisionworld(ledgeworld(c.height).c_str()));
        physbody b = standing(304, 300, GROUNDZ);
        b.move = 1; // yaw 0: toward +y, into the ledge
        // Until well onto the ledge, or 1 s.
        int states[8] = {};
        for(int i = 0; i < 200 && b.position.y < 336; i++) walk(b, 1, states);
        if(c.climbed)
        {
            EXPECT_GT(states[PHYS_STEP_UP], 0);
            EXPECT_EQ(b.physstate, PHYS_FLOOR);
            EXPECT_NEAR(b.position.z, GROUNDZ + c.height + b.eyeheight, 0.2f);
            EXPECT_GE(b.position.y, 336);
        }
        else
        {
            EXPECT_EQ(states[PHYS_STEP_UP], 0);
            EXPECT_NEAR(b.position.z, GROUNDZ + b.eyeheight, 0.2f);
            EXPECT_LT(b.position.y, 320 - b.radius + 0.5f);
            EXPECT_TRUE(b.blocked);
        }
    }
}

TEST(Sliding, WalkingDownAStepWithAKeyHeld)
{
    ASSERT_TRUE(collisionworld(ledgeworld(4).c_str()));
    for(int key : { 1, 0 })
    {
        SCOPED_TRACE(testing::Message() << "key " << key);
        // On the ledge, walking off its far edge at y 352 onto the ground 4 below.
        physbody b = standing(304, 336, GROUNDZ + 4);
        walk(b, 20);
        ASSERT_EQ(b.physstate, PHYS_FLOOR);
        b.move = int8_t(key);
        b.velocity = vec3(0, 130, 0);
        int states[8] = {};
        for(int i = 0; i < 200 && b.position.y < 400; i++)
        {
            if(!key) b.velocity.y = 130; // pushed on without a key
            walk(b, 1, states);
        }
        ASSERT_GE(b.position.y, 400);
        if(key)
        {
            EXPECT_GT(states[PHYS_STEP_DOWN], 0);
            EXPECT_EQ(states[PHYS_FALL], 0);
        }
        else
        {
            EXPECT_EQ(states[PHYS_STEP_DOWN], 0);
            EXPECT_GT(states[PHYS_FALL], 0);
        }
        EXPECT_NEAR(b.position.z, GROUNDZ + b.eyeheight, 0.3f);
    }
}

TEST(Sliding, WallKeepsTheVelocityAlongIt)
{
    // A wall face at x 320 from y 256 to 320, standing on the ground.
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; "
                               "node 512 512 0 512 solid; node 320 256 512 64 solid"));
    physbody b = standing(310, 270, GROUNDZ);
    walk(b, 10);
    b.yaw = -45; // toward +x and +y
    b.move = 1;
    bool hit = false;
    for(int i = 0; i < 100 && !hit; i++)
    {
        walk(b, 1);
        hit = b.blocked;
    }
    ASSERT_TRUE(hit);
    EXPECT_NEAR(b.velocity.x, 0, 1e-3f);
    EXPECT_GT(b.velocity.y, 1);
    EXPECT_LE(b.position.x, 320 - b.radius + 0.01f);
    float y = b.position.y;
    walk(b, 10);
    EXPECT_GT(b.position.y, y + 1); // on along the wall
    EXPECT_EQ(b.physstate, PHYS_FLOOR);
}

TEST(Sliding, LandingOnAFloorStopsTheFall)
{
    ASSERT_TRUE(collisionworld(ledgeworld(4).c_str()));
    physbody b = standing(200, 200, GROUNDZ + 20);
    b.physstate = PHYS_FALL;
    int steps = 0;
    while(b.physstate == PHYS_FALL && steps++ < 200) walk(b, 1);
    EXPECT_GE(b.physstate, PHYS_SLOPE);
    EXPECT_EQ(b.fallvelocity, vec3(0, 0, 0));
    EXPECT_EQ(b.airtime, 0);
    EXPECT_EQ(b.floornormal, vec3(0, 0, 1));
}

TEST(Sliding, RecheckGround)
{
    ASSERT_TRUE(collisionworld(ledgeworld(4).c_str()));
    // Falling: nothing changes, not even the air time.
    physbody b = standing(200, 200, GROUNDZ);
    b.physstate = PHYS_FALL;
    b.airtime = 123;
    b.floornormal = vec3(0, 0.6f, 0.8f);
    physbody before = b;
    recheckground(b);
    EXPECT_EQ(memcmp(&b, &before, sizeof(b)), 0);

    // Standing: the floor below is found again and the air time cleared.
    b.physstate = PHYS_FLOOR;
    recheckground(b);
    EXPECT_EQ(b.floornormal, vec3(0, 0, 1));
    EXPECT_EQ(b.airtime, 0);
    EXPECT_EQ(b.position, before.position);
    EXPECT_EQ(b.physstate, PHYS_FLOOR);
}

TEST(Sliding, SlopesByTheirSteepness)
{
    // On the ground, a node 64 wide at x 256..320 whose +x side leans back:
    // its top corners pulled in to x 304 and down to z 560 (normal z 0.32),
    // or in to x 312 (normal z 0.12). A body falls against that side while
    // moving toward it.
    static const struct { const char *corners; float nz; bool wall; } cases[] =
    {
        { "corner 3 6 8 6 corner 4 6 0 6 corner 2 0 8 6 corner 5 0 0 6", 2 / sqrtf(40), false },
        { "corner 3 7 8 8 corner 4 7 0 8", 1 / sqrtf(65), true },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "normal z " << c.nz);
        std::string w = std::string(groundworld) + "; node 256 256 512 64 solid " + c.corners;
        ASSERT_TRUE(collisionworld(w.c_str()));
        physbody b = standing(322, 288, GROUNDZ + 28);
        b.physstate = PHYS_FALL;
        b.velocity = vec3(-20, 0, 0);
        int steps = 0;
        while(b.physstate == PHYS_FALL && steps++ < 200) walk(b, 1);
        ASSERT_EQ(b.physstate, PHYS_SLIDE);
        EXPECT_EQ(b.airtime, 0);
        EXPECT_NEAR(b.floornormal.z, c.nz, 1e-3f);
        EXPECT_GT(b.floornormal.x, 0.9f);
        // Steep enough to slide: turned along it, not stopped. Steeper: a
        // wall that only takes away the part of the motion into it.
        EXPECT_EQ(b.blocked, c.wall);
        EXPECT_NEAR((b.velocity + b.fallvelocity).dot(b.floornormal), 0, 1e-2f);
        // Down it and off onto the floor.
        for(int i = 0; i < 400 && b.physstate != PHYS_FLOOR; i++) walk(b, 1);
        EXPECT_EQ(b.physstate, PHYS_FLOOR);
        EXPECT_GT(b.position.x, 320 - b.radius);
    }

    // A slope of 45 degrees (top from z 576 at x 256 down to 512 at 320) is
    // stood on: landing keeps the part of the fall along it.
    std::string w = std::string(groundworld) + "; node 256 256 512 64 solid corner 3 8 8 0 corner 4 8 0 0";
    ASSERT_TRUE(collisionworld(w.c_str()));
    physbody b = standing(288, 288, GROUNDZ + 48);
    b.physstate = PHYS_FALL;
    int steps = 0;
    while(b.physstate == PHYS_FALL && steps++ < 200) walk(b, 1);
    ASSERT_EQ(b.physstate, PHYS_SLOPE);
    EXPECT_NEAR(b.floornormal.x, sqrtf(0.5f), 1e-3f);
    EXPECT_NEAR(b.floornormal.z, sqrtf(0.5f), 1e-3f);
    EXPECT_GT(b.fallvelocity.magnitude(), 10);
    EXPECT_NEAR(b.fallvelocity.dot(b.floornormal), 0, 1e-3f);
}

TEST(Sliding, LandingOnARampKeepsOnlyTheSpeedAlongIt)
{
    // The slope of 45 degrees of the test above, normal (0.71, 0, 0.71). A
    // body falls onto it while moving toward its high side, into it: the
    // part of its velocity into the ramp is lost, the rest turns along it.
    std::string w = std::string(groundworld) + "; node 256 256 512 64 solid corner 3 8 8 0 corner 4 8 0 0";
    ASSERT_TRUE(collisionworld(w.c_str()));
    physbody b = standing(296, 288, GROUNDZ + 40);
    b.physstate = PHYS_FALL;
    b.velocity = vec3(-20, 0, 0);
    b.fallvelocity = vec3(0, 0, -20);
    const vec3 n = vec3(1, 0, 1).normalize();
    float before = 0;
    for(int i = 0; i < 1000 && b.physstate == PHYS_FALL; i++)
    {
        before = b.velocity.magnitude();
        vec3 d = (b.velocity + b.fallvelocity) * 0.01f;
        resetentcache();
        slidemove(b, d);
        resetentcache();
    }
    ASSERT_EQ(b.physstate, PHYS_SLOPE);
    ASSERT_NEAR(b.floornormal.dot(n), 1, 1e-3f);
    EXPECT_NEAR(before, 20, 1e-3f);
    EXPECT_NEAR(b.velocity.dot(n), 0, 1e-2f);
    // Of 20 units, 20 cos 45 go into the ramp.
    EXPECT_NEAR(b.velocity.magnitude(), sqrtf(20 * 20 - 200), 1e-2f);
    EXPECT_LT(b.velocity.x, 0);
    EXPECT_GT(b.velocity.z, 0); // up the ramp
}
