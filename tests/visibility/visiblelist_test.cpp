// The visible records of a view and of a reflection, on records made by hand
// under a frustum made from a chosen view-projection matrix: order by distance
// and ties, the distance buckets, visibility classes, the occlusion reset of
// a record coming back into view, and the walk without culling.
#include "visibilitytest.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/render/passesimpl.h"

#include <string>
#include <vector>

namespace
{
struct visiblelists : visibilityfixture
{
    // Camera at the origin: records are placed by their boxes' distance.
    void SetUp() override
    {
        visibilityfixture::SetUp();
        camera.position = vec3(0, 0, 0);
        reflectionheight = -1000;
    }
    static std::vector<vertexarray *> listed()
    {
        std::vector<vertexarray *> out;
        for(vertexarray *va = visiblelist; va; va = va->next) out.push_back(va);
        return out;
    }
    static std::vector<vertexarray *> reflected()
    {
        std::vector<vertexarray *> out;
        for(vertexarray *va = reflectedlist; va; va = va->rnext) out.push_back(va);
        return out;
    }
    static void findreflected()
    {
        reflectedlist = nullptr;
        findreflectedregions(toparrays, VFC_CROSSING);
    }
};
}

TEST_F(visiblelists, frontbackorderandties)
{
    // Three at distance 100, inserted in walk order, among nearer and farther ones.
    vertexarray *tie1 = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(100, 0, 0), ivec3(110, 10, 10));
    vertexarray *far = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(0, 0, 700), ivec3(10, 10, 710));
    vertexarray *tie2 = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(0, 100, 0), ivec3(10, 110, 10));
    vertexarray *inside = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(-5, -5, -5), ivec3(5, 5, 5));
    vertexarray *tie3 = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(0, 0, 100), ivec3(10, 10, 110));
    vertexarray *near = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(30, 40, 0), ivec3(40, 50, 10));
    collectvisibleregions(true);
    EXPECT_EQ(listed(), (std::vector<vertexarray *>{ inside, near, tie1, tie2, tie3, far }));
    EXPECT_EQ(inside->distance, 0);
    EXPECT_EQ(near->distance, 50);
    EXPECT_EQ(tie2->distance, 100);
    EXPECT_EQ(far->distance, 700);
    // Distance 100 of 1024 is bucket 6; 50 bucket 3; 700 bucket 43.
    EXPECT_EQ(distancebuckets[6], tie1);
    EXPECT_EQ(distancebuckets[3], near);
    EXPECT_EQ(distancebuckets[43], far);
    // The reflection puts a record before the ones of equal distance.
    findreflected();
    EXPECT_EQ(reflected(), (std::vector<vertexarray *>{ inside, near, tie3, tie2, tie1, far }));
    // The view list is left as it was.
    EXPECT_EQ(listed().front(), inside);
}

TEST_F(visiblelists, bucketsbyworldsize)
{
    // 1/64 of the 1024 world is 16 units: the bucket is the distance / 16,
    // and everything from 63 x 16 on shares the last one.
    struct row { int x; int bucket; };
    const row rows[] = { { 15, 0 }, { 16, 1 }, { 1000, 62 }, { 1008, 63 }, { 1024, 63 }, { 5000, 63 } };
    for(const row &r : rows)
    {
        clearrecords();
        vertexarray *va = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(r.x, 0, 0), ivec3(r.x + 10, 10, 10));
        collectvisibleregions(true);
        EXPECT_EQ(va->distance, r.x);
        for(int k = 0; k < 64; k++) EXPECT_EQ(distancebuckets[k] == va, k == r.bucket) << r.x << " bucket " << k;
        ASSERT_EQ(visiblelist, va);
    }
    // A bigger world gives the same distances smaller buckets.
    clearrecords();
    newworld(12);
    vertexarray *va = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(1000, 0, 0), ivec3(1010, 10, 10));
    collectvisibleregions(true);
    EXPECT_EQ(distancebuckets[15], va);
}

TEST_F(visiblelists, classes)
{
    // The frustum is x and y in 0..1024, z from 0 up, fog at 600 (along z).
    struct row { ivec3 o; int size; int viewclass; bool listed; };
    const row rows[] = {
        { ivec3(64, 64, 64), 64, VFC_INSIDE, true },
        { ivec3(1000, 64, 64), 64, VFC_CROSSING, true },  // cut by the x = 1024 plane
        { ivec3(64, 64, 576), 64, VFC_CROSSING, true },   // cut by the fog distance
        { ivec3(64, 64, 640), 64, VFC_FOGGED, true },     // wholly beyond it
        { ivec3(1088, 64, 64), 64, VFC_OUTSIDE, false },
        { ivec3(64, 64, -128), 64, VFC_OUTSIDE, false },  // behind the near plane
    };
    for(const row &r : rows)
    {
        clearrecords();
        vertexarray *va = addregion(nullptr, r.o, r.size, r.o, r.o + ivec3(r.size, r.size, r.size));
        collectvisibleregions(true);
        EXPECT_EQ(int(va->viewclass), r.viewclass) << r.o.x << " " << r.o.y << " " << r.o.z;
        EXPECT_EQ(visiblelist == va, r.listed) << r.o.x << " " << r.o.y << " " << r.o.z;
    }
}

TEST_F(visiblelists, childrenofoutsideandfoggedrecords)
{
    // Children of a record outside the view are not visited; those of a
    // fogged one are, and are listed.
    vertexarray *out = addregion(nullptr, ivec3(2048, 0, 0), 512, ivec3(2048, 0, 0), ivec3(2560, 512, 512));
    vertexarray *outchild = addregion(out, ivec3(64, 64, 64), 64, ivec3(64, 64, 64), ivec3(128, 128, 128));
    outchild->viewclass = VFC_INSIDE;
    vertexarray *fogged = addregion(nullptr, ivec3(0, 0, 640), 256, ivec3(0, 0, 640), ivec3(256, 256, 896));
    vertexarray *foggedchild = addregion(fogged, ivec3(0, 0, 640), 128, ivec3(0, 0, 640), ivec3(128, 128, 768));
    collectvisibleregions(true);
    EXPECT_EQ(int(out->viewclass), VFC_OUTSIDE);
    EXPECT_EQ(int(outchild->viewclass), VFC_INSIDE); // untouched
    EXPECT_EQ(int(fogged->viewclass), VFC_FOGGED);
    EXPECT_EQ(int(foggedchild->viewclass), VFC_FOGGED);
    EXPECT_EQ(listed(), (std::vector<vertexarray *>{ fogged, foggedchild }));
}

TEST_F(visiblelists, reenteringrecordresetsocclusion)
{
    occlusionquery fake[4];
    // parent was outside last frame; its child and grandchild were inside then
    // but are walked with the reset. other stayed in view and keeps its state.
    vertexarray *parent = addregion(nullptr, ivec3(0, 0, 0), 512, ivec3(0, 0, 0), ivec3(512, 512, 512));
    vertexarray *child = addregion(parent, ivec3(0, 0, 0), 256, ivec3(0, 0, 0), ivec3(256, 256, 256));
    vertexarray *grandchild = addregion(child, ivec3(0, 0, 0), 128, ivec3(0, 0, 0), ivec3(128, 128, 128), 0);
    vertexarray *other = addregion(nullptr, ivec3(512, 0, 0), 512, ivec3(512, 0, 0), ivec3(1024, 512, 512));
    parent->viewclass = VFC_OUTSIDE;
    child->viewclass = grandchild->viewclass = other->viewclass = VFC_INSIDE;
    vertexarray *all[4] = { parent, child, grandchild, other };
    for(int i = 0; i < 4; i++)
    {
        all[i]->occluded = 2;
        all[i]->query = &fake[i];
    }
    collectvisibleregions(true);
    EXPECT_EQ(parent->occluded, 0);
    EXPECT_EQ(child->occluded, 0);
    EXPECT_EQ(grandchild->occluded, 1); // no opaque sets
    for(vertexarray *va : { parent, child, grandchild }) EXPECT_EQ(va->query, nullptr);
    EXPECT_EQ(other->occluded, 2);
    EXPECT_EQ(other->query, &fake[3]);
    // The next frame nothing is reset: all were seen.
    for(int i = 0; i < 4; i++)
    {
        all[i]->occluded = 2;
        all[i]->query = &fake[i];
    }
    collectvisibleregions(true);
    for(int i = 0; i < 4; i++) EXPECT_EQ(all[i]->query, &fake[i]) << i;
    // A record that was fogged is not reset either; one that was hidden by
    // the visibility sets (class + 4) is.
    parent->viewclass = VFC_FOGGED;
    other->viewclass = VFC_CROSSING + 4;
    collectvisibleregions(true);
    EXPECT_EQ(parent->query, &fake[0]);
    EXPECT_EQ(other->query, nullptr);
}

TEST_F(visiblelists, withoutcull)
{
    occlusionquery fake;
    vertexarray *a = addregion(nullptr, ivec3(0, 0, 0), 512, ivec3(0, 0, 0), ivec3(512, 512, 512));
    vertexarray *b = addregion(a, ivec3(0, 0, 0), 256, ivec3(0, 0, 0), ivec3(256, 256, 256), 0);
    vertexarray *c = addregion(nullptr, ivec3(5000, 0, 0), 512, ivec3(5000, 0, 0), ivec3(5512, 512, 512));
    for(vertexarray *va : { a, b, c })
    {
        va->viewclass = VFC_OUTSIDE;
        va->distance = 77;
        va->occluded = 2;
        va->query = &fake;
    }
    collectvisibleregions(false);
    // Every record, in the reverse of the order of allarrays.
    EXPECT_EQ(listed(), (std::vector<vertexarray *>{ c, b, a }));
    for(vertexarray *va : { a, b, c })
    {
        EXPECT_EQ(va->distance, 0);
        EXPECT_EQ(int(va->viewclass), VFC_INSIDE);
        EXPECT_EQ(va->occluded, va == b ? 1 : 0);
        EXPECT_EQ(va->query, nullptr);
    }
    // The frustum passes everything.
    EXPECT_EQ(classifybox(ivec3(-100000, 0, 0), 8), VFC_INSIDE);
    EXPECT_EQ(viewfrustum.far, 1e6f);
}

TEST_F(visiblelists, reflectionwalk)
{
    // Classes as the main walk left them, before the reflection's own walk.
    vertexarray *seen = addregion(nullptr, ivec3(0, 0, 0), 128, ivec3(0, 0, 0), ivec3(128, 128, 128));
    vertexarray *fogged = addregion(nullptr, ivec3(128, 0, 0), 128, ivec3(128, 0, 0), ivec3(256, 128, 128));
    vertexarray *boxhidden = addregion(nullptr, ivec3(256, 0, 0), 128, ivec3(256, 0, 0), ivec3(384, 128, 128));
    vertexarray *boxhiddenchild = addregion(boxhidden, ivec3(256, 0, 0), 64, ivec3(256, 0, 0), ivec3(320, 64, 64));
    vertexarray *geomhidden = addregion(nullptr, ivec3(384, 0, 0), 128, ivec3(384, 0, 0), ivec3(512, 128, 128));
    vertexarray *geomhiddenchild = addregion(geomhidden, ivec3(384, 0, 0), 64, ivec3(384, 0, 0), ivec3(448, 64, 64));
    vertexarray *pvs = addregion(nullptr, ivec3(512, 0, 0), 128, ivec3(512, 0, 0), ivec3(640, 128, 128));
    vertexarray *outside = addregion(nullptr, ivec3(640, 0, 0), 128, ivec3(640, 0, 0), ivec3(768, 128, 128));
    vertexarray *outsidechild = addregion(outside, ivec3(640, 0, 0), 64, ivec3(640, 0, 0), ivec3(704, 64, 64));
    vertexarray *underwater = addregion(nullptr, ivec3(768, 0, -256), 128, ivec3(768, 0, -256), ivec3(896, 128, -128));
    seen->viewclass = VFC_CROSSING;
    seen->distance = 12345; // kept: the main walk measured it
    fogged->viewclass = VFC_FOGGED;
    boxhidden->viewclass = geomhidden->viewclass = VFC_INSIDE;
    boxhidden->occluded = 2;
    geomhidden->occluded = 1;
    boxhiddenchild->viewclass = geomhiddenchild->viewclass = VFC_INSIDE;
    pvs->viewclass = VFC_INSIDE + 4;
    outside->viewclass = VFC_OUTSIDE;
    outsidechild->viewclass = VFC_INSIDE;
    outsidechild->distance = outside->distance = 1;
    // The mirrored camera looks at all of them from a water plane at z = -100.
    makeopenfrustum();
    reflectionheight = -100;
    findreflected();
    EXPECT_EQ(reflected(), (std::vector<vertexarray *>{ geomhiddenchild, outsidechild, outside, seen }));
    EXPECT_EQ(outside->distance, 640);
    EXPECT_EQ(int(outsidechild->viewclass), VFC_OUTSIDE); // inherited
    EXPECT_EQ(outsidechild->distance, 640);
    EXPECT_EQ(seen->distance, 12345);
    // Records whose top is not above the water plane are left out.
    reflectionheight = 128;
    findreflected();
    EXPECT_TRUE(reflected().empty());
    reflectionheight = -200;
    findreflected();
    EXPECT_EQ(reflected(), (std::vector<vertexarray *>{ geomhiddenchild, outsidechild, outside, underwater, seen }));
    EXPECT_EQ(underwater->distance, 778);
}

TEST_F(visiblelists, reflectionfrustum)
{
    // The reflection tests the current frustum on its own: outside a plane or
    // wholly beyond the fog distance is left out whatever the class says.
    vertexarray *in = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(0, 0, 0), ivec3(64, 64, 64));
    vertexarray *cut = addregion(nullptr, ivec3(1000, 0, 0), 64, ivec3(1000, 0, 0), ivec3(1064, 64, 64));
    vertexarray *beside = addregion(nullptr, ivec3(1088, 0, 0), 64, ivec3(1088, 0, 0), ivec3(1152, 64, 64));
    vertexarray *fogcut = addregion(nullptr, ivec3(0, 0, 576), 64, ivec3(0, 0, 576), ivec3(64, 64, 640));
    vertexarray *beyond = addregion(nullptr, ivec3(0, 0, 640), 64, ivec3(0, 0, 640), ivec3(64, 64, 704));
    makefrustum();
    for(vertexarray *va : { in, cut, beside, fogcut, beyond }) va->viewclass = VFC_CROSSING;
    findreflected();
    EXPECT_EQ(reflected(), (std::vector<vertexarray *>{ fogcut, cut, in })); // all at distance 0
    EXPECT_FALSE(regionoutside(cut));
    EXPECT_TRUE(regionoutside(beside));
    EXPECT_FALSE(regionoutside(beyond)); // the fog is no plane
}

TEST_F(visiblelists, builtworld)
{
    // Two regions of 65 small cubes each inside the first root child give it
    // child records; the walk lists every record in view, nearest first.
    std::string text = "world 10; node 640 640 640 64 solid; ";
    for(int base : { 128, 256 })
        for(int i = 0; i < 65; i++)
        {
            int k = i % 64, off = i < 64 ? 0 : 8;
            int x = base + off + (k & 3) * 16, y = base + off + ((k >> 2) & 3) * 16, z = base + off + (k >> 4) * 16;
            text += "node " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 4 solid; ";
        }
    ASSERT_TRUE(worldbuilt(text.c_str()));
    rebuildgeometry(false);
    ASSERT_EQ(toparrays.length(), 8);
    ASSERT_GT(allarrays.length(), 8);
    camera.position = vec3(300, 300, 300);
    collectvisibleregions(true);
    std::vector<vertexarray *> list = listed();
    EXPECT_EQ(list.size(), size_t(allarrays.length()));
    for(size_t i = 1; i < list.size(); i++) EXPECT_LE(list[i - 1]->distance, list[i]->distance) << i;
    // The camera is inside the region at 256 and its parent.
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0]->distance, 0);
    EXPECT_EQ(list[1]->distance, 0);
    for(vertexarray *va : list) EXPECT_EQ(int(regiondistance(va, camera.position)), va->distance);
    // Beyond the fog everything is still listed, as fogged.
    setintvar("fog", 16);
    collectvisibleregions(true);
    EXPECT_EQ(listed().size(), size_t(allarrays.length()));
    EXPECT_EQ(int(toparrays[4]->viewclass), VFC_FOGGED); // the root child at z 512
    // With the near plane moved up to z = 1536 the whole world is behind it.
    setintvar("fog", 600);
    viewprojmatrix.d.z = -4; // z from 1536 upwards
    collectvisibleregions(true);
    EXPECT_EQ(visiblelist, nullptr);
    for(vertexarray *va : toparrays) EXPECT_EQ(int(va->viewclass), VFC_OUTSIDE);
}
