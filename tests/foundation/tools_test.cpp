// Text buffers, growarray, chaintable, sortrange and the rate budget.
#include "foundation/tools.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <algorithm>
#include <random>

TEST(textbuf, copiesandformatscut)
{
    std::string s259(259, 'a'), s260(260, 'b'), s300(300, 'c');
    textbuf b;
    copytext(b, s259.c_str());
    EXPECT_EQ(strlen(b), 259u);
    copytext(b, s260.c_str());
    EXPECT_EQ(std::string(b), std::string(259, 'b'));
    formatbuf(b, "%s", s300.c_str());
    EXPECT_EQ(strlen(b), 259u);
    appendtext(b, "x");
    EXPECT_EQ(std::string(b), std::string(259, 'c'));
    copytext(b, "abc", 1);
    EXPECT_STREQ(b, "");
    copytext(b, "abc");
    appendtext(b, "def");
    EXPECT_STREQ(b, "abcdef");
    char small[4] = "";
    appendtext(small, "hello", sizeof(small));
    EXPECT_STREQ(small, "hel");
    char *d = dupstring("");
    EXPECT_EQ(d[0], 0);
    free(d);
    deftextbuf(f, "%d-%s", 7, "x");
    EXPECT_STREQ(f, "7-x");
}

TEST(growarray, growthrule)
{
    growarray<int> a;
    EXPECT_EQ(a.data, nullptr); // an empty array holds no storage
    // Growth by doubling: a thousand adds move the storage only a few times.
    int moves = 0;
    const int *where = nullptr;
    for(int i = 0; i < 1000; i++)
    {
        a.add(i);
        if(a.data != where) { moves++; where = a.data; }
        ASSERT_GE(a.capacity, a.length());
    }
    EXPECT_LE(moves, 8);
    for(int i = 0; i < 1000; i++) ASSERT_EQ(a[i], i);

    // Room reserved beforehand: the adds never move the storage.
    growarray<int> b;
    b.reserve(100);
    const int *before = b.data;
    for(int i = 0; i < 100; i++) b.add(i);
    EXPECT_EQ(b.data, before);

    bytevector v;
    uchar bytes[25];
    for(int i = 0; i < 25; i++) bytes[i] = uchar(i);
    v.put(bytes, 20);
    v.put(bytes + 20, 5);
    ASSERT_EQ(v.count, 25);
    EXPECT_GE(v.capacity, 25);
    EXPECT_EQ(memcmp(v.data, bytes, 25), 0);
}

TEST(growarray, removekeepsorderandmovesrealobjects)
{
    growarray<std::string> a;
    a.add("a"); a.add("b"); a.add("c");
    EXPECT_EQ(a.remove(0), "a");
    ASSERT_EQ(a.length(), 2);
    EXPECT_EQ(a[0], "b");
    EXPECT_EQ(a[1], "c");
    // Grow through many reallocations with a type that is not byte-copyable.
    for(int i = 0; i < 1000; i++) a.add(std::string(40, char('a' + i % 26)));
    EXPECT_EQ(a[500], std::string(40, char('a' + 498 % 26)));
    a.insert(1, "z");
    EXPECT_EQ(a[1], "z");
    EXPECT_EQ(a[2], "c");
    // Adding an element of the array itself while it grows.
    growarray<std::string> b;
    b.add("self");
    for(int i = 0; i < 20; i++) b.add(b[0]);
    EXPECT_EQ(b.last(), "self");
}

TEST(chaintable, poolsandchains)
{
    chaintable<int, int> t(16);
    for(int i = 0; i < 64; i++) t[i] = i * 2;
    auto *first = t.chunks;
    t[64] = 128;
    EXPECT_NE(t.chunks, first);
    EXPECT_EQ(t.count, 65);
    // Nodes of a chunk are used in chunk order.
    EXPECT_EQ(&first->nodes[0].value, t.find(0));
    EXPECT_EQ(&first->nodes[1].value, t.find(1));
    // 3 and 19 share bucket 3: the one inserted last heads the chain.
    EXPECT_EQ(t.buckets[3]->key, 51);
    EXPECT_TRUE(t.remove(51));
    EXPECT_EQ(t.find(51), nullptr);
    EXPECT_EQ(*t.find(35), 70);
    t.clear();
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.find(3), nullptr);
}

TEST(chaintable, stringhashsignedbytes)
{
    // 0xE9 hashes as -23.
    EXPECT_EQ(hashkey("\xE9"), (5381u * 33u) ^ uint(-23));
    chaintable<const char *, int> t(1024);
    t["alpha"] = 1;
    t["beta"] = 2;
    EXPECT_EQ(*t.find("alpha"), 1);
    EXPECT_EQ(t.find("gamma"), nullptr);
    int n = 0;
    t.each([&](const char *, int v) { n += v; });
    EXPECT_EQ(n, 3);
}

TEST(sortrange, matchesreferenceonrandomdata)
{
    std::mt19937 rng(12345);
    for(int n : {0, 1, 2, 10, 11, 12, 31, 100, 1001, 5000})
    {
        for(int range : {3, 1000000})
        {
            std::vector<int> v(n);
            for(int &x : v) x = int(rng() % range);
            std::vector<int> ref = v;
            std::sort(ref.begin(), ref.end());
            sortrange(v.data(), v.data() + n, [](int a, int b) { return a < b; });
            EXPECT_EQ(v, ref) << "n=" << n << " range=" << range;
        }
    }
    std::vector<int> same(50, 7);
    sortrange(same.data(), same.data() + 50, [](int a, int b) { return a < b; });
    EXPECT_EQ(same, std::vector<int>(50, 7));
    growarray<std::string> words;
    for(const char *w : {"pear", "apple", "fig", "kiwi", "date", "lime", "plum", "sloe", "yuzu", "nut", "oak", "elm"}) words.add(w);
    sortrange(words);
    EXPECT_EQ(words[0], "apple");
    EXPECT_EQ(words.last(), "yuzu");
}

TEST(sortrange, emptylistswithoutstorage)
{
    // An empty growarray holds no storage: sorting it adds no offset to its
    // null start (clang's UBSan reports that; gcc's cannot see it).
    growarray<int> none;
    ASSERT_EQ(none.data, nullptr);
    bool called = false;
    sortrange(none, [&](int a, int b) { called = true; return a < b; });
    sortrange(none);
    sortrange(static_cast<int *>(nullptr), static_cast<int *>(nullptr), [&](int a, int b) { called = true; return a < b; });
    EXPECT_FALSE(called);
    EXPECT_EQ(none.length(), 0);
}

TEST(sortrange, staysinsideitsrange)
{
    // Every short length, in every order that stresses the ends, sorted in the
    // middle of a larger array: nothing outside the range is read or moved.
    const int guard = -1000;
    for(int n = 0; n <= 24; n++)
    {
        for(int order = 0; order < 3; order++)
        {
            std::vector<int> v(n + 4, guard);
            for(int i = 0; i < n; i++) v[2 + i] = order == 0 ? n - i : order == 1 ? i : (i * 7) % 5;
            bool touchedguard = false;
            sortrange(v.data() + 2, v.data() + 2 + n, [&](int a, int b)
            {
                if(a == guard || b == guard) touchedguard = true;
                return a < b;
            });
            EXPECT_FALSE(touchedguard) << n << " " << order;
            EXPECT_TRUE(std::is_sorted(v.begin() + 2, v.end() - 2)) << n << " " << order;
            EXPECT_EQ(v[0], guard); EXPECT_EQ(v[1], guard);
            EXPECT_EQ(v[n + 2], guard); EXPECT_EQ(v[n + 3], guard);
        }
    }
}

TEST(ratebudget, burstthenrefillatitsrate)
{
    ratebudget b;
    initbudget(b, 100, 10, 5000);
    EXPECT_TRUE(spendbudget(b, 60, 5000));
    EXPECT_FALSE(spendbudget(b, 41, 5000));         // refused whole: nothing taken
    EXPECT_EQ(budgetleft(b, 5000), 40);
    EXPECT_TRUE(spendbudget(b, 40, 5000));
    EXPECT_FALSE(spendbudget(b, 1, 5099));          // 10 a second: not yet one unit
    EXPECT_TRUE(spendbudget(b, 1, 5100));
    // A refill stops at the capacity, however long the wait; more than the
    // capacity never fits.
    EXPECT_EQ(budgetleft(b, 5100 + 3600000LL * 24 * 365 * 1000), 100);
    EXPECT_FALSE(spendbudget(b, 101, 1LL << 60));
    EXPECT_TRUE(spendbudget(b, 100, 1LL << 60));
}

TEST(ratebudget, alargeramountrunsfromareadybudgetandleavesadebt)
{
    // Ready at 80 of 100: 250 is taken at once, leaving 170 owed; at 10 a
    // second nothing fits until it is repaid, and the wait says when.
    ratebudget b;
    initbudget(b, 100, 10, 0);
    EXPECT_TRUE(spendbudget(b, 30, 0));
    EXPECT_FALSE(spendbudgetindebt(b, 250, 80, 0));     // 70 left: not ready
    EXPECT_EQ(budgetwait(b, 80, 0), 1000);
    EXPECT_TRUE(spendbudgetindebt(b, 250, 80, 1000));
    EXPECT_EQ(budgetleft(b, 1000), -170);
    EXPECT_EQ(budgetwait(b, 5, 1000), 17500);
    EXPECT_FALSE(spendbudgetindebt(b, 5, 80, 18499));
    EXPECT_TRUE(spendbudgetindebt(b, 5, 80, 18500));    // an amount it holds goes as ever
    // A budget that never refills never gets there; one that is full waits not at all.
    ratebudget still;
    initbudget(still, 10, 0, 0);
    EXPECT_TRUE(spendbudgetindebt(still, 20, 10, 0));
    EXPECT_EQ(budgetwait(still, 1, 0), -1);
    initbudget(still, 10, 0, 0);
    EXPECT_EQ(budgetwait(still, 50, 0), 0);             // past the capacity: until full
}

TEST(ratebudget, slowrefillsandclocksthatstepback)
{
    // No refill rate: spent is gone.
    ratebudget b;
    initbudget(b, 2, 0, 0);
    EXPECT_TRUE(spendbudget(b, 2, 0));
    EXPECT_EQ(budgetleft(b, 1000000), 0);           // no refill at all
    // One unit a second: the thousandths keep the fractions of each step.
    initbudget(b, 1, 1, 0);
    EXPECT_TRUE(spendbudget(b, 1, 0));
    EXPECT_FALSE(spendbudget(b, 1, 999));
    EXPECT_FALSE(spendbudget(b, 1, 500));           // a step back refills nothing
    EXPECT_TRUE(spendbudget(b, 1, 1000));
    ratebudget big;
    initbudget(big, 1LL << 40, 1LL << 30, 0);
    EXPECT_TRUE(spendbudget(big, 1LL << 40, 0));
    EXPECT_EQ(budgetleft(big, 1LL << 62), 1LL << 40);
}
