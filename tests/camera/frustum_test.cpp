// The view frustum: planes from a projection, the sphere and box tests at
// their boundaries, mirroring for reflections, saving and restoring.
#include "engine/view/view.h"
#include "engine/view/viewimpl.h"
#include "engine/script/script.h"

#include <gtest/gtest.h>

namespace
{
// The projection of a 90 degree view (aspect 1, near 1, far 1000) from the
// origin along -z: what glFrustum(-1, 1, -1, 1, 1, 1000) makes.
matrix4 perspective()
{
    const float n = 1, f = 1000;
    matrix4 p;
    p.a = vec4(1, 0, 0, 0);
    p.b = vec4(0, 1, 0, 0);
    p.c = vec4(0, 0, -(f + n) / (f - n), -1);
    p.d = vec4(0, 0, -2 * f * n / (f - n), 0);
    return p;
}

// Planes set by hand: x >= 0 on the left, the others far away, depth along +z.
void boxplanes(float far)
{
    viewfrustum.planes[0] = vec4(1, 0, 0, 0);
    viewfrustum.planes[1] = vec4(-1, 0, 0, 1000);
    viewfrustum.planes[2] = vec4(0, 1, 0, 1000);
    viewfrustum.planes[3] = vec4(0, -1, 0, 1000);
    viewfrustum.planes[4] = vec4(0, 0, 1, 0);
    viewfrustum.far = far;
    setfrustumoffsets();
}
}

TEST(frustum, spheresattheboundaries)
{
    boxplanes(100);
    struct { vec3 c; float r; int expect; } rows[] = {
        { vec3(-5, 0, 50), 5, VFC_CROSSING },      // dist = -r: touching from outside still crosses
        { vec3(-5, 0, 50), 4.99f, VFC_OUTSIDE },
        { vec3(20, 0, 50), 5, VFC_INSIDE },
        { vec3(20, 0, 105), 5, VFC_CROSSING },     // reaches back inside the fog distance
        { vec3(20, 0, 106), 5, VFC_FOGGED },
        { vec3(20, 0, 3), 5, VFC_CROSSING },       // cut by the near plane
    };
    for(auto &r : rows)
    {
        EXPECT_EQ(classifysphere(r.r, r.c), r.expect) << r.c.x << " " << r.c.z << " r " << r.r;
        EXPECT_EQ(sphereculled(r.c, r.r), r.expect >= VFC_FOGGED) << r.c.x << " " << r.c.z;
    }
}

TEST(frustum, boxesattheboundaries)
{
    boxplanes(100);
    struct { ivec3 o; int s, expect; } rows[] = {
        { ivec3(-8, 0, 50), 8, VFC_CROSSING },   // the farthest corner lies on the plane
        { ivec3(-9, 0, 50), 8, VFC_OUTSIDE },
        { ivec3(-1, 0, 50), 8, VFC_CROSSING },
        { ivec3(0, 0, 50), 8, VFC_INSIDE },      // a face on the plane, from inside
        { ivec3(1, 0, 92), 8, VFC_INSIDE },      // far side on the fog distance
        { ivec3(1, 0, 93), 8, VFC_CROSSING },
        { ivec3(1, 0, 100), 8, VFC_CROSSING },   // near side on it
        { ivec3(1, 0, 101), 8, VFC_FOGGED },
    };
    for(auto &r : rows) EXPECT_EQ(classifybox(r.o, r.s), r.expect) << r.o.x << " " << r.o.z;
    // A plane with mixed signs: the sums pick the right corners.
    viewfrustum.planes[0] = vec4(0.6f, -0.8f, 0, 0);
    setfrustumoffsets();
    EXPECT_FLOAT_EQ(viewfrustum.possum[0], 0.6f);
    EXPECT_FLOAT_EQ(viewfrustum.negsum[0], -0.8f);
    EXPECT_EQ(classifybox(ivec3(-10, 0, 50), 10), VFC_CROSSING); // corner (0, 0) on the plane
    EXPECT_EQ(classifybox(ivec3(-10, 1, 50), 10), VFC_OUTSIDE);
}

TEST(frustum, fromtheprojection)
{
    setintvar("fog", 500);
    viewprojmatrix = perspective();
    makefrustum();
    EXPECT_FLOAT_EQ(viewfrustum.far, 500);
    for(int i = 0; i < 5; i++) EXPECT_NEAR(viewfrustum.planes[i].xyz().magnitude(), 1, 1e-5) << i;
    // The near plane's distance is the depth along the view (-z here), less the near distance.
    EXPECT_NEAR(viewfrustum.planes[4].dist(vec3(0, 0, -10)), 9, 1e-3);
    EXPECT_EQ(classifysphere(1, vec3(0, 0, -20)), VFC_INSIDE);
    EXPECT_EQ(classifysphere(1, vec3(0, 0, 20)), VFC_OUTSIDE);
    EXPECT_EQ(classifysphere(1, vec3(30, 0, -20)), VFC_OUTSIDE); // beyond the 45 degree side
    EXPECT_EQ(classifysphere(1, vec3(0, 0, -600)), VFC_FOGGED);
    // Half of the screen: the right half's left plane runs through the view axis.
    const float lower[2] = { 0, -1 }, upper[2] = { 1, 1 };
    makefrustum(-1, lower, upper);
    EXPECT_EQ(classifysphere(1, vec3(-3, 0, -20)), VFC_OUTSIDE);
    EXPECT_EQ(classifysphere(1, vec3(3, 0, -20)), VFC_INSIDE);
    setintvar("fog", 4000);
}

TEST(frustum, mirroredandrestored)
{
    setintvar("fog", 4000);
    // Looking along +y instead, so that height runs up the screen.
    matrix4 turn;
    turn.b = vec4(0, 0, -1, 0);
    turn.c = vec4(0, 1, 0, 0);
    viewprojmatrix = perspective() * turn;
    makefrustum();
    savefrustum();
    vec4 plain[5];
    float neg[5], pos[5];
    for(int i = 0; i < 5; i++) { plain[i] = viewfrustum.planes[i]; neg[i] = viewfrustum.negsum[i]; pos[i] = viewfrustum.possum[i]; }
    const float mirrorz = 50;
    int results[2][9 * 9];
    for(int pass = 0; pass < 2; pass++)
    {
        if(pass) makefrustum(mirrorz);
        int n = 0;
        for(int x = -40; x <= 40; x += 10) for(int z = -40; z <= 40; z += 10)
        {
            // Heights mirrored about mirrorz in the second pass.
            float h = pass ? 2 * mirrorz - (z + 0.5f) : z + 0.5f;
            results[pass][n++] = classifysphere(3, vec3(x + 0.5f, 30.5f, h));
        }
    }
    int seen[4] = {};
    for(int i = 0; i < 81; i++)
    {
        EXPECT_EQ(results[1][i], results[0][i]) << i;
        seen[results[0][i]]++;
    }
    EXPECT_GT(seen[VFC_INSIDE], 0);
    EXPECT_GT(seen[VFC_OUTSIDE], 0);

    setintvar("fog", 700);
    makefrustum(mirrorz);
    restorefrustum();
    for(int i = 0; i < 5; i++)
    {
        EXPECT_EQ(viewfrustum.planes[i], plain[i]) << i;
        EXPECT_EQ(viewfrustum.negsum[i], neg[i]) << i;
        EXPECT_EQ(viewfrustum.possum[i], pos[i]) << i;
    }
    EXPECT_FLOAT_EQ(viewfrustum.far, 700); // far is not saved
    setintvar("fog", 4000);
}

TEST(frustum, allzerocullsnothing)
{
    for(vec4 &p : viewfrustum.planes) p = vec4(0, 0, 0, 0);
    viewfrustum.far = 1000000;
    setfrustumoffsets();
    EXPECT_EQ(classifybox(ivec3(-5000, 3, 7), 64), VFC_INSIDE);
    EXPECT_EQ(classifybox(ivec3(0, 0, 0), 1 << 16), VFC_INSIDE);
    EXPECT_EQ(classifysphere(10, vec3(1e5f, 0, 0)), VFC_CROSSING);
    EXPECT_FALSE(sphereculled(vec3(1e5f, 0, 0), 10));
}
