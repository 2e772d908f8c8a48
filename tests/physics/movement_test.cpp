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
#include <string>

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

TEST(MovementStep, GravityPullsDownSlopesButNotFloors)
{
    // A node 64 wide at (256..320, 256..320) on the ground, its top falling
    // toward +x from z 576 to z 512 + 8 lowz: normal z 0.71 and 0.85 are
    // slopes (below the floor limit 0.867), 0.89 and the flat top floors.
    static const struct { int lowz; bool slides; } cases[] = { { 0, true }, { 3, true }, { 4, false }, { 8, false } };
    for(const auto &c : cases)
    {
        const vec3 n = vec3(64 - 8 * c.lowz, 0, 64).normalize();
        SCOPED_TRACE(testing::Message() << "normal z " << n.z);
        std::string w = std::string(flatground) + "; node 256 256 512 64 solid corner 3 8 8 " + std::to_string(c.lowz) +
                        " corner 4 8 0 " + std::to_string(c.lowz);
        ASSERT_TRUE(collisionworld(w.c_str()));
        // Dropped onto the middle of the top, then held still there.
        physbody b = walker(70);
        b.position.x = b.position.y = 288;
        for(int i = 0; i < 200 && b.physstate == PHYS_FALL; i++) steps(b, 1);
        ASSERT_EQ(b.physstate, c.slides ? PHYS_SLOPE : PHYS_FLOOR);
        ASSERT_NEAR(b.floornormal.dot(n), 1, 1e-4f);
        b.velocity = b.fallvelocity = vec3(0, 0, 0);
        const vec3 start = b.position;

        // The first step gains the pull of 200 units/s² for 5 ms along the
        // slope, damped by (1 - f/6)^(1/4), f = (n.z - 0.5) / (0.867 - 0.5).
        steps(b, 1);
        if(!c.slides)
        {
            steps(b, 199);
            EXPECT_EQ(b.fallvelocity, vec3(0, 0, 0));
            EXPECT_EQ(b.position, start);
            EXPECT_EQ(b.physstate, PHYS_FLOOR);
            continue;
        }
        const vec3 downhill = vec3(n.z, 0, -n.x); // (0, 0, -1) less its part along n, made a unit
        const float damping = powf(1 - (n.z - 0.5f) / (0.867f - 0.5f) / 6, 0.25f);
        EXPECT_NEAR(b.fallvelocity.x, downhill.x * damping, 1e-4f);
        EXPECT_NEAR(b.fallvelocity.y, 0, 1e-4f);
        EXPECT_NEAR(b.fallvelocity.z, downhill.z * damping, 1e-4f);

        // Over 200 ms it slides down along the slope, never off it: each
        // step moves it by its speed after that step's pull and damping.
        steps(b, 39);
        float speed = 0, along = 0;
        for(int i = 0; i < 40; i++)
        {
            speed = (speed + 1) * damping;
            along += speed * 0.005f;
        }
        const vec3 moved = b.position - start;
        EXPECT_EQ(b.physstate, PHYS_SLOPE);
        EXPECT_NEAR(moved.dot(downhill), along, 0.01f * along);
        EXPECT_NEAR(moved.dot(n), 0, 0.01f);
        EXPECT_NEAR(moved.y, 0, 1e-4f);
    }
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
