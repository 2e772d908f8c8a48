// Skeleton set-up after loading: the order of animation slots, blend
// partners and the hemisphere schedule, the pitch ancestors with their poses,
// the targets' corrections, and the caches set-up throws away.
#include "engine/model/animmodelimpl.h"
#include "engine/model/ragdoll.h"
#include "tests/model/testskel.h"

#include <cmath>

namespace
{
std::vector<int> slotsof(const skeleton *s)
{
    std::vector<int> slots;
    for(int i = 0; i < s->numbones; i++) slots.push_back(s->bones[i].animslot);
    return slots;
}

std::vector<std::pair<int, int>> pairsof(const skeleton *s)
{
    std::vector<std::pair<int, int>> pairs;
    for(const hemispherepair &h : s->hemispherepairs) pairs.emplace_back(h.first, h.second);
    return pairs;
}

// A mesh group that counts the cleanups asked of it.
struct countinggroup : skelmodel::skelmeshgroup
{
    int cleanups = 0;
    void cleanup() override
    {
        cleanups++;
        skelmodel::skelmeshgroup::cleanup();
    }
};
}

TEST(skelsetup, slotorder)
{
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    skeleton *s = g->skel;
    setbones(s, { { "root", -1 }, { "hip", 0 }, { "spine", 1 }, { "head", 2 }, { "thigh", 1 }, { "knee", 4 },
                  { "foot", 5 }, { "hand", 2 }, { "unused", 0 } });
    g->blends.add(makeweights({ { 5, 1 } }));
    g->blends.add(makeweights({ { 2, 0.5f }, { 3, 0.5f } }));
    skeltag &t = s->tags.add();
    t.name = dupstring("tag_weapon");
    t.bone = 7;
    s->ragdoll = new ragdolldef;
    s->ragdoll->verts.add();
    s->ragdoll->tris.add();
    for(int bone : { 6, 5 })
    {
        ragdolljoint &j = s->ragdoll->joints.add();
        j.bone = bone;
        j.tri = 0;
    }

    for(int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        setupskeleton(s);
        // Weighted bones first in the order the sets name them, then the
        // tag's and the joint's bones, then ancestors from the lowest bone up.
        EXPECT_EQ(s->numskinbones, 3);
        EXPECT_EQ(s->numanimbones, 8);
        EXPECT_EQ(slotsof(s), std::vector<int>({ 6, 5, 1, 2, 7, 0, 4, 3, -1 }));
        EXPECT_EQ(s->bones[3].animparentslot, 1);
        EXPECT_EQ(s->bones[1].animparentslot, 6);
        EXPECT_EQ(s->bones[0].animparentslot, -1);
        EXPECT_EQ(s->bones[6].jointindex, 0);
        EXPECT_EQ(s->bones[5].jointindex, 1);
        EXPECT_EQ(s->bones[7].jointindex, -1);
        // Unused weights repeat the slot before them.
        const uchar single[4] = { 0, 0, 0, 0 }, two[4] = { 1, 2, 2, 2 };
        EXPECT_EQ(memcmp(g->blends[0].slots, single, 4), 0);
        EXPECT_EQ(memcmp(g->blends[1].slots, two, 4), 0);
        // The head shares vertices with its parent; the spine only with its
        // descendant, so it keeps no partner.
        EXPECT_EQ(s->bones[3].blendgroup, -2);
        EXPECT_EQ(s->bones[2].blendgroup, 2147483647);
        EXPECT_EQ(pairsof(s), (std::vector<std::pair<int, int>> { { 1, 2 } }));
        EXPECT_EQ(s->bones[3].blendorder, 8);
        EXPECT_EQ(s->bones[8].blendorder, 7);
    }
    delete g;
}

TEST(skelsetup, hemisphereschedule)
{
    struct schedulecase
    {
        const char *what;
        std::vector<std::pair<const char *, int>> bones;
        std::vector<std::vector<std::pair<int, float>>> sets;
        std::vector<int> blendgroups;
        std::vector<int> blendorders;
        std::vector<std::pair<int, int>> pairs; // animation slots
    };
    const int NONE = 2147483647;
    const schedulecase cases[] = {
        { "a root sharing only with its child keeps no partner and goes first",
          { { "root", -1 }, { "child", 0 } },
          { { { 0, 0.5f }, { 1, 0.5f } } },
          { NONE, 0 },
          { 0, 1 },
          { { 0, 1 } } },
        { "siblings each take their parent as partner, after it",
          { { "root", -1 }, { "hip", 0 }, { "left", 1 }, { "right", 1 } },
          { { { 3, 0.5f }, { 2, 0.5f } }, { { 1, 1 } } },
          { NONE, NONE, -1, -1 },
          { 0, 1, 2, 3 },
          { { 2, 1 }, { 2, 0 } } },
        { "cousins partner each other; the lower is taken without a pair",
          { { "root", -1 }, { "a", 0 }, { "b", 0 }, { "a1", 1 }, { "b1", 2 } },
          { { { 3, 0.5f }, { 4, 0.5f } } },
          { NONE, NONE, NONE, 4, 3 },
          { 0, 1, 2, 3, 4 },
          { { 0, 1 } } },
        // Both pairs wait; the one with the smaller partner goes first,
        // though the sets name the other first.
        { "waiting pairs are taken by smallest partner",
          { { "root", -1 }, { "a", 0 }, { "b", 0 }, { "c", 0 }, { "d", 0 }, { "a1", 1 }, { "b1", 2 }, { "c1", 3 },
            { "d1", 4 } },
          { { { 7, 0.5f }, { 8, 0.5f } }, { { 5, 0.5f }, { 6, 0.5f } } },
          { NONE, NONE, NONE, NONE, NONE, 6, 5, 8, 7 },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8 },
          { { 2, 3 }, { 0, 1 } } },
        // The leg first takes the lower bone, then its parent later in the set.
        { "children of the root partner it as 0; a parent wins over a lower bone",
          { { "root", -1 }, { "low", 0 }, { "hip", 0 }, { "leg", 2 } },
          { { { 1, 0.25f }, { 2, 0.25f }, { 3, 0.5f } } },
          { NONE, 0, 0, -2 },
          { 0, 1, 2, 3 },
          { { 3, 0 }, { 3, 1 }, { 1, 2 } } },
    };
    for(const schedulecase &c : cases)
    {
        SCOPED_TRACE(c.what);
        skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
        skeleton *s = g->skel;
        setbones(s, c.bones);
        for(const auto &set : c.sets) g->blends.add(makeweights(set));
        setupskeleton(s);
        std::vector<int> groups, orders;
        for(int i = 0; i < s->numbones; i++)
        {
            groups.push_back(s->bones[i].blendgroup);
            orders.push_back(s->bones[i].blendorder);
        }
        EXPECT_EQ(groups, c.blendgroups);
        EXPECT_EQ(orders, c.blendorders);
        EXPECT_EQ(pairsof(s), c.pairs);
        delete g;
    }
}

TEST(skelsetup, pitchlinks)
{
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    skeleton *s = g->skel;
    setbones(s, { { "root", -1 }, { "spine", 0 }, { "neck", 1 }, { "head", 2 }, { "arm", 1 }, { "tail", 0 } });
    // Frame f's pose of bone b: the root turns a quarter about z; every bone
    // moves by (10 f + b, b, 0).
    s->numframes = 3;
    s->frameposes = new dualquaternion[s->numframes * s->numbones];
    const float h = sqrtf(0.5f);
    for(int f = 0; f < s->numframes; f++)
        for(int b = 0; b < s->numbones; b++)
            s->frameposes[f * s->numbones + b] =
                dualquaternion(b ? quaternion() : quaternion(0, 0, h, h), vec3(10.0f * f + b, float(b), 0));
    auto addtarget = [&](int bone, int frame) {
        pitchtarget &t = s->pitchtargets.add();
        t.bone = bone;
        t.frame = frame;
    };
    addtarget(3, 1);
    addtarget(4, 2);
    addtarget(0, 0);
    // Corrections sorted by bone: the spine's on the head's target, the neck's.
    for(int bone : { 1, 2 })
    {
        pitchcorrection &c = s->pitchcorrections.add();
        c.bone = bone;
        c.target = 0;
    }
    setupskeleton(s);

    // The targets' chains, the arm's joining the head's at the spine: those
    // shared keep the first target's frame (1), the arm its own (2).
    ASSERT_EQ(s->pitchancestors.count, 5);
    const int bones[5] = { 0, 1, 2, 3, 4 }, parents[5] = { -1, 0, 1, 2, 1 }, frames[5] = { 1, 1, 1, 1, 2 };
    for(int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        const pitchancestor &a = s->pitchancestors[i];
        EXPECT_EQ(a.bone, bones[i]);
        EXPECT_EQ(a.parent, parents[i]);
        // The pose maps a point as the frame's poses do from the bone up to the root.
        vec3 p(1, 2, 3), want = p;
        for(int b = bones[i]; b >= 0; b = s->bones[b].parent)
            want = s->frameposes[(b == 4 ? frames[4] : frames[0]) * s->numbones + b].transformpoint(want);
        vec3 got = a.pose.transformpoint(p);
        EXPECT_NEAR(got.x, want.x, 1e-4f);
        EXPECT_NEAR(got.y, want.y, 1e-4f);
        EXPECT_NEAR(got.z, want.z, 1e-4f);
    }
    const int ancestors[3] = { 3, 4, 0 }, corrections[3] = { 1, 0, -1 };
    for(int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const pitchtarget &t = s->pitchtargets[i];
        EXPECT_EQ(t.ancestor, ancestors[i]);
        EXPECT_TRUE(t.pose == s->pitchancestors[ancestors[i]].pose);
        EXPECT_EQ(t.correction, corrections[i]);
    }
    EXPECT_EQ(s->bones[1].pitchcorrection, 0);
    EXPECT_EQ(s->bones[2].pitchcorrection, 1);
    EXPECT_EQ(s->bones[3].pitchcorrection, -1);
    EXPECT_EQ(s->pitchcorrections[0].parent, -1);
    EXPECT_EQ(s->pitchcorrections[1].parent, 0);
    delete g;
}

TEST(skelsetup, emptiesthecaches)
{
    auto *a = new countinggroup, *b = new countinggroup;
    shareskeleton(a, "emptiesthecaches");
    shareskeleton(b, "emptiesthecaches");
    skeleton *s = a->skel;
    setbones(s, { { "root", -1 } });
    for(int i = 0; i < 3; i++)
    {
        bonecache &c = s->bonecaches.add();
        c.dualquats = new dualquaternion[1];
        if(i) c.matrices = new affinematrix[1];
    }
    s->blendoffsets.access(7, 3);
    static const dualquaternion bound[1];
    modelstate.lastsdata = modelstate.lastbdata = bound;

    setupskeleton(s);
    EXPECT_EQ(a->cleanups, 1);
    EXPECT_EQ(b->cleanups, 1);
    EXPECT_EQ(s->bonecaches.count, 0);
    EXPECT_EQ(s->blendoffsets.count, 0);
    EXPECT_EQ(s->blendoffsets.find(7), nullptr);
    EXPECT_EQ(modelstate.lastsdata, nullptr);
    EXPECT_EQ(modelstate.lastbdata, nullptr);
    delete a;
    delete b;
}
