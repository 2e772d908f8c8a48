// Bone transforms: the branch the matrix conversion takes and the sign it
// gives, the hemisphere rule of blending, and for random rigid transforms the
// agreement of the dual-quaternion and matrix forms with each other and with
// plain composition of point maps.
#include "engine/model/skelmath.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace
{
const float EPS = 1e-5f;

void expectnear(const vec3 &got, const vec3 &want, float eps = EPS)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void expectnear(const quaternion &got, const quaternion &want, float eps = EPS)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
    EXPECT_NEAR(got.w, want.w, eps);
}

void expectnear(const affinematrix &got, const affinematrix &want, float eps = EPS)
{
    for(int r = 0; r < 3; r++)
        for(int c = 0; c < 4; c++)
        {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_NEAR((&got.a)[r][c], (&want.a)[r][c], eps);
        }
}

// Seeded random rigid transforms: a unit rotation and a move within 2.
struct randomrigid
{
    std::mt19937 rng{20261216};
    std::uniform_real_distribution<float> unit{-1, 1};

    quaternion rotation()
    {
        for(;;)
        {
            quaternion q(unit(rng), unit(rng), unit(rng), unit(rng));
            float len = sqrtf(q.dot(q));
            if(len > 0.1f && len <= 1) return q * (1 / len);
        }
    }
    vec3 point() { return vec3(unit(rng), unit(rng), unit(rng)) * 2; }
    dualquaternion transform() { return dualquaternion(rotation(), point()); }
};

const float H = 0.70710678f;
}

TEST(skelmath, matrixconversionbranches)
{
    struct conversioncase
    {
        const char *what;
        affinematrix m;
        quaternion real;
    };
    const conversioncase cases[] = {
        { "identity: branch 1", affinematrix(), quaternion(0, 0, 0, 1) },
        { "half-turn about x: trace -1, branch 2",
          affinematrix(vec4(1, 0, 0, 0), vec4(0, -1, 0, 0), vec4(0, 0, -1, 0)), quaternion(1, 0, 0, 0) },
        // a.x = b.y = 0 > c.z: branch 2's strict test fails, branch 3 makes y
        // positive where branch 2 would have made x positive.
        { "half-turn about (1, -1, 0): a.x = b.y > c.z, branch 3",
          affinematrix(vec4(0, -1, 0, 0), vec4(-1, 0, 0, 0), vec4(0, 0, -1, 0)), quaternion(-H, H, 0, 0) },
        // A third of a turn about (1, 1, -1): the trace is exactly 0 and the
        // diagonal is all ties, so branch 4 runs (positive z, negative w)
        // where branch 1 would have given w > 0.
        { "trace exactly 0: branch 4", affinematrix(quaternion(0.5f, 0.5f, -0.5f, 0.5f), vec3(0, 0, 0)),
          quaternion(-0.5f, -0.5f, 0.5f, -0.5f) },
    };
    for(const conversioncase &c : cases)
    {
        SCOPED_TRACE(c.what);
        dualquaternion d = fromaffinematrix(c.m);
        expectnear(d.real, c.real);
        expectnear(d.dual, quaternion(0, 0, 0, 0));
    }
    EXPECT_EQ(cases[3].m.a.x + cases[3].m.b.y + cases[3].m.c.z, 0.0f);

    // The move goes into the dual part whatever the branch.
    for(const conversioncase &c : cases)
    {
        SCOPED_TRACE(c.what);
        affinematrix moved = c.m;
        moved.a.w = 3;
        moved.b.w = -1;
        moved.c.w = 0.5f;
        dualquaternion d = fromaffinematrix(moved);
        expectnear(d.transformpoint(vec3(0, 0, 0)), vec3(3, -1, 0.5f));
        expectnear(d.transformpoint(vec3(1, 2, 3)), moved.transformpoint(vec3(1, 2, 3)));
    }
}

TEST(skelmath, hemispheretests)
{
    const quaternion q(0.5f, -0.5f, 0.5f, 0.5f), ninety(0.5f, 0.5f, 0.5f, -0.5f); // q . ninety = 0
    const dualquaternion d(q, vec3(1, 2, 3)), e(ninety, vec3(-2, 0, 1));
    ASSERT_EQ(d.real.dot(e.real), 0.0f);

    // A dot product of exactly 0 changes no sign.
    dualquaternion aligned = e;
    aligned.alignhemisphere(d);
    EXPECT_EQ(aligned, e);
    dualquaternion sum = d;
    sum.addweighted(e, 0.5f);
    expectnear(sum.real, q + ninety * 0.5f);
    expectnear(sum.dual, d.dual + e.dual * 0.5f);

    // Not a number compares as not below 0 either.
    dualquaternion nan = d;
    nan.real.w = NAN;
    aligned = e;
    aligned.alignhemisphere(nan);
    EXPECT_EQ(aligned, e);

    // The accumulator -q pulls q into its own hemisphere: -1.5 q, not -0.5 q.
    dualquaternion acc = d * -1;
    acc.addweighted(d, 0.5f);
    expectnear(acc.real, q * -1.5f);
    expectnear(acc.dual, d.dual * -1.5f);

    // Aligning flips all eight components when the dot product is negative.
    aligned = d * -1;
    aligned.alignhemisphere(d);
    EXPECT_EQ(aligned, d);

    // Blending q with -q as the same transform and renormalising gives it back.
    dualquaternion blend = d * 0.25f;
    blend.addweighted(d * -1, 0.75f);
    blend.normalize();
    expectnear(blend.real, d.real);
    expectnear(blend.dual, d.dual);
}

TEST(skelmath, randomrigidtransforms)
{
    randomrigid gen;
    for(int i = 0; i < 200; i++)
    {
        SCOPED_TRACE(i);
        quaternion q = gen.rotation();
        vec3 t = gen.point(), p = gen.point();
        dualquaternion d(q, t), other = gen.transform();
        affinematrix m(q, t), n = fromdualquaternion(other);

        // The move lands where the origin goes.
        expectnear(d.transformpoint(vec3(0, 0, 0)), t);
        // Both forms and the plain turn-then-move agree.
        vec3 moved = q.rotate(p) + t;
        expectnear(d.transformpoint(p), moved);
        expectnear(m.transformpoint(p), moved);
        expectnear(fromdualquaternion(d).transformpoint(p), moved);
        expectnear(fromaffinematrix(m).transformpoint(p), moved);
        expectnear(d.transformnormal(p), m.transformnormal(p));

        // The inverse undoes the transform, and twice is the transform again.
        dualquaternion inv = d;
        inv.invert();
        expectnear(inv.transformpoint(t), vec3(0, 0, 0));
        expectnear(inv.transformpoint(moved), p);
        dualquaternion back = inv;
        back.invert();
        expectnear(back.real, d.real);
        expectnear(back.dual, d.dual);
        dualquaternion none = multiply(d, inv);
        expectnear(none.real, quaternion(0, 0, 0, 1));
        expectnear(none.dual, quaternion(0, 0, 0, 0));

        // Compose then apply equals apply then apply, in both forms; the
        // in-place product agrees with the separate one.
        vec3 twice = d.transformpoint(other.transformpoint(p));
        expectnear(multiply(d, other).transformpoint(p), twice);
        expectnear(multiply(m, n).transformpoint(p), twice);
        dualquaternion inplace = d;
        inplace.mul(other);
        EXPECT_EQ(inplace, multiply(d, other));

        // Scaling all eight components changes neither the matrix nor, after
        // normalising, the transform (the sign follows the factor).
        for(float s : { -3.0f, 0.25f, 7.0f })
        {
            SCOPED_TRACE(s);
            expectnear(fromdualquaternion(d * s), fromdualquaternion(d));
            dualquaternion scaled = d * s;
            scaled.normalize();
            expectnear(scaled.real, d.real * (s < 0 ? -1.0f : 1.0f));
            expectnear(scaled.dual, d.dual * (s < 0 ? -1.0f : 1.0f));
        }

        // The rigid inverse product.
        expectnear(invertmultiply(m, m), affinematrix());
        expectnear(invertmultiply(m, n).transformpoint(p), fromdualquaternion(inv).transformpoint(n.transformpoint(p)));
        // A frame given by columns multiplies as the matrix it stands for.
        vec3 columns[3] = { vec3(m.a.x, m.b.x, m.c.x), vec3(m.a.y, m.b.y, m.c.y), vec3(m.a.z, m.b.z, m.c.z) };
        expectnear(multiplyframe(columns, t, n), multiply(m, n));

        // Matrices blend linearly as they are.
        affinematrix blend = m * 0.25f;
        blend.addweighted(n, 0.75f);
        expectnear(blend.transformpoint(p), m.transformpoint(p) * 0.25f + n.transformpoint(p) * 0.75f);
    }
}

TEST(skelmath, invertmultiplyassumesrigid)
{
    // A scaled matrix is transposed, not inverted: the product is not the identity.
    affinematrix scaled(vec4(2, 0, 0, 1), vec4(0, 2, 0, 0), vec4(0, 0, 2, 0));
    affinematrix r = invertmultiply(scaled, scaled);
    EXPECT_EQ(r.a, vec4(4, 0, 0, 0));
}
