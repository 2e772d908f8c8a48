// The smd readers over small written files: line syntax, nodes and names,
// the bind pose, corners with their links, vertices shared by material,
// animations with skipped times and bones, adjustments, and the files they
// refuse.
#include "engine/model/smd.h"
#include "engine/script/script.h"
#include "tests/model/modelfolders.h"
#include "tests/model/testskel.h"

#include <gtest/gtest.h>
#include <cmath>
#include <string>

namespace
{
int written = 0;

bool near(const vec3 &a, const vec3 &b, float eps = 1e-5f) { return (a - b).magnitude() < eps; }

// "root" at the origin and "child" one unit up (turned a quarter about z
// when asked), and one triangle of two corners on the root and one linked
// to both.
const char *NODES = "nodes\n0 \"root\" -1\n1 child 0\nend\n";
std::string bindpose(const char *child = "1 0 0 1 0 0 0") { return std::string("skeleton\ntime 0\n0 0 0 0 0 0 0\n") + child + "\nend\n"; }
const char *TRIANGLE = "triangles\nskin\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 1 0\n0 0 1 0 0 0 1 0.25 1 2 1 0.5 0 0.5\nend\n";

struct smdread : modelfolders
{
    void TearDown() override
    {
        smd::adjustments.setsize(0);
        modelfolders::TearDown();
    }
    std::string file(const std::string &text)
    {
        std::string path = "s" + std::to_string(written++) + ".smd";
        writefile("./" + path, text);
        return path;
    }
    smd::smdmeshgroup *mesh(const std::string &text, const char *skelname = nullptr)
    {
        return newsmdmeshgroup(file(text).c_str(), skelname);
    }
};

skelmodel::skelmesh *meshof(skelmodel::skelmeshgroup *g, int i) { return static_cast<skelmodel::skelmesh *>(g->meshes[i]); }

vec3 posed(skeleton *s, int frame, int bone, const vec3 &p)
{
    return s->frameposes[frame * s->numbones + bone].transformpoint(p);
}
}

TEST_F(smdread, mesh)
{
    smd::smdmeshgroup *g = mesh(std::string("version 1\n") + NODES + bindpose("1 0 2 1 0 0 1.5707963") + TRIANGLE);
    ASSERT_TRUE(g);
    skeleton *s = g->skel;
    ASSERT_EQ(s->numbones, 2);
    EXPECT_STREQ(s->bones[0].name, "root");
    EXPECT_STREQ(s->bones[1].name, "child");
    EXPECT_EQ(s->bones[1].parent, 0);
    EXPECT_EQ(s->bones[0].firstchild, 1);
    // Mirrored in y, the turn about z goes the other way.
    const dualquaternion &child = s->bones[1].bindpose;
    EXPECT_TRUE(near(child.transformpoint(vec3(0, 0, 0)), vec3(0, -2, 1)));
    EXPECT_TRUE(near(child.transformpoint(vec3(1, 0, 0)) - child.transformpoint(vec3(0, 0, 0)), vec3(0, -1, 0)));
    EXPECT_TRUE(near(s->bones[1].invbindpose.transformpoint(vec3(0, -2, 1)), vec3(0, 0, 0)));
    ASSERT_EQ(g->meshes.count, 1);
    skelmodel::skelmesh *m = meshof(g, 0);
    EXPECT_STREQ(m->name, "skin");
    ASSERT_EQ(m->numverts, 3);
    ASSERT_EQ(m->numtris, 1);
    // The winding turns: the first corner read is the last index; y and v
    // are mirrored.
    EXPECT_EQ(m->tris[0].vert[0], 2);
    EXPECT_EQ(m->tris[0].vert[2], 0);
    EXPECT_EQ(m->verts[1].pos, vec3(1, 0, 0));
    EXPECT_EQ(m->verts[2].pos, vec3(0, -1, 0));
    EXPECT_EQ(m->verts[2].norm, vec3(0, 0, 1));
    EXPECT_EQ(m->verts[1].u, 1);
    EXPECT_EQ(m->verts[1].v, 1);
    EXPECT_EQ(m->verts[2].u, 0.25f);
    EXPECT_EQ(m->verts[2].v, 0);
    // Links 1 0.5 and 0 0.5 on a corner of bone 0: the link to its own bone
    // joins its share.
    auto shared = weightsof(g, m->verts[2]);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_EQ(shared[0], std::make_pair(1, 0.5f));
    EXPECT_EQ(shared[1], std::make_pair(0, 0.5f));
    EXPECT_EQ(weightsof(g, m->verts[0]), (std::vector<std::pair<int, float>>{ { 0, 1.0f } }));
    EXPECT_EQ(m->maxweights, 2);
    EXPECT_EQ(m->verts[2].blend, 0);
    delete g;
}

// Comments, blank lines and long words change nothing; version 2 is refused.
TEST_F(smdread, lines)
{
    std::string plain = std::string("version 1\n") + NODES + bindpose() + TRIANGLE;
    std::string noisy = std::string("// made by hand\n\n  version 1\n# nodes next\n") +
                        "nodesandmore\n; a comment\n0 \"root\" -1\n\n1 child 0\n  end\n\r\n" + "skeleton\n// bind\n" +
                        "time 0\n0 0 0 0 0 0 0\n\n1 0 0 1 0 0 0\nend\n" + "triangles\n\nskin\n# a\n" +
                        "0 0 0 0 0 0 1 0 0\n;\n0 1 0 0 0 0 1 1 0\n\n0 0 1 0 0 0 1 0.25 1 2 1 0.5 0 0.5\nendless\n";
    smd::smdmeshgroup *a = mesh(plain), *b = mesh(noisy), *c = mesh(TRIANGLE + std::string(NODES));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->skel->numbones, 2);
    EXPECT_STREQ(b->skel->bones[1].name, "child");
    ASSERT_EQ(b->meshes.count, 1);
    skelmodel::skelmesh *ma = meshof(a, 0), *mb = meshof(b, 0);
    ASSERT_EQ(ma->numverts, mb->numverts);
    for(int i = 0; i < ma->numverts; i++)
    {
        EXPECT_EQ(ma->verts[i].pos, mb->verts[i].pos);
        EXPECT_EQ(ma->verts[i].blend, mb->verts[i].blend);
    }
    EXPECT_TRUE(b->skel->bones[1].bindpose == a->skel->bones[1].bindpose);
    // Triangles before the nodes name bones the skeleton lacks yet.
    EXPECT_FALSE(c);
    EXPECT_FALSE(mesh("version 2\n" + std::string(NODES) + TRIANGLE));
    smd::smdmeshgroup *unversioned = mesh(std::string(NODES) + TRIANGLE);
    EXPECT_TRUE(unversioned);
    delete unversioned;
    delete a;
    delete b;
}

// A lone node at index 3 makes four bones; quoted names keep their spaces,
// plain names end at the first (the rest spoils the parent: 0); a parent
// above 255 or an empty name leaves the line out, and a bone given only at
// time 1 keeps no bind pose.
TEST_F(smdread, nodes)
{
    std::string nodes = "nodes\n3 \"left arm\" 0\n5 x 300\n6 \"\" 0\n2 two words 1\nend\n";
    smd::smdmeshgroup *g = mesh(nodes + "skeleton\ntime 1\n3 1 1 1 0 0 0\ntime 0\n2 0 0 5 0 0 0\nend\n" + TRIANGLE);
    ASSERT_TRUE(g);
    skeleton *s = g->skel;
    ASSERT_EQ(s->numbones, 4);
    EXPECT_STREQ(s->bones[0].name, "");
    EXPECT_EQ(s->bones[0].parent, -1);
    EXPECT_EQ(s->bones[1].parent, -1);
    EXPECT_STREQ(s->bones[2].name, "two");
    EXPECT_EQ(s->bones[2].parent, 0);
    EXPECT_STREQ(s->bones[3].name, "left arm");
    EXPECT_EQ(s->bones[3].parent, 0);
    EXPECT_EQ(s->bones[3].bindpose, dualquaternion());
    EXPECT_EQ(s->bones[3].invbindpose, dualquaternion());
    EXPECT_TRUE(near(s->bones[2].bindpose.transformpoint(vec3(0, 0, 0)), vec3(0, 0, 5)));
    delete g;
    // A name past 259 characters keeps its first 259.
    g = mesh("nodes\n0 \"" + std::string(300, 'n') + "\" -1\nend\ntriangles\nm\n0 0 0 0 0 0 1 0 0\n0 1 0 0 0 0 1 0 0\n"
             "0 0 1 0 0 0 1 0 0\nend\n");
    ASSERT_TRUE(g);
    EXPECT_EQ(strlen(g->skel->bones[0].name), 259u);
    delete g;
}

// Corners: a line of eight numbers is passed over; links to other bones at
// or below 0.001 drop out but count; what the links leave goes to the
// corner's bone; alike corners share a vertex within a material only.
TEST_F(smdread, corners)
{
    std::string nodes = "nodes\n0 a -1\n1 b 0\n2 c 0\n3 d 0\nend\n";
    std::string text = nodes + "triangles\nfirst\n"
                               "0 0 0 0 0 0 1 0\n"
                               "0 0 0 0 0 0 1 0 0 2 1 0.5 2 0.3\n"
                               "0 1 0 0 0 0 1 0 0 2 1 0.5 2 0.0005\n"
                               "0 0 1 0 0 0 1 0 0\n"
                               "first\n0 0 0 0 0 0 1 0 0 2 1 0.5 2 0.3\n0 0 1 0 0 0 1 0 0\n0 0 0 1 0 0 1 0 0\n"
                               "second\n0 0 0 0 0 0 1 0 0 2 1 0.5 2 0.3\n0 0 1 0 0 0 1 0 0\n0 0 0 1 0 0 1 0 0\n"
                               "end\n";
    smd::smdmeshgroup *g = mesh(text);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->meshes.count, 2);
    skelmodel::skelmesh *first = meshof(g, 0), *second = meshof(g, 1);
    EXPECT_EQ(first->numtris, 2);
    EXPECT_EQ(first->numverts, 4);
    EXPECT_EQ(second->numverts, 3);
    // The triangle's third index is its first corner.
    const skelvertex &linked = first->verts[first->tris[0].vert[2]];
    auto w = weightsof(g, linked);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].first, 1);
    EXPECT_NEAR(w[0].second, 0.5f, 1e-6f);
    EXPECT_EQ(w[1].first, 2);
    EXPECT_NEAR(w[1].second, 0.3f, 1e-6f);
    EXPECT_EQ(w[2].first, 0);
    EXPECT_NEAR(w[2].second, 0.2f, 1e-6f);
    auto dropped = weightsof(g, first->verts[first->tris[0].vert[1]]);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0].first, 1);
    EXPECT_NEAR(dropped[0].second, 0.5f / 0.9995f, 1e-6f);
    EXPECT_EQ(dropped[1].first, 0);
    EXPECT_NEAR(dropped[1].second, 0.4995f / 0.9995f, 1e-6f);
    EXPECT_EQ(first->tris[1].vert[2], first->tris[0].vert[2]);
    EXPECT_EQ(first->maxweights, 3);
    // Sorted: the three-weight set first.
    EXPECT_EQ(linked.blend, 0);
    delete g;
}

TEST_F(smdread, refused)
{
    std::string nodes = "nodes\n0 a -1\n1 b 0\nend\n";
    struct refusal
    {
        const char *what;
        std::string text;
    };
    const refusal cases[] = {
        { "version 2", "version 2\n" + nodes + TRIANGLE },
        { "parent after", "nodes\n0 a 1\n1 b -1\nend\n" + std::string(TRIANGLE) },
        { "parent of itself", "nodes\n0 a -1\n1 b 1\nend\n" + std::string(TRIANGLE) },
        { "corner bone past", nodes + "triangles\nm\n2 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n" },
        { "negative corner bone", nodes + "triangles\nm\n-1 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n" },
        { "link past", nodes + "triangles\nm\n0 0 0 0 0 0 1 0 0 1 5 0.0001\n0 0 0 0 0 0 1 0 0\n0 0 0 0 0 0 1 0 0\nend\n" },
        { "no bones", "triangles\nend\n" },
        { "nothing", "" },
    };
    for(const refusal &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(mesh(c.text));
    }
    EXPECT_FALSE(newsmdmeshgroup("missing.smd", nullptr));
    // A refused file leaves the skeleton it shares by name as it was.
    EXPECT_FALSE(mesh("nodes\n0 other -1\nend\nskeleton\ntime 0\n0 5 5 5 0 0 0\nend\n" + std::string(TRIANGLE),
                      "smdrefused"));
    smd::smdmeshgroup *g = mesh(nodes + bindpose() + TRIANGLE, "smdrefused");
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->skel->bones[0].name, "a");
    EXPECT_EQ(g->skel->numbones, 2);
    delete g;
}

// More vertices than a group can index refuse the file; as many are taken.
TEST_F(smdread, vertexlimit)
{
    auto corner = [](int x) { return "0 " + std::to_string(x) + " 0 0 0 0 1 0 0\n"; };
    std::string text = "nodes\n0 a -1\nend\ntriangles\n";
    for(int i = 0; i < 65535; i += 3) text += "m\n" + corner(i) + corner(i + 1) + corner(i + 2);
    smd::smdmeshgroup *g = mesh(text + "end\n");
    ASSERT_TRUE(g);
    EXPECT_EQ(meshof(g, 0)->numverts, 65535);
    delete g;
    // One more new vertex with two known ones fills the group; another is
    // too many.
    text += "m\n" + corner(-1) + corner(0) + corner(1);
    g = mesh(text + "end\n");
    ASSERT_TRUE(g);
    EXPECT_EQ(meshof(g, 0)->numverts, 65536);
    delete g;
    EXPECT_FALSE(mesh(text + "m\n" + corner(-2) + corner(0) + corner(1) + "end\n"));
}

namespace
{
// An animation of the two-bone skeleton: the nodes and the skeleton section.
std::string anim(const std::string &skeleton, const char *nodes = NODES)
{
    return std::string("version 1\n") + nodes + "skeleton\n" + skeleton + "end\n";
}
}

TEST_F(smdread, animations)
{
    smd::smdmeshgroup *g = mesh(std::string(NODES) + bindpose() + TRIANGLE);
    ASSERT_TRUE(g);
    skeleton *s = g->skel;
    // Times 0 and 3: frames 1 and 2 copy frame 0; frame 3 leaves the child
    // out, which copies frame 0's.
    std::string jump = file(anim("time 0\n0 1 0 0 0 0 0\n1 0 0 1 0 0 0\ntime 3\n0 2 0 0 0 0 0\n"));
    animsection *a = g->readanims(jump.c_str());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->frame, 0);
    EXPECT_EQ(a->range, 4);
    EXPECT_EQ(s->numframes, 4);
    for(int f = 0; f < 3; f++) EXPECT_TRUE(near(posed(s, f, 0, vec3(0, 0, 0)), vec3(1, 0, 0))) << f;
    EXPECT_TRUE(near(posed(s, 3, 0, vec3(0, 0, 0)), vec3(2, 0, 0)));
    for(int f = 0; f < 4; f++) EXPECT_TRUE(near(posed(s, f, 1, vec3(0, 0, 1)), vec3(0, 0, 1))) << f;
    // Read again by name: nothing added.
    EXPECT_EQ(g->readanims(jump.c_str()), a);
    EXPECT_EQ(s->numframes, 4);
    // No skeleton section: an animation of no frames.
    animsection *none = g->readanims(file(std::string("version 1\n") + NODES).c_str());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->frame, 4);
    EXPECT_EQ(none->range, 0);
    // Starting at time 2, with the root missing at first: the skipped
    // frames and the missing bone are the identity; a later time 0 writes
    // frame 0 again; bone lines before any time, or after a negative one,
    // count for nothing.
    animsection *late = g->readanims(
        file(anim("0 7 7 7 0 0 0\ntime 2\n1 0 0 3 0 0 0\ntime -1\n0 9 9 9 0 0 0\ntime 0\n1 0 0 2 0 0 0\n")).c_str());
    ASSERT_TRUE(late);
    EXPECT_EQ(late->range, 3);
    int f0 = late->frame;
    EXPECT_EQ(s->frameposes[f0 * 2], dualquaternion());
    EXPECT_TRUE(near(posed(s, f0, 1, vec3(0, 0, 1)), vec3(0, 0, 2)));
    EXPECT_EQ(s->frameposes[(f0 + 1) * 2 + 1], dualquaternion());
    EXPECT_TRUE(near(posed(s, f0 + 2, 1, vec3(0, 0, 1)), vec3(0, 0, 3)));
    EXPECT_EQ(s->frameposes[(f0 + 2) * 2], dualquaternion());
    delete g;
}

TEST_F(smdread, animationadjustments)
{
    smd::smdmeshgroup *g = mesh(std::string(NODES) + bindpose() + TRIANGLE);
    ASSERT_TRUE(g);
    smd::adjustments.add().yaw = 90;
    ASSERT_TRUE(g->readanims(file(anim("time 0\n0 0 0 0 0 0 0\n1 0 0 1 0 0 0\n")).c_str()));
    EXPECT_TRUE(near(posed(g->skel, 0, 0, vec3(1, 0, 0)), vec3(0, 1, 0)));
    delete g;
}

TEST_F(smdread, animationsrefused)
{
    smd::smdmeshgroup *g = mesh(std::string(NODES) + bindpose() + TRIANGLE);
    ASSERT_TRUE(g);
    struct refusal
    {
        const char *what;
        std::string text;
    };
    const refusal cases[] = {
        { "version 2", "version 2\n" + anim("time 0\n") },
        { "fewer nodes", anim("time 0\n", "nodes\n0 root -1\nend\n") },
        { "more nodes", anim("time 0\n", "nodes\n0 root -1\n1 child 0\n2 more 1\nend\n") },
        { "parent after", anim("time 0\n", "nodes\n0 root 1\n1 child -1\nend\n") },
        // 2,097,152 frames of two bones fill the table; one more is too many.
        { "time past the table", anim("time 2097152\n") },
        { "time far past", anim("time 2147483647\n") },
    };
    for(const refusal &c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(g->readanims(file(c.text).c_str()));
        EXPECT_EQ(g->skel->numframes, 0);
        EXPECT_EQ(g->skel->animsections.count, 0);
    }
    EXPECT_FALSE(g->readanims("missing.smd"));
    delete g;
    // No bones to animate.
    auto *empty = new smd::smdmeshgroup;
    shareskeleton(empty, nullptr);
    EXPECT_FALSE(empty->readanims(file(anim("time 0\n")).c_str()));
    delete empty;
}

// Through the registry: the default "NAME.smd" in the model's folder, and a
// configuration with an animation file.
TEST_F(smdread, models)
{
    writefile("packages/models/boxdefault/boxdefault.smd", std::string(NODES) + bindpose() + TRIANGLE);
    model *m = modelbyname("boxdefault");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->type(), MDL_SMD);
    auto *p = static_cast<skelmodel::skelpart *>(static_cast<animmodel *>(m)->parts[0]);
    EXPECT_STREQ(p->meshes->name, "packages/models/boxdefault/boxdefault.smd");
    EXPECT_EQ(p->skins.count, 1);

    writefile("packages/models/boxcfg/box.smd", std::string(NODES) + bindpose() + TRIANGLE);
    writefile("packages/models/boxcfg/walk.smd", anim("time 0\ntime 1\n"));
    writefile("packages/models/boxcfg/smd.cfg", "smdload box.smd; smdanim forward walk.smd 10\n");
    clearconsole();
    m = modelbyname("boxcfg");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->type(), MDL_SMD);
    EXPECT_EQ(numconsolelines(), 0);
    p = static_cast<skelmodel::skelpart *>(static_cast<animmodel *>(m)->parts[0]);
    EXPECT_EQ(p->animlist(0, ANIM_FORWARD)[0].frame, 0);
    EXPECT_EQ(p->animlist(0, ANIM_FORWARD)[0].range, 2);

    // An animation without a skeleton section has no frame to aim a pitch
    // target at: the bone gets none, and the model loads.
    writefile("packages/models/boxpitch/box.smd", std::string(NODES) + bindpose() + TRIANGLE);
    writefile("packages/models/boxpitch/walk.smd", anim("time 0\ntime 1\n"));
    writefile("packages/models/boxpitch/empty.smd", std::string("version 1\n") + NODES);
    writefile("packages/models/boxpitch/smd.cfg", "smdload box.smd; smdanim forward walk.smd\n"
                                                  "smdpitchtarget child empty.smd 0 -30 30\n"
                                                  "smdpitchtarget root empty.smd 5 -30 30\n");
    m = modelbyname("boxpitch");
    ASSERT_TRUE(m);
    p = static_cast<skelmodel::skelpart *>(static_cast<animmodel *>(m)->parts[0]);
    skeleton *s = static_cast<skelmodel::skelmeshgroup *>(p->meshes)->skel;
    EXPECT_EQ(s->numframes, 2);
    EXPECT_EQ(s->animsections.count, 2);
    EXPECT_EQ(s->pitchtargets.count, 0);
}
