// Map emitters and the effects of particles entities: the emission clock,
// replay after a cull, seeding, distance culling, the edit-mode display,
// what each effect makes, the attribute text and the flare geometry.
#include "particletest.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "foundation/random.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{
struct emitters : particletest
{
    int savedemit = emitmillis, savedseed = seedparticles, savedshow = showparticles, savedcull = cullparticles,
        savedreplay = replayparticles, savededit = editing, savedtext = particletext;
    bool savedframe = emitframe;

    void SetUp() override
    {
        particletest::SetUp();
        sizeparticlerenderers();
        clearparticles();
        clearmapentities();
        entselection.shrink(0);
        seedrandom(11);
        gamemodelsdrawn = false;
        emitframe = false;
        seedingemitter = nullptr;
        emitmillis = 17;
        seedparticles = 3000;
        showparticles = 1;
        cullparticles = 0;
        replayparticles = 1;
        editing = 0;
        particletext = 1;
        lastemitframe = 0;
    }
    void TearDown() override
    {
        clearparticles();
        clearmapentities();
        entselection.shrink(0);
        emitmillis = savedemit;
        seedparticles = savedseed;
        showparticles = savedshow;
        cullparticles = savedcull;
        replayparticles = savedreplay;
        editing = savededit;
        particletext = savedtext;
        emitframe = savedframe;
        seedingemitter = nullptr;
        particletest::TearDown();
    }
    static worldentity *addentity(int type, const vec3 &o, int a1 = 0, int a2 = 0, int a3 = 0, int a4 = 0, int a5 = 0)
    {
        worldentity *e = newmapentity();
        e->type = uchar(type);
        e->o = o;
        e->attr1 = short(a1);
        e->attr2 = short(a2);
        e->attr3 = short(a3);
        e->attr4 = short(a4);
        e->attr5 = short(a5);
        mapentities().add(e);
        return e;
    }
    template<int K = 0> static varenderer<K> &quads(int type)
    {
        return *static_cast<varenderer<K> *>(particlerenderertable[type]);
    }
    static int textreports(int colour = -1)
    {
        int n = 0;
        for(const effectreport &r : effectreports)
            if(r.what == EFFECT_TEXT && (colour < 0 || r.colour == colour)) n++;
        return n;
    }
};

TEST_F(emitters, emissionclock)
{
    static const struct { int millis; bool frame; int last; } frames[] = {
        { 100, true, 85 }, { 110, true, 102 }, { 115, false, 102 }, { 121, true, 119 } };
    for(const auto &f : frames)
    {
        SCOPED_TRACE(f.millis);
        gamemillis = f.millis;
        updateemitters();
        EXPECT_EQ(emitframe, f.frame);
        EXPECT_EQ(lastemitframe, f.last);
    }
    EXPECT_EQ(mapemitters.length(), 0);
}

TEST_F(emitters, onlyparticlesentitiesbecomeemitters)
{
    addentity(ET_LIGHT, vec3(10, 10, 10), 100);
    worldentity *a = addentity(ET_PARTICLES, vec3(20, 20, 20), 4, 0, 49);
    addentity(ET_MAPMODEL, vec3(30, 30, 30));
    worldentity *b = addentity(ET_PARTICLES, vec3(40, 40, 40), 3);
    clearemitters();
    updateemitters();
    ASSERT_EQ(mapemitters.length(), 2);
    EXPECT_EQ(mapemitters[0].entity, a);
    EXPECT_EQ(mapemitters[1].entity, b);
    EXPECT_EQ(mapemitters[0].box.maxfade, -1);
    EXPECT_EQ(emittedemitters, 2);
}

TEST_F(emitters, replaysmissedemissionsafteracull)
{
    addentity(ET_PARTICLES, vec3(0, 10, 0), 0);
    buildemitters();
    mapemitter &m = mapemitters[0];
    m.box.maxfade = 600;
    m.lastemit = 1000;
    m.lastcull = 2000;
    gamemillis = 2017;
    lastemitframe = 2006;
    updateemitters();
    EXPECT_EQ(replayedemitters, 36);
    EXPECT_EQ(emissionoffset, 0);
    EXPECT_EQ(m.lastemit, 2017);
    // Births lie in the past, none older than the longest fade.
    int oldest = gamemillis, newest = 0, made = 0;
    for(int type : { PART_FLAMES, PART_SMOKE })
        for(int i = 0; i < quads(type).count; i++, made++)
        {
            oldest = std::min(oldest, quads(type).parts[i].birth);
            newest = std::max(newest, quads(type).parts[i].birth);
        }
    ASSERT_GT(made, 0);
    EXPECT_GE(oldest, gamemillis - 600);
    EXPECT_LT(oldest, gamemillis - 300);
    EXPECT_LE(newest, gamemillis - 5);

    // Seen again at once: nothing to replay.
    gamemillis = 2034;
    updateemitters();
    EXPECT_EQ(replayedemitters, 0);

    // A short longest fade, or replay switched off: none.
    static const struct { int maxfade, replay; } none[] = { { 5, 1 }, { 600, 0 } };
    for(const auto &c : none)
    {
        m.box.maxfade = c.maxfade;
        replayparticles = c.replay;
        m.lastcull = gamemillis + 1;
        gamemillis += 1000;
        updateemitters();
        EXPECT_EQ(replayedemitters, 0) << c.maxfade;
    }
}

TEST_F(emitters, farawayemittersneverreplay)
{
    addentity(ET_PARTICLES, vec3(0, float(maxparticledistance + 50), 0), 0);
    seedemitters();
    mapemitter &m = mapemitters[0];
    ASSERT_GT(m.box.maxfade, 5);
    EXPECT_EQ(m.lastemit, -seedparticles);
    gamemillis = 500;
    updateemitters();
    EXPECT_EQ(m.lastemit, 500);
    EXPECT_EQ(emittedemitters, 0);
    EXPECT_EQ(particlecounter, 0);
}

TEST_F(emitters, seeding)
{
    // A text marker (unknown effect) is asked for on every run.
    addentity(ET_PARTICLES, vec3(0, 10, 0), 40);
    static const struct { int seed, runs; } cases[] = { { 3000, 177 }, { 0, 0 }, { 5, 5 }, { 100, 10 } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.seed);
        seedparticles = c.seed;
        effectreports.shrink(0);
        seedemitters();
        EXPECT_EQ(textreports(0x6496FF), c.runs);
        EXPECT_EQ(seedingemitter, nullptr);
    }

    // Seeding with nothing run leaves the box at the entity.
    clearmapentities();
    addentity(ET_PARTICLES, vec3(8, 16, 32), 0);
    seedparticles = 0;
    seedemitters();
    ASSERT_EQ(mapemitters.length(), 1);
    EXPECT_EQ(mapemitters[0].radius, 0);
    EXPECT_EQ(mapemitters[0].box.maxfade, -1);

    // A fire rises: its box grows up and its longest fade is a smoke's.
    seedparticles = 3000;
    seedemitters();
    mapemitter &m = mapemitters[0];
    EXPECT_GT(m.box.bbmax.z, 34);
    EXPECT_GT(m.box.maxfade, 300);
    EXPECT_LE(m.box.maxfade, 1000);
    EXPECT_GT(m.radius, 0);
    EXPECT_LE(m.cullmin.z, 32);
    EXPECT_GE(m.cullmin.z + m.cullsize.z, int(m.box.bbmax.z));
    EXPECT_EQ(quads(PART_FLAMES).count + quads(PART_SMOKE).count, 0);
    // Its first update replays the last longest fade.
    gamemillis = 10;
    updateemitters();
    EXPECT_GT(replayedemitters, 10);
}

TEST_F(emitters, editmodelabelsandmarkers)
{
    addentity(ET_LIGHT, vec3(0, 10, 0), 100);
    addentity(ET_PARTICLES, vec3(5, 10, 0), 40);
    addentity(ET_EMPTY, vec3(6, 10, 0));
    entselection.add(1);
    editing = 1;
    showparticles = 0;
    gamemillis = 100;
    updateemitters();
    EXPECT_EQ(textreports(0xFF4B19), 1);
    EXPECT_EQ(textreports(0x1EC850), 2);
    EXPECT_EQ(textreports(0x6496FF), 0);
    EXPECT_EQ(emittedemitters, 0);
    EXPECT_EQ(quads(PART_EDITMARK).count, 4);

    // With particles on, an unknown effect still shows no marker text.
    showparticles = 1;
    effectreports.shrink(0);
    updateemitters();
    EXPECT_EQ(textreports(0x6496FF), 0);
    EXPECT_EQ(emittedemitters, 1);
    editing = 0;
    effectreports.shrink(0);
    updateemitters();
    ASSERT_EQ(textreports(0x6496FF), 1);
    const listparticle *t = static_cast<listrenderer *>(particlerenderertable[PART_TEXT])->head;
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->text, "particles 40?");
}

TEST_F(emitters, fireatdefaults)
{
    worldentity *e = addentity(ET_PARTICLES, vec3(0, 10, 0), 0);
    emitframe = true;
    for(int i = 0; i < 20; i++) emitfromentity(*e);
    const varenderer<0> &flames = quads(PART_FLAMES), &smoke = quads(PART_SMOKE);
    ASSERT_EQ(flames.count, 60);
    ASSERT_EQ(smoke.count, 20);
    for(int i = 0; i < flames.count; i++)
    {
        const particle &p = flames.parts[i];
        EXPECT_FLOAT_EQ(p.size, 1);
        EXPECT_GE(p.fade, 1);
        EXPECT_LE(p.fade, 300);
        EXPECT_FLOAT_EQ(p.dir.z, 100);
        EXPECT_EQ(p.colour[0], 0x90);
        EXPECT_LE(std::fabs(p.origin.x), 1.5f);
    }
    for(int i = 0; i < smoke.count; i++)
    {
        const particle &p = smoke.parts[i];
        EXPECT_FLOAT_EQ(p.size, 2);
        EXPECT_FLOAT_EQ(p.origin.z, 2);
        EXPECT_GE(p.fade, 1);
        EXPECT_LE(p.fade, 1000);
        EXPECT_EQ(p.colour[0] << 16 | p.colour[1] << 8 | p.colour[2], 0x303020);
    }
    // Not an emission frame: nothing.
    emitframe = false;
    emitfromentity(*e);
    EXPECT_EQ(flames.count, 60);
}

TEST_F(emitters, streaksandshapes)
{
    const vec3 o(0, 100, 10);
    worldentity *line = addentity(ET_PARTICLES, o, 4, 0, 49);
    const varenderer<1> &streaks = quads<1>(PART_STREAK);
    emitframe = false;
    emitfromentity(*line);
    ASSERT_EQ(streaks.count, 1);
    EXPECT_EQ(streaks.parts[0].origin, o);
    EXPECT_EQ(streaks.parts[0].dir, vec3(0, 100, 60));
    EXPECT_EQ(streaks.parts[0].fade, 1);

    // A cylinder wall: five upright streaks 100 long at radius 50.
    worldentity *wall = addentity(ET_PARTICLES, o, 4, 259, 49);
    emitfromentity(*wall);
    EXPECT_EQ(streaks.count, 1);
    emitframe = true;
    emitfromentity(*wall);
    ASSERT_EQ(streaks.count, 6);
    for(int i = 1; i < 6; i++)
    {
        const particle &p = streaks.parts[i];
        EXPECT_FLOAT_EQ(p.origin.z, o.z - 50);
        EXPECT_FLOAT_EQ(p.dir.z, o.z + 50);
        EXPECT_FLOAT_EQ(p.origin.x, p.dir.x);
        EXPECT_NEAR(vec3(p.origin.x - o.x, p.origin.y - o.y, 0).magnitude(), 50, 0.01f);
    }

    // Snow on an inverted plane starts r above and falls at 200.
    worldentity *snow = addentity(ET_PARTICLES, o, 13, 256 + 12 + 32, 19);
    emitfromentity(*snow);
    const varenderer<0> &flakes = quads(PART_SNOW);
    ASSERT_EQ(flakes.count, 5);
    for(int i = 0; i < flakes.count; i++)
    {
        EXPECT_FLOAT_EQ(flakes.parts[i].origin.z, o.z + 20);
        EXPECT_EQ(flakes.parts[i].dir, vec3(0, 0, -200));
        EXPECT_LE(std::fabs(flakes.parts[i].origin.x - o.x), 20);
    }
}

TEST_F(emitters, metersfountainsanddirections)
{
    static const struct { int attr2, progress; } meters[] = { { 150, 100 }, { -5, 0 }, { 42, 42 } };
    for(const auto &c : meters)
    {
        worldentity *e = addentity(ET_PARTICLES, vec3(0, 10, 0), 5, c.attr2, 0xF00, 0x00F);
        emitfromentity(*e);
        const listparticle *p = static_cast<listrenderer *>(particlerenderertable[PART_METER])->head;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->progress, c.progress);
        EXPECT_EQ(p->colour[0], 0xFF);
        EXPECT_EQ(p->colour2[2], 0xFF);
        EXPECT_EQ(p->colour2[0], 0x0F);
    }

    EXPECT_EQ(expandcolour(0x000), 0x0F0F0F);
    EXPECT_EQ(expandcolour(0xFFF), 0xFFFFFF);
    EXPECT_EQ(expandcolour(0x852), 0x8F5F2F);

    // Fountains take a water variant's colour: -2 is material 6, -9 the last.
    static const struct { int attr3, mat; } fountains[] = { { -2, MAT_WATER + 2 }, { -9, MAT_WATER + 3 }, { 0, MAT_WATER } };
    emitframe = true;
    for(const auto &c : fountains)
    {
        SCOPED_TRACE(c.attr3);
        clearparticles();
        worldentity *e = addentity(ET_PARTICLES, vec3(0, 10, 0), 2, 0, c.attr3);
        emitfromentity(*e);
        const varenderer<2> &drops = quads<2>(PART_TRAIL);
        ASSERT_EQ(drops.count, 4);
        const uchar *want = getwaterfallcolour(c.mat);
        if(!want[0] && !want[1] && !want[2]) want = getwatercolour(c.mat);
        EXPECT_EQ(memcmp(drops.parts[0].colour, want, 3), 0);
    }

    static const struct { int code, axis; float sign; } codes[] = {
        { 0, 2, 1 }, { 1, 0, 1 }, { 2, 1, 1 }, { 3, 2, -1 }, { 4, 0, -1 }, { 5, 1, -1 },
        { -1, 1, 1 }, { -2, 0, 1 }, { -3, 2, 1 }, { -5, 0, 1 }, { -32768, 0, 1 }, { 32767, 0, -1 } };
    for(const auto &c : codes)
    {
        int axis;
        float sign;
        directioncode(c.code, axis, sign);
        EXPECT_EQ(axis, c.axis) << c.code;
        EXPECT_EQ(sign, c.sign) << c.code;
    }
    // A tape along -5 goes along a valid axis.
    worldentity *e = addentity(ET_PARTICLES, vec3(0, 10, 0), 4, -5, 9);
    clearparticles();
    emitfromentity(*e);
    ASSERT_EQ(quads<1>(PART_STREAK).count, 1);
    EXPECT_EQ(quads<1>(PART_STREAK).parts[0].dir, vec3(10, 10, 0));
}

TEST_F(emitters, attributetext)
{
    worldentity e;
    e.type = ET_PARTICLES;
    static const struct { int a1, a2, a3, a4, a5; bool shown; const char *tail; } cases[] = {
        { 3, 7, 0x0F80, 11, 12, true, " 3 7 0xF80 11 12" },
        { 0, 150, 50, 0x852, 0, true, " 0 150 50 0x852 0" },
        { 5, 60, 0xF00, 0x00F, 1, true, " 5 60 0xF00 0x00F 1" },
        { 1, 0, 0, 0, 0, false, nullptr },
        { 2, 0, -2, 0, 0, false, nullptr },
        { 14, 0, 0, 0, 0, false, nullptr },
        { -1, 0, 0, 0, 0, false, nullptr } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.a1);
        e.attr1 = short(c.a1);
        e.attr2 = short(c.a2);
        e.attr3 = short(c.a3);
        e.attr4 = short(c.a4);
        e.attr5 = short(c.a5);
        textbuf buf = "untouched";
        ASSERT_EQ(particleentinfo(e, buf), c.shown);
        if(!c.shown)
        {
            EXPECT_STREQ(buf, "untouched");
            continue;
        }
        std::string want = std::string(enttypename(ET_PARTICLES)) + c.tail;
        EXPECT_EQ(std::string(buf), want);
    }
}

TEST_F(emitters, flaregeometry)
{
    const vec3 camera(0, 0, 0), forward(0, 1, 0);
    vec3 centre;
    float size, blend;
    flareshape(vec3(0, 1000, 0), camera, forward, true, centre, size, blend);
    EXPECT_FLOAT_EQ(size, 1000);
    EXPECT_FLOAT_EQ(blend, 1);
    flareshape(vec3(10, 300, 0), camera, forward, false, centre, size, blend);
    EXPECT_EQ(centre, vec3(0, 300, 0));
    EXPECT_FLOAT_EQ(blend, 0.9f);
    EXPECT_FLOAT_EQ(size, 20);
    flareshape(vec3(40, 300, 0), camera, forward, false, centre, size, blend);
    EXPECT_LT(blend, 0);
}
} // namespace
