// The caustics animation: frame and blend over time, when the images load,
// and the two texture units (combiners on the fixed-function path, the
// "caustic" shader's parameters on the GLSL path).
#include "geomfixture.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/render/passesimpl.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

namespace
{
struct causticcase
{
    int millis, period;
    int frame;
    float blend;
};

struct causticstest : geomstatetest
{
    void SetUp() override
    {
        geomstatetest::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        cleanupcaustics();
        causticsrequested = false;
    }
    void TearDown() override
    {
        cleanupcaustics();
        causticsrequested = false;
        geomstatetest::TearDown();
    }
};
}

TEST(caustics, frameandblend)
{
    int saved = causticmillis;
    const causticcase cases[] = {
        { 2400, 75, 0, 0 },           // 2400 / 75 = 32: the cycle starts again
        { 2437, 75, 0, 37 / 75.0f },
        { 2475, 75, 1, 0 },
        { 31 * 75 + 74, 75, 31, 74 / 75.0f },
        { 0, 75, 0, 0 },
        { 1000, 100, 10, 0 },
        { 1999, 1000, 1, 0.999f },
        { 5000, 0, 0, 0 },            // no period: the first frame, still
    };
    for(const causticcase &c : cases)
    {
        SCOPED_TRACE(c.millis);
        causticmillis = c.period;
        int frame = -1;
        float blend = -1;
        causticsframe(c.millis, frame, blend);
        EXPECT_EQ(frame, c.frame);
        EXPECT_FLOAT_EQ(blend, c.blend);
    }
    causticmillis = saved;
}

TEST_F(causticstest, loadonlywhenwanted)
{
    startpath(true);
    // Off: water asks, nothing loads, but the request is kept.
    setintvar("caustics", 0);
    readcaustics(true);
    EXPECT_TRUE(causticsrequested);
    EXPECT_EQ(causticframes[0], nullptr);
    // Switched on later: the water seen before loads them.
    setintvar("caustics", 1);
    ASSERT_NE(causticframes[0], nullptr);
    for(gltexture *t : causticframes)
    {
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t, notexture);
        EXPECT_NE(t->id, 0u);
        EXPECT_EQ(t->xs, 128);
    }
    EXPECT_EQ(causticframes[31], findtexture("<grey><mad:0.6,0.4>packages/caustics/caust31.png"));
    // Released with the world's GL objects, loaded again on the next request.
    cleanupcaustics();
    EXPECT_EQ(causticframes[0], nullptr);
    EXPECT_TRUE(causticsrequested);

    // Without water, switching them on loads nothing.
    causticsrequested = false;
    setintvar("caustics", 0);
    setintvar("caustics", 1);
    EXPECT_EQ(causticframes[0], nullptr);
    readcaustics(false);
    EXPECT_EQ(causticframes[0], nullptr);
    readcaustics(true);
    EXPECT_NE(causticframes[0], nullptr);
}

// A new environment-map size prepares the material surfaces again: the
// water of the world asks for its caustics.
TEST_F(causticstest, envmapsizepreparesthewater)
{
    startpath(true);
    int saved = envmapsize;
    vertexarray *va = newvarecord();
    va->matstore = new matsurface[1]();
    va->matstore[0].material = MAT_WATER;
    va->matsurfcount = 1;
    setintvar("envmapsize", saved == 6 ? 7 : 6);
    EXPECT_TRUE(causticsrequested);
    EXPECT_NE(causticframes[0], nullptr);
    freevertexarray(va, false);
    setintvar("envmapsize", saved);
}

TEST_F(causticstest, fixedfunctionunits)
{
    startpath(true);
    causticmillis = 75;
    causticscale = 50;
    gamemillis = 31 * 75 + 30; // frame 31 blends into frame 0
    // The separate pass: the units mix the frames by the colour's alpha.
    setcausticunits(0, 1, nullptr);
    ASSERT_NE(causticframes[0], nullptr);
    EXPECT_TRUE(causticsrequested);
    EXPECT_EQ(GLuint(unitbinding(0, GL_TEXTURE_BINDING_2D)), causticframes[31]->id);
    EXPECT_EQ(GLuint(unitbinding(1, GL_TEXTURE_BINDING_2D)), causticframes[0]->id);
    float c[4];
    currentcolor(c);
    EXPECT_FLOAT_EQ(c[3], 30 / 75.0f);
    EXPECT_EQ(texunitcache(0).rgb[0], GL_REPLACE);
    EXPECT_EQ(texunitcache(1).rgb[0], GL_INTERPOLATE_ARB);
    EXPECT_EQ(texunitcache(1).rgb[3], GL_PRIMARY_COLOR_ARB);
    for(int unit = 0; unit < 2; unit++)
    {
        // World positions map to the pattern: 0.011 per unit across, 0.0066 up, at scale 50 doubled.
        selectgeomunit(unit, false);
        float s[4], t[4];
        glGetTexGenfv(GL_S, GL_OBJECT_PLANE, s);
        glGetTexGenfv(GL_T, GL_OBJECT_PLANE, t);
        EXPECT_FLOAT_EQ(s[0], 0.022f);
        EXPECT_FLOAT_EQ(s[1], 0);
        EXPECT_FLOAT_EQ(s[2], 0.0132f);
        EXPECT_FLOAT_EQ(t[1], 0.022f);
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    }
    selectgeomunit(0, false);

    // Folded into the lightmap pass: the first unit mixes both frames, the blend goes into the state's colour.
    geomstate state;
    glColor4f(1, 1, 1, 1);
    gamemillis = 2437;
    setcausticunits(0, 1, &state);
    EXPECT_FLOAT_EQ(state.color[3], 37 / 75.0f);
    currentcolor(c);
    EXPECT_EQ(c[3], 1); // the pass sends the colour itself
    const texunitstate &u0 = texunitcache(0);
    EXPECT_EQ(u0.rgb[0], GL_INTERPOLATE_ARB);
    EXPECT_EQ(u0.rgb[1], GL_TEXTURE1_ARB);
    EXPECT_EQ(u0.rgb[2], GL_TEXTURE0_ARB);
    EXPECT_EQ(texunitcache(1).rgb[0], GL_REPLACE);
    EXPECT_EQ(GLuint(unitbinding(0, GL_TEXTURE_BINDING_2D)), causticframes[0]->id);
    EXPECT_EQ(GLuint(unitbinding(1, GL_TEXTURE_BINDING_2D)), causticframes[1]->id);
    state.causticsunit = 0;
    state.lightmapunit = -1;
    state.diffuseunit = 2;
    cleanupgeomunits(state);
    EXPECT_FALSE(unitenabled(1, GL_TEXTURE_GEN_S));
    EXPECT_FALSE(unitenabled(1, GL_TEXTURE_2D));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(causticstest, shaderunits)
{
    startpath(false);
    execshaderconfig();
    readcaustics(true);
    ASSERT_NE(causticframes[0], nullptr);
    EXPECT_EQ(causticframes[0], findtexture("<grey><mad:-0.6,0.6>packages/caustics/caust00.png"));
    shaderdef *shader = findshader("caustic");
    ASSERT_NE(shader, nullptr);
    causticmillis = 75;
    gamemillis = 2437;
    setcausticunits(0, 0.5f, nullptr);
    EXPECT_EQ(curshader, shader->detail);
    float b = 37 / 75.0f;
    EXPECT_FLOAT_EQ(pixelparams[0].values[0], (1 - b) * 0.5f);
    EXPECT_FLOAT_EQ(pixelparams[0].values[1], b * 0.5f);
    EXPECT_FLOAT_EQ(pixelparams[0].values[2], 0.5f);
    EXPECT_FLOAT_EQ(vertexparams[1].values[1], 0.022f);
    // The uniform itself holds the value.
    GLint loc = glGetUniformLocation(shader->detail->program, "frameoffset");
    ASSERT_GE(loc, 0);
    float sent[4];
    glGetUniformfv(shader->detail->program, loc, sent);
    EXPECT_FLOAT_EQ(sent[1], b * 0.5f);
    // No texture generation on the shader paths.
    EXPECT_FALSE(unitenabled(0, GL_TEXTURE_GEN_S));
    EXPECT_EQ(GLuint(unitbinding(1, GL_TEXTURE_BINDING_2D)), causticframes[1]->id);
    selectgeomunit(1, false);
    glDisable(GL_TEXTURE_2D);
    selectgeomunit(0, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(causticstest, shaderpathwithoutshader)
{
    // A configuration without the caustics shader: the units are still set, nothing else is bound.
    startpath(false);
    if(findshader("caustic")) GTEST_SKIP() << "the shader configuration already ran in this process";
    shaderdef *before = curshader;
    gamemillis = 100;
    setcausticunits(0, 1, nullptr);
    EXPECT_EQ(curshader, before);
    EXPECT_NE(causticframes[0], nullptr);
    selectgeomunit(1, false);
    glDisable(GL_TEXTURE_2D);
    selectgeomunit(0, false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
