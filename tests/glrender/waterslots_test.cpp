// Water planes into reflection slots: the slot limit and who misses out, a
// plane finding its slot and textures again, variants apart, waterfalls
// only when their refraction can be drawn, queries only when asked for, and
// the textures remade at a new size.
#include "glwindow.h"
#include "engine/world/world.h"
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/platform/platform.h"

#include <memory>
#include <vector>

namespace
{
// Visible regions made of material surfaces alone, linked as the frame's list.
struct fakeregions
{
    // Each region is allocated on its own, so growing this vector leaves the addresses in `next`
    // and `visiblelist` valid.
    std::vector<std::unique_ptr<vertexarray>> arrays;
    // Owns the surfaces the regions point at. When this outer vector grows, the inner vectors are
    // moved and keep their storage, so the `matstore` pointers set by earlier calls still hold.
    std::vector<std::vector<matsurface>> surfaces;
    void add(const std::vector<matsurface> &list)
    {
        surfaces.push_back(list);
        arrays.emplace_back(new vertexarray);
        vertexarray *va = arrays.back().get();
        va->matstore = surfaces.back().data();
        va->matsurfcount = int(list.size());
        va->viewclass = VFC_INSIDE;
        va->occluded = 0;
        // Relinks the whole chain on each call, in the order the regions were added, which is also
        // the order their surfaces are met.
        for(size_t i = 0; i + 1 < arrays.size(); i++) arrays[i]->next = arrays[i + 1].get();
        visiblelist = arrays.front().get();
    }
    ~fakeregions()
    {
        visiblelist = nullptr;
        // The members are destroyed in reverse order, `surfaces` before `arrays`, so the regions
        // briefly outlive the memory they point at and must let go of it first.
        for(auto &va : arrays) va->matstore = nullptr;
    }
};

// A 16 by 16 surface with its other fields zero. In particular `skip` is 0, so it stands alone
// unless the caller changes that.
matsurface surface(int mat, int orient, int x, int y, int z, int depth = 8)
{
    matsurface m = {};
    m.o = ivec3(x, y, z);
    m.csize = m.rsize = 16;
    m.material = ushort(mat);
    m.orient = uchar(orient);
    m.depth = short(depth);
    return m;
}

// Finds a slot by height and material together, or gives -1. A slot keeps its plane after the
// frame that used it, so a match does not mean it was used now; `lastused` tells that.
int slotof(int height, int mat)
{
    for(int i = 0; i < MAXREFLECTIONS; i++)
        if(reflections[i].height == height && reflections[i].material == mat) return i;
    return -1;
}

class waterslots : public ::testing::Test
{
protected:
    int oldmillis = elapsedmillis;
    // Read when the fixture is constructed, before SetUp changes the settings. TearDown restores
    // them by index, so both lists must keep the same order.
    int saved[5] = { waterreflect, waterrefract, waterfallrefract, oqwater, reflectsize };
    void SetUp() override
    {
        NEEDGL();
        startgl(1, 0);
        cleanupreflections();
        waterreflect = waterrefract = 1;
        waterfallrefract = 0;
        oqwater = 2;
        elapsedmillis = 1000;
    }
    void TearDown() override
    {
        visiblelist = nullptr;
        cleanupreflections();
        waterreflect = saved[0];
        waterrefract = saved[1];
        waterfallrefract = saved[2];
        oqwater = saved[3];
        reflectsize = saved[4];
        elapsedmillis = oldmillis;
    }
    // The clock has to move for slots used now to differ from those of the frame before: the first
    // call runs at 1016, the second at 1032.
    void frame() { elapsedmillis += 16; queryreflections(); }
};

TEST_F(waterslots, sixteenPlanesThenLeastRecentlyUsed)
{
    fakeregions regions;
    // A glass run with its skip count goes by whole.
    std::vector<matsurface> list = { surface(MAT_GLASS, 5, 0, 0, 900), surface(MAT_GLASS, 5, 16, 0, 900) };
    list[0].skip = 1;
    for(int i = 0; i < 17; i++) list.push_back(surface(MAT_WATER, 5, 0, 0, 100 + 8 * i));
    regions.add(list);
    frame();
    EXPECT_EQ(reflectionsused, 16);
    EXPECT_EQ(reflectionplanes, 16);
    EXPECT_EQ(slotof(900, MAT_GLASS), -1);
    // The last plane, at height 228, gets no slot, because all sixteen were already taken in this
    // same frame.
    EXPECT_EQ(slotof(100 + 8 * 16, MAT_WATER), -1);
    for(int i = 0; i < 16; i++)
    {
        EXPECT_EQ(slotof(100 + 8 * i, MAT_WATER), i);
        EXPECT_NE(reflections[i].reflecttex, 0u);
        EXPECT_NE(reflections[i].refracttex, 0u);
        EXPECT_EQ(reflections[i].surfaces.count, 1);
    }
    unsigned tex0 = reflections[0].reflecttex, tex1 = reflections[1].refracttex;
    // Next frame: the first plane returns and finds its slot and textures;
    // the seventeenth takes the least recently used slot with its textures.
    fakeregions next;
    next.add({ surface(MAT_WATER, 5, 0, 0, 100), surface(MAT_WATER, 5, 0, 0, 100 + 8 * 16) });
    frame();
    EXPECT_EQ(reflectionsused, 2);
    EXPECT_EQ(slotof(100, MAT_WATER), 0);
    EXPECT_EQ(reflections[0].reflecttex, tex0);
    // Slot 0 was just used at 1032, while slots 1 to 15 all still carry 1016; the first of these
    // equals is taken.
    EXPECT_EQ(slotof(100 + 8 * 16, MAT_WATER), 1);
    EXPECT_EQ(reflections[1].refracttex, tex1);
    // A slot nobody asked for is left as it was, with its old surface list and the time 1016.
    EXPECT_EQ(reflections[2].surfaces.count, 1);
    EXPECT_LT(reflections[2].lastused, elapsedmillis);
}

TEST_F(waterslots, variantsApartBodiesOfOnePlaneTogether)
{
    fakeregions regions;
    regions.add({ surface(MAT_WATER, 5, 0, 0, 64, 5), surface(MAT_WATER + 1, 5, 16, 0, 64) });
    regions.add({ surface(MAT_WATER, 5, 64, 64, 64, 12) });
    frame();
    EXPECT_EQ(reflectionsused, 2);
    int a = slotof(64, MAT_WATER), b = slotof(64, MAT_WATER + 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(reflections[a].surfaces.count, 2);
    // The depth is 12 from the second region's surface, not the 5 that opened the slot.
    EXPECT_EQ(reflections[a].depth, 12);
}

TEST_F(waterslots, waterfallsOnlyWhenTheirRefractionCanBeDrawn)
{
    fakeregions regions;
    // A fall with no top of its material before it in the region.
    regions.add({ surface(MAT_WATER, 0, 0, 0, 64), surface(MAT_WATER, 2, 0, 0, 64) });
    int oldfog = getwaterfog(MAT_WATER), oldpath = renderpath;
    // Each row but the second breaks one condition: the setting is off, the path is
    // fixed-function, or the fog is 0.
    struct { int refract, path, fog; bool gathered; } rows[] = {
        { 0, renderpath, 150, false }, { 1, renderpath, 150, true }, { 1, RENDER_FIXED, 150, false }, { 1, renderpath, 0, false },
    };
    for(auto &r : rows)
    {
        waterfallrefract = r.refract;
        renderpath = r.path;
        setintvar("waterfog", r.fog);
        frame();
        // Only the variable was changed, not the context, so it goes back before anything else
        // depends on it.
        renderpath = oldpath;
        // The surface count alone could be left over from the row that gathered, so the time must
        // match this frame too.
        bool gathered = waterfallslot.lastused == elapsedmillis && waterfallslot.surfaces.count == 2;
        EXPECT_EQ(gathered, r.gathered) << r.refract << " " << r.path << " " << r.fog;
        if(r.gathered) { EXPECT_NE(waterfallslot.refracttex, 0u); }
        EXPECT_EQ(reflectionsused, 0);
    }
    // Set through the variable's name and not among the fixture's saved settings, so it is
    // restored here.
    setintvar("waterfog", oldfog);
}

TEST_F(waterslots, queriesOnlyWhenAsked)
{
    fakeregions regions;
    regions.add({ surface(MAT_WATER, 5, 0, 0, 32) });
    oqwater = 0;
    frame();
    EXPECT_EQ(reflections[0].query, nullptr);
    oqwater = 1;
    frame();
    ASSERT_NE(reflections[0].query, nullptr);
    EXPECT_EQ(reflections[0].query->owner, &reflections[0]);
    EXPECT_EQ(reflections[0].prevquery, nullptr);
    // With 2 the last frame's query is kept beside this one's.
    oqwater = 2;
    occlusionquery *last = reflections[0].query;
    flipqueries();
    frame();
    EXPECT_EQ(reflections[0].prevquery, last);
    // Starts false so that the check passes only if GL really reports depth writes on after the
    // queries.
    GLboolean depthwrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthwrites);
    EXPECT_TRUE(depthwrites);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(waterslots, newSizeRemakesTheTextures)
{
    if(!glcaps.framebuffers || hwtexsize < 512) GTEST_SKIP() << "needs framebuffer objects and 512 textures";
    fakeregions regions;
    regions.add({ surface(MAT_WATER, 5, 0, 0, 32) });
    evalint("reflectsize 8");
    frame();
    // Leaves the texture bound. Callers first make sure the name is not 0, which would measure the
    // default texture.
    auto width = [](unsigned tex) {
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        return w;
    };
    ASSERT_NE(reflections[0].reflecttex, 0u);
    // The setting is a power of two: 8 gives 256 and 9 gives 512, hence the 512 limit asked for
    // above.
    EXPECT_EQ(width(reflections[0].reflecttex), 256);
    evalint("reflectsize 9");
    // Checked before the next frame: the command itself drops the textures and empties the slot,
    // and the frame after it gathers the plane afresh.
    EXPECT_EQ(reflections[0].reflecttex, 0u);
    EXPECT_EQ(reflections[0].height, -1);
    frame();
    ASSERT_NE(reflections[0].reflecttex, 0u);
    EXPECT_EQ(width(reflections[0].reflecttex), 512);
    EXPECT_EQ(width(reflections[0].refracttex), 512);
}
}
