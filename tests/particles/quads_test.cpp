// Quads, tapes and trails: how the vertex build fades particles, fills the
// holes of dead slots, picks texture cells and lays out quads and bands.
#include "particletest.h"

#include <cstring>

namespace
{
using quads = particletest;

struct uv
{
    float u, v;
};
// vs points at the first of a slot's four vertices, so slot n starts at verts[4 * n]. The expected
// pairs are in vertex order.
void expectuvs(const quadvertex *vs, const uv (&want)[4], const char *what)
{
    for(int k = 0; k < 4; k++)
    {
        EXPECT_FLOAT_EQ(vs[k].u, want[k].u) << what << " vertex " << k;
        EXPECT_FLOAT_EQ(vs[k].v, want[k].v) << what << " vertex " << k;
    }
}

// Both kinds share one linear blend, 255 - 256 * age / fade in whole numbers. Tapes use it as it
// is; quads use four times the blend, capped at 255, which keeps them opaque until it drops below
// 64.
TEST_F(quads, quadsStayOpaqueThreeQuartersThenFadeAndTapesFadeLinearly)
{
    varenderer<PT_PART> q(nullptr, 0, PT_PART);
    varenderer<PT_TAPE> t(nullptr, 0, PT_TAPE);
    q.allocate(10);
    t.allocate(10);
    q.spawn(vec3(0, 10, 0), vec3(), 1000, 0x102030, 1, 0);
    t.spawn(vec3(0, 10, 0), vec3(5, 10, 0), 1000, 0x102030, 1, 0);
    // At 749 ms the blend is 255 - 191 = 64, and 4 * 64 is capped to 255; at 750 ms it is 255 -
    // 192 = 63, giving a quad alpha of 252. At 993 ms it is 1, so the quad still shows 4.
    struct { int millis, quadalpha, tapealpha; } cases[] = {
        { 0, 255, 255 }, { 749, 255, 64 }, { 750, 252, 63 }, { 900, 100, 25 }, { 993, 4, 1 },
    };
    for(const auto &c : cases)
    {
        gamemillis = c.millis;
        q.step();
        t.step();
        ASSERT_EQ(q.count, 1);
        for(int k = 0; k < 4; k++)
        {
            EXPECT_EQ(q.verts[k].colour[3], c.quadalpha) << c.millis;
            EXPECT_EQ(t.verts[k].colour[3], c.tapealpha) << c.millis;
        }
        // Colour bytes are stored red first: 0x102030 gives 0x10 in byte 0 and 0x30 in byte 2.
        EXPECT_EQ(q.verts[0].colour[0], 0x10);
        EXPECT_EQ(q.verts[3].colour[2], 0x30);
    }
    // Drawn with blend 1 in that build, gone in the next.
    gamemillis = 994;
    q.step();
    t.step();
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(t.count, 0);
}

TEST_F(quads, theBuildRunsOncePerMillisecondUnlessSomethingChanged)
{
    varenderer<PT_PART> q(nullptr, 0, PT_PART);
    q.allocate(4);
    q.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 1, 0);
    gamemillis = 800;
    q.step();
    // Age 800 of 1000 gives a blend of 255 - 204 = 51, and 4 * 51 = 204.
    EXPECT_EQ(q.verts[0].colour[3], 204);
    // A value no build would produce here, so it survives only if the next step leaves the
    // vertices alone.
    q.verts[0].colour[3] = 7;
    q.step();
    EXPECT_EQ(q.verts[0].colour[3], 7) << "the clock stood still";
    q.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 1, 0);
    q.step();
    EXPECT_EQ(q.verts[0].colour[3], 204) << "a spawn forces a build";
}

TEST_F(quads, deadSlotsAreFilledFromTheEnd)
{
    varenderer<PT_PART> q(nullptr, 0, PT_PART);
    q.allocate(8);
    // Slot i gets x = i and colour bytes of i + 1, so a moved particle can be recognised by
    // either.
    for(int i = 0; i < 5; i++) q.spawn(vec3(float(i), 10, 0), vec3(), 1000, 0x010101 * (i + 1), 1, 0);
    gamemillis = 1;
    q.step();
    // A negative fade marks a slot dead; the next build that runs takes it out.
    q.parts[2].fade = -1;
    // Slot 2 owns vertices 8 to 11. Spoiling their texture coordinates shows that the build writes
    // them afresh for the particle moved in, not just its position.
    for(int k = 0; k < 4; k++) q.verts[8 + k].u = q.verts[8 + k].v = 0.25f;
    // The clock has to move on, or the step would skip the build and leave the dead slot in place.
    gamemillis = 2;
    q.step();
    ASSERT_EQ(q.count, 4);
    EXPECT_EQ(q.parts[2].origin.x, 4);
    expectuvs(&q.verts[8], { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, "moved slot");
    for(int k = 0; k < 4; k++) EXPECT_EQ(q.verts[8 + k].colour[0], 5) << "its colour comes along";
    EXPECT_NEAR(q.verts[8].pos.x, 3, 1e-5) << "vertex 0 is up and left of slot 4's origin";

    // Dead slots at the end go without filling anything.
    q.parts[2].fade = -1;
    q.parts[3].fade = -1;
    gamemillis = 3;
    q.step();
    EXPECT_EQ(q.count, 2);
    // Slots 2 and 3 were the last two, so the count just shrinks to 2 and slot 1 keeps its own
    // particle.
    EXPECT_EQ(q.parts[1].origin.x, 1);
}

// With all three slots taken, a spawn still returns a usable particle: it replaces one of the live
// ones and the count stays at the capacity. Which slot is random, so the test checks only that the
// pointer lies inside the array.
TEST_F(quads, aFullRendererOverwritesARandomSlot)
{
    varenderer<PT_PART> q(nullptr, 0, PT_PART);
    q.allocate(3);
    for(int i = 0; i < 3; i++) q.spawn(vec3(0, 0, 0), vec3(), 1000, 0, 1, 0);
    particle *p = q.spawn(vec3(7, 7, 7), vec3(), 1000, 0, 1, 0);
    EXPECT_EQ(q.count, 3);
    EXPECT_GE(p, q.parts);
    EXPECT_LT(p, q.parts + 3);
    EXPECT_EQ(p->origin, vec3(7, 7, 7));
}

TEST_F(quads, textureCellsOfQuartersAndIcons)
{
    varenderer<PT_PART> quarters(nullptr, 0, PT_PART | PT_QUARTERS);
    varenderer<PT_PART> icons(nullptr, 0, PT_PART | PT_ICON);
    varenderer<PT_PART> plain(nullptr, 0, PT_PART | PT_HFLIP);
    quarters.allocate(2);
    icons.allocate(2);
    plain.allocate(2);
    // Replaces the random bits of the spawn with known ones. PF_UNBUILT must be kept in the new
    // value, because it is what tells the build to write texture coordinates. 0x60 selects quarter
    // 3, the lower right, and 0x01 mirrors it left to right.
    quarters.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 1, 0)->flags = PF_UNBUILT | 0x01 | 0x20 | 0x40;
    // The low two bits are the column and the next two the row in a 4 by 4 sheet: column 2, row 1
    // starts at u = 2/4, v = 1/4.
    icons.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 1, 0)->flags = PF_UNBUILT | 2 | (1 << 2);
    plain.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 1, 0)->flags = PF_UNBUILT | PF_HFLIP;
    gamemillis = 1;
    quarters.step();
    icons.step();
    plain.step();
    expectuvs(quarters.verts, { { 1, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 1 }, { 1, 1 } }, "quarters");
    expectuvs(icons.verts, { { 0.5f, 0.25f }, { 0.75f, 0.25f }, { 0.75f, 0.5f }, { 0.5f, 0.5f } }, "icon");
    // The flip bit has no effect on a renderer that shows its whole texture.
    expectuvs(plain.verts, { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } }, "whole texture");
    EXPECT_FALSE(quarters.parts[0].flags & PF_UNBUILT);
    // Random bits only where the type word asks for them.
    varenderer<PT_PART> bits(nullptr, 0, PT_PART | PT_VFLIP | PT_QUARTERS);
    bits.allocate(64);
    int seen = 0;
    // Collects the bits of 64 spawns, enough that a permitted bit is very unlikely to be missed.
    // The exact comparison below also fails if a bit turns up that the type word did not ask for.
    for(int i = 0; i < 64; i++) seen |= bits.spawn(vec3(), vec3(), 1000, 0, 1, 0)->flags;
    EXPECT_EQ(seen, PF_UNBUILT | PF_VFLIP | PF_QUARTER);
}

TEST_F(quads, rotatedQuadsTurnTheirCorners)
{
    varenderer<PT_PART> q(nullptr, 0, PT_PART | PT_ROTATE);
    q.allocate(2);
    q.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 2, 0)->flags = PF_UNBUILT;
    // The rotation entry is kept from bit 2 of the flags upwards, so 8 << 2 selects entry 8.
    q.spawn(vec3(0, 10, 0), vec3(), 1000, 0, 2, 0)->flags = PF_UNBUILT | (8 << 2);
    gamemillis = 1;
    q.step();
    // Entry 0: up-left, up-right, down-right, down-left; entry 8 a quarter turn on.
    const vec3 plain[4] = { vec3(-2, 10, 2), vec3(2, 10, 2), vec3(2, 10, -2), vec3(-2, 10, -2) };
    // Each vertex has moved on by one corner: vertex 1 now sits where vertex 0 does in the
    // unrotated quad.
    const vec3 turned[4] = { vec3(-2, 10, -2), vec3(-2, 10, 2), vec3(2, 10, 2), vec3(2, 10, -2) };
    for(int k = 0; k < 4; k++)
        for(int a = 0; a < 3; a++)
        {
            EXPECT_NEAR(q.verts[k].pos[a], plain[k][a], 1e-5) << k;
            EXPECT_NEAR(q.verts[4 + k].pos[a], turned[k][a], 1e-5) << k;
        }
}

TEST_F(quads, tapesAndTrailsAreBandsBetweenTheirEnds)
{
    varenderer<PT_TAPE> tape(nullptr, 0, PT_TAPE);
    varenderer<PT_TRAIL> trail(nullptr, 0, PT_TRAIL);
    tape.allocate(2);
    trail.allocate(2);
    const vec3 p(10, 20, 30);
    tape.spawn(p, vec3(10, 20, 50), 1000, 0, 0.5f, 0);
    // A trail is drawn backwards along its velocity for a 75th of it, so 75 along x gives a tail 1
    // unit behind p.
    trail.spawn(p, vec3(75, 0, 0), 1000, 0, 0.5f, 0);
    gamemillis = 1;
    tape.step();
    trail.step();
    struct { const char *what; const quadvertex *vs; vec3 end; } cases[] = {
        { "tape", tape.verts, vec3(10, 20, 50) },
        { "trail", trail.verts, p - vec3(1, 0, 0) },
    };
    for(const auto &c : cases)
    {
        // Vertices 1 and 2 lie at the particle's own position, 0 and 3 at the far end, so the
        // midpoints give the band's centre line.
        vec3 start = (c.vs[1].pos + c.vs[2].pos) / 2, end = (c.vs[0].pos + c.vs[3].pos) / 2;
        for(int a = 0; a < 3; a++)
        {
            EXPECT_NEAR(start[a], p[a], 1e-4) << c.what;
            EXPECT_NEAR(end[a], c.end[a], 1e-4) << c.what;
        }
        EXPECT_NEAR(c.vs[1].pos.dist(c.vs[2].pos), 1, 1e-4) << c.what << ": twice the size wide";
        vec3 side = c.vs[2].pos - c.vs[1].pos;
        EXPECT_NEAR(side.dot(c.end - p), 0, 1e-4) << c.what << ": across the band";
        // The ray from the camera to the band's start is p itself, so a zero dot product means the
        // width is at right angles to the line of sight.
        EXPECT_NEAR(side.dot(p), 0, 1e-3) << c.what << ": facing the camera at the origin";
    }
}

TEST_F(quads, droppingTrackedMarksSlotsDead)
{
    physbody a;
    varenderer<PT_PART> tracked(nullptr, 0, PT_PART | PT_TRACK), plain(nullptr, 0, PT_PART);
    tracked.allocate(4);
    plain.allocate(4);
    for(int i = 0; i < 3; i++)
    {
        // Only the middle particle belongs to a; the null owners show that dropping a leaves
        // particles without an owner in place.
        tracked.spawn(vec3(), vec3(), 1000, 0, 1, 0)->owner = i == 1 ? &a : nullptr;
        plain.spawn(vec3(), vec3(), 1000, 0, 1, 0)->owner = &a;
    }
    gamemillis = 1;
    tracked.step();
    tracked.droptracked(&a);
    plain.droptracked(nullptr);
    // The clock is still at 1, the time of the last build, so this only works because dropping
    // particles forces a build.
    tracked.step();
    plain.step();
    EXPECT_EQ(tracked.count, 2);
    EXPECT_EQ(plain.count, 3);
    // Null stands for every owner, on a tracking renderer.
    tracked.droptracked(nullptr);
    tracked.step();
    EXPECT_EQ(tracked.count, 0);
}

TEST_F(quads, fallingBloodLeavesOneDecalAndVanishesInThatBuild)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid"));
    varenderer<PT_PART> blood(nullptr, 0, PT_PART | PT_MODULATE | PT_QUARTERS, 1);
    blood.allocate(4);
    // It falls t * t / 10000 from height 74, which is 9 after 300 ms, and so reaches its landing
    // height of 65 at about that time.
    particle *p = blood.spawn(vec3(32, 32, 74), vec3(), 5000, 0xFF0000, 2, 1);
    p->landheight = 65;
    int t = 0;
    // Stops after the build that asks for the decal. By then t has gone up by 10 again, so the
    // step after the loop runs at a new millisecond.
    for(; t <= 1000 && decalsasked().empty(); t += 10)
    {
        gamemillis = t;
        blood.step();
        // Holds in the landing build too: the particle is marked dead there, but its slot goes
        // only in the next build.
        ASSERT_EQ(blood.count, 1);
        // With PT_MODULATE the fade is multiplied into the colour instead, and alpha stays at 255
        // even in the landing build.
        EXPECT_EQ(blood.verts[0].colour[3], 255);
    }
    ASSERT_EQ(decalsasked().size(), 1u);
    EXPECT_NEAR(decalsasked()[0].from.z, 64, 0.11f) << "the ray stops 0.1 into the floor";
    // The decal's radius is twice the particle size of 2.
    EXPECT_FLOAT_EQ(decalsasked()[0].radius, 4);
    for(int k = 0; k < 4; k++) EXPECT_EQ(blood.verts[k].colour[0], 0) << "modulated by alpha 0";
    gamemillis = t;
    blood.step();
    EXPECT_EQ(blood.count, 0);
    // The build that removes the particle must not ask for a second decal.
    EXPECT_EQ(decalsasked().size(), 1u);
}
} // namespace
