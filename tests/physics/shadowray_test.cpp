// Shadow rays: what blocks the light, sky faces letting sun rays through,
// and the worker walk with its own clip cache agreeing with the main one.
#include "worldbuilder.h"

#include "engine/physics/physics.h"

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
::testing::AssertionResult shadowworld(const char *text)
{
    ::testing::AssertionResult built = worldbuilt(text);
    if(built) resetclipcache();
    return built;
}

// Solid below 512; over (0, 0) a ceiling leaf of 256 at 768 and a lowered
// floor leaf at (0, 512, 448) filled up to 480.
const char *floorworld = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid;"
                         "node 0 512 448 64 solid push 5 4 vis 0x80";
} // namespace

TEST(ShadowRay, WhatStopsTheLight)
{
    static const struct
    {
        const char *what, *ceiling;
        vec3 o, dir;
        float radius;
        int mode;
        float dist;
    } cases[] =
    {
        // Up into a ceiling entered through its -z face.
        { "solid ceiling", "solid", vec3(100, 100, 600), vec3(0, 0, 1), 1e16f, RAY_SHADOW, 168.1f },
        { "sky face, sky rays", "solid tex 4 0", vec3(100, 100, 600), vec3(0, 0, 1), 1e16f, RAY_SHADOW | RAY_SKYTEX, 1e16f },
        { "sky face, other rays", "solid tex 4 0", vec3(100, 100, 600), vec3(0, 0, 1), 1e16f, RAY_SHADOW, 168.1f },
        // A sky texture on a face the ray does not enter by does not count.
        { "sky on another face", "solid tex 5 0", vec3(100, 100, 600), vec3(0, 0, 1), 1e16f, RAY_SHADOW | RAY_SKYTEX, 168.1f },
        { "alpha leaf", "solid mat alpha", vec3(100, 100, 600), vec3(0, 0, 1), 1e16f, RAY_SHADOW, 1e16f },
        // Leaving the world, and a light reached before anything blocks.
        { "open sky", "empty", vec3(100, 100, 600), vec3(0, 0, 1), 2000, RAY_SHADOW, 2000 },
        { "light below the ceiling", "solid", vec3(100, 100, 600), vec3(0, 0, 1), 50, RAY_SHADOW, 168.1f },
        { "light at the ceiling", "solid", vec3(100, 100, 600), vec3(0, 0, 1), 168.1f, RAY_SHADOW, 168.1f },
        // The lowered leaf's box stops the ray where its geometry starts.
        { "partial leaf", "empty", vec3(32, 544, 600), vec3(0, 0, -1), 1e16f, RAY_SHADOW, 120.1f },
        { "starts in solid", "empty", vec3(100, 100, 100), vec3(0, 0, 1), 1e16f, RAY_SHADOW, 0 },
        { "outside, missing", "empty", vec3(-10, 100, 600), vec3(-1, 0, 0), 300, RAY_SHADOW, 300 },
        { "outside, missing, no radius", "empty", vec3(-10, 100, 600), vec3(-1, 0, 0), 0, RAY_SHADOW, -1 },
    };
    clipcache *cache = newlocalclipcache();
    for(const auto &c : cases)
    {
        std::string text = std::string(floorworld) + "; node 0 0 768 256 " + c.ceiling;
        ASSERT_TRUE(shadowworld(text.c_str()));
        resetlocalclipcache(*cache);
        float d = castshadowray(c.o, c.dir, c.radius, c.mode, nullptr);
        float tolerance = c.dist > 1e15f ? 0 : 0.01f;
        EXPECT_NEAR(d, c.dist, tolerance) << c.what;
        EXPECT_EQ(castshadowraycached(*cache, c.o, c.dir, c.radius, c.mode, nullptr), d) << c.what;
    }
    freelocalclipcache(cache);
    EXPECT_EQ(cache, nullptr);
}

TEST(ShadowRay, LeavesMainRayStateAlone)
{
    ASSERT_TRUE(shadowworld(floorworld));
    rayhitnormal = vec3(7, 7, 7);
    rayhitent.entity = 3;
    castshadowray(vec3(32, 544, 600), vec3(0, 0, -1), 1e16f, RAY_SHADOW, nullptr);
    EXPECT_EQ(rayhitnormal, vec3(7, 7, 7));
    EXPECT_EQ(rayhitent.entity, 3);
}

namespace
{
// A seeded world of 1024: leaves of 16 to 128 scattered over it, solid,
// lowered on one side, sloped, alpha, or with sky faces.
void buildseededworld(unsigned seed)
{
    std::mt19937 rng(seed);
    std::string text = "world 10; node 0 0 0 512 solid; node 512 512 0 512 solid";
    static const char *shapes[] = { "solid", "solid push 5 3", "solid push 1 2", "solid corner 3 8 8 4 corner 4 8 0 4",
                                    "solid mat alpha", "solid tex 4 0 tex 0 0", "solid push 3 5 tex 3 0", "empty" };
    for(int i = 0; i < 400; i++)
    {
        int size = 16 << (rng() % 4), cells = 1024 / size;
        int x = int(rng() % cells) * size, y = int(rng() % cells) * size, z = int(rng() % cells) * size;
        text += "; node " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " " + std::to_string(size) + " " +
                shapes[rng() % 8] + " vis 0x80";
    }
    ASSERT_TRUE(shadowworld(text.c_str()));
}

struct shadowquery
{
    vec3 o, dir;
    float radius;
    int mode;
};
} // namespace

TEST(ShadowRay, WorkersWithOwnCachesAgree)
{
    buildseededworld(77);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> coord(-50, 1074), unit(-1, 1);
    static const int modes[] = { RAY_SHADOW, RAY_SHADOW | RAY_SKYTEX, 135, 643 };
    std::vector<shadowquery> queries(10000);
    for(shadowquery &q : queries)
    {
        q.o = vec3(coord(rng), coord(rng), coord(rng));
        do q.dir = vec3(unit(rng), unit(rng), unit(rng));
        while(q.dir.magnitude() < 0.1f);
        // Some axis-aligned directions among them.
        if(!(rng() % 8)) q.dir[rng() % 3] = 0;
        if(!(rng() % 8)) q.dir[rng() % 3] = 0;
        if(q.dir.magnitude() == 0) q.dir.z = 1;
        q.dir.normalize();
        q.radius = rng() % 2 ? 1e16f : float(rng() % 1500);
        q.mode = modes[rng() % 4];
    }
    std::vector<float> expected(queries.size());
    for(size_t i = 0; i < queries.size(); i++)
        expected[i] = castshadowray(queries[i].o, queries[i].dir, queries[i].radius, queries[i].mode, nullptr);

    enum { WORKERS = 4 };
    std::vector<float> got(queries.size(), -2);
    std::vector<std::thread> workers;
    for(int w = 0; w < WORKERS; w++)
        workers.emplace_back([&, w] {
            clipcache *cache = newlocalclipcache();
            resetlocalclipcache(*cache);
            for(size_t i = w; i < queries.size(); i += WORKERS)
                got[i] = castshadowraycached(*cache, queries[i].o, queries[i].dir, queries[i].radius, queries[i].mode, nullptr);
            freelocalclipcache(cache);
        });
    for(std::thread &t : workers) t.join();
    int blocked = 0, differ = 0;
    for(size_t i = 0; i < queries.size(); i++)
    {
        if(got[i] != expected[i] && differ++ < 5)
            ADD_FAILURE() << "ray " << i << ": main " << expected[i] << ", worker " << got[i];
        if(expected[i] >= 0 && expected[i] < queries[i].radius) blocked++;
    }
    EXPECT_EQ(differ, 0);
    // The world blocks a fair share of the rays and lets others through.
    EXPECT_GT(blocked, 1000);
    EXPECT_LT(blocked, 9000);
}
