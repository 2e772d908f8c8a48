// Platforms: what rides on a rising or sinking platform, what a ceiling, a
// ledge or the floor does to the move, bodies beside and below it, and the
// body cache after a sideways move.
#include "collidefixture.h"
#include "engine/physics/physicsimpl.h"
#include "game/client/client.h"

#include <string>

namespace
{
// Solid below z 512.
const char *floorworld = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid;";

enum { PLATFORMBODY, LOWBOX, HIGHBOX, RIDER, BESIDE, NEARBY, NUMBODIES };

// A box platform 32 wide floating with its top at z 576 (x 212..244, y
// 208..240). On it: a box of height 11 overhanging its -x edge (x 206..214)
// with another box standing on that one, and a player. Beside it: a player
// on the floor (feet below the platform's top) and a player whose feet are
// level with the top but who stands 6 to the side.
struct platformscene : ::testing::Test
{
    playerent *bodies[NUMBODIES] = {};
    physbody savedlocal;

    playerent *setbody(int which, int shape, int type, const vec3 &at, float radius, float eyeheight, float aboveeye)
    {
        playerent *d = bodies[which];
        d->shape = uchar(shape);
        d->type = uchar(type);
        d->radius = d->xradius = d->yradius = radius;
        d->eyeheight = eyeheight;
        d->aboveeye = aboveeye;
        d->yaw = 0;
        d->position = at;
        d->resetinterp();
        d->state = CS_ALIVE;
        return d;
    }

    ::testing::AssertionResult scene(const char *extra)
    {
        std::string text = std::string(floorworld) + extra;
        ::testing::AssertionResult built = collisionworld(text.c_str());
        if(!built) return built;
        setbody(PLATFORMBODY, COLLIDE_BOX, ENT_MOVABLE, vec3(228, 224, 570), 16, 2, 6);
        setbody(LOWBOX, COLLIDE_BOX, ENT_MOVABLE, vec3(210, 216, 581.5f), 4, 5.5f, 5.5f);
        setbody(HIGHBOX, COLLIDE_BOX, ENT_MOVABLE, vec3(210, 216, 592.5f), 4, 5.5f, 5.5f);
        setbody(RIDER, COLLIDE_ELLIPSE, ENT_PLAYER, vec3(228, 228, 590), 4, 14, 1);
        setbody(BESIDE, COLLIDE_ELLIPSE, ENT_PLAYER, vec3(254, 224, 526), 4, 14, 1);
        setbody(NEARBY, COLLIDE_ELLIPSE, ENT_PLAYER, vec3(228, 250, 590), 4, 14, 1);
        resetentcache();
        return built;
    }

    void SetUp() override
    {
        createlocalplayer();
        // The local player stays out of the way (the dead are not listed).
        savedlocal = *player1;
        player1->state = CS_DEAD;
        for(int i = 0; i < NUMBODIES; i++) ASSERT_NE(bodies[i] = newclientplayer(20 + i), nullptr);
    }
    void TearDown() override
    {
        for(int i = 0; i < NUMBODIES; i++) clientleft(20 + i, false);
        static_cast<physbody &>(*player1) = savedlocal;
        resetentcache();
    }
};

const char *bodyname(int which)
{
    static const char *names[NUMBODIES] = { "platform", "low box", "high box", "rider", "beside", "nearby" };
    return names[which];
}
} // namespace

TEST_F(platformscene, CarriesWhatRidesUnlessItIsHeld)
{
    // Bit per body: which are carried by the move.
    const int all = 1 << PLATFORMBODY | 1 << LOWBOX | 1 << HIGHBOX | 1 << RIDER;
    const vec3 rise(0, 0, 4), sink(0, 0, -4);
    const char *ledge = "node 192 208 560 16 solid;"; // under most of the low box, top level with the platform's
    // A body of the scene put elsewhere or reshaped for a case (radius 0: none).
    struct placed { int which, shape, type; vec3 at; float radius, yradius; };
    static const struct { const char *what, *extra; vec3 move; bool moved; int carried; placed changes[2]; } cases[] =
    {
        { "rising lifts the riders and the box stacked on one", "", rise, true, all, {} },
        { "rising lifts a rider off a ledge", ledge, rise, true, all, {} },
        { "rising under a stacked box pinned by the ceiling", "node 208 216 600 8 solid;", rise, false, 0, {} },
        { "rising under a player pinned by the ceiling", "node 224 224 592 8 solid;", rise, false, 0, {} },
        { "rising into the ceiling itself", "node 232 232 576 8 solid;", rise, false, 0, {} },
        { "sinking carries the riders", "", sink, true, all, {} },
        { "sinking leaves a rider held by a ledge, and its stack", ledge, sink, true, 1 << PLATFORMBODY | 1 << RIDER, {} },
        // Nothing holds a pinned stack down: it follows the platform.
        { "sinking under a stacked box pinned by the ceiling", "node 208 216 600 8 solid;", sink, true, all, {} },
        { "sinking into the floor", "", vec3(0, 0, -60), false, 0, {} },
        { "sinking onto a body under it", "", sink, false, 0,
          { { BESIDE, COLLIDE_ELLIPSE, ENT_PLAYER, vec3(228, 224, 565), 4, 4 } } },
        // Rising, the platform lifts bodies instead of being stopped by them.
        { "rising into a body hovering 0.5 over the top, out of reach to ride", "", rise, true, all,
          { { NEARBY, COLLIDE_ELLIPSE, ENT_PLAYER, vec3(236, 216, 590.5f), 4, 4 } } },
        { "sideways carries the riders", "", vec3(30, 0, 0), true, all, {} },
        { "rising and sideways", "", vec3(2, -1, 4), true, all, {} },
        // The rider at the east edge touches the west face of a long box
        // floating 0.5 over the top beside the platform, 4 short of a wall:
        // the wall holds that box, and so the rider that would push it.
        { "sideways, a rider pushing a held body stays", "node 256 208 576 16 solid;", vec3(6, 0, 0), true, 1 << PLATFORMBODY | 1 << LOWBOX,
          { { RIDER, COLLIDE_BOX, ENT_MOVABLE, vec3(240, 216, 581.5f), 4, 4 }, { HIGHBOX, COLLIDE_BOX, ENT_MOVABLE, vec3(247.9f, 216, 582), 4, 8 } } },
        // A wide box standing on two riders at once rises once.
        { "rising lifts a box bridging two riders", "", rise, true, all,
          { { RIDER, COLLIDE_BOX, ENT_MOVABLE, vec3(228, 216, 581.5f), 4, 4 }, { HIGHBOX, COLLIDE_BOX, ENT_MOVABLE, vec3(219, 216, 592.5f), 12, 12 } } },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(scene(c.extra)) << c.what;
        for(const placed &p : c.changes)
        {
            if(!p.radius) continue;
            bool tall = p.shape == COLLIDE_ELLIPSE;
            setbody(p.which, p.shape, p.type, p.at, p.radius, tall ? 14 : 5.5f, tall ? 1 : 5.5f)->yradius = p.yradius;
        }
        resetentcache();
        vec3 start[NUMBODIES];
        for(int i = 0; i < NUMBODIES; i++) start[i] = bodies[i]->position;
        EXPECT_EQ(carryplatform(*bodies[PLATFORMBODY], c.move), c.moved) << c.what;
        for(int i = 0; i < NUMBODIES; i++)
        {
            vec3 expected = c.carried & (1 << i) ? start[i] + c.move : start[i];
            EXPECT_EQ(bodies[i]->position, expected) << c.what << ": " << bodyname(i);
            EXPECT_EQ(bodies[i]->stepposition, expected) << c.what << ": " << bodyname(i);
        }
    }
}

TEST_F(platformscene, OutsideTheWorldNothingMoves)
{
    static const vec3 outside[] = { vec3(-1, 224, 570), vec3(228, 1024, 570), vec3(228, 224, -0.5f), vec3(228, 224, 1e30f) };
    for(const vec3 &at : outside)
    {
        ASSERT_TRUE(scene(""));
        bodies[PLATFORMBODY]->stepposition = at;
        EXPECT_FALSE(carryplatform(*bodies[PLATFORMBODY], vec3(0, 0, 4))) << at.x << " " << at.y << " " << at.z;
        EXPECT_EQ(bodies[PLATFORMBODY]->position, vec3(228, 224, 570));
        EXPECT_EQ(bodies[RIDER]->position, vec3(228, 228, 590));
    }
}

TEST_F(platformscene, CarriedBodiesEnterTheCellsTheyReach)
{
    ASSERT_TRUE(scene(""));
    ASSERT_EQ(dynentsize, 7);
    // The cell east of the scene (x 256..384) is filled before the move.
    const growarray<physbody *> &east = entcachecell(2, 1);
    ASSERT_EQ(east.find(bodies[RIDER]), -1);
    EXPECT_TRUE(carryplatform(*bodies[PLATFORMBODY], vec3(30, 0, 0)));
    const growarray<physbody *> &after = entcachecell(2, 1);
    EXPECT_GE(after.find(bodies[RIDER]), 0);
    EXPECT_GE(after.find(bodies[PLATFORMBODY]), 0);
}
