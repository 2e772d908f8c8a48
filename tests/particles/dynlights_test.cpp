// Dynamic lights: rising and fading over their life, expiry in order, the
// close lights of a view nearest first, the light masks of vertex arrays,
// the light at a point and the removal of owned lights.
#include "particletest.h"
#include "collisionworld.h"
#include "engine/shader/shader.h"

#include <cmath>
#include <string>

namespace
{
struct dynlights_ : particletest
{
    int savedpath = renderpath, savedmax = maxdynlights, savedff = ffdynlights, saveddist = dynlightdist,
        savedtmus = maxtmus;

    void SetUp() override
    {
        particletest::SetUp();
        renderpath = RENDER_GLSL;
        maxdynlights = 3;
        ffdynlights = 5;
        dynlightdist = 1024;
        maxtmus = 4;
        dynlights.shrink(0);
        closedynlights.shrink(0);
        gamemillis = 1000;
    }
    void TearDown() override
    {
        dynlights.shrink(0);
        closedynlights.shrink(0);
        renderpath = savedpath;
        maxdynlights = savedmax;
        ffdynlights = savedff;
        dynlightdist = saveddist;
        maxtmus = savedtmus;
        particletest::TearDown();
    }
    static void expectcolour(const vec3 &c, const vec3 &want)
    {
        for(int k = 0; k < 3; k++) EXPECT_NEAR(c[k], want[k], 0.0015f) << k;
    }
    static void add(const vec3 &o, float radius, int fade, int peak, int flags = 0, const physbody *owner = nullptr,
                    const vec3 &colour = vec3(1, 1, 1))
    {
        adddynamiclight(o, radius, colour, fade, peak, flags, 0, vec3(0, 0, 0), owner);
    }
};

TEST_F(dynlights_, swellsthenfades)
{
    adddynamiclight(vec3(10, 10, 10), 100, vec3(2, 1.5f, 1), 700, 100, 0, 50, vec3(1, 0.75f, 0.5f), nullptr);
    ASSERT_EQ(dynlights.length(), 1);
    EXPECT_EQ(dynlights[0].expiretime, 1800);
    static const struct { int at; float radius; vec3 colour; } steps[] = {
        { 1000, 50, vec3(1, 0.75f, 0.5f) }, { 1050, 75, vec3(1.5f, 1.125f, 0.75f) }, { 1100, 100, vec3(2, 1.5f, 1) },
        { 1450, 100, vec3(1, 0.75f, 0.5f) } };
    for(const auto &s : steps)
    {
        SCOPED_TRACE(s.at);
        gamemillis = s.at;
        tickdynlights();
        ASSERT_EQ(dynlights.length(), 1);
        EXPECT_FLOAT_EQ(dynlights[0].liveradius, s.radius);
        expectcolour(dynlights[0].livecolour, s.colour);
    }
    gamemillis = 1799;
    tickdynlights();
    EXPECT_EQ(dynlights.length(), 1);
    gamemillis = 1800;
    tickdynlights();
    EXPECT_EQ(dynlights.length(), 0);
}

TEST_F(dynlights_, flashesshrinkingandnudgedcolours)
{
    // A muzzle flash is full at once and halves 50 ms before its end.
    add(vec3(0, 0, 0), 30, 100, 100, DL_FLASH);
    tickdynlights();
    EXPECT_FLOAT_EQ(dynlights[0].liveradius, 30);
    expectcolour(dynlights[0].livecolour, vec3(1, 1, 1));
    gamemillis = 1150;
    tickdynlights();
    EXPECT_FLOAT_EQ(dynlights[0].liveradius, 30);
    expectcolour(dynlights[0].livecolour, vec3(0.5f, 0.5f, 0.5f));

    dynamiclight d = dynlights[0];
    d.flags = DL_SHRINK;
    d.peak = 0;
    float radius;
    vec3 colour;
    dynlightstate(d, 25, radius, colour);
    EXPECT_FLOAT_EQ(radius, 7.5f);
    // Channels on a multiple of 1/256 move off it; others stay.
    d.flags = 0;
    d.fade = 0;
    d.colour = vec3(0.5f, 0.3f, 0);
    dynlightstate(d, 0, radius, colour);
    EXPECT_FLOAT_EQ(colour.x, 0.501f);
    EXPECT_FLOAT_EQ(colour.y, 0.3f);
    EXPECT_FLOAT_EQ(colour.z, 0.001f);
    // The nudge takes exactly the channels whose double-precision remainder
    // by 1/256 is below 0.001: just above and below a step, negative
    // channels (whose remainder is negative), huge and tiny ones.
    const float channels[] = { 3.0f, 0.25f + 1e-4f, 0.25f + 0.00390625f * 0.25f, 0.25f - 1e-4f, -0.1f, -0.5f,
                               1e10f, 3e9f + 128.0f, 1e-30f, 0.0009f, 0.0011f, 7.99999f };
    for(float c : channels)
    {
        d.colour = vec3(c, c, c);
        dynlightstate(d, 0, radius, colour);
        float want = fmod(double(c), 1.0 / 256) < 0.001 ? c + 0.001f : c;
        EXPECT_EQ(colour.x, want) << c;
    }
    // The update nudges a block of lights at once, to the same values: full
    // flashes of these colours, more of them than one block holds.
    dynlights.shrink(0);
    const int count = int(sizeof(channels) / sizeof(channels[0]));
    for(int i = 0; i < 150; i++)
    {
        float c = channels[i % count];
        add(vec3(0, 0, 0), 10, 0, 1000, DL_FLASH, nullptr, vec3(c, 0.5f, 0.3f));
    }
    tickdynlights();
    ASSERT_EQ(dynlights.length(), 150);
    for(int i = 0; i < 150; i++)
    {
        double c = channels[i % count];
        float want = fmod(c, 1.0 / 256) < 0.001 ? float(c) + 0.001f : float(c);
        EXPECT_EQ(dynlights[i].livecolour.x, want) << i;
        EXPECT_EQ(dynlights[i].livecolour.y, 0.501f) << i;
        EXPECT_EQ(dynlights[i].livecolour.z, 0.3f) << i;
    }
}

TEST_F(dynlights_, expiryorderandowners)
{
    physbody a, b;
    add(vec3(1, 0, 0), 10, 100, 0);
    add(vec3(2, 0, 0), 10, 50, 0, 0, &a);
    add(vec3(3, 0, 0), 10, 100, 0, 0, &b);
    add(vec3(4, 0, 0), 10, 0, 100);
    add(vec3(5, 0, 0), 10, 200, 0);
    add(vec3(6, 0, 0), 10, 100, 0, 0, &a);
    // Too far, no radius: dropped.
    add(vec3(2000, 0, 0), 10, 100, 0);
    add(vec3(7, 0, 0), 0, 100, 0);
    auto order = [] {
        std::string s;
        for(const dynamiclight &d : dynlights) s += char('0' + int(d.origin.x));
        return s;
    };
    EXPECT_EQ(order(), "213465");
    removetrackeddynlights(&a);
    EXPECT_EQ(order(), "1345");
    add(vec3(8, 0, 0), 10, 10, 0, 0, &a);
    removetrackeddynlights(nullptr);
    EXPECT_EQ(order(), "145");

    // Switched off: nothing is added.
    maxdynlights = 0;
    add(vec3(9, 0, 0), 10, 100, 0);
    renderpath = RENDER_FIXED;
    maxdynlights = 3;
    maxtmus = 2;
    add(vec3(9, 0, 0), 10, 100, 0);
    EXPECT_EQ(order(), "145");
}

TEST_F(dynlights_, closelightsnearestfirst)
{
    // An empty world: a light that touches nothing lights nothing.
    add(vec3(100, 100, 100), 20, 100, 0);
    tickdynlights();
    EXPECT_EQ(finddynlights(), 0);

    ASSERT_TRUE(buildworld("world 10; node 0 0 0 128 solid"));
    markcollisionfaces();
    resetclipcache();
    dynlights.shrink(0);
    // 70 lights beside the block in list order, each nearer than the one
    // before.
    for(int i = 0; i < 70; i++) add(vec3(137 - 0.1f * i, 64, 64), 20, 100 + i, 0);
    tickdynlights();
    ASSERT_EQ(finddynlights(), 63);
    EXPECT_FLOAT_EQ(closedynlights[0]->origin.x, 137 - 6.2f);
    EXPECT_FLOAT_EQ(closedynlights[62]->origin.x, 137);
    for(int i = 1; i < 63; i++) EXPECT_LE(closedynlights[i - 1]->viewdistance, closedynlights[i]->viewdistance);

    vec3 o, colour;
    float radius;
    EXPECT_FALSE(getdynlight(-1, o, radius, colour));
    EXPECT_FALSE(getdynlight(63, o, radius, colour));
    ASSERT_TRUE(getdynlight(0, o, radius, colour));
    EXPECT_FLOAT_EQ(radius, 20);

    // Fixed-function rendering keeps the nearest ffdynlights.
    renderpath = RENDER_FIXED;
    EXPECT_EQ(finddynlights(), 5);
    EXPECT_FLOAT_EQ(closedynlights[0]->origin.x, 137 - 6.2f);
}

// Every test of the pick, on lights spread over several blocks of the scan:
// the even ones pass; the odd ones fail one test each, in turn.
TEST_F(dynlights_, picktestsoverblocks)
{
    ASSERT_TRUE(buildworld("world 10; node 0 0 0 128 solid"));
    markcollisionfaces();
    resetclipcache();
    viewfrustumstate savedfrustum = viewfrustum;
    const bool savedreflection = inreflection;
    const int savedrefraction = inrefraction;
    const float savedheight = reflectionheight;

    enum { COUNT = 200 };
    dynlightdist = 10000;
    for(int i = 0; i < COUNT; i++)
    {
        // A light beside the block, nearer the later it comes.
        vec3 o(137 - 0.1f * i, 64, 64);
        if(i % 2)
            switch((i / 2) % 5)
            {
                case 0: o.y = 5; break;                   // behind the plane y = 50 by more than its radius
                case 1: o = vec3(137, 120, 100); break;   // farther than dynlightdist
                case 2: o = vec3(100, 64, 115); break;    // wholly above the water
                case 3: o = vec3(165, 40, 40); break;     // touching nothing
                case 4: break;                            // dead: no radius this frame
            }
        add(o, 20, 1000, 0);
    }
    tickdynlights();
    for(int i = 9; i < COUNT; i += 10) dynlights[i].liveradius = 0;

    for(int p = 0; p < 5; p++) viewfrustum.planes[p] = vec4(0, 0, 0, 1e9f);
    viewfrustum.planes[0] = vec4(0, 1, 0, -50);
    viewfrustum.planes[4] = vec4(0, 0, 0, 0);
    viewfrustum.far = 1e9f;
    dynlightdist = 160;
    inreflection = false;
    inrefraction = -1;  // the view from under water at height 90
    reflectionheight = 90;

    // The first 63 that pass, in list order: the even lights up to 124.
    ASSERT_EQ(finddynlights(), 63);
    for(int n = 0; n < 63; n++)
    {
        int i = int(lroundf((137 - closedynlights[n]->origin.x) * 10));
        EXPECT_EQ(i, 124 - 2 * n) << n;
        EXPECT_FLOAT_EQ(closedynlights[n]->viewdistance, closedynlights[n]->origin.magnitude() - 20);
    }
    // With a cap out of the way, every even light and no odd one.
    renderpath = RENDER_FIXED;
    ffdynlights = 63;
    dynlights.remove(0, 130);
    ASSERT_EQ(finddynlights(), 35);
    for(int n = 0; n < 35; n++) EXPECT_EQ(int(lroundf((137 - closedynlights[n]->origin.x) * 10)) % 2, 0) << n;

    viewfrustum = savedfrustum;
    inreflection = savedreflection;
    inrefraction = savedrefraction;
    reflectionheight = savedheight;
}

TEST_F(dynlights_, vertexarraymasksandparams)
{
    dynamiclight lights[3] = {};
    for(int i = 0; i < 3; i++)
    {
        lights[i].origin = vec3(float(10 + 10 * i), 0, 0);
        lights[i].liveradius = 50;
        lights[i].livecolour = vec3(1, 1, 1);
        closedynlights.add(&lights[i]);
    }
    vertexarray va;
    va.geomlow = ivec3(0, 0, 0);
    va.geomhigh = ivec3(16, 16, 16);
    maxdynlights = 2;
    va.dynlightmask = dynlightmask(&va);
    EXPECT_EQ(va.dynlightmask, 129u);
    EXPECT_EQ(setdynlightparams(&va), 2);
    maxdynlights = 5;
    va.dynlightmask = dynlightmask(&va);
    EXPECT_EQ(va.dynlightmask, 1u | 2u << 6 | 3u << 12);
    EXPECT_EQ(setdynlightparams(&va), 3);
    // A box out of reach of all but the nearest.
    va.geomlow = ivec3(-70, -10, -10);
    va.geomhigh = ivec3(-30, 10, 10);
    EXPECT_EQ(dynlightmask(&va), 1u);
    va.dynlightmask = 0;
    EXPECT_EQ(setdynlightparams(&va), 0);
    closedynlights.shrink(0);
}

TEST_F(dynlights_, lightatapoint)
{
    add(vec3(0, 0, 0), 100, 100, 0);
    tickdynlights();
    dynlights[0].firstpersonorigin = vec3(0, 0, 100);
    vec3 colour(0, 0, 0), dir(0, 0, 1);
    dynlightatpoint(vec3(50, 0, 0), colour, dir, false);
    expectcolour(colour, vec3(0.5f, 0.5f, 0.5f));
    colour = vec3(0, 0, 0);
    dynlightatpoint(vec3(50, 0, 0), colour, dir, true);
    expectcolour(colour, vec3(0, 0, 0));
    dynlightatpoint(vec3(0, 0, 75), colour, dir, true);
    expectcolour(colour, vec3(0.75f, 0.75f, 0.75f));
}
} // namespace
