// Ragdoll definitions: the seven "rd" commands a skeletal model's
// configuration declares its cage with, what set-up derives (weights,
// orients, rotation frictions, reljoints) and drops, and the state a
// definition makes.
#include "engine/console/console.h"
#include "engine/model/modelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "tests/model/testskel.h"

#include <cmath>
#include <string>

namespace
{
// A skeletal model loading, with one part on a skeleton of three bones
// ("root", "hip" under it, "knee" under that).
struct ragdolldefs : ::testing::Test
{
    skelmodel::skelmeshgroup *g = nullptr;
    skelmodel *m = nullptr;

    void SetUp() override
    {
        g = newskelgroup(nullptr);
        setbones(g->skel, { { "root", -1 }, { "hip", 0 }, { "knee", 1 } });
        m = static_cast<skelmodel *>(newmd5model("ragdollmodel"));
        auto *p = new skelmodel::skelpart;
        p->model = m;
        p->meshes = g;
        m->parts.add(p);
        loadingmodel = m;
        clearconsole();
    }
    void TearDown() override
    {
        loadingmodel = nullptr;
        delete m;
        delete g;
    }
    ragdolldef *def() { return g->skel->ragdoll; }
    static std::string console()
    {
        std::string out;
        for(int i = numconsolelines() - 1; i >= 0; i--) out += std::string(getconsoleline(i).text) + "\n";
        return out;
    }
};

// Three points of a right triangle in the x-y plane, one more above.
const char *const CAGE = "rdvert 0 0 0; rdvert 2 0 0 0.5; rdvert 0 2 0; rdvert 0 0 3; rdtri 0 1 2";
}

TEST_F(ragdolldefs, commandsstore)
{
    evalint("rdvert 1 2 3; rdvert 1 2 3 -4; rdvert 4 5 6 2.5");
    ASSERT_NE(def(), nullptr);
    ASSERT_EQ(def()->verts.count, 3);
    EXPECT_EQ(def()->verts[0].pos, vec3(1, 2, 3));
    EXPECT_EQ(def()->verts[0].radius, 1);
    EXPECT_EQ(def()->verts[1].radius, 1);
    EXPECT_EQ(def()->verts[2].radius, 2.5f);
    EXPECT_FALSE(def()->loaded);
    EXPECT_EQ(def()->eye, -1);

    evalint("rdlimitdist 0 1 10 5; rdlimitdist 1 2 1 4");
    ASSERT_EQ(def()->distlimits.count, 2);
    EXPECT_EQ(def()->distlimits[0].mindist, 10);
    EXPECT_EQ(def()->distlimits[0].maxdist, 10);
    EXPECT_EQ(def()->distlimits[1].mindist, 1);
    EXPECT_EQ(def()->distlimits[1].maxdist, 4);

    // The identity quaternion, then one of length 2 kept as it is.
    evalint("rdlimitrot 0 1 45 0 0 0 1; rdlimitrot 1 0 90 0 0 0 2");
    ASSERT_EQ(def()->rotlimits.count, 2);
    const rotlimit &l = def()->rotlimits[0];
    EXPECT_NEAR(l.maxangle, 0.7854f, 1e-4f);
    for(int r = 0; r < 3; r++)
        for(int c = 0; c < 3; c++) EXPECT_EQ(l.middle.at(r, c), r == c ? 1 : 0);
    EXPECT_EQ(def()->rotlimits[1].middle.a, vec3(1, 0, 0));
    EXPECT_EQ(def()->rotlimits[1].middle.b, vec3(0, 1, 0));

    // A bone outside the skeleton adds nothing and says nothing; an omitted
    // vertex is none.
    evalint("rdjoint 3 0 0 1; rdjoint -1 0 0 1 2");
    EXPECT_EQ(def()->joints.count, 0);
    evalint("rdjoint 0 0 0 1; rdtri 0 1 2; rdeye 2; rdanimjoints 5");
    ASSERT_EQ(def()->joints.count, 1);
    EXPECT_EQ(def()->joints[0].bone, 0);
    EXPECT_EQ(def()->joints[0].vert[0], 0);
    EXPECT_EQ(def()->joints[0].vert[1], 1);
    EXPECT_LT(def()->joints[0].vert[2], 0);
    ASSERT_EQ(def()->tris.count, 1);
    EXPECT_EQ(def()->tris[0].vert[2], 2);
    EXPECT_EQ(def()->eye, 2);
    EXPECT_TRUE(def()->animjoints);
    EXPECT_EQ(console(), "");
}

TEST_F(ragdolldefs, onlywhileloadingaskeletalmodel)
{
    // No model loading, or one that is not skeletal: the complaint, nothing made.
    loadingmodel = nullptr;
    evalint("rdvert 1 2 3");
    model *vertex = newmd3model("vertexmodel");
    loadingmodel = vertex;
    evalint("rdtri 0 1 2");
    delete vertex;
    EXPECT_EQ(def(), nullptr);
    EXPECT_EQ(console(), "not loading a skeletal model\nnot loading a skeletal model\n");
    EXPECT_TRUE(getconsoleline(0).type & CON_ERROR);

    // A skeletal model without a part: silently nothing.
    clearconsole();
    skelmodel *bare = static_cast<skelmodel *>(newmd5model("bare"));
    loadingmodel = bare;
    evalint("rdvert 1 2 3; rdeye 0");
    EXPECT_EQ(console(), "");
    delete bare;

    // After set-up the definition is frozen.
    loadingmodel = m;
    evalint(CAGE);
    setupskeleton(g->skel);
    ASSERT_TRUE(def()->loaded);
    evalint("rdvert 9 9 9; rdtri 0 1 3; rdjoint 0 0 0 1 2; rdlimitdist 0 1 1 2; rdlimitrot 0 0 10 0 0 0 1; rdeye 1; "
            "rdanimjoints 1");
    EXPECT_EQ(def()->verts.count, 4);
    EXPECT_EQ(def()->tris.count, 1);
    EXPECT_EQ(def()->joints.count, 0);
    EXPECT_EQ(def()->distlimits.count, 0);
    EXPECT_EQ(def()->rotlimits.count, 0);
    EXPECT_EQ(def()->eye, -1);
    EXPECT_FALSE(def()->animjoints);
    EXPECT_EQ(console(), "");
}

TEST_F(ragdolldefs, setupderives)
{
    evalint(CAGE);
    // Joint 0 on all three points, joint 1 on points 0 and 3, joint 2 on none.
    evalint("rdjoint 1 0 0 1 2; rdjoint 2 0 0 3; rdjoint 0 0");
    setupskeleton(g->skel);
    const ragdolldef &r = *def();
    EXPECT_TRUE(r.loaded);
    // Vertex weights: one over the joints naming it.
    EXPECT_EQ(r.verts[0].weight, 0.5f);
    EXPECT_EQ(r.verts[1].weight, 1);
    EXPECT_EQ(r.verts[3].weight, 1);
    EXPECT_FLOAT_EQ(r.joints[0].weight, 1 / 3.0f);
    EXPECT_EQ(r.joints[1].weight, 0.5f);
    EXPECT_EQ(r.joints[2].weight, 0);

    // The orient takes model space into the triangle's frame at the joint's
    // centre: u along x, w the triangle's normal z.
    const affinematrix &o = r.joints[0].orient;
    vec3 centre(2 / 3.0f, 2 / 3.0f, 0);
    vec3 p = o.transformpoint(centre + vec3(1, 2, 3));
    EXPECT_NEAR(p.x, 1, 1e-5f);
    EXPECT_NEAR(p.y, 2, 1e-5f);
    EXPECT_NEAR(p.z, 3, 1e-5f);
    // A joint without points is built around the origin.
    EXPECT_EQ(r.joints[2].orient.translation(), vec3(0, 0, 0));

    // Jointed bones record their joint (the last naming them); none is left over.
    EXPECT_EQ(g->skel->bones[0].jointindex, 2);
    EXPECT_EQ(g->skel->bones[1].jointindex, 0);
    EXPECT_EQ(g->skel->bones[2].jointindex, 1);
    EXPECT_EQ(r.reljoints.count, 0);
}

TEST_F(ragdolldefs, rotationfrictionsandreljoints)
{
    // Triangles (0 1 2), (2 3 4), (4 5 6): neighbours share a point, the
    // first and the last do not.
    evalint("rdvert 0 0 0; rdvert 1 0 0; rdvert 0 1 0; rdvert 1 1 0; rdvert 2 0 0; rdvert 2 1 0; rdvert 3 0 0");
    evalint("rdtri 0 1 2; rdtri 2 3 4; rdtri 4 5 6");
    // Only the hip has a joint: the knee (a tag's bone) follows it; the root,
    // with no jointed ancestor, follows nothing.
    evalint("rdjoint 1 0 0 1 2");
    skeltag &t = g->skel->tags.add();
    t.name = dupstring("tag_foot");
    t.bone = 2;
    setupskeleton(g->skel);
    const ragdolldef &r = *def();
    ASSERT_EQ(r.rotfrictions.count, 2);
    EXPECT_EQ(r.rotfrictions[0].tri[0], 0);
    EXPECT_EQ(r.rotfrictions[0].tri[1], 1);
    EXPECT_EQ(r.rotfrictions[1].tri[0], 1);
    EXPECT_EQ(r.rotfrictions[1].tri[1], 2);
    ASSERT_GE(g->skel->bones[0].animslot, 0);
    ASSERT_EQ(r.reljoints.count, 1);
    EXPECT_EQ(r.reljoints[0].bone, 2);
    EXPECT_EQ(r.reljoints[0].joint, 0);

    // A second set-up (another model of the skeleton loads) derives the same.
    setupskeleton(g->skel);
    EXPECT_EQ(r.rotfrictions.count, 2);
    EXPECT_EQ(r.reljoints.count, 1);
}

TEST_F(ragdolldefs, setupdropsrecordsoutsidethearrays)
{
    evalint(CAGE);
    evalint("rdtri 0 1 4; rdtri 1 2 3");     // triangle 1 names vertex 4
    evalint("rdlimitdist 0 7 1 2; rdlimitdist 0 3 1 2");
    evalint("rdlimitrot 0 2 10 0 0 0 1; rdlimitrot 0 1 10 0 0 0 1; rdlimitrot 0 5 10 0 0 0 1");
    evalint("rdjoint 0 1 0 1 2; rdjoint 1 2 0 9; rdjoint 2 0 0 1 2; rdjoint 0 -1 0");
    evalint("rdeye 4");
    setupskeleton(g->skel);
    const ragdolldef &r = *def();
    // Kept: triangles 0 and 2 (now 0 and 1), the second distance limit, the
    // limit between triangles 0 and 2, the joints on triangle 2 and on 0
    // with points that exist.
    ASSERT_EQ(r.tris.count, 2);
    EXPECT_EQ(r.tris[1].vert[0], 1);
    EXPECT_EQ(r.tris[1].vert[2], 3);
    ASSERT_EQ(r.distlimits.count, 1);
    EXPECT_EQ(r.distlimits[0].vert[1], 3);
    ASSERT_EQ(r.rotlimits.count, 1);
    EXPECT_EQ(r.rotlimits[0].tri[1], 1);
    ASSERT_EQ(r.joints.count, 1);
    EXPECT_EQ(r.joints[0].bone, 2);
    EXPECT_EQ(r.eye, -1);
    std::string text = console();
    EXPECT_NE(text.find("ragdoll of model ragdollmodel: triangle 1 "), std::string::npos) << text;
    EXPECT_NE(text.find("distance limit 0 "), std::string::npos) << text;
    EXPECT_NE(text.find("rotation limit 1 "), std::string::npos) << text;
    EXPECT_NE(text.find("rotation limit 2 "), std::string::npos) << text;
    EXPECT_NE(text.find("joint 0 "), std::string::npos) << text;
    EXPECT_NE(text.find("joint 1 "), std::string::npos) << text;
    EXPECT_NE(text.find("joint 3 "), std::string::npos) << text;
    EXPECT_NE(text.find("eye 4 "), std::string::npos) << text;
}

TEST_F(ragdolldefs, statesfromthedefinition)
{
    evalint(CAGE);
    evalint("rdtri 0 1 3; rdjoint 1 0 0 1 2; rdjoint 2 1 0 1 3; rdanimjoints 1");
    skeltag &t = g->skel->tags.add();
    t.name = dupstring("tag_root");
    t.bone = 0;
    evalint("rdjoint 0 0 0 1 2");
    setupskeleton(g->skel);
    gamemillis = 1234;
    ragdollstate a(def(), 0.5f), b(def(), 0.5f);
    EXPECT_EQ(a.millis, 1234);
    EXPECT_EQ(a.lastmove, 1234);
    EXPECT_EQ(a.collidemillis, 0);
    EXPECT_EQ(a.unsticks, 0x7FFFFFFF);
    EXPECT_EQ(a.scale, 0.5f);
    EXPECT_EQ(a.numverts, 4);
    EXPECT_EQ(a.numtris, 2);
    ASSERT_NE(a.animjoints, nullptr);
    EXPECT_EQ(a.numjoints, 3);
    EXPECT_EQ(a.reljoints, nullptr);
    for(int i = 0; i < a.numverts; i++) EXPECT_TRUE(a.verts[i].stuck);
    // Seeds count up: two states differ, and the next run repeats them.
    EXPECT_EQ(b.seed, a.seed + 1);

    // freeragdoll: the body's state goes, the pointer with it; twice is harmless.
    physbody d;
    d.ragdoll = new ragdollstate(def(), 1);
    freeragdoll(&d);
    EXPECT_EQ(d.ragdoll, nullptr);
    freeragdoll(&d);
    freeragdoll(nullptr);
}
