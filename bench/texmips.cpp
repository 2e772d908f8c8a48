// Mip levels of a 2048 x 2048 RGB texture: the program's own chain (each
// level halved by scaletexture and uploaded) against the driver's generated
// levels (hwmipmap 1), both on the same context and finished with glFinish.
// Needs a display: run under xvfb-run -a -s "-screen 0 1024x768x24".
// Prints the time ratio at the end (target: at most 1.5).
#include "engine/shader/shader.h"

#include "benchgl.h"
#include "benchmain.h"
#include <chrono>
#include <cstdio>
#include <vector>

static const int SIDE = 2048;

static const std::vector<uchar> &picture()
{
    static std::vector<uchar> v = [] {
        std::vector<uchar> p(size_t(SIDE) * SIDE * 3);
        unsigned x = 777;
        for(int y = 0; y < SIDE; y++)
            for(int i = 0; i < SIDE; i++)
                for(int c = 0; c < 3; c++)
                {
                    x = x * 1103515245u + 12345u;
                    p[(size_t(y) * SIDE + i) * 3 + c] = uchar((i * (c + 1) + y * (3 - c)) / 16 + (x >> 29));
                }
        return p;
    }();
    return v;
}

static void upload(benchmark::State &state, int driver)
{
    hwmipmap = driver;
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        GLuint id = 0;
        glGenTextures(1, &id);
        filltexture(id, SIDE, SIDE, picture().data(), 0, 2, GL_RGB, GL_TEXTURE_2D);
        glFinish();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        recordfastest(driver ? "driver" : "ours", s);
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 11, GL_TEXTURE_WIDTH, &w);
        if(w != 1) state.SkipWithError("no 1 x 1 level");
        glDeleteTextures(1, &id);
    }
}
static void ours(benchmark::State &state) { upload(state, 0); }
static void driver(benchmark::State &state) { upload(state, 1); }
BENCHMARK(driver)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ours)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if(!openglwindow("texmips", 64, 64)) return 1;
    if(!glcaps.genmipmap)
    {
        fprintf(stderr, "the driver cannot generate mip levels\n");
        return 1;
    }
    picture();
    runbenchmarks(argc, argv);
    double ours = fastesttime("ours"), driver = fastesttime("driver");
    printf("\nfastest upload of %d x %d RGB with mip levels:\n", SIDE, SIDE);
    printf("  ours %8.2f ms, driver %8.2f ms, ratio %.3f (target at most 1.5)\n", ours * 1000, driver * 1000,
           driver > 0 ? ours / driver : 0.0);
    SDL_Quit();
    return 0;
}
