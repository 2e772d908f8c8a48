// The generated map models in a world: a walking player stops at a crate and
// climbs a step-high box, and preloading for the lightmapper leaves every
// used model with its collision tree, so that the workers' rays meet them.
#include "collidefixture.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/light/light.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"
#include "tests/model/modelfolders.h"

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// Solid ground up to z 512 over the whole world.
const char *flatground = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; node 512 512 0 512 solid";
const float GROUNDZ = 512;

// The model fixture's temporary working folder, here holding copies of
// generated model files (not their skins: textures would need a window),
// with the models' map-model slots in a world of flat ground.
struct generatedmodels : modelfolders
{
    void SetUp() override
    {
        modelfolders::SetUp();
        ASSERT_TRUE(collisionworld(flatground));
        clearmapentities();
        slots("mapmodelreset 0");
    }
    void TearDown() override
    {
        clearmapentities();
        slots("mapmodelreset 0");
        lightworkersrunning = 0;
        modelfolders::TearDown();
    }
    static void slots(const char *text)
    {
        int old = scriptflags;
        scriptflags |= SCRIPT_OVERRIDING;
        evalint(text);
        scriptflags = old;
    }
    // The shipped file packages/models/<name> copied into the working folder.
    static void copymodelfile(const std::string &name)
    {
        std::ifstream in(std::string(QM_SOURCE_DIR) + "/packages/models/" + name, std::ios::binary);
        ASSERT_TRUE(in.good()) << name;
        std::stringstream data;
        data << in.rdbuf();
        writefile("packages/models/" + name, data.str());
    }
    // A map-model entity of the slot at o, linked into the world.
    static int addmodel(int slot, const vec3 &o, int yaw = 0)
    {
        int index = entitycount();
        worldentity *e = addmapentity(false, o, ET_MAPMODEL, yaw, slot, 0, 0, 0, index);
        EXPECT_NE(e, nullptr);
        if(e) linkentity(LINK_ADD, index, *e);
        return index;
    }
};

// A player with its feet on the ground at (300, 300), facing +y.
physbody walker()
{
    physbody b;
    b.position = vec3(300, 300, GROUNDZ + b.eyeheight);
    b.resetinterp();
    return b;
}

void steps(physbody &b, int n)
{
    for(int i = 0; i < n; i++)
    {
        resetentcache();
        moveentitystep(b, 10, true, 5);
        resetentcache();
    }
}
} // namespace

TEST_F(generatedmodels, walkingplayerstopsorclimbs)
{
    // The generated crate is a 16-unit cube standing on its origin; boxes
    // set by mdlbb over the same mesh are as high as they say. The player
    // climbs steps up to 4.1 high.
    copymodelfile("mapmodels/crate/tris.obj");
    writefile("packages/models/mapmodels/crate/step4/obj.cfg", "mdlbb 8 4");
    writefile("packages/models/mapmodels/crate/step5/obj.cfg", "mdlbb 8 5");
    slots("mmodel \"mapmodels/crate\"; mmodel \"mapmodels/crate/step4\"; mmodel \"mapmodels/crate/step5\"");
    model *crate = modelbyname(nullptr, 0, false);
    ASSERT_NE(crate, nullptr);
    vec3 centre, half;
    modelcollisionbox(crate, centre, half);
    ASSERT_NEAR(half.x, 8, 1e-3f);
    ASSERT_NEAR(half.y, 8, 1e-3f);
    ASSERT_NEAR(centre.z + half.z, 16, 1e-3f);

    struct walkcase
    {
        int slot;
        float height;
        bool climbs;
    };
    const walkcase cases[] = { { 0, 16, false }, { 1, 4, true }, { 2, 5, false } };
    for(const walkcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "a box " << c.height << " high");
        clearmapentities();
        // The near side at y 322, 22 ahead of the player.
        addmodel(c.slot, vec3(300, 330, GROUNDZ));
        physbody b = walker();
        steps(b, 100);
        ASSERT_EQ(b.physstate, PHYS_FLOOR);
        b.move = 1;
        // Walk until well over the box's middle, or for two seconds.
        for(int i = 0; i < 400 && b.position.y < 332; i++) steps(b, 1);
        if(c.climbs)
        {
            // On its top, and down on the ground again past its far side.
            ASSERT_GE(b.position.y, 332);
            EXPECT_NEAR(b.position.z, GROUNDZ + c.height + b.eyeheight, 0.05f);
            EXPECT_GE(b.physstate, PHYS_SLOPE);
            for(int i = 0; i < 400 && b.position.y < 370; i++) steps(b, 1);
            ASSERT_GE(b.position.y, 370);
            EXPECT_NEAR(b.position.z, GROUNDZ + b.eyeheight, 0.05f);
        }
        else
        {
            // Pressed against the near side by the ellipse's radius.
            EXPECT_LE(b.position.y, 322 - b.radius + 0.01f);
            EXPECT_GE(b.position.y, 322 - b.radius - 0.5f);
            EXPECT_NEAR(b.position.z, GROUNDZ + b.eyeheight, 0.05f);
        }
    }
}

TEST_F(generatedmodels, preloadbuildstreesbeforeworkers)
{
    // Generated obj, md2 (animated) and md3 models on used slots, and one
    // slot no entity uses.
    copymodelfile("mapmodels/crate/tris.obj");
    copymodelfile("mapmodels/fan/tris.md2");
    copymodelfile("mapmodels/fan/md2.cfg");
    copymodelfile("barreldebris/debris01/tris.md3");
    copymodelfile("barreldebris/debris01/md3.cfg");
    copymodelfile("mapmodels/rock/tris.obj");
    slots("mmodel \"mapmodels/crate\"; mmodel \"mapmodels/fan\"; mmodel \"barreldebris/debris01\"; "
          "mmodel \"mapmodels/rock\"");
    const int used[] = { 0, 1, 2 };
    int ents[3];
    for(int i = 0; i < 3; i++) ents[i] = addmodel(used[i], vec3(200 + 100 * i, 300, GROUNDZ + 100), 30 * i);

    // A shadow ray, as the workers cast, along the normal of the tree's
    // first triangle towards it, in the world.
    auto workerray = [&](int i) {
        const worldentity &e = *entityat(ents[i]);
        const bihtree *tree = mapmodelslot(used[i])->m->collisiontree;
        EXPECT_NE(tree, nullptr);
        if(!tree || !tree->numtris) return false;
        const bihtriangle &t = tree->tris[0];
        vec3 at = t.a + (t.b + t.c) / 3, n = vec3(t.b).cross(t.c).normalize();
        // Into the world's frame: turned by the entity's yaw.
        float k = e.attr1 * RAD, c = cosf(k), s = sinf(k);
        vec3 wat(at.x * c - at.y * s, at.x * s + at.y * c, at.z), wn(n.x * c - n.y * s, n.x * s + n.y * c, n.z);
        float dist = 0;
        return raybihtree(e, e.o + wat + wn * 40, -wn, 0, RAY_SHADOW, dist);
    };

    // Loaded for drawing only: no trees yet.
    preloadmapmodels(false, false);
    for(int slot : used)
    {
        ASSERT_NE(mapmodelslot(slot)->m, nullptr) << mapmodelslot(slot)->name;
        EXPECT_EQ(mapmodelslot(slot)->m->collisiontree, nullptr) << mapmodelslot(slot)->name;
    }
    // Before the workers start, every used model gets its tree.
    preloadmapmodels(false, true);
    EXPECT_EQ(mapmodelslot(3)->m, nullptr);
    lightworkersrunning = 3;
    for(int i = 0; i < 3; i++)
    {
        const mapmodelentry &slot = *mapmodelslot(used[i]);
        SCOPED_TRACE(slot.name);
        const bihtree *tree = slot.m->collisiontree;
        ASSERT_NE(tree, nullptr);
        EXPECT_GT(tree->numnodes, 0);
        EXPECT_GT(tree->numtris, 0);
        // The workers' rays meet it without building anything.
        EXPECT_TRUE(workerray(i));
        EXPECT_EQ(slot.m->collisiontree, tree);
    }
    lightworkersrunning = 0;
}
