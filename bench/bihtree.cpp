// Rays against a model's triangle tree: raybihtree's walk against a loop over
// every triangle, on a 10,000-triangle closed mesh with seeded rays of which
// about half hit (the tree runs 1,000,000 rays, the loop 10,000 of them; the
// ratio is per ray, target at most 0.05), and the build of a 16,000-triangle
// tree.
#include "benchmain.h"
#include "engine/physics/physics.h"
#include "triangleloop.h"

#include <cmath>
#include <vector>

namespace
{
// 50 rings of 100 quads, two triangles each, make the 10,000 triangles. The loop takes the first
// LOOPRAYS of the rays the tree gets.
enum { RINGS = 50, SEGMENTS = 100, TREERAYS = 1000000, LOOPRAYS = 10000 };

// Steps the caller's seed, wrapping at 32 bits, and turns its top 24 bits into a value from 0 up
// to but not including 1. A float holds 24 bits exactly, so rounding never yields 1.
float noise(uint &seed)
{
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
}

// A lumpy ball of radius about 100: rings x segments quads, two triangles each.
void ballmesh(growarray<bihtriangle> &list, int rings, int segments)
{
    uint seed = 3;
    std::vector<vec3> points((rings + 1) * segments);
    for(int r = 0; r <= rings; r++)
        for(int s = 0; s < segments; s++)
        {
            // k lies between 100 and 106. At the first and last ring sinf(lat) is about 0, so the
            // whole row falls close to the axis.
            float lat = PI * r / rings, lon = 2 * PI * s / segments, k = 100 + 6 * noise(seed);
            points[r * segments + s] = vec3(k * sinf(lat) * cosf(lon), k * sinf(lat) * sinf(lon), k * cosf(lat));
        }
    for(int r = 0; r < rings; r++)
        for(int s = 0; s < segments; s++)
        {
            // The modulo joins the last segment to the first: with 100 segments, s = 99 pairs with
            // 0, which closes the ball without a second row of seam points.
            const vec3 &a = points[r * segments + s], &b = points[r * segments + (s + 1) % segments];
            const vec3 &c = points[(r + 1) * segments + s], &d = points[(r + 1) * segments + (s + 1) % segments];
            bihtriangle &t1 = list.add();
            t1.a = a, t1.b = b, t1.c = d;
            bihtriangle &t2 = list.add();
            t2.a = a, t2.b = d, t2.c = c;
        }
}

struct rayset
{
    std::vector<vec3> origins, dirs;
};

// From a shell of radius 300 toward points within 150 of the centre.
const rayset &rays()
{
    // Filled on the first call and kept, so ray i is the same for the tree and the loop. Both
    // fetch the set before their timed part.
    static rayset set;
    if(!set.origins.empty()) return set;
    uint seed = 11;
    auto inball = [&](float radius) {
        vec3 p;
        // Draws from a cube until the point falls inside the unit ball. Points closer than 0.01 to
        // the centre are refused too, since the origin is normalized from such a point.
        do p = vec3(noise(seed) * 2 - 1, noise(seed) * 2 - 1, noise(seed) * 2 - 1);
        while(p.squaredlen() > 1 || p.squaredlen() < 1e-4f);
        return p * radius;
    };
    for(int i = 0; i < TREERAYS; i++)
    {
        vec3 o = inball(1).normalized() * 300;
        set.origins.push_back(o);
        // Aims within 145 of the centre while the mesh reaches at most about 106, so a good part
        // of the rays miss.
        set.dirs.push_back((inball(145) - o).normalized());
    }
    return set;
}

struct ballmodel
{
    // Only the first list is filled; the loop can therefore read lists[0] alone and still search
    // every triangle the tree holds.
    growarray<bihtriangle> lists[2];
    bihtree *tree;
    ballmodel()
    {
        ballmesh(lists[0], RINGS, SEGMENTS);
        tree = makebihtree(lists, "ball");
    }
};

ballmodel &ball()
{
    static ballmodel b;
    return b;
}

// Each holds the value of the last round, kept for the summary in main.
int treehits = 0, loophits = 0, buildnodes = 0;

void tree(benchmark::State &state)
{
    const rayset &set = rays();
    const bihtree &t = *ball().tree;
    timed(state, "tree", [&] {
        int hits = 0;
        float d;
        for(int i = 0; i < TREERAYS; i++) hits += raybihtriangles(t, set.origins[i], set.dirs[i], 0, RAY_TRIANGLES, d);
        treehits = hits;
        benchmark::DoNotOptimize(hits);
    }, CPUCLOCK);
}

void loop(benchmark::State &state)
{
    const rayset &set = rays();
    const growarray<bihtriangle> &tris = ball().lists[0];
    timed(state, "loop", [&] {
        int hits = 0;
        for(int i = 0; i < LOOPRAYS; i++) {
            float best;
            hits += raytriangleloop(tris, set.origins[i], set.dirs[i], best);
        }
        loophits = hits;
        benchmark::DoNotOptimize(hits);
    }, CPUCLOCK);
}

void build(benchmark::State &state)
{
    growarray<bihtriangle> lists[2];
    // 80 rings of 100 segments give 80 * 100 * 2 = 16,000 triangles.
    ballmesh(lists[0], 80, 100);
    timed(state, "build", [&] {
        bihtree *t = makebihtree(lists, "big");
        buildnodes = t->numnodes;
        // Freed inside the timed body, so the build time printed includes the freeing.
        freebihtree(t);
    }, CPUCLOCK);
}
} // namespace

BENCHMARK(tree)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(loop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(build)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    // A round's time covers all its rays, hence the division: 0.5 s for the tree is 500 ns a ray.
    // A benchmark the command line left out gives 0, which the conditions below keep out of the
    // divisions.
    double treeray = fastesttime("tree") / TREERAYS, loopray = fastesttime("loop") / LOOPRAYS;
    printf("\nraybihtree on %d triangles: %.0f rays/s (%.1f%% hit), loop over all triangles %.0f rays/s (%.1f%% hit), "
           "ratio %.4f (target at most 0.05)\n",
           ball().lists[0].length(), treeray > 0 ? 1 / treeray : 0, treehits * 100.0 / TREERAYS,
           loopray > 0 ? 1 / loopray : 0, loophits * 100.0 / LOOPRAYS, loopray > 0 ? treeray / loopray : 0);
    printf("building a tree of 16,000 triangles (%d nodes): %.2f ms\n", buildnodes, fastesttime("build") * 1000);
    return 0;
}
