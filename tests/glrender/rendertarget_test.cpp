// Off-screen render targets: the size a request gets from the driver's limit
// and the window, the merged runs of marked tiles, the blur's texture and
// kernel, and what the scissor leaves undrawn.
#include "glwindow.h"
#include "engine/shader/shader.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/platform/platform.h"

#include <SDL.h>
#include <vector>

// Drives the render target code through its public calls and checks the state left in the target
// and the texels read back. The tile tests need no GL: they mark tiles or grow the box on a bare
// target and compare the results. The others share a fixture and a target subclass whose overrides
// switch features and count calls, and render it with rendertargetrender, often several times to
// see what survives between frames. The target sizes itself from the global screensurface and
// hwtexsize, so tests that replace these or rtsharefb put them back.
extern SDL_Surface *screensurface;

namespace
{
// A target that counts its draws and blurs and can decline to render.
struct testtarget : rendertarget
{
    // The overrides below return these switches, so a test can change one between two renders of
    // the same target.
    bool render = true, linear = true, proportional = false, swaps = false;
    int draws = 0, blurs = 0;
    // Red, so a drawn texel reads back as 0x0000FF: red is the first byte of RGBA and the lowest
    // of a little-endian uint.
    float colour[3] = { 1, 0, 0 };
    bool shouldrender() override { return render; }
    bool linearfilter() const override { return linear; }
    bool screenproportional() const override { return proportional; }
    bool swapsblur() const override { return swaps; }
    bool drawcontents() override
    {
        // Counted here, so a frame declined by shouldrender leaves the number unchanged.
        draws++;
        if(notextureshader) useshader(notextureshader);
        glDisable(GL_DEPTH_TEST);
        // With texturing off the quad shows the plain colour on the fixed pipeline too, where
        // there is no shader to select.
        glDisable(GL_TEXTURE_2D);
        glColor3fv(colour);
        drawscreenquad();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        return true;
    }
    void blur(int radius, float sigma) override
    {
        // Counts the call, then runs the real blur, so the kernel and the textures still change as
        // they would in use.
        blurs++;
        rendertarget::blur(radius, sigma);
    }
};

// The window size the targets see, without a real window of that size.
struct fakescreen
{
    SDL_Surface surface{}, *old;
    // The old pointer is taken before the body replaces it. The surface is a member, so the object
    // must outlive each render that reads the window size.
    fakescreen(int w, int h) : old(screensurface)
    {
        surface.w = w;
        surface.h = h;
        screensurface = &surface;
    }
    ~fakescreen() { screensurface = old; }
};

struct rendertargets : testing::Test
{
    int oldhw = 0;
    void SetUp() override
    {
        NEEDGL();
        // Fills the pointer only when it is null.
        if(!screensurface) screensurface = SDL_GetVideoSurface();
        oldhw = hwtexsize;
    }
    void TearDown() override { hwtexsize = oldhw; }
};

// Reads texwidth x texheight texels, so call it before a cleanup sets the size to 0. Texel (x, y)
// is at y * texwidth + x.
std::vector<uint> texturepixels(const rendertarget &t)
{
    std::vector<uint> px(size_t(t.texwidth) * t.texheight);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}
}

TEST(tileruns, merge)
{
    struct tilecase
    {
        const char *name;
        std::vector<int> marks; // c1, r1, c2, r2 per mark
        // Half-open, unlike the marks: the mark 4, 3, 9, 5 includes column 9 and row 5 and gives
        // the run 4, 3, 10, 6.
        std::vector<tilerun> runs;
    } cases[] = {
        { "one block", { 4, 3, 9, 5 }, { { 4, 3, 10, 6 } } },
        { "two runs in a row", { 0, 7, 1, 7, 5, 7, 6, 7 }, { { 0, 7, 2, 8 }, { 5, 7, 7, 8 } } },
        // The run takes its columns out of the wider row, which leaves two.
        { "run continues into a wider row", { 2, 0, 3, 1, 0, 2, 5, 2 }, { { 2, 0, 4, 3 }, { 0, 2, 2, 3 }, { 4, 2, 6, 3 } } },
        { "narrower row below ends the run", { 0, 0, 5, 0, 2, 1, 3, 1 }, { { 0, 0, 6, 1 }, { 2, 1, 4, 2 } } },
        { "full width to the top", { 0, 30, 31, 31 }, { { 0, 30, 32, 32 } } },
        { "clamped outside the grid", { -5, -2, 40, 0 }, { { 0, 0, 32, 1 } } },
    };
    for(const tilecase &c : cases)
    {
        SCOPED_TRACE(c.name);
        rendertarget t;
        for(size_t i = 0; i + 3 < c.marks.size(); i += 4) marktiles(t, c.marks[i], c.marks[i + 1], c.marks[i + 2], c.marks[i + 3]);
        std::vector<tilerun> got;
        tilerun r;
        // Carried from call to call: nexttilerun goes on from this row and takes the tiles of each
        // run out of blurtiles.
        int row = 0;
        while(nexttilerun(t.blurtiles, row, r)) got.push_back(r);
        ASSERT_EQ(got.size(), c.runs.size());
        for(size_t i = 0; i < got.size(); i++)
        {
            EXPECT_EQ(got[i].x0, c.runs[i].x0) << i;
            EXPECT_EQ(got[i].y0, c.runs[i].y0) << i;
            EXPECT_EQ(got[i].x1, c.runs[i].x1) << i;
            EXPECT_EQ(got[i].y1, c.runs[i].y1) << i;
        }
        // Every mark must be used up. The array has one row more than the grid, and that row must
        // be empty as well.
        for(int y = 0; y <= BLURTILES; y++) EXPECT_EQ(t.blurtiles[y], 0u) << "row " << y;
    }
}

TEST(tileruns, boxgrowsclamped)
{
    rendertarget t;
    EXPECT_TRUE(t.emptybox());
    // Clamped to -1 on the left; the second call is clamped to 1 on the right and only raises the
    // top, from 0.5 to 0.75.
    growscissorbox(t, -3, -0.5f, 0.25f, 0.5f);
    growscissorbox(t, 0, 0.25f, 2, 0.75f);
    EXPECT_FALSE(t.emptybox());
    EXPECT_FLOAT_EQ(t.scissorbox[0], -1);
    EXPECT_FLOAT_EQ(t.scissorbox[1], -0.5f);
    EXPECT_FLOAT_EQ(t.scissorbox[2], 1);
    EXPECT_FLOAT_EQ(t.scissorbox[3], 0.75f);
}

TEST_F(rendertargets, sizefromlimitandwindow)
{
    struct sizecase
    {
        const char *name;
        bool fbo, proportional;
        // With framebuffer objects 2048 is cut to the limit of 1024, though the window is 800 x
        // 600. Without them 1024 does not fit and becomes 512. The proportional target views 800 x
        // 512 of a 1024 x 512 texture.
        int hw, request, texw, texh, vieww, viewh;
    } cases[] = {
        { "driver limit", true, false, 1024, 2048, 1024, 1024, 1024, 1024 },
        { "halved to the window", false, false, 4096, 1024, 512, 512, 512, 512 },
        { "screen-proportional", false, true, 4096, 2048, 1024, 512, 800, 512 },
    };
    for(const sizecase &c : cases)
    {
        SCOPED_TRACE(c.name);
        startgl(-1, -1, c.fbo ? "" : "GL_EXT_framebuffer_object");
        ASSERT_EQ(glcaps.framebuffers, c.fbo);
        fakescreen screen(800, 600);
        hwtexsize = c.hw;
        testtarget t;
        // Declining to draw still sizes the target and creates its texture.
        t.render = false;
        t.proportional = c.proportional;
        rendertargetrender(t, c.request, c.request, 0, 0);
        EXPECT_EQ(t.texwidth, c.texw);
        EXPECT_EQ(t.texheight, c.texh);
        EXPECT_EQ(t.viewwidth, c.vieww);
        EXPECT_EQ(t.viewheight, c.viewh);
        EXPECT_NE(t.texture, 0u);
        EXPECT_NE(t.colourformat, 0u);
        EXPECT_EQ(t.draws, 0);
        // This cleanup also forgets the colour format, which a mere change of size keeps.
        rendertargetcleanup(t, true);
        EXPECT_EQ(t.texture, 0u);
        EXPECT_EQ(t.texwidth, 0);
        EXPECT_EQ(t.colourformat, 0u);
    }
}

TEST_F(rendertargets, drawsandkeepsitsformats)
{
    for(bool fbo : { true, false })
    {
        SCOPED_TRACE(fbo ? "framebuffer objects" : "back buffer");
        startgl(-1, -1, fbo ? "" : "GL_EXT_framebuffer_object");
        testtarget t;
        rendertargetrender(t, 32, 32, 0, 0);
        EXPECT_EQ(t.draws, 1);
        // Only the back buffer path has to set filled.
        EXPECT_TRUE(t.filled || fbo);
        std::vector<uint> px = texturepixels(t);
        EXPECT_EQ(px[0] & 0xFFFFFF, 0x0000FFu);
        EXPECT_EQ(px[32 * 32 - 1] & 0xFFFFFF, 0x0000FFu);
        GLenum format = t.colourformat, depth = t.depthformat;
        EXPECT_EQ(format, GLenum(GL_RGB));
        EXPECT_EQ(depth != 0, fbo);
        // A new size rebuilds the objects but keeps the formats found.
        rendertargetrender(t, 16, 16, 0, 0);
        EXPECT_EQ(t.texwidth, 16);
        EXPECT_EQ(t.colourformat, format);
        EXPECT_EQ(t.depthformat, depth);
        rendertargetcleanup(t, true);
    }
}

TEST_F(rendertargets, blurtextureandkernel)
{
    startgl(-1, -1);
    testtarget t;
    rendertargetrender(t, 32, 32, 3, 0.5f);
    EXPECT_EQ(t.blurs, 1);
    EXPECT_NE(t.blurtexture, 0u);
    EXPECT_EQ(t.blurradius, 3);
    EXPECT_GT(t.blurweights[0], 0);

    // The same radius and sigma keep the kernel; another sigma recomputes it.
    t.blurweights[0] = -1;
    rendertargetrender(t, 32, 32, 3, 0.5f);
    EXPECT_EQ(t.blurweights[0], -1);
    rendertargetrender(t, 32, 32, 3, 0.75f);
    EXPECT_GT(t.blurweights[0], 0);
    EXPECT_FLOAT_EQ(t.blursigma, 0.75f);
    EXPECT_EQ(t.blurs, 3);

    // Radius 0 never blurs.
    rendertargetrender(t, 32, 32, 0, 0.5f);
    EXPECT_EQ(t.blurs, 3);

    // Without linear filtering nothing is blurred and the blur texture goes.
    t.linear = false;
    rendertargetrender(t, 32, 32, 3, 0.5f);
    EXPECT_EQ(t.blurs, 3);
    EXPECT_EQ(t.blurtexture, 0u);
    EXPECT_EQ(t.blurradius, 0);
    // One draw for each of the five renders, blurred or not.
    EXPECT_EQ(t.draws, 5);
    rendertargetcleanup(t, true);
}

TEST_F(rendertargets, swappingwithoutblurkeepsitsobjects)
{
    startgl(-1, -1);
    int oldshare = rtsharefb;
    rtsharefb = 0;
    testtarget t;
    t.swaps = true;
    rendertargetrender(t, 32, 32, 2, 0.5f);
    EXPECT_NE(t.blurframebuffer, 0u);
    rendertargetrender(t, 32, 32, 0, 0.5f);
    // Taken after one unblurred frame, so the comparison is between two unblurred frames in a row.
    GLuint texture = t.texture, framebuffer = t.framebuffer;
    rendertargetrender(t, 32, 32, 0, 0.5f);
    EXPECT_EQ(t.texture, texture);
    EXPECT_EQ(t.framebuffer, framebuffer);
    // Blurred frames trade the two textures.
    rendertargetrender(t, 32, 32, 2, 0.5f);
    // The texture that was the target's own before this frame is now the blur's.
    EXPECT_EQ(t.blurtexture, texture);
    rendertargetcleanup(t, true);
    rtsharefb = oldshare;
}

TEST_F(rendertargets, scissorleavesthebox)
{
    startgl(-1, -1);
    // The box covers the left half; the view covers the texture, so an empty
    // box would draw all of it.
    struct halftarget : testtarget
    {
        bool shouldrender() override
        {
            // Clip space -1..0 across covers columns 0 to 15 of 32, at full height.
            growscissorbox(*this, -1, -1, 0, 1);
            return true;
        }
        void clearview() override
        {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
    } t;
    rendertargetrender(t, 32, 32, 0, 0);
    std::vector<uint> px = texturepixels(t);
    // Row 5, column 3 lies inside the box and is red; column 28 lies outside and keeps the black.
    EXPECT_EQ(px[5 * 32 + 3] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(px[5 * 32 + 28] & 0xFFFFFF, 0u);
    rendertargetcleanup(t, true);
}
