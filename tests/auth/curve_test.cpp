// Curve points: the group law's corner cases, scalar multiplication against
// libgcrypt, and the compressed text form.
#include <gtest/gtest.h>

#include <string>

#include "gcryptpeer.h"

static const char *orderhex = "ffffffffffffffffffffffff99def836146bc9b1b4d22831";

static curvepoint affine(curvepoint p)
{
    pointnormalize(p);
    return p;
}

static bool sameaffine(const curvepoint &a, const curvepoint &b)
{
    curvepoint x = affine(a), y = affine(b);
    if(!x.z.count || !y.z.count) return !x.z.count && !y.z.count;
    return !bignumcompare(x.x, y.x) && !bignumcompare(x.y, y.y);
}

static bool isinfinity(const curvepoint &p) { return !p.z.count; }

static curvepoint negate(const curvepoint &p)
{
    curvepoint n = p;
    if(n.y.count) bignumsub(n.y, curveprime, n.y);
    return n;
}

// k * p by libgcrypt; false for the point at infinity.
static bool gcryptmul(const curvepoint &p, const bignum &k, curvepoint &out)
{
    initgcrypt();
    gcry_ctx_t ctx = nullptr;
    EXPECT_EQ(gcry_mpi_ec_new(&ctx, nullptr, "NIST P-192"), 0u);
    gcry_mpi_t px = tompi(p.x), py = tompi(p.y), pz = gcry_mpi_set_ui(nullptr, 1), km = tompi(k);
    gcry_mpi_point_t pt = gcry_mpi_point_set(nullptr, px, py, pz), r = gcry_mpi_point_new(0);
    gcry_mpi_ec_mul(r, km, pt, ctx);
    gcry_mpi_t rx = gcry_mpi_new(0), ry = gcry_mpi_new(0);
    bool finite = !gcry_mpi_ec_get_affine(rx, ry, r, ctx);
    if(finite)
    {
        out.x = frommpi(rx);
        out.y = frommpi(ry);
        out.z = bignumfromint(1);
    }
    for(gcry_mpi_t m : { px, py, pz, km, rx, ry }) gcry_mpi_release(m);
    gcry_mpi_point_release(pt);
    gcry_mpi_point_release(r);
    gcry_ctx_release(ctx);
    return finite;
}

TEST(Curve, BasePointAndGroupOrder)
{
    EXPECT_TRUE(pointoncurve(curvebase));
    bignum n = bignumof(orderhex), r;
    EXPECT_TRUE(isinfinity(pointmul(curvebase, n)));
    bignumsub(r, n, bignumfromint(1));
    EXPECT_TRUE(sameaffine(pointmul(curvebase, r), negate(curvebase)));
    // Scalars are not reduced by the order, and need not be: (n + 1) G = G.
    bignumadd(r, n, bignumfromint(1));
    EXPECT_TRUE(sameaffine(pointmul(curvebase, r), curvebase));
    // A 13-digit scalar takes part with every bit.
    bignum big = bignumof(std::string(52, 'f'));
    curvepoint want;
    ASSERT_TRUE(gcryptmul(curvebase, big, want));
    EXPECT_TRUE(sameaffine(pointmul(curvebase, big), want));
}

TEST(Curve, GroupLawCorners)
{
    curvepoint g = curvebase;
    EXPECT_TRUE(sameaffine(pointmul(g, bignumfromint(1)), g));
    curvepoint zero = pointmul(g, bignumfromint(0));
    EXPECT_TRUE(isinfinity(zero));
    EXPECT_TRUE(bignumisone(zero.x) && bignumisone(zero.y));

    curvepoint doubled = g;
    pointdouble(doubled);
    EXPECT_TRUE(sameaffine(pointmul(g, bignumfromint(2)), doubled));
    curvepoint sum = g;
    pointadd(sum, g);
    EXPECT_TRUE(sameaffine(sum, doubled));

    // The same point in Jacobian form with Z != 1 still doubles when added to its affine twin.
    curvepoint three = pointmul(g, bignumfromint(3));
    ASSERT_FALSE(bignumisone(three.z));
    curvepoint threeaffine = affine(three), six = three;
    pointadd(six, threeaffine);
    EXPECT_TRUE(sameaffine(six, pointmul(g, bignumfromint(6))));
    // A Jacobian addend takes the general path.
    curvepoint five = doubled;
    pointadd(five, three);
    EXPECT_TRUE(sameaffine(five, pointmul(g, bignumfromint(5))));

    curvepoint opposite = g;
    pointadd(opposite, negate(g));
    EXPECT_TRUE(isinfinity(opposite));
    EXPECT_TRUE(bignumisone(opposite.x) && bignumisone(opposite.y));

    curvepoint inf = pointatinfinity;
    pointadd(inf, g);
    EXPECT_TRUE(sameaffine(inf, g));
    curvepoint p = g;
    pointadd(p, pointatinfinity);
    EXPECT_TRUE(sameaffine(p, g));
    inf = pointatinfinity;
    pointdouble(inf);
    EXPECT_TRUE(isinfinity(inf));
    pointnormalize(inf);
    EXPECT_TRUE(isinfinity(inf) && bignumisone(inf.x) && bignumisone(inf.y));

    // Doubling a point whose y is 0 gives the point at infinity.
    curvepoint flat = g;
    flat.y.count = 0;
    pointdouble(flat);
    EXPECT_TRUE(isinfinity(flat));
}

TEST(Curve, ScalarMultiplicationMatchesLibgcrypt)
{
    std::mt19937 rng(1996);
    for(int i = 0; i < 25; i++)
    {
        bignum k = randombignum(rng, 1 + rng() % 12), j = randombignum(rng, 1 + rng() % 12);
        curvepoint kg = affine(pointmul(curvebase, k)), want;
        ASSERT_TRUE(gcryptmul(curvebase, k, want));
        ASSERT_TRUE(sameaffine(kg, want)) << bignumtext(k);
        ASSERT_TRUE(pointoncurve(kg));

        curvepoint jkg = affine(pointmul(kg, j));
        ASSERT_TRUE(gcryptmul(kg, j, want));
        ASSERT_TRUE(sameaffine(jkg, want));
        // k (j G) and j (k G) agree: the key exchange rests on it.
        curvepoint kjg = affine(pointmul(affine(pointmul(curvebase, j)), k));
        ASSERT_EQ(bignumcompare(jkg.x, kjg.x), 0);
    }
}

TEST(Curve, TextRoundTrip)
{
    std::mt19937 rng(5);
    int odd = 0, even = 0;
    for(int i = 0; i < 40; i++)
    {
        curvepoint p = affine(pointmul(curvebase, randombignum(rng, 12)));
        bytevector text;
        writepoint(p, text);
        ASSERT_EQ(text.last(), '\0');
        ASSERT_EQ(text[0], bignumisodd(p.y) ? '-' : '+');
        (bignumisodd(p.y) ? odd : even)++;
        curvepoint back;
        ASSERT_TRUE(parsepoint((const char *)text.data, back));
        ASSERT_TRUE(bignumisone(back.z));
        ASSERT_TRUE(sameaffine(back, p));
        ASSERT_TRUE(pointoncurve(back));

        // Anything but '-' reads like '+'.
        text[0] = '*';
        ASSERT_TRUE(parsepoint((const char *)text.data, back));
        ASSERT_FALSE(bignumisodd(back.y));
    }
    EXPECT_GT(odd, 5);
    EXPECT_GT(even, 5);
}

// Small x values name curve points or not; those that do write short texts.
TEST(Curve, SmallXAndPointsOffTheCurve)
{
    int found = 0, missing = 0;
    for(uint x = 0; x < 40; x++)
    {
        char text[16];
        snprintf(text, sizeof(text), "-%x", x);
        curvepoint p;
        bool oncurve = parsepoint(text, p);
        ASSERT_EQ(bignumcompare(p.x, bignumfromint(x)), 0);
        ASSERT_TRUE(bignumisone(p.z));
        if(oncurve)
        {
            found++;
            ASSERT_TRUE(pointoncurve(p));
            ASSERT_TRUE(bignumisodd(p.y));
            bytevector out;
            writepoint(p, out);
            std::string want = std::string("-") + bignumtext(bignumfromint(x));
            want.push_back('\0');
            EXPECT_EQ(vectortext(out), want); // "-0005": the top digit keeps its leading zeros
        }
        else
        {
            missing++;
            EXPECT_EQ(p.y.count, 0); // no root: y is 0
            EXPECT_FALSE(pointoncurve(p));
        }
    }
    EXPECT_GT(found, 5);
    EXPECT_GT(missing, 5);

    curvepoint p;
    // x of p or more (up to 52 digits) is no field element.
    for(std::string x : { std::string("fffffffffffffffffffffffffffffffeffffffffffffffff"),
                          std::string("1") + std::string(48, '0'), std::string(52, 'f') })
    {
        EXPECT_FALSE(parsepoint(("+" + x).c_str(), p)) << x;
        EXPECT_TRUE(isinfinity(p));
    }
    // No digits, or too many, read as x = 0.
    for(const char *text : { "", "+", "-zz", "+fffffffffffffffffffffffffffffffffffffffffffffffffffff" })
    {
        parsepoint(text, p);
        EXPECT_EQ(p.x.count, 0) << text;
    }

    curvepoint bad = curvebase;
    fieldadd(bad.y, bad.y, bignumfromint(1));
    EXPECT_FALSE(pointoncurve(bad));
    EXPECT_FALSE(pointoncurve(pointatinfinity));
    EXPECT_FALSE(pointoncurve(pointmul(curvebase, bignumfromint(3)))); // not affine
    bad = curvebase;
    bignumadd(bad.x, bad.x, curveprime); // same residue, but no field element
    EXPECT_FALSE(pointoncurve(bad));
}
