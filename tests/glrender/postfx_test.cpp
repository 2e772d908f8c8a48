// The shipped configuration on a real context: post effects and blurs drawn
// over a known frame, read back pixel by pixel.
#include "glwindow.h"
#include "engine/platform/platform.h"

#include <SDL/SDL.h>
#include <unistd.h>

namespace
{
// Runs the shader configuration from the source folder, as start-up does.
void loadshaderconfig()
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
    execshaderconfig();
    ASSERT_EQ(chdir(cwd), 0);
}

// Left half red, right half blue; or one white column on black.
void drawhalves()
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLWINDOWSIZE / 2, 0, GLWINDOWSIZE / 2, GLWINDOWSIZE);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}
void drawcolumn(int x)
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, 0, 1, GLWINDOWSIZE);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

int red(uint px) { return int(px >> 16); }

struct postfx : testing::Test
{
    void SetUp() override
    {
        if(!openglwindow()) GTEST_SKIP() << "no X server: " << glwindowerror;
        ASSERT_EQ(startgl(-1, -1), RENDER_GLSL);
        screensurface = SDL_GetVideoSurface();
        loadshaderconfig();
        glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    }
    void TearDown() override
    {
        evalint("clearpostfx");
        screensurface = nullptr;
    }
};
}

TEST_F(postfx, rolesafterconfiguration)
{
    EXPECT_EQ(defaultshader, findshader("default"));
    EXPECT_TRUE(stdworldshader && rectshader && cubemapshader && notextureshader && nocolorshader && foggedshader && foggednotextureshader);
    EXPECT_EQ(lineshader, notextureshader);
    EXPECT_EQ(curshader, defaultshader->detail);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(postfx, directparams)
{
    // GLSL: a vec2 uniform gets its value once, in its own type.
    const char *vs = "void main(void)\n{\n    gl_Position = gl_Vertex;\n}\n";
    const char *ps = "uniform vec2 tint;\nvoid main(void)\n{\n    gl_FragColor = vec4(tint, 0.0, 1.0);\n}\n";
    shaderdef *s = defineshader(SHADER_GLSL, "directtint", vs, ps);
    ASSERT_NE(s, nullptr);
    bindshader(s);
    int calls = glstatecalls;
    setdirectparam("tint", SHPARAM_PIXEL, 9, 1, 0.5f, 0, 0);
    EXPECT_EQ(glstatecalls, calls + 1);
    setdirectparam("tint", SHPARAM_PIXEL, 9, 1, 0.5f, 0, 0);
    EXPECT_EQ(glstatecalls, calls + 1);
    // The ordinary flush leaves a directly sent uniform alone.
    flushshaderparams(s, nullptr);
    EXPECT_EQ(glstatecalls, calls + 1);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(-1, -1); glVertex2f(1, -1); glVertex2f(-1, 1); glVertex2f(1, 1);
    glEnd();
    EXPECT_EQ(readpixel(5, 5) >> 16, 0xFFu);
    EXPECT_NEAR(int((readpixel(5, 5) >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(postfx, invertonepass)
{
    for(int pass = 0; pass < 2; pass++)
    {
        SCOPED_TRACE(pass ? "assembly" : "GLSL");
        if(pass)
        {
            // The assembly programs of the other configuration file.
            ASSERT_EQ(startgl(1, 0), RENDER_ASMGLSL);
            loadshaderconfig();
            glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        }
        drawhalves();
        EXPECT_EQ(readpixel(10, 32), 0xFF0000u);
        evalint("setpostfx invert 0 0 0 0");
        ASSERT_EQ(postfxpasses.length(), 1);
        EXPECT_EQ(postfxpasses[0].shader->detail->isglsl(), pass == 0);
        drawpostfx();
        EXPECT_EQ(readpixel(10, 32), 0x00FFFFu);
        EXPECT_EQ(readpixel(54, 32), 0xFFFF00u);
        EXPECT_EQ(readpixel(31, 0), 0x00FFFFu);
        EXPECT_EQ(readpixel(32, 63), 0xFFFF00u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(postfx, passwithoutitsshaderisskipped)
{
    drawhalves();
    evalint("setpostfx invert 0 0 0 0");
    ASSERT_EQ(postfxpasses.length(), 1);
    // The pass's shader has no detail level (it did not compile, or not at
    // this level): the pass draws nothing rather than with another shader.
    shaderdef *s = postfxpasses[0].shader, *detail = s->detail;
    s->detail = nullptr;
    bindshader(defaultshader);
    drawpostfx();
    s->detail = detail;
    EXPECT_EQ(readpixel(10, 32), 0xFF0000u);
    EXPECT_EQ(readpixel(54, 32), 0x0000FFu);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(postfx, chainthroughtextures)
{
    // Invert into binding 1 at half size, then swap channels from it onto
    // the screen: red becomes cyan, then (g, b, r) of cyan is (1, 1, 0).
    for(int fb = 1; fb >= 0; fb--)
    {
        SCOPED_TRACE(fb ? "framebuffer objects" : "copies from the back buffer");
        bool saved = glcaps.framebuffers;
        glcaps.framebuffers = fb != 0;
        drawhalves();
        evalint("clearpostfx; addpostfx invert 1 1 \"0\" 0 0 0 0; addpostfx gbr 0 0 \"1\" 0 0 0 0");
        ASSERT_EQ(postfxpasses.length(), 2);
        drawpostfx();
        glcaps.framebuffers = saved;
        EXPECT_EQ(readpixel(10, 32), 0xFFFF00u);
        // Blue inverts to yellow, whose (g, b, r) is magenta.
        EXPECT_EQ(readpixel(54, 32), 0xFF00FFu);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// A column blurred by the blur shaders of the configuration in force.
static void checkblur()
{
    float weights[8], offsets[8];
    blurkernel(1, 0.5f, weights, offsets);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGB, GLWINDOWSIZE, GLWINDOWSIZE, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    const int x = 32;
    for(int axis = 0; axis < 2; axis++)
    {
        SCOPED_TRACE(axis ? "y" : "x");
        drawcolumn(x);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, tex);
        glCopyTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, 0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
        useblurshader(axis, 1, 1, weights, offsets, GL_TEXTURE_RECTANGLE_ARB);
        shaderdef *blur = findshader(axis ? "blury1rect" : "blurx1rect");
        ASSERT_NE(blur, nullptr);
        EXPECT_EQ(curshader, blur->detail);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(0, 0); glVertex2f(-1, -1);
        glTexCoord2f(GLWINDOWSIZE, 0); glVertex2f(1, -1);
        glTexCoord2f(0, GLWINDOWSIZE); glVertex2f(-1, 1);
        glTexCoord2f(GLWINDOWSIZE, GLWINDOWSIZE); glVertex2f(1, 1);
        glEnd();
        if(axis)
        {
            // Blurring along the column changes nothing.
            EXPECT_EQ(readpixel(x, 20), 0xFFFFFFu);
            EXPECT_EQ(readpixel(x + 1, 20), 0u);
            continue;
        }
        // Each bilinear tap pairs two texels: the centre and both
        // neighbours keep the centre weight, the next ones the outer weight.
        float centre = weights[0], outer = weights[1] - weights[0];
        struct { int dx; float want; } taps[] = { { 0, centre }, { -1, centre }, { 1, centre }, { -2, outer }, { 2, outer }, { -3, 0 }, { 3, 0 } };
        for(auto &t : taps) EXPECT_NEAR(red(readpixel(x + t.dx, 20)), t.want * 255, 3) << t.dx;
    }
    glDeleteTextures(1, &tex);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(postfx, blurspreadsacolumn)
{
    {
        SCOPED_TRACE("GLSL");
        checkblur();
    }
    // The assembly programs of the other configuration file do the same.
    ASSERT_EQ(startgl(1, 0), RENDER_ASMGLSL);
    loadshaderconfig();
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    ASSERT_FALSE(findshader("blurx1rect")->detail->isglsl());
    SCOPED_TRACE("assembly");
    checkblur();
}
