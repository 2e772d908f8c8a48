// List renderers: fading, draw-once particles, falling, landing with and
// without decals, dropping tracked particles, the shared node blocks, owned
// texts and the emitter boxes of every kind.
#include "particletest.h"

#include <cmath>
#include <cstring>

namespace
{
// A list renderer that notes what it is asked to draw.
struct recorder : listrenderer
{
    struct drawn
    {
        vec3 o;
        int blend, elapsed;
        float landheight;
    };
    std::vector<drawn> draws;
    int begins = 0, ends = 0;

    explicit recorder(int type, int landdecal = 0) : listrenderer(nullptr, 0, type, landdecal) {}
    void begindraw() override { begins++; }
    void enddraw() override { ends++; }
    void drawparticle(listparticle *p, const vec3 &o, const vec3 &d, int blend, int elapsed,
                      const uchar *colour) override
    {
        draws.push_back({ o, blend, elapsed, p->landheight });
    }
    // One draw at that game time: what it drew.
    std::vector<drawn> drawat(int millis)
    {
        gamemillis = millis;
        draws.clear();
        draw();
        return draws;
    }
};

using partlists = particletest;

TEST_F(partlists, fadeBlendsDownAndRemovesUndrawnAtZero)
{
    recorder r(PT_TEXT);
    r.spawn(vec3(1, 2, 3), vec3(0, 0, 0), 1000, 0xFF8040, 2, 0);
    struct { int millis, blend; } cases[] = { { 0, 255 }, { 500, 127 }, { 996, 1 } };
    for(const auto &c : cases)
    {
        auto d = r.drawat(c.millis);
        ASSERT_EQ(d.size(), 1u) << c.millis;
        EXPECT_EQ(d[0].blend, c.blend) << c.millis;
        EXPECT_EQ(d[0].elapsed, c.millis);
    }
    EXPECT_TRUE(r.drawat(997).empty());
    EXPECT_FALSE(r.hasparticles());
    EXPECT_EQ(r.begins, 4);
    EXPECT_EQ(r.ends, 4);
}

TEST_F(partlists, drawOnceParticlesStayUntilADrawMayStep)
{
    recorder r(PT_TEXT);
    r.spawn(vec3(5, 6, 7), vec3(1, 1, 1), 3, 0xFFFFFF, 2, 100);
    gamemillis = 400;
    stepallowed = false;
    for(int pass = 0; pass < 2; pass++)
    {
        auto d = r.drawat(400 + pass);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].o, vec3(5, 6, 7)) << "a draw-once particle does not move or fall";
        EXPECT_EQ(d[0].blend, 255);
        EXPECT_EQ(d[0].elapsed, 1);
    }
    stepallowed = true;
    EXPECT_EQ(r.drawat(402).size(), 1u);
    EXPECT_EQ(r.particlecount(), 0);
    EXPECT_TRUE(r.drawat(403).empty());
}

TEST_F(partlists, gravityDropsByTheSquareOfTheTimeAfterTheVelocity)
{
    recorder r(PT_TEXT);
    r.spawn(vec3(0, 0, 50), vec3(500, 0, 0), 1000, 0, 2, 100);
    auto d = r.drawat(400);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0].o.x, 40, 1e-4) << "500 units per 5000 ms";
    EXPECT_NEAR(d[0].o.z, 50 - 0.16f, 1e-4);
    EXPECT_EQ(d[0].elapsed, 400);
    // Without gravity nothing moves, whatever the velocity.
    recorder still(PT_TEXT);
    still.spawn(vec3(0, 0, 50), vec3(500, 0, 0), 1000, 0, 2, 0);
    d = still.drawat(400);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].o, vec3(0, 0, 50));
}

TEST_F(partlists, negativeLandDecalVanishesAtItsLandingHeightWithoutDecal)
{
    recorder r(PT_TEXT, -1);
    particle *p = r.spawn(vec3(32, 32, 500), vec3(0, 0, 0), 5000, 0, 2, 1);
    p->landheight = 490;
    // After t ms it has fallen t^2 / 10000: 9 at 300, 10.24 at 320.
    EXPECT_EQ(r.drawat(300).size(), 1u);
    EXPECT_TRUE(r.drawat(320).empty());
    EXPECT_FALSE(r.hasparticles());
    EXPECT_TRUE(decalsasked().empty());
}

// Falls from 100 above a floor at z 64 with the landing height a little
// above the floor: the height is lowered to floor + 1 while the particle is
// above it, then it lands: one blood decal at the floor, and it is gone.
TEST_F(partlists, landingOnAFloorLeavesOneDecalAtFloorHeight)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid"));
    recorder r(PT_TEXT | PT_QUARTERS, 1);
    particle *p = r.spawn(vec3(32, 32, 164), vec3(0, 0, 0), 5000, 0x804020, 1.5f, 1);
    p->landheight = 69;
    p->flags = 0x60;
    bool lowered = false;
    int drawn = 0, last = 0;
    for(int t = 0; t <= 1200 && r.hasparticles(); t += 5)
    {
        auto d = r.drawat(t);
        drawn += int(d.size());
        for(const auto &x : d)
        {
            // The ray stops 0.1 into what it hits.
            lowered |= fabsf(x.landheight - 65) < 0.11f;
            EXPECT_GE(x.o.z, 64.89f) << t;
        }
        last = t;
    }
    EXPECT_FALSE(r.hasparticles());
    EXPECT_TRUE(lowered);
    EXPECT_GT(drawn, 100);
    EXPECT_NEAR(100 - float(last) * last / 10000, 0, 1.5f) << "it lands as it reaches the floor";
    auto decals = decalsasked();
    ASSERT_EQ(decals.size(), 1u);
    EXPECT_EQ(decals[0].type, 1);
    EXPECT_FLOAT_EQ(decals[0].radius, 3);
    EXPECT_NEAR(decals[0].from.z, 64, 0.11f);
    EXPECT_EQ(decals[0].from.x, 32);
    EXPECT_EQ(decals[0].colour, 0x804020);
    EXPECT_EQ(decals[0].info, 3) << "the quarter of the particle";
    EXPECT_NEAR(decals[0].normal.z, 1, 1e-5) << "back towards where it came from";
}

TEST_F(partlists, withoutFloorTheGroundCountsEightBelow)
{
    // Below the world the cast reports nothing: the ground is 8 under the
    // particle itself, and it stays up with its height lowered.
    recorder below(PT_TEXT, 2);
    particle *p = below.spawn(vec3(100, 100, -2), vec3(0, 0, 0), 5000, 0, 1, 0);
    p->landheight = 0;
    auto d = below.drawat(10);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].landheight, -9);
    EXPECT_TRUE(decalsasked().empty());
    // Over empty space the cast runs on to the bottom of the world, which
    // becomes the ground.
    recorder r(PT_TEXT, 2);
    p = r.spawn(vec3(100, 100, 500), vec3(0, 0, 0), 5000, 0, 1, 0);
    p->landheight = 510;
    d = r.drawat(10);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NEAR(d[0].landheight, 1, 0.11f);
    EXPECT_TRUE(decalsasked().empty());
}

TEST_F(partlists, reflectionsDoNotLand)
{
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 64 solid"));
    recorder r(PT_TEXT, 1);
    particle *p = r.spawn(vec3(32, 32, 60), vec3(0, 0, 0), 5000, 0, 1, 0);
    p->landheight = 65;
    stepallowed = false;
    EXPECT_EQ(r.drawat(10).size(), 1u);
    EXPECT_TRUE(decalsasked().empty());
    stepallowed = true;
    EXPECT_TRUE(r.drawat(11).empty());
    EXPECT_EQ(decalsasked().size(), 1u);
}

TEST_F(partlists, dropTrackedActsOnlyOnTrackingRenderers)
{
    physbody a, b;
    recorder tracked(PT_LIGHTNING | PT_TRACK), plain(PT_TEXT);
    for(int i = 0; i < 3; i++)
    {
        tracked.spawn(vec3(0, 0, 0), vec3(1, 0, 0), 1000, 0, 1, 0)->owner = i ? &a : &b;
        plain.spawn(vec3(0, 0, 0), vec3(1, 0, 0), 1000, 0, 1, 0)->owner = &a;
    }
    tracked.droptracked(&a);
    EXPECT_EQ(tracked.particlecount(), 1);
    EXPECT_EQ(tracked.head->owner, &b);
    plain.droptracked(&a);
    plain.droptracked(nullptr);
    EXPECT_EQ(plain.particlecount(), 3);
    tracked.droptracked(nullptr);
    EXPECT_FALSE(tracked.hasparticles());
}

TEST_F(partlists, nodesComeInBlocksOf256)
{
    recorder r(PT_TEXT);
    int before = particleblocks();
    // Use up what the free list holds until a block is made.
    while(particleblocks() == before) r.spawn(vec3(), vec3(), 1000, 0, 1, 0);
    int blocks = particleblocks(), live = r.particlecount();
    for(int i = 1; i < PARTICLEBLOCK; i++) r.spawn(vec3(), vec3(), 1000, 0, 1, 0);
    EXPECT_EQ(particleblocks(), blocks) << "a block holds 256 nodes";
    r.spawn(vec3(), vec3(), 1000, 0, 1, 0);
    EXPECT_EQ(particleblocks(), blocks + 1);
    EXPECT_EQ(r.particlecount(), live + PARTICLEBLOCK);
    // The list runs from the newest particle.
    r.spawn(vec3(9, 9, 9), vec3(), 1000, 0, 1, 0);
    EXPECT_EQ(r.head->origin, vec3(9, 9, 9));
    // Cleared nodes are used again before any new block.
    r.clearall();
    for(int i = 0; i < live + PARTICLEBLOCK; i++) r.spawn(vec3(), vec3(), 1000, 0, 1, 0);
    EXPECT_EQ(particleblocks(), blocks + 1);
}

TEST_F(partlists, textsTheParticleOwnsAreFreedAndOthersLeftAlone)
{
    static const char kept[] = "the caller's";
    textrenderer t(PT_TEXT | PT_LERP);
    particle *own = t.spawn(vec3(), vec3(), 10, 0, 1, 0);
    own->text = strdup("owned");
    own->flags = 1;
    t.spawn(vec3(), vec3(), 10, 0, 1, 0)->text = kept;
    t.clearall();
    own = t.spawn(vec3(), vec3(), 10, 0, 1, 0);
    own->text = strdup("owned, fading");
    own->flags = 1;
    gamemillis = 20;
    t.draw();
    EXPECT_FALSE(t.hasparticles());
    EXPECT_STREQ(kept, "the caller's");
    // A renderer that goes frees what its particles own: its node is used
    // again at once, so the leak check at exit would see a text left behind.
    {
        textrenderer gone(PT_TEXTUP);
        particle *q = gone.spawn(vec3(), vec3(), 10, 0, 1, 0);
        q->text = strdup("left behind");
        q->flags = 1;
    }
    EXPECT_EQ(t.spawn(vec3(), vec3(), 10, 0, 1, 0)->text, nullptr);
}

TEST_F(partlists, emitterBoxesCoverWhereParticlesCanGo)
{
    varenderer<PT_PART> quads(nullptr, 0, PT_PART);
    varenderer<PT_TAPE> tapes(nullptr, 0, PT_TAPE);
    varenderer<PT_TRAIL> trails(nullptr, 0, PT_TRAIL);
    lightningrenderer bolts(nullptr, 0, PT_LIGHTNING);
    textrenderer text(PT_TEXT);
    const float r = 1.4142137f;
    struct
    {
        partrenderer *renderer;
        vec3 o, d;
        int gravity;
        vec3 lo, hi;
        int maxfade;
    } cases[] = {
        { &quads, vec3(0, 0, 0), vec3(0, 0, 0), 0, vec3(-r, -r, -r), vec3(r, r, r), 1000 },
        // Falls 1000^2 / (100 x 10000) = 1 in its 1000 ms, moving 100 along x.
        { &quads, vec3(0, 0, 0), vec3(500, 0, 0), 100, vec3(-r, -r, -1 - r), vec3(100 + r, r, r), 1000 },
        { &tapes, vec3(0, 0, 0), vec3(10, 20, 30), 0, vec3(-r, -r, -r), vec3(10 + r, 20 + r, 30 + r), 1000 },
        { &trails, vec3(0, 0, 0), vec3(150, 0, 0), 0, vec3(-2 - r, -r, -r), vec3(r, r, r), 1000 },
        { &bolts, vec3(0, 0, 0), vec3(0, 0, 40), 0, vec3(-1, -1, -1), vec3(1, 1, 41), 1000 },
        { &text, vec3(0, 0, 0), vec3(0, 0, 40), 0, vec3(1e9f, 1e9f, 1e9f), vec3(-1e9f, -1e9f, -1e9f), 0 },
    };
    for(const auto &c : cases)
    {
        emitterbox box;
        box.bbmin = vec3(1e9f, 1e9f, 1e9f);
        box.bbmax = vec3(-1e9f, -1e9f, -1e9f);
        c.renderer->growemitterbox(box, c.o, c.d, 1000, 1, c.gravity);
        for(int k = 0; k < 3; k++)
        {
            EXPECT_NEAR(box.bbmin[k], c.lo[k], 1e-3) << c.renderer->kind() << " axis " << k;
            EXPECT_NEAR(box.bbmax[k], c.hi[k], 1e-3) << c.renderer->kind() << " axis " << k;
        }
        EXPECT_EQ(box.maxfade, c.maxfade);
    }
    // Thrown up against its gravity: the top of its arc is in the box.
    emitterbox box;
    box.bbmin = box.bbmax = vec3(0, 0, 0);
    quads.growemitterbox(box, vec3(0, 0, 0), vec3(0, 0, 100), 1000, 1, 5);
    EXPECT_NEAR(box.bbmax.z, 100 * 1.5f * 500 / 5000 + r, 1e-3);
}
} // namespace
