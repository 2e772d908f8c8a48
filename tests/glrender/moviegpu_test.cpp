// The movie recorder's graphics-card path against a real driver: a window
// of four coloured quarters, scaled and converted on the card, gives the
// same I420 picture as the window read back and converted by the encoder,
// in each of the frame formats the card can hand over.
#include "glwindow.h"
#include "engine/app/movieimpl.h"

#include <SDL/SDL.h>

#include <GL/gl.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct moviegpu : ::testing::TestWithParam<bool>
{
    std::string cwd;
    int saved[3] = {};
    void SetUp() override
    {
        NEEDGL();
        char buf[4096];
        ASSERT_TRUE(getcwd(buf, sizeof(buf)));
        cwd = buf;
        // The shader configuration comes from the sources.
        ASSERT_EQ(chdir(QM_SOURCE_DIR), 0);
        // Parameter: the fixed-function path.
        startgl(GetParam() ? 0 : -1, -1);
        execshaderconfig();
        ASSERT_TRUE(glcaps.framebuffers && glcaps.texrect);
        screensurface = SDL_GetVideoSurface();
        saved[0] = movieaccelyuv;
        saved[1] = movieaccelblit;
        saved[2] = movieaccel;
        lookupmovieshaders();
    }
    void TearDown() override
    {
        if(cwd.empty()) return;
        releasemoviegl();
        movieaccelyuv = saved[0];
        movieaccelblit = saved[1];
        movieaccel = saved[2];
        screensurface = nullptr;
        if(chdir(cwd.c_str())) {}
    }
};

// Four quarters of the window, each its own colour; the top ones differ
// from the bottom ones so that a picture upside down shows.
const uint quarters[4] = { 0xC02010, 0x10C040, 0x2040C0, 0xE0E020 }; // bottom left, bottom right, top left, top right

void drawquarters()
{
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    const int half = GLWINDOWSIZE / 2;
    for(int i = 0; i < 4; i++)
    {
        glScissor(i & 1 ? half : 0, i & 2 ? half : 0, half, half);
        glClearColor(((quarters[i] >> 16) & 0xFF) / 255.0f, ((quarters[i] >> 8) & 0xFF) / 255.0f,
                     (quarters[i] & 0xFF) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

// The picture as the encoder makes it from the window read back.
std::vector<uchar> cpupicture(int w, int h)
{
    std::vector<uchar> window(GLWINDOWSIZE * GLWINDOWSIZE * 4), out(size_t(w) * h * 3 / 2);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, GLWINDOWSIZE, GLWINDOWSIZE, GL_BGRA, GL_UNSIGNED_BYTE, window.data());
    movietoi420(out.data(), w, h, window.data(), GLWINDOWSIZE, GLWINDOWSIZE, MOVIE_BGRA);
    return out;
}

struct gpucase
{
    int w, h, yuv, blit;
    bool fixed;        // the case holds on the fixed-function path only / the shader paths only
    int format;        // -1: the card is not used
};
}

TEST_P(moviegpu, sameasthewindowreadback)
{
    const gpucase cases[] = {
        { 32, 32, 1, 0, false, MOVIE_I420 },      // planes made on the card
        { 32, 16, 1, 1, false, MOVIE_I420 },      // started with a half-size blit
        { 64, 64, 1, 0, false, MOVIE_I420 },      // the window's size: only the conversion
        { 32, 32, 0, 0, false, MOVIE_YUVPIXELS }, // converted per pixel
        { 36, 32, 1, 0, false, MOVIE_YUVPIXELS }, // a width that is not a multiple of 8
        { 64, 64, 0, 0, false, -1 },              // nothing for the card to do
        { 32, 32, 1, 0, true, MOVIE_BGRA },       // fixed function: scaled only
        { 16, 32, 1, 1, true, MOVIE_BGRA },
        { 64, 64, 1, 0, true, -1 },
        { 80, 32, 1, 0, false, -1 },              // larger than the window
    };
    for(const gpucase &c : cases)
    {
        if(c.fixed != GetParam()) continue;
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " yuv " << c.yuv << " blit " << c.blit);
        movieaccelyuv = c.yuv;
        movieaccelblit = c.blit;
        drawquarters();
        movieframe f;
        bool used = fillslotongpu(f, 7, c.w, c.h);
        ASSERT_EQ(used, c.format >= 0);
        if(!used) continue;
        EXPECT_EQ(f.format, c.format);
        EXPECT_EQ(f.frame, 7);
        EXPECT_EQ(f.w, c.w);
        EXPECT_EQ(f.h, c.h);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        std::vector<uchar> gpu(size_t(c.w) * c.h * 3 / 2);
        movietoi420(gpu.data(), c.w, c.h, f.pixels, f.w, f.h, f.format);
        std::vector<uchar> cpu = cpupicture(c.w, c.h);
        int worst = 0;
        size_t at = 0;
        for(size_t i = 0; i < gpu.size(); i++)
            if(abs(int(gpu[i]) - int(cpu[i])) > worst)
            {
                worst = abs(int(gpu[i]) - int(cpu[i]));
                at = i;
            }
        EXPECT_LE(worst, 2) << "byte " << at << " of " << gpu.size() << ": " << int(gpu[at]) << " against "
                            << int(cpu[at]);
        free(f.pixels);
    }
    // The window is left as it was drawn.
    EXPECT_EQ(readpixel(GLWINDOWSIZE - 1, GLWINDOWSIZE - 1), quarters[3]);
}

INSTANTIATE_TEST_SUITE_P(paths, moviegpu, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "fixed" : "glsl"; });
