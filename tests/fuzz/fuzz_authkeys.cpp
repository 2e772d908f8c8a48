// The texts of the key authentication that come from outside: public keys
// (from a server's key list or a peer), challenges (from a server), answers
// (from a client) and private keys (from a config file). The input holds up
// to three texts separated by newlines.
#include "fuzzhelpers.h"
#include "foundation/crypto.h"

#include <string>

static bool samebignum(const bignum &a, const bignum &b)
{
    return a.count == b.count && !memcmp(a.digits, b.digits, sizeof(ushort) * size_t(a.count));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string texts[3];
    splittexts(data, size, texts);
    const char *first = texts[0].c_str(), *second = texts[1].c_str(), *third = texts[2].c_str();

    // Numbers: what is written reads back the same.
    for(const std::string &t : texts)
    {
        bignum n = parsebignum(t.c_str());
        FUZZCHECK(n.count >= 0 && n.count <= BIGNUMDIGITS && (!n.count || n.digits[n.count - 1]));
        bytevector hex;
        writebignum(n, hex);
        hex.add('\0');
        FUZZCHECK(samebignum(parsebignum(reinterpret_cast<char *>(hex.data)), n));
    }

    // A public key that parses is a point of the curve and gets a challenge;
    // any private key text may try to answer it.
    if(curvepoint *key = parsepublickey(first))
    {
        FUZZCHECK(pointoncurve(*key));
        bytevector challenge;
        bignum *expected = makechallenge(*key, second, int(texts[1].size()), challenge);
        FUZZCHECK(expected && challenge.length() > 0 && challenge.data[challenge.length() - 1] == '\0');
        bytevector answer;
        if(signchallenge(third, reinterpret_cast<char *>(challenge.data), answer))
            verifyanswer(reinterpret_cast<char *>(answer.data), *expected);
        verifyanswer(second, *expected);
        freeauthanswer(expected);
        freeauthkey(key);
    }

    // Any challenge text: refused with nothing written, or answered.
    bytevector answer;
    if(!signchallenge(third, second, answer)) FUZZCHECK(answer.length() == 0);
    else FUZZCHECK(answer.length() > 0 && answer.data[answer.length() - 1] == '\0');

    // The whole exchange, with keys made from the third text.
    if(!texts[2].empty())
    {
        bytevector priv, pub, challenge, reply;
        makekeypair(third, priv, pub);
        curvepoint *key = parsepublickey(reinterpret_cast<char *>(pub.data));
        FUZZCHECK(key);
        bignum *expected = makechallenge(*key, first, int(texts[0].size()), challenge);
        FUZZCHECK(expected);
        FUZZCHECK(signchallenge(reinterpret_cast<char *>(priv.data), reinterpret_cast<char *>(challenge.data), reply));
        FUZZCHECK(verifyanswer(reinterpret_cast<char *>(reply.data), *expected));
        freeauthanswer(expected);
        freeauthkey(key);
    }
    return 0;
}
