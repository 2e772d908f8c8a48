// Big numbers and the P-192 field: text forms, plain integer operations, and
// field arithmetic checked by its identities and against libgcrypt.
#include <gtest/gtest.h>

#include <string>

#include "gcryptpeer.h"

// Works on numbers held as a count and 16-bit digits, lowest digit first, where a count of 0 is
// zero. Operands are built from hex text and results read back as text or compared, so the parsing
// and writing checks at the top carry the ones below. Plain integer operations come next, then
// arithmetic modulo curveprime, first on hand-worked values and then on random and extreme
// operands that are computed a second time by the peer library. The generators have fixed seeds,
// so a failure repeats with the same operands. Peer numbers are heap objects and are released by
// hand.
static const std::string primehex = "fffffffffffffffffffffffffffffffeffffffffffffffff";

TEST(Bignum, ParseTable)
{
    // Four hex characters make one digit, so 52 characters fill 13 digits and an expected "" means
    // a count of 0. The literal with \x80 is split in two because a hex escape would otherwise
    // swallow the 34 after it.
    struct { std::string text; std::string written; } cases[] = {
        { "", "" },
        { "g12", "" },                   // starts with a letter beyond f
        { "0000", "" },
        { "00ff", "00ff" },
        { "ff", "00ff" },
        { "12g", "0012" },               // the run ends at the g: 0x12 = 18
        { "12\x80" "34", "0012" },         // a high byte ends the run
        { "ABCdef", "00abcdef" },
        { "abcDEF", "00abcdef" },
        { "1abcd", "0001abcd" },
        { "00000000000000000001", "0001" }, // leading zeros beyond the digit count trim away
        { std::string(52, 'f'), std::string(52, 'f') },
        { std::string(53, 'f'), "" },    // more than 13 digits: zero
        { std::string(53, '0'), "" },    // even when the long run is all zeros
    };
    for(auto &c : cases) EXPECT_EQ(bignumtext(bignumof(c.text)), c.written) << "text \"" << c.text << "\"";

    // Text alone would not show how the number is stored, so the count and digits are read
    // directly here.
    bignum n = bignumof("00ff");
    EXPECT_EQ(n.count, 1);
    EXPECT_EQ(n.digits[0], 255);
    bignum full = bignumof(std::string(52, 'F'));
    // A wrong count has to stop the test here, since the loop reads all 13 digits.
    ASSERT_EQ(full.count, 13);
    for(int i = 0; i < 13; i++) EXPECT_EQ(full.digits[i], 0xFFFF);
    EXPECT_EQ(bignumof("12g").digits[0], 18);
}

TEST(Bignum, WriteAppendsWithoutTerminator)
{
    bytevector out;
    out.add('x');
    writebignum(bignumof("1abcd"), out);
    EXPECT_EQ(vectortext(out), "x0001abcd");
    // Zero has no digits and so adds no characters: the length stays at 1 for the x plus 8 for the
    // number.
    writebignum(bignumof("0"), out);
    EXPECT_EQ(out.length(), 9);

    std::mt19937 rng(7);
    for(int i = 0; i < 200; i++)
    {
        // The remainder gives 0 to 13 digits, which covers zero and the longest number the parser
        // takes.
        bignum n = randombignum(rng, rng() % 14);
        std::string text = bignumtext(n);
        // The top digit is never 0, so nothing trims and the text is exactly four characters per
        // digit.
        EXPECT_EQ(int(text.size()), 4 * n.count);
        EXPECT_EQ(bignumcompare(bignumof(text), n), 0) << text;
    }
}

TEST(Bignum, IntegerOperations)
{
    bignum a = bignumof("ffffffff"), one = bignumfromint(1), r;
    bignumadd(r, a, one);
    EXPECT_EQ(bignumtext(r), "000100000000"); // the carry leaves the top digit
    // The result is also the first operand here, and the borrow empties the top digit, which must
    // leave the count: 2^32 - 1 takes two digits, not three.
    bignumsub(r, r, one);
    EXPECT_EQ(bignumtext(r), "ffffffff");
    bignumsub(r, bignumof("100000000"), bignumof("ffffffff"));
    EXPECT_EQ(bignumtext(r), "0001");   // the borrow runs on past b's digits and the result trims
    bignumsub(r, a, a);
    EXPECT_EQ(r.count, 0);

    // The top bit moves into a digit that did not exist before, so the count grows from 1 to 2.
    bignumshiftleft1(r, bignumof("8000"));
    EXPECT_EQ(bignumtext(r), "00010000");
    // A shift by 20 is one whole digit and 4 bits, so the last five hex characters, bcdef, drop
    // out.
    bignumshiftright(r, bignumof("123456789abcdef"), 20);
    EXPECT_EQ(bignumtext(r), "00123456789a");
    // Three whole digits go and the last 12 bits turn the remaining 0x0123 into 0, which must be
    // trimmed away too.
    bignumshiftright(r, bignumof("123456789abcdef"), 60);
    EXPECT_EQ(r.count, 0);

    EXPECT_EQ(bignumcompare(bignumof("10000"), bignumof("ffff")), 1);
    EXPECT_EQ(bignumcompare(bignumof("fffe"), bignumof("ffff")), -1);
    EXPECT_EQ(bignumcompare(bignumof("0"), bignumof("")), 0);

    bignum p = curveprime;
    EXPECT_EQ(bignumbitlength(p), 192);
    EXPECT_EQ(bignumbitlength(bignumof("1")), 1);
    EXPECT_EQ(bignumbitlength(bignumof("0")), 0);
    // One full digit below gives 16 bits, and the 1 above it makes 17.
    EXPECT_EQ(bignumbitlength(bignumof("10000")), 17);
    EXPECT_TRUE(bignumbit(p, 0));
    // p is 2^192 - 2^64 - 1, and bit 64 is the only clear one among its 192 bits.
    EXPECT_FALSE(bignumbit(p, 64));
    EXPECT_TRUE(bignumbit(p, 191));
    // Bit 192 would lie in a thirteenth digit, which p does not have; bits beyond the count read
    // as clear.
    EXPECT_FALSE(bignumbit(p, 192));
    EXPECT_FALSE(bignumbit(bignumof("1"), 16));
    EXPECT_TRUE(bignumisone(bignumof("0001")));
    // The low digit is 1 here as well, so the count has to be looked at too.
    EXPECT_FALSE(bignumisone(bignumof("10001")));
    EXPECT_TRUE(bignumisodd(bignumof("3")));
    EXPECT_FALSE(bignumisodd(bignumof("0")));
}

// Digits above count are garbage by definition: operations must not read them.
TEST(Bignum, IgnoresDigitsAboveCount)
{
    bignum a = bignumof("1234"), b = bignumof("1");
    // The filler is not zero, so an operation that read past the count would give a visibly
    // different result.
    for(int i = a.count; i < BIGNUMDIGITS; i++) a.digits[i] = 0xBEEF;
    for(int i = b.count; i < BIGNUMDIGITS; i++) b.digits[i] = 0xBEEF;
    bignum r;
    bignumadd(r, a, b);
    EXPECT_EQ(bignumtext(r), "1235");
    bignumsub(r, a, b);
    EXPECT_EQ(bignumtext(r), "1233");
    fieldmul(r, a, b);
    EXPECT_EQ(bignumtext(r), "1234");
    bignumshiftright(r, a, 4);
    EXPECT_EQ(bignumtext(r), "0123");
    EXPECT_EQ(bignumbitlength(a), 13);
}

TEST(Field, EdgeCases)
{
    bignum p = curveprime, pm1 = bignumof("fffffffffffffffffffffffffffffffefffffffffffffffe");
    bignum one = bignumfromint(1), zero = bignumfromint(0), r;
    // The sum is exactly p, the smallest one that needs reducing, and must become 0 rather than
    // stay p.
    fieldadd(r, pm1, one);
    EXPECT_EQ(r.count, 0);
    fieldsub(r, zero, one);
    EXPECT_EQ(bignumcompare(r, pm1), 0);
    // p - 1 stands for -1, so its square is 1 and its double below is -2, that is p - 2.
    fieldmul(r, pm1, pm1);
    EXPECT_TRUE(bignumisone(r));
    fielddouble(r, pm1);
    EXPECT_EQ(bignumtext(r), "fffffffffffffffffffffffffffffffefffffffffffffffd");
    // An odd value has p added before it is halved: (1 + p) / 2 = 2^191 - 2^63.
    fieldhalve(r, one);
    bignum half = bignumof("7fffffffffffffffffffffffffffffff8000000000000000");
    EXPECT_EQ(bignumcompare(r, half), 0);

    ASSERT_TRUE(fieldinverse(r, one));
    EXPECT_TRUE(bignumisone(r));
    ASSERT_TRUE(fieldinverse(r, bignumfromint(2)));
    EXPECT_EQ(bignumcompare(r, half), 0); // (p + 1) / 2
    // The value put in beforehand shows that a failed inverse leaves its result untouched.
    r = bignumof("abcd");
    EXPECT_FALSE(fieldinverse(r, zero));
    EXPECT_EQ(bignumtext(r), "abcd");

    ASSERT_TRUE(fieldsqrt(r, bignumfromint(4)));
    // Both 2 and p - 2 are roots of 4 and either may come back, so the larger is folded onto 2.
    if(bignumcompare(r, bignumfromint(2))) bignumsub(r, p, r);
    EXPECT_EQ(bignumtext(r), "0002");
    r = bignumof("abcd");
    EXPECT_FALSE(fieldsqrt(r, pm1)); // -1 is no square, since p = 3 mod 4
    EXPECT_EQ(bignumtext(r), "abcd");
    ASSERT_TRUE(fieldsqrt(r, zero));
    EXPECT_EQ(r.count, 0);

    EXPECT_EQ(fieldlegendre(zero), 0);
    // 2 is a square because p = 7 mod 8.
    EXPECT_EQ(fieldlegendre(bignumfromint(2)), 1);
    EXPECT_EQ(fieldlegendre(pm1), -1);
}

// Products of operands that are not below p (as fieldmul allows, up to 12
// digits) and products of every size must still reduce fully.
TEST(Field, ReducesValuesJustAbovePrime)
{
    gcry_mpi_t pm = primempi();
    bignum p = curveprime, one = bignumfromint(1), r;
    // Modulo p these four are 0, 1, 6 and 2^64.
    bignum above[] = {
        p,
        bignumof("ffffffffffffffffffffffffffffffff0000000000000000"), // p + 1
        bignumof("ffffffffffffffffffffffffffffffff0000000000000005"),
        bignumof("ffffffffffffffffffffffffffffffffffffffffffffffff"), // 2^192 - 1
    };
    for(const bignum &a : above)
    {
        gcry_mpi_t am = tompi(a), want = gcry_mpi_new(0);
        gcry_mpi_mod(want, am, pm);
        // Multiplying by one leaves only the reduction to be checked.
        fieldmul(r, a, one);
        EXPECT_EQ(bignumcompare(r, frommpi(want)), 0) << bignumtext(a);
        gcry_mpi_mulm(want, am, am, pm);
        fieldmul(r, a, a);
        EXPECT_EQ(bignumcompare(r, frommpi(want)), 0) << bignumtext(a) << " squared";
        gcry_mpi_release(am);
        gcry_mpi_release(want);
    }
    fieldmul(r, p, one);
    EXPECT_EQ(r.count, 0);

    // Products whose folded chunks carry past 2^192 twice.
    const char *pairs[][2] = {
        { "100000000000000010000000000000001", "ffffffffffffffff00000000000000000000000000000000" },
        { "ffffffffffffffffffffffffffffffffffffffffffffffff", "ffffffffffffffffffffffffffffffff0000000000000001" },
        { "100000000000000000000000000000000", "ffffffffffffffffffffffffffffffffffffffffffffffff" },
    };
    for(auto &pair : pairs)
    {
        bignum a = bignumof(pair[0]), b = bignumof(pair[1]);
        gcry_mpi_t am = tompi(a), bm = tompi(b), want = gcry_mpi_new(0);
        gcry_mpi_mulm(want, am, bm, pm);
        fieldmul(r, a, b);
        EXPECT_EQ(bignumcompare(r, frommpi(want)), 0) << pair[0] << " * " << pair[1];
        for(gcry_mpi_t m : { am, bm, want }) gcry_mpi_release(m);
    }
    gcry_mpi_release(pm);
}

// Every product size: operands of 1 to 12 digits give products of 1 to 24.
TEST(Field, MatchesLibgcrypt)
{
    std::mt19937 rng(20261216);
    gcry_mpi_t pm = primempi(), want = gcry_mpi_new(0);
    for(int i = 0; i < 3000; i++)
    {
        // The two remainders step through all 144 pairs of sizes, about twenty times over in 3000
        // rounds. The top digit is never 0, so a is never zero and the inverse below must exist.
        bignum a = randombignum(rng, 1 + i % 12), b = randombignum(rng, 1 + (i / 12) % 12);
        // The halving check at the end expects a itself back, which holds only for a below p.
        // Skipping before the peer numbers are made leaves nothing to release.
        if(bignumcompare(a, curveprime) >= 0 || bignumcompare(b, curveprime) >= 0) continue;
        gcry_mpi_t am = tompi(a), bm = tompi(b);
        bignum r;

        fieldmul(r, a, b);
        gcry_mpi_mulm(want, am, bm, pm);
        ASSERT_EQ(bignumcompare(r, frommpi(want)), 0) << bignumtext(a) << " * " << bignumtext(b);
        ASSERT_LT(bignumcompare(r, curveprime), 0);

        fieldadd(r, a, b);
        gcry_mpi_addm(want, am, bm, pm);
        ASSERT_EQ(bignumcompare(r, frommpi(want)), 0);
        fieldsub(r, a, b);
        gcry_mpi_subm(want, am, bm, pm);
        ASSERT_EQ(bignumcompare(r, frommpi(want)), 0);

        bignum inv;
        ASSERT_TRUE(fieldinverse(inv, a));
        gcry_mpi_invm(want, am, pm);
        ASSERT_EQ(bignumcompare(inv, frommpi(want)), 0) << bignumtext(a);

        // Operands aliased with the result.
        bignum c = a;
        // If digits of c were overwritten while still needed as operands, this would differ from
        // the product with a separate result.
        fieldmul(c, c, c);
        fieldmul(r, a, a);
        ASSERT_EQ(bignumcompare(c, r), 0);

        // halving undoes doubling
        fielddouble(r, a);
        fieldhalve(r, r);
        ASSERT_EQ(bignumcompare(r, a), 0);
        gcry_mpi_release(am);
        gcry_mpi_release(bm);
    }
    gcry_mpi_release(want);
    gcry_mpi_release(pm);
}

// Digits of all ones and zeros drive every carry and every fold of the
// reduction to its limit, where random digits almost never go.
TEST(Field, ExtremeDigitsMatchLibgcrypt)
{
    std::mt19937 rng(4242);
    // 0xFFFF is listed three times so that half the digits drawn are all ones.
    const ushort picks[] = { 0, 1, 0xFFFE, 0xFFFF, 0xFFFF, 0xFFFF };
    auto extreme = [&] {
        bignum n;
        // The top digits may be drawn as 0, so the count starts full and is trimmed below to keep
        // the top digit nonzero.
        n.count = FIELDDIGITS;
        for(int i = 0; i < FIELDDIGITS; i++) n.digits[i] = picks[rng() % 6];
        while(n.count > 0 && !n.digits[n.count - 1]) n.count--;
        return n;
    };
    gcry_mpi_t pm = primempi(), want = gcry_mpi_new(0);
    for(int i = 0; i < 3000; i++)
    {
        bignum a = extreme(), b = extreme(), r; // may be p or above: fieldmul takes any 12 digits
        gcry_mpi_t am = tompi(a), bm = tompi(b);
        fieldmul(r, a, b);
        gcry_mpi_mulm(want, am, bm, pm);
        ASSERT_EQ(bignumcompare(r, frommpi(want)), 0) << bignumtext(a) << " * " << bignumtext(b);
        gcry_mpi_release(am);
        gcry_mpi_release(bm);
    }
    gcry_mpi_release(want);
    gcry_mpi_release(pm);
}

TEST(Field, SquareRoots)
{
    std::mt19937 rng(99);
    int squares = 0, nonsquares = 0;
    for(int i = 0; i < 200; i++)
    {
        bignum a = randomelement(rng), sq, root;
        fieldmul(sq, a, a);
        // A square by construction must have a root, but it may be a or p - a, so both are
        // accepted below.
        ASSERT_TRUE(fieldsqrt(root, sq));
        bignum check;
        fieldmul(check, root, root);
        ASSERT_EQ(bignumcompare(check, sq), 0);
        bignum other;
        bignumsub(other, curveprime, a);
        ASSERT_TRUE(!bignumcompare(root, a) || !bignumcompare(root, other));

        // a random element is a square about half the time
        bignum b = randomelement(rng);
        int symbol = fieldlegendre(b);
        root = bignumof("77");
        bool found = fieldsqrt(root, b);
        // The symbol is -1 only for a nonsquare; 0 and 1 both promise a root.
        ASSERT_EQ(found, symbol >= 0);
        if(found)
        {
            squares++;
            fieldmul(check, root, root);
            ASSERT_EQ(bignumcompare(check, b), 0);
        }
        else
        {
            nonsquares++;
            ASSERT_EQ(bignumtext(root), "0077");
        }
    }
    // Around 100 of each are expected from 200 draws; the low bounds only make sure that both
    // branches really ran.
    EXPECT_GT(squares, 50);
    EXPECT_GT(nonsquares, 50);
}

TEST(Field, CurveConstants)
{
    EXPECT_EQ(bignumtext(curveprime), primehex);
    EXPECT_EQ(bignumtext(curveb), "64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1");
    EXPECT_EQ(bignumtext(curvebase.x), "188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012");
    EXPECT_EQ(bignumtext(curvebase.y), "07192b95ffc8da78631011ed6b24cdd573f977a11e794811");
    // A z of 1 means x and y are the plain affine coordinates, while the point at infinity below
    // is marked by a z of 0, with x and y set to 1.
    EXPECT_TRUE(bignumisone(curvebase.z));
    EXPECT_TRUE(bignumisone(pointatinfinity.x));
    EXPECT_TRUE(bignumisone(pointatinfinity.y));
    EXPECT_EQ(pointatinfinity.z.count, 0);
}
