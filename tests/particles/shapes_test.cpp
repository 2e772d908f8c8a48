// Lightning bolts, lens flares, floating text and meters: the geometry each
// renderer draws.
#include "particletest.h"
#include "engine/gui/gui.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <cstring>

namespace
{
// Keeps the lightning settings and the render pass flags, which are globals, from leaking between
// tests. The members take their values as the fixture is built, before any test changes them.
struct shapes : particletest
{
    int millis = lnjittermillis, radius = lnjitterradius, scroll = lnscrollmillis;
    float scale = lnjitterscale, scrollscale = lnscrollscale, power = lnblendpower;
    bool reflection = inreflection, glare = glarepass;
    int refraction = inrefraction;

    void SetUp() override
    {
        // The base comes first because it sets the clock and view that the rest starts from.
        particletest::SetUp();
        resetlightning();
    }
    void TearDown() override
    {
        lnjittermillis = millis;
        lnjitterradius = radius;
        lnscrollmillis = scroll;
        lnjitterscale = scale;
        lnscrollscale = scrollscale;
        lnblendpower = power;
        inreflection = reflection;
        inrefraction = refraction;
        glarepass = glare;
        // Called after the settings are back, so the reset runs with the restored values.
        resetlightning();
        particletest::TearDown();
    }
    // The distance of a point from the line through a and b.
    static float offline(const vec3 &p, const vec3 &a, const vec3 &b)
    {
        // Takes away the part of d that runs along the line and measures what is left. a and b
        // must differ, as a zero vector has no direction.
        vec3 dir = (b - a).normalized();
        vec3 d = p - a;
        return (d - dir * d.dot(dir)).magnitude();
    }
};

TEST_F(shapes, boltSegmentsFollowTheLengthWithinTwoAndSixtyFour)
{
    lightningrenderer r(nullptr, 0, PT_LIGHTNING | PT_TRACK | PT_GLAREFLAG);
    gamemillis = 1000;
    // boltstrip is called directly here, so the jitter it reads has to be prepared by a step
    // first.
    r.step();
    boltvertex vs[MAXBOLTVERTS];
    const vec3 camera(0, -100, 0);
    // Each joint has two vertices, so n segments need 2 * (n + 1): 4 units give the minimum of 2
    // segments and 6 vertices, 100 units give 13 and 28, and 1000 units stop at 64 segments and
    // 130 vertices.
    struct { float length; int vertices; } cases[] = { { 4, 6 }, { 20, 8 }, { 100, 28 }, { 1000, 130 } };
    for(const auto &c : cases)
    {
        int n = boltstrip(vec3(0, 0, 0), vec3(c.length, 0, 0), 1, camera, 64, 64, vs);
        EXPECT_EQ(n, c.vertices) << c.length;
        // The strip starts at the start and ends at the end, 2 x size wide.
        EXPECT_NEAR(((vs[0].pos + vs[1].pos) / 2).dist(vec3(0, 0, 0)), 0, 1e-4);
        EXPECT_NEAR(((vs[n - 2].pos + vs[n - 1].pos) / 2).dist(vec3(c.length, 0, 0)), 0, 1e-3);
        EXPECT_NEAR(vs[0].pos.dist(vs[1].pos), 2, 1e-4);
        // v runs across the bolt, 1 along one edge and 0 along the other.
        EXPECT_EQ(vs[0].v, 1);
        EXPECT_EQ(vs[1].v, 0);
    }
    // A bolt of 4 has 2 segments, the first a third of the way.
    lnjitterscale = 0;
    int n = boltstrip(vec3(0, 0, 0), vec3(0, 0, 4), 1, camera, 64, 64, vs);
    ASSERT_EQ(n, 6);
    // The spacing is the length divided by one more than the segment count, 4 / 3 here, and the
    // last segment covers the rest up to the end.
    EXPECT_NEAR(((vs[2].pos + vs[3].pos) / 2).z, 4.0f / 3, 1e-5);
}

TEST_F(shapes, withoutJitterScaleTheBoltIsStraight)
{
    lightningrenderer r(nullptr, 0, PT_LIGHTNING);
    gamemillis = 1000;
    r.step();
    // Halfway through the period, where the blend is about 0.84 and the newer offsets show.
    gamemillis = 1050;
    boltvertex vs[MAXBOLTVERTS];
    const vec3 a(5, 5, 5), b(105, 55, 25);
    // Rebuilds the strip at each call, so it picks up a change of lnjitterscale made in between.
    // It compares the middle of each vertex pair, because the vertices themselves lie off the line
    // by the bolt's width.
    auto maxoff = [&] {
        int n = boltstrip(a, b, 1, vec3(0, -100, 0), 64, 64, vs);
        float m = 0;
        for(int i = 0; i < n; i += 2) m = std::max(m, offline((vs[i].pos + vs[i + 1].pos) / 2, a, b));
        return m;
    };
    EXPECT_GT(maxoff(), 0.01f) << "jitter at the default scale";
    lnjitterscale = 0;
    EXPECT_LT(maxoff(), 1e-3f);
}

TEST_F(shapes, jitterBlendsFromTheOldSetToTheNew)
{
    lightningrenderer r(nullptr, 0, PT_LIGHTNING);
    // Stepped 30 ms late on purpose: the blend is still 0 at 1000, so periods are counted from
    // multiples of their length and not from the step.
    gamemillis = 1030;
    r.step();
    // The elapsed share of the period is raised to lnblendpower: halfway, 0.5 to the power of 0.25
    // is 0.8409. Past the end it stays at 1.
    struct { int millis; float f; } cases[] = { { 1000, 0 }, { 1050, 0.8408964f }, { 1100, 1 }, { 1130, 1 } };
    for(const auto &c : cases)
    {
        gamemillis = c.millis;
        EXPECT_NEAR(lightningblend(), c.f, 1e-4) << c.millis;
    }
    lnblendpower = 1;
    gamemillis = 1025;
    // With a power of 1 the blend is linear: 25 of 100 ms.
    EXPECT_NEAR(lightningblend(), 0.25f, 1e-6);
    // At the end of a period the joints sit on the new set; right after the
    // next refresh the same offsets are the old set's, and the period ends
    // on a set of its own.
    boltvertex before[MAXBOLTVERTS], again[MAXBOLTVERTS], after[MAXBOLTVERTS];
    const vec3 a(0, 0, 0), b(100, 0, 0), camera(0, -100, 0);
    gamemillis = 1100;
    // Exactly at the end of the period the step does not refresh yet, so the strip is built
    // entirely from the newer set.
    r.step();
    int n = boltstrip(a, b, 1, camera, 64, 64, before);
    gamemillis = 1101;
    r.step();
    // Turning the clock back to the start of the new period gives a blend of exactly 0, which
    // leaves only the old set in the strip.
    gamemillis = 1100;
    EXPECT_EQ(lightningblend(), 0);
    boltstrip(a, b, 1, camera, 64, 64, again);
    // No step in between, so the sets stay the same and only the blend goes to 1.
    gamemillis = 1200;
    boltstrip(a, b, 1, camera, 64, 64, after);
    bool same = true, moved = false;
    for(int i = 0; i < n; i++)
    {
        // Compared exactly, since both strips should come from the same offsets without any
        // mixing.
        same &= before[i].pos == again[i].pos;
        moved |= before[i].pos.dist(after[i].pos) > 1e-3f;
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(moved);
}

TEST_F(shapes, zeroPeriodAndZeroRadiusRunClean)
{
    lightningrenderer r(nullptr, 0, PT_LIGHTNING);
    boltvertex vs[MAXBOLTVERTS];
    lnjittermillis = 0;
    for(int t = 0; t < 3; t++)
    {
        // Gives 500, 500, 501: a repeated millisecond as well as a new one.
        gamemillis = 500 + t / 2;
        r.step();
        // With no period to divide by, the blend has to be fixed at 1.
        EXPECT_EQ(lightningblend(), 1);
        int n = boltstrip(vec3(0, 0, 0), vec3(40, 30, 0), 1, vec3(0, -100, 0), 64, 64, vs);
        // One test covers all three coordinates, because an infinity or NaN in any of them makes
        // the sum non-finite.
        for(int i = 0; i < n; i++) EXPECT_TRUE(std::isfinite(vs[i].pos.x + vs[i].pos.y + vs[i].pos.z));
    }
    lnjittermillis = 100;
    // No radius means no offset to pick, so the joints must lie on the straight line.
    lnjitterradius = 0;
    gamemillis = 1000;
    r.step();
    int n = boltstrip(vec3(0, 0, 0), vec3(40, 30, 0), 1, vec3(0, -100, 0), 64, 64, vs);
    for(int i = 0; i < n; i += 2)
        EXPECT_LT(offline((vs[i].pos + vs[i + 1].pos) / 2, vec3(0, 0, 0), vec3(40, 30, 0)), 1e-4);
}

TEST_F(shapes, flaresChainSpritesThroughTheViewCentre)
{
    flarerenderer r(nullptr, 0, PT_FLARE);
    const vec3 light(100, 200, 40), centre(0, 200, 0);
    // 50 is the size and 200, 100, 50 the colour; the last argument asks for the sparkle sprites.
    ASSERT_TRUE(r.addflare(light, centre, 50, 200, 100, 50, false));
    ASSERT_TRUE(r.addflare(light, centre, 50, 200, 100, 50, true));
    flaresprite sp[SPARKLEFLARESPRITES];
    ASSERT_EQ(r.sprites(r.flares[0], sp), FLARESPRITES);
    EXPECT_EQ(sp[4].centre, centre);
    EXPECT_EQ(sp[1].centre, light);
    EXPECT_FLOAT_EQ(sp[1].half, 5);
    // The light is at x = 100 and the centre at x = 0, so a sprite past the centre has a negative
    // x.
    for(int j = 5; j < 9; j++) EXPECT_LT(sp[j].centre.x, 0) << "row " << j << " lies beyond the centre";
    EXPECT_EQ(sp[0].cell, 2);
    EXPECT_EQ(sp[0].colour[3], 153);
    EXPECT_EQ(sp[0].colour[0], 200);

    ASSERT_EQ(r.sprites(r.flares[1], sp), SPARKLEFLARESPRITES);
    // The three sparkle sprites split the light's colour, with one channel each.
    const uchar channels[3][3] = { { 200, 0, 0 }, { 0, 100, 0 }, { 0, 0, 50 } };
    for(int j = 9; j < 12; j++)
    {
        EXPECT_EQ(sp[j].centre, light);
        EXPECT_EQ(memcmp(sp[j].colour, channels[j - 9], 3), 0) << "row " << j;
        EXPECT_EQ(sp[j].colour[3], 255);
        EXPECT_GE(sp[j].cell, 6);
        EXPECT_LE(sp[j].cell, 15);
    }
    EXPECT_EQ(sp[10].cell, sp[9].cell + 1);

    EXPECT_TRUE(r.hasparticles());
    // Each row changes one setting from the ordinary view, so each must hide the flares by itself.
    // Refraction counts with either sign.
    struct { bool reflection; int refraction; bool glare; } hidden[] = { { true, 0, false }, { false, -1, false },
                                                                          { false, 1, false }, { false, 0, true } };
    for(const auto &h : hidden)
    {
        inreflection = h.reflection;
        inrefraction = h.refraction;
        glarepass = h.glare;
        EXPECT_FALSE(r.hasparticles());
    }
    // Back to the ordinary view, or the last check below would pass merely because flares are
    // hidden.
    inreflection = false;
    inrefraction = 0;
    glarepass = false;
    // Starts at 2 because two flares are held already. Once MAXFLARES is reached, a further one is
    // refused and the count stays.
    for(int i = 2; i < MAXFLARES; i++) r.addflare(light, centre, 1, 1, 1, 1, false);
    EXPECT_FALSE(r.addflare(light, centre, 1, 1, 1, 1, false));
    EXPECT_EQ(r.particlecount(), MAXFLARES);
    r.clearall();
    EXPECT_FALSE(r.hasparticles());
}

TEST_F(shapes, textOfSize80IsOneWorldUnitPerFontUnitAndFacesTheViewer)
{
    textrenderer r(PT_TEXT | PT_LERP);
    particle *p = r.spawn(vec3(10, 20, 30), vec3(), 1000, 0, 80, 0);
    p->text = "centred";
    float x, y;
    r.textoffset(*r.head, x, y);
    // The width is rounded up and then halved as an integer, so a width of 61 would shift the text
    // by -30.
    EXPECT_EQ(x, -float(int(ceilf(textwidth("centred"))) / 2));
    EXPECT_EQ(y, 0);
    matrix4 m = billboardmatrix(vec3(10, 20, 30), 80);
    // Right is +x, up +z and the view looks along +y: font y runs down, z
    // comes towards the viewer.
    vec3 q = m.transformpoint(vec3(7, 3, 50));
    // x is 10 + 7, y is 20 - 50 as depth comes towards the viewer, and z is 30 - 3 as font rows
    // run down.
    EXPECT_NEAR(q.dist(vec3(17, -30, 27)), 0, 1e-5);
    q = billboardmatrix(vec3(10, 20, 30), 40).transformpoint(vec3(8, 0, 0));
    // At size 40 one font unit is half a world unit, so 8 units reach 4 to the right of x = 10.
    EXPECT_NEAR(q.dist(vec3(14, 20, 30)), 0, 1e-5) << "half size, half scale";
}

TEST_F(shapes, risingTextsAtOnePointScatterApartAndKeepTheirOffsets)
{
    textrenderer r(PT_TEXTUP | PT_LERP);
    for(int i = 0; i < 2; i++) r.spawn(vec3(1, 1, 1), vec3(), 1000, 0, 80, 0)->text = "";
    // The list starts with the newest particle, so a is the second spawned and b the first.
    listparticle *a = r.head, *b = r.head->next;
    float ax, ay, bx, by;
    r.textoffset(*a, ax, ay);
    r.textoffset(*b, bx, by);
    // Both were spawned at the same point and time, so the offset cannot come from those alone. A
    // difference on one axis is enough.
    EXPECT_TRUE(ax != bx || ay != by);
    for(float v : { ax, bx }) { EXPECT_GE(v, -50); EXPECT_LE(v, 49); }
    // Font y runs down, so negative offsets scatter the texts upwards only.
    for(float v : { ay, by }) { EXPECT_GE(v, -100); EXPECT_LE(v, 0); }
    // List nodes stay where they are when others are added, so a is still valid afterwards, and
    // its offset must not have been picked again.
    for(int i = 0; i < 10; i++) r.spawn(vec3(1, 1, 1), vec3(), 1000, 0, 80, 0)->text = "";
    float x, y;
    r.textoffset(*a, x, y);
    EXPECT_EQ(x, ax);
    EXPECT_EQ(y, ay);
}

TEST_F(shapes, metersAtEmptyAndFullDrawZeroLengthStrips)
{
    const float f = 10, w = 8 * f;
    meterstrip fill, back;
    // Empty: the fill is its two round caps meeting at 0.
    makemeterstrip(fill, 0, true, 0, 0.5f, f);
    for(int i = 0; i < METERARC; i++)
    {
        // The arrays hold left and right edges in turn, one pair per row, here mirrored around x =
        // 0.
        EXPECT_FLOAT_EQ(fill.x[2 * i], -fill.x[2 * i + 1]);
        EXPECT_EQ(fill.y[2 * i], fill.y[2 * i + 1]);
    }
    // Row 4 is at 80 degrees on a cap of radius 0.5 * f = 5, so its right edge is at 5 * sin(80) =
    // 4.92.
    EXPECT_FLOAT_EQ(fill.x[2 * 4 + 1], 0.5f * f * sinf(80 * RAD));
    EXPECT_NEAR(fill.y[0], 0, 1e-6);
    // The rows run down the full height of the meter, from 0 to f.
    EXPECT_NEAR(fill.y[2 * METERARC - 1], f, 1e-5);
    // Full: the background has nothing between its ends.
    makemeterstrip(back, w, false, w, 0.5f, f);
    // Both edges must follow the same curve at the full end, so they are compared exactly: any gap
    // would show as a sliver of background.
    for(int i = 0; i < METERARC; i++) EXPECT_EQ(back.x[2 * i], back.x[2 * i + 1]);
}
} // namespace
