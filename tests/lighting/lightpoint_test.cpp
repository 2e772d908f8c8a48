// Light away from the lightmaps: the light cache of world columns, the light
// at a point for models and entities, the light stored in map entities and
// the brightest light of a surface point.
#include "lightfixture.h"

#include <algorithm>
#include <vector>

namespace
{
std::vector<int> cached(int x, int y)
{
    const growarray<int> &list = lookuplightcache(x, y);
    return std::vector<int>(list.begin(), list.end());
}

using pointfixture = lightfixture;

::testing::AssertionResult near(const vec3 &got, const vec3 &want, float tolerance = 1e-5f)
{
    if(fabsf(got.x - want.x) <= tolerance && fabsf(got.y - want.y) <= tolerance && fabsf(got.z - want.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.x << ", " << got.y << ", " << got.z << ") is not (" << want.x << ", "
                                         << want.y << ", " << want.z << ")";
}
} // namespace

// --- Light cache ---------------------------------------------------------------------

TEST_F(pointfixture, cacheListsTheLightsWhoseSquareTouchesTheColumn)
{
    ASSERT_TRUE(lightworld("world 10"));
    int sized = addlight(vec3(100, 100, 50), 30, 255, 0, 0);
    int unlimited = addlight(vec3(900, 900, 900), 0, 0, 255, 0);
    addent(ET_PLAYERSTART, vec3(100, 100, 50));
    // Cells of 64: the square 70..130 touches the cells 1 and 2 in each axis.
    static const struct { int x, y; bool sized; } cases[] = {
        { 100, 100, true }, { 64, 64, true }, { 191, 191, true }, { 130, 70, true },
        { 63, 100, false }, { 100, 63, false }, { 192, 100, false }, { 100, 192, false },
        { 0, 0, false }, { 1023, 1023, false }, { -5000, -300, false }, { 40000, 12, false },
    };
    for(const auto &c : cases)
    {
        std::vector<int> want;
        if(c.sized) want.push_back(sized);
        want.push_back(unlimited);
        EXPECT_EQ(cached(c.x, c.y), want) << c.x << ", " << c.y;
    }
    // A column is one entry whatever the height: the same list answers both
    // points of a column, and the lights far above or below are listed.
    EXPECT_EQ(&lookuplightcache(100, 100), &lookuplightcache(120, 70));
    setintvar("lightcachesize", 4);
    EXPECT_EQ(cached(63, 100), std::vector<int>({ unlimited }));
    EXPECT_EQ(cached(64, 100), std::vector<int>({ sized, unlimited }));
    EXPECT_NE(&lookuplightcache(100, 100), &lookuplightcache(120, 70));
}

TEST_F(pointfixture, changingTheCellSizeEmptiesTheCacheAndLookupsRefillOneEntry)
{
    ASSERT_TRUE(lightworld("world 10"));
    int first = addlight(vec3(500, 500, 50), 0, 255, 0, 0);
    EXPECT_EQ(cached(100, 100), std::vector<int>({ first }));
    EXPECT_EQ(cached(900, 100), std::vector<int>({ first }));
    // A light added without linking is not noticed by filled entries...
    int index = entitycount();
    ASSERT_TRUE(addmapentity(false, vec3(500, 500, 60), ET_LIGHT, 0, 0, 255, 0, 0, index));
    EXPECT_EQ(cached(100, 100), std::vector<int>({ first }));
    // ...until the cell size changes: the next lookup fills its own entry
    // only, so that one sees it and the others keep what they had.
    setintvar("lightcachesize", 7);
    EXPECT_EQ(cached(100, 100), std::vector<int>({ first, index }));
    int third = entitycount();
    ASSERT_TRUE(addmapentity(false, vec3(500, 500, 70), ET_LIGHT, 0, 0, 0, 255, 0, third));
    EXPECT_EQ(cached(100, 100), std::vector<int>({ first, index }));
    EXPECT_EQ(cached(900, 100), std::vector<int>({ first, index, third }));
}

TEST_F(pointfixture, linkingALightClearsTheCellsItTouches)
{
    ASSERT_TRUE(lightworld("world 10"));
    addlight(vec3(100, 100, 50), 10, 255, 0, 0);
    addlight(vec3(900, 100, 50), 10, 255, 0, 0);
    EXPECT_EQ(cached(100, 100).size(), 1u);
    EXPECT_EQ(cached(900, 100).size(), 1u);
    // A light added unlinked over the whole world, then one linked near (100, 100).
    int index = entitycount();
    ASSERT_TRUE(addmapentity(false, vec3(500, 500, 60), ET_LIGHT, 600, 0, 255, 0, 0, index));
    int nearby = addlight(vec3(110, 110, 50), 20, 0, 0, 255);
    EXPECT_EQ(cached(100, 100), std::vector<int>({ 0, index, nearby }));
    EXPECT_EQ(cached(900, 100), std::vector<int>({ 1 }));
    // Unlinking it clears those cells again.
    worldentity &e = ent(nearby);
    linkentity(0, nearby, e);
    e.type = ET_EMPTY;
    EXPECT_EQ(cached(100, 100), std::vector<int>({ 0, index }));
    // Lights of unlimited reach, and of a negative radius, are listed in
    // every cell: linking one clears every cell.
    for(int radius : { 0, -5 })
    {
        cached(900, 100);
        int wide = addlight(vec3(100, 100, 50), radius, 9, 9, 9);
        std::vector<int> far = cached(900, 100);
        EXPECT_NE(std::find(far.begin(), far.end(), wide), far.end()) << radius;
        linkentity(0, wide, ent(wide));
        ent(wide).type = ET_EMPTY;
    }
    // A light at the world's edge clears the cells there.
    cached(1023, 1023);
    int edge = addlight(vec3(1020, 1020, 50), 100, 9, 9, 9);
    EXPECT_EQ(cached(1023, 1023).back(), edge);
}

// --- Light at a point --------------------------------------------------------------------

TEST_F(pointfixture, pointLightAddsFalloffColourAndDirection)
{
    ASSERT_TRUE(lightworld("world 10; node 512 512 192 16 solid"));
    addpage();
    const vec3 p(300, 300, 100);
    vec3 colour, dir;
    // Alone, a red light adds colour but no direction.
    addlight(p + vec3(60, 0, 80), 200, 255, 0, 0);
    lightatpoint(p, colour, dir);
    EXPECT_TRUE(near(colour, vec3(0.5f, 25 / 255.0f, 25 / 255.0f)));
    EXPECT_EQ(dir, vec3(0, 0, 1));
    // A white one beside it pulls the direction towards itself.
    addlight(p + vec3(-100, 0, 0), 0, 255, 255, 255);
    lightatpoint(p, colour, dir);
    EXPECT_TRUE(near(colour, vec3(1.5f, 1, 1)));
    EXPECT_TRUE(near(dir, vec3(-1, 0, 0)));
    // Channels stop at 1.5 and a floor raises them.
    addlight(p + vec3(0, 0, 50), 0, 200, 0, 0);
    lightatpoint(p, colour, dir, false, nullptr, 0.5f);
    EXPECT_TRUE(near(colour, vec3(1.5f, 1, 1)));
    for(int i = 0; i < entitycount(); i++) ent(i).type = ET_EMPTY;
    clearlightcache(-1);
    lightatpoint(p, colour, dir, false, nullptr, 0.5f);
    EXPECT_EQ(colour, vec3(0.5f, 0.5f, 0.5f));
    // Behind the block the light does not arrive.
    addlight(vec3(520, 520, 300), 0, 255, 255, 255);
    lightatpoint(vec3(520, 520, 100), colour, dir);
    EXPECT_TRUE(near(colour, vec3(25, 25, 25) / 255.0f));
    lightatpoint(vec3(520, 520, 250), colour, dir);
    EXPECT_TRUE(near(colour, vec3(1, 1, 1)));
    EXPECT_TRUE(near(dir, vec3(0, 0, 1)));
}

TEST_F(pointfixture, pointAtALightTakesItWithoutARay)
{
    ASSERT_TRUE(lightworld("world 10"));
    addpage();
    const vec3 at(300, 300, 100);
    addlight(at, 100, 255, 255, 255);
    vec3 colour, dir;
    // Right on the light and within 1e-4 of it: full light straight down,
    // so the direction towards it is up; no shadow ray.
    for(const vec3 &p : { at, at + vec3(0, 0, 0.00005f) })
    {
        int before = pointshadowrays;
        lightatpoint(p, colour, dir);
        EXPECT_EQ(pointshadowrays, before);
        EXPECT_TRUE(near(colour, vec3(1, 1, 1), 1e-5f));
        EXPECT_EQ(dir, vec3(0, 0, 1));
    }
    // Further off, one ray.
    int before = pointshadowrays;
    lightatpoint(at + vec3(0, 0, 1), colour, dir);
    EXPECT_EQ(pointshadowrays, before + 1);
}

TEST_F(pointfixture, spotlightsLightPointsInsideTheirCone)
{
    ASSERT_TRUE(lightworld("world 10"));
    addpage();
    // The least ambient, so that the faintest light shows.
    setintvar("ambient", 1);
    worldentity &l = ent(addlight(vec3(300, 300, 200), 0, 255, 255, 255));
    worldentity &spot = ent(addent(ET_SPOTLIGHT, vec3(300, 300, 100), 0));
    l.attached = &spot;
    vec3 colour, dir;
    static const struct { int angle; vec3 p; bool lit; } cases[] = {
        { 0, vec3(300, 300, 50), true }, { 0, vec3(310, 300, 50), false },
        { 30, vec3(350, 300, 50), true }, { 30, vec3(400, 300, 50), false },
        { 100, vec3(450, 300, 195), true }, { 100, vec3(450, 300, 205), false },
    };
    for(const auto &c : cases)
    {
        spot.attr1 = short(c.angle);
        lightatpoint(c.p, colour, dir);
        EXPECT_EQ(colour.x > 2 / 255.0f, c.lit) << c.angle << " at " << c.p.x << ", " << c.p.z;
    }
}

TEST_F(pointfixture, sunAndSkyLightPoints)
{
    ASSERT_TRUE(lightworld("world 10; node 0 0 512 512 solid"));
    addpage();
    vec3 colour, dir;
    // Far from the roofed quarter every sky direction is open; close under
    // the roof every one is blocked.
    const vec3 open(900, 900, 600), roofed(256, 256, 500);
    setintvar("sunlight", 0x806040);
    setfloatvar("sunlightscale", 2);
    lightatpoint(open, colour, dir);
    EXPECT_TRUE(near(colour, vec3(256, 192, 128) / 255.0f));
    EXPECT_EQ(dir, vec3(0, 0, 1));
    lightatpoint(roofed, colour, dir);
    EXPECT_TRUE(near(colour, vec3(25, 25, 25) / 255.0f));
    setintvar("sunlight", 0);
    // A sky brighter than the ambient floors the colour: one ray up when
    // fast, five without; with an entity to skip, the 17 directions.
    setintvar("skylight", 0x646464);
    static const struct { vec3 p; bool fast, skip; int rays; float level; } cases[] = {
        { open, true, false, 1, 100 }, { open, false, false, 5, 100 }, { open, false, true, 17, 100 },
        { roofed, true, false, 1, 25 }, { roofed, false, false, 5, 25 }, { roofed, false, true, 17, 25 },
    };
    worldentity &skip = ent(addent(ET_PLAYERSTART, vec3(1, 1, 1)));
    for(const auto &c : cases)
    {
        int before = pointshadowrays;
        lightatpoint(c.p, colour, dir, c.fast, c.skip ? &skip : nullptr);
        EXPECT_EQ(pointshadowrays - before, c.rays);
        EXPECT_TRUE(near(colour, vec3(c.level, c.level, c.level) / 255.0f)) << c.p.x << " " << c.fast << c.skip;
    }
    // Below the ambient the sky casts no ray and the ambient floors it.
    setintvar("skylight", 0x101010);
    int before = pointshadowrays;
    lightatpoint(open, colour, dir);
    EXPECT_EQ(pointshadowrays, before);
    EXPECT_TRUE(near(colour, vec3(25, 25, 25) / 255.0f));
}

// Without computed light the world draws every face at twice the grey of
// fullbrightlevel, and a point takes the light that shows a model's grazed
// faces (1.3 times the light, with the default ambient share) so, from above.
TEST_F(pointfixture, flatGreyFromAboveWithoutLightmapsOrLights)
{
    ASSERT_TRUE(lightworld("world 10"));
    addlight(vec3(300, 300, 100), 0, 255, 0, 0);
    vec3 colour, dir;
    const vec3 flat = vec3(1, 1, 1) * (2 * fullbrightlevel / 255.0f / 1.3f);
    EXPECT_TRUE(near(flatlightcolour(), flat, 1e-5f));
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_EQ(colour, flatlightcolour());
    EXPECT_TRUE(flatworldlight());
    EXPECT_EQ(dir, vec3(0, 0, 1));
    addpage();
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_TRUE(near(colour, vec3(1, 25 / 255.0f, 25 / 255.0f)));
    EXPECT_FALSE(flatworldlight());
    nolights = 1;
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_EQ(colour, flatlightcolour());
    nolights = 0;
    // Full bright shows the flat grey in edit mode only.
    setintvar("fullbright", 1);
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_TRUE(near(colour, vec3(1, 25 / 255.0f, 25 / 255.0f)));
    editing = 1;
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_EQ(colour, flatlightcolour());
    editing = 0;
}

TEST_F(pointfixture, staleCacheIndicesAreSkipped)
{
    ASSERT_TRUE(lightworld("world 10"));
    addpage();
    int a = addlight(vec3(300, 300, 100), 0, 255, 255, 255);
    addlight(vec3(310, 300, 100), 0, 255, 255, 255);
    vec3 colour, dir;
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_TRUE(near(colour, vec3(1.5f, 1.5f, 1.5f)));
    // The first light turns into another kind of entity and the second
    // leaves the list, both without linking: the cached list still names them.
    ent(a).type = ET_PLAYERSTART;
    worldentity *gone = mapentities().pop();
    lightatpoint(vec3(300, 300, 50), colour, dir);
    EXPECT_TRUE(near(colour, vec3(25, 25, 25) / 255.0f));
    EXPECT_EQ(brightestlight(vec3(300, 300, 50), vec3(0, 0, 1)), nullptr);
    mapentities().add(gone);
}

// --- Entity light --------------------------------------------------------------------------

TEST_F(pointfixture, entitiesStoreTheLightAboveThem)
{
    ASSERT_TRUE(lightworld("world 10; node 512 512 192 16 solid"));
    addpage();
    static const struct { int type; float level; } cases[] = {
        { ET_PLAYERSTART, 25 / 255.0f }, { ET_SOUND, 25 / 255.0f }, { ET_SPOTLIGHT, 25 / 255.0f },
        { ET_SPOTLIGHT + 1, 0.4f }, { ET_SPOTLIGHT + 3, 0.4f },
    };
    for(const auto &c : cases)
    {
        worldentity &e = ent(addent(c.type, vec3(300, 300, 100)));
        e.light.color = vec3(7, 7, 7);
        e.light.dir = vec3(7, 7, 7);
        computeentitylight(e, 8);
        EXPECT_TRUE(near(e.light.color, vec3(c.level, c.level, c.level))) << c.type;
        EXPECT_EQ(e.light.dir, vec3(0, 0, 1)) << c.type;
    }
    // Lights keep what they have.
    worldentity &light = ent(addlight(vec3(300, 300, 300), 0, 255, 255, 255));
    light.light.color = vec3(7, 7, 7);
    computeentitylight(light, 8);
    EXPECT_EQ(light.light.color, vec3(7, 7, 7));
    light.type = ET_EMPTY;
    clearlightcache(-1);
    // The height matters: above a block the light reaches, below it not.
    addlight(vec3(520, 520, 300), 0, 255, 255, 255);
    worldentity &below = ent(addent(ET_PLAYERSTART, vec3(520, 520, 150)));
    computeentitylight(below, 8);
    EXPECT_TRUE(near(below.light.color, vec3(25, 25, 25) / 255.0f));
    computeentitylight(below, 70);
    EXPECT_TRUE(near(below.light.color, vec3(1, 1, 1)));
    // A map model without a model keeps the given height.
    worldentity &model = ent(addent(ET_MAPMODEL, vec3(520, 520, 150), 0, 5));
    computeentitylight(model, 70);
    EXPECT_TRUE(near(model.light.color, vec3(1, 1, 1)));
    // Without lightmaps every entity takes the flat grey from above.
    while(!lightmaps.empty()) delete lightmaps.pop();
    computeentitylight(below, 8);
    EXPECT_EQ(below.light.color, flatlightcolour());
}

TEST_F(pointfixture, lightentsRecomputesWhenForcedOrStale)
{
    ASSERT_TRUE(lightworld("world 10"));
    addpage();
    worldentity &e = ent(addent(ET_PLAYERSTART, vec3(300, 300, 100)));
    static const struct { bool force, stale, computed; } cases[] = {
        { false, false, false }, { false, true, true }, { true, false, true }, { true, true, true },
    };
    for(const auto &c : cases)
    {
        e.light.color = vec3(7, 7, 7);
        entlightstale = c.stale;
        lightents(c.force);
        EXPECT_EQ(e.light.color != vec3(7, 7, 7), c.computed) << c.force << c.stale;
        EXPECT_FALSE(entlightstale && c.computed);
    }
    entlightstale = false;
}

// --- Brightest light ------------------------------------------------------------------------

TEST_F(pointfixture, brightestLightIsTheSunOrTheStrongestVisibleLight)
{
    ASSERT_TRUE(lightworld("world 10; node 512 512 192 16 solid"));
    const vec3 p(520, 520, 100), up(0, 0, 1);
    EXPECT_EQ(brightestlight(p, up), nullptr);
    int dim = addlight(p + vec3(0, 60, 30), 100, 9, 9, 9);       // f 1 - 67.1 / 100
    int strong = addlight(p + vec3(40, 0, 30), 100, 9, 9, 9);    // f 0.5
    int equal = addlight(p + vec3(-40, 0, 30), 100, 9, 9, 9);    // f 0.5, after it
    addlight(p + vec3(0, 0, -10), 100, 255, 255, 255);           // behind the surface
    addlight(p + vec3(0, 0, 150), 0, 255, 255, 255);             // behind the block
    EXPECT_EQ(brightestlight(p, up), &ent(strong));
    ent(strong).type = ET_EMPTY;
    EXPECT_EQ(brightestlight(p, up), &ent(equal));
    ent(equal).type = ET_EMPTY;
    EXPECT_EQ(brightestlight(p, up), &ent(dim));
    // A spotlight's cone weighs in.
    ent(strong).type = ET_LIGHT;
    worldentity &spot = ent(addent(ET_SPOTLIGHT, ent(strong).o + vec3(0, 0, -100), 10));
    ent(strong).attached = &spot;
    EXPECT_EQ(brightestlight(p, up), &ent(dim));
    spot.o = ent(strong).o + vec3(-40, 0, -30);
    EXPECT_EQ(brightestlight(p, up), &ent(strong));
    // A light on the point itself is the strongest.
    int on = addlight(p, 100, 1, 1, 1);
    EXPECT_EQ(brightestlight(p, up), &ent(on));
    // The sun, when it faces and reaches the point.
    setintvar("sunlight", 0x808080);
    EXPECT_EQ(brightestlight(p, up), &ent(on));
    EXPECT_EQ(brightestlight(vec3(300, 300, 100), up), &sunlightent);
    EXPECT_EQ(brightestlight(vec3(300, 300, 100), vec3(0, 0, -1)), nullptr);
}

TEST_F(pointfixture, entitiesFarOutsideTheWorldStayInTheCellRange)
{
    ASSERT_TRUE(lightworld("world 10"));
    addpage();
    // A map may place entities anywhere: their cells are clamped, not
    // overflowed. (Added unlinked, the cache is cleared for them by hand.)
    auto unlinked = [](const vec3 &o, int type, int a1, int a2) {
        int index = entitycount();
        EXPECT_TRUE(addmapentity(false, o, type, a1, a2, a2, a2, 0, index));
        return index;
    };
    int far = unlinked(vec3(3e12f, -3e12f, 50), ET_LIGHT, 100, 255);
    int huge = unlinked(vec3(500, 500, 50), ET_LIGHT, 30000, 9);
    clearlightcache(far);
    clearlightcache(huge);
    EXPECT_EQ(cached(500, 500), std::vector<int>({ huge }));
    vec3 colour, dir;
    for(const vec3 &p : { vec3(3e12f, -3e12f, 50), vec3(-1e30f, 1e30f, 0), vec3(500, 500, 60) })
    {
        lightatpoint(p, colour, dir);
        EXPECT_TRUE(colour.x >= 25 / 255.0f && colour.x <= 1.5f);
        brightestlight(p, vec3(0, 0, 1));
    }
    worldentity &e = ent(unlinked(vec3(-4e20f, 4e20f, 8), ET_PLAYERSTART, 0, 0));
    computeentitylight(e, 8);
    EXPECT_EQ(e.light.dir, vec3(0, 0, 1));
}
