// Occlusion queries for real: a box behind an occluder reads hidden in the
// next frame, the pool's limits and reuse, and the box faces drawn.
#include "glwindow.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"

#include <set>

namespace
{
// Looking down -z at a 64 x 64 world square; larger z is nearer.
void topdown()
{
    glViewport(0, 0, GLWINDOWSIZE, GLWINDOWSIZE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 64, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    if(renderpath != RENDER_FIXED) useshader(notextureshader);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The occluder: a square over the whole view at height 50.
    glBegin(GL_QUADS);
    glVertex3f(0, 0, 50);
    glVertex3f(64, 0, 50);
    glVertex3f(64, 64, 50);
    glVertex3f(0, 64, 50);
    glEnd();
}

occlusionquery *querybox(void *owner, const ivec3 &o, const ivec3 &s)
{
    occlusionquery *q = allocquery(owner);
    if(!q) return nullptr;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, q->id);
    drawquerybox(o, s, vec3(32, 32, 1000));
    glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    return q;
}
}

TEST(occlusion, hiddenbehindanoccluder)
{
    NEEDGL();
    startgl(-1, -1);
    ASSERT_TRUE(glcaps.occlusion);
    deletequeries();
    int behind = 0, infront = 0;
    flipqueries();
    topdown();
    occlusionquery *qb = querybox(&behind, ivec3(16, 16, -20), ivec3(32, 32, 10));
    occlusionquery *qf = querybox(&infront, ivec3(16, 16, 60), ivec3(32, 32, 10));
    ASSERT_TRUE(qb && qf);
    EXPECT_EQ(numqueries(), 2);
    EXPECT_EQ(qb->fragments, -1);
    // The next frame reads them, each owner checking that the entry is still its own.
    flipqueries();
    ASSERT_EQ(qb->owner, &behind);
    ASSERT_EQ(qf->owner, &infront);
    EXPECT_TRUE(queryoccluded(qb));
    EXPECT_EQ(qb->fragments, 0);
    EXPECT_FALSE(queryoccluded(qf));
    EXPECT_EQ(qf->fragments, 32 * 32);
    // Read once: the stored count answers from now on.
    EXPECT_FALSE(queryoccluded(qf, true));
    // With oqfrags 0 nothing is hidden, not even zero samples.
    setintvar("oqfrags", 0);
    EXPECT_FALSE(queryoccluded(qb));
    setintvar("oqfrags", 8);
    EXPECT_TRUE(queryoccluded(qb));
    // The frame after that reuses the entries: the owners are gone.
    flipqueries();
    EXPECT_EQ(qb->owner, nullptr);
    EXPECT_EQ(numqueries(), 0);
}

TEST(occlusion, unfinishedwithoutwaitcountsasvisible)
{
    NEEDGL();
    startgl(-1, -1);
    deletequeries();
    int owner = 0;
    topdown();
    occlusionquery *q = querybox(&owner, ivec3(16, 16, -20), ivec3(32, 32, 10));
    ASSERT_TRUE(q);
    flipqueries();
    // Whether or not the result is ready, nowait never blocks: either it was
    // read (hidden) or it stays unread and counts as visible.
    bool hidden = queryoccluded(q, true);
    if(!hidden) EXPECT_EQ(q->fragments, -1);
    else EXPECT_EQ(q->fragments, 0);
    setintvar("oqwait", 1);
    EXPECT_TRUE(queryoccluded(q));
    glFinish();
}

TEST(occlusion, poolofeachframe)
{
    NEEDGL();
    startgl(-1, -1);
    deletequeries();
    int owner = 0;
    flipqueries();
    std::set<GLuint> first;
    for(int i = 0; i < MAXQUERIES; i++)
    {
        occlusionquery *q = allocquery(&owner);
        ASSERT_TRUE(q) << i;
        first.insert(q->id);
    }
    EXPECT_EQ(int(first.size()), MAXQUERIES);
    EXPECT_EQ(allocquery(&owner), nullptr);
    EXPECT_EQ(numqueries(), MAXQUERIES);
    // The other frame makes its own; coming back, the first frame's objects are reused.
    flipqueries();
    for(int i = 0; i < 3; i++) ASSERT_TRUE(allocquery(&owner));
    flipqueries();
    for(int i = 0; i < MAXQUERIES; i++)
    {
        occlusionquery *q = allocquery(&owner);
        ASSERT_TRUE(q) << i;
        ASSERT_TRUE(first.count(q->id)) << "a new GL object at " << i;
        EXPECT_EQ(q->fragments, -1);
    }
    EXPECT_EQ(allocquery(&owner), nullptr);
    // Forgetting the owners leaves the objects; deleting them empties both frames.
    clearqueryowners();
    GLuint id = *first.begin();
    deletequeries();
    EXPECT_EQ(numqueries(), 0);
    EXPECT_FALSE(glIsQuery(id));
}

TEST(occlusion, queryboxfaces)
{
    NEEDGL();
    startgl(-1, -1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    struct { vec3 v; int faces; } rows[] = {
        { vec3(5, 5, 5), 0 },        // inside
        { vec3(-1, 5, 5), 1 },
        { vec3(20, 5, 5), 1 },
        { vec3(-1, -1, 5), 2 },
        { vec3(-1, 20, 30), 3 },
        { vec3(0, 5, 5), 1 },        // in the plane of a face counts
    };
    for(auto &r : rows)
    {
        resetframestats();
        drawquerybox(ivec3(0, 0, 0), ivec3(10, 10, 10), r.v);
        EXPECT_EQ(extraverts, 4 * r.faces) << r.v.x << " " << r.v.y << " " << r.v.z;
    }
}
