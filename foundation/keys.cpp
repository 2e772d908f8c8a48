// Key pairs, challenges and answers of the key authentication. The client
// makes key pairs and answers challenges; the server reads public keys,
// makes challenges and checks answers. The texts: a private key and an
// answer are plain hexadecimal numbers, a public key and a challenge are
// points in compressed text form (see curve.cpp).
#include "foundation/crypto.h"

// The digest read as one 192-bit number, least significant byte first.
static bignum scalarfromdigest(const uchar digest[TIGERDIGESTLEN])
{
    bignum k;
    for(int i = 0; i < FIELDDIGITS; i++) k.digits[i] = ushort(digest[2 * i] | (digest[2 * i + 1] << 8));
    k.count = FIELDDIGITS;
    while(k.count > 0 && !k.digits[k.count - 1]) k.count--;
    return k;
}

void makekeypair(const char *secret, bytevector &privkey, bytevector &pubkey)
{
    uchar digest[TIGERDIGESTLEN];
    tigerhash(secret, int(strlen(secret)), digest);
    bignum k = scalarfromdigest(digest);
    writebignum(k, privkey);
    privkey.add('\0');
    curvepoint q = pointmul(curvebase, k);
    pointnormalize(q);
    writepoint(q, pubkey);
}

curvepoint *parsepublickey(const char *text)
{
    curvepoint p;
    if(!parsepoint(text, p)) return nullptr;
    return new curvepoint(p);
}

void freeauthkey(curvepoint *key)
{
    delete key;
}

bignum *makechallenge(const curvepoint &pubkey, const void *seed, int seedlen, bytevector &challenge)
{
    // A key that is not on the curve would let its holder steer the
    // expected answer into a small subgroup; it gets no challenge.
    if(!pointoncurve(pubkey)) return nullptr;
    uchar digest[TIGERDIGESTLEN];
    tigerhash(seed, seedlen, digest);
    bignum c = scalarfromdigest(digest);
    curvepoint expected = pointmul(pubkey, c);
    pointnormalize(expected);
    curvepoint point = pointmul(curvebase, c);
    pointnormalize(point);
    writepoint(point, challenge);
    return new bignum(expected.x);
}

bool signchallenge(const char *privkey, const char *challenge, bytevector &answer)
{
    bignum k = parsebignum(privkey);
    curvepoint c;
    // Multiplying a point off the curve by our key would leak the key to
    // whoever chose the point.
    if(!parsepoint(challenge, c)) return false;
    curvepoint r = pointmul(c, k);
    pointnormalize(r);
    writebignum(r.x, answer);
    answer.add('\0');
    return true;
}

bool verifyanswer(const char *answer, const bignum &expected)
{
    bignum a = parsebignum(answer);
    // Every digit is looked at whatever the answer holds, so the time taken
    // says nothing about how close a guess came.
    uint diff = uint(a.count ^ expected.count);
    for(int i = 0; i < BIGNUMDIGITS; i++)
    {
        uint x = i < a.count ? a.digits[i] : 0, y = i < expected.count ? expected.digits[i] : 0;
        diff |= x ^ y;
    }
    return diff == 0;
}

void freeauthanswer(bignum *answer)
{
    delete answer;
}
