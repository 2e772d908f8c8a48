// Key pairs, challenges and answers: the whole exchange between a player's
// private key and a server that holds only the public key.
#include <gtest/gtest.h>

#include <string>

#include "gcryptpeer.h"

struct keypair
{
    std::string priv, pub;
};

static keypair makekeys(const std::string &secret)
{
    bytevector priv, pub;
    makekeypair(secret.c_str(), priv, pub);
    EXPECT_EQ(priv.last(), '\0');
    EXPECT_EQ(pub.last(), '\0');
    return { std::string((const char *)priv.data), std::string((const char *)pub.data) };
}

// A server's side: challenge a public key with a seed.
struct challenge
{
    std::string text;
    bignum *expected = nullptr;
};

static challenge makechallengefor(const std::string &pub, const std::string &seed)
{
    curvepoint *key = parsepublickey(pub.c_str());
    EXPECT_NE(key, nullptr) << pub;
    challenge c;
    if(!key) return c;
    bytevector out;
    c.expected = makechallenge(*key, seed.data(), int(seed.size()), out);
    freeauthkey(key);
    EXPECT_NE(c.expected, nullptr);
    EXPECT_EQ(out.last(), '\0');
    c.text = (const char *)out.data;
    return c;
}

static std::string answer(const std::string &priv, const std::string &chal)
{
    bytevector out;
    EXPECT_TRUE(signchallenge(priv.c_str(), chal.c_str(), out));
    EXPECT_EQ(out.last(), '\0');
    return (const char *)out.data;
}

TEST(Keys, SameSecretSameKeys)
{
    keypair a = makekeys("hunter2"), b = makekeys("hunter2"), c = makekeys("hunter3");
    EXPECT_EQ(a.priv, b.priv);
    EXPECT_EQ(a.pub, b.pub);
    EXPECT_NE(a.priv, c.priv);
    EXPECT_NE(a.pub, c.pub);

    // The private key is the digest read least significant byte first.
    uchar digest[TIGERDIGESTLEN];
    tigerhash("hunter2", 7, digest);
    std::string want;
    char buf[3];
    for(int i = TIGERDIGESTLEN - 1; i >= 0; i--) { snprintf(buf, sizeof(buf), "%02x", digest[i]); want += buf; }
    while(want.size() > 4 && want.compare(0, 4, "0000") == 0) want.erase(0, 4);
    EXPECT_EQ(a.priv, want);

    // The public key is k G in compressed form.
    curvepoint q = pointmul(curvebase, bignumof(a.priv));
    pointnormalize(q);
    bytevector text;
    writepoint(q, text);
    EXPECT_EQ(a.pub, std::string((const char *)text.data));
    EXPECT_TRUE(a.pub[0] == '+' || a.pub[0] == '-');
}

// For many secrets and seeds: the holder's answer passes, any other key's fails.
TEST(Keys, AnswersPassOnlyWithTheRightKey)
{
    std::mt19937 rng(31337);
    for(int i = 0; i < 100; i++)
    {
        std::string secret = "player secret " + std::to_string(rng()), seed = std::to_string(rng()) + "/" + std::to_string(i);
        keypair mine = makekeys(secret), other = makekeys(secret + "x");
        challenge c = makechallengefor(mine.pub, seed);
        ASSERT_NE(c.expected, nullptr);
        EXPECT_TRUE(verifyanswer(answer(mine.priv, c.text).c_str(), *c.expected)) << secret;
        EXPECT_FALSE(verifyanswer(answer(other.priv, c.text).c_str(), *c.expected)) << secret;
        freeauthanswer(c.expected);
    }
}

TEST(Keys, ChallengesFollowTheSeed)
{
    keypair k = makekeys("seeds");
    challenge a = makechallengefor(k.pub, "seed one"), b = makechallengefor(k.pub, "seed one"),
              c = makechallengefor(k.pub, "seed two");
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(bignumcompare(*a.expected, *b.expected), 0);
    EXPECT_NE(a.text, c.text);
    EXPECT_NE(bignumcompare(*a.expected, *c.expected), 0);
    // Binary seeds count over their whole length, zero bytes included.
    curvepoint *key = parsepublickey(k.pub.c_str());
    const char seed1[4] = { 'a', 0, 'b', 0 }, seed2[4] = { 'a', 0, 'c', 0 };
    bytevector t1, t2;
    bignum *e1 = makechallenge(*key, seed1, 4, t1), *e2 = makechallenge(*key, seed2, 4, t2);
    EXPECT_NE(vectortext(t1), vectortext(t2));
    for(bignum *e : { a.expected, b.expected, c.expected, e1, e2 }) freeauthanswer(e);
    freeauthkey(key);
}

TEST(Keys, AnswerTextVariants)
{
    keypair k = makekeys("variants");
    challenge c = makechallengefor(k.pub, "variant seed");
    std::string ans = answer(k.priv, c.text);
    std::string upper = ans;
    for(char &ch : upper) ch = char(toupper(ch));
    bignum wrong = *c.expected;
    wrong.digits[0] ^= 1;
    struct { std::string text; bool passes; } cases[] = {
        { ans, true },
        { "0000" + ans, true },
        { "0" + ans, true },
        { upper, true },
        { ans + " trailing", true },
        { ans + "0", false },
        { ans.substr(1), false },
        { "", false },
        { "zz" + ans, false },
    };
    for(auto &t : cases) EXPECT_EQ(verifyanswer(t.text.c_str(), *c.expected), t.passes) << "answer \"" << t.text << "\"";
    EXPECT_FALSE(verifyanswer(ans.c_str(), wrong));
    freeauthanswer(c.expected);
}

// A private key whose top 16 bits are zero writes 44 characters and still works.
TEST(Keys, ShortPrivateKey)
{
    std::string secret;
    for(int i = 0; ; i++)
    {
        secret = "short " + std::to_string(i);
        uchar digest[TIGERDIGESTLEN];
        tigerhash(secret.data(), int(secret.size()), digest);
        if(!digest[22] && !digest[23]) break;
    }
    keypair k = makekeys(secret);
    EXPECT_EQ(k.priv.size(), 44u);
    challenge c = makechallengefor(k.pub, "short seed");
    EXPECT_TRUE(verifyanswer(answer(k.priv, c.text).c_str(), *c.expected));
    EXPECT_EQ(makekeys("a full one").priv.size(), 48u);
    freeauthanswer(c.expected);
}

// Points from outside are checked: a key or challenge off the curve is
// refused, so nobody can make us multiply our secret into a weak group.
TEST(Keys, RefusesPointsOffTheCurve)
{
    // Find x values that name no point.
    std::string offcurve;
    for(uint x = 2; offcurve.empty(); x++)
    {
        char text[16];
        snprintf(text, sizeof(text), "+%x", x);
        curvepoint p;
        if(!parsepoint(text, p)) offcurve = text;
    }
    const std::string refused[] = {
        offcurve,
        "+" + std::string("fffffffffffffffffffffffffffffffeffffffffffffffff"), // x = p
        "-" + std::string(52, 'f'),
    };
    keypair k = makekeys("refusals");
    for(const std::string &text : refused)
    {
        EXPECT_EQ(parsepublickey(text.c_str()), nullptr) << text;
        bytevector out;
        out.add('x');
        EXPECT_FALSE(signchallenge(k.priv.c_str(), text.c_str(), out)) << text;
        EXPECT_EQ(out.length(), 1) << "an answer was written for " << text;
    }

    // Keys that did not come from text are checked too.
    curvepoint bad = curvebase;
    fieldadd(bad.x, bad.x, bignumfromint(1));
    for(const curvepoint &key : { bad, pointatinfinity, pointmul(curvebase, bignumfromint(5)) })
    {
        bytevector out;
        EXPECT_EQ(makechallenge(key, "seed", 4, out), nullptr);
        EXPECT_EQ(out.length(), 0);
    }

    freeauthkey(nullptr);
    freeauthanswer(nullptr);
}

TEST(Keys, UnreadablePrivateKeyAnswersWithInfinity)
{
    keypair k = makekeys("someone");
    challenge c = makechallengefor(k.pub, "seed");
    EXPECT_EQ(answer("not a key", c.text), "0001");
    EXPECT_EQ(answer(std::string(53, 'a'), c.text), "0001");
    freeauthanswer(c.expected);
}
