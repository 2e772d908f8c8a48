// The material draw list: which surfaces a view lists and in which order.
#include "engine/platform/platform.h"
#include "engine/physics/physics.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
// Fields without a parameter, skip among them, stay zero, so a surface is a run of one unless a
// test raises its skip.
matsurface face(int material, int orient, int x, int y, int z, int csize = 8, int rsize = 8, int flags = 0)
{
    matsurface m{};
    m.material = ushort(material);
    m.orient = uchar(orient);
    m.o = ivec3(x, y, z);
    m.csize = ushort(csize);
    m.rsize = ushort(rsize);
    m.flags = uchar(flags);
    return m;
}

// The view: one region that holds the given surfaces, seen from the camera.
struct matorder : ::testing::Test
{
    vertexarray va;
    // Owns the surfaces that list() hands to the sort. The pointers list() returns lead into this
    // vector, so they hold only until the next call. The region merely borrows the memory and lets
    // go of it in TearDown.
    std::vector<matsurface> store;
    physbody camera;
    physbody *savedcamera = nullptr;
    vertexarray *savedlist = nullptr;
    int savedediting = 0;

    // viewcamera and visiblelist are saved because they come to point at members of this fixture,
    // which die with the test.
    void SetUp() override
    {
        savedcamera = viewcamera;
        savedlist = visiblelist;
        savedediting = editing;
        camera.position = vec3(100, 100, 100);
        camera.yaw = camera.pitch = 0;
        viewcamera = &camera;
        va.o = ivec3(0, 0, 0);
        va.size = 1024;
        editing = 0;
    }
    void TearDown() override
    {
        va.matstore = nullptr;
        va.matsurfcount = 0;
        viewcamera = savedcamera;
        visiblelist = savedlist;
        editing = savedediting;
        glarepass = false;
    }
    // Makes the given surfaces the whole view: copies them into store, hangs them on the one
    // region and returns what sortmatsurfaces lists, in its order. Set editing, glarepass and the
    // camera before the call.
    std::vector<const matsurface *> list(const std::vector<matsurface> &surfaces)
    {
        store = surfaces;
        va.matstore = store.data();
        va.matsurfcount = int(store.size());
        va.next = nullptr;
        visiblelist = &va;
        growarray<const matsurface *> out;
        sortmatsurfaces(out);
        return std::vector<const matsurface *>(out.data, out.data + out.length());
    }
};

TEST_F(matorder, theNormalViewLeavesOutWaterTopsAndEditorFaces)
{
    std::vector<matsurface> faces = {
        face(MAT_WATER, 5, 0, 0, 64), face(MAT_WATER, 4, 0, 0, 56, 8, 8, MATSURF_EDITONLY),
        face(MAT_CLIP, 1, 64, 0, 0, 8, 8, MATSURF_EDITONLY), face(MAT_WATER, 1, 32, 0, 56),
        face(MAT_LAVA, 5, 0, 200, 8), face(MAT_GLASS, 2, 0, 300, 0),
    };
    struct { bool editor, glare; int expect; } cases[] = {
        { false, false, 3 }, // the water side, the lava and the glass
        { true, false, 6 },  // everything
        { false, true, 1 },  // the lava only
        { true, true, 0 },   // nothing
    };
    for(const auto &c : cases)
    {
        editing = c.editor ? 1 : 0;
        glarepass = c.glare;
        std::vector<const matsurface *> out = list(faces);
        EXPECT_EQ(int(out.size()), c.expect) << c.editor << c.glare;
        if(!c.editor)
        {
            for(const matsurface *m : out) EXPECT_FALSE(m->flags || ((m->material & MATF_VOLUME) == MAT_WATER && m->orient == 5));
        }
        if(c.glare && !c.editor && !out.empty())
        {
            EXPECT_EQ(out[0]->material, MAT_LAVA);
        }
    }
    // runs of a left-out head are left out whole
    editing = 0;
    // The last case left both switches on, and that pair lists nothing at all, so the check below
    // would pass for the wrong reason.
    glarepass = false;
    std::vector<matsurface> run = { face(MAT_CLIP, 1, 64, 0, 0, 8, 8, MATSURF_EDITONLY), face(MAT_GLASS, 2, 0, 300, 0) };
    // A skip of 1 makes the clip head stand for the glass behind it too. That glass would be
    // listed on its own, so an empty list shows that it went with its head.
    run[0].skip = 1;
    EXPECT_TRUE(list(run).empty());
}

TEST_F(matorder, farGlassFirstNearFirstInTheEditorAndLavaBeforeAll)
{
    // The camera at y 100 looks along +y: glass planes at y 200 and y 300.
    matsurface nearglass = face(MAT_GLASS, 2, 96, 200, 96), farglass = face(MAT_GLASS, 2, 96, 300, 96);
    // The lava is nearer than both panes. Plain far-to-near order would put it last, so its lead
    // in the normal view comes from its material.
    matsurface lava = face(MAT_LAVA, 5, 96, 150, 96);
    for(int editor = 0; editor < 2; editor++)
    {
        editing = editor;
        std::vector<const matsurface *> out = list({ nearglass, farglass, lava });
        ASSERT_EQ(out.size(), 3u);
        if(editor)
        {
            // near to far
            EXPECT_EQ(out[0]->o.y, 150);
            EXPECT_EQ(out[1]->o.y, 200);
            EXPECT_EQ(out[2]->o.y, 300);
        }
        else
        {
            EXPECT_EQ(out[0]->material, MAT_LAVA);
            EXPECT_EQ(out[1]->o.y, 300);
            EXPECT_EQ(out[2]->o.y, 200);
        }
    }
}

TEST_F(matorder, acamerafaroutsidetheworldsortsasoneattheedge)
{
    // A body falling for ever after its world was turned over: the camera
    // far below any world (and farther on the far side, or not a number)
    // sorts the glass as one just below the world does, far to near.
    matsurface upper = face(MAT_GLASS, 4, 96, 96, 300), lower = face(MAT_GLASS, 4, 96, 96, 200);
    // Each value is outside the range of int, where a plain float-to-int conversion is undefined.
    for(float z : { -1e16f, 1e30f, -1e38f })
    {
        camera.position = vec3(100, 100, z);
        // From below the camera looks up and the pane at 300 is the far one; from above it looks
        // down and the one at 200 is.
        camera.pitch = z < 0 ? 90 : -90;
        std::vector<const matsurface *> out = list({ lower, upper });
        ASSERT_EQ(out.size(), 2u) << z;
        EXPECT_EQ(out[0]->o.z, z < 0 ? 300 : 200) << z;
    }
    camera.position = vec3(100, 100, NAN);
    // A height that is not a number gives no near or far, so just the count is checked.
    EXPECT_EQ(list({ lower, upper }).size(), 2u);
}

TEST_F(matorder, coplanarFacesGoByMaterial)
{
    // two overlapping faces of one plane
    matsurface glass = face(MAT_GLASS, 2, 96, 200, 96), glass2 = face(MAT_GLASS + 1, 2, 100, 200, 96);
    // matsurfacecmp uses the view set here, so this call must precede the comparisons. The last
    // argument reverses the tie: false puts the higher material first, true the lower.
    setmatsortview(ivec3(100, 100, 100), vec3(0, 1, 0), false);
    EXPECT_TRUE(matsurfacecmp(&glass2, &glass));
    EXPECT_FALSE(matsurfacecmp(&glass, &glass2));
    // A surface that came before itself would break the strict order that sorting relies on.
    EXPECT_FALSE(matsurfacecmp(&glass, &glass));
    setmatsortview(ivec3(100, 100, 100), vec3(0, 1, 0), true);
    EXPECT_TRUE(matsurfacecmp(&glass, &glass2));
    EXPECT_FALSE(matsurfacecmp(&glass2, &glass));
}

TEST_F(matorder, randomOverlappingSetsSortInsideTheList)
{
    std::mt19937 rng(106);
    const int mats[] = { MAT_WATER, MAT_LAVA, MAT_GLASS, MAT_GLASS + 2, MAT_CLIP };
    for(int round = 0; round < 40; round++)
    {
        std::vector<matsurface> faces;
        int n = 5 + int(rng() % 200);
        // Positions within 64 units and sides of up to 32 make overlaps common. Orient runs from 0
        // to 4, so no water top arises.
        for(int i = 0; i < n; i++)
            faces.push_back(face(mats[rng() % 5], int(rng() % 5), int(rng() % 64), int(rng() % 64), int(rng() % 64),
                                 1 + int(rng() % 32), 1 + int(rng() % 32)));
        for(int editor = 0; editor < 2; editor++)
        {
            editing = editor;
            camera.position = vec3(float(rng() % 64), float(rng() % 64), float(rng() % 64));
            camera.yaw = float(rng() % 360);
            camera.pitch = float(int(rng() % 180) - 90);
            std::vector<const matsurface *> out = list(faces);
            // every listed surface once, nothing from outside the view
            std::vector<const matsurface *> sorted(out);
            // Sorted by address, a surface listed twice gives two equal neighbours. Working on a
            // copy keeps the draw order in out for the lava check.
            std::sort(sorted.begin(), sorted.end());
            EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
            // Stops the test at a stray pointer, since the lava check reads through it.
            for(const matsurface *m : out) ASSERT_TRUE(m >= store.data() && m < store.data() + store.size());
            if(!editor)
            {
                // lava leads
                bool other = false;
                for(const matsurface *m : out)
                {
                    bool lava = (m->material & MATF_VOLUME) == MAT_LAVA;
                    EXPECT_FALSE(lava && other);
                    other = other || !lava;
                }
            }
        }
    }
}
}
