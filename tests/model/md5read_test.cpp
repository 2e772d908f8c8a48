// The md5 readers over small written files: joints, weights and weight
// sets, normals, animation components, adjustments, and the files they
// refuse.
#include "engine/model/md5.h"
#include "engine/script/script.h"
#include "tests/model/modelfolders.h"
#include "tests/model/testskel.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace
{
int written = 0;

struct md5read : modelfolders
{
    void TearDown() override
    {
        md5::adjustments.setsize(0);
        modelfolders::TearDown();
    }
    // A file of its own name (reads are not cached here, but names are
    // kept apart anyway); the group or null.
    md5::md5meshgroup *mesh(const std::string &text, double smooth = 2.0)
    {
        std::string path = "m" + std::to_string(written++) + ".md5mesh";
        writefile("./" + path, text);
        return newmd5meshgroup(path.c_str(), nullptr, smooth);
    }
    std::string animpath(const std::string &text)
    {
        std::string path = "a" + std::to_string(written++) + ".md5anim";
        writefile("./" + path, text);
        return path;
    }
};

// A joints section and a header.
std::string joints(const std::string &lines, int count, const char *version = "MD5Version 10\n",
                   const char *meshes = "numMeshes 1\n")
{
    return std::string(version) + "numJoints " + std::to_string(count) + "\n" + meshes + "joints {\n" + lines + "}\n";
}

// One triangle over three vertices of one weight each on joint 0 (unless
// the block is given).
std::string meshblock(const std::string &body = "")
{
    if(!body.empty()) return "mesh {\n" + body + "}\n";
    return "mesh {\n\t// meshes: tri  \n\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 1 1\n\tvert 2 ( 0 1 ) 2 1\n"
           "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n"
           "\tweight 2 0 1 ( 0 1 0 )\n}\n";
}

const char *ROOTJOINT = "\t\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n";
const char *TWOJOINTS = "\t\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n\t\"child bone\" 0 ( 0 0 1 ) ( 0 0 0 )\n";

skeleton *skel(md5::md5meshgroup *g) { return g->skel; }

#if defined(__SANITIZE_ADDRESS__)
std::atomic<bool> watching{ false };
std::atomic<size_t> largestblock{ 0 };

void onmalloc(const volatile void *, size_t size)
{
    if(!watching) return;
    size_t seen = largestblock;
    while(size > seen && !largestblock.compare_exchange_weak(seen, size)) {}
}
void onfree(const volatile void *) {}
#endif

// The largest block allocated while f runs; 0 where the allocator cannot be
// watched (builds without the address sanitizer).
template<class F> size_t largestallocation(F f)
{
#if defined(__SANITIZE_ADDRESS__)
    static bool installed = __sanitizer_install_malloc_and_free_hooks(onmalloc, onfree) != 0;
    EXPECT_TRUE(installed);
    largestblock = 0;
    watching = true;
    f();
    watching = false;
    return largestblock;
#else
    f();
    return 0;
#endif
}
md5::md5mesh *meshof(md5::md5meshgroup *g, int i) { return static_cast<md5::md5mesh *>(g->meshes[i]); }

bool near(const vec3 &a, const vec3 &b, float eps = 1e-5f) { return (a - b).magnitude() < eps; }
}

TEST_F(md5read, joints)
{
    md5::md5meshgroup *g =
        mesh(joints("\t\"a b\" -1 ( 1 2 3 ) ( 0.1 0.2 0.3 )\n\tsecond 0 ( 0 0 0 ) ( 1 1 0 )\n"
                    "\tthird 0 ( 0 0 0 ) ( 1 0 0 )\n",
                    3) +
             meshblock());
    ASSERT_TRUE(g);
    skeleton *s = skel(g);
    ASSERT_EQ(s->numbones, 3);
    EXPECT_STREQ(s->bones[0].name, "a b");
    EXPECT_STREQ(s->bones[1].name, "second");
    EXPECT_EQ(s->bones[1].parent, 0);
    EXPECT_EQ(s->bones[0].firstchild, 2);
    const quaternion &q = s->bones[0].bindpose.real;
    EXPECT_FLOAT_EQ(q.x, -0.1f);
    EXPECT_FLOAT_EQ(q.y, 0.2f);
    EXPECT_FLOAT_EQ(q.z, -0.3f);
    EXPECT_FLOAT_EQ(q.w, -sqrtf(0.86f));
    EXPECT_TRUE(near(fromdualquaternion(s->bones[0].bindpose).translation(), vec3(1, -2, 3)));
    // The inverse undoes it.
    dualquaternion both = multiply(s->bones[0].bindpose, s->bones[0].invbindpose);
    EXPECT_TRUE(near(both.transformpoint(vec3(4, 5, 6)), vec3(4, 5, 6), 1e-4f));
    // Squares above 1 give w 0; (1, 0, 0) gives a w equal to 0.
    EXPECT_EQ(s->bones[1].bindpose.real.w, 0.0f);
    EXPECT_EQ(s->bones[2].bindpose.real.w, 0.0f);
    ASSERT_EQ(g->meshes.count, 1);
    EXPECT_STREQ(g->meshes[0]->name, "tri");
    // The vertex positions come from the joints as read: the turn of joint
    // 0 and its place.
    EXPECT_TRUE(near(meshof(g, 0)->verts[0].pos, vec3(1, -2, 3)));
    delete g;
}

TEST_F(md5read, weights)
{
    // Vertex 0: biases 0.5, 0.0005, 0.3 on joints 0, 1, 2; vertex 1: six
    // equal biases; vertex 2 shares vertex 0's set.
    std::string block = "\tnumverts 3\n\tvert 0 ( 0 0 ) 0 3\n\tvert 1 ( 0 0 ) 3 6\n\tvert 2 ( 0 0 ) 0 3\n"
                        "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 9\n"
                        "\tweight 0 0 0.5 ( 0 0 0 )\n\tweight 1 1 0.0005 ( 0 0 0 )\n\tweight 2 2 0.3 ( 0 0 0 )\n";
    for(int i = 3; i < 9; i++) block += "\tweight " + std::to_string(i) + " " + std::to_string(i - 3) + " 0.1 ( 0 0 0 )\n";
    std::string j;
    for(int i = 0; i < 6; i++) j += "\tj" + std::to_string(i) + " -1 ( 0 0 0 ) ( 0 0 0 )\n";
    md5::md5meshgroup *g = mesh(joints(j, 6) + meshblock(block));
    ASSERT_TRUE(g);
    md5::md5mesh *m = meshof(g, 0);
    auto first = weightsof(g, m->verts[0]);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, 0);
    EXPECT_FLOAT_EQ(first[0].second, 0.625f);
    EXPECT_EQ(first[1].first, 2);
    EXPECT_FLOAT_EQ(first[1].second, 0.375f);
    auto second = weightsof(g, m->verts[1]);
    ASSERT_EQ(second.size(), 4u);
    for(int k = 0; k < 4; k++)
    {
        EXPECT_EQ(second[k].first, k);
        EXPECT_FLOAT_EQ(second[k].second, 0.25f);
    }
    EXPECT_EQ(m->verts[2].blend, m->verts[0].blend);
    // Sorted: the four-weight set first; counted by size.
    ASSERT_EQ(g->blends.count, 2);
    EXPECT_EQ(m->verts[1].blend, 0);
    EXPECT_EQ(g->numblends[3], 1);
    EXPECT_EQ(g->numblends[1], 1);
    EXPECT_EQ(m->maxweights, 4);
    delete g;
}

TEST_F(md5read, meshes)
{
    // A count of five with two blocks reads two; an empty block is dropped
    // with a message; the version line may be missing.
    std::string empty = "\tnumverts 0\n\tnumtris 1\n\ttri 0 0 0 0\n";
    clearconsole();
    md5::md5meshgroup *g = mesh(joints(ROOTJOINT, 1, "", "numMeshes 5\n") + meshblock() + meshblock(empty) + meshblock());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->meshes.count, 2);
    EXPECT_EQ(std::string(getconsoleline(0).text).rfind("empty mesh in m", 0), 0u);
    delete g;
    // Lines outside the counts are ignored.
    g = mesh(joints(ROOTJOINT, 1) +
             meshblock("\tnumverts 3\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 1 0 ) 0 1\n\tvert 2 ( 0 1 ) 0 1\n"
                       "\tvert 3 ( 0 1 ) 0 1\n\tnumtris 1\n\ttri 0 0 1 2\n\ttri 7 0 1 2\n\tnumweights 1\n"
                       "\tweight 0 0 1 ( 0 0 0 )\n\tweight -1 0 1 ( 0 0 0 )\n"));
    ASSERT_TRUE(g);
    EXPECT_EQ(meshof(g, 0)->numtris, 1);
    delete g;
}

// Every refusal: the format's own and the checks against hostile files.
TEST_F(md5read, refused)
{
    std::string longname(260, 'n');
    std::string j257;
    for(int i = 0; i < 257; i++) j257 += "\tj" + std::to_string(i) + " -1 ( 0 0 0 ) ( 0 0 0 )\n";
    auto oneweight = [](const char *vert, const char *tri, const char *weight, const char *counts = "3 1 1") {
        int nv, nt, nw;
        sscanf(counts, "%d %d %d", &nv, &nt, &nw);
        std::string b = "\tnumverts " + std::to_string(nv) + "\n" + vert + "\tnumtris " + std::to_string(nt) + "\n" +
                        tri + "\tnumweights " + std::to_string(nw) + "\n" + weight;
        return meshblock(b);
    };
    const char *verts = "\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 1\n\tvert 2 ( 0 0 ) 0 1\n";
    // The unchanged file is read.
    md5::md5meshgroup *control =
        mesh(joints(ROOTJOINT, 1) + oneweight(verts, "\ttri 0 0 1 2\n", "\tweight 0 0 1 ( 0 0 0 )\n"));
    EXPECT_TRUE(control);
    delete control;
    struct refusal
    {
        const char *what;
        std::string text;
    };
    const refusal cases[] = {
        { "version 11", joints(ROOTJOINT, 1, "MD5Version 11\n") + meshblock() },
        { "no meshes", joints(ROOTJOINT, 1, "MD5Version 10\n", "numMeshes 0\n") + meshblock() },
        { "short joints", joints(ROOTJOINT, 2) + meshblock() },
        { "long name", joints("\t" + longname + " -1 ( 0 0 0 ) ( 0 0 0 )\n", 1) + meshblock() },
        { "no joints", joints("", 0) + meshblock() },
        { "too many bones", "numJoints 32768\n" + meshblock() },
        { "count past the file", joints(ROOTJOINT, 1) + meshblock("\tnumverts 100000\n") },
        { "parent after", joints("\ta 1 ( 0 0 0 ) ( 0 0 0 )\n\tb -1 ( 0 0 0 ) ( 0 0 0 )\n", 2) + meshblock() },
        { "parent outside", joints("\ta -1 ( 0 0 0 ) ( 0 0 0 )\n\tb 9 ( 0 0 0 ) ( 0 0 0 )\n", 2) + meshblock() },
        { "weights past", joints(ROOTJOINT, 1) +
                              oneweight("\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 0 2\n\tvert 2 ( 0 0 ) 0 1\n",
                                        "\ttri 0 0 1 2\n", "\tweight 0 0 1 ( 0 0 0 )\n") },
        { "joint past", joints(ROOTJOINT, 1) + oneweight(verts, "\ttri 0 0 1 2\n", "\tweight 0 1 1 ( 0 0 0 )\n") },
        { "joint 256", joints(j257, 257) + oneweight(verts, "\ttri 0 0 1 2\n", "\tweight 0 256 1 ( 0 0 0 )\n") },
        { "negative joint", joints(ROOTJOINT, 1) + oneweight(verts, "\ttri 0 0 1 2\n", "\tweight 0 -1 1 ( 0 0 0 )\n") },
        { "corner past", joints(ROOTJOINT, 1) + oneweight(verts, "\ttri 0 0 1 3\n", "\tweight 0 0 1 ( 0 0 0 )\n") },
        { "vert missing", joints(ROOTJOINT, 1) + oneweight("\tvert 0 ( 0 0 ) 0 1\n\tvert 2 ( 0 0 ) 0 1\n",
                                                           "\ttri 0 0 1 2\n", "\tweight 0 0 1 ( 0 0 0 )\n") },
        { "tri missing", joints(ROOTJOINT, 1) + oneweight(verts, "\ttri 0 0 1 2\n", "\tweight 0 0 1 ( 0 0 0 )\n",
                                                          "3 2 1") },
        { "weight missing", joints(ROOTJOINT, 1) + oneweight(verts, "\ttri 0 0 1 2\n", "\tweight 0 0 1 ( 0 0 0 )\n",
                                                             "3 1 2") },
    };
    for(const refusal &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(mesh(c.text));
    }
    // A refused file leaves the skeleton it shares by name as it was.
    writefile("./shared1.md5mesh", joints(TWOJOINTS, 2) + meshblock());
    writefile("./shared2.md5mesh", joints("\tother -1 ( 0 0 0 ) ( 0 0 0 )\n\tbad 5 ( 0 0 0 ) ( 0 0 0 )\n", 2) +
                                       meshblock());
    md5::md5meshgroup *first = newmd5meshgroup("shared1.md5mesh", "refusedshare", 2.0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(newmd5meshgroup("shared2.md5mesh", "refusedshare", 2.0));
    EXPECT_EQ(first->skel->bones[1].parent, 0);
    EXPECT_STREQ(first->skel->bones[1].name, "child bone");
    delete first;
    // Over 65536 vertices in one group, in two meshes that each fit.
    std::string big = "\tnumverts 40000\n";
    for(int i = 0; i < 40000; i++) big += "\tvert " + std::to_string(i) + " ( 0 0 ) 0 1\n";
    big += "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 1\n\tweight 0 0 1 ( 0 0 0 )\n";
    md5::md5meshgroup *fits = mesh(joints(ROOTJOINT, 1) + meshblock(big));
    EXPECT_TRUE(fits);
    delete fits;
    EXPECT_FALSE(mesh(joints(ROOTJOINT, 1) + meshblock(big) + meshblock(big)));
}

// Two triangles folded at a right angle along a shared edge, each with its
// own vertices: apart with smoothing off, merged with 180 degrees.
TEST_F(md5read, normals)
{
    std::string block = "\tnumverts 7\n\tvert 0 ( 0 0 ) 0 1\n\tvert 1 ( 0 0 ) 1 1\n\tvert 2 ( 0 0 ) 2 1\n"
                        "\tvert 3 ( 0 0 ) 0 1\n\tvert 4 ( 0 0 ) 1 1\n\tvert 5 ( 0 0 ) 3 1\n\tvert 6 ( 0 0 ) 2 1\n"
                        "\tnumtris 2\n\ttri 0 0 1 2\n\ttri 1 4 3 5\n\tnumweights 4\n"
                        "\tweight 0 0 1 ( 0 0 0 )\n\tweight 1 0 1 ( 1 0 0 )\n\tweight 2 0 1 ( 0 -1 0 )\n"
                        "\tweight 3 0 1 ( 0 0 1 )\n";
    md5::md5meshgroup *split = mesh(joints(ROOTJOINT, 1) + meshblock(block), 2.0);
    md5::md5meshgroup *merged = mesh(joints(ROOTJOINT, 1) + meshblock(block), cos(M_PI));
    ASSERT_TRUE(split && merged);
    md5::md5mesh *a = meshof(split, 0), *b = meshof(merged, 0);
    EXPECT_TRUE(near(a->verts[0].norm, vec3(0, 0, 1)) || near(a->verts[0].norm, vec3(0, 0, -1)));
    EXPECT_TRUE(near(a->verts[3].norm.cross(a->verts[0].norm).cross(vec3(1, 0, 0)), vec3(0, 0, 0)));
    EXPECT_NEAR(a->verts[0].norm.dot(a->verts[3].norm), 0, 1e-5f);
    EXPECT_TRUE(near(b->verts[0].norm, b->verts[3].norm));
    EXPECT_NEAR(b->verts[0].norm.magnitude(), 1, 1e-5f);
    // No triangle uses vertex 6: it points up.
    EXPECT_TRUE(near(a->verts[6].norm, vec3(0, 0, 1)));
    delete split;
    delete merged;
}

namespace
{
// A hierarchy of two joints (flags and starts given), a base frame and the
// frame blocks.
std::string anim(const std::string &header, const std::string &hierarchy, const std::string &frames,
                 const std::string &base = "\t( 0 0 0 ) ( 0 0 0 )\n\t( 0 0 1 ) ( 0 0 0 )\n")
{
    return "MD5Version 10\n" + header + "hierarchy {\n" + hierarchy + "}\nbounds {\n\t( 0 0 0 ) ( 1 1 1 )\n}\n" +
           "baseframe {\n" + base + "}\n" + frames;
}

// The transform of bone i in frame f of the table, as a matrix (the sign
// of a dual quaternion does not matter).
affinematrix framepose(skeleton *s, int f, int i) { return fromdualquaternion(s->frameposes[f * s->numbones + i]); }

bool samematrix(const affinematrix &a, const affinematrix &b, float eps = 1e-5f)
{
    const vec4 *x[3] = { &a.a, &a.b, &a.c }, *y[3] = { &b.a, &b.b, &b.c };
    for(int r = 0; r < 3; r++)
        if(fabs(x[r]->x - y[r]->x) > eps || fabs(x[r]->y - y[r]->y) > eps || fabs(x[r]->z - y[r]->z) > eps ||
           fabs(x[r]->w - y[r]->w) > eps)
            return false;
    return true;
}
}

TEST_F(md5read, animations)
{
    md5::md5meshgroup *g = mesh(joints(TWOJOINTS, 2) + meshblock());
    ASSERT_TRUE(g);
    skeleton *s = skel(g);
    // 20 frames that keep the base pose, then 10 that animate the root
    // with every flag and the child from a start past the components.
    std::string still = animpath(anim("numFrames 20\nnumJoints 2\nframeRate 24\n", "\troot -1 0 0\n\tchild 0 0 0\n",
                                      "frame 0 {\n}\n"));
    animsection *a = g->readanims(still.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frame, 0);
    EXPECT_EQ(a->range, 20);
    EXPECT_EQ(g->readanims(still.c_str()), a);
    EXPECT_EQ(s->numframes, 20);
    std::string frames;
    for(int f = 0; f < 10; f++) frames += "frame " + std::to_string(f) + " {\n 1 2 3\n 0.1 0.2 0.3\n}\n";
    std::string moving = animpath(anim("numFrames 10\nnumAnimatedComponents 6\n",
                                       "\troot -1 63 0\n\tchild 0 63 6\n", frames));
    animsection *b = g->readanims(moving.c_str());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->frame, 20);
    EXPECT_EQ(b->range, 10);
    EXPECT_EQ(s->numframes, 30);
    EXPECT_EQ(s->animsections.count, 2);
    // x, -y, z, -x, y, -z; w rebuilt.
    quaternion q(-0.1f, 0.2f, -0.3f, -sqrtf(0.86f));
    EXPECT_TRUE(samematrix(framepose(s, 25, 0), affinematrix(q, vec3(1, -2, 3))));
    // The child keeps its base pose, which is its bind pose: no change
    // relative to the bind pose (the root's move is the posing's to add).
    EXPECT_TRUE(samematrix(framepose(s, 25, 1), affinematrix()));
    EXPECT_TRUE(samematrix(framepose(s, 5, 0), affinematrix()));
    delete g;
}

TEST_F(md5read, animationvalues)
{
    md5::md5meshgroup *g = mesh(joints(TWOJOINTS, 2) + meshblock());
    ASSERT_TRUE(g);
    skeleton *s = skel(g);
    // Frame 0 gives only the root's x (the rest from the base frame), frame
    // 1 spreads y and z over lines and keeps the rest of frame 0; a frame
    // block before the base frame is skipped.
    std::string text = "MD5Version 10\nnumFrames 2\nnumAnimatedComponents 4\nframe 1 {\n 9 9 9 9\n}\n"
                       "hierarchy {\n\troot -1 7 0\n\tchild 0 1 3\n}\nbaseframe {\n\t( 5 6 7 ) ( 0 0 0 )\n"
                       "\t( 0 0 1 ) ( 0 0 0 )\n}\nframe 0 {\n 1\n}\nframe 1 {\n 1 2\n 3\n}\n";
    animsection *a = g->readanims(animpath(text).c_str());
    ASSERT_TRUE(a);
    EXPECT_TRUE(samematrix(framepose(s, 0, 0), affinematrix(quaternion(), vec3(1, -6, 7))));
    EXPECT_TRUE(samematrix(framepose(s, 1, 0), affinematrix(quaternion(), vec3(1, -2, 3))));
    // The child's x stays the base frame's 0 in frame 1: the value array
    // was filled from the base frame.
    EXPECT_TRUE(samematrix(framepose(s, 1, 1), affinematrix()));
    delete g;
}

TEST_F(md5read, adjustments)
{
    md5::md5meshgroup *g = mesh(joints(TWOJOINTS, 2) + meshblock());
    ASSERT_TRUE(g);
    skeleton *s = skel(g);
    md5::adjustments.add().yaw = 90;
    md5::adjustments.add();
    animsection *a =
        g->readanims(animpath(anim("numFrames 1\n", "\troot -1 0 0\n\tchild 0 0 0\n", "frame 0 {\n}\n")).c_str());
    ASSERT_TRUE(a);
    float h = sqrtf(0.5f);
    EXPECT_TRUE(samematrix(framepose(s, 0, 0), affinematrix(quaternion(0, 0, h, h), vec3(0, 0, 0))));
    EXPECT_TRUE(near(framepose(s, 0, 0).transformpoint(vec3(1, 0, 0)), vec3(0, 1, 0)));
    EXPECT_TRUE(samematrix(framepose(s, 0, 1), affinematrix()));
    delete g;
}

TEST_F(md5read, animationsrefused)
{
    md5::md5meshgroup *g = mesh(joints(TWOJOINTS, 2) + meshblock());
    ASSERT_TRUE(g);
    const std::string two = "\troot -1 0 0\n\tchild 0 0 0\n", frame0 = "frame 0 {\n}\n";
    EXPECT_TRUE(g->readanims(animpath(anim("numFrames 1\nnumJoints 2\nnumAnimatedComponents 6\n",
                                           "\troot -1 63 0\n\tchild 0 0 0\n", frame0)).c_str()));
    struct refusal
    {
        const char *what;
        std::string text;
    };
    const refusal cases[] = {
        { "version", "MD5Version 11\n" + anim("numFrames 1\n", two, frame0) },
        { "no frames", anim("numFrames 0\n", two, frame0) },
        { "no frame count", anim("", two, frame0) },
        { "joint count", anim("numFrames 1\nnumJoints 1\n", two, frame0) },
        { "base frame", anim("numFrames 1\n", two, frame0, "\t( 0 0 0 ) ( 0 0 0 )\n") },
        { "short hierarchy", anim("numFrames 1\n", "\troot -1 0 0\n", frame0) },
        { "parent outside", anim("numFrames 1\n", "\troot -1 0 0\n\tchild 2 0 0\n", frame0) },
        { "frame past", anim("numFrames 1\n", two, "frame 1 {\n}\n") },
        { "negative frame", anim("numFrames 1\n", two, "frame -1 {\n}\n") },
        { "negative start", anim("numFrames 1\nnumAnimatedComponents 6\n", "\troot -1 1 -1\n\tchild 0 0 0\n", frame0) },
        { "values past", anim("numFrames 1\nnumAnimatedComponents 6\n", "\troot -1 63 1\n\tchild 0 0 0\n", frame0) },
        { "frames past the file", anim("numFrames 100000\n", two, frame0) },
    };
    for(const refusal &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(g->readanims(animpath(c.text).c_str()));
    }
    EXPECT_FALSE(g->readanims("nosuchfile.md5anim"));
    // A component count far past what the file holds is refused before the
    // values are made.
    std::string many = animpath(anim("numFrames 1\nnumAnimatedComponents 4000000\n", two, frame0));
    size_t largest = largestallocation([&] { EXPECT_FALSE(g->readanims(many.c_str())); });
    EXPECT_LT(largest, size_t(1) << 20);
    delete g;
}

TEST(weightsets, order)
{
    weightset sets[4];
    const int sizes[4] = { 1, 4, 2, 3 };
    for(int i = 0; i < 4; i++)
        for(int k = 0; k < sizes[i]; k++) sets[i].weights[k] = 1.0f / sizes[i];
    sortrange(sets, sets + 4, weightsetorder);
    for(int i = 0; i < 4; i++)
    {
        int n = 0;
        while(n < 4 && sets[i].weights[n]) n++;
        EXPECT_EQ(n, 4 - i);
    }
    EXPECT_FALSE(weightsetorder(sets[0], sets[0]));
}
