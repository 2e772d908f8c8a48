// The creation functions on the real renderers: splash fades and counts,
// distance culls, emission frames, fireball growth, trails, meters, texts
// and labels, seeding and births in the past.
#include "particletest.h"
#include "foundation/random.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Every test starts with empty renderers, a fixed random seed, no emission frame and no box being
// seeded, so the counts below come only from the calls the test makes itself.
struct creation : particletest
{
    // Both values are read when the fixture is constructed, before SetUp changes emitframe, so
    // TearDown can put back what was there before the test.
    bool savedframe = emitframe;
    int savedtext = particletext;

    void SetUp() override
    {
        particletest::SetUp();
        sizeparticlerenderers();
        clearparticles();
        seedrandom(7);
        gamemodelsdrawn = false;
        emitframe = false;
        seedingemitter = nullptr;
    }
    void TearDown() override
    {
        clearparticles();
        emitframe = savedframe;
        particletext = savedtext;
        // Tests point this at a box on their own stack, so it must not outlast them.
        seedingemitter = nullptr;
        particletest::TearDown();
    }
    // The cast is unchecked, so K must match the renderer in the table: 0 for smoke, 1 for
    // streaks, 2 for trails.
    template<int K = 0> static varenderer<K> &quads(int type)
    {
        return *static_cast<varenderer<K> *>(particlerenderertable[type]);
    }
    // Null while the list is empty; otherwise the particle added last.
    static listparticle *newest(int type) { return static_cast<listrenderer *>(particlerenderertable[type])->head; }
    static int total()
    {
        int n = 0;
        for(partrenderer *r : particlerenderertable) n += r->particlecount();
        return n;
    }
};
}

TEST_F(creation, splashfades)
{
    addsplash(PART_SMOKE, 20, 100, vec3(0, 0, 0), 0x808080, 1, 10, 0);
    varenderer<0> &r = quads(PART_SMOKE);
    ASSERT_EQ(r.count, 20);
    // With 20 particles the fades fall evenly from three times the given 100 down to 1. For i = 2,
    // 2 * 299 / 19 is 31 in whole numbers, which leaves 269.
    const int expected[] = { 300, 285, 269 };
    for(int i = 0; i < 3; i++) EXPECT_EQ(r.parts[i].fade, expected[i]);
    for(int i = 0; i < 20; i++)
    {
        EXPECT_EQ(r.parts[i].fade, 300 - i * 299 / 19);
        EXPECT_LE(r.parts[i].dir.magnitude(), 10.0f);
    }
    EXPECT_EQ(r.parts[19].fade, 1);

    clearparticles();
    addsplash(PART_SMOKE, 3, 100, vec3(0, 0, 0), 0x808080, 1, 10, 0);
    ASSERT_EQ(r.count, 3);
    // So few particles are held only to the range, not to the even steps above.
    for(int i = 0; i < 3; i++)
    {
        EXPECT_GE(r.parts[i].fade, 1);
        EXPECT_LE(r.parts[i].fade, 300);
    }
}

TEST_F(creation, distanceandemissionframes)
{
    // Beyond maxparticledistance nothing is made, except that a seeded box grows.
    vec3 far(float(maxparticledistance) + 10, 0, 0);
    addsplash(PART_SMOKE, 5, 100, far, 0x808080, 1, 10, 0);
    EXPECT_EQ(total(), 0);
    emitterbox box;
    box.bbmin = box.bbmax = far;
    // Any real fade is above -1, so a maxfade over 0 later proves that the box was reached.
    box.maxfade = -1;
    seedingemitter = &box;
    splashparticles(PART_SMOKE, 0x808080, 10, 1, 5, 100, far, 0);
    seedingemitter = nullptr;
    EXPECT_EQ(total(), 0);
    EXPECT_GT(box.maxfade, 0);
    EXPECT_LT(box.bbmin.x, far.x);

    // chance 0: every emission frame, never outside one.
    for(int frame = 0; frame < 4; frame++)
    {
        emitframe = frame % 2 == 0;
        // Particles pile up over the loop, so each pass compares against the count before it.
        int before = quads(PART_SMOKE).count;
        addsplashchance(PART_SMOKE, 2, 100, vec3(0, 0, 0), 0x808080, 1, 10, 0, 0);
        EXPECT_EQ(quads(PART_SMOKE).count - before, emitframe ? 2 : 0) << frame;
    }
    // A replay counts as an emission frame.
    emitframe = false;
    emissionoffset = -20;
    addsplashchance(PART_SMOKE, 2, 100, vec3(0, 0, 0), 0x808080, 1, 10, 0, 0);
    // Frames 0 and 2 made two each, and the replay adds two more.
    EXPECT_EQ(quads(PART_SMOKE).count, 6);
    // Nothing once the game's models were drawn.
    emissionoffset = 0;
    emitframe = true;
    gamemodelsdrawn = true;
    addsplash(PART_SMOKE, 2, 100, vec3(0, 0, 0), 0x808080, 1, 10, 0);
    addfireball(vec3(0, 0, 0), 10, PART_EXPLOSION, 100, 0xFFFFFF, 1);
    gamemodelsdrawn = false;
    EXPECT_EQ(total(), 6);
}

TEST_F(creation, fireballtrailandmeter)
{
    // A fade of -1 lets the growth decide: 45 - 4 = 41, and 41 * 20 = 820.
    addfireball(vec3(1, 2, 3), 45, PART_EXPLOSION, -1, 0xFF8000, 4);
    listparticle *f = newest(PART_EXPLOSION);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fade, 820);
    EXPECT_FLOAT_EQ(f->growth, 41);
    EXPECT_FLOAT_EQ(f->size, 4);

    varenderer<2> &trail = *static_cast<varenderer<2> *>(particlerenderertable[PART_TRAIL]);
    // A length of 3 gives a particle every half unit, the first one step away from the start.
    addtrailparticles(PART_TRAIL, 100, vec3(0, 0, 0), vec3(3, 0, 0), 0xFFFFFF, 1, 0);
    ASSERT_EQ(trail.count, 6);
    EXPECT_FLOAT_EQ(trail.parts[0].origin.x, 0.5f);
    for(int i = 0; i < 6; i++)
    {
        EXPECT_GE(trail.parts[i].fade, 100);
        EXPECT_LE(trail.parts[i].fade, 199);
    }
    clearparticles();
    // Too short for a half step, yet one particle is still made, at the far end.
    addtrailparticles(PART_TRAIL, 100, vec3(0, 0, 0), vec3(0.2f, 0, 0), 0xFFFFFF, 1, 0);
    ASSERT_EQ(trail.count, 1);
    EXPECT_FLOAT_EQ(trail.parts[0].origin.x, 0.2f);

    // Progress is kept as a whole percentage, held to 0 to 100 and cut off rather than rounded:
    // 0.555 gives 55.
    const struct
    {
        float progress;
        int stored;
    } meters[] = { { 1.3f, 100 }, { -0.2f, 0 }, { 0.555f, 55 } };
    for(const auto &m : meters)
    {
        addmeter(vec3(0, 0, 0), m.progress, PART_METERVS, 1, 0xFF0000, 0x0000FF, 2);
        listparticle *p = newest(PART_METERVS);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->progress, m.stored) << m.progress;
        EXPECT_EQ(p->colour2[2], 0xFF);
    }
}

TEST_F(creation, textsandlabels)
{
    particletext = 0;
    addtextparticle(vec3(0, 0, 0), "off", PART_TEXT, 100, 0xFFFFFF, 2, 0);
    particletext = 1;
    addtextparticle(vec3(float(maxparticletextdistance) + 1, 0, 0), "far", PART_TEXT, 100, 0xFFFFFF, 2, 0);
    EXPECT_EQ(newest(PART_TEXT), nullptr);

    // The label keeps its own copy: the caller's text may go at once.
    char *name = strdup("somebody");
    addlabelparticle(vec3(0, 0, 1), name, PART_TEXT, 1, 0x1EC850, 2, 0);
    // Overwriting before the free makes a kept pointer show up as wrong text, instead of perhaps
    // still reading the old name.
    memset(name, 'x', strlen(name));
    free(name);
    listparticle *p = newest(PART_TEXT);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->text, "somebody");
    EXPECT_EQ(p->flags, 1);

    addiconparticle(vec3(0, 0, 0), 2, 3, PART_ITEMICON, 100, 0xFFFFFF, 2, 0);
    // The two icon numbers share the low four bits, two bits each: 2 | 12 = 14.
    EXPECT_EQ(quads(PART_ITEMICON).parts[0].flags & 0x0F, 2 | (3 << 2));
}

TEST_F(creation, seedingchangesnorenderer)
{
    emitterbox box;
    box.bbmin = box.bbmax = vec3(0, 0, 0);
    box.maxfade = -1;
    seedingemitter = &box;
    emitframe = true;
    addsplash(PART_SMOKE, 20, 100, vec3(0, 0, 0), 0x808080, 1, 10, 0);
    addfireball(vec3(0, 0, 0), 45, PART_EXPLOSION, -1, 0xFF8000, 4);
    addtrailparticles(PART_TRAIL, 100, vec3(0, 0, 0), vec3(3, 0, 0), 0xFFFFFF, 1, 0);
    addlineparticle(vec3(0, 0, 0), vec3(0, 0, 50), 100, PART_LIGHTNING, 0xFFFFFF, 1, nullptr);
    addflame(PART_FLAMES, vec3(0, 0, 0), 4, 10, 0xFF8000, 5, 1, 10, 100, 0);
    seedingemitter = nullptr;
    EXPECT_EQ(total(), 0);
    EXPECT_GE(box.maxfade, 820);  // the fireball, or a flame of up to height x fade
    EXPECT_LE(box.maxfade, 1000);
    // The line ends at z = 50, so the box must reach at least that far.
    EXPECT_GE(box.bbmax.z, 50.0f);
}

TEST_F(creation, birthsinthepast)
{
    gamemillis = 1000;
    emissionoffset = -300;
    // Born at 1000 - 300 = 700, a fade of 200 is over by 900, so nothing is made. The fade of 400
    // below lasts until 1100 and keeps its birth in the past.
    addlineparticle(vec3(0, 0, 0), vec3(0, 0, 10), 200, PART_STREAK, 0xFFFFFF, 1, nullptr);
    EXPECT_EQ(quads<1>(PART_STREAK).count, 0);
    addlineparticle(vec3(0, 0, 0), vec3(0, 0, 10), 400, PART_STREAK, 0xFFFFFF, 1, nullptr);
    ASSERT_EQ(quads<1>(PART_STREAK).count, 1);
    EXPECT_EQ(quads<1>(PART_STREAK).parts[0].birth, 700);
}

TEST(randomrange, belowoneanswerszero)
{
    // No number lies below such a bound, so the answer is 0. A positive bound is itself excluded.
    for(int n : { 0, -1, -100 }) EXPECT_EQ(randomint(n), 0);
    for(int i = 0; i < 50; i++) EXPECT_LT(randomint(3), 3);
}
