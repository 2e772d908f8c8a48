// Depth effects in a world: the ranges of the fireballs that cut into the
// floor (nearest four, sorted), the parameters a soft draw gets for each
// storage, and a frame without fireballs.
#include "viewworld.h"
#include "engine/effects/effects.h"
#include "engine/effects/particlesimpl.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/script/script.h"

#include <SDL.h>
#include <cmath>

extern SDL_Surface *screensurface;

namespace
{
// A floor block x 0..128, y 0..64, top at z 64.
const char *const FLOOR = "world 10; node 0 0 0 64 solid; node 64 0 0 64 solid";
const vec3 EYE(64, -100, 74);

struct depthfxworld : viewworld
{
    std::vector<fireballparticle> balls;
    int oldfilter = 1, oldscissor = depthfxscissor;
    SDL_Surface *oldsurface = screensurface;
    void SetUp() override
    {
        viewworld::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        // The targets fit the window (a rectangle texture follows its size).
        if(!screensurface) screensurface = SDL_GetVideoSurface();
        build(FLOOR);
        place(EYE, 0, 0);
        setupview();
        setintvar("depthfxscissor", 2);
        // Detection may have turned filtering off; per-range storage needs it.
        oldfilter = depthfxfilter;
        setintvar("depthfxfilter", 1);
    }
    void TearDown() override
    {
        fireballlist(0).setsize(0);
        fireballlist(1).setsize(0);
        setintvar("fpdepthfx", 0);
        setintvar("debugdepthfx", 0);
        setintvar("depthfxfilter", oldfilter);
        setintvar("depthfxscissor", oldscissor);
        freedepthfx();
        screensurface = oldsurface;
        viewworld::TearDown();
    }
    // Fireballs of radius 10 (size 8) resting on the floor's top at these y.
    void addballs(const std::vector<float> &ys, float z = 64)
    {
        balls.clear();
        balls.reserve(ys.size());
        for(float y : ys)
        {
            fireballparticle p;
            p.o = vec3(64, y, z);
            p.size = 8;
            balls.push_back(p);
        }
        for(const fireballparticle &p : balls) fireballlist(0).add(&p);
    }
    // The eye depth of the point of the ball nearest the eye.
    static float nearestdepth(const fireballparticle &p)
    {
        vec3 d = EYE - p.o;
        return (p.o + d * (10 / d.magnitude())).y - EYE.y;
    }
    static const float *params(int kind, int slot)
    {
        return (kind == SHPARAM_VERTEX ? vertexparams : pixelparams)[slot].values;
    }
};

void expectparams(const float *got, float x, float y, float z, float w)
{
    EXPECT_NEAR(got[0], x, 1e-5f);
    EXPECT_NEAR(got[1], y, 1e-4f);
    EXPECT_NEAR(got[2], z, 1e-3f);
    EXPECT_NEAR(got[3], w, 1e-5f);
}
}

TEST_F(depthfxworld, nearestfourrangessorted)
{
    addballs({ 10, 50, 20, 40, 30 });
    drawdepthfx();
    ASSERT_EQ(depthfxcount, 4);
    const int order[4] = { 0, 2, 4, 3 };
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(depthfxowners[i], &balls[order[i]]) << i;
        EXPECT_NEAR(depthfxranges[i], nearestdepth(balls[order[i]]), 0.01f) << i;
    }
    EXPECT_FALSE(depthfxrendertarget().emptybox());
    ASSERT_TRUE(binddepthfx());

    // Per-range storage: the owner's channel and offset; the dropped fifth
    // and the soft particles have no range.
    setdepthfxparams(16, 0.5f, true, &balls[2]);
    expectparams(params(SHPARAM_PIXEL, 5), 1 / 16.0f, -(depthfxranges[1] - 1) / 16, 0, 0.5f);
    expectparams(params(SHPARAM_VERTEX, 5), 1 / 16.0f, -(depthfxranges[1] - 1) / 16, 0, 0.5f);
    expectparams(params(SHPARAM_PIXEL, 6), 0, 64 / 16.0f, 0, 0);
    setdepthfxparams(16, 0.25f, true, &balls[1]);
    expectparams(params(SHPARAM_PIXEL, 5), 0, -1, 0, 0.25f);
    expectparams(params(SHPARAM_PIXEL, 6), 0, 0, 0, 0);
    setdepthfxparams(8, 0, true, nullptr);
    expectparams(params(SHPARAM_PIXEL, 5), 0, -1, 0, 0);
}

TEST_F(depthfxworld, onlyballscuttingintogeometry)
{
    // One in open air above the floor, one behind the camera, one touching.
    addballs({ 30, 30, -200 });
    balls[0].o.z = 120;
    drawdepthfx();
    ASSERT_EQ(depthfxcount, 1);
    EXPECT_EQ(depthfxowners[0], &balls[1]);
}

TEST_F(depthfxworld, storagechoosesparams)
{
    addballs({ 20 });
    // Float storage: one range for everything. Detection leaves float
    // textures to the systems it knows them on; Mesa has them.
    bool floattex = glcaps.floattex;
    glcaps.floattex = true;
    setintvar("fpdepthfx", 1);
    drawdepthfx();
    glcaps.floattex = floattex;
    ASSERT_EQ(depthfxcount, 1);
    EXPECT_EQ(depthfxrendertarget().colourformat, GLenum(GL_RGB16F_ARB));
    ASSERT_TRUE(binddepthfx());
    setdepthfxparams(depthfxpartblend, 0, true, nullptr);
    expectparams(params(SHPARAM_PIXEL, 5), 1 / 8.0f, 0, 512, 0);
    setdepthfxparams(16, 0.5f, false, &balls[0]);
    expectparams(params(SHPARAM_PIXEL, 5), 0, -1, 0, 0.5f);
    // Emulated precision: the depth spread over three channels.
    setintvar("fpdepthfx", 0);
    setintvar("depthfxfilter", 0);
    drawdepthfx();
    ASSERT_TRUE(binddepthfx());
    setdepthfxparams(16, 1, true, nullptr);
    expectparams(params(SHPARAM_PIXEL, 5), 1 / 16.0f, 0, 0, 1);
    expectparams(params(SHPARAM_PIXEL, 6), 256, 1, 1 / 256.0f, 0);
    setintvar("depthfxfilter", 1);
}

TEST_F(depthfxworld, nothingwithoutfireballs)
{
    drawdepthfx();
    EXPECT_EQ(depthfxcount, 0);
    EXPECT_TRUE(depthfxrendertarget().emptybox());
    EXPECT_FALSE(binddepthfx());
    // While a water view draws, soft drawing is off even with ranges.
    addballs({ 20 });
    drawdepthfx();
    ASSERT_TRUE(binddepthfx());
    inreflection = true;
    EXPECT_FALSE(binddepthfx());
    inreflection = false;
}

// A real explosion half sunk into the floor, seen from above: with depth
// effects it fades where it meets the floor, without them it is cut hard,
// so it shows less light in all.
TEST_F(depthfxworld, explosionSoftAgainstTheFloor)
{
    place(vec3(64, 32, 110), 0, -90);
    int savedmillis = gamemillis;
    gamemillis = 5000;
    gamemodelsdrawn = false;
    initparticles();
    clearparticles();
    addfireball(vec3(64, 32, 64), 12, PART_EXPLOSION, 100000, 0xFFFFFF, 12);
    long light[2] = {};
    for(int soft : { 1, 0 })
    {
        setintvar("depthfx", soft);
        frame();
        drawdepthfx();
        setupview();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The shaders fog by distance whatever GL_FOG says: fog far away.
        glFogf(GL_FOG_START, 100000);
        glFogf(GL_FOG_END, 200000);
        drawparticles(true);
        std::vector<uchar> px(GLWINDOWSIZE * GLWINDOWSIZE * 4);
        glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        for(size_t i = 0; i < px.size(); i += 4) light[soft] += px[i] + px[i + 1] + px[i + 2];
        if(soft)
        {
            EXPECT_GT(depthfxcount, 0);
        }
    }
    endview();
    clearparticles();
    setintvar("depthfx", 1);
    gamemillis = savedmillis;
    EXPECT_GT(light[1], 0);
    EXPECT_LT(light[1] * 10, light[0] * 9) << light[1] << " against " << light[0];
}
