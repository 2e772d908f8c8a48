// The collision query over octree worlds: results cleared, bodies outside
// the world, clip materials by body type, and the face chosen to push a body
// back through, with the step and slope allowances of walking bodies.
#include "collidefixture.h"
#include "engine/physics/physicsimpl.h"
#include "terraingen.h"

#include <cmath>
#include <random>
#include <string>

namespace
{
struct shapecase
{
    int shape, type;
};
// Every shape of a walking body, and the exactly tested camera.
const shapecase walkers[] = { { COLLIDE_BOX, ENT_PLAYER }, { COLLIDE_ORIENTEDBOX, ENT_PLAYER }, { COLLIDE_ELLIPSE, ENT_PLAYER } };
const shapecase allshapes[] = { { COLLIDE_BOX, ENT_PLAYER }, { COLLIDE_ORIENTEDBOX, ENT_PLAYER }, { COLLIDE_ELLIPSE, ENT_PLAYER },
                                { COLLIDE_ELLIPSE, ENT_CAMERA } };

std::string label(int shape, int type) { return std::string(shapename(shape)) + " type " + std::to_string(type); }

// One 64 node at 512: solid, or with its top pushed down by 8 (partly solid, all flat sides).
const char *solidnode = "world 10; node 512 512 512 64 solid";
const char *loweredtop = "world 10; node 512 512 512 64 solid push 5 1";
} // namespace

TEST(CollisionQuery, OpenAirClearsResults)
{
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 64 solid"));
    physbody other;
    for(const shapecase &s : allshapes)
        for(const vec3 &dir : { vec3(0, 0, 0), vec3(0, 0, -1), vec3(1, 1, 0) })
        {
            physbody b = testbody(s.shape, s.type, vec3(500, 500, 500));
            collisionwall = vec3(1, 2, 3);
            collisionbody = &other;
            collisioninside = true;
            EXPECT_TRUE(collisiontest(b, dir, 0, true)) << label(s.shape, s.type);
            EXPECT_EQ(collisionwall, vec3(0, 0, 0));
            EXPECT_EQ(collisionbody, nullptr);
            EXPECT_FALSE(collisioninside);
        }
}

TEST(CollisionQuery, OutsideTheWorld)
{
    // Solid nodes on the low and high borders of the world; bodies that lie
    // partly or wholly outside it are blocked only where they overlap one.
    ASSERT_TRUE(collisionworld("world 10; node 0 0 0 64 solid; node 960 960 0 64 solid"));
    static const struct { vec3 at; bool free; } cases[] =
    {
        { vec3(-2, 32, 40), false },     // reaches 2.1 into the low corner node
        { vec3(-10, 32, 40), true },     // beside it, outside
        { vec3(32, 32, 1), false },      // feet below the world, head 2 into the node
        { vec3(32, 32, -2), true },
        { vec3(1026, 1000, 30), false }, // reaches into the high corner node
        { vec3(1030, 1000, 30), true },
        { vec3(-5000, -5000, -5000), true },
        { vec3(3000, 3000, 3000), true },
        { vec3(1e30f, -1e30f, 5), true },
    };
    for(const shapecase &s : allshapes)
        for(const auto &c : cases)
        {
            physbody b = testbody(s.shape, s.type, c.at);
            EXPECT_EQ(collisiontest(b, vec3(0, 0, 0), 0, false), c.free) << label(s.shape, s.type) << " at " << c.at.x << " " << c.at.y << " " << c.at.z;
        }
}

TEST(CollisionQuery, ClipMaterialsByBodyType)
{
    // Empty and solid nodes of each clip material, a body sunk 2 into the top.
    static const struct { const char *world; bool blocks[5]; } cases[] =
    {
        //                                                          player monster movable camera bouncer
        { "world 10; node 512 512 512 64 solid mat noclip",        { false, false, false, false, false } },
        { "world 10; node 512 512 512 64 solid push 5 3 mat noclip",     { false, false, false, false, false } },
        { "world 10; node 512 512 512 64 empty mat 64",            { true, true, true, false, false } },
        { "world 10; node 512 512 512 64 empty mat 76",            { true, true, true, true, true } },
        { "world 10; node 512 512 512 64 empty mat 96",            { false, true, false, false, false } },
        { "world 10; node 512 512 512 64 empty mat 108",           { false, true, false, false, false } },
        { "world 10; node 512 512 512 64 solid mat 96",            { true, true, true, true, true } },
        { "world 10; node 512 512 512 64 empty mat water",         { false, false, false, false, false } },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(collisionworld(c.world));
        for(int shape = COLLIDE_BOX; shape <= COLLIDE_ELLIPSE; shape++)
            for(int type = ENT_PLAYER; type <= ENT_BOUNCER; type++)
                for(const vec3 &dir : { vec3(0, 0, 0), vec3(0, 0, -1) })
                {
                    physbody b = testbody(shape, type, vec3(544, 544, 576 - 2 + 14));
                    bool free = collisiontest(b, dir, 0, false);
                    EXPECT_EQ(free, !c.blocks[type]) << c.world << ": " << label(shape, type) << " dir z " << dir.z;
                    if(c.blocks[type] && !free)
                    {
                        EXPECT_FLOAT_EQ(collisionwall.magnitude(), 1) << c.world << ": " << label(shape, type);
                    }
                }
    }
}

// A body entering the node by pen from one side, and whether it is stopped
// with that side's normal.
TEST(CubeFaces, SidewaysWithinRadius)
{
    for(const char *world : { solidnode, loweredtop })
    {
        ASSERT_TRUE(collisionworld(world));
        for(const shapecase &s : allshapes)
            for(float pen : { 0.5f, 3.5f, 4.5f, 7.0f })
            {
                physbody b = testbody(s.shape, s.type, vec3(512 + pen - 4, 544, 544));
                bool free = collisiontest(b, vec3(1, 0, 0), 0, false);
                // Walking bodies slip past a side entered deeper than their radius; cameras never.
                bool stopped = pen <= 4 || s.type == ENT_CAMERA;
                EXPECT_EQ(free, !stopped) << world << ": " << label(s.shape, s.type) << " pen " << pen;
                if(stopped)
                {
                    EXPECT_EQ(collisionwall, vec3(-1, 0, 0)) << world << ": " << label(s.shape, s.type) << " pen " << pen;
                }
                else
                {
                    EXPECT_TRUE(collisioninside) << world << ": " << label(s.shape, s.type) << " pen " << pen;
                }
            }
    }
}

TEST(CubeFaces, FallingOntoATop)
{
    // Sunk into the top by pen while falling: stopped within a third of the
    // height less zmargin, so that higher steps are climbed, not stood on.
    static const struct { float pen, zmargin; bool stopped; } cases[] =
    {
        { 0.5f, 0, true }, { 4.5f, 0, true }, { 5.5f, 0, false }, { 10, 0, false },
        { 9.0f, -4.1f, true }, { 9.5f, -4.1f, false }, { 5.25f, -0.5f, true }, { 5.75f, -0.5f, false },
    };
    for(const char *world : { solidnode, loweredtop })
    {
        ASSERT_TRUE(collisionworld(world));
        float top = world == solidnode ? 576 : 568;
        for(const shapecase &s : walkers)
            for(const auto &c : cases)
            {
                physbody b = testbody(s.shape, s.type, vec3(544, 544, top - c.pen + 14));
                b.zmargin = c.zmargin;
                bool free = collisiontest(b, vec3(0, 0, -1), 0, false);
                EXPECT_EQ(free, !c.stopped) << world << ": " << label(s.shape, s.type) << " pen " << c.pen << " zmargin " << c.zmargin;
                if(c.stopped)
                {
                    EXPECT_EQ(collisionwall, vec3(0, 0, 1)) << world << ": " << label(s.shape, s.type) << " pen " << c.pen;
                }
                else
                {
                    EXPECT_TRUE(collisioninside) << world << ": " << label(s.shape, s.type) << " pen " << c.pen;
                }
            }
    }
}

TEST(CubeFaces, RisingIntoABottom)
{
    // A head pushed into the bottom by pen while rising: stopped within a
    // quarter of the height less zmargin.
    static const struct { float pen, zmargin; bool stopped; } cases[] =
    {
        { 0.5f, 0, true }, { 3.5f, 0, true }, { 4.0f, 0, false }, { 4.0f, -0.5f, true }, { 4.5f, -0.5f, false },
        { 3.0f, 0.5f, true }, { 3.5f, 0.5f, false },
    };
    for(const char *world : { solidnode, loweredtop })
    {
        ASSERT_TRUE(collisionworld(world));
        for(const shapecase &s : walkers)
            for(const auto &c : cases)
            {
                physbody b = testbody(s.shape, s.type, vec3(544, 544, 512 + c.pen - 1));
                b.zmargin = c.zmargin;
                // The axis-box test of box bodies measures a solid block from
                // its base: once the eye has passed the bottom the body counts
                // as above the block and rises on.
                bool stopped = c.stopped && (world == loweredtop || s.shape != COLLIDE_BOX || c.pen < b.aboveeye);
                bool free = collisiontest(b, vec3(0, 0, 1), 0, false);
                EXPECT_EQ(free, !stopped) << world << ": " << label(s.shape, s.type) << " pen " << c.pen;
                if(stopped)
                {
                    EXPECT_EQ(collisionwall, vec3(0, 0, -1)) << world << ": " << label(s.shape, s.type) << " pen " << c.pen;
                }
                // With a cutoff the side test takes over and the quarter holds.
                if(s.shape == COLLIDE_BOX)
                {
                    EXPECT_EQ(collisiontest(b, vec3(0, 0, 1), 0.5f, false), !c.stopped) << world << ": box pen " << c.pen;
                }
            }
    }
}

TEST(CubeFaces, NoDirectionLeastPenetrationWins)
{
    // Entered 1 from -x and 2 from the top: the -x side is the least
    // penetrated. Entered 1.5 from -x and from -y: the earlier face, -x,
    // except in the axis-box test of box bodies, which prefers y on a tie.
    static const struct { vec3 at; float cutoff; vec3 wall, boxwall; } cases[] =
    {
        { vec3(509, 544, 588), 0, vec3(-1, 0, 0), vec3(-1, 0, 0) },
        { vec3(544, 577, 586), 0, vec3(0, 1, 0), vec3(0, 1, 0) },    // +y entered 3, the top 4
        { vec3(544, 544, 588), 0, vec3(0, 0, 1), vec3(0, 0, 1) },
        { vec3(509.5f, 509.5f, 544), 0, vec3(-1, 0, 0), vec3(0, -1, 0) },
        { vec3(509.5f, 509.5f, 544), 0.5f, vec3(-1, 0, 0), vec3(-1, 0, 0) },
    };
    ASSERT_TRUE(collisionworld(solidnode));
    for(const shapecase &s : allshapes)
        for(const auto &c : cases)
        {
            physbody b = testbody(s.shape, s.type, c.at);
            EXPECT_FALSE(collisiontest(b, vec3(0, 0, 0), c.cutoff, false)) << label(s.shape, s.type);
            EXPECT_EQ(collisionwall, s.shape == COLLIDE_BOX ? c.boxwall : c.wall) << label(s.shape, s.type) << " at " << c.at.x << " " << c.at.y << " " << c.at.z << " cutoff " << c.cutoff;
        }
}

TEST(CubeFaces, Touching)
{
    // Touching the -x side exactly. The quick tests count a touched solid
    // block as a contact and a touched partly solid node as free.
    for(const char *world : { solidnode, loweredtop })
    {
        ASSERT_TRUE(collisionworld(world));
        for(const shapecase &s : walkers)
        {
            if(s.shape == COLLIDE_ORIENTEDBOX) continue; // tested exactly
            physbody b = testbody(s.shape, s.type, vec3(508, 544, 544));
            bool free = world == loweredtop;
            EXPECT_EQ(collisiontest(b, vec3(0, 0, 0), 0, false), free) << world << ": " << label(s.shape, s.type);
            EXPECT_FALSE(collisioninside) << world << ": " << label(s.shape, s.type);
            if(!free)
            {
                EXPECT_EQ(collisionwall, vec3(-1, 0, 0)) << label(s.shape, s.type);
            }
            // Box bodies take the side test too when a cutoff is given.
            if(s.shape == COLLIDE_BOX)
            {
                EXPECT_EQ(collisiontest(b, vec3(0, 0, 0), 0.5f, false), free) << world;
            }
            // A hair away, free.
            b.position.x -= 0.01f;
            EXPECT_TRUE(collisiontest(b, vec3(0, 0, 0), 0, false)) << world << ": " << label(s.shape, s.type);
        }
    }
}

TEST(CubeFaces, UnitNodeCentredOnItsCorner)
{
    // The quick rejection of a solid node of edge 1 takes half its edge as 0:
    // a body reaching 0.25 into it from +x is let go, from -x it is not.
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 1 solid"));
    for(const shapecase &s : allshapes)
    {
        physbody fromhigh = testbody(s.shape, s.type, vec3(513 - 0.25f + 4, 512.5f, 520));
        EXPECT_TRUE(collisiontest(fromhigh, vec3(0, 0, 0), 0, false)) << label(s.shape, s.type);
        EXPECT_FALSE(collisioninside);
        physbody fromlow = testbody(s.shape, s.type, vec3(512.25f - 4, 512.5f, 520));
        EXPECT_FALSE(collisiontest(fromlow, vec3(0, 0, 0), 0, false)) << label(s.shape, s.type);
        EXPECT_EQ(collisionwall, vec3(-1, 0, 0)) << label(s.shape, s.type);
    }
}

TEST(CubeFaces, EveryFaceAlongTheMotion)
{
    // A node solid only on top; a body sunk into it while rising or moving
    // sideways has no face to be stopped by: free, and marked inside.
    ASSERT_TRUE(collisionworld(solidnode));
    ASSERT_TRUE(buildworld("node 512 512 512 64 vis 0x20"));
    for(const shapecase &s : allshapes)
        for(const vec3 &dir : { vec3(0, 0, 1), vec3(1, 0, 0), vec3(0, -1, 0.5f) })
        {
            physbody b = testbody(s.shape, s.type, vec3(544, 544, 576 - 2 + 14));
            EXPECT_TRUE(collisiontest(b, dir, 0, false)) << label(s.shape, s.type) << " dir " << dir.x << " " << dir.y << " " << dir.z;
            EXPECT_TRUE(collisioninside) << label(s.shape, s.type);
            EXPECT_EQ(collisionwall, vec3(0, 0, 0)) << label(s.shape, s.type);
        }
    // Falling, the top stops it.
    for(const shapecase &s : allshapes)
    {
        physbody b = testbody(s.shape, s.type, vec3(544, 544, 576 - 2 + 14));
        EXPECT_FALSE(collisiontest(b, vec3(0, 0, -1), 0, false)) << label(s.shape, s.type);
        EXPECT_EQ(collisionwall, vec3(0, 0, 1));
    }
}

TEST(CubeFaces, SlopeGivesItsPlane)
{
    // A node whose top falls from 64 at low x to 32 at high x; a body
    // landing on its middle is stopped by the slope's own plane.
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 64 solid corner 3 8 8 4 corner 4 8 0 4"));
    const cube &c = worldnode(512, 512, 512, 64);
    const clipplaneset &p = getclipplaneset(c, ivec3(512, 512, 512), 64, true);
    ASSERT_GT(p.planecount, 0);
    vec3 slope = p.planes[0].xyz();
    EXPECT_NEAR(slope.z, 2 / sqrtf(5), 1e-5f);
    EXPECT_NEAR(slope.x, 1 / sqrtf(5), 1e-5f);
    for(const shapecase &s : allshapes)
    {
        // The slope is at 560 under the eye: boxes reach 1.8 into it, capsules 0.4.
        physbody b = testbody(s.shape, s.type, vec3(544, 544, 574));
        EXPECT_FALSE(collisiontest(b, vec3(0, 0, -1), 0, false)) << label(s.shape, s.type);
        EXPECT_NEAR(collisionwall.x, slope.x, 1e-5f) << label(s.shape, s.type);
        EXPECT_NEAR(collisionwall.z, slope.z, 1e-5f) << label(s.shape, s.type);
        // Well above it, free.
        physbody above = testbody(s.shape, s.type, vec3(544, 544, 600));
        EXPECT_TRUE(collisiontest(above, vec3(0, 0, -1), 0, false)) << label(s.shape, s.type);
    }
}

TEST(CollisionQuery, InsideFlagSurvivesALaterBlock)
{
    // Sunk deep into one node's top (inside, no face) while the next node's
    // side is met squarely: blocked by the side, the inside flag kept.
    ASSERT_TRUE(collisionworld("world 10; node 512 512 512 64 solid; node 576 512 512 64 solid; node 576 512 576 64 solid"));
    ASSERT_TRUE(buildworld("node 512 512 512 64 vis 0x20"));
    physbody b = testbody(COLLIDE_ELLIPSE, ENT_PLAYER, vec3(573, 544, 576 - 8 + 14));
    EXPECT_FALSE(collisiontest(b, vec3(1, 0, 0), 0, false));
    EXPECT_TRUE(collisioninside);
    EXPECT_EQ(collisionwall, vec3(-1, 0, 0));
}

TEST(CollisionQuery, DescentMatchesTheWholeWalk)
{
    // Over a terraced terrain with slopes, the query's way down toward the
    // body gives what walking the whole tree under the same search box gives.
    terrainsetup setup;
    setup.width = setup.depth = 256;
    terraingen terrain;
    terrain.build(setup);
    std::mt19937 rng(5);
    for(int i = 0; i < 300; i++)
    {
        int x = int(rng() % 64) * 4, y = int(rng() % 64) * 4;
        cube &c = findcube(x, y, terrain.height(x, y) - 4, 4);
        if(c.childblock || isempty(c)) continue;
        int k = 4 + int(rng() % 4);
        ivec3 p = cornerbyindex(c, k);
        p.z = int(rng() % 8);
        setcornerbyindex(c, k, p);
    }
    markcollisionfaces();
    resetclipcache();
    std::uniform_real_distribution<float> place(-8, 264), lift(-8, 30), unit(-1, 1);
    int blocked = 0;
    for(int i = 0; i < 20000; i++)
    {
        physbody b = testbody(int(rng() % 3), int(rng() % 5), vec3(place(rng), place(rng), 0));
        b.position.z = terrain.height(int(b.position.x), int(b.position.y)) + 14 + lift(rng);
        b.yaw = float(rng() % 360);
        vec3 dir = rng() % 2 ? vec3(0, 0, -1) : vec3(unit(rng), unit(rng), unit(rng));
        float cutoff = rng() % 2 ? 0.0f : 0.5f;
        bool free = collisiontest(b, dir, cutoff, false);
        vec3 wall = collisionwall;
        bool inside = collisioninside;
        ivec3 low(int(b.position.x - b.radius), int(b.position.y - b.radius), int(b.position.z - b.eyeheight));
        ivec3 size(int(b.radius + b.radius) + 2, int(b.radius + b.radius) + 2, int(b.eyeheight + b.aboveeye) + 2);
        collisionwall = vec3(0, 0, 0);
        collisioninside = false;
        bool whole = octreecollision(b, dir, cutoff, low, size, octreeroot, ivec3(0, 0, 0), mapsize / 2);
        ASSERT_EQ(free, whole) << "body " << i << " " << label(b.shape, b.type);
        ASSERT_EQ(wall, collisionwall) << "body " << i;
        ASSERT_EQ(inside, collisioninside) << "body " << i;
        blocked += !free;
    }
    EXPECT_GT(blocked, 2000);
    EXPECT_LT(blocked, 18000);
}
