// Sky geometry for real in a GL context: what the sky renderer is told of
// the seen records' sky (counts, sides, lowest point) and what is drawn, from
// records made by hand over the shared buffers and from a built world.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/view/viewimpl.h"
#include "engine/render/passesimpl.h"
#include "visibilitytest.h"

#include <climits>
#include <vector>

namespace
{
const uint SKYCOLOUR = 0xFF0000;

struct skygeometry : visibilityfixture
{
    bool ready = false;
    void SetUp() override
    {
        NEEDGL();
        startgl(-1, -1);
        visibilityfixture::SetUp();
        ready = true;
        camera.position = vec3(0, 0, 100);
        flushvbo();
        inreflection = false;
        resetframestats();
        plainview();
    }
    void TearDown() override
    {
        if(!ready) return;
        flushvbo();
        visibilityfixture::TearDown();
        glDisable(GL_DEPTH_TEST);
    }
    // Identity matrices: positions are screen coordinates -1..1; sky draws red.
    static void plainview()
    {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_FOG);
        if(renderpath != RENDER_FIXED) useshader(notextureshader);
        glColor3f(1, 0, 0);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // A record whose boundary sky is the left half of the screen and whose
    // sky-slot faces are the right half (either may be left out), through the
    // shared buffers as the region build fills them.
    static vertexarray *skyrecord(bool boundary, bool slot, int sidemask, int clipz)
    {
        vertexarray *va = addregion(nullptr, ivec3(0, 0, 0), 64, ivec3(0, 0, 0), ivec3(64, 64, 64));
        const float xs[3] = { -1, 0, 1 };
        va->verts = 6;
        va->sky = boundary ? 6 : 0;
        va->slotskycount = slot ? 6 : 0;
        va->skysidemask = sidemask;
        va->skyclipz = clipz;
        checkvboflush(va->verts, 0, va->sky + va->slotskycount);
        va->vertbase = ushort(vbocount(VBO_VERTICES));
        va->lowvert = va->vertbase;
        va->highvert = ushort(va->vertbase + 5);
        worldvertex *v = reinterpret_cast<worldvertex *>(reservevbodata(va, VBO_VERTICES, va->verts, sizeof(worldvertex)));
        for(int i = 0; i < 6; i++)
        {
            v[i] = worldvertex();
            v[i].pos = vec3(xs[i % 3], i < 3 ? -1 : 1, 0);
        }
        std::vector<ushort> idx;
        const int left[6] = { 0, 1, 4, 0, 4, 3 }, right[6] = { 1, 2, 5, 1, 5, 4 };
        if(boundary) for(int i : left) idx.push_back(ushort(va->vertbase + i));
        if(slot) for(int i : right) idx.push_back(ushort(va->vertbase + i));
        if(!idx.empty())
        {
            va->skystore = uintptr_t(vbocount(VBO_SKYINDICES) * 2);
            ushort *dst = reinterpret_cast<ushort *>(reservevbodata(va, VBO_SKYINDICES, int(idx.size()), 2));
            for(size_t i = 0; i < idx.size(); i++) dst[i] = idx[i];
        }
        return va;
    }
    // Links the records as the view's list, in the order given.
    static void seen(std::initializer_list<vertexarray *> list)
    {
        flushvbo();
        vertexarray **link = &visiblelist;
        for(vertexarray *va : list)
        {
            *link = va;
            link = &va->next;
        }
        *link = nullptr;
    }
    static bool leftdrawn() { return readpixel(GLWINDOWSIZE / 4, GLWINDOWSIZE / 2) == SKYCOLOUR; }
    static bool rightdrawn() { return readpixel(3 * GLWINDOWSIZE / 4, GLWINDOWSIZE / 2) == SKYCOLOUR; }
};
}

TEST_F(skygeometry, countsanddraws)
{
    for(int buffers = 1; buffers >= 0; buffers--)
    {
        // With buffer objects and with client copies of the same data; each
        // kind of buffer is freed under the mode that made it.
        clearrecords();
        glcaps.vertexbuffers = buffers != 0;
        vertexarray *a = skyrecord(true, true, 0x01 | SKYSIDE_REACHES, 150);
        vertexarray *b = skyrecord(false, true, 0x20, 40);
        vertexarray *none = skyrecord(false, false, 0, INT_MAX);
        seen({ a, none, b });
        plainview();
        resetframestats();
        EXPECT_TRUE(drawskygeometry(false));
        EXPECT_EQ(drawnsky, 6);
        EXPECT_EQ(drawnexplicitsky, 12);
        EXPECT_EQ(drawnskyfaces, 0x21);
        EXPECT_EQ(drawnskyclip, 40);
        EXPECT_EQ(framedrawcalls, 2);
        EXPECT_EQ(extraverts, 6);
        EXPECT_TRUE(leftdrawn()) << buffers;
        EXPECT_TRUE(rightdrawn()) << buffers;
        // The arrays are left off and unbound.
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        GLint bound = -1;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        // Only the sky-slot faces, which follow the boundary quads: the
        // boundary sky is counted, not drawn.
        plainview();
        resetframestats();
        EXPECT_TRUE(drawskygeometry(true));
        EXPECT_EQ(drawnsky, 6);
        EXPECT_EQ(drawnexplicitsky, 12);
        EXPECT_EQ(framedrawcalls, 2);
        EXPECT_EQ(extraverts, 4);
        EXPECT_FALSE(leftdrawn()) << buffers;
        EXPECT_TRUE(rightdrawn()) << buffers;
    }
    clearrecords();
    glcaps.vertexbuffers = true;
}

TEST_F(skygeometry, explicitonlywithboundaryskyonly)
{
    vertexarray *a = skyrecord(true, false, 0x3F, 0);
    seen({ a });
    EXPECT_TRUE(drawskygeometry(true));
    EXPECT_EQ(drawnsky, 6);
    EXPECT_EQ(drawnexplicitsky, 0);
    EXPECT_EQ(framedrawcalls, 0);
    EXPECT_EQ(extraverts, 0);
    EXPECT_FALSE(leftdrawn());
    EXPECT_FALSE(rightdrawn());
    // No record with sky at all: nothing, and no lowest point.
    seen({});
    EXPECT_FALSE(drawskygeometry(false));
    EXPECT_EQ(drawnskyclip, INT_MAX);
    EXPECT_EQ(drawnskyfaces, 0);
}

TEST_F(skygeometry, lowestpoint)
{
    // The camera is at z 100. Sky seen only from below (bit 5) reaches no
    // lower than its lowest vertex; sky of the sides 0..4 below the camera
    // may show down to the horizon.
    struct row { int mask, clipz, expected; };
    const row rows[] = {
        { 0x20, 50, 50 },
        { 0x20, 150, 150 },
        { 0x01, 50, 0 },
        { 0x10, 100, 0 },    // not above the camera
        { 0x3F, 101, 101 },
        { SKYSIDE_REACHES | 0x20, 30, 30 },
    };
    for(const row &r : rows)
    {
        clearrecords();
        seen({ skyrecord(true, false, r.mask, r.clipz) });
        drawskygeometry(false);
        EXPECT_EQ(drawnskyclip, r.expected) << r.mask << " " << r.clipz;
    }
    // The lowest of several; 0 stays once reached.
    clearrecords();
    seen({ skyrecord(true, false, 0x20, 70), skyrecord(false, true, 0x20, 60), skyrecord(true, false, 0x20, 80) });
    drawskygeometry(false);
    EXPECT_EQ(drawnskyclip, 60);
    clearrecords();
    seen({ skyrecord(true, false, 0x02, 10), skyrecord(true, false, 0x20, 60) });
    drawskygeometry(false);
    EXPECT_EQ(drawnskyclip, 0);
}

TEST_F(skygeometry, hiddenrecords)
{
    // A record whose hidden box reaches its sky sides hides its sky; without
    // that bit, or only geometry-hidden, it still counts.
    vertexarray *reaching = skyrecord(true, false, 0x01 | SKYSIDE_REACHES, 500);
    vertexarray *open = skyrecord(false, true, 0x02, 500);
    seen({ reaching, open });
    reaching->occluded = open->occluded = 2;
    EXPECT_TRUE(drawskygeometry(false));
    EXPECT_EQ(drawnsky, 0);
    EXPECT_EQ(drawnexplicitsky, 6);
    EXPECT_EQ(drawnskyfaces, 0x02);
    EXPECT_FALSE(leftdrawn());
    EXPECT_TRUE(rightdrawn());
    reaching->occluded = 1;
    EXPECT_TRUE(drawskygeometry(false));
    EXPECT_EQ(drawnsky, 6);
    EXPECT_EQ(drawnskyfaces, 0x03);
}

TEST_F(skygeometry, reflectionview)
{
    // A reflection walks the records itself: above the water, not hidden,
    // inside the frustum; children of an outside record inherit its class.
    makeopenfrustum();
    inreflection = true;
    reflectionheight = 0;
    skyrecord(true, false, 0x01, 500); // above the water: counted
    vertexarray *below = skyrecord(false, true, 0x02, 500);
    below->o.z = -64;
    vertexarray *boxhidden = skyrecord(false, true, 0x04, 500);
    boxhidden->viewclass = VFC_INSIDE;
    boxhidden->occluded = 2;
    vertexarray *pvs = skyrecord(false, true, 0x08, 500);
    pvs->viewclass = VFC_INSIDE + 4;
    vertexarray *outside = skyrecord(false, false, 0, INT_MAX);
    outside->viewclass = VFC_OUTSIDE;
    // A child: taken off the top level.
    vertexarray *child = skyrecord(false, true, 0x10, 500);
    toparrays.remove(toparrays.find(child));
    child->parent = outside;
    outside->children.add(child);
    child->viewclass = VFC_INSIDE;
    child->occluded = 2;
    seen({});
    EXPECT_TRUE(drawskygeometry(false));
    EXPECT_EQ(drawnsky, 6);
    EXPECT_EQ(drawnexplicitsky, 6);
    EXPECT_EQ(drawnskyfaces, 0x11);
    EXPECT_EQ(int(child->viewclass), VFC_OUTSIDE);
    EXPECT_EQ(framedrawcalls, 2);
    // A record behind a frustum plane is left out.
    viewfrustum.planes[0] = vec4(-1, 0, 0, -10); // x <= -10
    setfrustumoffsets();
    EXPECT_FALSE(drawskygeometry(false));
}

TEST_F(skygeometry, builtworld)
{
    // The lower half of a 1024 world is solid: the sky closes the upper half
    // at the top and the four sides. Each open side's quad lies on the far
    // side of its region, so the top's quads lie at z 512: looking down from
    // the middle they fill the screen.
    ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; "
                           "node 0 512 0 512 solid; node 512 512 0 512 solid"));
    rebuildgeometry(false);
    flushvbo();
    camera.position = vec3(512, 512, 900);
    camera.yaw = 0;
    camera.pitch = -90;
    setprojection(90, 1, 2048);
    applyviewtransform();
    readviewmatrices();
    collectvisibleregions(true);
    int sky = 0, slotsky = 0, faces = 0;
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        sky += va->sky;
        slotsky += va->slotskycount;
        faces |= va->skysidemask & 0x3F;
    }
    ASSERT_GT(sky, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The shaders fog by the GL fog range: keep the sky clear of it.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 10000);
    glFogf(GL_FOG_END, 20000);
    if(renderpath != RENDER_FIXED) useshader(notextureshader);
    glColor3f(1, 0, 0);
    resetframestats();
    EXPECT_TRUE(drawskygeometry(false));
    EXPECT_EQ(drawnsky, sky);
    EXPECT_EQ(drawnexplicitsky, slotsky);
    EXPECT_EQ(drawnskyfaces, faces);
    // The side sky reaches down to z 512, below the camera.
    EXPECT_EQ(drawnskyclip, 0);
    EXPECT_GT(framedrawcalls, 0);
    EXPECT_EQ(extraverts, sky / 3 + slotsky / 3);
    for(int x = 4; x < GLWINDOWSIZE; x += 28)
        for(int y = 4; y < GLWINDOWSIZE; y += 28) EXPECT_EQ(readpixel(x, y), SKYCOLOUR) << x << " " << y;
}
