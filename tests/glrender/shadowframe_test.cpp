// Whole frames with the render targets: a generated player model standing on
// a floor darkens it with the shadow map on and not with it off, on the
// shader, assembly and fixed-function paths, and the split depth pass of the
// assembly path gives the same shadow; each debug view shows its texture in
// the corner; glare brightens only around the model's glowing skin; depth
// peeling draws the receivers into the map.
#include "glwindow.h"
#include "engine/world/world.h"
#include "tests/world/worldbuilder.h"
#include "engine/effects/effects.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/light/light.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "game/client/client.h"

#include <SDL.h>
#include <cstdlib>
#include <unistd.h>
#include <vector>

extern SDL_Surface *screensurface;

namespace
{
struct shadowframe : ::testing::Test
{
    char cwd[4096] = "";
    bool started = false;
    int savedgamemillis = 0;
    void start(int shadersval, int forceglslval)
    {
        ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        startgl(shadersval, forceglslval);
        execshaderconfig();
        resolveusedshaders();
        if(!notexture) notexture = texturebyname("packages/textures/notexture.png", 0, true, true);
        started = true;
        newworld(10);
        ASSERT_TRUE(worldbuilt("world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; "
                               "node 0 512 0 512 solid; node 512 512 0 512 solid"));
        // A bright floor, so that the shadow's colour shows on it.
        setintvar("ambient", 0xC0C0C0);
        setintvar("shadowmapambient", 0x202020);
        restorelightmaps();
        rebuildgeometry(false);
        createlocalplayer();
        *player1 = playerent();
        // Seen from behind and above, the shadow falls toward the camera.
        player1->position = vec3(512, 512, 512 + player1->eyeheight);
        player1->pitch = -89;
        setintvar("thirdperson", 1);
        setintvar("fov", 100);
        setintvar("glare", 0);
        // The clocks as a fresh program has them: the model's light sample
        // is taken again when the loop clock moves on, and the skin's glow
        // pulses with the game clock; earlier tests moved both.
        savedgamemillis = gamemillis;
        elapsedmillis = 0;
        gamemillis = 0;
    }
    void SetUp() override
    {
        NEEDGL();
        if(!screensurface) screensurface = SDL_GetVideoSurface();
    }
    void TearDown() override
    {
        if(!started) return;
        setintvar("thirdperson", 0);
        setintvar("shadowmap", 0);
        setintvar("ambient", 0x191919);
        setintvar("shadowmapambient", 0);
        setintvar("debugsm", 0);
        setintvar("debugglare", 0);
        setintvar("debugdepthfx", 0);
        setintvar("glare", 0);
        cleanupshadowmap();
        cleanupglare();
        freedepthfx();
        gamemillis = savedgamemillis;
        EXPECT_EQ(chdir(cwd), 0);
    }
    static std::vector<uint> frame()
    {
        updatecamera();
        drawframe(GLWINDOWSIZE, GLWINDOWSIZE);
        std::vector<uint> px(GLWINDOWSIZE * GLWINDOWSIZE);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

int luma(uint px) { return int(px & 0xFF) + int((px >> 8) & 0xFF) + int((px >> 16) & 0xFF); }

// Pixels of b darker / brighter than in a by more than the tolerance.
void compare(const std::vector<uint> &a, const std::vector<uint> &b, int &darker, int &brighter, int tolerance = 12)
{
    darker = brighter = 0;
    for(size_t i = 0; i < a.size(); i++)
    {
        int d = luma(b[i]) - luma(a[i]);
        darker += d < -tolerance;
        brighter += d > tolerance;
    }
}

}

// A frame without the shadow map and one with it: the floor darkens around
// the player's feet and nothing brightens.
void expectshadow(std::vector<uint> *shadowed = nullptr)
{
    setintvar("shadowmap", 0);
    std::vector<uint> lit = shadowframe::frame();
    setintvar("shadowmap", 1);
    std::vector<uint> with = shadowframe::frame();
    EXPECT_EQ(shadowmapcasters, 1);
    int darker = 0, brighter = 0;
    compare(lit, with, darker, brighter);
    EXPECT_GT(darker, 10);
    EXPECT_EQ(brighter, 0);
    if(shadowed) *shadowed = with;
}

TEST_F(shadowframe, glsl)
{
    start(-1, -1);
    ASSERT_EQ(renderpath, RENDER_GLSL);
    expectshadow();
    // The caster is in the blurred map; its 2-pixel border keeps the clear value.
    const rendertarget &t = shadowmaprendertarget();
    ASSERT_GT(t.texwidth, 8);
    std::vector<uint> map(size_t(t.texwidth) * t.texheight);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, map.data());
    int border = 0, inside = 0;
    for(int y = 0; y < t.texheight; y++)
        for(int x = 0; x < t.texwidth; x++)
        {
            bool edge = x < 2 || y < 2 || x >= t.texwidth - 2 || y >= t.texheight - 2;
            (edge ? border : inside) += map[y * t.texwidth + x] != 0;
        }
    EXPECT_EQ(border, 0);
    EXPECT_GT(inside, 0);
}

TEST_F(shadowframe, fixedfunction)
{
    start(0, 0);
    ASSERT_EQ(renderpath, RENDER_FIXED);
    std::vector<uint> shadowed;
    expectshadow(&shadowed);
    // The receiver pass in its debug colour covers more than the shadow.
    setintvar("dbgffsm", 1);
    std::vector<uint> marked = frame();
    setintvar("dbgffsm", 0);
    int differs = 0;
    for(size_t i = 0; i < marked.size(); i++) differs += marked[i] != shadowed[i];
    EXPECT_GT(differs, 20);
}

TEST_F(shadowframe, splitdepthpassgivesthesameshadow)
{
    start(1, 0);
    ASSERT_EQ(renderpath, RENDER_ASMGLSL);
    setintvar("apple_glsldepth_bug", 0);
    std::vector<uint> joined;
    expectshadow(&joined);
    setintvar("apple_glsldepth_bug", 1);
    std::vector<uint> split = frame();
    setintvar("apple_glsldepth_bug", 0);
    int darker = 0, brighter = 0;
    compare(joined, split, darker, brighter, 6);
    EXPECT_EQ(darker, 0);
    EXPECT_EQ(brighter, 0);
}

TEST_F(shadowframe, debugviewsshowtheirtextures)
{
    start(-1, -1);
    setintvar("shadowmap", 1);
    const struct { const char *setting, *needs; } cases[] = {
        { "debugsm", "shadowmap" }, { "debugglare", "glare" }, { "debugdepthfx", "depthfx" } };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.setting);
        setintvar(c.needs, 1);
        std::vector<uint> plain = frame();
        setintvar(c.setting, 1);
        std::vector<uint> shown = frame();
        setintvar(c.setting, 0);
        // The view covers the top-left quarter (32 x 32 of the window);
        // the rest of the frame stays.
        int inside = 0, outside = 0;
        for(int y = 0; y < GLWINDOWSIZE; y++)
            for(int x = 0; x < GLWINDOWSIZE; x++)
            {
                int i = y * GLWINDOWSIZE + x;
                bool differs = abs(luma(plain[i]) - luma(shown[i])) > 12;
                if(x < GLWINDOWSIZE / 2 && y >= GLWINDOWSIZE / 2) inside += differs;
                else outside += differs;
            }
        EXPECT_GT(inside, GLWINDOWSIZE * GLWINDOWSIZE / 8);
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(shadowframe, glareonlyaroundtheglowingmodel)
{
    start(-1, -1);
    ASSERT_EQ(renderpath, RENDER_GLSL);
    setintvar("glare", 0);
    std::vector<uint> plain = frame();
    setintvar("glare", 1);
    std::vector<uint> glaring = frame();
    // The player's skin glows in one band; nothing of the world does. The
    // player stands at the centre of the view.
    int near = 0, far = 0;
    for(int y = 0; y < GLWINDOWSIZE; y++)
        for(int x = 0; x < GLWINDOWSIZE; x++)
        {
            int i = y * GLWINDOWSIZE + x;
            if(luma(glaring[i]) - luma(plain[i]) <= 6) continue;
            if(abs(x - GLWINDOWSIZE / 2) < 16 && abs(y - GLWINDOWSIZE / 2) < 16) near++;
            else far++;
        }
    EXPECT_GT(near, 4);
    EXPECT_EQ(far, 0);
    for(size_t i = 0; i < plain.size(); i++) ASSERT_GE(luma(glaring[i]) + 3, luma(plain[i])) << i;
}

// With depth peeling the receivers under the caster are drawn into the map
// too: the map differs from the one drawn without them.
TEST_F(shadowframe, depthpeeldrawsthereceiversintothemap)
{
    start(-1, -1);
    ASSERT_EQ(renderpath, RENDER_GLSL);
    setintvar("shadowmap", 1);
    auto maptexels = [] {
        frame();
        EXPECT_EQ(shadowmapcasters, 1);
        const rendertarget &t = shadowmaprendertarget();
        std::vector<uint> map(size_t(t.texwidth) * t.texheight);
        glBindTexture(GL_TEXTURE_2D, t.texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, map.data());
        return map;
    };
    setintvar("smdepthpeel", 0);
    std::vector<uint> casters = maptexels();
    setintvar("smdepthpeel", 1);
    std::vector<uint> peeled = maptexels();
    ASSERT_EQ(casters.size(), peeled.size());
    int differs = 0;
    for(size_t i = 0; i < casters.size(); i++) differs += casters[i] != peeled[i];
    EXPECT_GT(differs, 0);
}
