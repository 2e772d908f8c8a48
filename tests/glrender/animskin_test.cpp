// Skins of animated models in a real GL context: the model shader a skin's
// features choose, the parameters and colour its binding sets, and the GL
// state a batch of model renders leaves behind.
#include "glwindow.h"
#include "engine/platform/platform.h"
#include "tests/model/testanim.h"

#include <unistd.h>

namespace
{
// The model switches, put back after each test.
struct modelswitches : ::testing::Test
{
    int saved[5] = { lightmodels, envmapmodels, glowmodels, bumpmodels, fullbrightmodels };
    int savedmillis = gamemillis;
    void TearDown() override
    {
        lightmodels = saved[0];
        envmapmodels = saved[1];
        glowmodels = saved[2];
        bumpmodels = saved[3];
        fullbrightmodels = saved[4];
        gamemillis = savedmillis;
    }
};
using animskin = modelswitches;

void expectparam(const globalparam &p, float x, float y, float z, float w)
{
    EXPECT_NEAR(p.values[0], x, 1e-5f);
    EXPECT_NEAR(p.values[1], y, 1e-5f);
    EXPECT_NEAR(p.values[2], z, 1e-5f);
    EXPECT_NEAR(p.values[3], w, 1e-5f);
}
}

TEST_F(animskin, shaderchoice)
{
    NEEDGL();
    if(startmodelgl(-1) == RENDER_FIXED) GTEST_SKIP() << "no shader path";
    gltexture normalmap, masks;
    struct
    {
        bool envmap, masked;
        int lightmodels;
        float fullbright, spec;
        int glowmodels;
        bool normalmap;
        int bumpmodels;
        const char *name;
    } cases[] = {
        { true, true, 1, 0, 1, 1, false, 1, "envmapmodel" },
        { true, false, 1, 0, 1, 1, false, 1, "envmapmodel" },
        { true, false, 1, 0, 0, 1, true, 1, "bumpenvmapnospecmodel" },
        { true, true, 1, 0, 0, 1, true, 1, "bumpenvmapmodel" },
        { true, true, 1, 1, 1, 1, false, 1, "envmapnospecmodel" },   // full bright is not lit
        { true, true, 0, 0, 1, 1, false, 1, "envmapnospecmodel" },
        { false, true, 1, 0, 0, 1, false, 1, "masksmodel" },
        { false, true, 1, 0, 0, 0, true, 1, "bumpmasksmodel" },
        { false, true, 0, 0, 1, 1, false, 1, "masksnospecmodel" },
        { false, true, 1, 2, 1, 1, true, 1, "bumpmasksnospecmodel" },
        { false, true, 0, 0, 1, 0, false, 1, "nospecmodel" },
        { false, false, 1, 0, 1, 1, false, 1, "stdmodel" },
        { false, false, 1, 0, 1, 1, true, 1, "bumpmodel" },
        { false, false, 1, 0, 1, 1, true, 0, "stdmodel" },          // bump mapping switched off
        { false, false, 1, 0, 0.005f, 1, false, 1, "nospecmodel" },
        { false, false, 1, 0, 0.01f, 1, false, 1, "stdmodel" },
        { false, false, 1, 0, 0.005f, 1, true, 1, "bumpnospecmodel" },
        { false, false, 1, 1, 1, 1, false, 1, "nospecmodel" },
    };
    for(auto &c : cases)
    {
        skin s;
        lightmodels = c.lightmodels;
        glowmodels = c.glowmodels;
        bumpmodels = c.bumpmodels;
        s.fullbright = c.fullbright;
        s.spec = c.spec;
        s.normalmap = c.normalmap ? &normalmap : nullptr;
        shaderdef *chosen = selectmodelshader(s, c.envmap, c.masked);
        ASSERT_NE(chosen, nullptr) << c.name;
        EXPECT_STREQ(chosen->name, c.name);
    }
    // An explicit shader stays whatever the settings.
    skin s;
    s.shader = claimshader("notexturemodel");
    ASSERT_NE(s.shader, nullptr);
    EXPECT_EQ(selectmodelshader(s, true, true), s.shader);
}

// Binding a default skin on a shader path: the light scale and mask scale
// parameters, the brightness floor of full-bright renders, and a glow pulse.
TEST_F(animskin, bindingparameters)
{
    NEEDGL();
    if(startmodelgl(-1) == RENDER_FIXED) GTEST_SKIP() << "no shader path";
    testanimmodel m("bound");
    animmodel::part *p = m.addpart();
    skin &s = p->skins[0];
    partanimstate as;
    m.beginbatch();
    modelstate.lightcolour = vec3(1, 1, 1);
    bindskin(s, *p->meshes->meshes[0], as);
    // The default ambient share 0.3: 2 turned to the light, 1.3 grazed, 0.6 turned away.
    expectparam(pixelparams[2], 0.7f, 1, 1.3f, 0);
    expectparam(vertexparams[2], 0.7f, 1, 1.3f, 0);
    expectparam(pixelparams[4], 0.5f, 1.5f, 16, 4);
    // The not-found masks never choose a masks shader.
    ASSERT_NE(claimshader("stdmodel"), nullptr);
    EXPECT_EQ(curshader, claimshader("stdmodel")->detail);

    fullbrightmodels = 150;
    as.cur.anim = ANIM_FULLBRIGHT;
    bindskin(s, *p->meshes->meshes[0], as);
    // A floor of 1.5 makes the whole share ambient: 2 all round.
    expectparam(pixelparams[2], 0, 1, 2, 0);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_NEAR(colour[0], 1.5f, 1e-5f);
    EXPECT_NEAR(colour[2], 1.5f, 1e-5f);
    EXPECT_NEAR(colour[3], 1, 1e-5f);

    // The pulse term runs from 0 mid-period to glowdelta at both ends.
    as.cur.anim = 0;
    s.glowdelta = 1;
    s.glowpulse = 0.001f;
    struct { int millis; float glow; } pulses[] = { { 0, 4 }, { 250, 3.5f }, { 500, 3 }, { 1000, 4 }, { 1750, 3.5f } };
    for(auto &c : pulses)
    {
        gamemillis = c.millis;
        bindskin(s, *p->meshes->meshes[0], as);
        EXPECT_NEAR(pixelparams[4].values[1], c.glow * 0.5f, 1e-4f) << c.millis;
    }
    s.glowpulse = 0;
    bindskin(s, *p->meshes->meshes[0], as);
    EXPECT_NEAR(pixelparams[4].values[1], 1.5f, 1e-5f);
    m.endbatch();
}

TEST_F(animskin, alphatest)
{
    NEEDGL();
    startmodelgl(-1);
    testanimmodel m("alpha");
    animmodel::part *p = m.addpart();
    gltexture alphatex, plaintex;
    alphatex.type = TEX_ALPHA;
    skin &s = p->skins[0];
    partanimstate as;
    m.beginbatch();
    s.tex = &alphatex;
    bindskin(s, *p->meshes->meshes[0], as);
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    float ref = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &ref);
    EXPECT_NEAR(ref, 0.9f, 1e-3f);
    s.alphatest = 0;
    bindskin(s, *p->meshes->meshes[0], as);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    s.alphatest = 0.5f;
    s.tex = &plaintex;
    bindskin(s, *p->meshes->meshes[0], as);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    m.endbatch();
}

namespace
{
// The GL state model batches switch: enables, texture units and arrays.
std::vector<int> glstate()
{
    std::vector<int> state;
    for(GLenum cap : { GL_BLEND, GL_ALPHA_TEST, GL_CULL_FACE, GL_LIGHTING, GL_NORMALIZE, GL_RESCALE_NORMAL,
                       GL_POLYGON_OFFSET_FILL, GL_DEPTH_TEST, GL_VERTEX_ARRAY, GL_NORMAL_ARRAY })
        state.push_back(glIsEnabled(cap));
    GLint v = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &v);
    state.push_back(v);
    glGetIntegerv(GL_DEPTH_FUNC, &v);
    state.push_back(v);
    glGetIntegerv(GL_DEPTH_WRITEMASK, &v);
    state.push_back(v);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    state.insert(state.end(), mask, mask + 4);
    for(int unit = 0; unit < std::min(maxtmus, 4); unit++)
    {
        glActiveTextureARB_(GL_TEXTURE0_ARB + unit);
        for(GLenum cap : { GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R })
            state.push_back(glIsEnabled(cap));
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
        state.push_back(v);
    }
    glActiveTextureARB_(GL_TEXTURE0_ARB);
    return state;
}
}

// A batch of renders that switches on blending, alpha tests, glow, an
// environment map, face culling off, lighting, a depth offset and a
// translucent pass leaves GL as it found it, on both kinds of path.
TEST_F(animskin, batchrestoresglstate)
{
    NEEDGL();
    for(int shadersval : { 0, -1 })
    {
        int path = startmodelgl(shadersval);
        SCOPED_TRACE(path);
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        testanimmodel m("batch");
        m.depthoffset = true;
        testmeshgroup *group = new testmeshgroup("batch", 1, {}, 4);
        group->bindskins = true;
        animmodel::part *p = m.addpart(group);
        gltexture alphatex, masks;
        alphatex.type = TEX_ALPHA;
        p->skins[0].tex = &alphatex;
        p->skins[1].masks = &masks;
        p->skins[1].envmapmax = 1;
        p->skins[1].cullface = false;
        p->skins[2].fullbright = 1;
        p->skins[3].masks = &masks;
        std::vector<int> before = glstate();
        modelstate.lightsetup = false;
        m.beginbatch();
        for(float transparency : { 1.0f, 0.5f })
            for(int anim : { 0, int(ANIM_FULLBRIGHT), int(ANIM_NOSKIN) })
                m.render(anim, 0, 0, vec3(0, 0, 0), 0, 0, nullptr, nullptr, vec3(1, 0.5f, 0.5f), vec3(0, 0, 1),
                         transparency);
        m.endbatch();
        EXPECT_EQ(group->drawn.size(), 9u);
        // Light 0 is set up once and kept for later batches; lighting itself is off again.
        glDisable(GL_LIGHT0);
        EXPECT_EQ(glstate(), before);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Masks known only as a "<stub>" become the masks a fixed-function combiner
// reads, with the skin's glow baked in; other masks stay.
TEST_F(animskin, warmshadersreplacesstubmasks)
{
    NEEDGL();
    startmodelgl(-1);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    gltexture *stub = texturebyname("<stub>packages/textures/notexture.png", 0, true, false);
    ASSERT_NE(stub, notexture);
    ASSERT_TRUE(stub->type & TEX_STUB);
    testanimmodel m("warmed");
    animmodel::part *p = m.addpart(new testmeshgroup("warmed", 1, {}, 2));
    p->skins[0].masks = stub;
    m.warmshaders();
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_NE(p->skins[0].masks, nullptr);
    EXPECT_STREQ(p->skins[0].masks->name, "<ffmask:1.50,0.00>packages/textures/notexture.png");
    EXPECT_EQ(p->skins[1].masks, notexture);
    EXPECT_EQ(p->skins[0].shader, nullptr);
}
