// Points of the P-192 curve y^2 = x^3 - 3x + b in Jacobian coordinates, so
// that additions and doublings need no inverse; one inverse in
// pointnormalize brings a result back to affine form. Public keys and
// challenges travel in compressed text form: a sign character for the
// parity of y ('-' odd, '+' even), then x in hexadecimal.
#include "foundation/crypto.h"

// The doubling of IEEE 1363 in its form for a = -3, which spares the
// multiplication by the curve's coefficient a.
void pointdouble(curvepoint &p)
{
    if(!p.z.count) return;
    if(!p.y.count) { p = pointatinfinity; return; }
    bignum t, m, s, bigs;
    fieldmul(t, p.z, p.z);
    fieldsub(m, p.x, t);
    fieldadd(t, p.x, t);
    fieldmul(m, m, t);
    fielddouble(t, m);
    fieldadd(m, m, t); // m = 3(X - Z^2)(X + Z^2)

    fieldmul(t, p.y, p.z);
    fielddouble(p.z, t);

    fieldmul(s, p.y, p.y);
    fielddouble(s, s); // s = 2Y^2
    fielddouble(t, p.x);
    fieldmul(bigs, t, s); // S = 4XY^2

    fieldmul(p.x, m, m);
    fieldsub(p.x, p.x, bigs);
    fieldsub(p.x, p.x, bigs);

    fieldmul(s, s, s);
    fielddouble(s, s); // T = 8Y^4

    fieldsub(t, bigs, p.x);
    fieldmul(p.y, m, t);
    fieldsub(p.y, p.y, s);
}

// The addition of IEEE 1363. The accumulating point takes the general path;
// an affine addend (Z = 1, as every point of ours that comes from text or
// is the base) skips three multiplications.
void pointadd(curvepoint &p, const curvepoint &addend)
{
    if(!addend.z.count) return;
    if(!p.z.count) { p = addend; return; }
    bool affine = bignumisone(addend.z);
    bignum t, u1, u2, s1, s2;
    fieldmul(t, p.z, p.z);
    fieldmul(s2, addend.y, t);
    fieldmul(s2, s2, p.z);
    fieldmul(u2, addend.x, t);
    if(affine)
    {
        u1 = p.x;
        s1 = p.y;
    }
    else
    {
        fieldmul(t, addend.z, addend.z);
        fieldmul(s1, p.y, t);
        fieldmul(s1, s1, addend.z);
        fieldmul(u1, p.x, t);
    }

    bignum w, r, sumu, sums;
    fieldsub(w, u1, u2);
    fieldsub(r, s1, s2);
    fieldadd(sumu, u1, u2);
    fieldadd(sums, s1, s2);
    if(!w.count)
    {
        if(r.count) p = pointatinfinity; // opposite points
        else pointdouble(p);
        return;
    }

    if(!affine) fieldmul(p.z, p.z, addend.z);
    fieldmul(p.z, p.z, w);

    bignum w2, w3, tw2, v;
    fieldmul(w2, w, w);
    fieldmul(w3, w2, w);
    fieldmul(tw2, sumu, w2);
    fieldmul(p.x, r, r);
    fieldsub(p.x, p.x, tw2); // X = R^2 - T W^2

    fieldsub(v, tw2, p.x);
    fieldsub(v, v, p.x); // V = T W^2 - 2X

    fieldmul(v, v, r);
    fieldmul(t, sums, w3);
    fieldsub(v, v, t);
    fieldhalve(p.y, v); // Y = (V R - M W^3) / 2
}

curvepoint pointmul(const curvepoint &p, const bignum &k)
{
    curvepoint result = pointatinfinity;
    for(int i = bignumbitlength(k) - 1; i >= 0; i--)
    {
        pointdouble(result);
        if(bignumbit(k, i)) pointadd(result, p);
    }
    return result;
}

void pointnormalize(curvepoint &p)
{
    if(!p.z.count || bignumisone(p.z)) return;
    bignum zinv, t;
    fieldinverse(zinv, p.z);
    fieldmul(t, zinv, zinv);
    fieldmul(p.x, p.x, t);
    fieldmul(p.y, p.y, t);
    fieldmul(p.y, p.y, zinv);
    p.z = bignumfromint(1);
}

// x^3 - 3x + b.
static void curverhs(bignum &result, const bignum &x)
{
    bignum t, u;
    fielddouble(t, x);
    fieldadd(t, t, x);
    fieldmul(u, x, x);
    fieldmul(u, u, x);
    fieldsub(u, u, t);
    fieldadd(result, u, curveb);
}

bool pointoncurve(const curvepoint &p)
{
    if(!bignumisone(p.z)) return false;
    if(bignumcompare(p.x, curveprime) >= 0 || bignumcompare(p.y, curveprime) >= 0) return false;
    bignum lhs, rhs;
    fieldmul(lhs, p.y, p.y);
    curverhs(rhs, p.x);
    return !bignumcompare(lhs, rhs);
}

bool parsepoint(const char *text, curvepoint &p)
{
    bool odd = text[0] == '-';
    p.x = parsebignum(text[0] ? text + 1 : text);
    // An x of 49 to 52 digits is no field element; it names no point.
    if(bignumcompare(p.x, curveprime) >= 0) { p = pointatinfinity; return false; }
    p.z = bignumfromint(1);
    bignum ysquared;
    curverhs(ysquared, p.x);
    if(!fieldsqrt(p.y, ysquared))
    {
        p.y.count = 0;
        return false;
    }
    // A root of zero has no partner (and the curve has no such point anyway).
    if(p.y.count && bignumisodd(p.y) != odd) bignumsub(p.y, curveprime, p.y);
    return true;
}

void writepoint(const curvepoint &p, bytevector &out)
{
    out.add(bignumisodd(p.y) ? '-' : '+');
    writebignum(p.x, out);
    out.add('\0');
}
