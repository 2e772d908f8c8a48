// Skeletal posing and processor skinning.
// - The generated humanoid drawn 100 times in 10 distinct poses per frame
//   against 10 draws of the same poses: the caches should make the extra
//   draws nearly free (target ratio at most 1.2, with exactly 10 posings).
// - blendweightsets and skinvertices over a 10,000-vertex mesh whose
//   vertices share 1,000 four-weight sets, against a per-vertex four-bone
//   blend written here, in both skinning forms (target ratio at most 1.0).
#include "benchmain.h"
#include "engine/model/md5.h"
#include "engine/platform/platform.h"

#include <cstring>
#include <vector>

namespace
{
// Measures two savings in the skeletal model code and prints them as ratios. The humanoid part
// empties the bone caches, then draws the same ten poses once or ten times in a frame, so the
// extra draws should cost little more than a lookup. The mesh part skins one made-up mesh either
// through shared weight sets blended beforehand or by blending four bones at each vertex, both
// into the same buffer. Each benchmark hands timed a string name, by which main later fetches its
// time.
enum { DISTINCT = 10, REPEATS = 10, VERTS = 10000, SETS = 1000, BONES = 40 };

// --- The humanoid --------------------------------------------------------------------------
skelmodel::skelmeshgroup *humanoid()
{
    // Kept after the first success. A failed load leaves g null, so the next caller tries again,
    // and the benchmarks turn the null into a skip.
    static md5::md5meshgroup *g = nullptr;
    if(g) return g;
    g = newmd5meshgroup(QM_SOURCE_DIR "/packages/models/humanoid/humanoid.md5mesh", nullptr, 2.0);
    if(!g) return nullptr;
    g->readanims(QM_SOURCE_DIR "/packages/models/humanoid/forward.md5anim");
    g->readanims(QM_SOURCE_DIR "/packages/models/humanoid/attack1.md5anim");
    setupskeleton(g->skel);
    setupskinlayout(g, 32);
    return g;
}

// Pose k of the ten: a frame of the two animations and a pitch of its own.
animcache posekey(const skeleton *s, int k)
{
    animcache key;
    partanimstate &st = key.states[0];
    st.cur.fr1 = k % s->numframes;
    // The modulo pairs the last frame with frame 0 and keeps both indices valid however short the
    // animations are.
    st.cur.fr2 = (k + 1) % s->numframes;
    st.cur.t = 0.25f;
    // Tells the keys apart even when fewer than ten frames make the frame pairs repeat: k from 0
    // to 9 gives 0 to 27.
    key.pitch = float(k * 3);
    return key;
}

// Posings in the latest frame, draws10 at index 0 and draws100 at index 1. Each frame overwrites
// its entry.
int posecounts[2];

// One frame: the caches emptied (as if every pose were new), then every
// pose drawn repeats times.
void drawframe(skelmodel::skelmeshgroup *g, int repeats, int &poses)
{
    skeleton *s = g->skel;
    gamemillis++;
    clearbonecaches(s, true);
    s->matrixskinning = matskel != 0;
    // The skeleton's count runs on from frame to frame, so the frame's own share is a difference.
    int before = s->poses;
    const vec3 axis(0, 1, 0), forward(1, 0, 0);
    // With the repeats outside, nine other poses come between two draws of the same one, so a
    // cache that held just the latest pose would not be enough.
    for(int r = 0; r < repeats; r++)
        for(int k = 0; k < DISTINCT; k++) skinpose(g, findbonecache(s, posekey(s, k), 1, axis, forward));
    poses = s->poses - before;
}

void draws100(benchmark::State &state)
{
    skelmodel::skelmeshgroup *g = humanoid();
    if(!g) return state.SkipWithError("no humanoid");
    timed(state, "draws100", [&] { drawframe(g, REPEATS, posecounts[1]); });
}
void draws10(benchmark::State &state)
{
    skelmodel::skelmeshgroup *g = humanoid();
    if(!g) return state.SkipWithError("no humanoid");
    timed(state, "draws10", [&] { drawframe(g, 1, posecounts[0]); });
}

// --- Weight sets against a plain blend ----------------------------------------------------
float noise(uint &seed)
{
    // Unsigned arithmetic wraps at 32 bits. Dropping the low 8 bits leaves 24, which a float holds
    // exactly, so the result is at least 0 and below 1.
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
}

struct blendbench
{
    skelmodel::skelmeshgroup *g = nullptr;
    skelmodel::skelmesh *m = nullptr;
    bonecache bones;
    blendcache blends;
    std::vector<uchar> out;

    blendbench()
    {
        uint seed = 3;
        g = new skelmodel::skelmeshgroup;
        shareskeleton(g, nullptr);
        skeleton *s = g->skel;
        s->allocbones(BONES);
        s->numframes = 1;
        for(int i = 0; i < BONES; i++)
        {
            s->bones[i].animslot = i;
            s->bones[i].parent = -1;
        }
        s->numskinbones = s->numanimbones = BONES;
        for(int i = 0; i < SETS; i++)
        {
            weightset w;
            float total = 0;
            for(int k = 0; k < 4; k++)
            {
                // The offsets 0, 11, 22 and 33 stay distinct modulo 40, so a set names four
                // different bones: set 1 takes 7, 18, 29 and 0.
                w.bones[k] = uchar((i * 7 + k * 11) % BONES);
                w.weights[k] = 0.1f + noise(seed);
                total += w.weights[k];
            }
            // The weights must add up to 1, because the plain matrix blend does not normalize its
            // result.
            for(int k = 0; k < 4; k++)
            {
                w.weights[k] /= total;
                // Slot and bone number agree because each bone above took its own index as
                // animslot.
                w.slots[k] = w.bones[k];
            }
            g->blends.add(w);
        }
        m = new skelmodel::skelmesh;
        m->group = g;
        m->numverts = VERTS;
        m->verts = new skelvertex[VERTS];
        for(int i = 0; i < VERTS; i++)
        {
            m->verts[i].pos = vec3(noise(seed), noise(seed), noise(seed)) * 10;
            m->verts[i].norm = vec3(noise(seed) - 0.5f, noise(seed) - 0.5f, 1).normalized();
            // 37 and 1000 share no factor, so each set serves ten vertices and neighbours use
            // different sets: vertex 1 takes set 37, vertex 28 set 36.
            m->verts[i].blend = (i * 37) % SETS;
        }
        g->meshes.add(m);
        setupskinlayout(g, 32);
        bones.dualquats = new dualquaternion[BONES];
        bones.matrices = new affinematrix[BONES];
        for(int i = 0; i < BONES; i++)
        {
            float h = noise(seed) * 1.5f;
            // A z of at least 0.2 before scaling keeps the axis from having zero length. The sine
            // here and the cosine below make a unit quaternion that turns by 2h, under 3 radians.
            vec3 axis = vec3(noise(seed) - 0.5f, noise(seed) - 0.5f, noise(seed) + 0.2f).normalized() * sinf(h);
            quaternion q(axis.x, axis.y, axis.z, cosf(h));
            vec3 t(noise(seed), noise(seed), noise(seed));
            bones.dualquats[i] = dualquaternion(q, t);
            bones.matrices[i] = affinematrix(q, t);
        }
        out.resize(size_t(VERTS) * g->vertexsize);
    }

    void skin(bool matrices)
    {
        // Set on each call, since both skinning forms share this skeleton and the flag would
        // otherwise keep its last value.
        g->skel->matrixskinning = matrices;
        blendweightsets(g, bones, blends, true);
        skinvertices(g, m, bones, &blends, out.data());
    }

    // Every vertex blends its four bones itself.
    template<class T> void naive(const T *b)
    {
        uchar *dst = out.data();
        for(int i = 0; i < VERTS; i++, dst += g->vertexsize)
        {
            const skelvertex &v = m->verts[i];
            const weightset &w = g->blends[v.blend];
            T x = b[w.bones[0]] * w.weights[0];
            for(int k = 1; k < 4; k++) x.addweighted(b[w.bones[k]], w.weights[k]);
            finish(x);
            vec3 p = x.transformpoint(v.pos), n = x.transformnormal(v.norm);
            memcpy(dst, &p, sizeof(p));
            // The normal ends at byte 32, so vertexsize must not be smaller than that.
            memcpy(dst + 20, &n, sizeof(n));
        }
    }
    // A weighted sum of unit dual quaternions is generally not of unit length, so it is normalized
    // before use. The empty matrix overload lets naive stay one template.
    static void finish(dualquaternion &d) { d.normalize(); }
    static void finish(affinematrix &) {}
};

blendbench &bench()
{
    // Built on the first call, not before main, and then shared by the mesh benchmarks.
    static blendbench b;
    return b;
}

void cachedmatrices(benchmark::State &state)
{
    timed(state, "cachedmatrices", [] { bench().skin(true); }, CPUCLOCK);
}
void naivematrices(benchmark::State &state)
{
    timed(state, "naivematrices", [] { bench().naive(bench().bones.matrices); }, CPUCLOCK);
}
void cacheddualquats(benchmark::State &state)
{
    timed(state, "cacheddualquats", [] { bench().skin(false); }, CPUCLOCK);
}
void naivedualquats(benchmark::State &state)
{
    timed(state, "naivedualquats", [] { bench().naive(bench().bones.dualquats); }, CPUCLOCK);
}
}

BENCHMARK(draws100)->Iterations(300);
BENCHMARK(draws10)->Iterations(300);
BENCHMARK(cachedmatrices)->Iterations(300);
BENCHMARK(naivematrices)->Iterations(300);
BENCHMARK(cacheddualquats)->Iterations(300);
BENCHMARK(naivedualquats)->Iterations(300);

int main(int argc, char **argv)
{
    runbenchmarks(argc, argv);
    // Gives 0 instead of dividing when b has no time above zero.
    auto ratio = [](const char *a, const char *b) {
        double x = fastesttime(a), y = fastesttime(b);
        return y > 0 ? x / y : 0.0;
    };
    printf("\nhumanoid, %d draws of %d poses against %d draws: %.1f us and %.1f us, ratio %.2f (target at most 1.2); "
           "posings per frame %d and %d (should be %d)\n",
           DISTINCT * REPEATS, DISTINCT, DISTINCT, fastesttime("draws100") * 1e6, fastesttime("draws10") * 1e6,
           ratio("draws100", "draws10"), posecounts[1], posecounts[0], DISTINCT);
    printf("%d vertices over %d four-weight sets, blended sets and skinning against a per-vertex blend: "
           "matrices ratio %.2f, dual quaternions ratio %.2f (target at most 1.0)\n",
           VERTS, SETS, ratio("cachedmatrices", "naivematrices"), ratio("cacheddualquats", "naivedualquats"));
    return 0;
}
