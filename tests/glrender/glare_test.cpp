// Glare: the target's size from glaresize, and the texture added over the
// whole window scaled by glarescale, whatever the matrices hold.
#include "viewworld.h"
#include "engine/effects/effects.h"
#include "engine/effects/rendertargetimpl.h"

#include <SDL.h>
#include <cstdlib>
#include <vector>

extern SDL_Surface *screensurface;

namespace
{
const char *const FLOOR = "world 10; node 0 0 0 64 solid; node 64 0 0 64 solid";

struct glareworld : viewworld
{
    void TearDown() override
    {
        setintvar("glare", 0);
        setintvar("glaresize", 8);
        setfloatvar("glarescale", 1);
        cleanupglare();
        viewworld::TearDown();
    }
};

bool near(uint px, uint want, int tolerance)
{
    for(int shift = 0; shift < 24; shift += 8)
        if(abs(int((px >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance) return false;
    return true;
}
}

TEST_F(glareworld, sizefromsetting)
{
    build(FLOOR);
    place(vec3(64, -40, 100), 0, -30);
    setupview();
    setintvar("glare", 1);
    const struct { int size, texels; } cases[] = { { 8, 256 }, { 6, 64 } };
    for(const auto &c : cases)
    {
        setintvar("glaresize", c.size);
        EXPECT_EQ(glarerendertarget().texture, 0u) << "a size change releases the target";
        drawglare();
        EXPECT_EQ(glarerendertarget().texwidth, c.texels);
        EXPECT_EQ(glarerendertarget().texheight, c.texels);
        EXPECT_EQ(glarerendertarget().viewwidth, c.texels);
    }
    // Without framebuffer objects the view is halved until it fits a 300 x
    // 200 window: the height once.
    cleanupglare();
    setintvar("glaresize", 8);
    SDL_Surface window{}, *old = screensurface;
    window.w = 300;
    window.h = 200;
    screensurface = &window;
    glcaps.framebuffers = false;
    drawglare();
    glcaps.framebuffers = true;
    screensurface = old;
    EXPECT_EQ(glarerendertarget().texwidth, 256);
    EXPECT_EQ(glarerendertarget().texheight, 128);
    EXPECT_EQ(glarerendertarget().viewheight, 128);
    EXPECT_TRUE(glarerendertarget().filled);
    // Off and in fixed-function rendering nothing is drawn.
    setintvar("glare", 0);
    cleanupglare();
    drawglare();
    EXPECT_EQ(glarerendertarget().texture, 0u);
    endview();
}

TEST_F(glareworld, screenedoverthewindowscaled)
{
    build(FLOOR);
    place(vec3(64, -40, 100), 0, -30);
    setupview();
    setintvar("glare", 1);
    setintvar("blurglare", 0);
    drawglare();
    rendertarget &t = glarerendertarget();
    ASSERT_NE(t.texture, 0u);
    std::vector<uchar> white(size_t(t.texwidth) * t.texheight * 3, 0xFF);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.texwidth, t.texheight, GL_RGB, GL_UNSIGNED_BYTE, white.data());

    // Screened over a quarter grey: what the glare adds is its share of the
    // room left below white (a quarter of the glare gives 0.25 + 0.25 *
    // 0.75), and a full glare reaches white without passing it.
    const struct { float scale; uint want; } cases[] = { { 0, 0x404040 }, { 0.25f, 0x707070 }, { 1, 0xFFFFFF } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.scale);
        setfloatvar("glarescale", c.scale);
        glClearColor(0.25f, 0.25f, 0.25f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The frame leaves the world's matrices in place.
        setupview();
        glDisable(GL_FOG);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        addglare();
        EXPECT_TRUE(near(readpixel(1, 1), c.want, 3)) << std::hex << readpixel(1, 1);
        EXPECT_TRUE(near(readpixel(GLWINDOWSIZE - 2, GLWINDOWSIZE - 2), c.want, 3)) << std::hex << readpixel(62, 62);
    }
    setintvar("blurglare", 4);
    endview();
}
