// The position update layout: byte vectors of the writer, reading them back,
// and the client's reader of the position channel.
#include "engine/net/net.h"
#include "engine/platform/platform.h"
#include "game/client/client.h"
#include "game/protocol/protocol.h"
#include "foundation/wire.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

static std::string hexof(const uchar *b, int n)
{
    std::string s;
    char buf[4];
    for(int i = 0; i < n; i++)
    {
        snprintf(buf, sizeof(buf), "%02X", b[i]);
        s += buf;
    }
    return s;
}

// Player 3 standing at the origin, looking level along +y, not moving, in
// physics state 0 (a fresh body falls).
static dynent standing()
{
    dynent d;
    d.cn = 3;
    d.position = vec3(0, 0, 14);
    d.physstate = PHYS_FLOAT;
    return d;
}

static std::string written(const dynent &d)
{
    uchar buf[64];
    outpacket p(buf, sizeof(buf));
    writeposition(p, d);
    EXPECT_FALSE(p.overwrote());
    return hexof(buf, p.length());
}

TEST(positions, writtenbytes)
{
    // Header 04 03, state byte, flags; then x y z, view angles (yaw 0, pitch 0
    // is 0 + 360 x 90 = 7E90), roll (0 + 90), speed, velocity angles, falling.
    static const struct { const char *what; void (*set)(dynent &); const char *hex; } cases[] =
    {
        { "at rest", [](dynent &) {}, "0403" "00" "00" "0000" "0000" "0000" "907E" "5A" "00" "907E" },
        { "x -1", [](dynent &d) { d.position.x = -1; }, "0403" "00" "01" "F0FFFF" "0000" "0000" "907E" "5A" "00" "907E" },
        { "x 4095.9", [](dynent &d) { d.position.x = 4095.9f; }, "0403" "00" "00" "FEFF" "0000" "0000" "907E" "5A" "00" "907E" },
        { "x 4096", [](dynent &d) { d.position.x = 4096; }, "0403" "00" "01" "000001" "0000" "0000" "907E" "5A" "00" "907E" },
        { "feet below 0", [](dynent &d) { d.position.z = 13; }, "0403" "00" "04" "0000" "0000" "F0FFFF" "907E" "5A" "00" "907E" },
        { "speed 300", [](dynent &d) { d.velocity = vec3(0, 300, 0); }, "0403" "00" "08" "0000" "0000" "0000" "907E" "5A" "2C01" "907E" },
        { "speed 255", [](dynent &d) { d.velocity = vec3(0, 255.9f, 0); }, "0403" "00" "00" "0000" "0000" "0000" "907E" "5A" "FF" "907E" },
        { "falling straight", [](dynent &d) { d.fallvelocity = vec3(0, 0, -5); }, "0403" "00" "10" "0000" "0000" "0000" "907E" "5A" "00" "907E" "05" },
        { "falling far", [](dynent &d) { d.fallvelocity = vec3(0, 0, -300); }, "0403" "00" "30" "0000" "0000" "0000" "907E" "5A" "00" "907E" "2C01" },
        // Towards +x is yaw -90, packed as 270: 270 + 32400 = 7F9E.
        { "falling sideways", [](dynent &d) { d.fallvelocity = vec3(3, 0, 0); }, "0403" "00" "50" "0000" "0000" "0000" "907E" "5A" "00" "907E" "03" "9E7F" },
        { "falling under 1", [](dynent &d) { d.fallvelocity = vec3(0, 0.5f, 0); }, "0403" "00" "00" "0000" "0000" "0000" "907E" "5A" "00" "907E" },
        { "state byte", [](dynent &d) { d.physstate = 1; d.lifeserial = 3; d.move = -1; d.strafe = 1; }, "0403" "79" "00" "0000" "0000" "0000" "907E" "5A" "00" "907E" },
        { "strafe -1", [](dynent &d) { d.strafe = -1; d.move = 1; }, "0403" "D0" "00" "0000" "0000" "0000" "907E" "5A" "00" "907E" },
        { "roll", [](dynent &d) { d.roll = 100; }, "0403" "00" "00" "0000" "0000" "0000" "907E" "B4" "00" "907E" },
        { "looking down", [](dynent &d) { d.pitch = -90; d.yaw = 10; }, "0403" "00" "00" "0000" "0000" "0000" "0A00" "5A" "00" "907E" },
        { "cn 200", [](dynent &d) { d.cn = 200; }, "04C801" "00" "00" "0000" "0000" "0000" "907E" "5A" "00" "907E" },
    };
    for(const auto &c : cases)
    {
        dynent d = standing();
        c.set(d);
        EXPECT_EQ(written(d), c.hex) << c.what;
    }
}

TEST(positions, angles)
{
    static const struct { float yaw, pitch; int packed; } cases[] =
    {
        { 0, -90, 0 }, { 0, 90, 180 * 360 }, { 0, 135, 180 * 360 }, { 0, -120, 0 },
        { -1, 0, 359 + 90 * 360 }, { 360.5f, 0, 90 * 360 }, { -0.5f, 0, 90 * 360 }, { 725, 0, 5 + 90 * 360 },
        { NAN, NAN, 0 },
    };
    for(const auto &c : cases)
    {
        EXPECT_EQ(packangles(c.yaw, c.pitch), c.packed) << c.yaw << " " << c.pitch;
        float yaw, pitch;
        unpackangles(c.packed, yaw, pitch);
        EXPECT_EQ(packangles(yaw, pitch), c.packed);
    }
    // Out-of-range pairs from a hostile peer still give pitches within -90..90.
    float yaw, pitch;
    unpackangles(65535, yaw, pitch);
    EXPECT_EQ(yaw, 65535 % 360);
    EXPECT_EQ(pitch, 90);
}

TEST(positions, readback)
{
    static const struct { vec3 eye, vel, falling; float yaw, pitch, roll; int move, strafe; } cases[] =
    {
        { vec3(-1, 0, 14), vec3(), vec3(), 0, 0, 0, 0, 0 },
        { vec3(512.5f, 1024.25f, 300), vec3(0, 300, 0), vec3(0, 0, -5), 45, 10, -5, 1, -1 },
        { vec3(-4000, 30000, -50), vec3(-20, 0, 0), vec3(300, 0, 0), 359, -89, 80, -1, 1 },
        { vec3(100, 100, 100), vec3(0, 0, 50), vec3(0, 0, -400), 180, 60, -200, 0, -1 },
    };
    for(const auto &c : cases)
    {
        dynent d = standing();
        d.position = c.eye;
        d.velocity = c.vel;
        d.fallvelocity = c.falling;
        d.yaw = c.yaw;
        d.pitch = c.pitch;
        d.roll = c.roll;
        d.move = c.move;
        d.strafe = c.strafe;
        d.physstate = 2;
        d.lifeserial = 5;
        uchar buf[64];
        outpacket p(buf, sizeof(buf));
        writeposition(p, d);
        databuffer r(buf, p.length());
        EXPECT_EQ(unpackint(r), int(msg::posupdate));
        positionupdate u;
        readposition(r, u);
        EXPECT_FALSE(r.overread());
        EXPECT_EQ(r.remaining(), 0);
        EXPECT_EQ(u.cn, 3);
        EXPECT_EQ(u.physstate, 2);
        EXPECT_EQ(u.lifebit, 1);
        EXPECT_EQ(u.move, c.move);
        EXPECT_EQ(u.strafe, c.strafe);
        EXPECT_FLOAT_EQ(u.feet.x, c.eye.x);
        EXPECT_FLOAT_EQ(u.feet.y, c.eye.y);
        EXPECT_FLOAT_EQ(u.feet.z, c.eye.z - d.eyeheight);
        EXPECT_EQ(u.yaw, float(int(c.yaw)));
        EXPECT_EQ(u.pitch, float(int(c.pitch + 90) - 90));
        EXPECT_EQ(u.roll, float(std::max(-90, std::min(90, int(c.roll + 90) - 90))));
        // Directions travel in whole degrees and lengths in whole units.
        EXPECT_NEAR(u.vel.magnitude(), float(int(c.vel.magnitude())), 0.01f);
        EXPECT_LT(u.vel.dist(c.vel), 0.02f * c.vel.magnitude() + 0.01f);
        EXPECT_NEAR(u.falling.magnitude(), float(int(c.falling.magnitude())), 0.01f);
        EXPECT_LT(u.falling.dist(c.falling), 0.02f * c.falling.magnitude() + 0.01f);
    }
}

TEST(positions, channelreader)
{
    playerent *other = newclientplayer(5);
    ASSERT_NE(other, nullptr);
    other->lifeserial = 2;
    other->state = CS_SPAWNING;
    uchar buf[256];
    outpacket p(buf, sizeof(buf));
    // An update from the previous life comes first and is read past.
    dynent old = standing();
    old.cn = 5;
    old.lifeserial = 1;
    old.position = vec3(100, 100, 100);
    writeposition(p, old);
    packint(p, msg::teleportused);
    packint(p, 5);
    packint(p, 1);
    packint(p, 2);
    dynent now = old;
    now.lifeserial = 2;
    now.position = vec3(200, 50, 64);
    now.yaw = 90;
    writeposition(p, now);
    // An update for nobody we know changes nothing.
    now.cn = 77;
    writeposition(p, now);
    databuffer r(buf, p.length());
    readpositions(r);
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_EQ(other->position, vec3(200, 50, 64));
    EXPECT_EQ(other->yaw, 90);
    EXPECT_EQ(other->state, CS_ALIVE);
    EXPECT_EQ(clientplayer(77), nullptr);

    // A dead player is not moved.
    other->state = CS_DEAD;
    now.cn = 5;
    now.position = vec3(10, 10, 64);
    outpacket q(buf, sizeof(buf));
    writeposition(q, now);
    databuffer r2(buf, q.length());
    readpositions(r2);
    EXPECT_EQ(other->position, vec3(200, 50, 64));
    clientleft(5, false);
    EXPECT_EQ(clientplayer(5), nullptr);
}

// The reader keeps others out of the local player, holds a taunting player
// still, and keeps the mean interval between updates.
TEST(positions, readereffects)
{
    createlocalplayer();
    player1->cn = 0;
    player1->state = CS_ALIVE;
    player1->position = vec3(100, 100, 50);
    playerent *other = newclientplayer(6);
    ASSERT_NE(other, nullptr);
    auto send = [](const vec3 &eye)
    {
        dynent d = standing();
        d.cn = 6;
        d.position = eye;
        uchar buf[64];
        outpacket p(buf, sizeof(buf));
        writeposition(p, d);
        databuffer r(buf, p.length());
        readpositions(r);
    };
    // 2 units to the side of the local player, nearer on y: pushed out along x.
    elapsedmillis = 1000;
    send(vec3(102, 101, 50));
    EXPECT_NEAR(other->position.x, 100 + player1->radius + other->radius, 0.01f);
    EXPECT_NEAR(other->position.y, 101, 0.01f);
    EXPECT_EQ(other->lastposupdate, 1000);
    EXPECT_EQ(other->avglag, 0);
    elapsedmillis = 1060;
    send(vec3(200, 200, 50));
    EXPECT_EQ(other->position, vec3(200, 200, 50));
    EXPECT_EQ(other->avglag, 10);
    // Within a second of a taunt the player does not move, but still turns.
    gamemillis = 5000;
    other->lasttaunttime = 4500;
    send(vec3(300, 300, 50));
    EXPECT_EQ(other->position, vec3(200, 200, 50));
    gamemillis = 5500;
    send(vec3(300, 300, 50));
    EXPECT_EQ(other->position, vec3(300, 300, 50));
    clientleft(6, false);
    player1->cn = -1;
}

// A player placed from the network has its ground contact tested again: on
// the ground its air time is cleared and a floor facing down is replaced;
// a falling player keeps both.
TEST(positions, groundrechecked)
{
    playerent *other = newclientplayer(7);
    ASSERT_NE(other, nullptr);
    other->lifeserial = 0;
    other->state = CS_ALIVE;
    for(int state : { int(PHYS_FLOOR), int(PHYS_FALL) })
    {
        other->airtime = 300;
        other->floornormal = vec3(0, 0, -1);
        dynent d = standing();
        d.cn = 7;
        d.physstate = uchar(state);
        d.position = vec3(50, 50, 64);
        uchar buf[64];
        outpacket p(buf, sizeof(buf));
        writeposition(p, d);
        databuffer r(buf, p.length());
        readpositions(r);
        EXPECT_EQ(other->physstate, state);
        bool ground = state == PHYS_FLOOR;
        EXPECT_EQ(other->airtime, ground ? 0 : 300) << state;
        EXPECT_EQ(other->floornormal, ground ? vec3(0, 0, 1) : vec3(0, 0, -1)) << state;
    }
    clientleft(7, false);
}
