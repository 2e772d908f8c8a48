// Sine table, matrix inversion and the ray tests.
#include "foundation/geom.h"

#include <gtest/gtest.h>
#include <cmath>

// Holds during static initialisation of this file: the table must already be filled.
static const float earlycos90 = sincostable[90].cosine, earlysin90 = sincostable[90].sine;

TEST(geom, sincostable)
{
    EXPECT_EQ(earlycos90, 0.0f);
    EXPECT_EQ(earlysin90, 1.0f);
    struct { int d; float c, s; } exact[] = {
        { 0, 1, 0 }, { 90, 0, 1 }, { 180, -1, 0 }, { 270, 0, -1 }, { 360, 1, 0 }, { 450, 0, 1 }, { 720, 1, 0 },
    };
    for(auto &e : exact)
    {
        EXPECT_EQ(sincostable[e.d].cosine, e.c) << e.d;
        EXPECT_EQ(sincostable[e.d].sine, e.s) << e.d;
    }
    EXPECT_FLOAT_EQ(sincostable[1].cosine, 0.9998477f);
    EXPECT_FLOAT_EQ(sincostable[1].sine, 0.0174524f);
    for(int d = 0; d <= 720; d++)
    {
        // Within one unit of the last place of the correctly rounded float.
        double rad = (d % 360) * M_PI / 180, c = cos(rad), s = sin(rad);
        if(d % 90 == 0) { c = std::round(c); s = std::round(s); }
        auto ulp = [](double v) { float f = float(v); return double(nextafterf(fabsf(f), INFINITY) - fabsf(f)); };
        EXPECT_LE(fabs(sincostable[d].cosine - c), ulp(c)) << d;
        EXPECT_LE(fabs(sincostable[d].sine - s), ulp(s)) << d;
        if(d > 360) { EXPECT_EQ(sincostable[d].cosine, sincostable[d - 360].cosine); EXPECT_EQ(sincostable[d].sine, sincostable[d - 360].sine); }
    }
}

static void expectnear(const matrix4 &x, const matrix4 &y, float eps)
{
    for(int i = 0; i < 16; i++) EXPECT_NEAR(x.data()[i], y.data()[i], eps) << "element " << i;
}

TEST(geom, matrixinvert)
{
    matrix4 id, out;
    EXPECT_TRUE(matrixinvert(out, id));
    expectnear(out, id, 0);

    // A general matrix: inverse times matrix is the identity, and the
    // determinant agrees with the adjugate relation.
    const float v[16] = { 2, 1, 0, 0.5f, -1, 3, 2, 0, 0, 1, 4, 1, 3, 0, -2, 5 };
    matrix4 m(v), inv;
    ASSERT_TRUE(matrixinvert(inv, m));
    expectnear(inv * m, id, 1e-5f);
    expectnear(m * inv, id, 1e-5f);
    matrix4 adj;
    matrixadjoint(adj, m);
    float det = matrixdeterminant(m);
    matrix4 prod = adj * m, scaled;
    for(int i = 0; i < 16; i++) scaled.data()[i] = id.data()[i] * det;
    expectnear(prod, scaled, 1e-3f);

    // Column-major layout: a translation sits in column d.
    matrix4 t;
    t.d = vec4(5, -2, 7, 1);
    EXPECT_EQ(t.data()[12], 5);
    ASSERT_TRUE(matrixinvert(out, t));
    EXPECT_EQ(out.transformpoint(vec3(5, -2, 7)), vec3(0, 0, 0));

    // In place works because every source element is read first.
    matrix4 same(v);
    ASSERT_TRUE(matrixinvert(same, same));
    expectnear(same, inv, 1e-6f);

    // A zero column is refused and leaves the adjugate behind.
    matrix4 singular(v);
    singular.b = vec4(0, 0, 0, 0);
    matrix4 expectadj, got;
    matrixadjoint(expectadj, singular);
    EXPECT_FALSE(matrixinvert(got, singular));
    EXPECT_TRUE(got == expectadj);
    EXPECT_EQ(matrixdeterminant(singular), 0);
    // Nearly singular below a caller's minimum.
    matrix4 tiny;
    tiny.a.x = 1e-6f; tiny.b.y = 1e-6f;
    EXPECT_FALSE(matrixinvert(got, tiny, 1e-10f));
    EXPECT_TRUE(matrixinvert(got, tiny, 1e-13f));
}

TEST(geom, rayboxhit)
{
    const vec3 corner(0, 0, 0), size(1, 1, 1);
    struct { vec3 o, d; bool hit; float dist; int face; } rows[] = {
        { vec3(-1, 0.5f, 0.5f), vec3(1, 0, 0), true, 1, 0 },
        { vec3(2, 0.5f, 0.5f), vec3(-1, 0, 0), true, 1, 1 },
        { vec3(0.5f, -3, 0.5f), vec3(0, 1, 0), true, 3, 2 },
        { vec3(0.5f, 0.5f, 4), vec3(0, 0, -1), true, 3, 5 },
        { vec3(-1, 1, 1), vec3(1, 0, 0), true, 1, 0 },          // grazing the edge counts
        { vec3(-1, 1.01f, 0.5f), vec3(1, 0, 0), false, 0, 0 },
        { vec3(3, 0.5f, 0.5f), vec3(1, 0, 0), true, -3, 0 },    // box behind the origin still hits
        { vec3(0.5f, 2, 0.5f), vec3(0, 0, 1), false, 0, 0 },    // parallel and outside
        { vec3(0.5f, 0.5f, 0.5f), vec3(0, 0, 0), false, 0, 0 }, // no direction at all
    };
    for(auto &r : rows)
    {
        float dist = -99;
        int face = -99;
        EXPECT_EQ(rayboxhit(corner, size, r.o, r.d, dist, face), r.hit);
        if(r.hit) { EXPECT_FLOAT_EQ(dist, r.dist); EXPECT_EQ(face, r.face); }
        else { EXPECT_EQ(dist, -99); EXPECT_EQ(face, -99); }
    }
    // Axes are tried in order x, y, z: a diagonal ray through the corner reports x.
    float dist;
    int face;
    ASSERT_TRUE(rayboxhit(vec3(2, 2, 0), vec3(2, 2, 2), vec3(0, 0, 1), vec3(1, 1, 0), dist, face));
    EXPECT_EQ(face, 0);
    EXPECT_EQ(dist, 2);
}

TEST(geom, rayspherehit)
{
    float dist = 0;
    EXPECT_TRUE(rayspherehit(vec3(10, 0, 0), 2, vec3(0, 0, 0), vec3(1, 0, 0), dist));
    EXPECT_FLOAT_EQ(dist, 8);
    EXPECT_TRUE(rayspherehit(vec3(0, 0, 0), 5, vec3(1, 0, 0), vec3(1, 0, 0), dist));
    EXPECT_FLOAT_EQ(dist, -6); // from inside: negative
    EXPECT_FALSE(rayspherehit(vec3(-10, 0, 0), 2, vec3(0, 0, 0), vec3(1, 0, 0), dist)); // behind
    EXPECT_FALSE(rayspherehit(vec3(10, 3, 0), 2, vec3(0, 0, 0), vec3(1, 0, 0), dist));  // misses
}

TEST(geom, linecylinderhit)
{
    const vec3 p(0, 0, 0), q(0, 0, 10);
    struct { vec3 s, e; bool hit; float t; } rows[] = {
        { vec3(0.5f, 0, 5), vec3(10, 0, 5), true, 0 },       // starts inside
        { vec3(-10, 0, 5), vec3(10, 0, 5), true, 0.45f },    // through the side at x = -1
        { vec3(3, 0, -5), vec3(3, 0, 15), false, 0 },        // parallel, outside the radius
        { vec3(0.5f, 0, -5), vec3(0.5f, 0, 15), true, 0.25f }, // parallel, enters the bottom cap
        { vec3(0.5f, 0, 20), vec3(0.5f, 0, 5), true, 2.0f / 3 }, // down through the top cap
        { vec3(-10, 0, 12), vec3(10, 0, 12), false, 0 },     // wholly above
        { vec3(-10, 0, -1), vec3(10, 0, -1), false, 0 },     // wholly below
        { vec3(-10, 5, 5), vec3(10, 5, 5), false, 0 },       // passes beside
        { vec3(-10, 0, 5), vec3(-5, 0, 5), false, 0 },       // stops short: t beyond 1
        { vec3(0, 0, -2), vec3(0.4f, 0, 2), true, 0.5f },    // slanted into the bottom cap
    };
    for(auto &r : rows)
    {
        float t = -1;
        bool hit = linecylinderhit(r.s, r.e, p, q, 1, t);
        EXPECT_EQ(hit, r.hit) << r.s.x << "," << r.s.y << "," << r.s.z;
        if(r.hit) { EXPECT_NEAR(t, r.t, 1e-5f); }
    }
}

TEST(geom, vectorhelpers)
{
    vec3 dirs[] = { vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 1, 1).normalized(), vec3(-0.3f, 0.9f, 0.1f) };
    for(const vec3 &d : dirs)
    {
        vec3 o = d.orthogonal();
        EXPECT_GT(o.magnitude(), 0.1f);
        EXPECT_NEAR(o.dot(d), 0, 1e-6f);
    }
    vec3 r = vec3(1, 0, 0).rotated(sincostable[90].cosine, sincostable[90].sine, vec3(0, 0, 1));
    EXPECT_NEAR(r.x, 0, 1e-6f);
    EXPECT_NEAR(r.y, 1, 1e-6f);
    EXPECT_EQ(ivec3(5, 0, 2, 7, 8), ivec3(8, 2, 15)); // child 5 = +x +z
    EXPECT_EQ(vec3(ivec3(1, -2, 3)), vec3(1, -2, 3));
}
