// Whether a box lies wholly in regions hidden this frame: the records the
// octree nodes hold, found by descending towards the box and, where the box
// spans several children, by checking every child it reaches.
#include "visibilitytest.h"
#include "engine/view/view.h"

namespace
{
struct boxes : visibilityfixture
{
    // The world is 1024: root children of 512. Hides a node's record by class.
    static vertexarray *hidden(vertexarray *parent, const ivec3 &o, int size, int viewclass = VFC_OUTSIDE)
    {
        vertexarray *va = addnoderegion(parent, o, size);
        va->viewclass = uchar(viewclass);
        return va;
    }
    static vertexarray *seen(vertexarray *parent, const ivec3 &o, int size)
    {
        vertexarray *va = addnoderegion(parent, o, size);
        va->viewclass = VFC_INSIDE;
        va->occluded = 0;
        return va;
    }
};
}

TEST_F(boxes, outsidetheworld)
{
    // Both root children along x hidden: any box inside them is occluded...
    hidden(nullptr, ivec3(0, 0, 0), 512);
    hidden(nullptr, ivec3(512, 0, 0), 512);
    EXPECT_TRUE(boxoccluded(ivec3(100, 100, 100), ivec3(10, 10, 10)));
    EXPECT_TRUE(boxoccluded(ivec3(2000 - 1024, 100, 100), ivec3(10, 10, 10)));
    // ...but a box wholly outside is not, although its position bits pick
    // the hidden child at x 512 (2000 and 2010 differ only in low bits).
    struct row { ivec3 o, size; };
    const row rows[] = {
        { ivec3(2000, 100, 100), ivec3(10, 10, 10) },
        { ivec3(100, 100, 1536), ivec3(10, 10, 10) },
        { ivec3(-20, 100, 100), ivec3(10, 10, 10) },
        { ivec3(1020, 100, 100), ivec3(10, 10, 10) },  // leaves the world across its edge
        { ivec3(100, 100, 100), ivec3(-5, 10, 10) },   // no box at all
    };
    for(const row &r : rows) EXPECT_FALSE(boxoccluded(r.o, r.size)) << r.o.x << " " << r.o.y << " " << r.o.z;
}

TEST_F(boxes, foggedandhiddenregions)
{
    // A fogged record at 256 under a root child without one.
    vertexarray *top = seen(nullptr, ivec3(0, 0, 0), 512);
    vertexarray *fogged = hidden(top, ivec3(256, 0, 0), 256, VFC_FOGGED);
    EXPECT_TRUE(boxoccluded(ivec3(300, 10, 10), ivec3(20, 20, 20)));
    // Classes of the visibility sets count as hidden; a seen region does not.
    fogged->viewclass = VFC_INSIDE + 4;
    EXPECT_TRUE(boxoccluded(ivec3(300, 10, 10), ivec3(20, 20, 20)));
    fogged->viewclass = VFC_CROSSING;
    EXPECT_FALSE(boxoccluded(ivec3(300, 10, 10), ivec3(20, 20, 20)));
    // A box query that found the record hidden covers only its bounding box.
    fogged->occluded = 2;
    fogged->bbmin = ivec3(280, 0, 0);
    fogged->bbmax = ivec3(400, 40, 40);
    EXPECT_TRUE(boxoccluded(ivec3(300, 10, 10), ivec3(20, 20, 20)));
    EXPECT_TRUE(boxoccluded(ivec3(280, 0, 0), ivec3(120, 40, 40))); // bounds inclusive
    EXPECT_FALSE(boxoccluded(ivec3(270, 10, 10), ivec3(20, 20, 20)));
    fogged->occluded = 1;
    EXPECT_FALSE(boxoccluded(ivec3(300, 10, 10), ivec3(20, 20, 20)));
    // The descent ends at a leaf without a hidden record.
    EXPECT_FALSE(boxoccluded(ivec3(10, 10, 10), ivec3(20, 20, 20)));
    top->viewclass = VFC_OUTSIDE;
    EXPECT_TRUE(boxoccluded(ivec3(10, 10, 10), ivec3(20, 20, 20)));
}

TEST_F(boxes, acrossrootchildren)
{
    // The box spans the root children at x 0 and x 512.
    const ivec3 o(500, 100, 100), size(24, 10, 10);
    hidden(nullptr, ivec3(0, 0, 0), 512);
    vertexarray *right = seen(nullptr, ivec3(512, 0, 0), 512);
    EXPECT_FALSE(boxoccluded(o, size));
    right->viewclass = VFC_OUTSIDE;
    EXPECT_TRUE(boxoccluded(o, size));
    // Ending exactly at the midpoint does not reach the upper child; starting
    // there does not reach the lower one.
    right->viewclass = VFC_INSIDE;
    EXPECT_TRUE(boxoccluded(ivec3(500, 100, 100), ivec3(12, 10, 10)));
    EXPECT_FALSE(boxoccluded(ivec3(512, 100, 100), ivec3(12, 10, 10)));
}

TEST_F(boxes, spanningchildrenbelow)
{
    // The right root child has no record: its own children must cover the
    // part of the box inside it, level by level.
    hidden(nullptr, ivec3(0, 0, 0), 512);
    worldnode(512, 0, 0, 128); // splits the right child down to 128
    vertexarray *a = hidden(nullptr, ivec3(512, 0, 0), 128);
    const ivec3 o(500, 100, 100), size(24, 10, 10);
    EXPECT_TRUE(boxoccluded(o, size));
    // Reaching into the next 128 node along y, which is not hidden.
    vertexarray *b = seen(nullptr, ivec3(512, 128, 0), 128);
    EXPECT_FALSE(boxoccluded(ivec3(500, 100, 100), ivec3(24, 40, 10)));
    b->viewclass = VFC_FOGGED;
    EXPECT_TRUE(boxoccluded(ivec3(500, 100, 100), ivec3(24, 40, 10)));
    // A leaf reached without a record is not covered.
    a->viewclass = VFC_INSIDE;
    EXPECT_FALSE(boxoccluded(o, size));
}
