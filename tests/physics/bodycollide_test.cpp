// Bodies against bodies: each pair of shapes at contact, apart and deep
// inside, the single-pair test with its margin, the ellipse against turned
// boxes, pushing a projectile out of its owner, and the bodies the query
// meets through the cache (cameras and the dead meet nobody).
#include "collidefixture.h"
#include "engine/physics/physicsimpl.h"
#include "engine/script/script.h"
#include "game/client/client.h"

#include <algorithm>
#include <cmath>

namespace
{
// The other body stands with its eye at (100, 100, 100): 14 below, 1 above,
// radius and half-sizes 4.
const vec3 OTHER(100, 100, 100);

void clearresults()
{
    collisionwall = vec3(0, 0, 0);
    collisioninside = false;
    collisionbody = nullptr;
}

// A unit normal along the expected one; normals taken from where two turned
// volumes meet lean a little off the axis.
::testing::AssertionResult near(const vec3 &a, const vec3 &b)
{
    if(fabsf(a.magnitude() - 1) < 1e-4f && a.dot(b) > 0.99f) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x << ", " << b.y << ", " << b.z << ")";
}
} // namespace

TEST(BodyCollision, ShapePairs)
{
    enum { FREE, BLOCKED, INSIDE };
    static const struct { const char *what; int shape, othershape; vec3 at, dir; int result; vec3 wall; } cases[] =
    {
        // Ellipses reach each other by their radii along the line between them.
        { "ellipses apart", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(108.5f, 100, 100), vec3(-1, 0, 0), FREE, vec3(0, 0, 0) },
        { "ellipses touching", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(108, 100, 100), vec3(-1, 0, 0), FREE, vec3(0, 0, 0) },
        { "ellipses overlapping", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(107, 100, 100), vec3(-1, 0, 0), BLOCKED, vec3(1, 0, 0) },
        { "ellipses diagonal", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(105, 95, 100), vec3(-1, 1, 0), BLOCKED, vec3(0.70710677f, -0.70710677f, 0) },
        { "ellipses, still", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 107, 100), vec3(0, 0, 0), BLOCKED, vec3(0, 1, 0) },
        { "ellipses, moving away", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(107, 100, 100), vec3(1, 0, 0), INSIDE, vec3(0, 0, 0) },
        // Onto the top (1 deep) and into the bottom (0.5 deep); deeper than a
        // third from above or a quarter from below nothing stops the body.
        { "ellipse on top", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 114), vec3(0, 0, -1), BLOCKED, vec3(0, 0, 1) },
        { "ellipse 4.9 into the top", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 110.1f), vec3(0, 0, -1), BLOCKED, vec3(0, 0, 1) },
        { "ellipse 5.1 into the top", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 109.9f), vec3(0, 0, -1), INSIDE, vec3(0, 0, 0) },
        { "ellipse under the bottom", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 85.5f), vec3(0, 0, 1), BLOCKED, vec3(0, 0, -1) },
        { "ellipse 3.7 into the bottom", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 88.7f), vec3(0, 0, 1), BLOCKED, vec3(0, 0, -1) },
        { "ellipse 3.8 into the bottom", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 88.8f), vec3(0, 0, 1), INSIDE, vec3(0, 0, 0) },
        { "ellipse above, apart", COLLIDE_ELLIPSE, COLLIDE_ELLIPSE, vec3(100, 100, 115), vec3(0, 0, -1), FREE, vec3(0, 0, 0) },
        // An ellipse against a box: the box's nearest point within the radius.
        { "ellipse, box apart", COLLIDE_ELLIPSE, COLLIDE_BOX, vec3(108, 100, 100), vec3(-1, 0, 0), FREE, vec3(0, 0, 0) },
        { "ellipse, box side", COLLIDE_ELLIPSE, COLLIDE_BOX, vec3(107, 100, 100), vec3(-1, 0, 0), BLOCKED, vec3(1, 0, 0) },
        { "ellipse, box corner", COLLIDE_ELLIPSE, COLLIDE_BOX, vec3(106.5f, 106.6f, 100), vec3(-1, -1, 0), BLOCKED, vec3(0, 1, 0) },
        { "ellipse, box corner apart", COLLIDE_ELLIPSE, COLLIDE_BOX, vec3(107, 107, 100), vec3(-1, -1, 0), FREE, vec3(0, 0, 0) },
        { "ellipse, box side, away", COLLIDE_ELLIPSE, COLLIDE_BOX, vec3(107, 100, 100), vec3(1, 0, 0), INSIDE, vec3(0, 0, 0) },
        { "ellipse on a box", COLLIDE_ELLIPSE, COLLIDE_ORIENTEDBOX, vec3(101, 100, 114), vec3(0, 0, -1), BLOCKED, vec3(0, 0, 1) },
        { "ellipse under a box", COLLIDE_ELLIPSE, COLLIDE_ORIENTEDBOX, vec3(101, 100, 85.5f), vec3(0, 0, 1), BLOCKED, vec3(0, 0, -1) },
        { "ellipse deep in a box top", COLLIDE_ELLIPSE, COLLIDE_ORIENTEDBOX, vec3(101, 100, 109), vec3(0, 0, -1), INSIDE, vec3(0, 0, 0) },
        // A box body meets the other's axis box: radius for an ellipse.
        { "box, ellipse apart", COLLIDE_BOX, COLLIDE_ELLIPSE, vec3(108.5f, 100, 100), vec3(-1, 0, 0), FREE, vec3(0, 0, 0) },
        { "box, ellipse side", COLLIDE_BOX, COLLIDE_ELLIPSE, vec3(107.5f, 100, 100), vec3(-1, 0, 0), BLOCKED, vec3(1, 0, 0) },
        { "box, box side", COLLIDE_BOX, COLLIDE_BOX, vec3(100, 92.5f, 100), vec3(0, 1, 0), BLOCKED, vec3(0, -1, 0) },
        { "box on a box", COLLIDE_BOX, COLLIDE_BOX, vec3(100, 100, 114), vec3(0, 0, -1), BLOCKED, vec3(0, 0, 1) },
        // A turned box: exactly, with the face from where the volumes meet
        // (off the line through both centres, where that point is a corner).
        { "turned box, ellipse apart", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(108.5f, 100.5f, 100.3f), vec3(-1, 0, 0), FREE, vec3(0, 0, 0) },
        { "turned box, ellipse side", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(107, 100.5f, 100.3f), vec3(-1, 0, 0), BLOCKED, vec3(1, 0, 0) },
        { "turned box, ellipse, still", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(100.5f, 107, 100.3f), vec3(0, 0, 0), BLOCKED, vec3(0, 1, 0) },
        { "turned box, ellipse, away", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(107, 100.5f, 100.3f), vec3(1, 0, 0), INSIDE, vec3(0, 0, 0) },
        { "turned box on an ellipse", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(101, 100.5f, 114), vec3(0, 0, -1), BLOCKED, vec3(0, 0, 1) },
        { "turned box under an ellipse", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(101, 100.5f, 85.5f), vec3(0, 0, 1), BLOCKED, vec3(0, 0, -1) },
        // Beside the other, 0.5 into its side and 5 below its top, falling
        // while moving toward it: the side stops it, not the top.
        { "turned box falling beside an ellipse", COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE, vec3(107.5f, 100.5f, 110), vec3(-1, 0, -1), BLOCKED, vec3(1, 0, 0) },
        { "turned box, box apart", COLLIDE_ORIENTEDBOX, COLLIDE_BOX, vec3(108.5f, 100.5f, 100.3f), vec3(-1, 0, 0), FREE, vec3(0, 0, 0) },
        { "turned box, box side", COLLIDE_ORIENTEDBOX, COLLIDE_BOX, vec3(107, 100.5f, 100.3f), vec3(-1, 0, 0), BLOCKED, vec3(1, 0, 0) },
        { "turned box, box side, away", COLLIDE_ORIENTEDBOX, COLLIDE_BOX, vec3(107, 100.5f, 100.3f), vec3(1, 0, 0), INSIDE, vec3(0, 0, 0) },
        { "turned box on a box", COLLIDE_ORIENTEDBOX, COLLIDE_ORIENTEDBOX, vec3(101, 100.5f, 114), vec3(0, 0, -1), BLOCKED, vec3(0, 0, 1) },
        { "turned box beside a box, rising", COLLIDE_ORIENTEDBOX, COLLIDE_BOX, vec3(100.5f, 92.5f, 100.2f), vec3(0, 1, 1), BLOCKED, vec3(0, -1, 0) },
    };
    for(const auto &c : cases)
    {
        physbody other = testbody(c.othershape, ENT_PLAYER, OTHER);
        physbody b = testbody(c.shape, ENT_PLAYER, c.at);
        clearresults();
        bool free = bodypaircollision(b, other, c.dir, 0, false);
        EXPECT_EQ(free, c.result != BLOCKED) << c.what;
        EXPECT_EQ(collisioninside, c.result == INSIDE) << c.what;
        if(c.result == BLOCKED) { EXPECT_TRUE(near(collisionwall, c.wall)) << c.what; }
    }
}

TEST(BodyCollision, TurnedShapes)
{
    // A box 12 long in x and 4 in y, turned by 90: 4 across in x, 12 in y.
    physbody other = testbody(COLLIDE_ORIENTEDBOX, ENT_PLAYER, OTHER);
    other.xradius = 6;
    other.yradius = 2;
    other.yaw = 90;
    static const struct { float x, y; bool free; vec3 wall; } ellipsecases[] =
    {
        { 105.5f, 100, false, vec3(1, 0, 0) }, // within 2 + 4 of its turned side
        { 106.5f, 100, true, vec3(0, 0, 0) },  // would meet it unturned
        { 100, 109.5f, false, vec3(0, 1, 0) },
        { 100, 110.5f, true, vec3(0, 0, 0) },
    };
    for(const auto &c : ellipsecases)
    {
        physbody b = testbody(COLLIDE_ELLIPSE, ENT_PLAYER, vec3(c.x, c.y, 100));
        vec3 dir = (OTHER - b.position).normalize();
        clearresults();
        EXPECT_EQ(bodypaircollision(b, other, dir, 0, false), c.free) << c.x << " " << c.y;
        if(!c.free) { EXPECT_TRUE(near(collisionwall, c.wall)) << c.x << " " << c.y; }
    }

    // An ellipse reaches along its own half-axes turned by its yaw: xradius
    // along its heading, yradius across it.
    physbody round = testbody(COLLIDE_ELLIPSE, ENT_PLAYER, OTHER);
    physbody oblong = testbody(COLLIDE_ELLIPSE, ENT_PLAYER, vec3(110, 100, 100));
    oblong.xradius = 7;
    oblong.yradius = 2;
    clearresults();
    EXPECT_TRUE(bodypaircollision(oblong, round, vec3(-1, 0, 0), 0, false)); // heading +y: 2 + 4 < 10
    oblong.yaw = 90;
    EXPECT_FALSE(bodypaircollision(oblong, round, vec3(-1, 0, 0), 0, false)); // heading -x: 7 + 4 > 10
    EXPECT_TRUE(near(collisionwall, vec3(1, 0, 0)));
    round.yaw = 90;
    round.xradius = 1;
    EXPECT_TRUE(bodypaircollision(oblong, round, vec3(-1, 0, 0), 0, false)); // 7 + 1 < 10

    // A box body is an axis box to the query and a box turned by its yaw to
    // the single-pair test: turned by 45 its corner reaches 5.66.
    physbody box = testbody(COLLIDE_BOX, ENT_PLAYER, vec3(109, 100, 100));
    box.yaw = 45;
    physbody target = testbody(COLLIDE_BOX, ENT_PLAYER, OTHER);
    clearresults();
    EXPECT_TRUE(bodypaircollision(box, target, vec3(-1, 0, 0), 0, false));
    EXPECT_FALSE(bodycollision(box, target, vec3(-1, 0, 0), 0));
    EXPECT_TRUE(near(collisionwall, vec3(1, 0, 0)));
}

TEST(BodyCollision, MarginReachesBelow)
{
    // A body standing 0.1 above the other's top is met by the other rising
    // only when the other reaches more than 0.1 further down.
    for(int shape : { COLLIDE_ELLIPSE, COLLIDE_ORIENTEDBOX, COLLIDE_BOX })
        for(int othershape : { COLLIDE_ELLIPSE, COLLIDE_ORIENTEDBOX })
        {
            SCOPED_TRACE(testing::Message() << shapename(shape) << " under " << shapename(othershape));
            physbody platform = testbody(shape, ENT_MOVABLE, OTHER);
            physbody rider = testbody(othershape, ENT_PLAYER, vec3(101, 100, 100 + 1 + 0.1f + 14));
            clearresults();
            EXPECT_TRUE(bodycollision(platform, rider, vec3(0, 0, 1), 0));
            EXPECT_FALSE(bodycollision(platform, rider, vec3(0, 0, 1), 0.2f));
            EXPECT_TRUE(near(collisionwall, vec3(0, 0, -1)));
            EXPECT_EQ(collisionbody, nullptr);
        }
}

TEST(BodyCollision, PushOutOfOwner)
{
    // The owner's box grown by the projectile's radius 1 and margin 0.1:
    // x and y within 100 +- 5.1, z from 100 - 14 - 1 - 0.1 to 100 + 1 + 1 + 0.1.
    physbody owner = testbody(COLLIDE_ELLIPSE, ENT_PLAYER, OTHER);
    static const struct { const char *what; vec3 at, dir; float margin; vec3 end; } cases[] =
    {
        { "inside, along +x", vec3(101, 100, 99), vec3(1, 0, 0), 0.1f, vec3(105.1f, 100, 99) },
        { "inside, diagonal", vec3(100, 100, 99), vec3(-1, 0.5f, 0), 0.1f, vec3(94.9f, 102.55f, 99) },
        { "inside, upward", vec3(100, 100, 99), vec3(0, 0, 2), 0.1f, vec3(100, 100, 102.1f) },
        { "inside, backward", vec3(104, 100, 99), vec3(-1, 0, 0), 0.1f, vec3(94.9f, 100, 99) },
        { "outside", vec3(106, 100, 99), vec3(-1, 0, 0), 0.1f, vec3(106, 100, 99) },
        { "on the grown face", vec3(105, 100, 99), vec3(-1, 0, 0), 0, vec3(105, 100, 99) },
        { "inside, no direction", vec3(100, 100, 99), vec3(0, 0, 0), 0.1f, vec3(100, 100, 99) },
    };
    for(const auto &c : cases)
    {
        physbody shot = testbody(COLLIDE_ELLIPSE, ENT_BOUNCER, c.at);
        shot.radius = shot.eyeheight = shot.aboveeye = 1;
        pushoutofentity(shot, c.dir, owner, c.margin);
        EXPECT_LT(shot.position.dist(c.end), 1e-4f) << c.what;
    }
}

namespace
{
// The local player and another player, both living, in an empty world.
struct bodyquery : ::testing::Test
{
    playerent *other = nullptr;
    void SetUp() override
    {
        ASSERT_TRUE(collisionworld("world 10"));
        createlocalplayer();
        player1->state = CS_ALIVE;
        player1->position = vec3(300, 300, 300);
        other = newclientplayer(9);
        ASSERT_NE(other, nullptr);
        other->state = CS_ALIVE;
        other->position = vec3(307, 300, 300);
        resetentcache();
    }
    void TearDown() override
    {
        clientleft(9, false);
        player1->position = vec3(0, 0, 0);
        resetentcache();
    }
};
} // namespace

TEST_F(bodyquery, OtherBodiesComeLast)
{
    EXPECT_TRUE(collisiontest(*player1, vec3(1, 0, 0), 0, false));
    EXPECT_FALSE(collisiontest(*player1, vec3(1, 0, 0), 0, true));
    EXPECT_EQ(collisionbody, other);
    EXPECT_TRUE(near(collisionwall, vec3(-1, 0, 0)));
    // Moving away from it: inside, free.
    EXPECT_TRUE(collisiontest(*player1, vec3(-1, 0, 0), 0, true));
    EXPECT_TRUE(collisioninside);
    EXPECT_EQ(collisionbody, nullptr);
    // Exactly touching: free.
    other->position.x = 300 + player1->radius + other->radius;
    resetentcache();
    EXPECT_TRUE(collisiontest(*player1, vec3(1, 0, 0), 0, true));
}

TEST_F(bodyquery, CamerasAndTheDeadMeetNobody)
{
    // A camera passes through players.
    physbody camera = *player1;
    camera.type = ENT_CAMERA;
    EXPECT_TRUE(collisiontest(camera, vec3(1, 0, 0), 0, true));
    // A dead player blocks nobody, and a dead body is blocked by nobody.
    other->state = CS_DEAD;
    resetentcache();
    EXPECT_TRUE(collisiontest(*player1, vec3(1, 0, 0), 0, true));
    other->state = CS_ALIVE;
    player1->state = CS_DEAD;
    resetentcache();
    EXPECT_TRUE(collisiontest(*player1, vec3(1, 0, 0), 0, true));
    // The other, alive, still meets nobody dead.
    EXPECT_TRUE(collisiontest(*other, vec3(-1, 0, 0), 0, true));
    player1->state = CS_ALIVE;
}

TEST_F(bodyquery, DeepInsideAnotherIsLetOut)
{
    // Sunk into the other's top by more than a third of the height (5), or
    // into its bottom by more than a quarter (3.75): not stopped, inside.
    static const struct { float z; vec3 dir; bool free; } cases[] =
    {
        { 300 + 15 - 4, vec3(0, 0, -1), false },
        { 300 + 15 - 6, vec3(0, 0, -1), true },
        { 300 - 15 + 3, vec3(0, 0, 1), false },
        { 300 - 15 + 4, vec3(0, 0, 1), true },
    };
    other->position.x = 301;
    for(const auto &c : cases)
    {
        player1->position.z = c.z;
        resetentcache();
        EXPECT_EQ(collisiontest(*player1, c.dir, 0, true), c.free) << c.z;
        EXPECT_EQ(collisioninside, c.free) << c.z;
        EXPECT_EQ(collisionbody, c.free ? nullptr : other) << c.z;
    }
}

TEST_F(bodyquery, WalkingIntoAnotherPlayer)
{
    // Ground up to z 512; the other stands 40 ahead (yaw 0 walks toward +y).
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid"));
    const float ground = 512;
    // A player is stopped by a standing body; a body 4 high is stepped over.
    static const struct { float height; bool over; } cases[] = { { 15, false }, { 4, true } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "height " << c.height);
        other->eyeheight = c.height - other->aboveeye;
        other->position = vec3(300, 340, ground + other->eyeheight);
        player1->position = vec3(300, 300, ground + player1->eyeheight);
        player1->velocity = player1->fallvelocity = vec3(0, 0, 0);
        player1->physstate = PHYS_FLOOR;
        player1->yaw = 0;
        player1->move = 1;
        resetentcache();
        float top = player1->position.z;
        for(int i = 0; i < 300 && player1->position.y < 360; i++)
        {
            moveentitystep(*player1, 10, true, 5);
            top = std::max(top, player1->position.z);
        }
        float reach = player1->radius + other->radius;
        if(c.over)
        {
            EXPECT_GE(player1->position.y, 360);
            EXPECT_NEAR(top, ground + c.height + player1->eyeheight, 0.3f);
        }
        else
        {
            EXPECT_LE(player1->position.y, 340 - reach + 0.01f);
            EXPECT_GT(player1->position.y, 340 - reach - 0.5f);
            EXPECT_NEAR(player1->position.z, ground + player1->eyeheight, 0.3f);
            EXPECT_TRUE(player1->blocked);
        }
        EXPECT_EQ(other->position.y, 340); // never pushed
    }
    player1->move = 0;
    other->eyeheight = 14;
}
