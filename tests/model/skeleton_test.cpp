// Skeletons shared by name between mesh groups, the link mode that follows
// from it, the formats' models, and what skeletal mesh groups and meshes
// answer about frames, tags, bounds and collision triangles.
#include "engine/model/modelimpl.h"
#include "tests/model/testskel.h"

#include <cmath>

namespace
{
// A skeletal model of a format with one part drawing the group.
skelmodel *modelwith(model *(*factory)(const char *), const char *name, skelmodel::skelmeshgroup *g)
{
    auto *m = static_cast<skelmodel *>(factory(name));
    auto *p = new skelmodel::skelpart;
    p->model = m;
    p->meshes = g;
    m->parts.add(p);
    return m;
}

void expectnear(const vec3 &got, const vec3 &want)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}
}

TEST(skeleton, formatsmakeskeletalmodels)
{
    struct formatcase
    {
        model *(*factory)(const char *);
        int type;
    };
    for(const formatcase &c : { formatcase { newmd5model, MDL_MD5 }, formatcase { newsmdmodel, MDL_SMD },
                                formatcase { newiqmmodel, MDL_IQM } })
    {
        SCOPED_TRACE(c.type);
        model *m = c.factory("skeletalformat");
        EXPECT_EQ(m->type(), c.type);
        EXPECT_TRUE(m->isskeletal());
        EXPECT_STREQ(m->name(), "skeletalformat");
        // Their readers come later: nothing loads yet.
        EXPECT_FALSE(m->load());
        delete m;
    }
}

TEST(skeleton, sharedbyname)
{
    skelmodel::skelmeshgroup *a = newskelgroup("sharedbyname"), *b = newskelgroup("sharedbyname");
    skelmodel::skelmeshgroup *other = newskelgroup("sharedbyname2"), *own = newskelgroup(nullptr);
    skeleton *s = a->skel;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(b->skel, s);
    EXPECT_STREQ(s->name, "sharedbyname");
    EXPECT_EQ(s->shares, 2);
    ASSERT_EQ(s->users.count, 2);
    EXPECT_EQ(s->users[0], a);
    EXPECT_EQ(s->users[1], b);
    EXPECT_NE(other->skel, s);

    // An unnamed skeleton is the group's alone and goes with it (the leak
    // check at exit sees it freed).
    EXPECT_EQ(own->skel->name, nullptr);
    EXPECT_EQ(own->skel->shares, 0);
    ASSERT_EQ(own->skel->users.count, 1);
    EXPECT_EQ(own->skel->users[0], own);
    EXPECT_NE(own->skel, s);
    delete own;

    // Link modes: same format and skeleton 2; another format or skeleton 0.
    skelmodel *first = modelwith(newmd5model, "first", a), *second = modelwith(newmd5model, "second", b);
    skelmodel *acrossformats = modelwith(newiqmmodel, "across", b);
    skelmodel *otherskeleton = modelwith(newmd5model, "otherskel", other);
    EXPECT_EQ(first->linkmode(second), 2);
    EXPECT_EQ(second->linkmode(first), 2);
    EXPECT_EQ(first->linkmode(acrossformats), 0);
    EXPECT_EQ(acrossformats->linkmode(second), 0);
    EXPECT_EQ(first->linkmode(otherskeleton), 0);
    delete first;
    delete second;
    delete acrossformats;
    delete otherskeleton;

    // A named skeleton outlives its groups: each leaves the users, and a
    // later group of that name finds it again.
    delete a;
    ASSERT_EQ(s->users.count, 1);
    EXPECT_EQ(s->users[0], b);
    delete b;
    EXPECT_EQ(s->users.count, 0);
    skelmodel::skelmeshgroup *again = newskelgroup("sharedbyname");
    EXPECT_EQ(again->skel, s);
    EXPECT_EQ(s->shares, 3);
    delete again;
    delete other;
}

TEST(skeleton, boneorder)
{
    // Children chain from the highest index down.
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    skeleton *s = g->skel;
    setbones(s, { { "root", -1 }, { "a", 0 }, { "a1", 1 }, { "b", 0 }, { "c", 0 }, { "root2", -1 } });
    EXPECT_EQ(s->bones[0].firstchild, 4);
    EXPECT_EQ(s->bones[4].nextsibling, 3);
    EXPECT_EQ(s->bones[3].nextsibling, 1);
    EXPECT_EQ(s->bones[1].nextsibling, -1);
    EXPECT_EQ(s->bones[1].firstchild, 2);
    EXPECT_EQ(s->bones[5].firstchild, -1);
    EXPECT_EQ(s->bones[5].nextsibling, -1);
    EXPECT_EQ(s->findbone("a1"), 2);
    EXPECT_EQ(s->findbone("A1"), -1);
    // A bone starts out with no partner, slot, joint or correction.
    const skelbone fresh;
    EXPECT_EQ(fresh.blendgroup, 2147483647);
    EXPECT_EQ(fresh.blendorder, -1);
    EXPECT_EQ(fresh.animslot, -1);
    EXPECT_EQ(fresh.jointindex, -1);
    EXPECT_EQ(fresh.pitchcorrection, -1);
    EXPECT_TRUE(fresh.bindpose == dualquaternion());
    delete g;

    // Parents must lie below their children and inside the bones.
    struct ordercase
    {
        std::vector<int> parents;
        bool valid;
    };
    const ordercase cases[] = {
        { {}, true },          { { -1 }, true },        { { -1, 0, 1, 0 }, true }, { { -1, -1 }, true },
        { { 0 }, false },      { { -1, 1 }, false },    { { -1, 2, 0 }, false },   { { -1, 5 }, false },
        { { -2 }, false },
    };
    for(const ordercase &c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.parents));
        std::vector<skelbone> bones(c.parents.size());
        for(size_t i = 0; i < bones.size(); i++) bones[i].parent = c.parents[i];
        EXPECT_EQ(boneparentsvalid(bones.data(), int(bones.size())), c.valid);
    }
}

TEST(skeleton, framesandtags)
{
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    skeleton *s = g->skel;
    setbones(s, { { "root", -1 }, { "hand", 0 } });
    EXPECT_EQ(g->framecount(), 1);
    s->numframes = 30;
    EXPECT_EQ(g->framecount(), 30);

    // The hand's bind pose: a quarter turn about z, then a move.
    const float h = sqrtf(0.5f);
    s->bones[1].bindpose = dualquaternion(quaternion(0, 0, h, h), vec3(1, 2, 3));
    skeltag &t = s->tags.add();
    t.name = dupstring("tag_weapon");
    t.bone = 1;
    t.matrix = affinematrix(quaternion(), vec3(1, 0, 0));
    skeltag &t2 = s->tags.add();
    t2.name = dupstring("tag_weapon");
    t2.bone = 0;
    EXPECT_EQ(g->tagindex("tag_weapon"), 0);
    EXPECT_EQ(g->tagindex("tag_missing"), -1);
    EXPECT_EQ(g->tagindex("tag_Weapon"), -1);

    // The part's translation, times the model's scale, moves the tag before
    // the outer matrix applies; the frame makes no difference.
    skelmodel *m = modelwith(newmd5model, "framesandtags", g);
    m->scale = 0.5f;
    m->parts[0]->translate = vec3(2, 0, -4);
    const affinematrix outer(quaternion(h, 0, 0, h), vec3(0, 0, 10));
    for(int frame : { 0, 7 })
    {
        SCOPED_TRACE(frame);
        affinematrix out;
        g->tagtransform(m->parts[0], frame, 0, outer, out);
        for(const vec3 &p : { vec3(0, 0, 0), vec3(1, -1, 2) })
        {
            // Tag then bind pose, plus (1, 0, -2), then the outer matrix.
            vec3 want = outer.transformpoint(s->bones[1].bindpose.transformpoint(p + vec3(1, 0, 0)) + vec3(1, 0, -2));
            expectnear(out.transformpoint(p), want);
        }
    }
    // The tag on the quarter-turned hand: (0, 0, 0) -> hand (1, 3, 3) -> moved (2, 3, 1) -> outer.
    affinematrix out;
    g->tagtransform(m->parts[0], 0, 0, affinematrix(), out);
    expectnear(out.translation(), vec3(2, 3, 1));
    delete m;
    delete g;
}

TEST(skeleton, boundsandcollisiontriangles)
{
    skelmodel::skelmeshgroup *g = newskelgroup(nullptr);
    auto *mesh = new skelmodel::skelmesh;
    mesh->group = g;
    g->meshes.add(mesh);
    mesh->numverts = 4;
    mesh->verts = new skelvertex[4];
    const vec3 positions[4] = { vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 2, 0), vec3(0, 0, -3) };
    for(int i = 0; i < 4; i++)
    {
        mesh->verts[i].pos = positions[i];
        mesh->verts[i].u = 0.1f * i;
        mesh->verts[i].v = 1 - 0.1f * i;
    }
    mesh->numtris = 2;
    mesh->tris = new skeltriangle[2]{ { { 0, 1, 2 } }, { { 3, 2, 1 } } };

    const affinematrix moved(quaternion(), vec3(10, 20, 30));
    vec3 bbmin(5, 25, 25), bbmax(5, 25, 25);
    mesh->meshbounds(3, bbmin, bbmax, moved);
    EXPECT_EQ(bbmin, vec3(5, 20, 25));
    EXPECT_EQ(bbmax, vec3(11, 25, 30));

    growarray<bihtriangle> lists[2];
    gltexture *alpha = reinterpret_cast<gltexture *>(&lists);
    mesh->collisiontris(5, alpha, lists, moved);
    ASSERT_EQ(lists[0].count, 2);
    EXPECT_EQ(lists[1].count, 0);
    const bihtriangle &t = lists[0][1];
    EXPECT_EQ(t.a, vec3(10, 20, 27));
    EXPECT_EQ(t.b, vec3(10, 22, 30));
    EXPECT_EQ(t.c, vec3(11, 20, 30));
    const float tc[6] = { 0.3f, 0.7f, 0.2f, 0.8f, 0.1f, 0.9f };
    for(int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(t.texcoords[i], tc[i]);
    EXPECT_EQ(t.texture, alpha);
    // Meshes that only cast shadows fill the second list.
    mesh->noclip = true;
    mesh->collisiontris(0, nullptr, lists, moved);
    EXPECT_EQ(lists[0].count, 2);
    ASSERT_EQ(lists[1].count, 2);
    EXPECT_EQ(lists[1][0].texture, nullptr);
    delete g;
}

namespace
{
// A skeletal model whose reader makes an empty group with the skeleton named
// by the further argument, as the format readers do.
struct readingmodel : skelmodel
{
    using skelmodel::skelmodel;
    bool load() override { return false; }
    int type() const override { return MDL_MD5; }
    meshgroup *readmeshes(const char *filename, va_list args) override
    {
        skelmodel::skelmeshgroup *g = newskelgroup(va_arg(args, const char *));
        g->name = dupstring(filename);
        return g;
    }
};
}

TEST(skeleton, cachedgroupsoutlivethetest)
{
    // The mesh-group cache keeps these groups until exit, where both they
    // and the named skeleton are freed (the sanitizer's exit checks watch
    // that neither is used after it is gone nor left behind).
    readingmodel m("cachedgroups");
    auto *first = static_cast<skelmodel::skelmeshgroup *>(sharemeshgroup(&m, "cachedgroups/a.md5mesh", "cachedskel"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(sharemeshgroup(&m, "cachedgroups/a.md5mesh", "otherskel"), first);
    auto *second = static_cast<skelmodel::skelmeshgroup *>(sharemeshgroup(&m, "cachedgroups/b.md5mesh", "cachedskel"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->skel, first->skel);
    EXPECT_EQ(first->skel->shares, 2);
    auto *own = static_cast<skelmodel::skelmeshgroup *>(
        sharemeshgroup(&m, "cachedgroups/c.md5mesh", static_cast<const char *>(nullptr)));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->skel->shares, 0);
}
