// The light arriving at a lightmap sample: falloff, facing, spotlight cones,
// shadow rays, the bump direction, the clamp between ambient and 255; the
// sun and sky settings; and how much sky a point sees.
#include "lightfixture.h"

#include <cmath>
#include <thread>
#include <vector>

namespace
{
struct samplefixture : lightfixture
{
    // The sample the tests light: on an upward face, above the world's floor.
    const vec3 pos = vec3(520, 520, 100), up = vec3(0, 0, 1);
    vec3 out;

    // A light entity for the worker's list (not linked: the worker's list
    // is what the sample reads).
    worldentity &light(const vec3 &o, int radius, int r, int g, int b)
    {
        worldentity &e = ent(addlight(o, radius, r, g, b));
        worker->lights.add(&e);
        return e;
    }
    uint sample(uint skipmask = 0, const vec3 &normal = vec3(0, 0, 1))
    {
        return lightatsample(*worker, skipmask, pos, normal, 0.5f, out, 3, 2);
    }
    // The bump direction entry the sample writes (texel (3, 2) of a 16-wide map).
    vec3 &direntry() { return worker->lightdirbuf[3 + 2 * 16]; }
    void bumpworker()
    {
        worker->type = LM_DIRECT;
        worker->orient = 5;
        worker->rotate = 0;
        worker->w = 16;
        direntry() = vec3(0, 0, 0);
    }
};

// Offsets of the light from the sample, all exactly 50 long, at angles from
// head-on to nearly flat.
const vec3 offsets[] = { vec3(0, 0, 50), vec3(30, 0, 40), vec3(40, 0, 30), vec3(48, 0, 14), vec3(0, -48, 14), vec3(-14, 0, 48) };
} // namespace

TEST_F(samplefixture, halfwayThroughTheRadiusGivesHalfTheColour)
{
    ASSERT_TRUE(lightworld("world 10"));
    for(const vec3 &offset : offsets)
    {
        worker->lights.setsize(0);
        light(pos + offset, 100, 200, 120, 80);
        // A plain map weighs the light by the cosine of its angle.
        worker->type = LM_PLAIN;
        EXPECT_EQ(sample(), 1u);
        float k = offset.z / 50;
        EXPECT_FLOAT_EQ(out.x, 100 * k);
        EXPECT_FLOAT_EQ(out.y, std::max(25.0f, 60 * k));
        EXPECT_FLOAT_EQ(out.z, std::max(25.0f, 40 * k));
        // A bump map takes half the colour at any angle and writes where it comes from.
        bumpworker();
        EXPECT_EQ(sample(), 1u);
        EXPECT_EQ(out, vec3(100, 60, 40)) << offset.x << " " << offset.y << " " << offset.z;
        vec3 d = direntry(), towards = offset / 50;
        EXPECT_NEAR(d.x, towards.x, 1e-6f);
        EXPECT_NEAR(d.y, towards.y, 1e-6f);
        EXPECT_NEAR(d.z, towards.z, 1e-6f);
    }
    // At 90 degrees and beyond the light is behind the surface: nothing.
    for(const vec3 &offset : { vec3(50, 0, 0), vec3(30, 0, -40) })
    {
        worker->lights.setsize(0);
        light(pos + offset, 100, 200, 120, 80);
        bumpworker();
        EXPECT_EQ(sample(), 0u);
        EXPECT_EQ(out, vec3(25, 25, 25));
        EXPECT_EQ(direntry(), vec3(0, 0, 0));
    }
}

TEST_F(samplefixture, bumpDirectionFollowsTheTextureAxes)
{
    ASSERT_TRUE(lightworld("world 10"));
    light(pos + vec3(30, 0, 40), 0, 100, 100, 100);
    bumpworker();
    // Rotated a quarter turn the texture's s axis runs along y and its t
    // axis along -x on an upward face: the light's x shows in t.
    worker->rotate = 1;
    sample();
    EXPECT_NEAR(direntry().x, 0, 1e-6f);
    EXPECT_NEAR(direntry().y, -0.6f, 1e-6f);
    EXPECT_NEAR(direntry().z, 0.8f, 1e-6f);
    // Entries add up over the samples of a texel.
    sample();
    EXPECT_NEAR(direntry().z, 1.6f, 1e-6f);
}

TEST_F(samplefixture, spotlightConeAnglesOutsideOneTo89AreClamped)
{
    ASSERT_TRUE(lightworld("world 10"));
    worldentity &l = light(pos + vec3(0, 0, 50), 100, 200, 200, 200);
    // Straight along the axis: full strength even for a cone of 0 degrees.
    worldentity &spot = ent(addent(ET_SPOTLIGHT, l.o + vec3(0, 0, -10), 0));
    l.attached = &spot;
    static const struct { int angle; float expected; } alongaxis[] = { { 0, 100 }, { 1, 100 }, { 45, 100 }, { 100, 100 } };
    for(const auto &c : alongaxis)
    {
        spot.attr1 = short(c.angle);
        EXPECT_EQ(sample(), 1u) << c.angle;
        EXPECT_EQ(out.x, c.expected) << c.angle;
    }
    // Off the axis by about 5.7 degrees: out of a cone of 0 or 1, and a cone
    // of 100 lights as one of 89.
    spot.o = l.o + vec3(10, 0, -100);
    static const struct { int angle; uint mask; } offaxis[] = { { 0, 0 }, { 1, 0 }, { 5, 0 }, { 6, 1 }, { 89, 1 }, { 100, 1 } };
    float at89 = 0;
    for(const auto &c : offaxis)
    {
        spot.attr1 = short(c.angle);
        EXPECT_EQ(sample(), c.mask) << c.angle;
        if(!c.mask) { EXPECT_EQ(out.x, 25) << c.angle; }
        if(c.angle == 89) at89 = out.x;
    }
    EXPECT_EQ(out.x, at89);
    EXPECT_GT(at89, 90);
    EXPECT_LT(at89, 100);
    // A spotlight standing on its light has no axis and lights nothing.
    spot.o = l.o;
    spot.attr1 = 45;
    EXPECT_EQ(sample(), 0u);
    EXPECT_EQ(out, vec3(25, 25, 25));
}

TEST_F(samplefixture, sumsAreClampedBetweenAmbientAnd255)
{
    ASSERT_TRUE(lightworld("world 10"));
    // A light on the sample itself has no direction: skipped.
    light(pos, 0, 255, 255, 255);
    EXPECT_EQ(sample(), 0u);
    EXPECT_EQ(out, vec3(25, 25, 25));
    // Unlimited lights head-on add their whole colour; 200 + 200 red stops at 255.
    light(pos + vec3(0, 0, 300), 0, 200, 10, 0);
    light(pos + vec3(0, 0, 600), 0, 200, 10, 0);
    EXPECT_EQ(sample(), 6u);
    EXPECT_EQ(out, vec3(255, 25, 25));
    setintvar("ambient", 0x102030);
    EXPECT_EQ(sample(), 6u);
    EXPECT_EQ(out, vec3(255, 32, 48));
    worker->lights.setsize(0);
    EXPECT_EQ(sample(), 0u);
    EXPECT_EQ(out, vec3(16, 32, 48));
}

TEST_F(samplefixture, maskNamesTheLightsThatAddedLight)
{
    // A solid block of 16 at z 192 over the sample.
    ASSERT_TRUE(lightworld("world 10; node 512 512 192 16 solid"));
    light(pos + vec3(0, 0, 50), 100, 10, 10, 10);    // 0: lights
    light(pos + vec3(0, 0, -50), 100, 90, 90, 90);   // 1: behind the surface
    light(pos + vec3(0, 0, 80), 70, 90, 90, 90);     // 2: out of reach
    light(pos + vec3(0, 0, 200), 0, 90, 90, 90);     // 3: behind the block
    light(pos + vec3(60, 0, 50), 0, 20, 20, 20);     // 4: lights, beside the block
    EXPECT_EQ(sample(), 0x11u);
    // Skipped lights add nothing; the bit of light i is i mod 32.
    EXPECT_EQ(sample(0x10), 0x1u);
    for(int i = 5; i < 33; i++) light(pos + vec3(0, 0, -10), 0, 1, 1, 1);
    light(pos + vec3(0, 60, 60), 0, 1, 1, 1);        // 33: lights, bit 1
    EXPECT_EQ(sample(), 0x13u);
    EXPECT_EQ(sample(0x2), 0x11u);
}

TEST_F(samplefixture, shadowLevelZeroCastsNoLightRaysButSkyRaysStill)
{
    ASSERT_TRUE(lightworld("world 10; node 512 512 192 16 solid"));
    light(pos + vec3(0, 0, 200), 0, 90, 90, 90);
    setintvar("sunlight", 0x404040);
    setintvar("skylight", 0xC8C8C8);
    static const struct { int level; uint mask; float red; int rays; } cases[] = {
        { 2, 0, 25, 2 }, { 1, 0, 25, 2 }, { 0, 1, 90 + 64, 0 },
    };
    for(const auto &c : cases)
    {
        setintvar("lmshadows", c.level);
        setlightquality(0);
        worker->shadowrays = 0;
        EXPECT_EQ(sample(), c.mask) << c.level;
        EXPECT_EQ(out.x, c.red) << c.level;
        EXPECT_EQ(worker->shadowrays, c.rays) << c.level;
        // The sky rays are cast at every level: the block hides the
        // straight-up direction, the others pass beside it.
        uchar sky[3];
        worker->shadowrays = 0;
        calcskylight(worker, pos, up, 0.5f, sky, 0, nullptr);
        EXPECT_EQ(worker->shadowrays, 17) << c.level;
        EXPECT_EQ(sky[0], uchar(25 + 175 * 16 / 17.0f)) << c.level;
    }
}

TEST_F(samplefixture, sunLightsFacingSamplesUnderOpenSky)
{
    ASSERT_TRUE(lightworld("world 10; node 0 0 512 512 solid; node 512 0 512 512 solid"));
    // Sun 0 casts no ray whatever its scale.
    setfloatvar("sunlightscale", 16);
    EXPECT_EQ(sample(), 0u);
    EXPECT_EQ(out, vec3(25, 25, 25));
    EXPECT_EQ(worker->shadowrays, 0);
    // Under the open half of the world the sun lights by the cosine (plain)
    // or fully (bump); the roofed half stays dark.
    setfloatvar("sunlightscale", 1.5f);
    setintvar("sunlight", 0x804020);
    setintvar("sunlightyaw", 0);
    setintvar("sunlightpitch", 60);
    sample();
    EXPECT_EQ(worker->shadowrays, 1);
    float s = sunlightdir.dot(up);
    EXPECT_NEAR(out.x, 128 * 1.5f * s, 1e-3f);
    EXPECT_NEAR(out.y, 64 * 1.5f * s, 1e-3f);
    EXPECT_NEAR(out.z, std::max(25.0f, 32 * 1.5f * s), 1e-3f);
    bumpworker();
    sample();
    EXPECT_EQ(out, vec3(192, 96, 48));
    EXPECT_NEAR(direntry().y, sunlightdir.y, 1e-6f);
    EXPECT_NEAR(direntry().z, sunlightdir.z, 1e-6f);
    // Facing away: no ray at all.
    worker->shadowrays = 0;
    sample(0, vec3(0, 0, -1));
    EXPECT_EQ(worker->shadowrays, 0);
    EXPECT_EQ(out, vec3(25, 25, 25));
    // The sun looks over the roofed half from the open one: a sample under the roof sees none.
    vec3 roofed(520, 200, 100);
    lightatsample(*worker, 0, roofed, up, 0.5f, out, 3, 2);
    EXPECT_EQ(out, vec3(25, 25, 25));
}

TEST_F(samplefixture, sunDirectionAndStandInFollowTheSettings)
{
    static const struct { int yaw, pitch; vec3 dir, ent; } cases[] = {
        { 0, 90, vec3(0, 0, 1), vec3(512, 512, 1536) },
        { 90, 0, vec3(-1, 0, 0), vec3(-512, 512, 512) },
        { 180, -90, vec3(0, 0, -1), vec3(512, 512, -512) },
        { 0, 45, vec3(0, 0.70710678f, 0.70710678f), vec3(512, 1536, 1536) },
    };
    setintvar("sunlight", 0x804020);
    for(const auto &c : cases)
    {
        setintvar("sunlightyaw", c.yaw);
        setintvar("sunlightpitch", c.pitch);
        for(int a = 0; a < 3; a++)
        {
            if(c.dir[a] == 0 || fabsf(c.dir[a]) == 1) EXPECT_EQ(sunlightdir[a], c.dir[a]) << c.yaw << " " << c.pitch;
            else EXPECT_NEAR(sunlightdir[a], c.dir[a], 1e-6f);
            EXPECT_NEAR(sunlightent.o[a], c.ent[a], 0.01f) << c.yaw << " " << c.pitch;
        }
        EXPECT_EQ(sunlightent.type, ET_LIGHT);
        EXPECT_EQ(sunlightent.attr1, 0);
    }
    // Its colour is the sun's times the scale, beyond 255 when so.
    setfloatvar("sunlightscale", 2.5f);
    EXPECT_EQ(sunlightent.attr2, 320);
    EXPECT_EQ(sunlightent.attr3, 160);
    EXPECT_EQ(sunlightent.attr4, 80);
}

TEST_F(samplefixture, greyLevelsBecomeColours)
{
    static const struct { const char *var; int set, stored; uchar bytes[3]; } cases[] = {
        { "skylight", 128, 0x808080, { 128, 128, 128 } },
        { "skylight", 255, 0xFFFFFF, { 255, 255, 255 } },
        { "skylight", 256, 256, { 0, 1, 0 } },
        { "skylight", 0, 0, { 0, 0, 0 } },
        { "sunlight", 300, 300, { 0, 1, 44 } },
        { "sunlight", 1, 0x010101, { 1, 1, 1 } },
        { "sunlight", 0x123456, 0x123456, { 0x12, 0x34, 0x56 } },
    };
    for(const auto &c : cases)
    {
        setintvar(c.var, c.set);
        bool sky = c.var[1] == 'k';
        EXPECT_EQ(sky ? skylight : sunlight, c.stored) << c.var << " " << c.set;
        const uchar *bytes = sky ? skylightcolor : sunlightcolor;
        for(int k = 0; k < 3; k++) EXPECT_EQ(bytes[k], c.bytes[k]) << c.var << " " << c.set;
    }
    EXPECT_EQ(sunlightent.attr2, 0x12);
}

// Worlds for the sky tests: open, a block of 16 over (520, 520) at z 192,
// and solid from z 512 up everywhere.
const char *const openworld = "world 10";
const char *const blockworld = "world 10; node 512 512 192 16 solid";
const char *const roofworld = "world 10; node 0 0 512 512 solid; node 512 0 512 512 solid; node 0 512 512 512 solid;"
                              "node 512 512 512 512 solid";

TEST_F(samplefixture, skyLightRaisesAmbientByTheSkySeen)
{
    setintvar("skylight", 0xC80A64);
    // Per channel trunc(ambient + (max(ambient, sky) - ambient) * n / 17).
    auto expected = [](int n, int k) {
        int ambient = ambientcolor[k], sky = std::max(ambient, int(skylightcolor[k]));
        return uchar(ambient + float((sky - ambient) * n) / 17);
    };
    // Facing sideways, the directions that face away count as blocked: 9
    // of 17 face +x. A zero normal faces every direction.
    static const struct { const char *world; vec3 normal; int n; } cases[] = {
        { openworld, vec3(0, 0, 1), 17 },
        { openworld, vec3(1, 0, 0), 9 },
        { openworld, vec3(0, 0, 0), 17 },
        { blockworld, vec3(0, 0, 1), 16 },
        { roofworld, vec3(0, 0, 1), 0 },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(lightworld(c.world));
        uchar sky[3];
        worker->shadowrays = 0;
        calcskylight(worker, pos, c.normal, 0.5f, sky, 0, nullptr);
        EXPECT_EQ(worker->shadowrays, c.n == 9 ? 9 : 17);
        for(int k = 0; k < 3; k++) EXPECT_EQ(sky[k], expected(c.n, k)) << c.world << " " << c.n << " channel " << k;
        uchar plain[3];
        calcskylight(nullptr, pos, c.normal, 0.5f, plain, 0, nullptr);
        EXPECT_EQ(memcmp(sky, plain, 3), 0);
    }
    ASSERT_TRUE(lightworld(openworld));
    uchar sky[3];
    calcskylight(worker, pos, up, 0.5f, sky, 0, nullptr);
    EXPECT_EQ(sky[0], 200);
    EXPECT_EQ(sky[1], 25);
    EXPECT_EQ(sky[2], 100);
    // A sky darker than the ambient gives the ambient whatever the rays see.
    setintvar("ambient", 0x404040);
    setintvar("skylight", 0x202020);
    for(const char *world : { openworld, roofworld })
    {
        ASSERT_TRUE(lightworld(world));
        calcskylight(worker, pos, up, 0.5f, sky, 0, nullptr);
        EXPECT_EQ(sky[0], 64);
        EXPECT_EQ(sky[2], 64);
    }
}

TEST_F(samplefixture, fastSkyLightAsksOneRayOrFive)
{
    setintvar("skylight", 0xC8C8C8);
    // Beside the block the four leaning directions see the sky, straight up does not.
    static const struct { const char *world; bool fast; int rays; uchar value; } cases[] = {
        { openworld, true, 1, 200 },
        { openworld, false, 5, 200 },
        { roofworld, true, 1, 25 },
        { roofworld, false, 5, 25 },
        { blockworld, true, 1, 25 },
        { blockworld, false, 5, uchar(25 + 175 * 4 / 5) },
    };
    for(const auto &c : cases)
    {
        ASSERT_TRUE(lightworld(c.world));
        uchar out[3];
        int before = pointshadowrays;
        fastskylight(pos, 0.5f, out, 3, nullptr, c.fast);
        EXPECT_EQ(pointshadowrays - before, c.rays);
        EXPECT_EQ(out[0], c.value) << c.world << " " << c.fast;
    }
    // Fast answers the sky colour as it is, even below the ambient.
    ASSERT_TRUE(lightworld(openworld));
    setintvar("skylight", 0x101010);
    uchar out[3];
    fastskylight(pos, 0.5f, out, 3, nullptr, true);
    EXPECT_EQ(out[0], 16);
}

TEST(skydirections, tablesHoldTheirElevationsAndAzimuths)
{
    const vec3 *dirs = skydirs();
    EXPECT_EQ(dirs[8], vec3(0, 0, 1));
    static const int elevation[17] = { 50, 50, 50, 50, 70, 70, 70, 70, 90, 60, 60, 60, 60, 80, 80, 80, 80 };
    static const int azimuth[17] = { 21, 111, 201, 291, 66, 156, 246, 336, 0, 43, 133, 223, 313, 88, 178, 268, 358 };
    const float rad = 3.14159265f / 180;
    for(int i = 0; i < 17; i++)
    {
        EXPECT_NEAR(dirs[i].magnitude(), 1, 1e-5f) << i;
        EXPECT_NEAR(asinf(dirs[i].z) / rad, elevation[i], 0.01f) << i;
        if(i == 8) continue;
        EXPECT_NEAR(atan2f(dirs[i].y, dirs[i].x) / rad, azimuth[i] > 180 ? azimuth[i] - 360 : azimuth[i], 0.01f) << i;
    }
    const vec3 *fast = fastskydirs();
    EXPECT_EQ(fast[4], vec3(0, 0, 1));
    for(int i = 0; i < 4; i++)
    {
        EXPECT_NEAR(asinf(fast[i].z) / rad, 65, 0.01f) << i;
        int a = 66 + 90 * i;
        EXPECT_NEAR(atan2f(fast[i].y, fast[i].x) / rad, a > 180 ? a - 360 : a, 0.01f) << i;
    }
    EXPECT_EQ(skydirs(), dirs);
}

TEST_F(samplefixture, workersLightSamplesSideBySide)
{
    ASSERT_TRUE(lightworld(blockworld));
    setintvar("sunlight", 0x303030);
    setintvar("sunlightpitch", 70);
    setintvar("skylight", 0x606060);
    for(int i = 0; i < 6; i++) light(vec3(420 + 40 * i, 480 + 13 * i, 180 + 10 * i), i % 2 ? 0 : 250, 60, 40 + i, 20);
    // Each sample's colour and sky from one worker first, then from four
    // workers at once, each on its own ray cache.
    struct result { vec3 colour; uint mask; uchar sky[3]; };
    const int count = 256;
    auto compute = [&](lightworker &w, int i, result &r) {
        vec3 p(448 + (i % 16) * 8, 448 + (i / 16) * 8, 100);
        r.mask = lightatsample(w, 0, p, up, 0.5f, r.colour, 0, 0);
        calcskylight(&w, p, up, 0.5f, r.sky, 0, nullptr);
    };
    std::vector<result> expected(count), got(count);
    for(int i = 0; i < count; i++) compute(*worker, i, expected[i]);
    std::vector<lightworker *> workers;
    std::vector<std::thread> threads;
    for(int t = 0; t < 4; t++)
    {
        lightworker *w = newlightworker();
        w->lights = worker->lights;
        workers.push_back(w);
        threads.emplace_back([&, w, t] { for(int i = t; i < count; i += 4) compute(*w, i, got[i]); });
    }
    for(std::thread &t : threads) t.join();
    for(lightworker *w : workers) deletelightworker(w);
    bool varied = false;
    for(int i = 0; i < count; i++)
    {
        EXPECT_EQ(got[i].colour, expected[i].colour) << i;
        EXPECT_EQ(got[i].mask, expected[i].mask) << i;
        EXPECT_EQ(memcmp(got[i].sky, expected[i].sky, 3), 0) << i;
        varied |= expected[i].mask != expected[0].mask;
    }
    // The block and the radii leave different lights for different samples.
    EXPECT_TRUE(varied);
}
