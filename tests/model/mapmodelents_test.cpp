// Map-model entities in the editor: once their slot's model loads, they are
// selected by its collision box and dropped by its bounding box, turned by
// the entity's yaw; before, they take the plain boxes.
#include "tests/model/testformats.h"
#include "tests/world/entfixture.h"
#include "engine/physics/physics.h"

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
