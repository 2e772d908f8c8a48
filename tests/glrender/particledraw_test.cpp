// Every particle renderer drawn for real: one particle of each class in
// front of the camera lights the screen where it projects and nowhere near
// the corners, on the GLSL path and without shaders. The generated JPEG
// particle textures are real JPEG files that load.
#include "glwindow.h"
#include "engine/effects/particlesimpl.h"
#include "engine/gui/gui.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"
#include "foundation/random.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char *const JPEGS[] = { "flare", "lightning", "muzzleflash1", "muzzleflash2", "muzzleflash3" };

struct particledraw : ::testing::Test
{
    std::string cwd;
    bool started = false;
    int savedmillis = gamemillis;
    vec3 saveddir = viewdir, savedright = viewright, savedup = viewup;
    physbody *savedcamera = viewcamera;

    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        started = true;
    }
    void TearDown() override
    {
        if(!started) return;
        gamemillis = savedmillis;
        viewdir = saveddir;
        viewright = savedright;
        viewup = savedup;
        viewcamera = savedcamera;
        startgl(-1, -1);
        execshaderconfig();
        if(chdir(cwd.c_str())) {}
    }
    // The render path with its shaders, the particle shaders made ready and
    // the default font.
    void start(int shadersval)
    {
        startgl(shadersval, -1);
        execshaderconfig();
        claimshader("particle");
        claimshader("particlenotexture");
        if(!selectfont("default"))
        {
            evalint("exec \"data/font.cfg\"");
            ASSERT_TRUE(selectfont("default"));
        }
    }
    // The camera at the origin looking along -z with a 90 degree view; a
    // black screen; the state the particle frame sets before the renderers.
    static void beginview()
    {
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        viewdir = vec3(0, 0, -1);
        viewright = vec3(1, 0, 0);
        viewup = vec3(0, 1, 0);
        viewcamera = nullptr;
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_FOG);
        // The shaders fog by distance whatever GL_FOG says: fog far away.
        glFogf(GL_FOG_START, 100000);
        glFogf(GL_FOG_END, 200000);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        useshader(particleshader());
    }
    static void endview()
    {
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    // How many pixels of the box (x0..x1, y0..y1, from the bottom left) are lit.
    static int lit(int x0, int y0, int x1, int y1)
    {
        std::vector<uchar> px(GLWINDOWSIZE * GLWINDOWSIZE * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        int n = 0;
        for(int y = y0; y <= y1; y++)
            for(int x = x0; x <= x1; x++)
            {
                const uchar *p = &px[(y * GLWINDOWSIZE + x) * 4];
                n += p[0] + p[1] + p[2] > 60;
            }
        return n;
    }
};

TEST_F(particledraw, generatedJpegsAreJpegFilesThatLoad)
{
    startgl(-1, -1);
    for(const char *name : JPEGS)
    {
        std::string path = std::string("packages/particles/") + name + ".jpg";
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        uchar marker[3] = {};
        EXPECT_EQ(fread(marker, 1, 3, f), 3u);
        fclose(f);
        EXPECT_EQ(marker[0], 0xFF) << path;
        EXPECT_EQ(marker[1], 0xD8) << path;
        EXPECT_EQ(marker[2], 0xFF) << path;
        int mark = consolemark();
        gltexture *t = texturebyname(path.c_str(), 3, true, true);
        ASSERT_NE(t, nullptr) << path;
        EXPECT_EQ(consolesince(mark).find("could not load texture"), std::string::npos) << path;
        EXPECT_GT(t->xs, 0) << path;
        EXPECT_NE(t, notexture) << path;
    }
}

TEST_F(particledraw, oneParticleOfEachClassShowsWhereItProjects)
{
    const int c = GLWINDOWSIZE / 2;
    for(int shadersval : { -1, 0 })
    {
        start(shadersval);
        if(HasFatalFailure()) return;
        const char *path = shadersval ? "GLSL" : "no shaders";
        gamemillis = 1000;
        const vec3 o(0, 0, -50);
        struct drawcase
        {
            const char *what;
            std::function<void()> draw;
            int x0, y0, x1, y1;  // where it must show
        };
        std::vector<drawcase> cases = {
            { "quad",
              [&] {
                  varenderer<PT_PART> r("packages/particles/base.png", 3, PT_PART | PT_GLAREFLAG);
                  r.allocate(10);
                  r.spawn(o, vec3(), 1000, 0xFFFFFF, 4, 0);
                  r.step();
                  glEnableClientState(GL_VERTEX_ARRAY);
                  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                  glEnableClientState(GL_COLOR_ARRAY);
                  r.draw();
              },
              c - 2, c - 2, c + 1, c + 1 },
            { "tape",
              [&] {
                  varenderer<PT_TAPE> r("packages/particles/flare.jpg", 3, PT_TAPE | PT_GLAREFLAG);
                  r.allocate(10);
                  r.spawn(vec3(-20, 0, -50), vec3(20, 0, -50), 1000, 0xFFFFFF, 3, 0);
                  r.step();
                  glEnableClientState(GL_VERTEX_ARRAY);
                  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                  glEnableClientState(GL_COLOR_ARRAY);
                  r.draw();
              },
              c - 2, c - 1, c + 1, c },
            { "trail",
              [&] {
                  varenderer<PT_TRAIL> r("packages/particles/base.png", 3, PT_TRAIL | PT_LERP);
                  r.allocate(10);
                  r.spawn(vec3(10, 0, -50), vec3(1500, 0, 0), 1000, 0xFFFFFF, 3, 0);
                  r.step();
                  glEnableClientState(GL_VERTEX_ARRAY);
                  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                  glEnableClientState(GL_COLOR_ARRAY);
                  r.draw();
              },
              c - 2, c - 1, c + 1, c },
            { "lightning",
              [&] {
                  // Each joint of the bolt is jittered from the one before, so
                  // by the middle of the screen it may be 5 jitters of 2
                  // units off the line, 6 pixels, and for about one seed in
                  // 50 the band misses the box. The jitter tables are filled
                  // from a seed of the test's own, whatever the clock seeded
                  // and whatever drew before: every run draws the same bolt,
                  // which crosses the middle.
                  seedrandom(2);
                  resetlightning();
                  lightningrenderer r("packages/particles/lightning.jpg", 2, PT_LIGHTNING | PT_TRACK | PT_GLAREFLAG);
                  r.step();
                  unseedrandom();
                  r.spawn(vec3(-30, 0, -50), vec3(30, 0, -50), 1000, 0xFFFFFF, 4, 0);
                  r.draw();
              },
              c - 3, c - 3, c + 2, c + 2 },
            { "flare",
              [&] {
                  flarerenderer r("<grey>packages/particles/lensflares.png", 3, PT_FLARE);
                  r.addflare(o, o, 60, 255, 255, 255, true);
                  r.draw();
              },
              c - 2, c - 2, c + 1, c + 1 },
            { "text",
              [&] {
                  textrenderer r(PT_TEXT | PT_LERP);
                  r.spawn(o, vec3(), 1000, 0xFFFFFF, 40, 0)->text = "##";
                  r.draw();
              },
              c - 12, c - 20, c + 12, c - 1 },
            { "meter",
              [&] {
                  meterrenderer r(PT_METER | PT_LERP);
                  particle *p = r.spawn(o, vec3(), 1000, 0xFFFFFF, 16, 0);
                  p->progress = 100;
                  r.draw();
              },
              c - 6, c - 6, c + 5, c - 1 },
        };
        for(const drawcase &d : cases)
        {
            beginview();
            d.draw();
            endview();
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << d.what << " " << path;
            EXPECT_GT(lit(d.x0, d.y0, d.x1, d.y1), 0) << d.what << " " << path;
            // Nothing near the top corners: it was drawn where it projects.
            EXPECT_EQ(lit(0, GLWINDOWSIZE - 8, 7, GLWINDOWSIZE - 1), 0) << d.what << " " << path;
            EXPECT_EQ(lit(GLWINDOWSIZE - 8, GLWINDOWSIZE - 8, GLWINDOWSIZE - 1, GLWINDOWSIZE - 1), 0)
                << d.what << " " << path;
        }
    }
}
} // namespace
