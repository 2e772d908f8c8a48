// Tiger digests against the published vectors and against libgcrypt's
// original Tiger, and the password digest text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gcryptpeer.h"

// The digest bytes in hex, the form of the published vectors: three words,
// each written least significant byte first.
static std::string digestwords(const uchar digest[TIGERDIGESTLEN])
{
    std::string s;
    char buf[3];
    for(int i = 0; i < TIGERDIGESTLEN; i++) { snprintf(buf, sizeof(buf), "%02x", digest[i]); s += buf; }
    return s;
}

static std::string tigerwords(const std::string &msg)
{
    uchar digest[TIGERDIGESTLEN];
    tigerhash(msg.data(), int(msg.size()), digest);
    return digestwords(digest);
}

TEST(Tiger, PublishedVectors)
{
    struct { const char *msg, *words; } cases[] = {
        { "", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3" },
        { "abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93" },
        { "Tiger", "dd00230799f5009fec6debc838bb6a27df2b9d6f110c7937" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
          "f71c8583902afb879edfe610f82c0d4786a3a534504486b5" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZ=abcdefghijklmnopqrstuvwxyz+0123456789",
          "48ceeb6308b87d46e95d656112cdf18d97915f9765658957" },
        { "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
          "8a866829040a410c729ad23f5ada711603b3cdd357e4c15e" },
        { "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software Encryption 3, Cambridge.",
          "ce55a6afd591f5ebac547ff84f89227f9331dab0b611c889" },
        { "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham, proceedings of Fast Software Encryption 3, Cambridge, 1996.",
          "631abdd103eb9a3d245b6dfd4d77b257fc7439501d1568dd" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
          "c54034e5b43eb8005848a7e0ae6aac76e4ff590ae715fd25" },
    };
    for(auto &c : cases) EXPECT_EQ(tigerwords(c.msg), c.words) << "message \"" << c.msg << "\"";
}

TEST(Tiger, DigestBytesAreWordsLeastSignificantFirst)
{
    uchar digest[TIGERDIGESTLEN];
    tigerhash("", 0, digest);
    // The state words are a = 0x24f0130c63ac9332, b = 0x16166e76b1bb925f, c = 0xf373de2d49584e7a.
    const uchar expected[TIGERDIGESTLEN] = {
        0x32, 0x93, 0xac, 0x63, 0x0c, 0x13, 0xf0, 0x24, 0x5f, 0x92, 0xbb, 0xb1,
        0x76, 0x6e, 0x16, 0x16, 0x7a, 0x4e, 0x58, 0x49, 0x2d, 0xde, 0x73, 0xf3,
    };
    EXPECT_EQ(0, memcmp(digest, expected, sizeof(expected)));
}

static std::string gcrypttigerwords(const std::vector<uchar> &msg)
{
    initgcrypt();
    uchar out[24];
    gcry_md_hash_buffer(GCRY_MD_TIGER1, out, msg.data(), msg.size());
    std::string s;
    char buf[3];
    for(uchar b : out) { snprintf(buf, sizeof(buf), "%02x", b); s += buf; }
    return s;
}

static std::string ourtigerwords(const std::vector<uchar> &msg)
{
    uchar digest[TIGERDIGESTLEN];
    tigerhash(msg.data(), int(msg.size()), digest);
    return digestwords(digest);
}

// Every length around the closing-block boundaries (55 closes in one block,
// 56 needs two, 64 is a full block then a closing one), with zero bytes and
// high bytes in the data, then long inputs.
TEST(Tiger, MatchesLibgcryptAtEveryBoundary)
{
    std::mt19937 rng(12345);
    for(int len = 0; len <= 200; len++)
    {
        std::vector<uchar> msg(len);
        for(auto &b : msg) b = uchar(rng() % 3 == 0 ? 0 : rng());
        ASSERT_EQ(ourtigerwords(msg), gcrypttigerwords(msg)) << "length " << len;
    }
    for(int len : { 4096, 65536 + 55, 1000003 })
    {
        std::vector<uchar> msg(len);
        for(auto &b : msg) b = uchar(rng());
        EXPECT_EQ(ourtigerwords(msg), gcrypttigerwords(msg)) << "length " << len;
    }
}

TEST(Tiger, CompressFromOutsideMatchesHash)
{
    // One closing block by hand: the empty message is 0x01, zeros and a bit length of 0.
    uint64_t block[8] = { 0x01, 0, 0, 0, 0, 0, 0, 0 };
    uint64_t state[3] = { 0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL };
    uchar digest[TIGERDIGESTLEN];
    tigerhash("", 0, digest); // builds the S-boxes first
    tigercompress(block, state);
    EXPECT_EQ(state[0], 0x24f0130c63ac9332ULL);
    EXPECT_EQ(state[1], 0x16166e76b1bb925fULL);
    EXPECT_EQ(state[2], 0xf373de2d49584e7aULL);
}

TEST(Tiger, PasswordDigestWritesLowNibbleFirst)
{
    char buf[64];
    memset(buf, '#', sizeof(buf));
    ASSERT_TRUE(hashpassword("", buf, 49));
    EXPECT_STREQ(buf, "2339ca36c0310f42f529bb1b67e66161a7e48594d2ed373f");
    EXPECT_EQ(buf[49], '#') << "wrote past the 49 bytes it was given";

    // Same rule for any text: digit 2k is the low nibble of byte k.
    const char *text = "correct horse battery staple";
    uchar digest[TIGERDIGESTLEN];
    tigerhash(text, int(strlen(text)), digest);
    ASSERT_TRUE(hashpassword(text, buf, sizeof(buf)));
    ASSERT_EQ(strlen(buf), 48u);
    for(int k = 0; k < TIGERDIGESTLEN; k++)
    {
        EXPECT_EQ(buf[2 * k], "0123456789abcdef"[digest[k] & 0xF]);
        EXPECT_EQ(buf[2 * k + 1], "0123456789abcdef"[digest[k] >> 4]);
    }
}

TEST(Tiger, PasswordDigestRefusesShortBuffer)
{
    char buf[48];
    for(size_t size : { size_t(0), size_t(1), size_t(48) })
    {
        memset(buf, '#', sizeof(buf));
        EXPECT_FALSE(hashpassword("secret", buf, size));
        for(char c : buf) ASSERT_EQ(c, '#');
    }
}
