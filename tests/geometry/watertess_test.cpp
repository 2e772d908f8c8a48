// Water tops as wavy strips: the grid step by distance, where the
// level-of-detail recursion stops splitting, far squares drawn whole, flat
// quads, crack-free borders between squares of different steps, and the
// vertex layouts of the fixed-function settings.
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace
{
// One recorded strip: its vertex positions and their bounds in x and y. The bounds start inverted,
// so the first vertex sets all four; a strip without vertices keeps them inverted.
struct drawnstrip
{
    std::vector<vec3> verts;
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
};
// Global because recordstrip is installed as a plain function pointer and has no other place to
// put its result. SetUp empties it before each test.
std::vector<drawnstrip> strips;

// Reads the first 12 bytes of vertex i as its position, which works for every layout here because
// the position comes first. The copy avoids reading a vec3 straight out of the byte buffer.
vec3 vertexat(int i)
{
    vec3 v;
    memcpy(&v, vertexbuilder.data.data + i * vertexbuilder.stride, sizeof(v));
    return v;
}

// Records the builder's strip instead of drawing it.
int recordstrip()
{
    // The count is in bytes, so it takes the stride to get vertices; a stride of 0 records an
    // empty strip instead of dividing by zero.
    int n = vertexbuilder.stride ? vertexbuilder.data.count / vertexbuilder.stride : 0;
    drawnstrip s;
    for(int i = 0; i < n; i++)
    {
        vec3 v = vertexat(i);
        s.verts.push_back(v);
        s.minx = std::min(s.minx, v.x);
        s.maxx = std::max(s.maxx, v.x);
        s.miny = std::min(s.miny, v.y);
        s.maxy = std::max(s.maxy, v.y);
    }
    strips.push_back(s);
    // Empties the builder as a real draw would; otherwise the next strip would also contain this
    // one's vertices.
    vertexbuilder.data.count = 0;
    return n;
}

int drawnverts()
{
    int n = 0;
    for(auto &s : strips) n += int(s.verts.size());
    return n;
}

class watertess : public ::testing::Test
{
protected:
    physbody cam;
    // Initialised when the fixture is constructed, before SetUp runs, so these hold the values
    // from before the test.
    int oldsubdiv = watersubdiv, oldlod = waterlod, oldvert = vertwater, oldpath = renderpath, oldmillis = gamemillis;
    void SetUp() override
    {
        drawwaterstrip = recordstrip;
        viewcamera = &cam;
        strips.clear();
        vertexbuilder.data.count = 0;
        renderpath = RENDER_GLSL;
        // A fixed clock keeps whatever the waves take from the time the same on every run.
        gamemillis = 1234;
    }
    void TearDown() override
    {
        drawwaterstrip = drawvertices;
        // cam is a member of the fixture and dies with it, so the global pointer must not outlive
        // the test.
        viewcamera = nullptr;
        vertexbuilder.data.count = 0;
        watersubdiv = oldsubdiv;
        waterlod = oldlod;
        vertwater = oldvert;
        renderpath = oldpath;
        gamemillis = oldmillis;
    }
    // Strips run along y for the whole length of their part, so the longest one gives the size of
    // the largest part left unsplit.
    float largeststrip()
    {
        float most = 0;
        for(auto &s : strips) most = std::max(most, s.maxy - s.miny);
        return most;
    }
};

// The camera is level with the surface and inside its column, so the step stays at 1 << 2 = 4.
// That makes 16 / 4 = 4 strips, each with 5 rows of 2 vertices: 40 in all.
TEST_F(watertess, nearSquareIsFourStripsOfFourCells)
{
    watersubdiv = 2;
    waterlod = 1;
    cam.position = vec3(8, 8, 64);
    EXPECT_EQ(watersubdivstep(0, 0, 64, 16), 4u);
    EXPECT_EQ(renderwaterlod(0, 0, 64, 16, MAT_WATER), 4u);
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(drawnverts(), 40);
    for(size_t i = 0; i < strips.size(); i++)
    {
        EXPECT_FLOAT_EQ(strips[i].minx, 4.0f * i);
        EXPECT_FLOAT_EQ(strips[i].maxx, 4.0f * i + 4);
        EXPECT_FLOAT_EQ(strips[i].maxy - strips[i].miny, 16);
        for(auto &v : strips[i].verts) EXPECT_TRUE(v.z >= 64 - 1.5f && v.z <= 64 - 0.7f) << v.z;
    }
    // Lava takes the same grid; other materials draw nothing.
    strips.clear();
    renderwaterlod(0, 0, 64, 16, MAT_LAVA);
    EXPECT_EQ(drawnverts(), 40);
    strips.clear();
    renderwaterstrips(4, 0, 0, 64, 16, MAT_GLASS);
    EXPECT_TRUE(strips.empty());
}

// Splitting ends at parts of 32 << waterlod: 32 for 0, 64 for 1, 256 for 3. A square already that
// size, as in the second row, stays whole.
TEST_F(watertess, splittingStopsAtTheLodSize)
{
    watersubdiv = 2;
    struct { int lod, size; float largest; } rows[] = { { 0, 64, 32 }, { 0, 32, 32 }, { 3, 512, 256 }, { 1, 256, 64 } };
    for(auto &r : rows)
    {
        strips.clear();
        waterlod = r.lod;
        cam.position = vec3(1, 1, 0);
        uint s = renderwaterlod(0, 0, 0, uint(r.size), MAT_WATER);
        EXPECT_EQ(s, 4u) << r.lod << " " << r.size;
        EXPECT_FLOAT_EQ(largeststrip(), r.largest) << r.lod << " " << r.size;
        // Every part of the square is covered once.
        float area = 0;
        for(auto &st : strips) area += (st.maxx - st.minx) * (st.maxy - st.miny);
        EXPECT_FLOAT_EQ(area, float(r.size * r.size)) << r.lod << " " << r.size;
    }
}

TEST_F(watertess, farSquareIsDrawnWholeByItsCaller)
{
    watersubdiv = 0;
    waterlod = 0;
    // Chooses the wavy path in renderwatersurface; with 0 it would batch a flat quad and record no
    // strip.
    vertwater = 1;
    // Above the square a level is added per 32 units: 5000 / 32 = 156, far beyond the 31 that a
    // 32-bit step can hold. UINT_MAX then tells the caller that nothing was drawn, and it draws
    // one cell of 16.
    cam.position = vec3(8, 8, 5000);
    EXPECT_EQ(watersubdivstep(0, 0, 0, 16), UINT_MAX);
    EXPECT_EQ(renderwaterlod(0, 0, 0, 16, MAT_WATER), UINT_MAX);
    EXPECT_TRUE(strips.empty());
    matsurface m = {};
    m.o = ivec3(0, 0, 0);
    m.csize = m.rsize = 16;
    m.orient = 5;
    renderwatersurface(m, MAT_WATER);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(drawnverts(), 4);
    EXPECT_FLOAT_EQ(strips[0].maxx - strips[0].minx, 16);
    // Level 31 is the last with a step.
    cam.position = vec3(8, 8, 31 * 32 + 0.5f);
    EXPECT_EQ(watersubdivstep(0, 0, 0, 16), 1u << 31);
}

// The distance is 518 to the side, less 1024 * 1.42 / 2 = 727.04, so about -209. Unless held at
// zero, -209 / 64 = -3 would cancel watersubdiv and give a step of 1 instead of 8.
TEST_F(watertess, cameraBesideLargeSquareGetsTheFinestLevel)
{
    watersubdiv = 3;
    waterlod = 1;
    // Outside the square's column, nearer its centre than half its diagonal.
    cam.position = vec3(1030, 512, 512);
    EXPECT_EQ(watersubdivstep(0, 0, 0, 1024), 8u);
    // Outside and far: one level per 64 units beyond half the diagonal.
    cam.position = vec3(-400, 8, 8);
    float dist = vec3(8 + 400, 0, 0).magnitude() - 16 * 1.42f * 0.5f;
    // 408 - 11.36 = 396.64, and 396 / 64 = 6 whole levels; with watersubdiv 3 the step is 1 << 9 =
    // 512.
    EXPECT_EQ(watersubdivstep(0, 0, 0, 16), 1u << (int(dist) / 64 + 3));
}

TEST_F(watertess, flatQuadsWithoutTessellation)
{
    vertwater = 0;
    cam.position = vec3(0, 0, 100);
    matsurface m = {};
    m.o = ivec3(8, 16, 40);
    // On a top face rsize extends along x and csize along y, so this quad spans 8 to 32 by 16 to
    // 24. Unequal sizes would reveal swapped axes.
    m.rsize = 24;
    m.csize = 8;
    m.orient = 5;
    renderwatersurface(m, MAT_WATER);
    m.o = ivec3(64, 64, 40);
    m.rsize = m.csize = 64;
    renderwatersurface(m, MAT_WATER);
    // Batched, not drawn.
    EXPECT_TRUE(strips.empty());
    EXPECT_EQ(vertexbuilder.primitive, GLenum(GL_QUADS));
    ASSERT_EQ(vertexbuilder.data.count / vertexbuilder.stride, 8);
    const float want[8][2] = { { 8, 16 }, { 32, 16 }, { 32, 24 }, { 8, 24 }, { 64, 64 }, { 128, 64 }, { 128, 128 }, { 64, 128 } };
    for(int i = 0; i < 8; i++)
    {
        vec3 v = vertexat(i);
        EXPECT_FLOAT_EQ(v.x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v.y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v.z, 40 - 1.1f) << i;
    }
}

// A height must depend on position and not on the step. The squares meet at x = 16 and y = 16; the
// point (16, 8), for example, comes from both the step 2 and the step 8 grid.
TEST_F(watertess, neighboursOfDifferentStepsShareBorderHeights)
{
    watersubdiv = 0;
    waterlod = 0;
    cam.position = vec3(0, 0, 0);
    // Exact float keys work because every grid coordinate is a small whole number.
    std::map<std::pair<float, float>, std::vector<float>> heights;
    renderwaterstrips(2, 0, 0, 10, 16, MAT_WATER);
    renderwaterstrips(8, 16, 0, 10, 32, MAT_WATER);
    renderwaterstrips(4, 0, 16, 10, 16, MAT_WATER);
    bool waved = false;
    for(auto &s : strips)
        for(auto &v : s.verts)
        {
            heights[{ v.x, v.y }].push_back(v.z);
            // Guards against an empty success: on a flat surface all heights would agree anyway.
            if(v.z != s.verts[0].z) waved = true;
        }
    EXPECT_TRUE(waved);
    int shared = 0;
    for(auto &h : heights)
    {
        for(float z : h.second) EXPECT_FLOAT_EQ(z, h.second[0]) << h.first.first << "," << h.first.second;
        if(h.first.first == 16 || h.first.second == 16) shared++;
    }
    EXPECT_GT(shared, 8);
}

TEST_F(watertess, fixedFunctionLayoutsBySettings)
{
    renderpath = RENDER_FIXED;
    // The fixture doesn't save these settings, so the test restores them itself. The loop uses
    // EXPECT, not ASSERT, so that a failure still reaches the restoring lines.
    bool oldcube = glcaps.cubemaps;
    int oldreflect = waterreflect, oldrefract = waterrefract, oldenv = waterenvmap, oldnowater = nowater;
    // position 12, colour 4, one or two three-float texture coordinates.
    struct { int reflect, refract, env, cubes, nowat; float camz; int stride; } rows[] = {
        { 1, 1, 1, 1, 0, 100, 40 }, { 0, 1, 1, 1, 0, 100, 40 }, { 0, 1, 1, 0, 0, 100, 28 },
        { 1, 1, 0, 0, 0, 0, 28 }, { 1, 0, 0, 0, 0, 100, 28 }, { 0, 0, 1, 1, 0, 100, 28 },
        { 0, 0, 1, 1, 0, 0, 16 }, { 1, 1, 1, 1, 1, 100, 16 }, { 0, 0, 0, 0, 0, 100, 16 },
    };
    // Each texture coordinate adds 12 bytes to the base of 16. Refraction takes one; reflection
    // takes another, or else the environment map if cube maps are available. With the camera at 0,
    // below the water at 10, only refraction remains: 28 with it, 16 without. nowater drops both.
    for(auto &r : rows)
    {
        // The flag writes bypass the on-change rules: only the vertex kinds matter here.
        waterreflect = r.reflect;
        waterrefract = r.refract;
        waterenvmap = r.env;
        glcaps.cubemaps = r.cubes;
        nowater = r.nowat;
        cam.position = vec3(4, 4, r.camz);
        strips.clear();
        // Step and size are both 8, so each row draws a single cell of 4 vertices.
        renderwaterstrips(8, 0, 0, 10, 8, MAT_WATER);
        EXPECT_EQ(vertexbuilder.stride, r.stride) << r.reflect << r.refract << r.env << r.cubes << r.nowat << " " << r.camz;
        EXPECT_EQ(drawnverts(), 4);
    }
    waterreflect = oldreflect;
    waterrefract = oldrefract;
    waterenvmap = oldenv;
    glcaps.cubemaps = oldcube;
    nowater = oldnowater;
}
}
