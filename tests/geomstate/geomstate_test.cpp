// The texture units a world pass sets up on each path, their tear-down, the
// vertex pointers per pass and the scrolling of texture coordinates.
#include "geomfixture.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"

#include <vector>

namespace
{
// Checks the world pass set-up from two sides: the unit numbers and cached values the code
// records, and what GL itself reports. Most tests start a path, set the globals that steer the
// choice, run setupgeomunits, apply vertex pointers or scrolling, and compare. cleanupgeomunits
// then has to leave plain texturing behind, since the next table row or path starts from there.
// One test draws a triangle to check the draw call and its counter.
struct unitcase
{
    const char *what;
    int nolights, maxtmus;
    bool crossbar, combine4;
    float caustics;
    int glowpass, alphalevel;
    // Expected unit numbers; -1 means the role gets no unit.
    int diffuse, lightmap, glow, causticsunit;
};
}

TEST_F(geomstatetest, fixedfunctionunits)
{
    startpath(true);
    // Read before the loop, which overwrites maxtmus with smaller limits.
    int units = maxtmus;
    // The rows pin down how units are shared out. Caustics take units 0 and 1 only at full
    // strength, with lightmaps on, at least four units, and crossbar or combine4. Diffuse and
    // lightmap then move from 0 and 1 to 2 and 3. Glow takes the next unit if one is left, so a
    // limit of 4 leaves none beside the caustics, while a limit of 3 drops the caustics and keeps
    // glow in unit 2.
    const unitcase cases[] = {
        { "plain", 0, units, true, true, 0, 1, 0, 0, 1, 2, -1 },
        { "caustics in the lightmap pass", 0, units, true, false, 1, 1, 0, 2, 3, 4, 0 },
        { "combine4 reads other units too", 0, units, false, true, 1, 1, 0, 2, 3, 4, 0 },
        { "caustics short of full strength", 0, units, true, true, 0.99f, 1, 0, 0, 1, 2, -1 },
        { "no unit reads another", 0, units, false, false, 1, 1, 0, 0, 1, 2, -1 },
        { "four units: no glow beside the caustics", 0, 4, true, true, 1, 1, 0, 2, 3, -1, 0 },
        { "three units: no caustics", 0, 3, true, true, 1, 1, 0, 0, 1, 2, -1 },
        { "two units", 0, 2, true, true, 1, 1, 0, 0, 1, -1, -1 },
        { "alpha faces keep the glow for later", 0, units, true, true, 0, 1, 1, 0, 1, -1, -1 },
        { "no glow pass", 0, units, true, true, 0, 0, 0, 0, 1, -1, -1 },
        { "no lightmaps: the diffuse unit alone", 1, units, true, true, 1, 1, 0, 0, -1, -1, -1 },
    };
    for(const unitcase &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row sets all of these inputs, so no row depends on what an earlier one left.
        nolights = c.nolights;
        maxtmus = c.maxtmus;
        glcaps.crossbar = c.crossbar;
        glcaps.combine4 = c.combine4;
        glowpass = c.glowpass;
        geomstate state;
        // Has to be set before setupgeomunits, which withholds the glow unit for alpha faces.
        state.alphalevel = c.alphalevel;
        setupgeomunits(state, c.caustics);
        EXPECT_EQ(state.diffuseunit, c.diffuse);
        EXPECT_EQ(state.lightmapunit, c.lightmap);
        EXPECT_EQ(state.glowunit, c.glow);
        EXPECT_EQ(state.causticsunit, c.causticsunit);
        EXPECT_TRUE(unitenabled(c.diffuse, GL_TEXTURE_2D));
        EXPECT_TRUE(clientarrayenabled(c.diffuse, GL_TEXTURE_COORD_ARRAY));
        if(c.lightmap >= 0)
        {
            EXPECT_TRUE(unitenabled(c.lightmap, GL_TEXTURE_2D));
            const texunitstate &lm = texunitcache(c.lightmap);
            EXPECT_EQ(lm.rgb[0], GL_MODULATE);
            EXPECT_EQ(lm.rgb[9], 2); // "x 2": lightmaps brighten up to twice
        }
        else
        {
            // This row asks for caustics and a glow pass as well, so the loop also shows that
            // nolights turns both off.
            for(int i = 1; i < maxtmus; i++) EXPECT_FALSE(unitenabled(i, GL_TEXTURE_2D)) << "unit " << i;
        }
        if(c.glow >= 0)
        {
            // The glow is added to the result of the units before it. Texturing is not expected
            // here yet, as changeglow switches it on once a slot has a glow map to apply.
            EXPECT_EQ(texunitcache(c.glow).rgb[0], GL_ADD);
            EXPECT_TRUE(clientarrayenabled(c.glow, GL_TEXTURE_COORD_ARRAY));
        }
        if(c.causticsunit >= 0)
        {
            EXPECT_TRUE(unitenabled(0, GL_TEXTURE_GEN_S));
            EXPECT_TRUE(unitenabled(1, GL_TEXTURE_GEN_T));
            // Unit 0 blends the two caustics frames; the diffuse unit then multiplies what comes
            // out of the caustics units instead of replacing it.
            EXPECT_EQ(texunitcache(0).rgb[0], GL_INTERPOLATE_ARB);
            EXPECT_EQ(texunitcache(c.diffuse).rgb[0], GL_MODULATE); // "P * T" over the caustics
        }
        cleanupgeomunits(state);
        // Back to plain texturing in unit 0 only.
        EXPECT_TRUE(unitenabled(0, GL_TEXTURE_2D));
        for(int i = 0; i < maxtmus; i++)
        {
            if(i)
            {
                EXPECT_FALSE(unitenabled(i, GL_TEXTURE_2D)) << "unit " << i;
                // GL_MODULATE is GL's default environment mode; a combiner left in a unit would
                // affect whoever enables that unit next.
                EXPECT_EQ(texunitcache(i).mode, GL_MODULATE) << "unit " << i;
            }
            EXPECT_FALSE(unitenabled(i, GL_TEXTURE_GEN_S)) << "unit " << i;
            EXPECT_FALSE(clientarrayenabled(i, GL_TEXTURE_COORD_ARRAY)) << "unit " << i;
        }
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        EXPECT_EQ(active, GL_TEXTURE0_ARB);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(geomstatetest, shaderpathparams)
{
    startpath(false);
    // 2500 ms should arrive in vertex parameter 6 as 2.5 seconds.
    gamemillis = 2500;
    geomstate state;
    // Full caustics strength is asked for on purpose: on this path it must still not claim any
    // units.
    setupgeomunits(state, 1);
    // No caustics units and no glow unit on the shader paths.
    EXPECT_EQ(state.causticsunit, -1);
    EXPECT_EQ(state.glowunit, -1);
    EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_TRUE(glIsEnabled(GL_COLOR_ARRAY));
    for(int i = 0; i < maxtmus; i++) EXPECT_TRUE(unitenabled(i, GL_TEXTURE_2D)) << "unit " << i;
    EXPECT_FLOAT_EQ(vertexparams[6].values[0], 2.5f);
    EXPECT_FLOAT_EQ(pixelparams[6].values[0], 2);
    EXPECT_FLOAT_EQ(pixelparams[6].values[3], 1);
    EXPECT_EQ(vertexparams[10].state, int(GLOBAL_UNSET));
    cleanupgeomunits(state);
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
    EXPECT_TRUE(unitenabled(0, GL_TEXTURE_2D));
    // Set-up enabled texturing in all units, so clean-up has to switch off each one above 0.
    for(int i = 1; i < maxtmus; i++) EXPECT_FALSE(unitenabled(i, GL_TEXTURE_2D)) << "unit " << i;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(geomstatetest, vertexpointers)
{
    for(int fixed = 1; fixed >= 0; fixed--)
    {
        SCOPED_TRACE(fixed ? "fixed function" : "shaders");
        startpath(fixed);
        // With buffer objects an array pointer is a byte offset into the buffer, which is what the
        // checks below compare.
        ASSERT_TRUE(usingbufferobjects());
        GLuint buffers[2];
        // The buffers get no data, because nothing is drawn here; only bindings and pointers are
        // read back.
        glGenBuffersARB_(2, buffers);
        vertexarray va;
        va.vertbuffer = buffers[0];
        va.indexbuffer = buffers[1];
        va.vertstore = 64; // the record's vertices start two vertices into the buffer
        geomstate state;
        glowpass = 1;
        setupgeomunits(state, 0);
        setgeomvertexpointers(state, PASS_LIGHTMAP, &va);
        EXPECT_EQ(state.vertbuffer, buffers[0]);
        GLint bound = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, &bound);
        EXPECT_EQ(GLuint(bound), buffers[1]);
        // Returns an array's pointer as a number. A unit of -1 is for arrays that belong to no
        // texture unit. The client's active unit is put back, as the test checks it further down.
        auto pointer = [](int unit, GLenum which)
        {
            GLint active = 0;
            glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &active);
            if(unit >= 0) glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
            void *p = nullptr;
            glGetPointerv(which, &p);
            glClientActiveTextureARB_(active);
            return uintptr_t(p);
        };
        auto type = [](int unit)
        {
            GLint active = 0, t = 0;
            glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &active);
            glClientActiveTextureARB_(GL_TEXTURE0_ARB + unit);
            glGetIntegerv(GL_TEXTURE_COORD_ARRAY_TYPE, &t);
            glClientActiveTextureARB_(active);
            return t;
        };
        // Each offset is the record's start, 64, plus the place within a 32-byte vertex: normal at
        // 12, diffuse coordinates at 16, lightmap coordinates at 24.
        EXPECT_EQ(pointer(-1, GL_VERTEX_ARRAY_POINTER), uintptr_t(64));
        EXPECT_EQ(pointer(state.diffuseunit, GL_TEXTURE_COORD_ARRAY_POINTER), uintptr_t(64 + 16));
        EXPECT_EQ(pointer(state.lightmapunit, GL_TEXTURE_COORD_ARRAY_POINTER), uintptr_t(64 + 24));
        // Two floats fill bytes 24 to 31 of the fixed-function vertex. Two shorts end at byte 28,
        // which is where the shader layout keeps its colour.
        EXPECT_EQ(type(state.lightmapunit), fixed ? GL_FLOAT : GL_SHORT);
        EXPECT_EQ(pointer(-1, GL_NORMAL_ARRAY_POINTER), uintptr_t(64 + 12));
        if(fixed)
        {
            ASSERT_EQ(state.glowunit, 2);
            // The glow map has no coordinates of its own and reads the diffuse ones.
            EXPECT_EQ(pointer(state.glowunit, GL_TEXTURE_COORD_ARRAY_POINTER), uintptr_t(64 + 16));
        }
        else EXPECT_EQ(pointer(-1, GL_COLOR_ARRAY_POINTER), uintptr_t(64 + 28));
        GLint client = 0;
        // Later texture coordinate calls go to the client's active unit, so it must be back on the
        // diffuse unit.
        glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &client);
        EXPECT_EQ(client, GLint(GL_TEXTURE0_ARB + state.diffuseunit));
        cleanupgeomunits(state);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        glDeleteBuffersARB_(2, buffers);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(geomstatetest, drawcallcount)
{
    startpath(true);
    GLuint buffers[2];
    glGenBuffersARB_(2, buffers);
    // Eight floats make up the 32-byte stride given to glVertexPointer; only the first three are
    // used as the position.
    float verts[3][8] = { { -1, -1, 0 }, { 1, -1, 0 }, { 0, 1, 0 } };
    ushort indices[3] = { 0, 1, 2 };
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, buffers[0]);
    glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof(verts), verts, GL_STATIC_DRAW_ARB);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
    glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(indices), indices, GL_STATIC_DRAW_ARB);
    // One white triangle over the middle of the window.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Without texturing or fog the pixel is exactly the current colour, white.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 1);
    pushidentitymatrices();
    glEnableClientState(GL_VERTEX_ARRAY);
    // A null pointer means offset 0 in the bound array buffer.
    glVertexPointer(3, GL_FLOAT, 32, nullptr);
    for(int range = 0; range < 2; range++)
    {
        // Draws once without and once with the range call. The function pointer is tested too, so
        // where it is missing the second round repeats the first.
        glcaps.drawrange = range != 0 && glDrawRangeElementsEXT_;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The counter is a running total, so only the difference counts.
        int before = framedrawcalls;
        drawworldtris(3, 0, 0, 2);
        EXPECT_EQ(framedrawcalls, before + 1);
        // Halfway up, the triangle spans x from -0.5 to 0.5, so the window's centre lies inside
        // it.
        EXPECT_EQ(readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2), 0xFFFFFFu) << "range " << range;
    }
    // The pushed attributes do not cover client arrays, so this one is switched off by hand.
    glDisableClientState(GL_VERTEX_ARRAY);
    popmatrices();
    glPopAttrib();
    glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glDeleteBuffersARB_(2, buffers);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace
{
struct scrollcase
{
    int rotation;
    float s, t; // translation at 1000 ms with scroll (0.001, 0.002)
};
}

TEST_F(geomstatetest, texturescroll)
{
    startpath(true);
    slot s;
    vslot vs(&s, -1);
    vs.scrollx = 0.001f;
    vs.scrolly = 0.002f;
    // Rotations mirror axes (2, 3, 4 reverse S; 1, 2, 5 reverse T), 1 and 3 swap them.
    const scrollcase cases[] = {
        { 0, 1, 2 }, { 1, 2, -1 }, { 2, -1, -2 }, { 3, -2, 1 }, { 4, -1, 2 }, { 5, 1, -2 },
    };
    gamemillis = 1000;
    // After 1000 ms the plain scroll is (1, 2). Rotation 1 swaps it to (2, 1) and reverses T,
    // giving (2, -1); rotation 3 swaps and reverses S, giving (-2, 1); rotation 2 reverses both
    // without a swap, giving (-1, -2).
    for(const scrollcase &c : cases)
    {
        SCOPED_TRACE(c.rotation);
        vs.rotation = c.rotation;
        geomstate state;
        setupgeomunits(state, 0);
        changetexgen(state, 0, s, vs);
        float m[16];
        unittexturematrix(state.diffuseunit, m);
        // In a column-major matrix elements 12 and 13 hold the translation in S and T.
        EXPECT_NEAR(m[12], c.s, 1e-4f);
        EXPECT_NEAR(m[13], c.t, 1e-4f);
        EXPECT_EQ(state.texgendim, 0);
        // A set that does not scroll loads the identity.
        changetexgen(state, 3, s, vs);
        unittexturematrix(state.diffuseunit, m);
        EXPECT_EQ(m[12], 0);
        EXPECT_EQ(m[13], 0);
        EXPECT_EQ(m[0], 1);
        EXPECT_EQ(state.texgendim, 3);
        cleanupgeomunits(state);
    }
}

TEST_F(geomstatetest, glowscrollswithdiffuse)
{
    startpath(true);
    slot s;
    vslot vs(&s, -1), still(&s, -1);
    vs.scrollx = 0.004f;
    // 500 ms at 0.004 per ms gives a shift of 2.
    gamemillis = 500;
    geomstate state;
    setupgeomunits(state, 0);
    ASSERT_EQ(state.glowunit, 2);
    changetexgen(state, 1, s, vs);
    EXPECT_FALSE(state.texgenglow);
    float m[16];
    unittexturematrix(state.glowunit, m);
    EXPECT_EQ(m[12], 0); // no glow texture yet: its matrix stays
    // A glow texture turned on later takes the same scroll, without a new dimension.
    state.glowactive = true;
    // Dimension and variant are the same as before, so only the glow flag tells changetexgen that
    // there is work to do.
    changetexgen(state, 1, s, vs);
    EXPECT_TRUE(state.texgenglow);
    unittexturematrix(state.glowunit, m);
    EXPECT_NEAR(m[12], 2, 1e-4f);
    unittexturematrix(state.diffuseunit, m);
    EXPECT_NEAR(m[12], 2, 1e-4f);
    // Another vslot without scroll: the translation goes.
    changetexgen(state, 1, s, still);
    EXPECT_EQ(state.texgenvslot, &still);
    unittexturematrix(state.diffuseunit, m);
    EXPECT_EQ(m[12], 0);
    unittexturematrix(state.glowunit, m);
    EXPECT_EQ(m[12], 0);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GLint(GL_TEXTURE0_ARB + state.diffuseunit));
    // The flag was set by hand, without a glow texture behind it, so it is taken back before the
    // clean-up.
    state.glowactive = false;
    cleanupgeomunits(state);
}

TEST_F(geomstatetest, shaderscroll)
{
    startpath(false);
    slot s;
    vslot vs(&s, -1);
    vs.rotation = 1;
    vs.scrollx = 0.001f;
    vs.scrolly = 0.003f;
    gamemillis = 2000;
    geomstate state;
    // No units are set up first: on this path the scroll goes into a shader parameter and not into
    // a unit's texture matrix.
    changetexgen(state, 2, s, vs);
    // After 2000 ms the scroll is (2, 6); rotation 1 swaps it to (6, 2) and reverses T, giving (6,
    // -2).
    EXPECT_NEAR(vertexparams[0].values[0], 6, 1e-4f);
    EXPECT_NEAR(vertexparams[0].values[1], -2, 1e-4f);
    EXPECT_EQ(state.texgendim, 2);
    // The same dimension again sends nothing new.
    setglobalparam("texgenscroll", SHPARAM_VERTEX, 0, 9, 9, 0, 0);
    changetexgen(state, 2, s, vs);
    // The 9 written from outside survives only if the second call left the parameter alone.
    EXPECT_EQ(vertexparams[0].values[0], 9);
}
