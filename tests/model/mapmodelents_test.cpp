// Map-model entities in the editor: once their slot's model loads, they are
// selected by its collision box and dropped by its bounding box, turned by
// the entity's yaw; before, they take the plain boxes.
#include "tests/model/testformats.h"
#include "tests/world/entfixture.h"
#include "engine/world/world.h"
#include "engine/editor/editor.h"
#include "engine/shader/shader.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"
#include "tests/model/tempworkdir.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace
{
struct mapmodelenttest : worldfixture
{
    void SetUp() override
    {
        worldfixture::SetUp();
        usetestformats();
        run("mmodel crate; mmodel ghost");
    }
    void TearDown() override
    {
        droptestformats();
        worldfixture::TearDown();
    }
};

void expectbox(const worldentity &e, const vec3 &corner, const vec3 &size)
{
    vec3 c, s;
    entitybox(e, c, s);
    for(int a = 0; a < 3; a++)
    {
        EXPECT_NEAR(c[a], corner[a], 1e-4f) << "corner axis " << a;
        EXPECT_NEAR(s[a], size[a], 1e-4f) << "size axis " << a;
    }
}
}

TEST_F(mapmodelenttest, selectedbymodelbox)
{
    int crate = addent(ET_MAPMODEL, vec3(100, 100, 100), 0, 0);
    int ghost = addent(ET_MAPMODEL, vec3(100, 100, 100), 0, 1);
    // Neither slot loads yet: a cube of entselradius around the position.
    expectbox(ent(crate), vec3(98, 98, 98), vec3(4, 4, 4));
    // Once the crate's model loads, its collision box, turned by the yaw.
    modeltest::folder("crate", { MDL_MD3 }, vec3(2, 0, 5), vec3(3, 1, 5));
    expectbox(ent(crate), vec3(99, 99, 100), vec3(6, 2, 10));
    EXPECT_NE(mapmodelslot(0)->m, nullptr);
    ent(crate).attr1 = 90;
    vec3 center(2, 0, 5), radius(3, 1, 5);
    rotatebox(center, radius, 90);
    expectbox(ent(crate), center + vec3(100, 100, 100) - radius, radius * 2);
    EXPECT_NEAR(radius.x, 1, 1e-4f);
    EXPECT_NEAR(radius.y, 3, 1e-4f);
    expectbox(ent(ghost), vec3(98, 98, 98), vec3(4, 4, 4));

    // The collision box: mdlbb's radius and height replace the mesh's.
    run("clearmodel crate");
    formats.onload = [](testmodel &m) { m.collideradius = 4; m.collideheight = 6; };
    ent(crate).attr1 = 0;
    expectbox(ent(crate), vec3(96, 96, 100), vec3(8, 8, 6));
}

TEST_F(mapmodelenttest, droppedbymodelbox)
{
    // Dropping onto the low or high x face of an 8 cube at 64: the entity
    // stands off the face by its box's reach along x.
    int index = addent(ET_MAPMODEL, vec3(300, 300, 300), 0, 0);
    editsel.o = ivec3(64, 64, 64);
    editsel.grid = 8;
    struct dropcase
    {
        bool loads;
        int yaw, orient;
        float x;
    };
    const dropcase cases[] = {
        { false, 0, 0, 64 - 4 },      // no model: a reach of 4
        { false, 0, 1, 64 + 8 + 4 },
        { true, 0, 0, 64 - 5 },       // half extent 3 and centre 2 off the middle
        { true, 0, 1, 64 + 8 + 5 },
        { true, 90, 0, 64 - 1 },      // turned: the y half extent, centre on the axis
        { true, 180, 1, 64 + 8 + 5 },
    };
    for(const dropcase &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "loads " << c.loads << " yaw " << c.yaw << " orient " << c.orient);
        deleteallmodels();
        formats.folders.clear();
        if(c.loads) modeltest::folder("crate", { MDL_OBJ }, vec3(2, 0, 5), vec3(3, 1, 5));
        worldentity &e = ent(index);
        e.attr1 = short(c.yaw);
        editsel.orient = c.orient;
        ASSERT_TRUE(applyentdrop(e, 2));
        EXPECT_NEAR(e.o.x, c.x, 1e-4f);
        EXPECT_EQ(e.o.y, 68);
        EXPECT_EQ(e.o.z, 68);
    }
}

// A model's box as a map file can make it: without faces (inverted), with
// coordinates that are no numbers, or far past the world. The entity links
// with the plain box for the first two, a box no larger than the world for
// the last, and unlinks again.
TEST_F(mapmodelenttest, linkedbysanebox)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct boxcase
    {
        const char *what;
        vec3 center, radius;
        bool plain;
        ivec3 corner, size;
    };
    const boxcase cases[] = {
        { "no faces", vec3(0, 0, 0), vec3(-1e16f, -1e16f, -1e16f), true },
        { "flat", vec3(0, 0, 0), vec3(1, 1, -1), true },
        { "nan centre", vec3(nan, 0, 0), vec3(1, 1, 1), true },
        { "nan radius", vec3(0, 0, 0), vec3(1, nan, 1), true },
        { "infinite radius", vec3(0, 0, 0), vec3(1, 1, inf), true },
        { "infinite centre", vec3(0, -inf, 0), vec3(1, 1, 1), true },
        { "huge radius", vec3(0, 0, 0), vec3(1e30f, 1, 1e30f), false, ivec3(100 - 1025, 98, 100 - 1025),
          ivec3(2050, 4, 2050) },
        { "huge centre", vec3(-1e30f, 1e30f, 3e38f), vec3(1, 1, 1), false, ivec3(100 - 1024 - 2, 100 + 1024 - 2, 1122),
          ivec3(4, 4, 4) },
    };
    for(const boxcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        deleteallmodels();
        formats.folders.clear();
        modeltest::folder("crate", { MDL_MD2, MDL_MD3, MDL_OBJ }, c.center, c.radius);
        int index = addent(ET_MAPMODEL, vec3(100, 100, 100), 0, 0);
        EXPECT_TRUE(ent(index).linked);
        ASSERT_NE(mapmodelslot(0)->m, nullptr);
        ivec3 corner, size;
        ASSERT_TRUE(entitybounds(ent(index), corner, size));
        ivec3 wantcorner = c.plain ? ivec3(98, 98, 98) : c.corner, wantsize = c.plain ? ivec3(4, 4, 4) : c.size;
        for(int a = 0; a < 3; a++)
        {
            EXPECT_EQ(corner[a], wantcorner[a]) << "axis " << a;
            EXPECT_EQ(size[a], wantsize[a]) << "axis " << a;
        }
        EXPECT_TRUE(linkentity(0, index, ent(index)));
        EXPECT_FALSE(ent(index).linked);
        ent(index).type = ET_EMPTY;
    }
}

namespace
{
// The world with the real formats reading model folders in a fresh
// working folder.
struct mapmodelfiletest : worldfixture
{
    tempworkdir *work = nullptr;
    gltexture missing;
    gltexture *oldnotexture = nullptr;

    void SetUp() override
    {
        worldfixture::SetUp();
        work = new tempworkdir;
        oldnotexture = notexture;
        notexture = &missing;
        lightworkersrunning = 0;
    }
    void TearDown() override
    {
        deleteallmodels();
        run("mapmodelreset 0");
        notexture = oldnotexture;
        delete work;
        worldfixture::TearDown();
    }
};
}

// Files that reach the same boxes: an obj that is empty or without faces,
// and vertices far away, infinite or no numbers.
TEST_F(mapmodelfiletest, linkedbysanebox)
{
    struct filecase
    {
        const char *text;
        bool plain;
    };
    const filecase cases[] = {
        { "", true },
        { "v 0 0 0\nv 1 0 0\n", true },
        { "v 0 0 0\nv 1e30 0 0\nv 0 -1e30 1\nf 1 2 3\n", false },
        // A vertex that is no number leaves the box to the others.
        { "v 0 0 0\nv nan 0 0\nv 0 1 1\nf 1 2 3\n", false },
        { "v 0 0 0\nv 1 inf 0\nv 0 1 1\nf 1 2 3\n", true },
        { "v -inf 0 0\nv inf 0 0\nv 0 1 1\nf 1 2 3\n", true },
    };
    for(int i = 0; i < int(sizeof(cases) / sizeof(cases[0])); i++)
    {
        const filecase &c = cases[i];
        SCOPED_TRACE(c.text);
        std::string name = "hostile" + std::to_string(i), folder = "packages/models/" + name;
        ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
        FILE *f = fopen((folder + "/tris.obj").c_str(), "wb");
        ASSERT_TRUE(f);
        fputs(c.text, f);
        fclose(f);
        run(("mmodel " + name).c_str());
        int index = addent(ET_MAPMODEL, vec3(100, 100, 100), 0, i);
        EXPECT_TRUE(ent(index).linked);
        ASSERT_NE(mapmodelslot(i)->m, nullptr);
        ivec3 corner, size;
        ASSERT_TRUE(entitybounds(ent(index), corner, size));
        for(int a = 0; a < 3; a++)
        {
            if(c.plain)
            {
                EXPECT_EQ(corner[a], 98);
                EXPECT_EQ(size[a], 4);
            }
            EXPECT_GE(corner[a], 100 - 2 * mapsize - 1);
            EXPECT_LE(corner[a] + size[a], 100 + 2 * mapsize + 1);
        }
        EXPECT_TRUE(linkentity(0, index, ent(index)));
    }
}
