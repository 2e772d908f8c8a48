// The renderer table: every type's texture, clamp, type word and landing,
// the kind names, sizing from maxparticles and fewparticles, and the lines
// of the debug listing.
#include "particletest.h"
#include "engine/script/script.h"

#include <cstring>
#include <string>

namespace
{
// What the test expects of one renderer. A landdecal of 1 leaves a decal where the particle lands,
// 0 means no landing, and -1 (snow) makes the particle vanish at its landing height without a
// decal.
struct typerow
{
    const char *texture;
    int clamp, type, landdecal;
};
// The row number is the particle type, so rows must stay in the order of particlerenderertable. A
// type added without a row here gets a zero-filled one, with no texture and a type word of 0.
const typerow TYPES[NUMPARTICLETYPES] = {
    { "<grey>packages/particles/blood.png", 3, 0x1C300, 1 },
    { "packages/particles/base.png", 3, 0x402, 0 },
    { "<grey>packages/particles/smoke.png", 3, 0x1C400, 0 },
    { "<grey>packages/particles/steam.png", 3, 0x1C000, 0 },
    { "<grey>packages/particles/flames.png", 3, 0x5200, 0 },
    { "packages/particles/ball1.png", 3, 0x41000, 0 },
    { "packages/particles/ball2.png", 3, 0x41000, 0 },
    { "packages/particles/ball3.png", 3, 0x41000, 0 },
    { "packages/particles/flare.jpg", 3, 0x1001, 0 },
    { "packages/particles/lightning.jpg", 2, 0x1808, 0 },
    { "packages/particles/explosion.png", 0, 0x1007, 0 },
    { "packages/particles/plasma.png", 0, 0x1007, 0 },
    { "packages/particles/spark.png", 3, 0x1D000, 0 },
    { "packages/particles/base.png", 3, 0x1D000, 0 },
    { "<grey>packages/particles/snow.png", 3, 0x1C200, -1 },
    { "packages/particles/muzzleflash1.jpg", 3, 0x5D800, 0 },
    { "packages/particles/muzzleflash2.jpg", 3, 0x5D800, 0 },
    { "packages/particles/muzzleflash3.jpg", 3, 0x5D800, 0 },
    { "packages/hud/items.png", 3, 0xC0000, 0 },
    { "<colorify:1/1/1>packages/hud/items.png", 3, 0xC0000, 0 },
    { nullptr, 0, 0x403, 0 },
    { nullptr, 0, 0x405, 0 },
    { nullptr, 0, 0x406, 0 },
    { "<grey>packages/particles/lensflares.png", 3, 0x9, 0 },
};

// The capacity of a quad renderer (-1 for the other classes).
int capacityof(partrenderer *r)
{
    // The static_cast is only valid because the kind picks the template argument: each case must
    // name the class whose parameter equals that kind.
    switch(r->kind())
    {
        case PT_PART: return static_cast<varenderer<0> *>(r)->capacity;
        case PT_TAPE: return static_cast<varenderer<1> *>(r)->capacity;
        case PT_TRAIL: return static_cast<varenderer<2> *>(r)->capacity;
        default: return -1;
    }
}

struct particletable : particletest
{
    // Read when the fixture is built, before a test body changes either setting.
    int savedmax = maxparticles, savedfew = fewparticles;
    void TearDown() override
    {
        // Goes through setintvar rather than a plain assignment, because setting the variable is
        // what re-sizes the renderers.
        setintvar("maxparticles", savedmax);
        setintvar("fewparticles", savedfew);
        particletest::TearDown();
    }
};
}

TEST_F(particletable, everytypeasthetablelists)
{
    for(int i = 0; i < NUMPARTICLETYPES; i++)
    {
        SCOPED_TRACE(i);
        const partrenderer *r = particlerenderertable[i];
        // Stops the test here, since the checks below dereference r.
        ASSERT_NE(r, nullptr);
        if(TYPES[i].texture) EXPECT_STREQ(r->texturename, TYPES[i].texture);
        else EXPECT_EQ(r->texturename, nullptr);
        EXPECT_EQ(r->clamp, TYPES[i].clamp);
        EXPECT_EQ(r->type, TYPES[i].type);
        EXPECT_EQ(r->landdecal, TYPES[i].landdecal);
    }
    EXPECT_STREQ(particlekindnames[particlerenderertable[22]->kind()], "metervs");
    EXPECT_STREQ(particlekindnames[particlerenderertable[23]->kind()], "flare");
    // The classes match their kinds; the two fireball and meter objects are distinct.
    EXPECT_NE(dynamic_cast<fireballrenderer *>(particlerenderertable[PART_EXPLOSION]), nullptr);
    // Both rows hold the type word 0x1007, so only comparing the pointers shows that explosion and
    // plasma have a renderer each.
    EXPECT_NE(particlerenderertable[PART_EXPLOSION], particlerenderertable[PART_PLASMA]);
    EXPECT_NE(dynamic_cast<varenderer<1> *>(particlerenderertable[PART_STREAK]), nullptr);
    EXPECT_NE(dynamic_cast<varenderer<2> *>(particlerenderertable[PART_TRAIL]), nullptr);
    EXPECT_NE(dynamic_cast<flarerenderer *>(particlerenderertable[PART_LENSFLARE]), nullptr);
}

TEST_F(particletable, sizingbymaxandfew)
{
    setintvar("maxparticles", 4000);
    setintvar("fewparticles", 100);
    for(int i = 0; i < NUMPARTICLETYPES; i++)
    {
        int c = capacityof(particlerenderertable[i]);
        if(c < 0) continue;
        // Types 5 to 7 are the ball textures and 15 to 19 the muzzle flashes and item icons: these
        // are sized by fewparticles, the other quad renderers by maxparticles.
        bool few = (i >= 5 && i <= 7) || (i >= 15 && i <= 19);
        EXPECT_EQ(c, few ? 100 : 4000) << i;
    }
    // fewparticles above maxparticles: every quad renderer gets maxparticles,
    // and the one change re-sized them all.
    setintvar("fewparticles", 500);
    // Set last on purpose: fewparticles is 500 by now, so the few renderers take the smaller of
    // 500 and 300.
    setintvar("maxparticles", 300);
    for(int i = 0; i < NUMPARTICLETYPES; i++)
    {
        int c = capacityof(particlerenderertable[i]);
        if(c >= 0)
        {
            EXPECT_EQ(c, 300) << i;
        }
    }
    // A resize drops what the quad renderers held.
    addsplash(PART_SMOKE, 12, 100, vec3(0, 0, 0), 0xFFFFFF, 1, 5, 0);
    EXPECT_EQ(particlerenderertable[PART_SMOKE]->particlecount(), 12);
    // One more than before is enough to count as a change and cause the resize.
    setintvar("maxparticles", 301);
    EXPECT_EQ(particlerenderertable[PART_SMOKE]->particlecount(), 0);
}

TEST_F(particletable, debuglistinglines)
{
    // The listing opens with the particle count, so the expected lines need every renderer empty.
    clearparticles();
    char line[300];
    particlelistline(*particlerenderertable[0], line, sizeof(line));
    // The line is count, tab, kind, flag letters in brackets, then the texture name without its
    // <grey> prefix and directories.
    EXPECT_STREQ(line, "0\tpart(m,r,f,c) blood.png");
    particlelistline(*particlerenderertable[23], line, sizeof(line));
    EXPECT_STREQ(line, "0\tflare() lensflares.png");
    particlelistline(*particlerenderertable[9], line, sizeof(line));
    EXPECT_STREQ(line, "0\tlightning(g,t) lightning.jpg");
    particlelistline(*particlerenderertable[20], line, sizeof(line));
    // Without a texture name the line still ends in the space that would precede it.
    EXPECT_STREQ(line, "0\ttext(l) ");
}
