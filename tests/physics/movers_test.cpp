// The special movers: placing bodies at free spots, dropping points and
// entities to the floor, stepwise moves and bouncers.
#include "collidefixture.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <cmath>

namespace
{
// Solid below 512, a wall (x 256..512, y 0..256, z 512..768) and a water
// leaf of 64 at (0, 256, 512).
const char *moverworld = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid;"
                         "node 256 0 512 256 solid; node 0 256 512 64 mat water";

physbody bouncer(const vec3 &at, const vec3 &velocity)
{
    physbody b = testbody(COLLIDE_BOX, ENT_BOUNCER, at);
    b.velocity = velocity;
    return b;
}
} // namespace

TEST(Placement, FreeSpotIsTakenUnchanged)
{
    ASSERT_TRUE(collisionworld(moverworld));
    physbody b = testbody(COLLIDE_BOX, ENT_PLAYER, vec3(100, 100, 600));
    b.drawoffset = vec3(1, 1, 1);
    EXPECT_TRUE(placeentity(b, false));
    EXPECT_EQ(b.position, vec3(100, 100, 614));
    EXPECT_EQ(b.stepposition, b.position);
    EXPECT_EQ(b.drawoffset, vec3(0, 0, 0));
}

TEST(Placement, NudgesByWholeUnitsToAFreeSpot)
{
    // Feet 2 deep in the floor: some nudge upward frees the body.
    ASSERT_TRUE(collisionworld(moverworld));
    physbody b = testbody(COLLIDE_BOX, ENT_PLAYER, vec3(100, 100, 510));
    EXPECT_TRUE(placeentity(b, false));
    vec3 moved = b.position - vec3(100, 100, 524);
    EXPECT_NE(moved, vec3(0, 0, 0));
    for(int a = 0; a < 3; a++)
    {
        EXPECT_EQ(moved[a], roundf(moved[a])) << a;
        EXPECT_LE(fabsf(moved[a]), 198) << a;
    }
    EXPECT_TRUE(collisiontest(b, vec3(0, 0, 0), 0, true));
    EXPECT_FALSE(collisioninside);
}

TEST(Placement, NoFreeSpotLeavesTheRaisedStart)
{
    // Every nudge (up to 198 each way) stays inside the floor.
    ASSERT_TRUE(collisionworld(moverworld));
    physbody b = testbody(COLLIDE_BOX, ENT_PLAYER, vec3(400, 400, 300));
    clearconsole();
    EXPECT_FALSE(placeentity(b, false));
    EXPECT_EQ(b.position, vec3(400, 400, 314));
    EXPECT_EQ(b.stepposition, b.position);
    ASSERT_GT(numconsolelines(), 0);
    EXPECT_STREQ(getconsoleline(0).text, "can't find entity spawn spot! (400.0, 400.0, 314.0)");
}

TEST(Settling, DropsPointsOntoTheFloor)
{
    ASSERT_TRUE(collisionworld(moverworld));
    static const struct
    {
        vec3 p;
        float radius, height;
        bool landed;
        float z; // resting eye height when landed, within 1 above the floor plus height
    } cases[] =
    {
        { vec3(100, 100, 600), 1, 4, true, 516 },
        { vec3(100, 100, 2000), 1, 4, true, 516 },   // above the top: lowered first
        { vec3(100, 100, 1024), 1, 0, true, 512 },
        { vec3(300, 100, 900), 1, 4, true, 772 },    // onto the wall's top
        { vec3(100, 100, -1), 1, 4, false, 0 },      // below the world
        { vec3(-1, 100, 600), 1, 4, false, 0 },      // outside in x
        { vec3(100, 1024, 600), 1, 4, false, 0 },    // outside in y
        { vec3(100, 100, 100), 1, 4, false, 0 },     // inside the floor: nowhere to fall
    };
    for(const auto &c : cases)
    {
        vec3 p = c.p;
        EXPECT_EQ(settleonfloor(p, c.radius, c.height), c.landed) << c.p.x << " " << c.p.y << " " << c.p.z;
        if(!c.landed)
        {
            EXPECT_EQ(p, c.p);
            continue;
        }
        EXPECT_EQ(p.x, c.p.x);
        EXPECT_EQ(p.y, c.p.y);
        EXPECT_GE(p.z, c.z) << c.p.z;
        EXPECT_LE(p.z, c.z + 1) << c.p.z;
    }
}

TEST(Settling, EntitiesRestAtTheirTypesHeight)
{
    ASSERT_TRUE(collisionworld(moverworld));
    static const struct { int type; float height; } cases[] =
    {
        { ET_MAPMODEL, 0 }, { ET_PARTICLES, 0 }, { ET_LIGHT, 4 }, { ET_PLAYERSTART, 4 }, { ET_GAMESPECIFIC, 4 },
    };
    for(const auto &c : cases)
    {
        worldentity e;
        e.type = uchar(c.type);
        e.o = vec3(100, 100, 700);
        settleentity(e);
        EXPECT_GE(e.o.z, 512 + c.height) << c.type;
        EXPECT_LE(e.o.z, 513 + c.height) << c.type;
    }
}

TEST(StepwiseMove, StopsBeforeAWall)
{
    ASSERT_TRUE(collisionworld(moverworld));
    physbody cam = testbody(COLLIDE_BOX, ENT_CAMERA, vec3(200, 100, 600));
    EXPECT_FALSE(stepwisemove(cam, vec3(1, 0, 0), 100, 1));
    // The box's side reaches 4 past the eye: back at the last free whole step.
    EXPECT_GE(cam.position.x, 251);
    EXPECT_LE(cam.position.x, 252);
    EXPECT_EQ(cam.position.y, 100);
    EXPECT_EQ(cam.position.z, 600);
    // Finer steps close in further.
    EXPECT_FALSE(stepwisemove(cam, vec3(1, 0, 0), 1, 0.1f));
    EXPECT_GT(cam.position.x, 251.85f);
    EXPECT_LE(cam.position.x, 252);

    physbody free = testbody(COLLIDE_BOX, ENT_CAMERA, vec3(200, 300, 600));
    EXPECT_TRUE(stepwisemove(free, vec3(0, 1, 0), 50, 1));
    EXPECT_NEAR(free.position.y, 350, 1e-3f);
    EXPECT_TRUE(stepwisemove(free, vec3(0, 1, 0), 0, 1));
    EXPECT_TRUE(stepwisemove(free, vec3(0, 1, 0), 10, 0));
    EXPECT_NEAR(free.position.y, 350, 1e-3f);
}

TEST(Bouncer, HeadOnComesBackAtElasticityTimesItsSpeed)
{
    ASSERT_TRUE(collisionworld(moverworld));
    physbody b = bouncer(vec3(246, 100, 600), vec3(100, 0, 0));
    EXPECT_FALSE(bounceentity(b, 0.1f, 0.6f, 0.5f, 0));
    EXPECT_NEAR(b.velocity.x, -60, 1e-3f);
    EXPECT_NEAR(b.velocity.y, 0, 1e-3f);
    EXPECT_NEAR(b.velocity.z, 0, 1e-3f);
    // The rebound is taken in the same step, away from the wall.
    EXPECT_NEAR(b.position.x, 240, 1e-3f);
    EXPECT_EQ(b.physstate, PHYS_BOUNCE);
}

TEST(Bouncer, GrazingKeepsItsSpeed)
{
    ASSERT_TRUE(collisionworld(moverworld));
    physbody b = bouncer(vec3(251.9f, 100, 600), vec3(2, 100, 0));
    float speed = b.velocity.magnitude();
    bounceentity(b, 0.1f, 0.6f, 0.5f, 0);
    EXPECT_LT(b.velocity.x, 0);
    EXPECT_NEAR(b.velocity.magnitude(), speed, speed * 0.01f);
}

TEST(Bouncer, GravityInAndOutOfWater)
{
    ASSERT_TRUE(collisionworld(moverworld));
    static const struct { vec3 at; float seconds, friction; vec3 velocity; } cases[] =
    {
        { vec3(100, 300, 600), 0.01f, 0.5f, vec3(10, 0, -2) },                          // air: full gravity
        { vec3(32, 288, 540), 0.01f, 0.5f, vec3(10 * 0.98f, 0, -0.125f * 0.98f) },      // water: 1/16, slowed by 1 - t/w
        { vec3(32, 288, 540), 0.01f, 0.005f, vec3(0, 0, 0) },                           // slowing stops at 0
    };
    for(const auto &c : cases)
    {
        physbody b = bouncer(c.at, vec3(10, 0, 0));
        bounceentity(b, c.seconds, 0.6f, c.friction, 1);
        for(int a = 0; a < 3; a++) EXPECT_NEAR(b.velocity[a], c.velocity[a], 1e-4f) << c.at.z << " axis " << a;
    }
}

TEST(Bouncer, StartsAndRestingContacts)
{
    ASSERT_TRUE(collisionworld(moverworld));
    // Not yet bouncing and stuck in the floor: true at once, untouched.
    physbody stuck = bouncer(vec3(100, 100, 516), vec3(5, 0, 0));
    EXPECT_TRUE(bounceentity(stuck, 0.1f, 0.6f, 0.5f, 1));
    EXPECT_EQ(stuck.position, vec3(100, 100, 516));
    EXPECT_EQ(stuck.velocity, vec3(5, 0, 0));
    EXPECT_NE(stuck.physstate, PHYS_BOUNCE);
    // Not bouncing, not moving, hitting nothing: true, still not bouncing.
    physbody still = bouncer(vec3(100, 100, 600), vec3(0, 0, 0));
    EXPECT_TRUE(bounceentity(still, 0.1f, 0.6f, 0.5f, 0));
    EXPECT_NE(still.physstate, PHYS_BOUNCE);
    // A bouncer at rest pressed into the floor stays at rest (no reflection
    // of a zero velocity).
    physbody resting = bouncer(vec3(100, 100, 516), vec3(0, 0, 0));
    resting.physstate = PHYS_BOUNCE;
    EXPECT_FALSE(bounceentity(resting, 0.1f, 0.6f, 0.5f, 0));
    EXPECT_EQ(resting.velocity, vec3(0, 0, 0));
    EXPECT_EQ(resting.position, vec3(100, 100, 516));
}

TEST(Bouncer, FrameRunsEveryPhysicsStep)
{
    ASSERT_TRUE(collisionworld(moverworld));
    const int steps = physicssteps, steptime = physicssteptime, clock = physicsclock;
    physicsclock = gamemillis; // drawn where the last step left it
    physbody b = bouncer(vec3(0, 0, 0), vec3(100, 0, 0));
    b.stepposition = vec3(100, 300, 600);
    // No step this frame: back at the last step's place, nothing moved.
    physicssteps = 0;
    physicssteptime = 5;
    EXPECT_FALSE(movebouncer(b, 0.6f, 0.5f, 0));
    EXPECT_EQ(b.position, vec3(100, 300, 600));
    // Three steps of 5 ms at 100 units per second.
    physicssteps = 3;
    EXPECT_FALSE(movebouncer(b, 0.6f, 0.5f, 0));
    EXPECT_NEAR(b.stepposition.x, 101.5f, 1e-4f);
    EXPECT_EQ(b.position, b.stepposition);
    EXPECT_NEAR(b.drawoffset.x, -0.5f, 1e-4f);
    EXPECT_EQ(b.physstate, PHYS_BOUNCE);
    physicssteps = steps;
    physicssteptime = steptime;
    physicsclock = clock;
}
