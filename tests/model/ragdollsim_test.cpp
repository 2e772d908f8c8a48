// Ragdoll simulation in test worlds with the game clock set by hand: the
// steps a frame runs, gravity, collisions and rest, liquids and their
// events, the rotation limits and the angle-axis they use, the collision
// tests a step makes, degenerate triangles, unsticking, the eye, and the
// bones posed from a ragdoll.
#include "engine/model/animmodelimpl.h"
#include "engine/model/ragdoll.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "game/client/client.h"
#include "tests/model/testskel.h"
#include "collisionworld.h"
#include "worldbuilder.h"

#include <cmath>
#include <string>

extern int ragdollexpireoffset;
extern float ragdollunstick;

namespace
{
// A world of 1024 whose lower half is solid: the floor at z 512; with water
// the 64 units above it are water.
const char *const FLOOR = "world 10; node 0 0 0 512 solid; node 512 0 0 512 solid; node 0 512 0 512 solid; "
                          "node 512 512 0 512 solid";
const char *const WATER = "node 0 0 512 64 mat water; node 64 0 512 64 mat water; node 0 64 512 64 mat water; "
                          "node 64 64 512 64 mat water";

// A skeleton of two bones ("hip", "leg" under it) with a cage: points, triangles,
// limits and joints from script-free records, set up.
struct ragdollsim : ::testing::Test
{
    skelmodel::skelmeshgroup *g = nullptr;
    physbody d;

    void SetUp() override
    {
        g = newskelgroup(nullptr);
        setbones(g->skel, { { "hip", -1 }, { "leg", 0 } });
        g->skel->ragdoll = new ragdolldef;
        gamemillis = 1000;
        framemillis = 10;
        d.position = vec3(32, 32, 600);
        d.eyeheight = 14;
        d.aboveeye = 1;
    }
    void TearDown() override
    {
        freeragdoll(&d);
        delete g;
        setintvar("ragdollexpireoffset", 1500);
        setfloatvar("ragdollunstick", 10);
    }
    ragdolldef &def() { return *g->skel->ragdoll; }
    void vert(const vec3 &p, float radius = 1)
    {
        ragdollvert &v = def().verts.add();
        v.pos = p;
        v.radius = radius;
    }
    void tri(int a, int b, int c)
    {
        ragdolltri &t = def().tris.add();
        t.vert[0] = a;
        t.vert[1] = b;
        t.vert[2] = c;
    }
    // The body's ragdoll with its points where the definition puts them, offset by at.
    ragdollstate &make(const vec3 &at)
    {
        setupskeleton(g->skel);
        freeragdoll(&d);
        d.ragdoll = new ragdollstate(&def(), 1);
        for(int i = 0; i < d.ragdoll->numverts; i++) d.ragdoll->verts[i].pos = def().verts[i].pos + at;
        initragdoll(*d.ragdoll, d);
        return *d.ragdoll;
    }
    // One frame of ms of game time.
    void frame(int ms)
    {
        gamemillis += ms;
        framemillis = ms;
        advanceragdoll(&d);
    }
    // A small upright triangle of three points.
    void triangle()
    {
        vert(vec3(0, 0, 0));
        vert(vec3(4, 0, 0));
        vert(vec3(0, 0, 4));
        tri(0, 1, 2);
    }
};

// A world from text with its collision faces marked, as a geometry build would.
::testing::AssertionResult collideworld(const char *text)
{
    ::testing::AssertionResult built = worldbuilt(text);
    if(!built) return built;
    markcollisionfaces();
    resetclipcache();
    return built;
}

bool finite(const vec3 &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

matrix3 turnz(float a) { return matrix3(vec3(cosf(a), -sinf(a), 0), vec3(sinf(a), cosf(a), 0), vec3(0, 0, 1)); }
}

TEST_F(ragdollsim, stepsofaframe)
{
    ASSERT_TRUE(collideworld("world 10"));
    triangle();
    struct { int ms, moved; float laststep; } cases[] = {
        { 23, 20, 0.010f }, // steps of 10 and 10; 3 ms carry over
        { 4, 0, 0.005f },   // below the shortest step: none (timestep as made)
        { 7, 7, 0.007f },   // one step of 7
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.ms);
        ragdollstate &r = make(vec3(32, 32, 600));
        int start = r.lastmove;
        frame(c.ms);
        EXPECT_EQ(r.lastmove - start, c.moved);
        EXPECT_FLOAT_EQ(r.timestep, c.laststep);
    }

    // Paused: neither steps nor the eye move.
    ragdollstate &r = make(vec3(32, 32, 600));
    d.position = vec3(0, 0, 0);
    gamemillis += 50;
    framemillis = 0;
    advanceragdoll(&d);
    EXPECT_EQ(r.lastmove, gamemillis - 50);
    EXPECT_EQ(d.position, vec3(0, 0, 0));

    // The eye: half the lag left after 250 ms of frames.
    vec3 target = ragdolleye(r) + r.offset;
    gamemillis += 250;
    framemillis = 250;
    r.collidemillis = gamemillis; // resting: the eye still follows
    advanceragdoll(&d);
    vec3 want = target * 0.5f;
    EXPECT_NEAR(d.position.x, want.x, 1e-3f);
    EXPECT_NEAR(d.position.z, want.z, 1e-3f);
}

TEST_F(ragdollsim, fallscollidesandrests)
{
    for(bool water : { false, true })
    {
        SCOPED_TRACE(water);
        ASSERT_TRUE(collideworld(water ? (std::string(FLOOR) + "; " + WATER).c_str() : FLOOR));
        triangle();
        ragdollstate &r = make(vec3(32, 32, water ? 516 : 530));
        d.liquid = 0;
        // The rest time counts from the collision after which the body
        // never flew free for two steps.
        int firstcollision = 0, rested = 0;
        for(int i = 0; i < 800 && !rested; i++)
        {
            bool moving = !r.collidemillis;
            frame(10);
            if(moving && r.collidemillis) firstcollision = gamemillis;
            if(r.collidemillis && r.collidemillis <= gamemillis) rested = gamemillis;
        }
        ASSERT_TRUE(firstcollision);
        EXPECT_EQ(r.collidemillis, firstcollision + (water ? 3000 : 1500));
        ASSERT_TRUE(rested);
        // The points lie on the floor, within their radius of it.
        for(int i = 0; i < r.numverts; i++)
        {
            EXPECT_GE(r.verts[i].pos.z, 512) << i;
            EXPECT_LT(r.verts[i].pos.z, 520) << i;
        }
        // At rest nothing moves any more.
        vec3 p = r.verts[0].pos;
        int last = r.lastmove;
        for(int i = 0; i < 10; i++) frame(10);
        EXPECT_EQ(r.verts[0].pos, p);
        EXPECT_EQ(r.lastmove, last);
        def().verts.clear();
        def().tris.clear();
        def().loaded = false;
    }
}

TEST_F(ragdollsim, belowzeroandflyingfree)
{
    ASSERT_TRUE(collideworld("world 10"));
    vert(vec3(0, 0, 0));
    ragdollstate &r = make(vec3(512, 512, -1));
    stepragdoll(r, d, 0.01f);
    EXPECT_EQ(r.verts[0].pos.z, 0);
    EXPECT_GE(r.collisions, 1);
    EXPECT_EQ(r.collidemillis, gamemillis + ragdollexpireoffset);

    // Two steps in free air before the rest time clear it; one does not.
    ragdollstate &f = make(vec3(512, 512, 800));
    f.collidemillis = gamemillis + 1000;
    stepragdoll(f, d, 0.01f);
    EXPECT_EQ(f.collidemillis, gamemillis + 1000);
    stepragdoll(f, d, 0.01f);
    EXPECT_EQ(f.collidemillis, 0);
}

TEST(ragdollangles, calcangleaxis)
{
    const float h = sqrtf(0.5f);
    struct { matrix3 q; float angle; vec3 axis; } cases[] = {
        { matrix3(), 0, vec3(0, 0, 1) },
        { turnz(PI / 2), PI / 2, vec3(0, 0, 1) },
        { turnz(-1), 1, vec3(0, 0, -1) },
        { matrix3(vec3(-1, 0, 0), vec3(0, -1, 0), vec3(0, 0, 1)), PI, vec3(0, 0, 1) },
        { matrix3(vec3(1, 0, 0), vec3(0, -1, 0), vec3(0, 0, -1)), PI, vec3(1, 0, 0) },
        { matrix3(vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, 0, -1)), PI, vec3(0, 1, 0) },
        { matrix3(vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, -1)), PI, vec3(h, h, 0) },
    };
    for(const auto &c : cases)
    {
        SCOPED_TRACE(c.angle);
        float angle = -1;
        vec3 axis;
        ASSERT_TRUE(calcangleaxis(c.q, angle, axis));
        EXPECT_NEAR(angle, c.angle, 1e-5f);
        // A half turn's axis may point either way.
        float sign = c.angle >= PI - 1e-5f && axis.dot(c.axis) < 0 ? -1 : 1;
        EXPECT_NEAR(axis.x * sign, c.axis.x, 1e-5f);
        EXPECT_NEAR(axis.y * sign, c.axis.y, 1e-5f);
        EXPECT_NEAR(axis.z * sign, c.axis.z, 1e-5f);
    }
    // A matrix that is no rotation may give no axis.
    float angle;
    vec3 axis;
    EXPECT_FALSE(calcangleaxis(matrix3(vec3(1, 0, 0), vec3(0, 0.2f, 0), vec3(0, 0, 0.2f)), angle, axis));
}

TEST_F(ragdollsim, rotationlimitturnsback)
{
    ASSERT_TRUE(collideworld("world 10"));
    // Two equal triangles far apart, the second turned 0.8 about z against
    // the first; the limit allows 0.5.
    const vec3 corners[3] = { vec3(0, 0, 0), vec3(4, 0, 0), vec3(0, 4, 0) };
    matrix3 turn = turnz(0.8f);
    for(const vec3 &p : corners) vert(p);
    for(const vec3 &p : corners) vert(vec3(turn.a.dot(p), turn.b.dot(p), 0) + vec3(20, 0, 0));
    tri(0, 1, 2);
    tri(3, 4, 5);
    rotlimit &l = def().rotlimits.add();
    l.tri[0] = 0;
    l.tri[1] = 1;
    l.maxangle = 0.5f;
    ragdollstate &r = make(vec3(300, 300, 300));
    float angle;
    vec3 axis;
    auto relative = [&] {
        calcragdolltris(r);
        matrix3 a = r.tris[0], b = r.tris[1];
        // T_a transposed times T_b.
        matrix3 q;
        for(int i = 0; i < 3; i++)
        {
            vec3 row(0, 0, 0);
            for(int k = 0; k < 3; k++) row += b.row(k) * a.row(k)[i];
            (&q.a)[i] = row;
        }
        EXPECT_TRUE(calcangleaxis(q, angle, axis));
        return angle;
    };
    EXPECT_NEAR(relative(), 0.8f, 1e-4f);
    constrainrot(r);
    applyconstraints(r);
    // Turned back by the excess less the margin: 0.3 - 0.001.
    EXPECT_NEAR(relative(), 0.501f, 1e-3f);
}

TEST_F(ragdollsim, liquideventsonce)
{
    ASSERT_TRUE(collideworld(FLOOR));
    ASSERT_TRUE(collideworld(WATER));
    vert(vec3(0, 0, 0));
    vert(vec3(0, 0, 10));
    auto events = [&](int level) {
        int n = 0;
        for(const physicsreport &p : physicsreports) n += p.body == &d && p.liquidlevel == level;
        return n;
    };
    physicsreports.setsize(0);
    // In water: one event on entering, none while staying.
    ragdollstate &r = make(vec3(32, 32, 540));
    d.liquid = 0;
    stepragdoll(r, d, 0.005f);
    stepragdoll(r, d, 0.005f);
    EXPECT_EQ(events(-1), 1);
    EXPECT_EQ(d.liquid, 4);
    // The raised centre above the surface, the centre in the water: still inside.
    for(int i = 0; i < 2; i++) r.verts[i].pos = r.verts[i].oldpos = vec3(32, 32, 570 + 10 * i);
    calcragdolltris(r);
    r.center = vec3(32, 32, 575);
    r.radius = 5;
    stepragdoll(r, d, 0.005f);
    EXPECT_EQ(events(1), 0);
    EXPECT_EQ(d.liquid, 4);
    // Out of it: one event on leaving.
    r.center = vec3(32, 32, 700);
    stepragdoll(r, d, 0.005f);
    stepragdoll(r, d, 0.005f);
    EXPECT_EQ(events(1), 1);
    EXPECT_EQ(events(-1), 1);
    EXPECT_EQ(d.liquid, 0);
}

TEST_F(ragdollsim, collisiontestsperstep)
{
    ASSERT_TRUE(collideworld("world 10"));
    vert(vec3(0, 0, 0));
    vert(vec3(2, 0, 0));
    vert(vec3(0, 2, 0));
    // Points 0 and 1 must be 10 apart (exactly, in these coordinates): the first constraint pass moves both
    // (one test each), the later passes find it kept.
    distlimit &l = def().distlimits.add();
    l.vert[1] = 1;
    l.mindist = l.maxdist = 10;
    ragdollstate &r = make(vec3(300, 300, 300));
    // First step: each point in the collision pass, each (stuck as made) in
    // the unstick pass, two corrections; then no unstick pass.
    uint before = ragdolltests;
    stepragdoll(r, d, 0.01f);
    EXPECT_EQ(ragdolltests - before, 3u + 3u + 2u);
    EXPECT_EQ(r.unsticks, 0);
    EXPECT_EQ(r.verts[0].pos.dist(r.verts[1].pos), 10);
    // Without the motion the correction gave them: the collision pass only.
    for(int i = 0; i < r.numverts; i++) r.verts[i].oldpos = r.verts[i].pos;
    before = ragdolltests;
    stepragdoll(r, d, 0.01f);
    EXPECT_EQ(ragdolltests - before, 3u);
}

TEST_F(ragdollsim, unsticking)
{
    // Wholly inside geometry: no free point to pull toward, never unstuck.
    ASSERT_TRUE(collideworld("world 10 solid"));
    triangle();
    ragdollstate &r = make(vec3(300, 300, 300));
    stepragdoll(r, d, 0.01f);
    EXPECT_EQ(r.unsticks, 0);
    uint before = ragdolltests;
    stepragdoll(r, d, 0.01f);
    EXPECT_EQ(ragdolltests - before, 3u) << "no unstick pass";

    // One point inside the floor: pulled toward the free ones.
    ASSERT_TRUE(collideworld(FLOOR));
    ragdollstate &s = make(vec3(32, 32, 520));
    s.verts[0].pos = s.verts[0].oldpos = vec3(32, 32, 500);
    stepragdoll(s, d, 0.01f);
    EXPECT_EQ(s.unsticks, 1);

    // ragdollunstick 0: no pass at all.
    setfloatvar("ragdollunstick", 0);
    ragdollstate &t = make(vec3(32, 32, 520));
    stepragdoll(t, d, 0.01f);
    EXPECT_EQ(t.unsticks, 0x7FFFFFFF);
    EXPECT_TRUE(t.verts[0].stuck);
}

TEST_F(ragdollsim, degeneratetrianglesandrepeatableruns)
{
    ASSERT_TRUE(collideworld(FLOOR));
    ASSERT_TRUE(collideworld(WATER));
    // Triangle 0 has coincident points, triangle 1 three on one line; both
    // share points with a good triangle and carry a rotation limit.
    vert(vec3(0, 0, 0));
    vert(vec3(0, 0, 0));
    vert(vec3(0, 0, 0));
    vert(vec3(2, 0, 0));
    vert(vec3(4, 0, 0));
    vert(vec3(0, 3, 3));
    tri(0, 1, 2);
    tri(2, 3, 4);
    tri(2, 3, 5);
    for(int t : { 0, 1 })
    {
        rotlimit &l = def().rotlimits.add();
        l.tri[0] = t;
        l.tri[1] = 2;
        l.maxangle = 0.2f;
    }
    ragdolljoint &j = def().joints.add();
    j.bone = 0;
    j.tri = 0;
    j.vert[0] = 0;
    std::vector<vec3> ends[2];
    for(int run = 0; run < 2; run++)
    {
        gamemillis = 1000;
        ragdollstate &r = make(vec3(32, 32, 560));
        r.seed = 7;
        d.liquid = 0;
        d.position = vec3(32, 32, 600);
        for(int i = 0; i < 1000; i++)
        {
            frame(10);
            r.collidemillis = 0; // keep it moving
        }
        for(int i = 0; i < r.numverts; i++)
        {
            EXPECT_TRUE(finite(r.verts[i].pos)) << i;
            ends[run].push_back(r.verts[i].pos);
        }
        for(int i = 0; i < r.numtris; i++)
            EXPECT_TRUE(finite(r.tris[i].a) && finite(r.tris[i].b) && finite(r.tris[i].c)) << i;
        EXPECT_TRUE(finite(r.center));
        EXPECT_TRUE(std::isfinite(r.radius));
        EXPECT_TRUE(finite(d.position));
    }
    for(size_t i = 0; i < ends[0].size(); i++) EXPECT_EQ(ends[0][i], ends[1][i]) << i;
}

TEST_F(ragdollsim, bonesfromtheragdoll)
{
    ASSERT_TRUE(collideworld("world 10"));
    // Bone 0 jointed on the triangle; bone 1 (a tag's) follows it.
    triangle();
    ragdolljoint &j = def().joints.add();
    j.bone = 0;
    j.tri = 0;
    j.vert[0] = 0;
    j.vert[1] = 1;
    j.vert[2] = 2;
    skeltag &t = g->skel->tags.add();
    t.name = dupstring("tag_leg");
    t.bone = 1;
    for(int form : { 1, 0 })
    {
        SCOPED_TRACE(form);
        setupskeleton(g->skel);
        g->skel->matrixskinning = form != 0;
        ASSERT_EQ(def().reljoints.count, 1);
        // The animated pose: bone 0 at rest, bone 1 moved by (0, 0, 2).
        bonecache b;
        b.matrices = new affinematrix[2];
        b.dualquats = new dualquaternion[2];
        b.matrices[g->skel->bones[1].animslot] = affinematrix(quaternion(), vec3(0, 0, 2));
        b.dualquats[g->skel->bones[1].animslot] = dualquaternion(quaternion(), vec3(0, 0, 2));
        // Drawn at (100, 200, 300) turned a quarter about z, at scale 2
        // with the part moved by (1, 0, 0).
        matrix4 m(vec4(0, 1, 0, 0), vec4(-1, 0, 0, 0), vec4(0, 0, 1, 0), vec4(100, 200, 300, 1));
        freeragdoll(&d);
        makeragdoll(g->skel, b, d, 2, vec3(1, 0, 0), m);
        ASSERT_NE(d.ragdoll, nullptr);
        ragdollstate &r = *d.ragdoll;
        // Point 1 (4, 0, 0) + (1, 0, 0), doubled and turned: (100, 210, 300).
        EXPECT_NEAR(r.verts[1].pos.x, 100, 1e-4f);
        EXPECT_NEAR(r.verts[1].pos.y, 210, 1e-4f);
        EXPECT_NEAR(r.verts[1].pos.z, 300, 1e-4f);
        // A second call keeps the ragdoll the body has.
        makeragdoll(g->skel, b, d, 2, vec3(1, 0, 0), m);
        EXPECT_EQ(d.ragdoll, &r);

        // The bones posed from it carry a model-space point where the
        // model transform and the animation did (drawn with no transform).
        bonecache c;
        genragdollbones(g->skel, r, c);
        for(int bone : { 0, 1 })
        {
            int slot = g->skel->bones[bone].animslot;
            affinematrix got = form ? c.matrices[slot] : fromdualquaternion(c.dualquats[slot]);
            affinematrix anim = bone ? b.matrices[slot] : affinematrix();
            for(const vec3 &p : { vec3(0, 0, 0), vec3(1, 2, 3) })
            {
                vec3 want = m.transformpoint((anim.transformpoint(p) + vec3(1, 0, 0)) * 2);
                vec3 have = (got.transformpoint(p) + r.translate) * r.scale;
                EXPECT_NEAR(have.x, want.x, 1e-3f) << bone;
                EXPECT_NEAR(have.y, want.y, 1e-3f) << bone;
                EXPECT_NEAR(have.z, want.z, 1e-3f) << bone;
            }
        }
        delete[] c.matrices;
        delete[] c.dualquats;
        delete[] b.matrices;
        delete[] b.dualquats;
        b.matrices = c.matrices = nullptr;
        b.dualquats = c.dualquats = nullptr;
    }
}
