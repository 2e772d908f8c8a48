// Rays through the octree: distances and normals over a small world with a
// floor, a wall, material volumes, a lowered leaf and a slope; the wrappers;
// and the edit cursor's entity boxes.
#include "worldbuilder.h"
#include "entfixture.h"

#include "engine/physics/physics.h"

#include <cmath>
#include <random>
#include <string>

namespace
{
// A world of 1024, solid below 512, with
//   a wall: x 256..512, y 0..256, z 512..768;
//   an empty glass leaf at (0, 256, 512) and a water leaf at (64, 256, 512), both 64;
//   a floor leaf at (0, 512, 448) of 64 filled only up to 480;
//   a slope on (512, 512, 512) of 64, its top falling from 576 at x 512 to 544 at x 576.
const char *rayworldtext =
    "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid;"
    "node 256 0 512 256 solid;"
    "node 0 256 512 64 mat glass; node 64 256 512 64 mat water;"
    "node 0 512 448 64 solid push 5 4 vis 0x80;"
    "node 512 512 512 64 solid corner 3 8 8 4 corner 4 8 0 4 vis 0x80";

::testing::AssertionResult rayworld(const char *text)
{
    ::testing::AssertionResult built = worldbuilt(text);
    if(built) resetclipcache();
    return built;
}

const vec3 untouched(7, 7, 7);
const float slopelen = sqrtf(5);
} // namespace

TEST(RayCast, DistancesAndNormals)
{
    ASSERT_TRUE(rayworld(rayworldtext));
    const vec3 down(0, 0, -1), up(0, 0, 1), east(1, 0, 0);
    static const struct
    {
        const char *what;
        vec3 o, dir;
        float radius;
        int mode, size;
        float dist;
        vec3 normal;
    } cases[] =
    {
        { "floor below", vec3(100, 100, 600), down, 0, 0, 0, 88.1f, vec3(0, 0, 1) },
        { "zero direction", vec3(100, 100, 600), vec3(0, 0, 0), 0, RAY_GLASS, 0, 0, untouched },
        { "outside, away", vec3(-10, 100, 600), vec3(-1, 0, 0), 0, 0, 0, -1, untouched },
        { "outside, away, radius", vec3(-10, 100, 600), vec3(-1, 0, 0), 50, 0, 0, 50, untouched },
        { "outside, parallel to the world", vec3(-10, 100, 600), vec3(0, 1, 0), 0, 0, 0, -1, untouched },
        // Entered 0.1 past x 0, stopped 0.1 into the wall, counted from the origin.
        { "outside, in", vec3(-10, 100, 600), east, 0, 0, 0, 266.1f, vec3(-1, 0, 0) },
        { "outside above, in", vec3(100, 100, 1100), down, 0, 0, 0, 588.1f, vec3(0, 0, 1) },
        { "starts in solid", vec3(100, 100, 100), down, 0, 0, 0, 0, untouched },
        // Skipping the start: the solid leaf's box hit at 0 is ignored but its
        // normal kept, then the ray leaves the world at the top.
        { "starts in solid, skip first", vec3(100, 100, 100), up, 0, RAY_SKIPFIRST, 0, 924.1f, vec3(0, 0, -1) },
        { "reaches the radius", vec3(100, 100, 600), up, 10, 0, 0, 168.1f, untouched },
        { "leaves the world", vec3(100, 100, 600), up, 0, 0, 0, 424.1f, untouched },
        { "leaves the world, radius", vec3(100, 100, 600), up, 1000, 0, 0, 1000, untouched },
        { "glass passed", vec3(32, 288, 600), down, 0, 0, 0, 88.1f, vec3(0, 0, 1) },
        { "glass stops", vec3(32, 288, 600), down, 0, RAY_GLASS, 0, 24.1f, vec3(0, 0, 1) },
        { "glass, edit materials", vec3(32, 288, 600), down, 0, RAY_EDITMAT, 0, 24.1f, vec3(0, 0, 1) },
        { "water passed by glass rays", vec3(96, 288, 600), down, 0, RAY_GLASS, 0, 88.1f, vec3(0, 0, 1) },
        { "water, edit materials", vec3(96, 288, 600), down, 0, RAY_EDITMAT, 0, 24.1f, vec3(0, 0, 1) },
        { "lowered leaf", vec3(32, 544, 600), down, 0, 0, 0, 120.1f, vec3(0, 0, 1) },
        { "lowered leaf of the size", vec3(32, 544, 600), down, 0, 0, 64, 88.1f, vec3(0, 0, 1) },
        { "lowered leaf of the size, pass", vec3(32, 544, 600), down, 0, RAY_PASS, 64, 120.1f, vec3(0, 0, 1) },
        { "lowered leaf of another size", vec3(32, 544, 600), down, 0, 0, 32, 120.1f, vec3(0, 0, 1) },
        { "slope", vec3(544, 544, 600), down, 0, 0, 0, 40.1f, vec3(1 / slopelen, 0, 2 / slopelen) },
        { "slope, oblique", vec3(560, 544, 600), vec3(-0.6f, 0, -0.8f), 0, 0, 0, 48 / 1.1f + 0.1f, vec3(1 / slopelen, 0, 2 / slopelen) },
        // Along the floor's top face and along the wall's lower edge: both
        // lie on the open side of the faces.
        { "along a face", vec3(10, 100, 512), east, 0, 0, 0, 246.1f, vec3(-1, 0, 0) },
        { "along an edge", vec3(10, 256, 512), east, 0, 0, 0, 1014.1f, untouched },
        // Rising toward the wall, into its side.
        { "oblique into a wall", vec3(156, 100, 600), vec3(0.6f, 0, 0.8f), 0, 0, 0, 100 / 0.6f + 0.1f, vec3(-1, 0, 0) },
    };
    for(const auto &c : cases)
    {
        rayhitnormal = untouched;
        EXPECT_NEAR(castray(c.o, c.dir, c.radius, c.mode, c.size), c.dist, 0.01f) << c.what;
        for(int a = 0; a < 3; a++) EXPECT_NEAR(rayhitnormal[a], c.normal[a], 1e-4f) << c.what << " axis " << a;
    }
}

TEST(RayCast, WrappersLimitAndReport)
{
    ASSERT_TRUE(rayworld(rayworldtext));
    vec3 hit, normal;
    EXPECT_NEAR(castraypos(vec3(100, 100, 600), vec3(0, 0, -1), hit, 0, RAY_GLASS, 0), 88.1f, 0.01f);
    EXPECT_NEAR(hit.z, 511.9f, 0.01f);
    // Clamped to the radius, and -1 puts the point one direction behind.
    EXPECT_EQ(castraypos(vec3(100, 100, 600), vec3(0, 0, 1), hit, 10, 0, 0), 10);
    EXPECT_EQ(hit, vec3(100, 100, 610));
    EXPECT_EQ(castraypos(vec3(-10, 100, 600), vec3(-1, 0, 0), hit, 0, 0, 0), -1);
    EXPECT_EQ(hit, vec3(-9, 100, 600));

    normal = untouched;
    EXPECT_NEAR(castraydown(vec3(100, 100, 600), normal), 88.1f, 0.01f);
    EXPECT_EQ(normal, vec3(0, 0, 1));
    EXPECT_NEAR(castraydown(vec3(544, 544, 600), normal), 40.1f, 0.01f);
    EXPECT_NEAR(normal.x, 1 / slopelen, 1e-4f);
    // Beyond the radius the normal is not reported.
    normal = untouched;
    EXPECT_NEAR(castraydown(vec3(544, 544, 600), normal, RAY_GLASS, 30), 40.1f, 0.01f);
    EXPECT_EQ(normal, untouched);
    // A floor in the starting leaf reports up.
    rayhitnormal = untouched;
    EXPECT_EQ(castraydown(vec3(100, 100, 100), normal), 0);
    EXPECT_EQ(normal, vec3(0, 0, 1));
    for(float z : { 0.0f, -5.0f })
    {
        normal = untouched;
        EXPECT_EQ(castraydown(vec3(100, 100, z), normal), -1) << z;
        EXPECT_EQ(normal, untouched) << z;
    }
}

TEST(RayCast, LineOfSight)
{
    ASSERT_TRUE(rayworld(rayworldtext));
    vec3 stop;
    EXPECT_TRUE(castraylos(vec3(100, 300, 600), vec3(200, 300, 700), stop));
    EXPECT_NEAR(stop.dist(vec3(200, 300, 700)), 0, 0.001f);
    // The wall's side at x 256 lies between.
    EXPECT_FALSE(castraylos(vec3(200, 100, 600), vec3(300, 100, 600), stop));
    EXPECT_NEAR(stop.x, 256.1f, 0.01f);
    // Glass blocks the line of sight; coinciding points see each other.
    EXPECT_FALSE(castraylos(vec3(32, 288, 600), vec3(32, 288, 520), stop));
    EXPECT_NEAR(stop.z, 575.9f, 0.01f);
    EXPECT_TRUE(castraylos(vec3(100, 100, 600), vec3(100, 100, 600), stop));
    EXPECT_EQ(stop, vec3(100, 100, 600));
    // Points outside the world see each other past it.
    EXPECT_TRUE(castraylos(vec3(-10, -10, 600), vec3(-10, 2000, 600), stop));
}

TEST(RayCast, AgreesWithAMarchThroughWholeCubes)
{
    // A seeded world of whole cubes (solid or empty leaves of 8 to 128):
    // rays from open points stop within 0.2 of where a march in steps of
    // 0.05 first meets a solid leaf, and in any direction, zero components
    // included.
    std::mt19937 rng(99);
    std::string text = "world 10";
    for(int i = 0; i < 600; i++)
    {
        int size = 8 << (rng() % 5), cells = 1024 / size;
        text += "; node " + std::to_string(int(rng() % cells) * size) + " " + std::to_string(int(rng() % cells) * size) + " " +
                std::to_string(int(rng() % cells) * size) + " " + std::to_string(size) + (rng() % 4 ? " solid" : " empty");
    }
    ASSERT_TRUE(rayworld(text.c_str()));
    auto solidat = [](const vec3 &p) {
        return isentirelysolid(findcube(int(p.x), int(p.y), int(p.z), 0));
    };
    std::uniform_real_distribution<float> coord(0, 1024), unit(-1, 1);
    int compared = 0;
    for(int i = 0; i < 400; i++)
    {
        vec3 o(coord(rng), coord(rng), coord(rng)), dir(unit(rng), unit(rng), unit(rng));
        if(solidat(o) || dir.magnitude() < 0.1f) continue;
        if(i % 4 == 0) dir[rng() % 3] = 0;
        if(i % 8 == 0) dir[rng() % 3] = 0;
        if(dir.magnitude() == 0) continue;
        dir.normalize();
        float march = -1;
        for(float t = 0; t < 2000; t += 0.05f)
        {
            vec3 p = o + dir * t;
            if(!(p.x >= 0 && p.y >= 0 && p.z >= 0 && p.x < 1024 && p.y < 1024 && p.z < 1024)) break;
            if(solidat(p))
            {
                march = t;
                break;
            }
        }
        float d = castray(o, dir, 0, 0);
        if(march < 0)
        {
            // Out of the world: the walk left it too, past the march's last point.
            vec3 end = o + dir * d;
            EXPECT_FALSE(end.x >= 0 && end.y >= 0 && end.z >= 0 && end.x < 1024 && end.y < 1024 && end.z < 1024) << i;
            continue;
        }
        compared++;
        EXPECT_NEAR(d, march, 0.2f) << "ray " << i;
    }
    EXPECT_GT(compared, 150);
}

namespace
{
struct RayEntities : worldfixture
{
};
} // namespace

TEST_F(RayEntities, NearestStopDecidesTheEntity)
{
    // A start above the floor (box of 2 around it) and one sunk in the floor.
    int above = addent(ET_PLAYERSTART, vec3(100, 100, 600));
    addent(ET_PLAYERSTART, vec3(300, 100, 500));
    resetclipcache();
    int face = -1, entity = -2;
    float d = castrayent(vec3(100, 100, 700), vec3(0, 0, -1), 1e16f, RAY_SKIPFIRST | RAY_ENTBOXES, 0, face, entity);
    EXPECT_NEAR(d, 98, 0.001f);
    EXPECT_EQ(entity, above);
    EXPECT_EQ(face, 5); // entered through its top
    // From the side, through its -x face.
    d = castrayent(vec3(50, 100, 600), vec3(1, 0, 0), 1e16f, RAY_ENTBOXES, 0, face, entity);
    EXPECT_NEAR(d, 48, 0.001f);
    EXPECT_EQ(entity, above);
    EXPECT_EQ(face, 0);
    // The floor stops the ray before the sunk one.
    d = castrayent(vec3(300, 100, 700), vec3(0, 0, -1), 1e16f, RAY_ENTBOXES, 0, face, entity);
    EXPECT_NEAR(d, 188.1f, 0.01f);
    EXPECT_EQ(entity, -1);
    // Entities outside the world are tested after the cast, which missed
    // nothing nearer.
    int outside = addent(ET_PLAYERSTART, vec3(-50, 300, 600));
    ASSERT_GE(outsideentities.find(outside), 0);
    d = castrayent(vec3(-100, 300, 600), vec3(1, 0, 0), 1e16f, RAY_ENTBOXES, 0, face, entity);
    EXPECT_NEAR(d, 48, 0.001f);
    EXPECT_EQ(entity, outside);
    EXPECT_EQ(face, 0);
    // Past it, pointing away: nothing.
    d = castrayent(vec3(-40, 300, 600), vec3(1, 0, 0), 1e16f, RAY_ENTBOXES, 0, face, entity);
    EXPECT_EQ(entity, -1);
    // Without entity boxes in the mode the entity is not seen.
    d = castrayent(vec3(100, 100, 700), vec3(0, 0, -1), 1e16f, RAY_GLASS, 0, face, entity);
    EXPECT_NEAR(d, 188.1f, 0.01f);
    EXPECT_EQ(entity, -1);
}
