// The world passes on real worlds with real occlusion queries: a region
// behind a wall found hidden frame by frame and drawn again once seen, the
// records never queried, stale and exhausted queries, the two alpha stages
// read back from the depth and colour buffers, and the caustics strength.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/render/passesimpl.h"
#include "tests/world/worldbuilder.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/surface/surface.h"
#include "engine/effects/effects.h"
#include "engine/shader/shader.h"
#include "engine/platform/platform.h"

#include <string>
#include <vector>
#include <unistd.h>

namespace
{
enum { CLEARCOLOR = 0x0000FF };

// Region settings that cut the test worlds into records where the tests
// want them: a 256 node with any face, a smaller one above 64 faces.
struct regionsettings
{
    int cubesize, facemin, facemax;
    void save()
    {
        cubesize = vacubesize;
        facemin = vafacemin;
        facemax = vafacemax;
    }
    static void set(int c, int mn, int mx)
    {
        vacubesize = c;
        vafacemin = mn;
        vafacemax = mx;
    }
    void restore()
    {
        vacubesize = cubesize;
        vafacemin = facemin;
        vafacemax = facemax;
    }
};

// The parameter is the render path to draw on.
struct worldpasses : ::testing::TestWithParam<int>
{
    physbody cam;
    std::string cwd;
    regionsettings regions;
    bool started = false;

    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        // The shader configuration and the not-found texture come from the sources.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        started = true;
        const int shadersval[] = { 0, 1, -1, 1 }, forceglslval[] = { -1, -1, -1, 0 };
        ASSERT_EQ(startgl(shadersval[GetParam()], forceglslval[GetParam()]), GetParam());
        ASSERT_TRUE(glcaps.occlusion);
        execshaderconfig();
        if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
        ASSERT_NE(notexture, nullptr);
        dropallslots();
        // Slot 0 is the sky's; 1 opaque; 2 alpha seen from the front only; 3 from both sides.
        evalint("texture 0 textures/notexture.png; texture 0 textures/notexture.png;"
                "texture 0 textures/notexture.png; texalpha 0.5 0;"
                "texture 0 textures/notexture.png; texalpha 0.5 0.5");
        regions.save();
        regions.set(256, 1, 64);
        setintvar("fog", 100000);
        cam = physbody();
        viewcamera = &cam;
    }
    void TearDown() override
    {
        if(!started) return;
        viewcamera = nullptr;
        waterfading = false;
        setintvar("zpass", 1);
        setintvar("oqfrags", 8);
        setintvar("fog", 4000);
        setintvar("causticscale", 50);
        setintvar("glowpass", 1);
        regions.restore();
        newworld(10);
        dropallslots();
        if(chdir(cwd.c_str())) {}
    }

    void build(const std::string &text)
    {
        ASSERT_TRUE(worldbuilt(text.c_str()));
        // The flat lightmaps a loaded map gets.
        restorelightmaps();
        rebuildgeometry(false);
    }
    static vertexarray *recordat(int x, int y, int z, int size)
    {
        cube &c = worldnode(x, y, z, size);
        return c.extension ? c.extension->geometry : nullptr;
    }
    void place(const vec3 &o, float yaw)
    {
        cam.position = o;
        cam.yaw = yaw;
        cam.pitch = 0;
    }
    // One view as the frame draws it: the opaque world then the alpha faces.
    void frame(float caustics = 0)
    {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        viewaspect = 1;
        verticalfov = 90;
        farplane = 2 * mapsize;
        setprojection(verticalfov, viewaspect, farplane);
        applyviewtransform();
        readviewmatrices();
        findviewdir();
        setenvmatrix();
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glDepthFunc(GL_LESS);
        collectvisibleregions(true);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        rendergeometry(caustics, false);
        drawalphageometry(false);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // The whole window's colours.
    static std::vector<uchar> screen()
    {
        std::vector<uchar> px(GLWINDOWSIZE * GLWINDOWSIZE * 4);
        glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static float depthat(int x, int y)
    {
        float d = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    }
};

// A wall of 64 nodes across y 512..576, and behind it the 256 region P at
// (1024, 1024, 512) holding a 64 block of its own and the 128 region C
// (a 64 block and ten small cubes: 66 faces).
std::string wallworld()
{
    std::string t = "world 11; ";
    for(int x = 512; x < 1536; x += 64)
        for(int z = 256; z < 1024; z += 64) t += "node " + std::to_string(x) + " 512 " + std::to_string(z) + " 64 solid; ";
    t += "node 1024 1024 512 64 solid; node 1152 1152 640 64 solid; ";
    for(int i = 0; i < 9; i++)
        t += "node " + std::to_string(1100 + 16 * (i % 3)) + " " + std::to_string(1100 + 16 * (i / 3)) + " 600 4 solid; ";
    t += "node 1100 1100 620 4 solid; ";
    return t;
}

const vec3 BEFOREWALL(1088, 300, 640), BEYOND(1088, 1500, 640);
const float NORTH = 0, SOUTH = 180;

struct wallregions
{
    vertexarray *p, *c;
};

wallregions findwallregions(worldpasses &t)
{
    wallregions r = { worldpasses::recordat(1024, 1024, 512, 256), worldpasses::recordat(1024, 1024, 512, 128) };
    EXPECT_TRUE(r.p && r.c);
    if(r.p && r.c)
    {
        EXPECT_EQ(r.c->parent, r.p);
        EXPECT_GT(r.p->numbatches, 0);
        EXPECT_GT(r.c->numbatches, 0);
    }
    return r;
}
} // namespace

TEST_P(worldpasses, hiddenregiongoesonetwothenvisible)
{
    setintvar("zpass", 0);
    build(wallworld());
    wallregions r = findwallregions(*this);
    ASSERT_TRUE(r.p && r.c);
    place(BEFOREWALL, NORTH);
    // Frame by frame: P and its child C, whose parent's state decides.
    const int expect[][2] = { { 0, 0 }, { 1, 1 }, { 2, 3 }, { 2, 3 } };
    for(int f = 0; f < 4; f++)
    {
        frame();
        EXPECT_EQ(r.p->occluded, expect[f][0]) << "frame " << f;
        EXPECT_EQ(r.c->occluded, expect[f][1]) << "frame " << f;
    }
    EXPECT_NE(r.p->query, nullptr);
    EXPECT_EQ(r.c->query, nullptr);
    // Seen from beyond: the box query of this frame shows P, the next frame draws both.
    place(BEYOND, SOUTH);
    frame();
    EXPECT_EQ(r.p->occluded, 2);
    frame();
    EXPECT_EQ(r.p->occluded, 0);
    EXPECT_EQ(r.c->occluded, 0);
    EXPECT_GE(visibletris, r.p->tris + r.c->tris);
    frame();
    EXPECT_EQ(r.p->occluded, 0);
    EXPECT_EQ(r.c->occluded, 0);
}

TEST_P(worldpasses, depthfirstresolvesboxqueriesinthesameframe)
{
    build(wallworld());
    wallregions r = findwallregions(*this);
    ASSERT_TRUE(r.p && r.c);
    place(BEFOREWALL, NORTH);
    frame();
    EXPECT_EQ(r.p->occluded, 0);
    // Hidden by last frame's query, and its box hidden after the depth pass.
    frame();
    EXPECT_EQ(r.p->occluded, 2);
    frame();
    EXPECT_EQ(r.p->occluded, 2);
    EXPECT_EQ(r.c->occluded, 2);
    // The first frame that sees it draws it.
    place(BEYOND, SOUTH);
    frame();
    EXPECT_EQ(r.p->occluded, 0);
    EXPECT_EQ(r.c->occluded, 0);
}

TEST_P(worldpasses, cameranearregionneverqueriesit)
{
    build(wallworld());
    wallregions r = findwallregions(*this);
    ASSERT_TRUE(r.p);
    // 3 units before P's region it is queried; within 2, far from its centre, never.
    place(vec3(1088, 1021, 640), NORTH);
    frame();
    EXPECT_NE(r.p->query, nullptr);
    place(vec3(1088, 1022.5f, 640), NORTH);
    for(int f = 0; f < 3; f++)
    {
        frame();
        EXPECT_EQ(r.p->query, nullptr);
        EXPECT_EQ(r.p->occluded, 0);
    }
}

TEST_P(worldpasses, oqfragszeroissuesnoquery)
{
    setintvar("oqfrags", 0);
    build(wallworld());
    place(BEFOREWALL, NORTH);
    for(int f = 0; f < 3; f++)
    {
        frame();
        EXPECT_EQ(numqueries(), 0);
        for(vertexarray *va : allarrays)
        {
            EXPECT_EQ(va->query, nullptr);
            if(va->numbatches && va->viewclass < VFC_OUTSIDE) { EXPECT_EQ(va->occluded, 0); }
        }
    }
}

TEST_P(worldpasses, stalequerycountsasvisible)
{
    setintvar("zpass", 0);
    build(wallworld());
    wallregions r = findwallregions(*this);
    ASSERT_TRUE(r.p);
    ASSERT_TRUE(!r.p->parent || r.p->parent->occluded < 2);
    place(BEFOREWALL, NORTH);
    for(int f = 0; f < 3; f++) frame();
    ASSERT_EQ(r.p->occluded, 2);
    ASSERT_NE(r.p->query, nullptr);
    // The entry went to someone else: its result says nothing about P.
    int other = 0;
    r.p->query->owner = &other;
    frame();
    EXPECT_EQ(r.p->occluded, 0);
    ASSERT_NE(r.p->query, nullptr);
    EXPECT_EQ(r.p->query->owner, r.p);
    // Its own query (of its geometry) hides it again.
    frame();
    EXPECT_EQ(r.p->occluded, 1);
}

TEST_P(worldpasses, recordsbeyondthequerylimitstilldraw)
{
    // 2112 records of one small cube each, all in view.
    regions.set(32, 1, 64);
    std::string t = "world 11; ";
    for(int i = 0; i < 64; i++)
        for(int j = 0; j < 33; j++)
            t += "node " + std::to_string(32 * i + 12) + " 1500 " + std::to_string(32 * j + 12) + " 4 solid; ";
    build(t);
    int withbatches = 0;
    for(vertexarray *va : allarrays) if(va->numbatches) withbatches++;
    ASSERT_GT(withbatches, int(MAXQUERIES));
    place(vec3(1024, 100, 544), NORTH);
    for(int f = 0; f < 2; f++)
    {
        frame();
        EXPECT_EQ(numqueries(), int(MAXQUERIES));
        int unqueried = 0, tris = 0;
        for(vertexarray *va = visiblelist; va; va = va->next)
        {
            if(!va->numbatches || va->query) continue;
            unqueried++;
            tris += va->tris;
            EXPECT_EQ(va->occluded, 0);
        }
        EXPECT_GE(unqueried, withbatches - int(MAXQUERIES));
        EXPECT_GE(visibletris, tris);
    }
}

TEST_P(worldpasses, backstageonlywhenbackalphaexists)
{
    // Camera inside the front-alpha box A: all its faces are seen from behind.
    // The back stage, which runs only when some record in view (B, off to
    // the side) has back alpha, writes their depth but colours only back-alpha
    // sets; the front stage culls them.
    struct row { int slotb; bool backstage; };
    const row rows[] = { { 3, true }, { 2, false } };
    for(const row &w : rows)
    {
        build("world 10; node 512 512 512 64 solid mat alpha texall 2; node 640 768 512 64 solid mat alpha texall " +
              std::to_string(w.slotb));
        place(vec3(544, 544, 544), NORTH);
        frame();
        int mid = GLWINDOWSIZE / 2;
        EXPECT_EQ(readpixel(mid, mid), uint(CLEARCOLOR)) << "slot " << w.slotb;
        float d = depthat(mid, mid);
        if(w.backstage) { EXPECT_LT(d, 1.0f); }
        else { EXPECT_EQ(d, 1.0f); }
        GLint cull = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &cull);
        EXPECT_EQ(cull, GL_BACK);
    }
}

TEST_P(worldpasses, alphaoffoggedrecordsandwaterfading)
{
    build("world 10; node 512 768 512 64 solid mat alpha texall 2");
    place(vec3(544, 400, 544), NORTH);
    int mid = GLWINDOWSIZE / 2;
    frame();
    EXPECT_NE(readpixel(mid, mid), uint(CLEARCOLOR));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[3]);
    // A water view with fading keeps the alpha channel closed after the pass.
    waterfading = true;
    frame();
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_FALSE(mask[3]);
    EXPECT_TRUE(mask[0]);
    waterfading = false;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Wholly in the fog: no alpha faces at all.
    setintvar("fog", 200);
    frame();
    EXPECT_EQ(readpixel(mid, mid), uint(CLEARCOLOR));
    EXPECT_EQ(depthat(mid, mid), 1.0f);
}

// The caustics strength: below 1 the fixed-function path leaves them out;
// at 1 they darken the wall there, folded into the lightmap pass or, without
// spare units, as a pass of their own; the shaders draw any strength.
TEST_P(worldpasses, causticsstrength)
{
    build("world 10; node 448 640 448 64 solid texall 1");
    place(vec3(480, 400, 480), NORTH);
    auto drawn = [&](float caustics) {
        frame(caustics);
        return screen();
    };
    std::vector<uchar> plain = drawn(0);
    EXPECT_NE(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2), uint(CLEARCOLOR));
    if(GetParam() == RENDER_FIXED)
    {
        EXPECT_EQ(drawn(0.5f), plain);
        EXPECT_NE(drawn(1), plain);
        glcapabilities saved = glcaps;
        glcaps.crossbar = glcaps.combine4 = false;
        EXPECT_NE(drawn(1), plain);
        glcaps = saved;
    }
    else if(findshader("caustic")) { EXPECT_NE(drawn(0.5f), plain); }
    // A pattern of zero scale turns them off.
    setintvar("causticscale", 0);
    EXPECT_EQ(drawn(1), plain);
    setintvar("causticscale", 50);
    EXPECT_EQ(drawn(0), plain);
}

// Glow the fixed-function units cannot take (two units: none spare) is added
// by a pass of its own, only while glowpass is on.
using fixedpasses = worldpasses;
TEST_P(fixedpasses, glowwithoutaspareunit)
{
    evalint("texture 0 textures/notexture.png; texture g textures/notexture.png");
    build("world 10; node 448 640 448 64 solid texall 4");
    place(vec3(480, 400, 480), NORTH);
    int saved = maxtmus;
    maxtmus = 2;
    setintvar("glowpass", 0);
    frame();
    std::vector<uchar> plain = screen();
    setintvar("glowpass", 1);
    frame();
    std::vector<uchar> glowing = screen();
    maxtmus = saved;
    ASSERT_EQ(plain.size(), glowing.size());
    int brighter = 0, darker = 0;
    for(size_t i = 0; i < plain.size(); i++)
    {
        if(glowing[i] > plain[i]) brighter++;
        if(glowing[i] < plain[i]) darker++;
    }
    EXPECT_GT(brighter, 0);
    EXPECT_EQ(darker, 0);
}

// Three blocks wholly beyond the fog and a near one low in the view, drawn
// first: every fogged record is drawn by the fog pass in the fog colour, on
// every render path (a shader path must bind its fog shader, not draw with
// the slot shader the near block left bound: here one without fog, in green).
using fogpasses = worldpasses;
TEST_P(fogpasses, foggedrecordstakethefogcolour)
{
    if(GetParam() != RENDER_FIXED)
    {
        shaderdef *green = defineshader(SHADER_GLSL, "fogtestgreen", "void main(void)\n{\n    gl_Position = ftransform();\n}\n",
                                        "void main(void)\n{\n    gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0);\n}\n");
        ASSERT_NE(green, nullptr);
        slotat(1, false).shader = green;
    }
    build("world 10; node 128 512 384 128 solid texall 1; node 384 512 384 128 solid texall 1; "
          "node 640 512 384 128 solid texall 1; node 448 128 320 64 solid texall 1");
    setintvar("fog", 200);
    setintvar("fogcolour", 0x336699);
    setfogstate(0, 0, 1);
    place(vec3(448, 0, 448), NORTH);
    frame();
    int fogged = 0;
    for(vertexarray *va : allarrays)
        if(va->numbatches && va->viewclass == VFC_FOGGED) fogged++;
    EXPECT_GE(fogged, 3);
    // The blocks' centres, then every pixel of their band: fog colour or the clear colour.
    for(int x : { 16, 32, 48 }) EXPECT_EQ(readpixel(x, GLWINDOWSIZE / 2), 0x336699u) << x;
    std::vector<uchar> px = screen();
    // The near block is drawn as usual, below the band of the fogged ones.
    int near = 0;
    for(size_t i = 0; i < 4 * 20 * GLWINDOWSIZE; i += 4)
    {
        uint c = uint(px[i]) << 16 | uint(px[i + 1]) << 8 | px[i + 2];
        if(c != uint(CLEARCOLOR) && c != 0x336699u) near++;
    }
    EXPECT_GT(near, 0);
    int drawn = 0;
    for(size_t i = 4 * 24 * GLWINDOWSIZE; i < 4 * 40 * GLWINDOWSIZE; i += 4)
    {
        uint c = uint(px[i]) << 16 | uint(px[i + 1]) << 8 | px[i + 2];
        if(c == uint(CLEARCOLOR)) continue;
        drawn++;
        EXPECT_EQ(c, 0x336699u) << "pixel " << i / 4;
        if(c != 0x336699u) break;
    }
    EXPECT_GT(drawn, 0);
    setintvar("fogcolour", 0x8099B3);
}

static std::string pathname(const ::testing::TestParamInfo<int> &p)
{
    const char *names[] = { "fixed", "assembly", "shaders", "assemblyglsl" };
    return names[p.param];
}
// With no lightmap texture yet, the lightmap unit is bound to texture 0 all
// the same: a dark texture left on the unit by earlier drawing never shows
// as the world's light. The fixed-function path leaves a unit without
// texture out, so the face shows as it does flat lit.
TEST_P(worldpasses, nolightmaptexturestillbindsthelightmapunit)
{
    build("world 10; node 448 640 448 64 solid texall 1");
    place(vec3(480, 400, 480), NORTH);
    frame();
    uint flat = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
    cleanuplightmaps();
    ASSERT_EQ(lightmaptextures.length(), 0);
    uint stale = 0;
    glGenTextures(1, &stale);
    const uchar black[3] = { 0, 0, 0 };
    glActiveTextureARB_(GL_TEXTURE1_ARB);
    filltexture(stale, 1, 1, black, 0, 0, GL_RGB, GL_TEXTURE_2D);
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    frame();
    uint unlit = readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
    glDeleteTextures(1, &stale);
    restorelightmaps();
    EXPECT_NE(unlit, uint(CLEARCOLOR));
    if(GetParam() == RENDER_FIXED)
    {
        EXPECT_NE(flat, 0u);
        EXPECT_EQ(unlit, flat);
    }
}

// A light's frame against the same frame without it: the red channel grows
// by more than 8 on over 20 pixels and falls on none.
static void expectbrightened(const std::vector<uchar> &plain, const std::vector<uchar> &lit)
{
    ASSERT_EQ(plain.size(), lit.size());
    int brighter = 0, darker = 0;
    for(size_t i = 0; i < plain.size(); i += 4)
    {
        if(lit[i] > plain[i] + 8) brighter++;
        if(lit[i] + 8 < plain[i]) darker++;
    }
    EXPECT_GT(brighter, 20);
    EXPECT_EQ(darker, 0);
}

// A dynamic light beside a wall brightens it: on the shader paths through
// the world shader's light variant. The fog must be set as a frame sets it:
// GL's own fog range ends at 1, and the shaders' fog would swallow the wall.
using lightpasses = worldpasses;
TEST_P(lightpasses, dynamiclightbrightenswall)
{
    build("world 10; node 448 640 448 64 solid");
    place(vec3(480, 400, 480), NORTH);
    setfogstate(0, 0, 1);
    int savedmillis = gamemillis;
    gamemillis = 1000;
    dynlights.shrink(0);
    tickdynlights();
    frame();
    std::vector<uchar> plain = screen();
    adddynamiclight(vec3(480, 620, 480), 60, vec3(2, 2, 2), 100000, 0, 0, 0, vec3(0, 0, 0), nullptr);
    tickdynlights();
    frame();
    EXPECT_GT(finddynlights(), 0);
    expectbrightened(plain, screen());
    dynlights.shrink(0);
    closedynlights.shrink(0);
    gamemillis = savedmillis;
}

// A dynamic light beside a wall brightens it through the fixed-function
// light pass, with and without its scissor.
TEST_P(fixedpasses, dynamiclightbrightenswall)
{
    build("world 10; node 448 640 448 64 solid");
    place(vec3(480, 400, 480), NORTH);
    int savedmillis = gamemillis, savedscissor = ffdlscissor;
    gamemillis = 1000;
    dynlights.shrink(0);
    tickdynlights();
    frame();
    std::vector<uchar> plain = screen();
    adddynamiclight(vec3(480, 620, 480), 60, vec3(2, 2, 2), 100000, 0, 0, 0, vec3(0, 0, 0), nullptr);
    tickdynlights();
    for(int scissor : { 1, 0 })
    {
        SCOPED_TRACE(scissor);
        ffdlscissor = scissor;
        frame();
        EXPECT_GT(finddynlights(), 0);
        expectbrightened(plain, screen());
    }
    dynlights.shrink(0);
    closedynlights.shrink(0);
    ffdlscissor = savedscissor;
    gamemillis = savedmillis;
}

INSTANTIATE_TEST_SUITE_P(paths, worldpasses, ::testing::Values(int(RENDER_FIXED), int(RENDER_GLSL)), pathname);
INSTANTIATE_TEST_SUITE_P(paths, lightpasses, ::testing::Values(int(RENDER_GLSL), int(RENDER_ASMGLSL)), pathname);
INSTANTIATE_TEST_SUITE_P(path, fixedpasses, ::testing::Values(int(RENDER_FIXED)), pathname);
INSTANTIATE_TEST_SUITE_P(paths, fogpasses, ::testing::Values(int(RENDER_FIXED), int(RENDER_GLSL), int(RENDER_ASMGLSL)),
                         pathname);
