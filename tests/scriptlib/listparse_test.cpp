// The list element parser and the helpers built on it, called directly.
#include "engine/script/script.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct element { std::string content, written; };

std::vector<element> parseall(const char *text)
{
    std::vector<element> out;
    const char *p = text, *s, *e, *qs, *qe;
    while(parselistelement(p, &s, &e, &qs, &qe))
    {
        out.push_back({std::string(s, e), std::string(qs, qe)});
        if(out.size() > 1000) break; // a parser that stops advancing must not hang the test
    }
    return out;
}

TEST(ListParse, ElementsWithQuotesBracketsAndParentheses)
{
    struct { const char *text; std::vector<std::string> contents; std::vector<std::string> written; } cases[] = {
        {"w [a b] \"c d\" (e)", {"w", "a b", "c d", "e"}, {"w", "[a b]", "\"c d\"", "(e)"}},
        // brackets of the other kind and ";" are plain characters inside a block
        {"[a (b] c)", {"a (b", "c"}, {"[a (b]", "c"}},
        {"[x [y] z] q", {"x [y] z", "q"}, {"[x [y] z]", "q"}},
        // a quote inside a block may hold the block's closing bracket
        {"[a \"]\" b] c", {"a \"]\" b", "c"}, {"[a \"]\" b]", "c"}},
        // escapes stay as written
        {"\"x ^\"y^\"\" z", {"x ^\"y^\"", "z"}, {"\"x ^\"y^\"\"", "z"}},
        // a quote ends at the end of its line
        {"\"ab\ncd", {"ab", "cd"}, {"\"ab", "cd"}},
        // words keep balanced brackets, and end at an unmatched closer
        {"f(a b)", {"f(a", "b"}, {"f(a", "b"}},
        {"a[b]c d", {"a[b]c", "d"}, {"a[b]c", "d"}},
        {"a) b", {"a"}, {"a"}},
        {"x//c\ny", {"x", "y"}, {"x", "y"}},
        {"a;b", {"a", "b"}, {"a", "b"}},
        {"a;;b", {"a", "", "b"}, {"a", "", "b"}},
        // an unclosed block runs to the end of the text
        {"[a b", {"a b"}, {"[a b"}},
        {"(a [b) c", {"a [b", "c"}, {"(a [b)", "c"}},
    };
    for(auto &c : cases)
    {
        auto got = parseall(c.text);
        ASSERT_EQ(got.size(), c.contents.size()) << c.text;
        for(size_t i = 0; i < got.size(); i++)
        {
            EXPECT_EQ(got[i].content, c.contents[i]) << c.text << " element " << i;
            EXPECT_EQ(got[i].written, c.written[i]) << c.text << " element " << i;
        }
    }
}

TEST(ListParse, Lengths)
{
    struct { const char *text; int len; } cases[] = {
        {"", 0}, {"  \t\n ", 0}, {"// only a comment\n  // another", 0},
        {"a;b", 2}, {"a;;b", 3}, {";", 1}, {"a ]b", 1}, {"a b c", 3},
        {"[a b] (c d) \"e f\"", 3}, {"a // b c\n d", 2},
    };
    for(auto &c : cases) EXPECT_EQ(listlength(c.text), c.len) << '"' << c.text << '"';
}

TEST(ListParse, WordBracketStackIsBounded)
{
    // 150 open brackets inside a word: the 101st ends the word and the
    // parse goes on without running past the stack.
    std::string word = "w" + std::string(150, '(');
    const char *p = word.c_str(), *s, *e;
    ASSERT_TRUE(parselistelement(p, &s, &e));
    EXPECT_EQ(e - s, 101);
    EXPECT_EQ(scanword(word.c_str()) - word.c_str(), 101);
}

TEST(ListParse, IndexOfAndItemAt)
{
    const char *list = "alpha [be ta] \"gam ma\" alpha";
    EXPECT_EQ(listindexof(list, "alpha", 5), 0);
    EXPECT_EQ(listindexof(list, "be ta", 5), 1);
    EXPECT_EQ(listindexof(list, "gam ma", 6), 2);
    EXPECT_EQ(listindexof(list, "alph", 4), -1);
    EXPECT_EQ(listindexof("", "", 0), -1);
    char *item = listitemat(list, 1);
    EXPECT_STREQ(item, "be ta");
    free(item);
    item = listitemat(list, 9);
    EXPECT_STREQ(item, "");
    free(item);
}

TEST(ListParse, SplitListHonoursLimit)
{
    growarray<char *> parts;
    splitlist("a [b c] \"d\" e", parts, 3);
    ASSERT_EQ(parts.length(), 3);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[1], "b c");
    EXPECT_STREQ(parts[2], "d");
    // appends only while below the limit, counting what was there before
    splitlist("x y", parts, 4);
    ASSERT_EQ(parts.length(), 4);
    EXPECT_STREQ(parts[3], "x");
    splitlist("p q", parts, -1);
    EXPECT_EQ(parts.length(), 6);
    for(char *s : parts) free(s);
}

TEST(ListParse, ValidBlockText)
{
    struct { const char *text; bool valid; } cases[] = {
        {"", true}, {"echo hi", true}, {"a [b (c)] d", true}, {"say \"//not a comment\"", true},
        {"x \"a^\"b\" y", true}, {"\"a [\"", true},
        {"a @b", false}, {"a\fb", false}, {"a // c", false}, {"[a", false}, {"a)", false},
        {"(a]", false}, {"\"open", false}, {"\"a\nb\"", false}, {"\"a^", false},
        {"a ]", false},
    };
    for(auto &c : cases) EXPECT_EQ(validblocktext(c.text), c.valid) << '"' << c.text << '"';
    EXPECT_TRUE(validblocktext((std::string(100, '[') + std::string(100, ']')).c_str()));
    EXPECT_FALSE(validblocktext((std::string(101, '[') + std::string(101, ']')).c_str()));
}

} // namespace
