// Arithmetic, comparison, maths and string builtins run as script text.
#include "scriptrun.h"
#include "foundation/random.h"

#include <cmath>

namespace {

// Results wrap to 32 bits, and division by zero gives 0. Division truncates towards zero and mod
// takes the sign of the dividend, so div 7 -2 is -3 and mod 7 -2 is 1. Shift counts use their low
// five bits: 33 shifts by 1 and -1 by 31. A leading 0 means octal, so 0x10 plus 010 is 16 + 8 =
// 24.
TEST(MathBuiltins, IntegerArithmeticWrapsAndNeverTraps)
{
    const scriptcase cases[] = {
        {"div 7 -2", "-3"},
        {"mod -7 2", "-1"},
        {"mod 7 -2", "1"},
        {"div 5 0", "0"},
        {"mod 5 0", "0"},
        {"div -2147483648 -1", "-2147483648"},
        {"mod -2147483648 -1", "0"},
        {"div -2147483648 1", "-2147483648"},
        {"+ 2147483647 1", "-2147483648"},
        {"- -2147483648 1", "2147483647"},
        {"* 65536 65536", "0"},
        {"* -2147483648 -1", "-2147483648"},
        {"abs -5", "5"},
        {"abs -2147483648", "-2147483648"},
        {"<< 1 33", "2"},
        {"<< 1 31", "-2147483648"},
        {"<< 3 -1", "-2147483648"},
        {">> -8 1", "-4"},
        {">> -1 100", "-1"},
        {"& 12 10", "8"},
        {"| 12 10", "14"},
        {"^ 12 10", "6"},
        {"~ 0", "-1"},
        {"&~ 15 5", "10"},
        {"|~ 0 -2", "1"},
        {"^~ 5 -1", "5"},
        {"+ 0x10 010", "24"},
        {"min", "0"},
        {"max", "0"},
        {"max 3 0x10 7", "16"},
        {"min 3 -2.7 7", "-2"},
        {"min 5", "5"},
    };
    runcases(cases);
}

TEST(MathBuiltins, Comparisons)
{
    // acos 2 lies outside the function's domain and supplies the NaN. strcmp gives 1 for equal
    // strings, the reverse of the C function's 0.
    const scriptcase cases[] = {
        {"= 3 3", "1"}, {"!= 3 3", "0"}, {"< 2 3", "1"}, {"> 2 3", "0"}, {"<= 3 3", "1"}, {">= 2 3", "0"},
        {"= 0x10 16", "1"},
        {"=f 0.5 0.5", "1"}, {"<f 0.25 0.5", "1"}, {">=f 0.25 0.5", "0"},
        // every comparison with a NaN is false except !=f
        {"=f (acos 2) (acos 2)", "0"}, {"<f (acos 2) 1", "0"}, {">=f (acos 2) 1", "0"},
        {"!=f (acos 2) (acos 2)", "1"},
        {"strcmp abc abc", "1"}, {"strcmp abc abd", "0"}, {"=s a a", "1"}, {"!=s a b", "1"},
        {"<s abc abd", "1"}, {">s abc abd", "0"}, {"<=s a a", "1"}, {">=s a b", "0"},
        {"strstr hello l", "2"}, {"strstr hello z", "-1"}, {"strstr abc \"\"", "0"},
        {"strlen hello", "5"}, {"strlen \"\"", "0"},
        {"! 0", "1"}, {"! \"\"", "1"}, {"! 0.0", "1"}, {"! x", "0"}, {"! 0x0", "1"}, {"! \" 0\"", "0"},
    };
    runcases(cases);
}

TEST(MathBuiltins, FloatsAndMaths)
{
    // Angles are in degrees, whole floats print with ".0", and dividing by zero gives 0.0 instead
    // of infinity.
    const scriptcase cases[] = {
        {"+f 1 0.5", "1.5"}, {"-f 1 0.5", "0.5"}, {"*f 3 0.5", "1.5"},
        {"divf 1 0", "0.0"}, {"divf 1 4", "0.25"},
        {"modf 5.5 2", "1.5"}, {"modf -5.5 2", "-1.5"}, {"modf 1 0", "0.0"},
        {"absf -2.5", "2.5"}, {"sqrt 16", "4.0"}, {"pow 2 10", "1024.0"},
        {"sin 90", "1.0"}, {"cos 0", "1.0"}, {"atan 1", "45.0"}, {"asin 1", "90.0"},
        {"log2 8", "3.0"}, {"log10 1000", "3.0"}, {"loge 1", "0.0"}, {"exp 0", "1.0"},
        {"minf 2 0.5 3", "0.5"}, {"maxf 2 0x10 3", "16.0"}, {"maxf", "0.0"},
    };
    runcases(cases);
    // The sign and spelling of a printed NaN can differ between platforms, so the text is parsed
    // back instead of compared.
    EXPECT_TRUE(std::isnan(strtof(runscript("acos 2").c_str(), nullptr)));
}

TEST(MathBuiltins, ChooseKeepsTheChosenValueAndItsType)
{
    EXPECT_EQ(runscript("? 1 yes no"), "yes");
    EXPECT_EQ(runscript("? 0.0 yes no"), "no");
    EXPECT_EQ(runscript("? 0 yes"), "<null>");
    // The chosen argument keeps its type; it is not turned into a string on the way.
    EXPECT_EQ(resulttypeof("? 1 (+ 1 1) x"), VAL_INT);
    EXPECT_EQ(resulttypeof("? 0 x (+f 1 1)"), VAL_FLOAT);
    EXPECT_EQ(resulttypeof("? x \"text\" 1"), VAL_STR);
}

TEST(MathBuiltins, RandomRanges)
{
    // A fixed seed makes every run draw the same numbers, so the coverage check below cannot fail
    // by chance.
    seedrandom(1234);
    // The optional second argument is the lower bound. When the upper bound does not exceed it,
    // the lower bound is the result.
    EXPECT_EQ(runscript("rnd 5 10"), "10");
    EXPECT_EQ(runscript("rnd 0"), "0");
    EXPECT_EQ(runscript("rnd -2147483648 2147483647"), "2147483647");
    bool seen[10] = {};
    for(int i = 0; i < 500; i++)
    {
        int r = evalint("rnd 10");
        // These must be fatal checks, since r indexes the ten-element array next.
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        seen[r] = true;
    }
    for(bool s : seen) EXPECT_TRUE(s);
    for(int i = 0; i < 200; i++)
    {
        // The span here is 4294967295, too large for a signed int, so the subtraction must not be
        // done in one.
        int r = evalint("rnd 2147483647 -2147483648");
        (void)r; // the whole int range: only that it runs without overflow
        r = evalint("rnd 3 -3");
        ASSERT_GE(r, -3);
        ASSERT_LT(r, 3);
    }
}

} // namespace
