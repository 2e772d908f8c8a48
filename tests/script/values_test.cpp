// Script values: truth, conversions, number text, escapes, joining.
#include "scripttest.h"

#include <cmath>
#include <cstdio>

// Callers pass string literals and never clean these values up, so use it only with text that
// outlives the value.
static scriptvalue textvalue(const char *s)
{
    scriptvalue v;
    v.setmacro(s);
    return v;
}

TEST(ScriptValues, TruthOfTexts)
{
    // Text is false when it is empty or starts with a number equal to zero, whatever follows:
    // "0abc" is false. Text that does not start with a number is true, even "false" or " 0", where
    // the leading space is enough.
    struct { const char *text; bool truth; } cases[] = {
        { "", false }, { "0", false }, { "00", false }, { "0x0", false }, { "+0", false }, { "-0", false },
        { "0.0", false }, { "0e5", false }, { ".0", false }, { "-.0", false }, { "0abc", false }, { "+0.0", false },
        { "0.5", true }, { "05", true }, { "0x1", true }, { "-", true }, { "-5", true }, { "abc", true },
        { " 0", true }, { "false", true }, { "1", true }, { ".", true }, { "-.", true }, { "x", true },
    };
    for(auto &c : cases) EXPECT_EQ(truthvalue(textvalue(c.text)), c.truth) << "text \"" << c.text << "\"";
}

TEST(ScriptValues, TruthOfOtherTypes)
{
    scriptvalue v;
    v.setint(0); EXPECT_FALSE(truthvalue(v));
    v.setint(-3); EXPECT_TRUE(truthvalue(v));
    v.setfloat(0); EXPECT_FALSE(truthvalue(v));
    // NaN compares unequal to zero, so it counts as true.
    v.setfloat(NAN); EXPECT_TRUE(truthvalue(v));
    v.setnull(); EXPECT_FALSE(truthvalue(v));
    // Code and identifier values are false even when they refer to something that exists.
    v.setcode(emptycodeblock()); EXPECT_FALSE(truthvalue(v));
    v.setident(dummyident); EXPECT_FALSE(truthvalue(v));
}

TEST(ScriptValues, FloatText)
{
    // Whole numbers get ".0" so that the text still reads as a float, but the exponent form does
    // not. One third shows seven significant digits.
    struct { float f; const char *text; } cases[] = {
        { 3, "3.0" }, { 2.5f, "2.5" }, { 0.1f, "0.1" }, { 1e10f, "1e+10" }, { 16777216.0f, "16777216.0" },
        { -2, "-2.0" }, { 1.0f / 3, "0.3333333" },
    };
    for(auto &c : cases) EXPECT_STREQ(floattext(c.f), c.text);
}

// Every road from an int to text gives the "%d" digits: the number buffers,
// forced conversion, joining, and an int alias read where a text is wanted.
TEST(ScriptValues, IntText)
{
    // The last case is the lowest int. Its magnitude, 2147483648, does not fit an int, so code
    // that simply negates the number would overflow.
    const int cases[] = { 0, 7, -7, 10, -10, 123456789, 2147483647, int(0x80000000u) };
    for(int n : cases)
    {
        char expect[32];
        snprintf(expect, sizeof(expect), "%d", n);
        EXPECT_STREQ(inttext(n), expect);
        scriptvalue v;
        v.setint(n);
        // The forced text is owned by the value, hence the cleanup before v is used again.
        forcevalue(v, VAL_STR);
        EXPECT_STREQ(v.s, expect);
        v.cleanup();
        v.setint(n);
        // The prefix comes first and is separated by a space because spacing is on. The caller
        // frees the result.
        char *joined = concatvalues(&v, 1, true, "x");
        EXPECT_EQ(std::string(joined), std::string("x ") + expect);
        free(joined);
        scriptvalue a;
        a.setint(n);
        // The alias receives an int, so both reads below have to convert it to text.
        setalias("inttextalias", a);
        EXPECT_EQ(evalstr("result $inttextalias"), expect);
        EXPECT_EQ(evalstr("concatword $inttextalias"), expect);
    }
}

TEST(ScriptValues, NumberBuffersRotateThrough3)
{
    const char *a = inttext(1), *b = inttext(2), *c = inttext(3);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    EXPECT_STREQ(c, "3");
    const char *d = inttext(4);
    // The fourth call reuses the first buffer, so a now reads "4". A caller may therefore hold at
    // most three results at once and must copy what it wants to keep.
    EXPECT_EQ(a, d);
    EXPECT_STREQ(a, "4");
}

TEST(ScriptValues, TextToNumber)
{
    // The two conversions parse differently. As an int "010" is octal 8 and "1e3" stops at the e,
    // giving 1; as floats they are 10 and 1000. 4294967297 is 2 to the 32nd plus 1, so it wraps to
    // 1.
    struct { const char *text; int i; float f; } cases[] = {
        { "0x10", 16, 16 }, { "010", 8, 10 }, { "12abc", 12, 12 }, { "abc", 0, 0 }, { "1e3", 1, 1000 },
        { "-7", -7, -7 }, { " 42", 42, 42 }, { "0x", 0, 0 }, { "1.9", 1, 1.9f },
        // Too long for 32 bits: wraps instead of overflowing.
        { "4294967297", 1, 4294967297.0f }, { "-2147483648", int(0x80000000u), -2147483648.0f },
    };
    for(auto &c : cases)
    {
        scriptvalue v = textvalue(c.text);
        EXPECT_EQ(v.getint(), c.i) << c.text;
        EXPECT_FLOAT_EQ(v.getfloat(), c.f) << c.text;
    }
}

TEST(ScriptValues, FloatToIntTruncatesAndSaturates)
{
    scriptvalue v;
    // Truncation goes towards zero: -2.7 becomes -2, not -3.
    v.setfloat(-2.7f);
    forcevalue(v, VAL_INT);
    EXPECT_EQ(v.type, VAL_INT);
    EXPECT_EQ(v.i, -2);
    // C++ leaves a cast of an out-of-range float to int undefined, so the conversion must clamp to
    // the nearest limit itself and give NaN a fixed result of 0.
    v.setfloat(1e20f); EXPECT_EQ(v.getint(), 0x7FFFFFFF);
    v.setfloat(-1e20f); EXPECT_EQ(v.getint(), int(0x80000000u));
    v.setfloat(NAN); EXPECT_EQ(v.getint(), 0);
}

TEST(ScriptValues, ForceValueToString)
{
    scriptvalue v = textvalue("abc");
    forcevalue(v, VAL_STR);
    EXPECT_EQ(v.type, VAL_MACRO); // a macro stays a macro
    v.setfloat(2);
    forcevalue(v, VAL_STR);
    ASSERT_EQ(v.type, VAL_STR);
    EXPECT_STREQ(v.s, "2.0");
    v.cleanup();
    v.setnull();
    // Null becomes an owned empty string rather than a null pointer, so it needs cleanup like
    // other strings.
    forcevalue(v, VAL_STR);
    ASSERT_EQ(v.type, VAL_STR);
    EXPECT_STREQ(v.s, "");
    v.cleanup();
}

TEST(ScriptValues, Unescape)
{
    // A caret before n, t or f makes a control character; before other characters it just
    // disappears. A lone caret at the end gives nothing.
    struct { const char *in, *out; } cases[] = {
        { "a^nb", "a\nb" }, { "^^", "^" }, { "^", "" }, { "^q", "q" }, { "^t^f", "\t\f" }, { "x^\"y", "x\"y" },
    };
    for(auto &c : cases)
    {
        char buf[64];
        int n = unescaperange(buf, c.in, c.in + strlen(c.in));
        // The string is built from the returned length, so the test does not rely on a terminator
        // in buf.
        EXPECT_EQ(std::string(buf, n), c.out) << c.in;
    }
    // Unescaping happens twice: the quoted word turns ^^ into ^, and the command then turns ^n
    // into a newline.
    EXPECT_EQ(evalstr("unescape \"a^^nb\""), "a\nb");
}

TEST(ScriptValues, ScanQuoted)
{
    // The quote at index 3 is escaped by the caret before it, so the scan goes on to the one at
    // index 5.
    const char *t = "ab^\"c\"rest";
    EXPECT_EQ(scanquoted(t) - t, 5);
    const char *u = "ab\ncd";
    EXPECT_EQ(scanquoted(u) - u, 2);
    // A caret at the very end has nothing to escape; the scan must stop at the terminator and not
    // step over it.
    const char *w = "ab^";
    EXPECT_EQ(scanquoted(w) - w, 3);
}

TEST(ScriptValues, QuoteString)
{
    // A carriage return gets a caret but stays itself, while tab, newline and form feed become a
    // caret and a letter.
    EXPECT_STREQ(quotestring("a\tb\"c^d\re"), "\"a^tb^\"c^^d^\re\"");
    EXPECT_STREQ(quotestring("line\nfeed\f"), "\"line^nfeed^f\"");
}

TEST(ScriptValues, ConcatValues)
{
    scriptvalue v[3];
    v[0].setint(1);
    v[1].setfloat(2.5f);
    v[2].setmacro("x");
    char *s = concatvalues(v, 3, true);
    EXPECT_STREQ(s, "1 2.5 x");
    free(s);
    // With spacing off there is no gap after the prefix either.
    s = concatvalues(v, 3, false, "pre");
    EXPECT_STREQ(s, "pre12.5x");
    free(s);
    s = concatvalues(v + 2, 1, true, "cmd");
    EXPECT_STREQ(s, "cmd x");
    free(s);
    // With no values the prefix stands alone, without a trailing space.
    s = concatvalues(v, 0, true, "cmd");
    EXPECT_STREQ(s, "cmd");
    free(s);
    v[0].setfloat(3);
    s = concatvalues(v, 1, true);
    EXPECT_STREQ(s, "3.0");
    free(s);

    bytevector buf;
    appendvalues(buf, v + 1, 2, true);
    // The length leaves out the terminator, though the data reads as a C string. The next append
    // therefore continues directly after the x.
    EXPECT_EQ(buf.length(), 5);
    EXPECT_STREQ((const char *)buf.data, "2.5 x");
    appendvalues(buf, v + 2, 1, false);
    EXPECT_STREQ((const char *)buf.data, "2.5 xx");
}

TEST(ScriptValues, StripColors)
{
    // Inside quotes ^f becomes a form feed, and the digit after it is the colour, so both must go.
    EXPECT_EQ(evalstr("stripcolors \"^f3red^f7 plain\""), "red plain");
}
