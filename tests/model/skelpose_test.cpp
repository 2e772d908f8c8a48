// Posing skeletons and skinning on the processor: when animation states
// differ, how often poses are computed and skinned as draws repeat, pitch
// with its limits, fades and corrections, the two skinning forms, and the
// generated humanoid against a plain per-vertex blend.
#include "engine/model/md5.h"
#include "engine/model/ragdoll.h"
#include "engine/platform/platform.h"
#include "tests/model/modelfolders.h"
#include "tests/model/sourcefolder.h"
#include "tests/model/testskel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

namespace
{
const vec3 AXIS(0, 1, 0), FORWARD(1, 0, 0);

// A state of one frame pair.
partanimstate state(int fr1, int fr2, float t, float interp = 1, int pfr1 = 0, int pfr2 = 0, float pt = 0)
{
    partanimstate s;
    s.cur.fr1 = fr1;
    s.cur.fr2 = fr2;
    s.cur.t = t;
    s.interp = interp;
    s.prev.fr1 = pfr1;
    s.prev.fr2 = pfr2;
    s.prev.t = pt;
    return s;
}

// A key of one animation part showing one frame.
animcache framekey(int frame, float pitch = 0)
{
    animcache k;
    k.states[0] = state(frame, frame, 0);
    k.pitch = pitch;
    return k;
}

vec3 readvec(const uchar *p)
{
    vec3 v;
    memcpy(&v, p, sizeof(v));
    return v;
}

bool near(const vec3 &a, const vec3 &b, float eps = 1e-4f) { return (a - b).magnitude() < eps; }

// A skeleton of three bones, root at the origin, "a" above it at z 1 and
// "b" above that at z 2, with 40 frames in which the root turns by the
// frame's number of degrees about z; one mesh of a vertex on the root
// alone and one shared half and half by a and b.
struct skelposing : ::testing::Test
{
    skelmodel::skelmeshgroup *g = nullptr;
    skeleton *s = nullptr;
    int oldgamemillis = 0;

    void SetUp() override
    {
        oldgamemillis = gamemillis;
        gamemillis = 1000;
        matskel = 1;
        g = newskelgroup(nullptr);
        s = g->skel;
        setbones(s, { { "root", -1 }, { "a", 0 }, { "b", 1 } });
        for(int i = 0; i < 3; i++)
        {
            s->bones[i].bindpose = dualquaternion(quaternion(), vec3(0, 0, float(i)));
            s->bones[i].invbindpose = s->bones[i].bindpose;
            s->bones[i].invbindpose.invert();
        }
        s->numframes = 40;
        s->frameposes = new dualquaternion[40 * 3];
        for(int f = 0; f < 40; f++)
        {
            float h = f * 0.017453292f / 2;
            s->frameposes[f * 3] = dualquaternion(quaternion(0, 0, sinf(h), cosf(h)), vec3(0, 0, 0));
        }
        g->blends.add(makeweights({ { 1, 0.5f }, { 2, 0.5f } }));
        g->blends.add(makeweights({ { 0, 1 } }));
        auto *m = new skelmodel::skelmesh;
        m->group = g;
        m->numverts = 2;
        m->verts = new skelvertex[2];
        m->verts[0].pos = vec3(1, 0, 0);
        m->verts[0].blend = 1;
        m->verts[1].pos = vec3(1, 0, 1.5f);
        m->verts[1].blend = 0;
        g->meshes.add(m);
        setupskeleton(s);
        setupskinlayout(g, 32);
    }
    void TearDown() override
    {
        delete g;
        gamemillis = oldgamemillis;
        matskel = 1;
    }
    // One draw: the bone cache index after the pose was found or made and
    // the group skinned.
    int draw(const animcache &key, int numanimparts = 1)
    {
        refreshbonecaches(s);
        int i = findbonecache(s, key, numanimparts, AXIS, FORWARD);
        skinpose(g, i);
        return i;
    }
    // The skinned position of vertex i for the cache entry.
    vec3 skinned(int entry, int i) { return readvec(g->vertexcaches[entry].vdata + i * g->vertexsize); }
    // The bone's transform in the cache (either form) applied to p.
    vec3 posed(int cache, int bone, const vec3 &p)
    {
        bonecache &c = s->bonecaches[cache];
        int slot = s->bones[bone].animslot;
        return s->matrixskinning ? c.matrices[slot].transformpoint(p) : c.dualquats[slot].transformpoint(p);
    }
};
}

TEST(skelstates, differ)
{
    struct statecase
    {
        const char *what;
        partanimstate a, b;
        bool differ;
    };
    const statecase cases[] = {
        { "same frame, other t", state(3, 3, 0.2f), state(3, 3, 0.7f), false },
        { "two frames, other t", state(3, 4, 0.2f), state(3, 4, 0.7f), true },
        { "other frame", state(3, 4, 0.2f), state(3, 5, 0.2f), true },
        { "blend 1 and 0.5", state(3, 4, 0.2f, 1), state(3, 4, 0.2f, 0.5f), true },
        { "blend 0.5 and 1", state(3, 4, 0.2f, 0.5f), state(3, 4, 0.2f, 1), true },
        { "no fade, other previous", state(3, 4, 0.2f, 1, 7, 8), state(3, 4, 0.2f, 1.5f, 9, 9), false },
        { "fade, other previous", state(3, 4, 0.2f, 0.5f, 7, 8), state(3, 4, 0.2f, 0.5f, 9, 9), true },
        { "fade, previous t on one frame", state(3, 4, 0.2f, 0.5f, 7, 7, 0.1f), state(3, 4, 0.2f, 0.5f, 7, 7, 0.9f),
          false },
        { "other fade", state(3, 4, 0.2f, 0.5f), state(3, 4, 0.2f, 0.25f), true },
    };
    for(const statecase &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(animpartstatediffers(c.a, c.b), c.differ);
    }
}

TEST_F(skelposing, poses)
{
    // The root turned by 30 degrees: the root's vertex follows; the one
    // shared by a and b stays (they do not move relative to their bind
    // pose, and a's slot composes with the root's).
    int i = draw(framekey(30));
    EXPECT_TRUE(near(posed(i, 0, vec3(1, 0, 0)), vec3(cosf(0.5236f), sinf(0.5236f), 0)));
    int entry = g->vertexcaches[0].owner == i ? 0 : -1;
    ASSERT_EQ(entry, 0);
    EXPECT_TRUE(near(skinned(0, 0), vec3(cosf(0.5236f), sinf(0.5236f), 0)));
    EXPECT_TRUE(near(skinned(0, 1), vec3(cosf(0.5236f), sinf(0.5236f), 1.5f)));
    // Halfway between frames 10 and 30 is frame 20.
    animcache between;
    between.states[0] = state(10, 30, 0.5f);
    int j = draw(between);
    EXPECT_TRUE(near(posed(j, 0, vec3(1, 0, 0)), vec3(cosf(0.349f), sinf(0.349f), 0), 1e-3f));
    // Frames past the table take its last frame; without frames the bones
    // keep the bind pose.
    int past = draw(framekey(1000));
    EXPECT_TRUE(near(posed(past, 0, vec3(1, 0, 0)), vec3(cosf(0.6807f), sinf(0.6807f), 0), 1e-3f));
    s->numframes = 0;
    int none = findbonecache(s, framekey(7), 1, AXIS, FORWARD);
    EXPECT_TRUE(near(posed(none, 0, vec3(1, 0, 0)), vec3(1, 0, 0)));
    s->numframes = 40;
}

TEST_F(skelposing, caches)
{
    // One pose drawn twice in a frame: posed and skinned once.
    int poses = s->poses, skins = g->skinnings;
    EXPECT_EQ(draw(framekey(5)), draw(framekey(5)));
    EXPECT_EQ(s->poses, poses + 1);
    EXPECT_EQ(g->skinnings, skins + 1);
    // A paused game draws the same frame again and again: nothing new.
    for(int k = 0; k < 3; k++) draw(framekey(5));
    EXPECT_EQ(s->poses, poses + 1);
    EXPECT_EQ(g->skinnings, skins + 1);
    // A new frame with the same pose finds it.
    gamemillis++;
    draw(framekey(5));
    EXPECT_EQ(s->poses, poses + 1);

    // A ragdoll pose is made again once the ragdoll has moved.
    ragdollstate r;
    r.lastmove = gamemillis - 5;
    animcache key = framekey(5);
    key.ragdoll = &r;
    draw(key);
    draw(key);
    EXPECT_EQ(s->poses, poses + 2);
    // Each frame draws the plain pose first, so its entry is not recycled.
    gamemillis++;
    draw(framekey(5));
    draw(key);
    EXPECT_EQ(s->poses, poses + 2);
    gamemillis++;
    r.lastmove = gamemillis;
    draw(framekey(5));
    draw(key);
    EXPECT_EQ(s->poses, poses + 3);

    // 17 poses in one frame: the vertex caches fill, and entry 15 is
    // taken again from the 16th pose on.
    gamemillis += 10;
    for(int k = 0; k < 17; k++)
    {
        int i = draw(framekey(k, float(k)));
        if(k >= 15) EXPECT_EQ(g->vertexcaches[15].owner, i) << k;
        else EXPECT_EQ(g->vertexcaches[k].owner, i) << k;
    }
    EXPECT_EQ(s->bonecaches.count, 17);
    EXPECT_EQ(s->poses, poses + 20);
    // In the next frame the first entries are recycled in order.
    gamemillis++;
    EXPECT_EQ(draw(framekey(39, 1)), 0);
}

TEST_F(skelposing, skinningform)
{
    draw(framekey(30));
    ASSERT_TRUE(s->matrixskinning);
    EXPECT_TRUE(s->bonecaches[0].matrices && !s->bonecaches[0].dualquats);
    vec3 bymatrix = skinned(0, 0);
    // Toggled: every cache goes, and the next draw builds them again in
    // the other form.
    matskel = 0;
    int i = draw(framekey(30));
    EXPECT_FALSE(s->matrixskinning);
    EXPECT_EQ(s->bonecaches.count, 1);
    EXPECT_TRUE(s->bonecaches[i].dualquats && !s->bonecaches[i].matrices);
    EXPECT_TRUE(near(skinned(0, 0), bymatrix));
}

TEST_F(skelposing, pitch)
{
    // The root does not follow pitch; a follows it by half and 10 more.
    skelbone &a = s->bones[1];
    a.pitchscale = 0.5f;
    a.pitchoffset = 10;
    a.pitchmin = -170;
    a.pitchmax = 190;
    int flat = draw(framekey(0, 0)), pitched = draw(framekey(0, 40));
    EXPECT_TRUE(near(posed(flat, 0, vec3(1, 0, 3)), posed(pitched, 0, vec3(1, 0, 3))));
    // Turned by 30 degrees about y through a's place (0, 0, 1).
    auto turned = [](float degrees, const vec3 &p) {
        float r = degrees * 0.017453292f;
        vec3 q = p - vec3(0, 0, 1);
        return vec3(q.x * cosf(r) + q.z * sinf(r), q.y, -q.x * sinf(r) + q.z * cosf(r)) + vec3(0, 0, 1);
    };
    vec3 p(1, 0, 3);
    EXPECT_TRUE(near(posed(pitched, 1, p), turned(30, p)));
    EXPECT_TRUE(near(posed(flat, 1, p), turned(10, p)));
    // Within its limits.
    a.pitchmin = -5;
    a.pitchmax = 5;
    EXPECT_TRUE(near(posed(draw(framekey(0, 41)), 1, p), turned(5, p)));
    a.pitchmin = -170;
    a.pitchmax = 190;
    // A no-pitch animation fading in over the rest: a quarter in, three
    // quarters of the angle stay.
    animcache fading = framekey(0, 40);
    fading.states[0].cur.anim = ANIM_NOPITCH;
    fading.states[0].interp = 0.25f;
    EXPECT_TRUE(near(posed(draw(fading), 1, p), turned(30 * 0.75f, p)));
    // The same in the dual-quaternion form.
    matskel = 0;
    EXPECT_TRUE(near(posed(draw(framekey(0, 40)), 1, p), turned(30, p)));
    EXPECT_TRUE(near(posed(draw(fading), 1, p), turned(30 * 0.75f, p)));
}

TEST_F(skelposing, corrections)
{
    // A target on b in frame 0 and a correction on a toward it, limits 0:
    // the correction takes what the target needs, capped by what is left.
    pitchtarget &t = s->pitchtargets.add();
    t.bone = 2;
    t.frame = 0;
    pitchcorrection &c = s->pitchcorrections.add();
    c.bone = 1;
    c.target = 0;
    c.pitchscale = 2;
    setupskeleton(s);
    draw(framekey(0, 20));
    EXPECT_NEAR(s->pitchtargets[0].deviation, 0, 1e-4f);
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, 20, 1e-4f);
    // The other way round: a use whose sign differs from the need gets 0.
    s->pitchcorrections[0].pitchscale = -1;
    draw(framekey(0, 21));
    EXPECT_EQ(s->pitchcorrections[0].pitchangle, 0);
    // With limits the use stays within them.
    s->pitchcorrections[0].pitchscale = 1;
    s->pitchcorrections[0].pitchmax = 5;
    draw(framekey(0, 22));
    EXPECT_NEAR(s->pitchcorrections[0].pitchangle, 5, 1e-4f);
}

TEST_F(skelposing, weightsets)
{
    ASSERT_EQ(g->numblendslots, 1);
    EXPECT_EQ(g->blends[0].animslot, s->numskinbones);
    // b turned half a turn about z: the shared vertex at (1, 0, 1.5) keeps
    // its distance from the axis with dual quaternions and falls onto the
    // axis with matrices.
    for(int f = 0; f < 40; f++)
        s->frameposes[f * 3 + 2] = dualquaternion(quaternion(0, 0, 1, 0), vec3(0, 0, 0));
    matskel = 0;
    draw(framekey(0));
    vec3 dq = skinned(0, 1);
    EXPECT_NEAR(vec3(dq.x, dq.y, 0).magnitude(), 1, 1e-4f);
    EXPECT_NEAR(dq.z, 1.5f, 1e-4f);
    gamemillis++;
    matskel = 1;
    draw(framekey(0));
    vec3 m = skinned(0, 1);
    EXPECT_NEAR(vec3(m.x, m.y, 0).magnitude(), 0, 1e-4f);
    // A mesh of single weights uses no blended transform.
    g->blends[0] = makeweights({ { 1, 1 } });
    setupskeleton(s);
    setupskinlayout(g, 32);
    EXPECT_EQ(g->numblendslots, 0);
    gamemillis++;
    draw(framekey(0));
    for(const blendcache &e : g->blendcaches) EXPECT_EQ(e.owner, -1);
    EXPECT_EQ(g->vertexcaches[0].owner, 0);
}

// The humanoid posed in a few frames of two animations, skinned in both
// forms, against the bones' transforms composed down the hierarchy from the
// frame poses and blended per vertex here: matrices linearly, dual
// quaternions normalised.
TEST(skelhumanoid, skinning)
{
    initscript();
    lightworkersrunning = 0;
    int oldgamemillis = gamemillis;
    gamemillis = 5000;
    {
        sourcefolder here;
        model *mdl = modelbyname("humanoid");
        ASSERT_TRUE(mdl && mdl->type() == MDL_MD5);
        auto *p = static_cast<skelmodel::skelpart *>(static_cast<md5 *>(mdl)->parts[0]);
        auto *g = static_cast<skelmodel::skelmeshgroup *>(p->meshes);
        skeleton *s = g->skel;
        setupskinlayout(g, 32);
        auto *mesh = static_cast<skelmodel::skelmesh *>(g->meshes[0]);
        std::vector<int> frames;
        for(int anim : { int(ANIM_FORWARD), 14 })
        {
            const animspec &a = p->animlist(0, anim)[0];
            frames.push_back(a.frame);
            frames.push_back(a.frame + a.range - 1);
        }
        for(int form = 0; form < 2; form++)
        {
            matskel = form;
            for(int frame : frames)
            {
                SCOPED_TRACE(frame);
                gamemillis++;
                animcache key;
                key.states[0] = key.states[1] = state(frame, frame, 0);
                key.partmask = p->partmask;
                refreshbonecaches(s);
                vertexcache &c = skinpose(g, findbonecache(s, key, 2, AXIS, FORWARD));
                // Matrices blend linearly; dual quaternions blend and are
                // normalised per vertex, which keeps turned joints whole.
                std::vector<affinematrix> bones(s->numbones);
                std::vector<dualquaternion> dqs(s->numbones);
                for(int b = 0; b < s->numbones; b++)
                {
                    dualquaternion d = s->frameposes[frame * s->numbones + b];
                    d.normalize();
                    affinematrix local = fromdualquaternion(d);
                    int parent = s->bones[b].parent;
                    bones[b] = parent >= 0 ? multiply(bones[parent], local) : local;
                    dqs[b] = parent >= 0 ? multiply(dqs[parent], d) : d;
                }
                float worst = 0;
                for(int i = 0; i < mesh->numverts; i++)
                {
                    const skelvertex &v = mesh->verts[i];
                    const weightset &w = g->blends[v.blend];
                    vec3 ref(0, 0, 0);
                    dualquaternion blend = dqs[w.bones[0]] * w.weights[0];
                    for(int k = 0; k < 4 && w.weights[k]; k++)
                    {
                        ref += bones[w.bones[k]].transformpoint(v.pos) * w.weights[k];
                        if(k) blend.addweighted(dqs[w.bones[k]], w.weights[k]);
                    }
                    blend.normalize();
                    if(!form) ref = fromdualquaternion(blend).transformpoint(v.pos);
                    vec3 got = readvec(c.vdata + (mesh->voffset + i) * g->vertexsize);
                    worst = std::max(worst, (got - ref).magnitude());
                }
                EXPECT_LT(worst, 1e-3f) << "form " << form;
            }
        }
        deleteallmodels();
    }
    matskel = 1;
    gamemillis = oldgamemillis;
}
