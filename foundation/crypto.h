// The Tiger hash, password digests, and the key authentication on the NIST
// P-192 curve: big numbers, field arithmetic, curve points, key pairs,
// challenges and answers.
//
// A player proves who they are with a private key that never leaves their
// machine: the server holds the public key Q = k*G, sends a challenge
// C = c*G for a fresh scalar c, and expects the x coordinate of c*Q; the
// player answers with the x coordinate of k*C, which is the same point.
#pragma once

#include "foundation/tools.h"

// --- Tiger ---------------------------------------------------------------------
// The original Tiger (messages close with the byte 0x01). The digest is the
// state words a, b, c, each stored least significant byte first.
enum { TIGERDIGESTLEN = 24, PASSWORDDIGESTLEN = 48 };

// Tiger's compression function: folds one 64-byte block (eight words) into the state.
void tigercompress(const uint64_t block[8], uint64_t state[3]);
// The digest of len bytes of data (a negative length hashes nothing).
void tigerhash(const void *data, int len, uchar digest[TIGERDIGESTLEN]);
// Writes the digest of text as 48 hex digits (each byte low nibble first) and a NUL;
// false, with out untouched, when size is 48 or less.
bool hashpassword(const char *text, char *out, size_t size);

// --- Big numbers ------------------------------------------------------------------
// An unsigned integer of up to 13 16-bit digits, least significant first,
// always trimmed (count is 0 or digits[count-1] is not 0). Digits at and
// above count carry no meaning.
enum { BIGNUMDIGITS = 13, FIELDDIGITS = 12 };
struct bignum
{
    int count;
    ushort digits[BIGNUMDIGITS];
};

// Reads the run of hex digits at the start of text; zero when there is none or it is over 52 long.
bignum parsebignum(const char *text);
// Appends 4 lower-case hex characters per digit, no terminator; zero appends nothing.
void writebignum(const bignum &n, bytevector &out);

bignum bignumfromint(uint v);
// -1, 0 or 1.
int bignumcompare(const bignum &a, const bignum &b);
// a + b; the sum must fit 13 digits.
void bignumadd(bignum &result, const bignum &a, const bignum &b);
// a - b, for a >= b only.
void bignumsub(bignum &result, const bignum &a, const bignum &b);
// 2a; the result must fit 13 digits.
void bignumshiftleft1(bignum &result, const bignum &a);
// a / 2^k.
void bignumshiftright(bignum &result, const bignum &a, int k);
// Whether bit i is set (false at and above 16 * count).
bool bignumbit(const bignum &a, int i);
int bignumbitlength(const bignum &a);
inline bool bignumiszero(const bignum &a) { return a.count == 0; }
inline bool bignumisone(const bignum &a) { return a.count == 1 && a.digits[0] == 1; }
inline bool bignumisodd(const bignum &a) { return a.count > 0 && (a.digits[0] & 1); }

// --- The P-192 prime field ---------------------------------------------------------
// Operands are field elements (below p = 2^192 - 2^64 - 1) unless said
// otherwise; the result may be one of the operands.
void fieldadd(bignum &result, const bignum &a, const bignum &b);
void fieldsub(bignum &result, const bignum &a, const bignum &b);
void fielddouble(bignum &result, const bignum &a);
void fieldhalve(bignum &result, const bignum &a);
// a * b mod p; operands of up to 12 digits (they need not be below p).
void fieldmul(bignum &result, const bignum &a, const bignum &b);
// 1/a; false, with result untouched, when a is 0.
bool fieldinverse(bignum &result, const bignum &a);
// 0 for 0, 1 for a square, -1 otherwise.
int fieldlegendre(const bignum &a);
// A square root of a; false, with result untouched, when there is none.
bool fieldsqrt(bignum &result, const bignum &a);

// --- Curve points ---------------------------------------------------------------
// A point of y^2 = x^3 - 3x + b in Jacobian coordinates: (X/Z^2, Y/Z^3).
// Z = 0 is the point at infinity; Z = 1 is affine form.
struct curvepoint
{
    bignum x, y, z;
};

extern bignum curveprime, curveb;
extern curvepoint curvebase, pointatinfinity;

// Builds the four curve constants; runs among the static initialisers.
void initcurve();

void pointdouble(curvepoint &p);
// p += addend.
void pointadd(curvepoint &p, const curvepoint &addend);
// k * p, not yet in affine form. The scalar is not reduced by the group order.
curvepoint pointmul(const curvepoint &p, const bignum &k);
// Brings the point into affine form (the point at infinity stays as it is).
void pointnormalize(curvepoint &p);
// Whether an affine point lies on the curve (false for the point at infinity and for coordinates not below p).
bool pointoncurve(const curvepoint &p);
// Reads the compressed text form ('-' for odd y, anything else even, then x in hex)
// into affine form. False when the text names no curve point: x not below p
// (the point is then the point at infinity) or x^3 - 3x + b with no root (y is then 0).
bool parsepoint(const char *text, curvepoint &p);
// Appends the compressed text form of an affine point and a NUL.
void writepoint(const curvepoint &p, bytevector &out);

// --- Key pairs, challenges and answers --------------------------------------------------
// Texts are appended to the caller's vector and end with a NUL that counts in its length.

// The private key (hex) and public key (compressed point) made from a secret text.
void makekeypair(const char *secret, bytevector &privkey, bytevector &pubkey);
// A new point on the heap; null when the text names no point of the curve.
curvepoint *parsepublickey(const char *text);
void freeauthkey(curvepoint *key);
// Appends the challenge made from the seed bytes for a public key and returns
// the expected answer on the heap; null, with nothing appended, when the key
// is not an affine point of the curve.
bignum *makechallenge(const curvepoint &pubkey, const void *seed, int seedlen, bytevector &challenge);
// Appends the answer to a challenge; false, with nothing appended, when the
// challenge names no point of the curve.
bool signchallenge(const char *privkey, const char *challenge, bytevector &answer);
// Whether the answer text holds the expected number; compares in constant time.
bool verifyanswer(const char *answer, const bignum &expected);
void freeauthanswer(bignum *answer);
