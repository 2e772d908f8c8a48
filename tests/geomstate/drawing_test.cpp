// The render state drawn for real on the fixed-function path: a record's
// quad through setgeomvertexpointers and drawworldtris, coloured by the
// diffuse texture, the lightmap, the colour scale and the folded caustics.
#include "geomfixture.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"

#include <cstdlib>

namespace
{
// Draws one quad over the whole window with one-texel textures, so the centre pixel is a single
// product of constants that can be worked out by hand. SetUp makes the textures, the buffers and a
// bare GL state; draw binds them to the units named in the render state, draws and returns the
// centre pixel; nearcolour compares it with the expected channels. A test must run setupgeomunits
// before draw, because draw takes its unit numbers from the state.
struct drawing : geomstatetest
{
    GLuint buffers[2] = {};
    GLuint textures[4] = {}; // diffuse, lightmap, two caustics frames
    gltexture frames[2];
    vertexarray va;

    // Nearest filtering matters: GL's default minifying filter wants mipmaps, and with only level
    // 0 uploaded the texture would be incomplete and not applied.
    static GLuint greytexture(GLuint id, uchar r, uchar g, uchar b)
    {
        uchar px[4] = { r, g, b, 255 };
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        return id;
    }

    void SetUp() override
    {
        geomstatetest::SetUp();
        // A skip or a failed assertion returns only from the base SetUp, so it has to be tested
        // here before any GL call.
        if(IsSkipped() || HasFatalFailure()) return;
        startpath(true);
        // Without a glow pass setupgeomunits assigns no glow unit, so nothing is added to the
        // expected colours.
        glowpass = 0;
        glGenTextures(4, textures);
        greytexture(textures[0], 200, 100, 50);
        greytexture(textures[1], 100, 100, 100);
        greytexture(textures[2], 255, 255, 255);
        greytexture(textures[3], 0, 0, 0);
        frames[0].id = textures[2];
        frames[1].id = textures[3];
        glBindTexture(GL_TEXTURE_2D, 0);

        // A quad over the whole window in the fixed-function vertex layout.
        fixedworldvertex verts[4] = {};
        const float corners[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
        for(int i = 0; i < 4; i++)
        {
            verts[i].pos = vec3(corners[i][0], corners[i][1], 0);
            // Maps window corners to texture coordinates: -1 becomes 0 and 1 becomes 1.
            verts[i].u = verts[i].lmu = (corners[i][0] + 1) / 2;
            verts[i].v = verts[i].lmv = (corners[i][1] + 1) / 2;
        }
        ushort indices[6] = { 0, 1, 2, 0, 2, 3 };
        glGenBuffersARB_(2, buffers);
        glBindBufferARB_(GL_ARRAY_BUFFER_ARB, buffers[0]);
        glBufferDataARB_(GL_ARRAY_BUFFER_ARB, sizeof(verts), verts, GL_STATIC_DRAW_ARB);
        glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
        glBufferDataARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(indices), indices, GL_STATIC_DRAW_ARB);
        va.vertbuffer = buffers[0];
        va.indexbuffer = buffers[1];

        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_FOG);
        glDisable(GL_BLEND);
        pushidentitymatrices();
        glEnableClientState(GL_VERTEX_ARRAY);
    }

    void TearDown() override
    {
        // Still zero when SetUp returned early; popping then would have no matching push.
        if(buffers[0])
        {
            // Undone in the reverse order of SetUp. The vertex array is client state, which
            // glPopAttrib does not restore.
            glDisableClientState(GL_VERTEX_ARRAY);
            popmatrices();
            glPopAttrib();
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, 0);
            glBindBufferARB_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
            glDeleteBuffersARB_(2, buffers);
            glDeleteTextures(4, textures);
        }
        cleanupcaustics();
        geomstatetest::TearDown();
    }

    // Binds the diffuse texture and the lightmap as the batches would, then draws.
    uint draw(geomstate &state)
    {
        selectgeomunit(state.lightmapunit, false);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        selectgeomunit(state.diffuseunit, false);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        setgeomvertexpointers(state, PASS_LIGHTMAP, &va);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Six indices, which refer to vertices 0 to 3.
        drawworldtris(6, 0, 0, 3);
        return readpixel(GLWINDOWSIZE / 2, GLWINDOWSIZE / 2);
    }
};

::testing::AssertionResult nearcolour(uint got, int r, int g, int b)
{
    // The pixel is packed as 0xRRGGBB with an empty top byte, as red is taken without a mask. A
    // difference of 3 per channel is allowed for rounding.
    int have[3] = { int(got >> 16), int((got >> 8) & 0xFF), int(got & 0xFF) }, want[3] = { r, g, b };
    for(int i = 0; i < 3; i++)
    {
        if(abs(have[i] - want[i]) > 3)
            return ::testing::AssertionFailure() << "got " << have[0] << "," << have[1] << "," << have[2]
                                                 << " want " << r << "," << g << "," << b;
    }
    return ::testing::AssertionSuccess();
}
}

TEST_F(drawing, lightmapandcolourscale)
{
    geomstate state;
    setupgeomunits(state, 0);
    // Diffuse times twice the lightmap: 100 / 255 * 2 = 0.784.
    EXPECT_TRUE(nearcolour(draw(state), 157, 78, 39));
    slot s;
    vslot scaled(&s, -1), plain(&s, -1);
    scaled.colorscale = vec3(1, 0.5f, 0.5f);
    changecolorscale(state, PASS_LIGHTMAP, scaled);
    // The scale reaches GL as the current colour. Halving green and blue turns 157,78,39 into
    // 157,39,20.
    glColor4fv(state.color);
    EXPECT_TRUE(nearcolour(draw(state), 157, 39, 20));
    // An unscaled variant after a scaled one must bring the first colour back, which shows that no
    // scale is left behind.
    changecolorscale(state, PASS_LIGHTMAP, plain);
    glColor4fv(state.color);
    EXPECT_TRUE(nearcolour(draw(state), 157, 78, 39));
    cleanupgeomunits(state);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(drawing, causticsfolded)
{
    // These pointers lead into the fixture, so they hold only while this test's object lives.
    causticframes[0] = &frames[0]; // white
    causticframes[1] = &frames[1]; // black
    causticmillis = 75;
    gamemillis = 30; // 40% of the way from frame 0 to frame 1
    geomstate state;
    // At 30 / 75 = 0.4 the blend is 0.6 * white + 0.4 * black = 0.6, so 157,78,39 becomes
    // 94,47,24.
    setupgeomunits(state, 1);
    ASSERT_EQ(state.causticsunit, 0);
    EXPECT_TRUE(nearcolour(draw(state), 94, 47, 24));
    // A colour scale multiplies the caustics in their second unit.
    slot s;
    vslot scaled(&s, -1);
    // Only red is halved: 94 becomes 47, while green and blue keep their values.
    scaled.colorscale = vec3(0.5f, 1, 1);
    changecolorscale(state, PASS_LIGHTMAP, scaled);
    glColor4fv(state.color);
    EXPECT_TRUE(nearcolour(draw(state), 47, 47, 24));
    cleanupgeomunits(state);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
