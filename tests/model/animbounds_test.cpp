// An animated model's bounds and collision tree: parts placed by their
// translation and the model's scale, links by their tags, the whole turned by
// the model's offsets; the tree is always frame 0's.
#include "engine/model/vertmodel.h"
#include "engine/physics/physics.h"
#include "engine/shader/shader.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// One triangle whose corners are (0,0,0), (10,0,0), (0,20,0) in frame 0 and
// ten times further out in frame 1; tag 0 turns by 90 degrees about z and
// moves by (5, 0, 0) in both frames.
vertmodel::vertmeshgroup *trianglegroup()
{
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    g->frames = 2;
    g->tagcount = 1;
    g->tags.setsize(2);
    for(frametag &t : g->tags) t.transform = affinematrix(vec4(0, -1, 0, 5), vec4(1, 0, 0, 0), vec4(0, 0, 1, 0));
    vertmodel::vertmesh *m = new vertmodel::vertmesh;
    m->vertexcount = 3;
    m->texcoords.setsize(3);
    const vec3 corners[3] = { vec3(0, 0, 0), vec3(10, 0, 0), vec3(0, 20, 0) };
    for(int f = 0; f < 2; f++)
        for(const vec3 &c : corners) m->vertices.add({ c * (f ? 10.0f : 1.0f), vec3(0, 0, 1) });
    m->triangles.add({ { 0, 1, 2 } });
    m->trianglecount = 1;
    m->group = g;
    g->meshes.add(m);
    return g;
}

struct partsmodel
{
    md3 model{ "parts" };
    vertmodel::vertmeshgroup *group = trianglegroup();

    animmodel::part *addpart(const vec3 &translate)
    {
        animmodel::part *p = new animmodel::part;
        p->model = &model;
        p->meshes = group;
        p->translate = translate;
        p->skins.add(skin(p));
        p->skins.last().tex = nullptr;
        model.parts.add(p);
        return p;
    }
    ~partsmodel()
    {
        model.parts.deletecontents();
        delete group;
    }
};

void expectvec(const vec3 &got, const vec3 &want, const char *what)
{
    for(int k = 0; k < 3; k++) EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " axis " << k;
}
} // namespace

TEST(animbounds, partsandlinks)
{
    struct boundscase
    {
        const char *what;
        float scale, yaw;
        vec3 translate;
        bool link;
        vec3 lo, hi;
    };
    const boundscase cases[] = {
        // The part's translation is scaled with the model.
        { "scaled part", 2, 0, vec3(1, 2, 3), false, vec3(2, 4, 6), vec3(22, 44, 6) },
        // mdlyaw 90 turns x into y.
        { "turned", 1, 90, vec3(0, 0, 0), false, vec3(-20, 0, 0), vec3(0, 10, 0) },
        // A link at the tag: n = the tag (turn 90, move (5, 0, 0)) plus the
        // link's (1, 0, 0) turned by it and scaled: w (5, 2, 0). The linked
        // part then scales all of n by 2, so its corners land on (10, 4),
        // (10, 24) and (-30, 4), beside the root's (0, 0), (20, 0), (0, 40).
        { "linked", 2, 0, vec3(0, 0, 0), true, vec3(-30, 0, 0), vec3(20, 40, 0) },
    };
    for(const boundscase &c : cases)
    {
        partsmodel pm;
        pm.model.scale = c.scale;
        pm.model.offsetyaw = c.yaw;
        animmodel::part *root = pm.addpart(c.translate);
        if(c.link)
        {
            animmodel::part *child = pm.addpart(vec3(0, 0, 0));
            linkedpart &l = root->links.add();
            l.part = child;
            l.tag = 0;
            l.translate = vec3(1, 0, 0);
        }
        vec3 center, radius;
        pm.model.getbounds(0, center, radius);
        expectvec(center - radius, c.lo, c.what);
        expectvec(center + radius, c.hi, c.what);
        // The tree holds the same turned and placed triangles, from frame 0.
        bihtree *tree = pm.model.buildtritree();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->numtris, c.link ? 2 : 1) << c.what;
        expectvec(tree->bbmin, c.lo, c.what);
        expectvec(tree->bbmax, c.hi, c.what);
        EXPECT_EQ(pm.model.buildtritree(), tree);
        EXPECT_EQ(pm.model.collisiontree, tree);
    }
}

TEST(animbounds, framezeroandnoparts)
{
    // Bounds of a later frame follow it; the tree stays frame 0's.
    partsmodel pm;
    pm.addpart(vec3(0, 0, 0));
    vec3 center, radius;
    pm.model.getbounds(1, center, radius);
    expectvec(center + radius, vec3(100, 200, 0), "frame 1");
    bihtree *tree = pm.model.needtritree();
    ASSERT_NE(tree, nullptr);
    expectvec(tree->bbmax, vec3(10, 20, 0), "tree");
    float d;
    EXPECT_TRUE(raybihtriangles(*tree, vec3(1, 1, 5), vec3(0, 0, -1), 0, RAY_TRIANGLES, d));
    EXPECT_FALSE(raybihtriangles(*tree, vec3(50, 50, 5), vec3(0, 0, -1), 0, RAY_TRIANGLES, d));

    // A model without parts leaves the caller's vectors alone and has an
    // empty tree.
    md3 empty("empty");
    vec3 c(7, 8, 9), r(1, 2, 3);
    empty.getbounds(0, c, r);
    expectvec(c, vec3(7, 8, 9), "centre");
    expectvec(r, vec3(1, 2, 3), "radius");
    bihtree *none = empty.needtritree();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->numnodes, 0);
}

TEST(animbounds, needtritreekeepswhatexists)
{
    // With a tree built, asking again builds nothing and leaves a mask that
    // exists; an alpha skin is the one given to its mesh's triangles.
    partsmodel pm;
    animmodel::part *p = pm.addpart(vec3(0, 0, 0));
    gltexture alpha;
    alpha.type = TEX_ALPHA;
    alpha.xs = alpha.ys = 1;
    uchar *mask = new uchar[1] { 1 };
    alpha.alphamask = mask;
    p->skins[0].tex = &alpha;
    bihtree *tree = pm.model.needtritree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->numtris, 1);
    EXPECT_EQ(tree->tris[0].texture, &alpha);
    EXPECT_EQ(pm.model.needtritree(), tree);
    EXPECT_EQ(alpha.alphamask, mask);
    delete[] mask;
    alpha.alphamask = nullptr;
    // A skin without an alpha format gives its triangles no texture.
    partsmodel plain;
    animmodel::part *q = plain.addpart(vec3(0, 0, 0));
    gltexture opaque;
    q->skins[0].tex = &opaque;
    ASSERT_NE(plain.model.needtritree(), nullptr);
    EXPECT_EQ(plain.model.collisiontree->tris[0].texture, nullptr);
}
