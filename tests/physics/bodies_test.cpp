// Physical bodies: their defaults and reset, directions from angles and
// back, and turned boxes.
#include "engine/physics/physics.h"
#include "engine/world/world.h"
#include "game/client/client.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PhysBody, FreshBody)
{
    physbody b;
    EXPECT_FLOAT_EQ(b.eyeheight + b.aboveeye, 15);
    EXPECT_FLOAT_EQ(b.eyeheight, 14);
    EXPECT_FLOAT_EQ(b.radius * 2, 8.2f);
    EXPECT_FLOAT_EQ(b.xradius, 4.1f);
    EXPECT_FLOAT_EQ(b.yradius, 4.1f);
    EXPECT_EQ(b.physstate, PHYS_FALL);
    EXPECT_EQ(b.shape, COLLIDE_ELLIPSE);
    EXPECT_EQ(b.type, ENT_PLAYER);
    EXPECT_FLOAT_EQ(b.maxspeed, 100);
    EXPECT_EQ(b.floornormal, vec3(0, 0, 1));
    EXPECT_EQ(b.zmargin, 0);
}

TEST(PhysBody, ResetKeepsPlaceSizeAndStates)
{
    physbody b;
    b.position = vec3(10, 20, 30);
    b.yaw = 45;
    b.pitch = 10;
    b.velocity = vec3(1, 2, 3);
    b.fallvelocity = vec3(0, 0, -9);
    b.floornormal = vec3(0, 0.6f, 0.8f);
    b.liquid = 4;
    b.airtime = 900;
    b.move = 1;
    b.strafe = -1;
    b.physstate = PHYS_FLOOR;
    b.radius = 7;
    b.shape = COLLIDE_BOX;
    b.type = ENT_MONSTER;
    b.state = 4;
    b.savedstate = 5;
    b.jumping = true;
    resetbody(b);
    EXPECT_EQ(b.velocity, vec3(0, 0, 0));
    EXPECT_EQ(b.fallvelocity, vec3(0, 0, 0));
    EXPECT_EQ(b.floornormal, vec3(0, 0, 1));
    EXPECT_EQ(b.liquid, 0);
    EXPECT_EQ(b.airtime, 0);
    EXPECT_EQ(b.move, 0);
    EXPECT_EQ(b.strafe, 0);
    EXPECT_EQ(b.physstate, PHYS_FALL);
    // Kept: place, angles, size, shape, type, states; the jump key is the game's to clear.
    EXPECT_EQ(b.position, vec3(10, 20, 30));
    EXPECT_EQ(b.yaw, 45);
    EXPECT_EQ(b.pitch, 10);
    EXPECT_EQ(b.radius, 7);
    EXPECT_EQ(b.shape, COLLIDE_BOX);
    EXPECT_EQ(b.type, ENT_MONSTER);
    EXPECT_EQ(b.state, 4);
    EXPECT_EQ(b.savedstate, 5);
    EXPECT_TRUE(b.jumping);
}

TEST(PhysBody, AnglesToDirection)
{
    const float c30 = cosf(30 * PI / 180), s30 = sinf(30 * PI / 180), h = sqrtf(0.5f);
    static const struct { float yaw, pitch; int move, strafe; vec3 dir; } cases[] =
    {
        { 0, 0, 1, 0, vec3(0, 1, 0) },        // yaw 0 looks along +y
        { 90, 0, 1, 0, vec3(-1, 0, 0) },      // growing yaw turns toward -x
        { 180, 0, 1, 0, vec3(0, -1, 0) },
        { 0, 0, 0, 1, vec3(1, 0, 0) },        // strafe 1 (left key) along +x at yaw 0
        { 0, 0, -1, 0, vec3(0, -1, 0) },
        { 30, 45, 0, 1, vec3(c30, s30, 0) },  // pitch leaves the sideways part level
        { 0, 45, 1, 0, vec3(0, h, h) },       // and tilts the forward part
        { 0, -90, 1, 0, vec3(0, 0, -1) },
        { 123, 45, 0, 0, vec3(0, 0, 0) },     // no input, no direction
        { 0, 0, 2, 0, vec3(0, 2, 0) },        // amounts scale the result
        { 0, 0, 1, 1, vec3(1, 1, 0) },        // not normalised
    };
    for(const auto &c : cases)
    {
        vec3 d(9, 9, 9);
        anglestodir(c.yaw, c.pitch, c.move, c.strafe, d);
        for(int a = 0; a < 3; a++) EXPECT_NEAR(d[a], c.dir[a], 1e-5f) << "yaw " << c.yaw << " pitch " << c.pitch << " move " << c.move << " strafe " << c.strafe << " axis " << a;
    }
}

TEST(PhysBody, DirectionToAngles)
{
    static const struct { vec3 dir; float yaw, pitch; } cases[] =
    {
        { vec3(0, 1, 0), 0, 0 },
        { vec3(-1, 0, 0), 90, 0 },
        { vec3(1, 0, 0), -90, 0 },
        { vec3(0, -1, 0), 180, 0 },
        { vec3(0, 0, 1), 0, 90 },
        { vec3(0, 0, -5), 0, -90 },
        { vec3(0, 3, 3), 0, 45 },
        { vec3(0, 0, 0), 0, 0 },   // no direction: level and ahead, not NaN
    };
    for(const auto &c : cases)
    {
        float yaw = 99, pitch = 99;
        dirtoangles(c.dir, yaw, pitch);
        EXPECT_NEAR(fabsf(yaw), fabsf(c.yaw), 1e-4f) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
        if(fabsf(c.yaw) != 180)
        {
            EXPECT_NEAR(yaw, c.yaw, 1e-4f) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
        }
        EXPECT_NEAR(pitch, c.pitch, 1e-4f) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
    }
    // Back and forth between the two conversions.
    for(float yaw = -170; yaw < 180; yaw += 37)
        for(float pitch = -80; pitch < 90; pitch += 33)
        {
            vec3 d;
            anglestodir(yaw, pitch, 1, 0, d);
            float y, p;
            dirtoangles(d, y, p);
            EXPECT_NEAR(y, yaw, 1e-3f);
            EXPECT_NEAR(p, pitch, 1e-3f);
        }
}

TEST(PhysBody, RotateBox)
{
    auto turned = [](int yaw) {
        vec3 centre(3, 1, 7), extents(4, 2, 5);
        rotatebox(centre, extents, yaw);
        return std::make_pair(centre, extents);
    };
    // Equivalent yaws give identical boxes, table lookups included.
    static const int same[][2] = { { -90, 270 }, { 360, 0 }, { -360, 0 }, { 450, 90 }, { -1, 359 }, { 725, 5 } };
    for(const auto &s : same)
    {
        auto a = turned(s[0]), b = turned(s[1]);
        EXPECT_EQ(a.first, b.first) << s[0] << " vs " << s[1];
        EXPECT_EQ(a.second, b.second) << s[0] << " vs " << s[1];
    }
    // A quarter turn: the centre turns toward +y, the extents swap; z stays.
    auto q = turned(90);
    EXPECT_NEAR(q.first.x, -1, 1e-5f);
    EXPECT_NEAR(q.first.y, 3, 1e-5f);
    EXPECT_EQ(q.first.z, 7);
    EXPECT_NEAR(q.second.x, 2, 1e-5f);
    EXPECT_NEAR(q.second.y, 4, 1e-5f);
    EXPECT_EQ(q.second.z, 5);
    // At 45 degrees the box that holds the turned box is wider on both axes.
    auto d = turned(45);
    EXPECT_NEAR(d.second.x, (4 + 2) * sqrtf(0.5f), 1e-4f);
    EXPECT_NEAR(d.second.y, (4 + 2) * sqrtf(0.5f), 1e-4f);
}

TEST(PhysBody, GamePlayerIsItsBody)
{
    // What physics reads and writes through the body is what the game sees
    // of its player: one height above the eye and one client state.
    playerent p;
    physbody &body = p;
    body.aboveeye = 3;
    body.state = 5;
    EXPECT_EQ(p.aboveeye, 3);
    EXPECT_EQ(p.state, 5);
    EXPECT_EQ(static_cast<void *>(&body), static_cast<void *>(static_cast<dynent *>(&p)));
}
