// The physics clock and the movement step: steps per frame, free fall,
// steering on the floor, jumps, landings, liquids, floating and falling out
// of the world.
#include "collidefixture.h"
#include "engine/platform/platform.h"
#include "engine/world/world.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"

#include <algorithm>
#include <cmath>

namespace
{
// Solid ground up to z 512 over the whole world.
const char *flatground = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid";
const float GROUNDZ = 512;

// A body with its feet at height feet above the ground at (300, 300).
physbody walker(float feet)
{
    physbody b;
    b.position = vec3(300, 300, GROUNDZ + feet + b.eyeheight);
    b.resetinterp();
    return b;
}

// Steps of steptime ms, each as a frame of its own. The body cache forgets
// the body after each step (it lives on the test's stack).
void steps(physbody &b, int n, int steptime = 5)
{
    for(int i = 0; i < n; i++)
    {
        resetentcache();
        moveentitystep(b, 10, true, steptime);
        resetentcache();
    }
}

int countreports(int floorlevel, int liquidlevel, bool killed = false)
{
    int n = 0;
    for(const physicsreport &r : physicsreports)
        if(r.floorlevel == floorlevel && r.liquidlevel == liquidlevel && r.killed == killed) n++;
    return n;
}

// Lets a body land and come to rest on the ground.
void settle(physbody &b)
{
    steps(b, 200);
    ASSERT_EQ(b.physstate, PHYS_FLOOR);
    physicsreports.setsize(0);
}
} // namespace

TEST(PhysicsClock, StepsPerFrame)
{
    static const struct { int speed, gametime, steps, steptime, clock; } frames[] =
    {
        { 100, 1, 1, 5, 5 },      // game time starts at 1: one step catches up
        { 100, 200, 39, 5, 200 },
        { 100, 200, 0, 5, 200 },  // the clock did not advance
        { 10, 201, 1, 1, 201 },   // 50 / 100 is 0, so 1 ms steps
        { 10, 211, 10, 1, 211 },
        { 200, 221, 2, 5, 221 },  // faster play keeps 5 ms steps
        { 100, 222, 1, 5, 226 },  // rounds up: the clock runs ahead
        { 100, 224, 0, 5, 226 },
    };
    physicsclock = 0;
    for(const auto &f : frames)
    {
        setclientspeed(f.speed);
        gamemillis = f.gametime;
        advancephysics();
        EXPECT_EQ(physicssteps, f.steps) << "game time " << f.gametime;
        if(f.steps)
        {
            EXPECT_EQ(physicssteptime, f.steptime) << "game time " << f.gametime;
        }
        EXPECT_EQ(physicsclock, f.clock) << "game time " << f.gametime;
    }
    setclientspeed(100);
}

TEST(PhysicsClock, LocalBodiesDrawnBetweenSteps)
{
    ASSERT_TRUE(collisionworld("world 10"));
    setclientspeed(100);
    physicsclock = 0;
    for(int interp : { 1, 0 })
    {
        physinterp = interp;
        physbody b = walker(300);
        physicsclock = 0;
        gamemillis = 3; // one step to 5, two ms ahead of the game
        advancephysics();
        ASSERT_EQ(physicssteps, 1);
        moveentity(b, 10, true);
        vec3 drawn = b.position;
        EXPECT_LT(b.stepposition.z, b.stepposition.z + b.drawoffset.z); // it fell
        EXPECT_EQ(drawn, interp ? b.stepposition + b.drawoffset * 0.4f : b.stepposition);

        // A frame without steps draws the same place again; a remote body stays.
        advancephysics();
        ASSERT_EQ(physicssteps, 0);
        moveentity(b, 10, true);
        EXPECT_EQ(b.position, drawn);
        physbody remote = walker(300);
        moveentity(remote, 1, false);
        EXPECT_EQ(remote.position, walker(300).position);
    }
    resetentcache();
    physinterp = 1;
}

TEST(MovementStep, FreeFall)
{
    ASSERT_TRUE(collisionworld("world 10"));
    physbody b = walker(300);
    float start = b.position.z;
    steps(b, 200);
    EXPECT_NEAR(b.fallvelocity.z, -200, 1e-3);
    EXPECT_NEAR(start - b.position.z, 100.5f, 0.01f);
    EXPECT_EQ(b.physstate, PHYS_FALL);
    EXPECT_EQ(b.airtime, 1000);
}

TEST(MovementStep, SpeedOnTheFloor)
{
    ASSERT_TRUE(collisionworld(flatground));
    physbody b = walker(0);
    settle(b);
    EXPECT_NEAR(b.position.z, GROUNDZ + b.eyeheight, 0.2f);
    b.move = 1;
    static const float speeds[] = { 5.79f, 0, 0, 21.67f };
    float y = b.position.y;
    for(int i = 0; i < 4; i++)
    {
        steps(b, 1);
        if(speeds[i])
        {
            EXPECT_NEAR(b.velocity.magnitude(), speeds[i], 0.01f) << "after step " << i + 1;
        }
    }
    EXPECT_GT(b.position.y, y); // yaw 0 faces +y
    EXPECT_EQ(b.physstate, PHYS_FLOOR);
}

TEST(MovementStep, StandingJump)
{
    ASSERT_TRUE(collisionworld(flatground));
    physbody b = walker(0);
    settle(b);
    float ground = b.position.z, peak = ground;
    b.jumping = true;
    int airtime = 0;
    for(int ms = 0; ms < 2000; ms += 5)
    {
        steps(b, 1);
        peak = std::max(peak, b.position.z);
        if(b.physstate >= PHYS_SLOPE && ms > 0) break;
        airtime += 5;
    }
    EXPECT_FALSE(b.jumping);
    EXPECT_NEAR(peak - ground, 19.6f, 0.1f);
    EXPECT_NEAR(airtime, 700, 10);
    EXPECT_EQ(b.physstate, PHYS_FLOOR);
    EXPECT_EQ(countreports(1, 0), 1);
    EXPECT_EQ(countreports(-1, 0), 0); // under 800 ms in the air
}

TEST(MovementStep, LandingEvents)
{
    // A water pool at (256..320, 256..320) over the ground, 64 deep.
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; "
                               "node 512 512 0 512 solid; node 256 256 512 64 mat water"));
    static const struct { float x, height; int landings, entries; } falls[] =
    {
        { 200, 70, 1, 0 },
        { 200, 60, 0, 0 },
        { 300, 140, 0, 1 }, // into the pool
    };
    for(const auto &f : falls)
    {
        physbody b = walker(f.height);
        b.position.x = f.x;
        physicsreports.setsize(0);
        steps(b, 400);
        EXPECT_EQ(countreports(-1, 0), f.landings) << "fall of " << f.height;
        EXPECT_EQ(countreports(0, -1), f.entries) << "fall of " << f.height;
    }
}

TEST(MovementStep, Liquids)
{
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; "
                               "node 512 512 0 512 solid; node 256 256 512 64 mat water; node 256 256 576 64 mat water"));
    // Entering: the steered velocity keeps an eighth, once.
    physbody b = walker(100);
    b.velocity = vec3(80, 0, 0);
    b.position.z = 640 + 3; // probe point just above the water
    steps(b, 1);
    ASSERT_EQ(b.liquid, 0);
    b.position.z = 600;
    vec3 before = b.velocity;
    steps(b, 1);
    EXPECT_EQ(b.liquid, MAT_WATER);
    EXPECT_NEAR(b.velocity.x, before.x * 0.125f * powf(0.95f, 0.25f), 0.05f);
    float once = b.velocity.x;
    steps(b, 1);
    EXPECT_NEAR(b.velocity.x, once * powf(0.95f, 0.25f), 0.05f);

    // An idle swimmer sinks; one with input does not.
    for(int input : { 0, 1 })
    {
        physbody s = walker(100);
        s.position = vec3(280, 280, 600);
        s.pitch = 0;
        s.move = int8_t(input);
        steps(s, 40);
        if(input) EXPECT_EQ(s.fallvelocity.z, 0);
        else
        {
            EXPECT_LT(s.fallvelocity.z, -1);
        }
    }
}

TEST(MovementStep, EditingFloatsThroughWalls)
{
    ASSERT_TRUE(collisionworld(flatground));
    physbody b = walker(-100); // inside the ground
    b.state = BODY_EDITING;
    b.move = 1;
    float y = b.position.y, z = b.position.z;
    steps(b, 100);
    EXPECT_EQ(b.physstate, PHYS_FLOAT);
    EXPECT_GT(b.position.y, y + 30);
    EXPECT_EQ(b.position.z, z);
    EXPECT_EQ(b.fallvelocity, vec3(0, 0, 0));
}

TEST(MovementStep, FallingOutOfTheWorld)
{
    ASSERT_TRUE(collisionworld("world 10"));
    for(int state : { int(BODY_ALIVE), 1 })
    {
        physbody b = walker(0);
        b.position.z = -5;
        b.state = uint8_t(state);
        physicsreports.setsize(0);
        steps(b, 1);
        EXPECT_EQ(countreports(0, 0, true), state == BODY_ALIVE ? 1 : 0) << "state " << state;
    }
}
