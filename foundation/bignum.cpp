// Big numbers of up to 13 16-bit digits and the arithmetic of the P-192
// prime field p = 2^192 - 2^64 - 1. Every value has a fixed size and lives on
// the stack: products are reduced by adding shifted chunks (the prime's
// special form makes division unnecessary), inverses come from the binary
// extended Euclidean algorithm and square roots from one power, since
// p = 3 mod 4.
#include "foundation/crypto.h"

bignum curveprime, curveb;
curvepoint curvebase, pointatinfinity;

static inline void trim(bignum &n)
{
    while(n.count > 0 && !n.digits[n.count - 1]) n.count--;
}

static inline int hexvalue(uchar c)
{
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'a' && c <= 'f') return c - 'a' + 10;
    if(c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bignum parsebignum(const char *text)
{
    bignum n;
    n.count = 0;
    const uchar *s = (const uchar *)text;
    int run = 0;
    while(hexvalue(s[run]) >= 0) run++;
    int need = (run + 3) / 4;
    if(need > BIGNUMDIGITS) return n; // too long to be any number of ours: zero
    memset(n.digits, 0, sizeof(ushort) * need);
    for(int k = 0; k < run; k++) n.digits[k / 4] |= ushort(hexvalue(s[run - 1 - k]) << (4 * (k % 4)));
    n.count = need;
    trim(n);
    return n;
}

void writebignum(const bignum &n, bytevector &out)
{
    static const char hexdigits[] = "0123456789abcdef";
    uchar *dst = out.pad(4 * n.count);
    for(int i = n.count - 1; i >= 0; i--)
    {
        uint d = n.digits[i];
        *dst++ = hexdigits[(d >> 12) & 0xF];
        *dst++ = hexdigits[(d >> 8) & 0xF];
        *dst++ = hexdigits[(d >> 4) & 0xF];
        *dst++ = hexdigits[d & 0xF];
    }
}

bignum bignumfromint(uint v)
{
    bignum n;
    n.digits[0] = ushort(v);
    n.digits[1] = ushort(v >> 16);
    n.count = 2;
    trim(n);
    return n;
}

int bignumcompare(const bignum &a, const bignum &b)
{
    if(a.count != b.count) return a.count > b.count ? 1 : -1;
    for(int i = a.count - 1; i >= 0; i--) if(a.digits[i] != b.digits[i]) return a.digits[i] > b.digits[i] ? 1 : -1;
    return 0;
}

void bignumadd(bignum &result, const bignum &a, const bignum &b)
{
    // The shorter operand first, so the loop reads only meaningful digits.
    const bignum &lo = a.count <= b.count ? a : b, &hi = a.count <= b.count ? b : a;
    int locount = lo.count, hicount = hi.count;
    uint carry = 0;
    int i = 0;
    for(; i < locount; i++)
    {
        uint sum = uint(lo.digits[i]) + hi.digits[i] + carry;
        result.digits[i] = ushort(sum);
        carry = sum >> 16;
    }
    for(; i < hicount; i++)
    {
        uint sum = uint(hi.digits[i]) + carry;
        result.digits[i] = ushort(sum);
        carry = sum >> 16;
    }
    if(carry && i < BIGNUMDIGITS) result.digits[i++] = ushort(carry);
    result.count = i;
    trim(result);
}

void bignumsub(bignum &result, const bignum &a, const bignum &b)
{
    int acount = a.count, bcount = b.count;
    int borrow = 0;
    int i = 0;
    for(; i < bcount; i++)
    {
        int d = int(a.digits[i]) - int(b.digits[i]) - borrow;
        borrow = d < 0;
        result.digits[i] = ushort(d);
    }
    for(; i < acount; i++)
    {
        int d = int(a.digits[i]) - borrow;
        borrow = d < 0;
        result.digits[i] = ushort(d);
    }
    result.count = acount;
    trim(result);
}

void bignumshiftleft1(bignum &result, const bignum &a)
{
    int count = a.count;
    uint carry = 0;
    for(int i = 0; i < count; i++)
    {
        uint d = a.digits[i];
        result.digits[i] = ushort((d << 1) | carry);
        carry = d >> 15;
    }
    if(carry && count < BIGNUMDIGITS) result.digits[count++] = 1;
    result.count = count;
}

void bignumshiftright(bignum &result, const bignum &a, int k)
{
    int skip = k / 16, bits = k % 16, count = a.count - skip;
    if(k < 0 || count <= 0) { result.count = 0; return; }
    for(int i = 0; i < count; i++)
    {
        uint d = a.digits[i + skip] >> bits;
        if(bits && i + skip + 1 < a.count) d |= uint(a.digits[i + skip + 1]) << (16 - bits);
        result.digits[i] = ushort(d);
    }
    result.count = count;
    trim(result);
}

bool bignumbit(const bignum &a, int i)
{
    if(i < 0 || i >= 16 * a.count) return false;
    return (a.digits[i / 16] >> (i % 16)) & 1;
}

int bignumbitlength(const bignum &a)
{
    if(!a.count) return 0;
    return 16 * a.count - (__builtin_clz(uint(a.digits[a.count - 1])) - 16);
}

// --- Field arithmetic ------------------------------------------------------------

static inline void reduceonce(bignum &n)
{
    if(bignumcompare(n, curveprime) >= 0) bignumsub(n, n, curveprime);
}

void fieldadd(bignum &result, const bignum &a, const bignum &b)
{
    bignumadd(result, a, b);
    reduceonce(result);
}

void fieldsub(bignum &result, const bignum &a, const bignum &b)
{
    if(bignumcompare(a, b) >= 0) { bignumsub(result, a, b); return; }
    bignum t;
    bignumadd(t, a, curveprime);
    bignumsub(result, t, b);
}

void fielddouble(bignum &result, const bignum &a)
{
    bignumshiftleft1(result, a);
    reduceonce(result);
}

void fieldhalve(bignum &result, const bignum &a)
{
    if(bignumisodd(a))
    {
        bignum t;
        bignumadd(t, a, curveprime);
        bignumshiftright(result, t, 1);
    }
    else bignumshiftright(result, a, 1);
}

// A number of up to 12 digits as three 64-bit chunks, least significant first.
static inline void tochunks(const bignum &a, uint64_t w[3])
{
    w[0] = w[1] = w[2] = 0;
    int count = a.count < FIELDDIGITS ? a.count : FIELDDIGITS;
    for(int i = 0; i < count; i++) w[i / 4] |= uint64_t(a.digits[i]) << (16 * (i % 4));
}

static inline void fromchunks(bignum &r, const uint64_t w[3])
{
    for(int i = 0; i < FIELDDIGITS; i++) r.digits[i] = ushort(w[i / 4] >> (16 * (i % 4)));
    r.count = FIELDDIGITS;
    trim(r);
}

// Schoolbook multiplication and the fast reduction modulo p of FIPS 186-2,
// worked on 64-bit chunks: the chunks are what the reduction folds, and the
// 64x64-bit products cost a ninth of the digit products of 16-bit digits.
// This is the hot spot of every key operation.
void fieldmul(bignum &result, const bignum &a, const bignum &b)
{
    typedef unsigned __int128 uint128;
    if(!a.count || !b.count) { result.count = 0; return; }
    uint64_t x[3], y[3], c[6] = { 0, 0, 0, 0, 0, 0 };
    tochunks(a, x);
    tochunks(b, y);
    for(int i = 0; i < 3; i++)
    {
        uint64_t carry = 0;
        for(int j = 0; j < 3; j++)
        {
            uint128 t = uint128(x[i]) * y[j] + c[i + j] + carry;
            c[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        c[i + 3] = carry;
    }

    // 2^192 = 2^64 + 1 (mod p), so c3 folds into (c3, c3), c4 into
    // (c4, c4, 0) and c5 into (c5, c5, c5); what carries out above 2^192
    // (at most 3) folds the same way once more.
    uint64_t r[3];
    uint128 acc = uint128(c[0]) + c[3] + c[5];
    r[0] = uint64_t(acc);
    acc = (acc >> 64) + c[1] + c[3] + c[4] + c[5];
    r[1] = uint64_t(acc);
    acc = (acc >> 64) + c[2] + c[4] + c[5];
    r[2] = uint64_t(acc);
    uint64_t top = uint64_t(acc >> 64);
    while(top)
    {
        acc = uint128(r[0]) + top;
        r[0] = uint64_t(acc);
        acc = (acc >> 64) + r[1] + top;
        r[1] = uint64_t(acc);
        acc = (acc >> 64) + r[2];
        r[2] = uint64_t(acc);
        top = uint64_t(acc >> 64);
    }
    // Now below 2^192 < 2p: subtract p once when needed, as adding 2^64 + 1 and dropping 2^192.
    const uint64_t ones = ~uint64_t(0);
    if(r[2] == ones && (r[1] == ones || (r[1] == ones - 1 && r[0] == ones)))
    {
        acc = uint128(r[0]) + 1;
        r[0] = uint64_t(acc);
        acc = (acc >> 64) + r[1] + 1;
        r[1] = uint64_t(acc);
        r[2] += uint64_t(acc >> 64);
    }
    fromchunks(result, r);
}

bool fieldinverse(bignum &result, const bignum &a)
{
    if(!a.count) return false;
    bignum u = a, v = curveprime, x1 = bignumfromint(1), x2 = bignumfromint(0);
    while(u.count)
    {
        while(!bignumisodd(u))
        {
            bignumshiftright(u, u, 1);
            fieldhalve(x1, x1);
        }
        while(!bignumisodd(v))
        {
            bignumshiftright(v, v, 1);
            fieldhalve(x2, x2);
        }
        if(bignumcompare(u, v) >= 0)
        {
            bignumsub(u, u, v);
            fieldsub(x1, x1, x2);
        }
        else
        {
            bignumsub(v, v, u);
            fieldsub(x2, x2, x1);
        }
    }
    reduceonce(x2);
    result = x2;
    return true;
}

// base^exponent, scanning the exponent's bits from the bottom.
static bignum fieldpower(bignum base, const bignum &exponent)
{
    bignum result = bignumbit(exponent, 0) ? base : bignumfromint(1);
    int bits = bignumbitlength(exponent);
    for(int i = 1; i < bits; i++)
    {
        fieldmul(base, base, base);
        if(bignumbit(exponent, i)) fieldmul(result, result, base);
    }
    return result;
}

int fieldlegendre(const bignum &a)
{
    static const bignum exponent = [] {
        bignum e;
        bignumsub(e, curveprime, bignumfromint(1));
        bignumshiftright(e, e, 1);
        return e;
    }();
    bignum r = fieldpower(a, exponent);
    if(!r.count) return 0;
    return r.count == 1 ? 1 : -1;
}

bool fieldsqrt(bignum &result, const bignum &a)
{
    static const bignum exponent = [] {
        bignum e;
        bignumadd(e, curveprime, bignumfromint(1));
        bignumshiftright(e, e, 2);
        return e;
    }();
    if(!a.count) { result.count = 0; return true; }
    int symbol = fieldlegendre(a);
    if(symbol < 0) return false;
    if(!symbol) { result.count = 0; return true; }
    result = fieldpower(a, exponent);
    return true;
}

void initcurve()
{
    // The NIST P-192 domain parameters (FIPS 186-2).
    curveprime = parsebignum("fffffffffffffffffffffffffffffffeffffffffffffffff");
    curveb = parsebignum("64210519e59c80e70fa7e9ab72243049feb8deecc146b9b1");
    curvebase.x = parsebignum("188da80eb03090f67cbf20eb43a18800f4ff0afd82ff1012");
    curvebase.y = parsebignum("07192b95ffc8da78631011ed6b24cdd573f977a11e794811");
    curvebase.z = bignumfromint(1);
    pointatinfinity.x = bignumfromint(1);
    pointatinfinity.y = bignumfromint(1);
    pointatinfinity.z = bignumfromint(0);
}

static struct curveinitialiser { curveinitialiser() { initcurve(); } } curveinitialiserinstance;
