// The whole geometry rebuild over a generated terraced terrain (some 300,000
// faces, mixed textures), then over twice the area: the time should grow
// linearly. Prints vertices per second, the share of the t-joint search and
// the ratio of the two times against 2.0 (target: at most 2.2), in wall and
// in CPU time.
//
// The buffer-object rows need GL (run under xvfb-run): without it they are
// reported as errors and the program exits with status 1 after printing the
// client-memory figures.
#include "terraingen.h"

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/gl/glcapsimpl.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/script/script.h"

#include "benchmain.h"
#include <SDL/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
struct result
{
    double rebuild = 0, tjoint = 0;
    double cpu = 0; // the fastest rebuild in the process's CPU time
    int verts = 0, faces = 0; // faces: world triangles
};
result results[2][2]; // [buffer objects][area]
bool havegl = false;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void makearea(int area)
{
    static int made = -1;
    if(made == area) return;
    made = area;
    terrainsetup s;
    s.scale = 12;
    s.width = area ? 3072 : 1536;
    s.depth = 1536;
    s.cell = 4;
    terraingen gen;
    gen.build(s);
}

void rebuild(benchmark::State &state)
{
    int area = int(state.range(0)), buffers = int(state.range(1));
    if(buffers && !havegl)
    {
        state.SkipWithError("no GL display: run under xvfb-run for buffer objects");
        return;
    }
    glcaps.vertexbuffers = buffers != 0 && havegl;
    makearea(area);
    result &r = results[buffers][area];
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        std::clock_t cpustart = std::clock();
        rebuildgeometry(true);
        double t = seconds(start), cpu = double(std::clock() - cpustart) / CLOCKS_PER_SEC;
        if(!r.cpu || cpu < r.cpu) r.cpu = cpu;
        start = std::chrono::steady_clock::now();
        findtjoints();
        double tj = seconds(start);
        if(!r.rebuild || t < r.rebuild) { r.rebuild = t; r.tjoint = tj; }
        r.verts = worldverts;
        r.faces = worldtris;
    }
    state.SetLabel(std::string(area ? "double area" : "base area") + (buffers ? ", buffer objects" : ", client memory"));
}

BENCHMARK(rebuild)->Args({ 0, 0 })->Args({ 1, 0 })->Args({ 0, 1 })->Args({ 1, 1 })->Unit(benchmark::kMillisecond)->Iterations(3);

// A GL context when there is a display, for the buffer-object runs.
void opengl()
{
    if(!getenv("DISPLAY")) return;
    if(SDL_Init(SDL_INIT_VIDEO) < 0) return;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if(!SDL_SetVideoMode(64, 64, 0, SDL_OPENGL)) return;
    glprocaddress = SDL_GL_GetProcAddress;
    detectglfeatures();
    havegl = glcaps.vertexbuffers;
}
} // namespace

int main(int argc, char **argv)
{
    opengl();
    runbenchmarks(argc, argv);
    for(int b = 0; b < 2; b++)
    {
        const result &base = results[b][0], &twice = results[b][1];
        if(base.rebuild <= 0 || twice.rebuild <= 0) continue;
        printf("%s: %d triangles in %.1f ms (%.2f M vertices/s, t-joints %.0f%%); %d triangles in %.1f ms (%.2f M vertices/s, "
               "t-joints %.0f%%); ratio %.2f against 2.0 (target at most 2.2)\n",
               b ? "buffer objects" : "client memory", base.faces, base.rebuild * 1000, base.verts / base.rebuild / 1e6,
               100 * base.tjoint / base.rebuild, twice.faces, twice.rebuild * 1000, twice.verts / twice.rebuild / 1e6,
               100 * twice.tjoint / twice.rebuild, twice.rebuild / base.rebuild);
        // Other work on a busy machine sways wall times far more than CPU times.
        if(base.cpu > 0) printf("%s, CPU time: %.1f ms and %.1f ms, ratio %.2f\n", b ? "buffer objects" : "client memory",
                                base.cpu * 1000, twice.cpu * 1000, twice.cpu / base.cpu);
    }
    if(!havegl)
    {
        fprintf(stderr, "buffer-object rows did not run: no GL display\n");
        return 1;
    }
    return 0;
}
