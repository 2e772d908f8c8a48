// Vertex models on the processor: interpolating two frames of a 5,000-vertex
// mesh with normals into the 32-byte layout against a memcpy of the same
// bytes (target at most 4), and smoothed normals of a 60,000-vertex one-frame
// mesh against plain per-frame normals (target at most 2).
#include "benchmain.h"
#include "engine/model/vertmodel.h"

#include <cstring>
#include <vector>

namespace
{
enum { LERPVERTS = 5000, LERPFRAMES = 20, GRID = 100 };

// Seeded, so that every run times the same data.
float noise(uint &seed)
{
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
}

vertmodel::vertmesh &animatedmesh()
{
    static vertmodel::vertmesh m;
    if(m.vertexcount) return m;
    uint seed = 1;
    m.vertexcount = LERPVERTS;
    for(int i = 0; i < LERPVERTS * LERPFRAMES; i++)
        m.vertices.add({ vec3(noise(seed), noise(seed), noise(seed)) * 100, vec3(noise(seed), noise(seed), 1).normalized() });
    return m;
}

// A grid of quads, each with its own four corners (so every inner position is
// shared by four vertices): 60,000 vertices, 30,000 triangles.
vertmodel::vertmesh &gridmesh()
{
    static vertmodel::vertmesh m;
    if(m.vertexcount) return m;
    uint seed = 7;
    std::vector<float> height((GRID + 1) * (GRID + 1));
    for(float &h : height) h = noise(seed) * 4;
    for(int y = 0; y < GRID && m.vertices.count < 60000; y++)
        for(int x = 0; x < GRID * 3 / 2 && m.vertices.count < 60000; x++)
        {
            int first = m.vertices.count;
            for(int c = 0; c < 4; c++)
            {
                int cx = x + (c == 1 || c == 2), cy = y + (c >= 2);
                m.vertices.add({ vec3(float(cx), float(cy), height[(cy % (GRID + 1)) * (GRID + 1) + cx % (GRID + 1)]), vec3() });
                m.texcoords.add({ 0, 0 });
            }
            m.triangles.add({ { ushort(first), ushort(first + 1), ushort(first + 2) } });
            m.triangles.add({ { ushort(first), ushort(first + 2), ushort(first + 3) } });
        }
    m.vertexcount = m.vertices.count;
    m.trianglecount = m.triangles.count;
    return m;
}

std::vector<uchar> &target()
{
    static std::vector<uchar> buf(size_t(LERPVERTS) * VERTSIZENORMAL);
    return buf;
}

void lerp(benchmark::State &state)
{
    vertmodel::vertmesh &m = animatedmesh();
    partanimstate as;
    int frame = 0;
    timed(state, "lerpframes", [&] {
        as.cur.fr1 = frame % LERPFRAMES;
        as.cur.fr2 = (frame + 1) % LERPFRAMES;
        as.cur.t = 0.37f;
        frame++;
        lerpframes(m, as, true, false, target().data(), VERTSIZENORMAL);
        benchmark::DoNotOptimize(target().data());
    });
}

void copy(benchmark::State &state)
{
    const uchar *src = reinterpret_cast<const uchar *>(animatedmesh().vertices.data);
    int frame = 0;
    timed(state, "memcpy", [&] {
        // The same bytes from a different frame each time, as the
        // interpolation reads.
        memcpy(target().data(), src + size_t(frame++ % LERPFRAMES) * LERPVERTS * sizeof(framevert), target().size());
        benchmark::DoNotOptimize(target().data());
    });
}

void smooth(benchmark::State &state)
{
    vertmodel::vertmesh &m = gridmesh();
    timed(state, "smoothnormals", [&] { smoothnormals(m, 0.5f, true); });
}

void plain(benchmark::State &state)
{
    vertmodel::vertmesh &m = gridmesh();
    timed(state, "framenormals", [&] { framenormals(m, true); });
}
}

BENCHMARK(lerp)->Iterations(200);
BENCHMARK(copy)->Iterations(200);
BENCHMARK(smooth)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(plain)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    double lerptime = fastesttime("lerpframes"), copytime = fastesttime("memcpy");
    double smoothtime = fastesttime("smoothnormals"), plaintime = fastesttime("framenormals");
    printf("\nlerpframes of %d vertices with normals: %.1f us, memcpy of the same bytes %.1f us, ratio %.2f (target at most 4)\n",
           LERPVERTS, lerptime * 1e6, copytime * 1e6, copytime > 0 ? lerptime / copytime : 0.0);
    printf("smoothnormals of %d vertices: %.2f ms, framenormals %.2f ms, ratio %.2f (target at most 2)\n",
           gridmesh().vertexcount, smoothtime * 1e3, plaintime * 1e3, plaintime > 0 ? smoothtime / plaintime : 0.0);
    return 0;
}
