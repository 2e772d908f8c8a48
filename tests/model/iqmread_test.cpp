// The iqm readers over small files built in memory: joints and bind pose,
// vertex arrays, weight sets, triangles, named animations with their
// channels, and the files they refuse.
#include "engine/model/iqm.h"
#include "engine/script/script.h"
#include "tests/model/iqmwriter.h"
#include "tests/model/modelfolders.h"
#include "tests/model/testskel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
int written = 0;

bool near(const vec3 &a, const vec3 &b, float eps = 1e-5f) { return (a - b).magnitude() < eps; }

// A bone's frame pose applied to a point.
vec3 posed(skeleton *s, int frame, int bone, const vec3 &p)
{
    return s->frameposes[frame * s->numbones + bone].transformpoint(p);
}

// "root" and "child" (one unit up, turned by rotate), a quad of four
// vertices (the third shared by both bones, the larger weight given
// second), and the animations "walk" (2 frames) and "run" (3 frames): the
// root's translation x runs 0, 1, ... by frame; the child keeps its pose
// offsets (translation (0, 0, 2)).
iqmwriter knight()
{
    iqmwriter w;
    w.joints = { { "root", -1, { 0, 0, 0 } }, { "child", 0, { 0, 2, 1 } } };
    w.meshes = { { "body", 0, 4, 0, 2 } };
    w.tris = { 0, 1, 2, 0, 2, 3 };
    w.arrays = { iqmarrayrecord::floats(0, 3, { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 }),
                 iqmarrayrecord::floats(1, 2, { 0, 0, 1, 0, 1, 1, 0, 1 }),
                 iqmarrayrecord::floats(2, 3, { 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 }),
                 iqmarrayrecord::bytes(4, { 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0 }),
                 iqmarrayrecord::bytes(5, { 255, 0, 0, 0, 255, 0, 0, 0, 127, 128, 0, 0, 255, 0, 0, 0 }) };
    iqmposerecord root{ 1, { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1 }, { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 } };
    iqmposerecord child{ 0, { 0, 0, 2, 0, 0, 0, 1, 1, 1, 1 }, {} };
    w.poses = { root, child };
    w.anims = { { "walk", 0, 2 }, { "run", 2, 3 } };
    w.frames = { 0, 1, 2, 3, 4 };
    w.channels = 1;
    return w;
}

struct iqmread : modelfolders
{
    void TearDown() override
    {
        iqm::adjustments.setsize(0);
        modelfolders::TearDown();
    }
    // A file of a name of its own.
    std::string file(const std::string &bytes, const char *name = nullptr)
    {
        std::string path = name ? name : "k" + std::to_string(written++) + ".iqm";
        writefile("./" + path, bytes);
        return path;
    }
    iqm::iqmmeshgroup *mesh(const std::string &bytes) { return readiqm(file(bytes).c_str(), nullptr); }
};

skelmodel::skelmesh *meshof(skelmodel::skelmeshgroup *g, int i) { return static_cast<skelmodel::skelmesh *>(g->meshes[i]); }
}

TEST_F(iqmread, meshes)
{
    iqm::iqmmeshgroup *g = mesh(knight().bytes());
    ASSERT_TRUE(g);
    skeleton *s = g->skel;
    ASSERT_EQ(s->numbones, 2);
    EXPECT_STREQ(s->bones[1].name, "child");
    EXPECT_EQ(s->bones[1].parent, 0);
    EXPECT_EQ(s->bones[0].firstchild, 1);
    // Joints are relative to their parents; y is mirrored.
    EXPECT_TRUE(near(s->bones[1].bindpose.transformpoint(vec3(0, 0, 0)), vec3(0, -2, 1)));
    EXPECT_TRUE(near(s->bones[1].invbindpose.transformpoint(vec3(0, -2, 1)), vec3(0, 0, 0)));
    ASSERT_EQ(g->meshes.count, 1);
    skelmodel::skelmesh *m = meshof(g, 0);
    EXPECT_STREQ(m->name, "body");
    ASSERT_EQ(m->numverts, 4);
    EXPECT_EQ(m->verts[2].pos, vec3(1, -1, 0));
    EXPECT_EQ(m->verts[2].u, 1);
    EXPECT_EQ(m->verts[2].v, 1);
    EXPECT_EQ(m->verts[2].norm, vec3(0, 0, 1));
    EXPECT_FALSE(m->tangents);
    ASSERT_EQ(m->numtris, 2);
    EXPECT_EQ(m->tris[1].vert[1], 2);
    // 255 alone is one bone of weight 1; 127 and 128 keep the larger first.
    auto one = weightsof(g, m->verts[1]);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], std::make_pair(1, 1.0f));
    auto two = weightsof(g, m->verts[2]);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].first, 1);
    EXPECT_FLOAT_EQ(two[0].second, 128.0f / 255);
    EXPECT_EQ(two[1].first, 0);
    EXPECT_FLOAT_EQ(two[1].second, 127.0f / 255);
    EXPECT_EQ(m->maxweights, 2);
    // Sorted, the two-weight set first; vertices 0 and 3 differ in bone.
    ASSERT_EQ(g->blends.count, 3);
    EXPECT_EQ(m->verts[2].blend, 0);
    EXPECT_EQ(g->numblends[0], 2);
    EXPECT_EQ(g->numblends[1], 1);
    EXPECT_NE(m->verts[0].blend, m->verts[3].blend);
    EXPECT_EQ(m->verts[3].blend, m->verts[1].blend);
    delete g;
}

// Arrays by type: a colour array is passed over, a later array of a type
// replaces an earlier, tangents come with normals; a mesh that starts at
// vertex 10 counts its triangles from there; no blend arrays give every
// vertex the empty set; an empty mesh is dropped with a message.
TEST_F(iqmread, arrays)
{
    iqmwriter w = knight();
    std::vector<float> positions(13 * 3), texcoords(13 * 2), tangents(13 * 4);
    for(int i = 0; i < 13; i++)
    {
        positions[i * 3] = float(i);
        positions[i * 3 + 1] = float(i % 2);
        tangents[i * 4] = 1;
        tangents[i * 4 + 1] = 2;
        tangents[i * 4 + 3] = -1;
    }
    w.arrays = { iqmarrayrecord::floats(0, 3, std::vector<float>(13 * 3, 5.0f)),
                 iqmarrayrecord::bytes(6, std::vector<uint8_t>(13 * 4, 9)),
                 iqmarrayrecord::floats(0, 3, positions), iqmarrayrecord::floats(1, 2, texcoords),
                 iqmarrayrecord::floats(2, 3, std::vector<float>(13 * 3, 0.0f)),
                 iqmarrayrecord::floats(3, 4, tangents) };
    w.meshes = { { "ten", 10, 3, 0, 1 }, { "none", 0, 0, 0, 1 } };
    w.tris = { 10, 11, 12 };
    clearconsole();
    iqm::iqmmeshgroup *g = mesh(w.bytes());
    ASSERT_TRUE(g);
    ASSERT_EQ(g->meshes.count, 1);
    EXPECT_EQ(numconsolelines(), 1);
    EXPECT_EQ(std::string(getconsoleline(0).text).rfind("empty mesh in k", 0), 0u);
    skelmodel::skelmesh *m = meshof(g, 0);
    ASSERT_EQ(m->numverts, 3);
    EXPECT_EQ(m->verts[0].pos, vec3(10, 0, 0));
    EXPECT_EQ(m->verts[1].pos, vec3(11, -1, 0));
    EXPECT_EQ(m->tris[0].vert[0], 0);
    EXPECT_EQ(m->tris[0].vert[1], 1);
    EXPECT_EQ(m->tris[0].vert[2], 2);
    ASSERT_TRUE(m->tangents);
    EXPECT_EQ(m->tangents[1], vec4(1, -2, 0, -1));
    ASSERT_EQ(g->blends.count, 1);
    EXPECT_EQ(g->blends[0].weights[0], 0);
    EXPECT_EQ(g->numblends[0], 1);
    EXPECT_EQ(m->maxweights, 1);
    delete g;
}

// Without normals the triangles give them, one face's alike.
TEST_F(iqmread, normals)
{
    iqmwriter w = knight();
    w.arrays.erase(w.arrays.begin() + 2);
    iqm::iqmmeshgroup *g = mesh(w.bytes());
    ASSERT_TRUE(g);
    skelmodel::skelmesh *m = meshof(g, 0);
    // The mirror turns the quad's winding: its face looks down.
    for(int i = 0; i < 4; i++) EXPECT_TRUE(near(m->verts[i].norm, vec3(0, 0, -1))) << i;
    delete g;
}

// Rotations are normalised with the sign of w kept.
TEST_F(iqmread, rotations)
{
    iqmwriter w = knight();
    w.joints[0].rotate[3] = 2;
    w.joints[1].rotate[3] = -1;
    iqm::iqmmeshgroup *g = mesh(w.bytes());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->skel->bones[0].bindpose.real, quaternion(0, 0, 0, 1));
    EXPECT_EQ(g->skel->bones[1].bindpose.real, quaternion(0, 0, 0, -1));
    delete g;
}

TEST_F(iqmread, refused)
{
    iqmwriter good = knight();
    std::string bytes = good.bytes();
    iqm::iqmmeshgroup *control = mesh(bytes);
    ASSERT_TRUE(control);
    delete control;
    auto field = [&](size_t offset, uint32_t value) {
        std::string b = bytes;
        setiqmfield(b, offset, value);
        return b;
    };
    auto changed = [](void (*change)(iqmwriter &)) {
        iqmwriter w = knight();
        change(w);
        return w.bytes();
    };
    std::string magic = bytes;
    magic[15] = 'X';
    struct refusal
    {
        const char *what;
        std::string file;
    };
    const refusal cases[] = {
        { "magic", magic },
        { "version 1", field(IQMVERSION, 1) },
        { "size 16777217", field(IQMFILESIZE, 16777217) },
        { "size below the header", field(IQMFILESIZE, 100) },
        { "shorter than its size", bytes.substr(0, bytes.size() - 1) },
        { "header only", bytes.substr(0, 124) },
        { "text outside", field(IQMTEXTOFFSET, uint32_t(bytes.size())) },
        { "meshes outside", field(IQMNUMMESHES, 100000) },
        { "arrays outside", field(IQMNUMARRAYS, 100000) },
        { "joints outside", field(IQMNUMJOINTS, 100000) },
        { "16-bit positions", changed([](iqmwriter &w) { w.arrays[0].format = 2; }) },
        { "two texture components short", changed([](iqmwriter &w) { w.arrays[1].size = 3; }) },
        { "no positions", changed([](iqmwriter &w) { w.arrays[0].type = 9; }) },
        { "no texture coordinates", changed([](iqmwriter &w) { w.arrays.erase(w.arrays.begin() + 1); }) },
        { "vertices past the arrays", changed([](iqmwriter &w) { w.meshes[0].numverts = 5; }) },
        { "vertex range wrapping", changed([](iqmwriter &w) { w.meshes[0].firstvertex = 0xFFFFFFFF; }) },
        { "triangles past the records", changed([](iqmwriter &w) { w.meshes[0].numtris = 3; }) },
        { "triangles past the file", changed([](iqmwriter &w) { w.meshes[0].numtris = 0x10000000; }) },
        { "corner past its mesh", changed([](iqmwriter &w) { w.tris[5] = 4; }) },
        { "corner before its mesh",
          changed([](iqmwriter &w) {
              w.meshes[0] = { "body", 1, 3, 0, 1 };
              w.tris = { 0, 1, 2 };
          }) },
        { "blend index past the bones", changed([](iqmwriter &w) { w.arrays[3].data[4] = 2; }) },
        { "unused blend index past the bones", changed([](iqmwriter &w) { w.arrays[3].data[7] = 200; }) },
        { "parent after its joint", changed([](iqmwriter &w) { w.joints[0].parent = 1; }) },
        { "parent of itself", changed([](iqmwriter &w) { w.joints[1].parent = 1; }) },
        { "no joints", changed([](iqmwriter &w) { w.joints.clear(); }) },
    };
    for(const refusal &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(mesh(c.file));
    }
    // A name that runs to the end of the file without its terminator: the
    // first joint's name (at 1 in the text) moved onto the last byte.
    std::string unterminated = field(IQMTEXTOFFSET, uint32_t(bytes.size() - 2));
    unterminated.back() = 'x';
    EXPECT_FALSE(mesh(unterminated));
    // Cut at any record (the header's size agreeing): the meshes are
    // refused up to the poses, the animations always.
    iqm::iqmmeshgroup *g = mesh(bytes);
    ASSERT_TRUE(g);
    for(size_t cut : good.starts)
    {
        SCOPED_TRACE(cut);
        std::string part = bytes.substr(0, cut);
        setiqmfield(part, IQMFILESIZE, uint32_t(cut));
        std::string path = file(part);
        if(cut < good.posestart)
        {
            EXPECT_FALSE(readiqm(path.c_str(), nullptr));
        }
        EXPECT_FALSE(g->readanims(path.c_str()));
        EXPECT_EQ(g->skel->numframes, 0);
    }
    delete g;
    EXPECT_FALSE(readiqm("missing.iqm", nullptr));
}

// A second file on a skeleton that has bones adds meshes only: its joints
// are neither read nor compared, and its blend indices must lie below the
// bones the skeleton has.
TEST_F(iqmread, shared)
{
    std::string first = file(knight().bytes());
    iqmwriter w = knight();
    w.joints = { { "other", -1, { 5, 5, 5 } } };
    std::string second = file(w.bytes());
    w.arrays[3].data[4] = 2;
    std::string bad = file(w.bytes());
    iqm::iqmmeshgroup *a = readiqm(first.c_str(), "iqmshared");
    ASSERT_TRUE(a);
    iqm::iqmmeshgroup *b = readiqm(second.c_str(), "iqmshared");
    ASSERT_TRUE(b);
    EXPECT_FALSE(readiqm(bad.c_str(), "iqmshared"));
    EXPECT_EQ(a->skel, b->skel);
    EXPECT_EQ(a->skel->numbones, 2);
    EXPECT_STREQ(a->skel->bones[0].name, "root");
    EXPECT_EQ(a->skel->bones[1].parent, 0);
    EXPECT_TRUE(near(a->skel->bones[1].bindpose.transformpoint(vec3(0, 0, 0)), vec3(0, -2, 1)));
    EXPECT_EQ(b->meshes.count, 1);
    delete b;
    delete a;
}

TEST_F(iqmread, animations)
{
    iqm::iqmmeshgroup *g = mesh(knight().bytes());
    std::string path = file(knight().bytes(), "knight.iqm");
    ASSERT_TRUE(g);
    skeleton *s = g->skel;
    // The bare file name finds the first animation; all of the file's
    // enter at once, one after the other.
    animsection *walk = g->readanims("knight.iqm");
    ASSERT_TRUE(walk);
    EXPECT_STREQ(walk->name, "knight.iqm:walk");
    EXPECT_EQ(walk->frame, 0);
    EXPECT_EQ(walk->range, 2);
    ASSERT_EQ(remove(path.c_str()), 0);
    animsection *run = g->readanims("knight.iqm:run");
    ASSERT_TRUE(run);
    EXPECT_STREQ(run->name, "knight.iqm:run");
    EXPECT_EQ(run->frame, 2);
    EXPECT_EQ(run->range, 3);
    EXPECT_EQ(s->numframes, 5);
    EXPECT_FALSE(g->readanims("knight.iqm:nothing"));
    // Asked again with the file back, it is read again and still lacks it.
    file(knight().bytes(), "knight.iqm");
    EXPECT_FALSE(g->readanims("knight.iqm:nothing"));
    EXPECT_EQ(s->numframes, 5);
    EXPECT_EQ(s->animsections.count, 2);
    // The root's x is the frame's value times the scale, mirrored like
    // any translation; the child keeps its pose offsets (one unit above
    // its bind pose) in every frame: mask 0.
    for(int f = 0; f < 5; f++)
    {
        SCOPED_TRACE(f);
        EXPECT_TRUE(near(posed(s, f, 0, vec3(0, 0, 0)), vec3(float(f), 0, 0)));
        EXPECT_TRUE(near(posed(s, f, 1, vec3(0, -2, 1)), vec3(0, 0, 2)));
    }
    delete g;
}

TEST_F(iqmread, adjustments)
{
    iqm::iqmmeshgroup *g = mesh(knight().bytes());
    ASSERT_TRUE(g);
    iqm::adjustments.add().yaw = 90;
    animsection *a = g->readanims(file(knight().bytes()).c_str());
    ASSERT_TRUE(a);
    // Frame 0: the root at the origin, a quarter turn about z.
    EXPECT_TRUE(near(posed(g->skel, 0, 0, vec3(1, 0, 0)), vec3(0, 1, 0)));
    EXPECT_TRUE(near(posed(g->skel, 0, 1, vec3(0, -2, 1)), vec3(0, 0, 2)));
    delete g;
}

TEST_F(iqmread, animationsrefused)
{
    iqm::iqmmeshgroup *g = mesh(knight().bytes());
    ASSERT_TRUE(g);
    auto changed = [](void (*change)(iqmwriter &)) {
        iqmwriter w = knight();
        change(w);
        return w.bytes();
    };
    struct refusal
    {
        const char *what;
        std::string file;
    };
    const refusal cases[] = {
        { "a pose short", changed([](iqmwriter &w) { w.poses.pop_back(); }) },
        { "a pose too many", changed([](iqmwriter &w) { w.poses.push_back(w.poses[1]); }) },
        { "values past the frames", changed([](iqmwriter &w) { w.anims[1].count = 4; }) },
        { "first frame past", changed([](iqmwriter &w) { w.anims[0].first = 0x80000000; }) },
        { "masks asking more", changed([](iqmwriter &w) { w.poses[1].mask = 3; }) },
        // No values needed, but more poses than the frame table holds.
        { "frames past the table",
          changed([](iqmwriter &w) {
              w.poses[0].mask = 0;
              w.anims = { { "still", 0, 2097153 } };
              w.frames.clear();
          }) },
    };
    for(const refusal &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string path = file(c.file);
        EXPECT_FALSE(g->readanims(path.c_str()));
        EXPECT_EQ(g->skel->numframes, 0);
        EXPECT_EQ(g->skel->animsections.count, 0);
    }
    // Names outside the file.
    std::string names = knight().bytes();
    setiqmfield(names, IQMTEXTOFFSET, uint32_t(names.size()));
    EXPECT_FALSE(g->readanims(file(names).c_str()));
    // Masks of 0 need no values; a frame count of 0 gives an empty
    // animation.
    iqmwriter still = knight();
    still.poses[0].mask = 0;
    still.anims = { { "still", 0, 3 }, { "none", 0, 0 } };
    still.frames.clear();
    std::string path = file(still.bytes());
    ASSERT_TRUE(g->readanims(path.c_str()));
    EXPECT_EQ(g->skel->numframes, 3);
    animsection *none = g->readanims((path + ":none").c_str());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->frame, 3);
    EXPECT_EQ(none->range, 0);
    delete g;
}

// Through the registry: the default "NAME.iqm" in the model's folder, and a
// configuration that takes animations by file name and by "FILE:NAME".
TEST_F(iqmread, models)
{
    writefile("packages/models/knightdefault/knightdefault.iqm", knight().bytes());
    model *m = modelbyname("knightdefault");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->type(), MDL_IQM);
    auto *p = static_cast<skelmodel::skelpart *>(static_cast<animmodel *>(m)->parts[0]);
    EXPECT_STREQ(p->meshes->name, "packages/models/knightdefault/knightdefault.iqm");
    EXPECT_EQ(p->skins.count, 1);
    EXPECT_EQ(static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel->numframes, 0);

    writefile("packages/models/knightcfg/k.iqm", knight().bytes());
    writefile("packages/models/knightcfg/iqm.cfg", "iqmload k.iqm; iqmanim idle k.iqm:run; iqmanim forward k.iqm\n"
                                                   "iqmanim dying k.iqm:nothing\n");
    clearconsole();
    m = modelbyname("knightcfg");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->type(), MDL_IQM);
    p = static_cast<skelmodel::skelpart *>(static_cast<animmodel *>(m)->parts[0]);
    EXPECT_EQ(p->animlist(0, ANIM_IDLE)[0].frame, 2);
    EXPECT_EQ(p->animlist(0, ANIM_IDLE)[0].range, 3);
    EXPECT_EQ(p->animlist(0, ANIM_FORWARD)[0].frame, 0);
    EXPECT_EQ(p->animlist(0, ANIM_FORWARD)[0].range, 2);
    ASSERT_EQ(numconsolelines(), 1);
    EXPECT_STREQ(getconsoleline(0).text, "could not load iqm anim file packages/models/knightcfg/k.iqm:nothing");

    // An animation of no frames, last in the file, gives no pitch target;
    // one of frames still does.
    iqmwriter still = knight();
    still.anims.push_back({ "none", 5, 0 });
    writefile("packages/models/knightpitch/k.iqm", still.bytes());
    writefile("packages/models/knightpitch/iqm.cfg", "iqmload k.iqm; iqmanim idle k.iqm:run\n"
                                                     "iqmpitchtarget child k.iqm:none 0 -30 30\n"
                                                     "iqmpitchtarget root k.iqm:run 9 -30 30\n");
    m = modelbyname("knightpitch");
    ASSERT_TRUE(m);
    p = static_cast<skelmodel::skelpart *>(static_cast<animmodel *>(m)->parts[0]);
    skeleton *s = static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel;
    EXPECT_EQ(s->numframes, 5);
    ASSERT_EQ(s->pitchtargets.count, 1);
    EXPECT_EQ(s->pitchtargets[0].bone, 0);
    EXPECT_EQ(s->pitchtargets[0].frame, 4);
}
