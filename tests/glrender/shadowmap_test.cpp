// The shadow map: its direction from the map, the colour of shadowed areas,
// which casters count and which tiles they mark, and a frame without casters.
#include "viewworld.h"
#include "engine/effects/effects.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/light/lightmapsimpl.h"

namespace
{
const char *const FLOOR = "world 10; node 0 0 0 64 solid; node 64 0 0 64 solid";

struct shadowmapworld : viewworld
{
    vec3 olddir;
    void SetUp() override
    {
        viewworld::SetUp();
        olddir = shadowdir;
    }
    void TearDown() override
    {
        setintvar("shadowmapangle", 0);
        setintvar("shadowmap", 0);
        setintvar("shadowmapambient", 0);
        setintvar("ambient", 0x191919);
        setintvar("skylight", 0);
        setintvar("blurshadowmap", 1);
        shadowdir = olddir;
        cleanupshadowmap();
        viewworld::TearDown();
    }
    static void addent(const vec3 &o, int type, int attr1)
    {
        int index = entitycount();
        EXPECT_NE(addmapentity(false, o, type, attr1, 0, 0, 0, 0, index), nullptr);
    }
    static void expectdir(float x, float y)
    {
        EXPECT_NEAR(shadowdir.x, x, 1e-6f);
        EXPECT_NEAR(shadowdir.y, y, 1e-6f);
        EXPECT_EQ(shadowdir.z, 1);
    }
};
}

TEST_F(shadowmapworld, directionfromangleandmap)
{
    setintvar("shadowmapangle", 90);
    expectdir(-0.7071068f, 0);
    // A map angle wins over the map's lights.
    addent(vec3(100, 100, 64), ET_LIGHT, 0);
    addent(vec3(0, 100, 64), 8, 0);
    setshadowdir();
    expectdir(-0.7071068f, 0);

    // Without an angle or sun: from the items toward the radius-0 lights.
    setintvar("shadowmapangle", 0);
    setintvar("sunlight", 0);
    setshadowdir();
    expectdir(0.7071068f, 0);

    // Lights with a radius do not count: the direction stays.
    shadowdir = vec3(0, 0.70710677f, 1);
    clearmapentities();
    addent(vec3(100, 100, 64), ET_LIGHT, 128);
    addent(vec3(0, 100, 64), 8, 0);
    setshadowdir();
    expectdir(0, 0.70710677f);
}

TEST_F(shadowmapworld, ambientcolour)
{
    const struct { int setting, ambient; float want; } cases[] = {
        { 128, 0x191919, 128 / 255.0f },
        { 0, 0x191919, 50 / 255.0f },
        { 0, 0x050505, 25 / 255.0f },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.ambient);
        setintvar("skylight", 0);
        setintvar("ambient", c.ambient);
        setintvar("shadowmapambient", c.setting);
        if(c.setting)
        {
            EXPECT_EQ(shadowmapambient, 0x808080);
        }
        float rgb[3];
        shadowmapambientcolour(rgb);
        for(float v : rgb) EXPECT_NEAR(v, c.want, 1e-6f);
    }
}

TEST_F(shadowmapworld, castersbelowthemapandtheirtiles)
{
    build(FLOOR);
    // Looking straight down with yaw 180: map units are world x and y over the radius.
    place(vec3(64, 32, 200), 180, 90);
    setupview();
    rendertarget &t = shadowmaprendertarget();
    t.viewwidth = t.viewheight = 512;
    t.blurradius = 2;
    t.scissorbox[0] = t.scissorbox[1] = 1;
    t.scissorbox[2] = t.scissorbox[3] = -1;
    for(uint &w : t.blurtiles) w = 0;
    shadowfocus = cam.position + vec3(0, 0, 10);
    shadowoffset[0] = shadowoffset[1] = 0;
    shadowdir = vec3(0.7071068f, 0, 1);
    shadowmapcasters = 0;
    shadowmapmaxz = shadowfocus.z - shadowmapdist;

    // Wholly below the map's depth range: neither drawn nor counted.
    vec3 below = shadowfocus - vec3(0, 0, shadowmapdist + 20);
    inshadowmap = true;
    EXPECT_FALSE(canshadowcast(below, 8));
    EXPECT_TRUE(canshadowcast(shadowfocus - vec3(0, 0, 30), 8));
    inshadowmap = false;
    EXPECT_FALSE(canshadowcast(shadowfocus - vec3(0, 0, 30), 8));
    EXPECT_FALSE(addshadowcaster(below, 8, 8));
    EXPECT_EQ(shadowmapcasters, 0);

    // Bounds (-0.5, -0.5, -0.25, -0.25) of a 96 radius map: a margin of 12
    // pixels marks columns and rows 7..12.
    vec3 o = cam.position + vec3(-36, -36, 0);
    float x1, y1, x2, y2;
    shadowmapbounds(o, 12, 0, x1, y1, x2, y2);
    EXPECT_NEAR(x1, -0.5f, 1e-4f);
    EXPECT_NEAR(y1, -0.5f, 1e-4f);
    EXPECT_NEAR(x2, -0.25f, 1e-4f);
    EXPECT_NEAR(y2, -0.25f, 1e-4f);
    ASSERT_TRUE(addshadowcaster(o, 12, 0));
    EXPECT_EQ(shadowmapcasters, 1);
    for(int y = 0; y < BLURTILES; y++) EXPECT_EQ(t.blurtiles[y], y >= 7 && y <= 12 ? 0x1F80u : 0u) << "row " << y;
    EXPECT_NEAR(t.scissorbox[0], -0.5f, 1e-4f);
    EXPECT_NEAR(t.scissorbox[3], -0.25f, 1e-4f);
    EXPECT_NEAR(shadowmapmaxz, o.z, 1e-4f);
    shadowmapcasters = 0;
}

TEST_F(shadowmapworld, nocastersnoblurnoreceivers)
{
    build(FLOOR);
    place(vec3(64, -40, 100), 0, -30);
    setupview();
    setintvar("shadowmap", 1);
    setintvar("blurshadowmap", 2);
    drawshadowmap();
    const rendertarget &t = shadowmaprendertarget();
    EXPECT_NE(t.texture, 0u);
    EXPECT_EQ(shadowmapcasters, 0);
    EXPECT_EQ(t.blurradius, 0);
    for(vertexarray *va = visiblelist; va; va = va->next) EXPECT_FALSE(addvashadowcaster(va));
    endview();
}
