// Vertices of a tessellated water plane: a 1024 x 1024 top drawn with the
// distance detail from eight camera positions against the same plane drawn
// evenly at the finest step; the vertex ratio per position (target at most
// 0.1) and the time of one detailed tessellation.
#include "benchmain.h"
#include "engine/world/world.h"
#include "engine/surface/waterimpl.h"
#include "engine/gl/gl.h"
#include "engine/physics/physics.h"

#include <cstdio>

namespace
{
int counted = 0;
// Counts the strip instead of drawing it.
int countstrip()
{
    int n = vertexbuilder.stride ? vertexbuilder.data.count / vertexbuilder.stride : 0;
    vertexbuilder.data.count = 0;
    counted += n;
    return n;
}

const vec3 positions[8] = {
    vec3(512, 512, 520), vec3(100, 100, 514), vec3(512, 512, 700), vec3(1000, 20, 530),
    vec3(-200, 512, 520), vec3(512, 1500, 600), vec3(2000, 2000, 900), vec3(300, 800, 1400),
};
physbody cam;
matsurface plane;

int detailed(int i)
{
    cam.position = positions[i];
    counted = 0;
    renderwatersurface(plane, MAT_WATER);
    return counted;
}

void lod(benchmark::State &state)
{
    timed(state, "lod", [] { for(int i = 0; i < 8; i++) benchmark::DoNotOptimize(detailed(i)); });
}
}

BENCHMARK(lod)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    drawwaterstrip = countstrip;
    viewcamera = &cam;
    renderpath = RENDER_GLSL;
    plane.o = ivec3(0, 0, 512);
    plane.csize = plane.rsize = 1024;
    plane.orient = 5;
    runbenchmarks(argc, argv);
    counted = 0;
    unsigned finest = 1u << watersubdiv;
    renderwaterstrips(finest, 0, 0, 512, 1024, MAT_WATER);
    int even = counted;
    bool met = true;
    for(int i = 0; i < 8; i++)
    {
        int n = detailed(i);
        double ratio = double(n) / even;
        met = met && ratio <= 0.1;
        printf("position %d (%.0f, %.0f, %.0f): %d vertices against %d, ratio %.4f (target at most 0.1)\n", i,
               positions[i].x, positions[i].y, positions[i].z, n, even, ratio);
    }
    printf("%s\n", met ? "every position within the target" : "some position above the target");
    viewcamera = nullptr;
    drawwaterstrip = drawvertices;
    return 0;
}
