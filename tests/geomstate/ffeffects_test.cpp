// Colour scale, glow and environment maps of slot variants on the
// fixed-function path: what the spare units apply in the lightmap pass and
// what they leave to the glow and environment-map passes.
#include "geomfixture.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"

namespace
{
// A slot with a diffuse texture (with or without alpha), optionally a glow
// map and an environment map, and one variant of it.
struct testslot
{
    slot s;
    vslot vs;
    gltexture diffuse, glow, envmap;
    testslot(bool withglow, bool withenvmap, int diffusebpp = 3) : vs(&s, -1)
    {
        diffuse.bpp = diffusebpp;
        diffuse.id = maketesttexture(GL_TEXTURE_2D);
        glow.id = maketesttexture(GL_TEXTURE_2D);
        envmap.id = maketesttexture(GL_TEXTURE_CUBE_MAP_ARB);
        add(TEX_DIFFUSE, &diffuse);
        if(withglow) add(TEX_GLOW, &glow);
        if(withenvmap) add(TEX_ENVMAP, &envmap);
    }
    ~testslot()
    {
        GLuint ids[3] = { diffuse.id, glow.id, envmap.id };
        glDeleteTextures(3, ids);
    }
    void add(int type, gltexture *t)
    {
        slottex &e = s.textures.add();
        e.type = type;
        e.texture = t;
        s.texmask |= 1 << type;
    }
};

struct ffeffects : geomstatetest
{
    void SetUp() override
    {
        geomstatetest::SetUp();
        if(IsSkipped() || HasFatalFailure()) return;
        startpath(true);
        glowpass = 1;
        nolights = 0;
    }
};

float alphaof() { float c[4]; currentcolor(c); return c[3]; }
}

TEST_F(ffeffects, envmapinlightmappass)
{
    testslot t(true, true);
    t.vs.envscale = vec3(0.2f, 0.2f, 0.2f);
    geomstate state;
    setupgeomunits(state, 0);
    ASSERT_EQ(state.glowunit, 2);
    changeenvmap(state, PASS_LIGHTMAP, t.s, t.vs, nullptr);
    // Equal scales blend the reflection in the glow unit by the colour's alpha.
    EXPECT_EQ(state.skipped & SKIP_ENVMAP, 0);
    EXPECT_EQ(t.vs.skipmask & SKIP_ENVMAP, 0);
    EXPECT_FLOAT_EQ(state.envscale.x, 0.2f);
    EXPECT_FLOAT_EQ(state.color[3], 0.2f);
    EXPECT_FLOAT_EQ(alphaof(), 0.2f);
    EXPECT_TRUE(state.glowactive);
    EXPECT_TRUE(unitenabled(2, GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_TRUE(unitenabled(2, GL_TEXTURE_GEN_R));
    EXPECT_FALSE(unitenabled(2, GL_TEXTURE_2D));
    EXPECT_EQ(GLuint(unitbinding(2, GL_TEXTURE_BINDING_CUBE_MAP_ARB)), t.envmap.id);
    EXPECT_EQ(texunitcache(2).rgb[0], GL_INTERPOLATE_ARB);
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    // The glow unit reflects now: the slot's glow map waits for the glow pass.
    EXPECT_EQ(state.skipped & SKIP_GLOW, SKIP_GLOW);
    EXPECT_EQ(t.vs.skipmask & SKIP_GLOW, SKIP_GLOW);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0_ARB + state.diffuseunit));

    // A glow map after it takes the unit back for 2D textures.
    testslot g(true, false);
    changeglow(state, PASS_LIGHTMAP, g.s, g.vs);
    EXPECT_EQ(state.envscale.x, 0);
    EXPECT_TRUE(state.glowactive);
    EXPECT_FALSE(unitenabled(2, GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_FALSE(unitenabled(2, GL_TEXTURE_GEN_R));
    EXPECT_TRUE(unitenabled(2, GL_TEXTURE_2D));
    EXPECT_EQ(GLuint(unitbinding(2, GL_TEXTURE_BINDING_2D)), g.glow.id);
    EXPECT_EQ(texunitcache(2).rgb[0], GL_ADD);
    EXPECT_EQ(g.vs.skipmask, 0);
    cleanupgeomunits(state);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ffeffects, envmapdeferred)
{
    struct envcase
    {
        const char *what;
        vec3 scale;
        float caustics;
    };
    const envcase cases[] = {
        { "channels differ", vec3(0.2f, 0.4f, 0.2f), 0 },
        { "no reflection", vec3(0, 0, 0), 0 },
        { "caustics hold the colour", vec3(0.2f, 0.2f, 0.2f), 1 },
    };
    for(const envcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        testslot t(false, true);
        t.vs.envscale = c.scale;
        geomstate state;
        setupgeomunits(state, c.caustics);
        ASSERT_GE(state.glowunit, 0);
        EXPECT_EQ(state.causticsunit, c.caustics >= 1 ? 0 : -1);
        changeenvmap(state, PASS_LIGHTMAP, t.s, t.vs, nullptr);
        EXPECT_EQ(state.skipped, SKIP_ENVMAP);
        EXPECT_EQ(t.vs.skipmask, SKIP_ENVMAP);
        EXPECT_EQ(state.envscale.x, 0);
        EXPECT_FALSE(state.glowactive);
        EXPECT_FALSE(unitenabled(state.glowunit, GL_TEXTURE_CUBE_MAP_ARB));
        cleanupgeomunits(state);
    }
}

TEST_F(ffeffects, envmappass)
{
    testslot plain(false, true), masked(false, true, 4);
    plain.vs.envscale = vec3(0.2f, 0.4f, 0.2f);
    masked.vs.envscale = vec3(0.2f, 0.4f, 0.2f);
    for(int blendcolor = 0; blendcolor < 2; blendcolor++)
    {
        SCOPED_TRACE(blendcolor ? "blend colour" : "no blend colour");
        // The blend-colour branch needs the GL's blend colour: without it the
        // second round would only repeat the first.
        if(blendcolor)
        {
            ASSERT_TRUE(savedcaps.blendcolor);
        }
        glcaps.blendcolor = blendcolor != 0;
        geomstate state;
        glEnable(GL_BLEND);
        beginenvpass(state);
        EXPECT_EQ(state.glowunit, 0);
        EXPECT_EQ(state.diffuseunit, 1);
        EXPECT_TRUE(unitenabled(0, GL_TEXTURE_CUBE_MAP_ARB));
        EXPECT_TRUE(unitenabled(0, GL_TEXTURE_GEN_S));
        changeenvmap(state, PASS_ENVMAP, plain.s, plain.vs, nullptr);
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        if(glcaps.blendcolor)
        {
            // Each channel by its own scale.
            EXPECT_EQ(src, GL_CONSTANT_COLOR_EXT);
            EXPECT_EQ(dst, GL_ONE_MINUS_CONSTANT_COLOR_EXT);
            float bc[4];
            glGetFloatv(GL_BLEND_COLOR_EXT, bc);
            EXPECT_FLOAT_EQ(bc[1], 0.4f);
            EXPECT_FLOAT_EQ(bc[3], 1);
            EXPECT_FLOAT_EQ(state.envscale.y, 0.4f);
        }
        else
        {
            // One alpha midway between the smallest and largest scale.
            EXPECT_EQ(src, GL_SRC_ALPHA);
            EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
            EXPECT_FLOAT_EQ(alphaof(), 0.3f);
            EXPECT_FLOAT_EQ(state.envscale.y, 0.3f);
        }
        EXPECT_EQ(GLuint(unitbinding(0, GL_TEXTURE_BINDING_CUBE_MAP_ARB)), plain.envmap.id);
        EXPECT_FALSE(state.specmask);
        EXPECT_FALSE(unitenabled(1, GL_TEXTURE_2D));

        // A diffuse texture with alpha masks the reflection and cannot use the blend colour.
        changeenvmap(state, PASS_ENVMAP, masked.s, masked.vs, nullptr);
        EXPECT_TRUE(state.specmask);
        EXPECT_TRUE(unitenabled(1, GL_TEXTURE_2D));
        glGetIntegerv(GL_BLEND_SRC, &src);
        EXPECT_EQ(src, GL_SRC_ALPHA);
        EXPECT_FLOAT_EQ(alphaof(), 0.3f);
        EXPECT_EQ(GLuint(unitbinding(0, GL_TEXTURE_BINDING_CUBE_MAP_ARB)), masked.envmap.id);

        // A set that uses the slot's own map binds nothing; another id binds that map.
        texbatch es = {};
        drawbatch b;
        b.es = &es;
        es.envmap = 1;
        changeenvmap(state, PASS_ENVMAP, masked.s, masked.vs, &b);
        EXPECT_EQ(GLuint(unitbinding(0, GL_TEXTURE_BINDING_CUBE_MAP_ARB)), masked.envmap.id);
        es.envmap = 0;
        changeenvmap(state, PASS_ENVMAP, masked.s, masked.vs, &b);
        EXPECT_EQ(unitbinding(0, GL_TEXTURE_BINDING_CUBE_MAP_ARB), 0);
        EXPECT_EQ(state.textures[0], 0u);

        endenvpass(state);
        EXPECT_FALSE(unitenabled(0, GL_TEXTURE_CUBE_MAP_ARB));
        EXPECT_FALSE(unitenabled(0, GL_TEXTURE_GEN_S));
        EXPECT_TRUE(unitenabled(0, GL_TEXTURE_2D));
        EXPECT_FALSE(unitenabled(1, GL_TEXTURE_2D));
        EXPECT_FALSE(clientarrayenabled(1, GL_TEXTURE_COORD_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        glDisable(GL_BLEND);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(ffeffects, colourscaleandglow)
{
    struct glowcase
    {
        const char *what;
        vec3 colorscale, glowcolor;
        bool combine3, combine4;
        bool deferred;
        int glowfunc, glowmode;
    };
    const glowcase cases[] = {
        { "white glow", vec3(1, 1, 1), vec3(1, 1, 1), false, false, false, GL_ADD, GL_COMBINE_ARB },
        { "coloured glow by combine3", vec3(1, 1, 1), vec3(1, 0.5f, 0), true, false, false, GL_MODULATE_ADD_ATI, GL_COMBINE_ARB },
        { "coloured glow by combine4", vec3(1, 1, 1), vec3(1, 0.5f, 0), false, true, false, GL_ADD, GL_COMBINE4_NV },
        { "coloured glow without combiners", vec3(1, 1, 1), vec3(1, 0.5f, 0), false, false, true, 0, 0 },
        // The primary colour cannot carry the colour scale and the glow colour at once.
        { "coloured diffuse and glow", vec3(1, 0.5f, 0.5f), vec3(0, 1, 0), true, true, true, 0, 0 },
        { "coloured diffuse, white glow", vec3(1, 0.5f, 0.5f), vec3(1, 1, 1), true, true, false, GL_ADD, GL_COMBINE_ARB },
    };
    for(const glowcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        glcaps.combine3 = c.combine3;
        glcaps.combine4 = c.combine4;
        testslot t(true, false);
        t.vs.colorscale = c.colorscale;
        t.vs.glowcolor = c.glowcolor;
        geomstate state;
        setupgeomunits(state, 0);
        ASSERT_EQ(state.glowunit, 2);
        if(state.colorscale != t.vs.colorscale)
        {
            changecolorscale(state, PASS_LIGHTMAP, t.vs);
            // The diffuse unit multiplies by the colour, which is the scale.
            const texunitstate &d = texunitcache(state.diffuseunit);
            EXPECT_EQ(d.rgb[0], GL_MODULATE);
            EXPECT_EQ(d.rgb[1], GL_PRIMARY_COLOR_ARB);
            EXPECT_EQ(d.rgb[2], GL_TEXTURE);
            EXPECT_EQ(d.alpha[0], GL_MODULATE); // "Ca * Ta" stays
            EXPECT_FLOAT_EQ(state.color[1], 0.5f);
        }
        changeglow(state, PASS_LIGHTMAP, t.s, t.vs);
        EXPECT_EQ(state.skipped, c.deferred ? SKIP_GLOW : 0);
        EXPECT_EQ(t.vs.skipmask, c.deferred ? SKIP_GLOW : 0);
        EXPECT_EQ(state.glowactive, !c.deferred);
        EXPECT_EQ(unitenabled(2, GL_TEXTURE_2D), !c.deferred);
        if(!c.deferred)
        {
            EXPECT_EQ(texunitcache(2).rgb[0], c.glowfunc);
            EXPECT_EQ(texunitcache(2).mode, c.glowmode);
            EXPECT_EQ(GLuint(unitbinding(2, GL_TEXTURE_BINDING_2D)), t.glow.id);
            EXPECT_TRUE(state.glowcolor == c.glowcolor);
            float col[4];
            currentcolor(col);
            if(c.glowcolor != vec3(1, 1, 1)) { EXPECT_FLOAT_EQ(col[1], c.glowcolor.y); }
        }
        cleanupgeomunits(state);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(ffeffects, colourscaleafterglow)
{
    glcaps.combine3 = true;
    testslot glowing(true, false), scaled(false, false), plain(false, false);
    glowing.vs.glowcolor = vec3(0, 0, 1);
    scaled.vs.colorscale = vec3(0.5f, 1, 1);
    geomstate state;
    setupgeomunits(state, 0);
    changeglow(state, PASS_LIGHTMAP, glowing.s, glowing.vs);
    ASSERT_TRUE(state.glowactive);
    // The colour now carries a scale: the coloured glow is switched off and must be worked out again.
    changecolorscale(state, PASS_LIGHTMAP, scaled.vs);
    EXPECT_FALSE(state.glowactive);
    EXPECT_EQ(state.glowcolor.x, -1);
    EXPECT_FALSE(unitenabled(2, GL_TEXTURE_2D));
    // Back to white: the diffuse unit replaces again.
    changecolorscale(state, PASS_LIGHTMAP, plain.vs);
    EXPECT_EQ(texunitcache(state.diffuseunit).rgb[0], GL_REPLACE);
    EXPECT_TRUE(state.colorscale == vec3(1, 1, 1));
    cleanupgeomunits(state);

    // With the caustics units the scale goes into the second caustics unit.
    geomstate caustic;
    setupgeomunits(caustic, 1);
    ASSERT_EQ(caustic.causticsunit, 0);
    changecolorscale(caustic, PASS_LIGHTMAP, scaled.vs);
    EXPECT_EQ(texunitcache(1).rgb[0], GL_MODULATE);
    EXPECT_EQ(texunitcache(1).rgb[1], GL_PRIMARY_COLOR_ARB);
    EXPECT_EQ(texunitcache(caustic.diffuseunit).rgb[0], GL_MODULATE); // "P * T" untouched
    changecolorscale(caustic, PASS_LIGHTMAP, plain.vs);
    EXPECT_EQ(texunitcache(1).rgb[0], GL_REPLACE);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0_ARB + caustic.diffuseunit));
    cleanupgeomunits(caustic);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ffeffects, pulsingglow)
{
    testslot t(true, false);
    t.vs.glowcolor = vec3(1, 0, 0);
    t.vs.pulseglowcolor = vec3(0, 0, 1);
    t.vs.pulseglowspeed = 0.001f;
    struct pulsecase
    {
        int millis;
        float k; // share of the pulse colour
    };
    const pulsecase cases[] = { { 3000, 1 }, { 3500, 0 }, { 3250, 0.5f }, { 3900, 0.8f }, { 4000, 1 } };
    for(const pulsecase &c : cases)
    {
        SCOPED_TRACE(c.millis);
        gamemillis = c.millis;
        geomstate state;
        state.glowunit = 0; // as the glow pass sets it
        state.glowcolor = vec3(-1, -1, -1);
        changeglow(state, PASS_GLOW, t.s, t.vs);
        float col[4];
        currentcolor(col);
        EXPECT_NEAR(col[0], 1 - c.k, 1e-4f);
        EXPECT_NEAR(col[2], c.k, 1e-4f);
        EXPECT_NEAR(state.glowcolor.z, c.k, 1e-4f);
        EXPECT_EQ(GLuint(unitbinding(0, GL_TEXTURE_BINDING_2D)), t.glow.id);
        // The same colour again sends nothing.
        glColor4f(0, 1, 0, 1);
        changeglow(state, PASS_GLOW, t.s, t.vs);
        currentcolor(col);
        EXPECT_EQ(col[1], 1);
    }
}
