// Map models in a world: bodies against their turned boxes and ellipses, and
// rays against their triangles (ordinary, shadow and edit rays).
#include "tests/model/testformats.h"
#include "tests/world/entfixture.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"

#include <cmath>
#include <string>

namespace
{
// What the next model load configures, and a square of triangles in the
// plane x = 10 (y -4..4, z 0..8) to build its tree from.
std::string loadscript;

struct mapmodelcollidetest : worldfixture
{
    void SetUp() override
    {
        worldfixture::SetUp();
        usetestformats();
        loadscript.clear();
        formats.onload = [](testmodel &m) {
            if(!loadscript.empty()) evalint(loadscript.c_str());
            growarray<bihtriangle> lists[2];
            bihtriangle &a = lists[0].add(), &b = lists[0].add();
            a.a = vec3(10, -4, 0), a.b = vec3(10, 4, 0), a.c = vec3(10, 4, 8);
            b.a = vec3(10, -4, 0), b.b = vec3(10, 4, 8), b.c = vec3(10, -4, 8);
            m.collisiontree = makebihtree(lists, m.name());
        };
        modeltest::folder("crate", { MDL_MD3 }, vec3(2, 0, 5), vec3(3, 1, 5));
        run("mmodel crate");
    }
    void TearDown() override
    {
        droptestformats();
        worldfixture::TearDown();
    }
    // A crate at (100, 100, 100) with the yaw and flags, loaded with the script.
    int crate(int yaw, const char *script = "", int flags = 0, const vec3 &at = vec3(100, 100, 100))
    {
        run("clearmodel crate");
        loadscript = script;
        EXPECT_NE(modelbyname(nullptr, 0, false), nullptr);
        if(index < 0) index = addent(ET_MAPMODEL, at, yaw, 0);
        ent(index).attr1 = short(yaw);
        ent(index).flags = uchar(flags);
        return index;
    }
    int index = -1;
};

physbody bodyat(int shape, const vec3 &at)
{
    physbody b;
    b.shape = uchar(shape);
    b.radius = b.xradius = b.yradius = 4;
    b.eyeheight = 14;
    b.aboveeye = 1;
    b.position = at;
    return b;
}

bool blocks(int index, physbody b, const vec3 &dir = vec3(0, 0, 0))
{
    growarray<int> list;
    list.add(index);
    collisioninside = false;
    return !modelcollision(b, dir, list);
}
} // namespace

TEST_F(mapmodelcollidetest, volumes)
{
    // The crate's box: centre (2, 0, 5), half (3, 1, 5); a body box of
    // radius 4 reaching 14 below its eye and 1 above.
    struct volumecase
    {
        const char *what;
        int yaw, flags, shape;
        const char *script;
        vec3 at;
        bool blocked;
    };
    const float r2 = sqrtf(0.5f), reach45 = 3 * r2 + 1 * r2;
    const volumecase cases[] = {
        { "touching the +x side", 0, 0, COLLIDE_BOX, "", vec3(100 + 2 + 3 + 4 - 0.1f, 100, 105), true },
        { "clear of the +x side", 0, 0, COLLIDE_BOX, "", vec3(100 + 2 + 3 + 4 + 0.1f, 100, 105), false },
        { "entity flag 4", 0, 4, COLLIDE_BOX, "", vec3(102, 100, 105), false },
        { "flag 2 still collides", 0, 2, COLLIDE_BOX, "", vec3(102, 100, 105), true },
        { "mdlcollide 0", 0, 0, COLLIDE_BOX, "mdlcollide 0", vec3(102, 100, 105), false },
        { "mdlcollide 0, ellipse body", 0, 0, COLLIDE_ELLIPSE, "mdlcollide 0", vec3(102, 100, 105), false },
        // mdlbb 5 20: radius 5 about the entity, from its z to z + 20.
        { "mdlbb side in", 0, 0, COLLIDE_BOX, "mdlbb 5 20 0.9", vec3(100 - 5 - 4 + 0.1f, 100, 110), true },
        { "mdlbb side out", 0, 0, COLLIDE_BOX, "mdlbb 5 20 0.9", vec3(100 - 5 - 4 - 0.1f, 100, 110), false },
        { "mdlbb over the top", 0, 0, COLLIDE_BOX, "mdlbb 5 20 0.9", vec3(100, 100, 120 + 14 + 0.1f), false },
        { "mdlbb on the top", 0, 0, COLLIDE_BOX, "mdlbb 5 20 0.9", vec3(100, 100, 120 + 14 - 0.1f), true },
        { "mdlbb under", 0, 0, COLLIDE_BOX, "mdlbb 5 20 0.9", vec3(100, 100, 100 - 1 - 0.1f), false },
        { "mdlbb ellipse in", 0, 0, COLLIDE_ELLIPSE, "mdlbb 5 20 0.9", vec3(100, 100 + 5 + 4 - 0.1f, 110), true },
        { "mdlbb ellipse out", 0, 0, COLLIDE_ELLIPSE, "mdlbb 5 20 0.9", vec3(100, 100 + 5 + 4 + 0.1f, 110), false },
        // Yaw 45 against an axis box: the enclosing box |hx c| + |hy s|.
        { "yaw 45 in", 45, 0, COLLIDE_BOX, "mdlbb 0 0 0.9", vec3(100 + 2 * r2 + reach45 + 4 - 0.05f, 100 + 2 * r2, 105), true },
        { "yaw 45 out", 45, 0, COLLIDE_BOX, "mdlbb 0 0 0.9", vec3(100 + 2 * r2 + reach45 + 4 + 0.05f, 100 + 2 * r2, 105), false },
        // Yaw -90 is 270: the centre goes to (0, -2), half extents (1, 3).
        { "yaw -90 in", -90, 0, COLLIDE_BOX, "", vec3(100, 100 - 2 - 3 - 4 + 0.1f, 105), true },
        { "yaw -90 out", -90, 0, COLLIDE_BOX, "", vec3(100, 100 - 2 - 3 - 4 - 0.1f, 105), false },
        { "yaw -90 narrow", -90, 0, COLLIDE_BOX, "", vec3(100 + 1 + 4 + 0.1f, 98, 105), false },
        { "yaw -360 as 0", -360, 0, COLLIDE_BOX, "", vec3(100 + 2 + 3 + 4 - 0.1f, 100, 105), true },
        // Two ellipses exactly touching (gap 0) do not block.
        { "ellipses touching", 0, 0, COLLIDE_ELLIPSE, "mdlellipsecollide 1; mdlbb 5 20 0.9", vec3(109, 100, 110), false },
        { "ellipses overlapping", 0, 0, COLLIDE_ELLIPSE, "mdlellipsecollide 1; mdlbb 5 20 0.9", vec3(108.9f, 100, 110), true },
        { "turned box against turned box", 30, 0, COLLIDE_ORIENTEDBOX, "mdlbb 0 0 0.9", vec3(100, 100, 105), true },
    };
    for(const volumecase &c : cases)
    {
        int index = crate(c.yaw, c.script, c.flags);
        EXPECT_EQ(blocks(index, bodyat(c.shape, c.at)), c.blocked) << c.what;
    }
}

TEST_F(mapmodelcollidetest, turnedsidenormal)
{
    // A turned body box resting against the +x side of a crate turned by 30
    // degrees, with no direction, is pushed out through that side.
    int index = crate(30, "mdlbb 0 0 0.9");
    float k = 30 * RAD, c = cosf(k), s = sinf(k);
    // In the crate's frame: centre (2, 0, 5), the body's near face 0.05 inside.
    float along = 2 + 3 + 4 - 0.05f;
    physbody b = bodyat(COLLIDE_ORIENTEDBOX, vec3(100 + along * c, 100 + along * s, 105 + 7 - 0.5f));
    b.yaw = 30;
    b.eyeheight = 7;
    b.aboveeye = 7;
    b.position.z = 105;
    ASSERT_TRUE(blocks(index, b));
    EXPECT_NEAR(collisionwall.x, c, 1e-3f);
    EXPECT_NEAR(collisionwall.y, s, 1e-3f);
    EXPECT_NEAR(collisionwall.z, 0, 1e-3f);
}

TEST_F(mapmodelcollidetest, raysmeettriangles)
{
    // The square lies at x = 10 in the model's frame, y -4..4, z 0..8.
    struct raycase
    {
        const char *what;
        int yaw, flags, mode;
        const char *script;
        vec3 from, dir;
        bool hit;
        float dist;
    };
    const raycase cases[] = {
        { "unturned", 0, 0, RAY_TRIANGLES, "", vec3(100, 100, 104), vec3(1, 0, 0), true, 10 },
        { "yaw 90 misses the old place", 90, 0, RAY_TRIANGLES, "", vec3(100, 100, 104), vec3(1, 0, 0), false, 0 },
        { "yaw 90 meets the turned one", 90, 0, RAY_TRIANGLES, "", vec3(100, 100, 104), vec3(0, 1, 0), true, 10 },
        { "yaw -270 as 90", -270, 0, RAY_TRIANGLES, "", vec3(100, 100, 104), vec3(0, 1, 0), true, 10 },
        { "flag 4 passes", 0, 4, RAY_TRIANGLES, "", vec3(100, 100, 104), vec3(1, 0, 0), false, 0 },
        { "flag 4, edit ray", 0, 4, RAY_ENTBOXES | RAY_TRIANGLES, "", vec3(100, 100, 104), vec3(1, 0, 0), true, 10 },
        { "mdlcollide 0 passes", 0, 0, RAY_TRIANGLES, "mdlcollide 0", vec3(100, 100, 104), vec3(1, 0, 0), false, 0 },
        { "mdlcollide 0 shadows", 0, 0, RAY_SHADOW, "mdlcollide 0", vec3(100, 100, 104), vec3(1, 0, 0), true, 10 },
        { "flag 2 casts no shadow", 0, 2, RAY_SHADOW, "", vec3(100, 100, 104), vec3(1, 0, 0), false, 0 },
        { "mdlshadow 0", 0, 0, RAY_SHADOW, "mdlshadow 0", vec3(100, 100, 104), vec3(1, 0, 0), false, 0 },
    };
    for(const raycase &c : cases)
    {
        int index = crate(c.yaw, c.script, c.flags);
        float d = 0;
        EXPECT_EQ(raybihtree(ent(index), c.from, c.dir, 0, c.mode, d), c.hit) << c.what;
        if(c.hit)
        {
            EXPECT_NEAR(d, c.dist, 1e-4f) << c.what;
        }
    }
}

TEST_F(mapmodelcollidetest, spheretestrejectsfarcorners)
{
    // The largest coordinate is 10, the corner region of the square lies
    // farther out: a ray meeting the square there but passing the model's
    // origin no nearer than that is turned away before the tree is walked.
    int index = crate(0);
    vec3 at(10, 3.9f, 7.9f), dir = vec3(-7.9f, 0, 10).normalize();
    vec3 from = at - dir * 5;
    float d = 0;
    ASSERT_TRUE(raybihtriangles(*modelbyname(nullptr, 0, false)->collisiontree, from, dir, 0, RAY_TRIANGLES, d));
    EXPECT_FALSE(raybihtree(ent(index), from + ent(index).o, dir, 0, RAY_TRIANGLES, d));
    // The same square met near its middle is hit.
    EXPECT_TRUE(raybihtree(ent(index), vec3(100, 100, 104), vec3(1, 0, 0), 0, RAY_TRIANGLES, d));
}

TEST_F(mapmodelcollidetest, castraysinworld)
{
    // Above the ground of the blank world: mode 23 (alpha test and glass) stops at the crate's
    // square, mode 16 (glass only) passes it; a shadow ray is stopped unless
    // the crate is the entity it skips.
    int index = crate(0, "", 0, vec3(100, 100, 600));
    const vec3 from(90, 100, 604), east(1, 0, 0);
    EXPECT_NEAR(castray(from, east, 100, 23), 20, 1e-3f);
    EXPECT_EQ(rayhitent.entity, index);
    EXPECT_GT(castray(from, east, 100, 16), 100);
    // The shadow walk ends at the first leaf whose lists hold a hit: short of
    // the light.
    EXPECT_LT(castshadowray(from, east, 1000, RAY_SHADOW, nullptr), 1000);
    EXPECT_GE(castshadowray(from, east, 1000, RAY_SHADOW, &ent(index)), 1000);
}

TEST_F(mapmodelcollidetest, busyworkersonlyread)
{
    // While several lightmap workers cast rays at once, a ray reads only what
    // the main thread left: a slot still without its model, or a model
    // without its tree, is a miss, and nothing is loaded, registered, written
    // to the slot or built. One worker may still fill them in.
    int index = crate(0, "", 0, vec3(100, 100, 600));
    const vec3 from(90, 100, 604), east(1, 0, 0);
    auto hits = [&](int mode) {
        float d = 0;
        return raybihtree(ent(index), from, east, 0, mode, d);
    };
    run("clearmodel crate");
    ASSERT_EQ(mapmodelslot(0)->m, nullptr);
    size_t made = formats.made.size();
    lightworkersrunning = 2;
    for(int mode : { int(RAY_TRIANGLES), int(RAY_SHADOW), RAY_ENTBOXES | RAY_TRIANGLES })
    {
        EXPECT_FALSE(hits(mode)) << "mode " << mode;
    }
    EXPECT_GE(castshadowray(from, east, 1000, RAY_SHADOW, nullptr), 1000);
    EXPECT_EQ(mapmodelslot(0)->m, nullptr);
    EXPECT_EQ(registeredmodel("crate"), nullptr);
    EXPECT_EQ(formats.made.size(), made);

    // Registered under its name but not yet in the slot: still a miss, and
    // the slot stays empty.
    lightworkersrunning = 0;
    model *m = modelbyname("crate");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(mapmodelslot(0)->m, nullptr);
    lightworkersrunning = 2;
    EXPECT_FALSE(hits(RAY_SHADOW));
    EXPECT_EQ(mapmodelslot(0)->m, nullptr);
    lightworkersrunning = 1;
    EXPECT_TRUE(hits(RAY_SHADOW));
    EXPECT_EQ(mapmodelslot(0)->m, m);

    // In the slot without its tree: not built while several workers run.
    testmodel *t = modeltest::loaded("crate");
    bihtree *tree = t->collisiontree;
    t->collisiontree = nullptr;
    lightworkersrunning = 2;
    EXPECT_FALSE(hits(RAY_SHADOW));
    EXPECT_EQ(t->treebuilds, 0);
    lightworkersrunning = 1;
    EXPECT_FALSE(hits(RAY_SHADOW)); // the test model builds no tree
    EXPECT_EQ(t->treebuilds, 1);
    t->collisiontree = tree;
    lightworkersrunning = 2;
    EXPECT_TRUE(hits(RAY_SHADOW));
    EXPECT_LT(castshadowray(from, east, 1000, RAY_SHADOW, nullptr), 1000);
    lightworkersrunning = 0;
}
