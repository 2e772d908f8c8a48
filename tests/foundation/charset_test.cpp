// Internal character set tables, UTF-8 conversion and cleantext.
#include "foundation/charset.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

static std::string decode(const std::string &in, size_t room = 256, size_t *used = nullptr)
{
    std::vector<char> out(room + 1, 0);
    size_t n = utf8decode(out.data(), room, in.data(), in.size(), used);
    return std::string(out.data(), n);
}

static std::string encode(const std::string &in, size_t room = 256, size_t *used = nullptr)
{
    std::vector<char> out(room + 1, 0);
    size_t n = utf8encode(out.data(), room, in.data(), in.size(), used);
    return std::string(out.data(), n);
}

TEST(charset, tablesrowsandinverse)
{
    struct { int code; int uni; } rows[] = {
        { 0, 0 }, { 1, 0xC0 }, { 8, 0xC7 }, { 9, 9 }, { 13, 13 }, { 14, 0xC8 }, { 21, 0xCF }, { 22, 0xD1 },
        { 27, 0xD6 }, { 28, 0xD8 }, { 31, 0xDB }, { 32, 32 }, { 126, 126 }, { 127, 0xDC }, { 128, 0xDD },
        { 129, 0xDF }, { 130, 0xE0 }, { 145, 0xEF }, { 146, 0xF1 }, { 151, 0xF6 }, { 152, 0xF8 }, { 157, 0xFD },
        { 158, 0xFF }, { 159, 0x104 }, { 173, 0x130 }, { 199, 0x178 }, { 205, 0x17E }, { 206, 0x404 },
        { 207, 0x411 }, { 221, 0x429 }, { 227, 0x42F }, { 228, 0x431 }, { 252, 0x44F }, { 253, 0x454 },
        { 254, 0x490 }, { 255, 0x491 },
    };
    for(auto &r : rows) EXPECT_EQ(internaltouni[uchar(r.code)], r.uni) << "code " << r.code;

    // Every code has its own code point and comes back from it.
    for(int c = 1; c < 256; c++) EXPECT_EQ(unitointernal(internaltouni[uchar(c)]), c) << "code " << c;

    // Look-alike Cyrillic letters fold into Latin ones; the rest has no code.
    struct { int uni; int code; } folds[] = {
        { 0x401, 17 }, { 0x407, 21 }, { 0x451, 141 }, { 0x457, 145 }, { 0x405, 'S' }, { 0x458, 'j' },
        { 0x410, 'A' }, { 0x41D, 'H' }, { 0x425, 'X' }, { 0x443, 'y' }, { 0x445, 'x' },
        { 0x00, 0 }, { 0x01, 0 }, { 0x08, 0 }, { 0x0E, 0 }, { 0x1F, 0 }, { 0x7F, 0 }, { 0xD7, 0 }, { 0xF7, 0 },
        { 0x7FF, 0 }, { 0x800, 0 }, { 0x20AC, 0 }, { -1, 0 }, { 0x10FFFF, 0 },
    };
    for(auto &f : folds) EXPECT_EQ(unitointernal(f.uni), f.code) << std::hex << "U+" << f.uni;
}

TEST(charset, classes)
{
    EXPECT_EQ(charclasses[0], 0);
    EXPECT_EQ(charclasses[' '], CC_SPACE);
    for(int c = 9; c <= 13; c++) EXPECT_EQ(charclasses[uchar(c)], CC_SPACE);
    EXPECT_EQ(charclasses['!'], CC_PRINT);
    EXPECT_EQ(charclasses['~'], CC_PRINT);
    EXPECT_EQ(charclasses['5'], CC_PRINT | CC_DIGIT);
    EXPECT_EQ(charclasses['Q'], CC_PRINT | CC_ALPHA | CC_UPPER);
    EXPECT_EQ(charclasses['q'], CC_PRINT | CC_ALPHA | CC_LOWER);
    const int upper = CC_PRINT | CC_ALPHA | CC_UNICODE | CC_UPPER, lower = CC_PRINT | CC_ALPHA | CC_UNICODE | CC_LOWER;
    struct { int code; int bits; } rows[] = {
        { 1, upper }, { 127, upper }, { 129, lower /* sharp s */ }, { 139, lower }, { 158, lower },
        { 159, upper }, { 160, lower }, { 173, upper /* dotted I */ }, { 174, lower /* dotless i */ },
        { 175, upper /* L stroke */ }, { 176, lower }, { 199, upper /* Y diaeresis */ }, { 200, upper },
        { 201, lower }, { 205, lower }, { 206, upper }, { 227, upper }, { 228, lower }, { 252, lower },
        { 253, lower }, { 254, upper }, { 255, lower },
    };
    for(auto &r : rows) EXPECT_EQ(charclasses[uchar(r.code)], r.bits) << "code " << r.code;
    // Each letter outside ASCII has exactly one case.
    for(int c = 0; c < 256; c++)
    {
        if(internaltouni[uchar(c)] < 0x80) continue;
        int b = charclasses[uchar(c)];
        EXPECT_EQ(b & (CC_PRINT | CC_ALPHA | CC_UNICODE | CC_SPACE | CC_DIGIT), CC_PRINT | CC_ALPHA | CC_UNICODE) << c;
        EXPECT_NE(!(b & CC_UPPER), !(b & CC_LOWER)) << c;
    }
    EXPECT_TRUE(charisalnum('7'));
    EXPECT_FALSE(charisprint(' '));
}

TEST(charset, decodecases)
{
    struct { std::string in, out; } rows[] = {
        { "\xC3\xA9", "\x8B" },              // e acute
        { "\xD0\x90", "A" },                 // Cyrillic A folds
        { "\xE2\x82\xAC", "" },              // euro sign has no code
        { "\xC3" "A", "A" },                 // broken sequence: the offending byte starts anew
        { "\xC1\x81", "A" },                 // overlong forms are accepted
        { "\xC0\x80", "" },                  // ... but U+0000 has no character
        { "\xE0\x81\x81", "A" },             // three-byte overlong
        { "a\x80\xBF" "b", "ab" },           // stray continuation bytes
        { "\xFE\xFF" "c", "c" },
        { std::string("\x01\x1F\x7F\0z", 5), std::string("\x01\x1F\x7F\0z", 5) }, // ASCII controls pass unchanged
        { "\xC2\x80", "" },                  // U+0080 has no code
        { "\xD2\x90\xD2\x91", "\xFE\xFF" },
        { "\xF0\x9F\x98\x80" "x", "x" },     // beyond U+07FF: dropped whole
        { "\xFC\x80\x80\x80\x81\x81" "y", "Ay" }, // six-byte overlong A
        { "\xE2\x82" "\xC3\xA9", "\x8B" },  // cut three-byte sequence then a good one
    };
    for(auto &r : rows) EXPECT_EQ(decode(r.in), r.out) << "input of " << r.in.size() << " bytes";
}

TEST(charset, decodeincompletetailandroom)
{
    size_t used = 0;
    EXPECT_EQ(decode("a\xC3", 256, &used), "a");
    EXPECT_EQ(used, 1u);
    used = 0;
    EXPECT_EQ(decode("\xE2\x82", 256, &used), "");
    EXPECT_EQ(used, 0u);
    // Output room cuts the conversion; the counter says how far the input went.
    used = 10;
    EXPECT_EQ(decode("ab\xC3\xA9" "cd", 3, &used), "ab\x8B");
    EXPECT_EQ(used, 14u);
    EXPECT_EQ(decode("abc", 0), "");
}

TEST(charset, decodeinplace)
{
    std::string s = "plain \xC3\xA9t\xC3\xA9 \xD0\x96\xE2\x82";
    std::vector<char> buf(s.begin(), s.end());
    size_t used = 0;
    size_t n = utf8decode(buf.data(), buf.size(), buf.data(), buf.size(), &used);
    EXPECT_EQ(std::string(buf.data(), n), "plain \x8Bt\x8B \xD2");
    EXPECT_EQ(used, s.size() - 2);
}

TEST(charset, decodehostilenooverrun)
{
    // Every lead byte cut short at the end of an exactly sized heap buffer:
    // the sanitizer catches any read past it.
    for(int lead = 0x80; lead < 0x100; lead++)
        for(size_t tail = 0; tail < 6; tail++)
        {
            std::vector<uchar> in(1 + tail, 0x80);
            in[0] = uchar(lead);
            std::vector<uchar> out(in.size());
            size_t used = 0;
            size_t n = utf8decode(out.data(), out.size(), in.data(), in.size(), &used);
            EXPECT_LE(n, out.size());
            EXPECT_LE(used, in.size());
        }
    // Pseudo-random bytes into a tiny destination.
    uint x = 12345;
    for(int round = 0; round < 200; round++)
    {
        std::vector<uchar> in(1 + round % 37);
        for(uchar &b : in) { x = x * 1103515245 + 12345; b = uchar(x >> 16); }
        std::vector<uchar> out(1 + round % 5);
        size_t n = utf8decode(out.data(), out.size(), in.data(), in.size());
        EXPECT_LE(n, out.size());
    }
}

TEST(charset, encodecases)
{
    EXPECT_EQ(encode("\x01"), "\xC3\x80");
    EXPECT_EQ(encode("\xFE"), "\xD2\x90");
    EXPECT_EQ(encode("A"), "A");
    EXPECT_EQ(encode(std::string("\t\0\n", 3)), std::string("\t\0\n", 3));
    // Everything survives the round trip through UTF-8.
    std::string all;
    for(int c = 1; c < 256; c++) all += char(c);
    std::string utf = encode(all, 1024);
    EXPECT_EQ(decode(utf, 1024), all);
}

TEST(charset, encodestopsbeforehalfsequence)
{
    size_t used = 0;
    EXPECT_EQ(encode("ab\x01" "c", 3, &used), "ab");
    EXPECT_EQ(used, 2u);
    used = 5;
    EXPECT_EQ(encode("\x01\x01", 4, &used), "\xC3\x80\xC3\x80");
    EXPECT_EQ(used, 7u);
    EXPECT_EQ(encode("\x01", 1), "");
}

TEST(charset, cleantext)
{
    struct { std::string in; bool space; size_t size; std::string out; } rows[] = {
        { "a b", false, 259, "ab" },
        { "a b", true, 259, "a b" },
        { "\f3x", false, 259, "x" },
        { "abcdef", false, 3, "abc" },
        { "ab\f", true, 259, "ab" },            // form feed at the very end
        { "\f\fz", true, 259, "z" },            // the second form feed is the first one's argument
        { "x\x01\x7F\x80y", false, 259, "x\x01\x7F\x80y" }, // letters outside ASCII are printable
        { "t\tn\n\x02", false, 259, "tn\x02" },
        { "t\tn\n", true, 259, "t\tn\n" },
        { "abc", true, 0, "" },
        { "\fsred\fr", true, 259, "red" },
    };
    for(auto &r : rows)
    {
        std::vector<char> out(r.size + 1, '#');
        size_t n = cleantext(out.data(), r.in.c_str(), r.space, r.size);
        EXPECT_EQ(std::string(out.data()), r.out) << r.in;
        EXPECT_EQ(n, r.out.size());
    }
    // In place, as the console filters its line.
    char line[] = "\f2hi \f7there";
    cleantext(line, line, true, 259);
    EXPECT_STREQ(line, "hi there");
}
