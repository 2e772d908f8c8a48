// Key authentication speed against OpenSSL's P-192 point multiplication in
// the same run: making a key pair (a multiple of the base point) and
// answering a challenge (decompressing a point, multiplying it by the key,
// back to affine x). Prints our processor time over OpenSSL's for each.
#include "benchmain.h"
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crypto.h"

// The benchmarks step through this many keys in turn, so a result does not hang on a single
// scalar.
enum { NUMKEYS = 64 };

// The three lists run in parallel: entry i of each belongs to the same key, and challenge i can
// only be answered with private key i. The texts are copied into strings, as the byte vectors end
// with each round of the loop.
struct keyset
{
    std::vector<std::string> secrets, privs, challenges;
    keyset()
    {
        for(int i = 0; i < NUMKEYS; i++)
        {
            std::string secret = "bench secret " + std::to_string(i);
            bytevector priv, pub, chal;
            makekeypair(secret.c_str(), priv, pub);
            curvepoint *key = parsepublickey((const char *)pub.data);
            std::string seed = "bench seed " + std::to_string(i);
            // Only the challenge text is wanted here, so the expected answer is freed at once. The
            // key is freed after this call, which still reads it.
            freeauthanswer(makechallenge(*key, seed.data(), int(seed.size()), chal));
            freeauthkey(key);
            secrets.push_back(secret);
            privs.push_back((const char *)priv.data);
            challenges.push_back((const char *)chal.data);
        }
    }
};

// Built on the first call, which agree makes before any benchmark runs, so this work is not timed.
static const keyset &keys()
{
    static keyset k;
    return k;
}

static void ours_makekeypair(benchmark::State &state)
{
    const keyset &k = keys();
    int i = 0;
    for(auto _ : state)
    {
        bytevector priv, pub;
        makekeypair(k.secrets[i++ % NUMKEYS].c_str(), priv, pub);
        benchmark::DoNotOptimize(pub.data);
    }
}
BENCHMARK(ours_makekeypair);

// Owns its OpenSSL objects and frees them at the end, so it must not be copied: two copies would
// free the same numbers. Scalar i is private key i of the key set.
struct opensslcurve
{
    EC_GROUP *group = EC_GROUP_new_by_curve_name(NID_X9_62_prime192v1);
    BN_CTX *ctx = BN_CTX_new();
    std::vector<BIGNUM *> scalars;
    std::vector<EC_POINT *> challenges;
    opensslcurve()
    {
        const keyset &k = keys();
        for(int i = 0; i < NUMKEYS; i++)
        {
            BIGNUM *s = nullptr;
            // The private keys are hexadecimal text; BN_hex2bn allocates the number because s is
            // null.
            BN_hex2bn(&s, k.privs[i].c_str());
            scalars.push_back(s);
        }
    }
    ~opensslcurve()
    {
        for(BIGNUM *s : scalars) BN_free(s);
        BN_CTX_free(ctx);
        EC_GROUP_free(group);
    }
};

static void openssl_generatormul(benchmark::State &state)
{
    opensslcurve c;
    EC_POINT *r = EC_POINT_new(c.group);
    BIGNUM *x = BN_new(), *y = BN_new();
    int i = 0;
    for(auto _ : state)
    {
        // A scalar in third place with no point multiplies the curve's generator, which is what
        // making a public key takes.
        EC_POINT_mul(c.group, r, c.scalars[i++ % NUMKEYS], nullptr, nullptr, c.ctx);
        // The product is held in projective form, and getting affine x costs a modular inversion.
        // It is timed because our side must do it too to write out its key.
        EC_POINT_get_affine_coordinates(c.group, r, x, y, c.ctx);
        benchmark::DoNotOptimize(x);
    }
    BN_free(x);
    BN_free(y);
    EC_POINT_free(r);
}
BENCHMARK(openssl_generatormul);

static void ours_signchallenge(benchmark::State &state)
{
    const keyset &k = keys();
    int i = 0;
    for(auto _ : state)
    {
        bytevector answer;
        // Key and challenge share the index, so i moves on only after both have been picked.
        signchallenge(k.privs[i % NUMKEYS].c_str(), k.challenges[i % NUMKEYS].c_str(), answer);
        i++;
        benchmark::DoNotOptimize(answer.data);
    }
}
BENCHMARK(ours_signchallenge);

static void openssl_pointmul(benchmark::State &state)
{
    const keyset &k = keys();
    opensslcurve c;
    EC_POINT *point = EC_POINT_new(c.group), *r = EC_POINT_new(c.group);
    BIGNUM *x = BN_new(), *y = BN_new(), *cx = nullptr;
    int i = 0;
    for(auto _ : state)
    {
        // The same work as answering: decompress, multiply, affine x.
        const std::string &text = k.challenges[i % NUMKEYS];
        // The challenge's first character is the sign and the rest is x in hexadecimal. The first
        // round allocates cx; later rounds reuse it.
        BN_hex2bn(&cx, text.c_str() + 1);
        // Finds y from x by a modular square root; a leading '-' picks the odd one of the two
        // roots.
        EC_POINT_set_compressed_coordinates(c.group, point, cx, text[0] == '-', c.ctx);
        // Here the generator's scalar is null, so the result is the challenge point times the key
        // alone.
        EC_POINT_mul(c.group, r, nullptr, point, c.scalars[i % NUMKEYS], c.ctx);
        EC_POINT_get_affine_coordinates(c.group, r, x, y, c.ctx);
        i++;
        benchmark::DoNotOptimize(x);
    }
    BN_free(cx);
    BN_free(x);
    BN_free(y);
    EC_POINT_free(point);
    EC_POINT_free(r);
}
BENCHMARK(openssl_pointmul);

// Checks that both sides compute the same thing before timing them.
static bool agree()
{
    const keyset &k = keys();
    opensslcurve c;
    EC_POINT *r = EC_POINT_new(c.group);
    BIGNUM *x = BN_new(), *y = BN_new();
    // Only key 0 is tried, and only its x coordinate is compared.
    EC_POINT_mul(c.group, r, c.scalars[0], nullptr, nullptr, c.ctx);
    EC_POINT_get_affine_coordinates(c.group, r, x, y, c.ctx);
    char *hex = BN_bn2hex(x);
    bytevector priv, pub;
    makekeypair(k.secrets[0].c_str(), priv, pub);
    // Skips the sign in front of our public key and compares numbers, not text, so letter case and
    // leading zeros make no difference. bignumcompare gives 0 for equal values.
    bool same = !bignumcompare(parsebignum(hex), parsebignum((const char *)pub.data + 1));
    // BN_bn2hex allocates through OpenSSL, so the text has to be released by OpenSSL as well.
    OPENSSL_free(hex);
    BN_free(x);
    BN_free(y);
    EC_POINT_free(r);
    return same;
}

int main(int argc, char **argv)
{
    if(!agree())
    {
        fprintf(stderr, "our public key differs from OpenSSL's multiple of the base point\n");
        return 1;
    }
    ratioreporter reporter;
    runbenchmarks(argc, argv, &reporter);
    // The first two names must be those of the benchmark functions, as the reporter is searched by
    // them.
    struct { const char *ours, *peer, *what; } pairs[] = {
        { "ours_makekeypair", "openssl_generatormul", "makekeypair / OpenSSL k*G" },
        { "ours_signchallenge", "openssl_pointmul", "signchallenge / OpenSSL decompress + k*C" },
    };
    printf("\nratios of processor times (ours / OpenSSL):\n");
    for(auto &p : pairs)
    {
        double a = reporter.find(p.ours), b = reporter.find(p.peer);
        // A pair is printed only when both sides have a time. A ratio above 1 means ours is
        // slower: 300 against 200 prints 1.50x.
        if(a > 0 && b > 0) printf("%-45s %8.2fx\n", p.what, a / b);
    }
    return 0;
}
