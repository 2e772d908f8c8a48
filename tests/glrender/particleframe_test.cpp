// The particle frame drawn for real: GL state left alone without particles,
// the blending and fog of each state word and what is put back, the glare
// pass, and fireballs: their radius and culling, the passes from inside,
// the dome with explosion2d and rebuilding after a GL reset.
#include "glwindow.h"
#include "engine/effects/particlesimpl.h"
#include "engine/effects/rendertargetimpl.h"
#include "engine/gui/gui.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/surface/surface.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Fixture whose start() puts the renderer, the particle lists, the camera and the GL state into
// one known condition, so each test can add particles, call drawparticles and compare what the
// frame recorded or left behind. The engine globals it touches are shared with other tests, so it
// saves them on construction and puts them back in TearDown.
struct particleframe : ::testing::Test
{
    std::string cwd;
    bool started = false;
    // The initialisers run when the fixture is constructed, before SetUp and start(), so they hold
    // the values from before the test.
    int savedmillis = gamemillis, savedglare = particleglare, saved2d = explosion2d;
    vec3 saveddir = viewdir, savedright = viewright, savedup = viewup;
    physbody *savedcamera = viewcamera;
    viewfrustumstate savedfrustum = viewfrustum;

    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        // Set last, once the folder has changed. TearDown also runs for a skipped test or a failed
        // assertion in SetUp, and must then leave GL and the working directory alone.
        started = true;
    }
    void TearDown() override
    {
        if(!started) return;
        // Particles and flags go first, so that none of them outlives the test. The working
        // directory goes back last, because execshaderconfig has to run from the source folder.
        clearparticles();
        glarepass = false;
        inreflection = false;
        particleglare = savedglare;
        explosion2d = saved2d;
        gamemillis = savedmillis;
        viewdir = saveddir;
        viewright = savedright;
        viewup = savedup;
        viewcamera = savedcamera;
        viewfrustum = savedfrustum;
        startgl(-1, -1);
        execshaderconfig();
        if(chdir(cwd.c_str())) {}
    }
    // Callable repeatedly in one test: -1 gives the GLSL path, 0 the one without shaders. The
    // order matters: the GL path is chosen first, the shader configuration runs on it, and only
    // then are the particles initialised.
    void start(int shadersval)
    {
        startgl(shadersval, -1);
        execshaderconfig();
        initparticles();
        clearparticles();
        gamemodelsdrawn = false;
        gamemillis = 1000;
        // Camera at the origin looking along -z; every frustum plane far away
        // but the one at y = 0 (what lies at y < 0 is outside).
        viewcamera = nullptr;
        viewdir = vec3(0, 0, -1);
        viewright = vec3(1, 0, 0);
        viewup = vec3(0, 1, 0);
        for(int i = 0; i < 5; i++) viewfrustum.planes[i] = vec4(0, 0, 0, 1e6f);
        // With normal (0, 1, 0) and offset 0 a point's distance to this plane is its y, so a
        // sphere at y = -11 is kept only if its radius reaches 11. The other planes give 1e6 for
        // every point.
        viewfrustum.planes[0] = vec4(0, 1, 0, 0);
        viewfrustum.far = 1e6f;
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_BLEND);
        // Deliberately unlike the GL_SRC_ALPHA, GL_ONE that a particle frame leaves, so a test can
        // tell whether the frame touched the blend function.
        glBlendFunc(GL_ONE, GL_ZERO);
        glDepthMask(GL_TRUE);
        const float red[4] = { 1, 0, 0, 1 };
        // A fog colour of its own makes a missing restore visible: black or white fog left by a
        // blend mode would differ from red in at least one of the first two components.
        glFogfv(GL_FOG_COLOR, red);
    }
    // The part of the GL state that a particle frame may change, as a snapshot to compare before
    // and after.
    struct glstate
    {
        bool blend, depthmask;
        int src, dst;
        float fog[4];
        bool operator==(const glstate &o) const
        {
            // Exact comparison of the fog bytes is enough, since both sides are read back from GL
            // without arithmetic in between.
            return blend == o.blend && depthmask == o.depthmask && src == o.src && dst == o.dst &&
                   !memcmp(fog, o.fog, sizeof(fog));
        }
    };
    static glstate readstate()
    {
        glstate s;
        s.blend = glIsEnabled(GL_BLEND);
        GLboolean mask = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        s.depthmask = mask;
        glGetIntegerv(GL_BLEND_SRC, &s.src);
        glGetIntegerv(GL_BLEND_DST, &s.dst);
        glGetFloatv(GL_FOG_COLOR, s.fog);
        return s;
    }
    // The state words recorded by the last drawparticles, in drawing order, copied to a vector so
    // that a failed comparison prints them. Empty when nothing was drawn.
    static std::vector<int> states() { return std::vector<int>(particlestates.begin(), particlestates.end()); }
};
}

TEST_F(particleframe, stateWordsBlendingAndFog)
{
    for(int shadersval : { -1, 0 })
    {
        SCOPED_TRACE(shadersval);
        start(shadersval);
        // No particles: nothing changes.
        glstate before = readstate();
        shaderdef *shaderbefore = curshader;
        drawparticles(true);
        EXPECT_TRUE(readstate() == before);
        EXPECT_EQ(curshader, shaderbefore);
        EXPECT_TRUE(states().empty());

        // Smoke (lerp) then sparks (additive, from arrays both).
        addsplash(PART_SMOKE, 3, 500, vec3(0, 5, -50), 0xFFFFFF, 2, 5, 0);
        addsplash(PART_SPARKS, 3, 500, vec3(0, 5, -50), 0xFFFFFF, 2, 5, 0);
        drawparticles(true);
        // The lerped smoke comes before the additive sparks. Both words carry the low bit of the
        // array renderers; a fireball's word, in the tests below, lacks it.
        EXPECT_EQ(states(), (std::vector<int>{ PT_LERP | 1, 1 }));
        glstate after = readstate();
        EXPECT_FALSE(after.blend);
        EXPECT_TRUE(after.depthmask);
        // Blending is switched off and depth writes are back on, but the blend function is not
        // restored: it stays at source alpha, one, whatever it was before.
        EXPECT_EQ(after.src, GL_SRC_ALPHA);
        EXPECT_EQ(after.dst, GL_ONE);
        EXPECT_EQ(after.fog[0], 1.0f);
        EXPECT_EQ(after.fog[1], 0.0f);

        // Blood alone darkens; the scene's fog comes back at the end.
        clearparticles();
        // Reset so that the values checked below must come from the blood's frame and not from the
        // smoke and sparks before it.
        glBlendFunc(GL_ONE, GL_ZERO);
        addsplash(PART_BLOOD, 3, 500, vec3(0, 5, -50), 0xFFFFFF, 2, 5, 0);
        drawparticles(true);
        EXPECT_EQ(states(), (std::vector<int>{ PT_MODULATE | 1 }));
        after = readstate();
        EXPECT_EQ(after.src, GL_SRC_ALPHA);
        EXPECT_EQ(after.dst, GL_ONE);
        EXPECT_EQ(after.fog[0], 1.0f);
        clearparticles();
    }
}

TEST_F(particleframe, glarePassDrawsOnlyGlareTypes)
{
    start(-1);
    addsplash(PART_SMOKE, 3, 500, vec3(0, 5, -50), 0xFFFFFF, 2, 5, 0);
    addsplash(PART_SPARKS, 3, 500, vec3(0, 5, -50), 0xFFFFFF, 2, 5, 0);
    addfireball(vec3(0, 50, -50), 10, PART_EXPLOSION, 500, 0xFF8000, 4);
    // Set only after the particles are added. The clock stays at 1000, so the same three effects
    // serve all the draws of this test.
    glarepass = true;
    particleglare = 2;
    drawparticles(false);
    // The smoke is gone; the fireball (0) and the sparks (1) remain.
    EXPECT_EQ(states(), (std::vector<int>{ 0, 1 }));
    const float *scale = vertexparams[4].values;
    // The glare setting multiplies red, green and blue, while the alpha factor stays 1.
    EXPECT_EQ(std::vector<float>(scale, scale + 4), (std::vector<float>{ 2, 2, 2, 1 }));
    EXPECT_STREQ(lastfireball.shader, "explosion3dglare");

    // A glare of 0 skips the whole pass, although the particles are still alive, and leaves the GL
    // state as it was.
    particleglare = 0;
    glstate before = readstate();
    drawparticles(false);
    EXPECT_TRUE(states().empty());
    EXPECT_TRUE(readstate() == before);
    glarepass = false;
    // Outside the glare pass every type draws at a colour scale of 1.
    drawparticles(true);
    EXPECT_EQ(states(), (std::vector<int>{ PT_LERP | 1, 0, 1 }));
    EXPECT_EQ(vertexparams[4].values[0], 1.0f);
}

TEST_F(particleframe, fireballRadiusCullingAndPasses)
{
    start(-1);
    // Radius 4 growing by 20 over 400 ms: 9 after 100 ms, culled by a
    // sphere of 11.25.
    struct
    {
        vec3 at;
        bool inreflection, culled;
        int passes;
    } cases[] = {
        { vec3(0, -11, 0), false, false, 2 },   // the camera inside: two passes
        { vec3(0, -11, 0), true, false, 1 },    // only one in a reflection
        { vec3(0, -11.5f, 0), false, true, 0 }, // beyond 11.25 outside the plane
        { vec3(0, 50, -50), false, false, 1 },  // seen from outside
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.at.y);
        clearparticles();
        gamemillis = 1000;
        addfireball(c.at, 24, PART_EXPLOSION, 400, 0xFF8000, 4);
        // The age is the clock's advance since the spawn: 100 of 400 ms gives 4 + (24 - 4) * 100 /
        // 400 = 9, and the culling sphere is 9 * 1.25 = 11.25.
        gamemillis = 1100;
        inreflection = c.inreflection;
        // Emptied so that the values checked come from this draw and not from the previous case.
        lastfireball = fireballdraw();
        drawparticles(true);
        inreflection = false;
        // Radius and mesh are expected for the culled case too, so they have to be recorded before
        // the culling decision.
        EXPECT_FLOAT_EQ(lastfireball.radius, 9);
        EXPECT_EQ(lastfireball.culled, c.culled);
        EXPECT_EQ(lastfireball.passes, c.passes);
        EXPECT_EQ(lastfireball.mesh, 1);
    }
    int depthfunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthfunc);
    // Whatever the passes used, the depth comparison must end at GL_LESS, or geometry drawn later
    // would be tested differently.
    EXPECT_EQ(depthfunc, GL_LESS);
}

TEST_F(particleframe, domesAndRebuildAfterReset)
{
    for(int shadersval : { -1, 0 })
    {
        SCOPED_TRACE(shadersval);
        start(shadersval);
        explosion2d = 1;
        addfireball(vec3(0, 50, -50), 24, PART_PLASMA, 400, 0xFF8000, 4);
        drawparticles(true);
        EXPECT_EQ(lastfireball.mesh, 0);
        // The parameters are looked at only on the GLSL path; without shaders just the shape is
        // checked.
        if(shadersval)
        {
            EXPECT_STREQ(lastfireball.shader, "explosion2d");
            EXPECT_EQ(vertexparams[0].values[1], 50.0f);   // center
            EXPECT_EQ(vertexparams[1].values[3], 1000.0f); // animstate's clock
        }
        EXPECT_TRUE(fireballglmade());
        // Drops the GL objects but not the fireball, so the next drawparticles has to build them
        // again by itself.
        cleanupparticles();
        EXPECT_FALSE(fireballglmade());
        explosion2d = 0;
        drawparticles(true);
        EXPECT_TRUE(fireballglmade());
        // With explosion2d off the shader path goes over to mesh 1, while the path without shaders
        // keeps to the dome, mesh 0.
        EXPECT_EQ(lastfireball.mesh, shadersval ? 1 : 0);
    }
}

// Draws one particle of each type into its own cell of a grid and compares the picture with one
// taken without particles, so a type that draws nothing is named by its number.
TEST_F(particleframe, everyTypeChangesItsCell)
{
    for(int shadersval : { -1, 0 })
    {
        SCOPED_TRACE(shadersval);
        start(shadersval);
        if(!selectfont("default"))
        {
            evalint("exec \"data/font.cfg\"");
            ASSERT_TRUE(selectfont("default"));
        }
        // Opens the plane that start() put at y = 0; the lower two rows of the grid lie at y = -20
        // and -40 and could be culled.
        viewfrustum.planes[0] = vec4(0, 0, 0, 1e6f);
        // The world's view mirrors x, as the frame's does (front faces wind
        // clockwise): screen right is world -x, and faces are culled.
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glScalef(-1, 1, 1);
        // Has to be flipped together with the matrix, so that quads built from the view vectors
        // keep facing the right way when culling is on.
        viewright = vec3(-1, 0, 0);
        glEnable(GL_CULL_FACE);
        // The shaders fog by distance whatever GL_FOG says: fog far away.
        glFogf(GL_FOG_START, 100000);
        glFogf(GL_FOG_END, 200000);
        glDisable(GL_FOG);
        glEnable(GL_TEXTURE_2D);
        // A grey backdrop, so that darkening types show as well.
        auto backdrop = [] {
            glClearColor(0.4f, 0.4f, 0.4f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        };
        auto pixels = [] {
            std::vector<uchar> px(GLWINDOWSIZE * GLWINDOWSIZE * 4);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            return px;
        };
        backdrop();
        drawparticles(true);
        // The baseline goes through drawparticles as well, with the lists still empty after
        // start(), so only the particles can make a difference.
        std::vector<uchar> empty = pixels();

        // Types 0-22 on a 5 x 5 grid 50 units ahead, 20 units (12.8 pixels) apart.
        auto cell = [](int type) { return vec3(-40.0f + 20 * (type % 5), 40.0f - 20 * (type / 5), -50); };
        for(int type = 0; type < PART_LENSFLARE; type++)
        {
            vec3 o = cell(type);
            switch(type)
            {
                case PART_STREAK:
                case PART_LIGHTNING:
                case PART_FLASH1:
                case PART_FLASH2:
                case PART_FLASH3:
                    addlineparticle(o - vec3(5, 0, 0), o + vec3(5, 0, 0), 1000, type, 0xFFFFFF, 3, nullptr);
                    break;
                case PART_EXPLOSION:
                // At age 0 the radius is still the starting 6, about 4 pixels, which keeps the
                // ball within its cell.
                case PART_PLASMA: addfireball(o, 8, type, 1000, 0xFFFFFF, 6); break;
                case PART_ITEMICON:
                case PART_GREYICON: addiconparticle(o, 1, 1, type, 1000, 0xFFFFFF, 5, 0); break;
                case PART_TEXT: addtextparticle(o, "WW", type, 1000, 0xFFFFFF, 12, 0); break;
                case PART_METER:
                case PART_METERVS: addmeter(o, 0.5f, type, 1000, 0xFFFFFF, 0x00FF00, 10); break;
                case PART_TRAIL: spawnparticle(o, vec3(1500, 0, 0), 1000, type, 0xFFFFFF, 3, 0); break;
                case PART_BLOOD:
                case PART_SNOW: splashparticles(type, 0xFFFFFF, 1, 5, 1, 1000, o, 0); break;
                default: spawnparticle(o, vec3(0, 0, 0), 1000, type, 0xFFFFFF, 5, 0); break;
            }
        }
        backdrop();
        drawparticles(true);
        std::vector<uchar> drawn = pixels();
        for(int type = 0; type < PART_LENSFLARE; type++)
        {
            vec3 o = cell(type);
            // At depth 50 the half view of 50 units covers 32 pixels, hence 0.64 pixels a unit. x
            // is subtracted because the view is mirrored: type 0 at (-40, 40) is looked for at
            // pixel (57, 57).
            int cx = GLWINDOWSIZE / 2 - int(o.x * 0.64f), cy = GLWINDOWSIZE / 2 + int(o.y * 0.64f), changed = 0;
            // The box is 11 pixels wide and the centres are at least 12 apart, so no pixel is
            // counted for two types.
            for(int y = cy - 5; y <= cy + 5; y++)
                for(int x = cx - 5; x <= cx + 5; x++)
                {
                    if(x < 0 || y < 0 || x >= GLWINDOWSIZE || y >= GLWINDOWSIZE) continue;
                    // glReadPixels starts with the bottom row, so y counts upwards here, as in the
                    // world.
                    size_t k = (y * GLWINDOWSIZE + x) * 4;
                    int d = 0;
                    for(int c = 0; c < 3; c++) d += std::abs(int(drawn[k + c]) - int(empty[k + c]));
                    // The threshold absorbs small rounding differences: 8 levels in each channel
                    // sum to 24 and do not count, 9 in each give 27 and do.
                    changed += d > 24;
                }
            EXPECT_GT(changed, 0) << "type " << type;
        }
        clearparticles();
    }
}

