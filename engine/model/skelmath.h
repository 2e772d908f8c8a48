// The bone transforms of skeletal models: rotations as quaternions, and rigid
// transforms either as unit dual quaternions (blended linearly, then
// renormalised) or as 3x4 affine matrices (blended linearly as they are).
// All plain values in 32-bit floats; nothing allocates. The skinning shaders
// read the components in the order the records declare them.
#pragma once

#include "foundation/geom.h"

// x, y, z the vector part, w the scalar part; a unit quaternion q turns v
// into q (v, 0) q*.
struct quaternion
{
    float x, y, z, w;

    quaternion() : x(0), y(0), z(0), w(1) {}
    quaternion(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    vec3 vector() const { return vec3(x, y, z); }
    float dot(const quaternion &o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    quaternion operator*(float k) const { return quaternion(x * k, y * k, z * k, w * k); }
    quaternion operator+(const quaternion &o) const { return quaternion(x + o.x, y + o.y, z + o.z, w + o.w); }
    quaternion operator-(const quaternion &o) const { return quaternion(x - o.x, y - o.y, z - o.z, w - o.w); }
    quaternion operator-() const { return quaternion(-x, -y, -z, -w); }
    bool operator==(const quaternion &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    // The Hamilton product this (x) o.
    quaternion operator*(const quaternion &o) const
    {
        return quaternion(w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
                          w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z);
    }
    quaternion conjugate() const { return quaternion(-x, -y, -z, w); }
    // Exact for unit quaternions; nothing is normalised.
    vec3 rotate(const vec3 &v) const
    {
        vec3 u = vector();
        return v + u.cross(u.cross(v) + v * w) * 2;
    }
};

// A rigid transform: real turns, dual = 1/2 (t, 0) real carries the
// translation t applied after the turn.
struct dualquaternion
{
    quaternion real, dual;

    // The identity.
    dualquaternion() : real(0, 0, 0, 1), dual(0, 0, 0, 0) {}
    dualquaternion(const quaternion &real, const quaternion &dual) : real(real), dual(dual) {}
    // Turn by q, then move by t.
    dualquaternion(const quaternion &q, const vec3 &t)
        : real(q), dual(0.5f * (t.x * q.w + t.y * q.z - t.z * q.y), 0.5f * (-t.x * q.z + t.y * q.w + t.z * q.x),
                        0.5f * (t.x * q.y - t.y * q.x + t.z * q.w), -0.5f * (t.x * q.x + t.y * q.y + t.z * q.z))
    {
    }

    dualquaternion operator*(float k) const { return dualquaternion(real * k, dual * k); }
    // this = this (x) o: o applies first.
    dualquaternion &mul(const dualquaternion &o)
    {
        quaternion r = real * o.real, d = real * o.dual + dual * o.real;
        real = r;
        dual = d;
        return *this;
    }
    // The inverse of a unit dual quaternion; for a slightly denormalised one
    // the dual part is kept at right angles to the real part.
    dualquaternion &invert()
    {
        real = real.conjugate();
        dual = dual.conjugate();
        float k = 2 * real.dot(dual);
        dual = dual - real * k;
        return *this;
    }
    // Brings this into the hemisphere of o: a dot product of exactly 0 (or
    // not a number) changes nothing.
    void alignhemisphere(const dualquaternion &o)
    {
        if(real.dot(o.real) < 0)
        {
            real = -real;
            dual = -dual;
        }
    }
    // The blending step: o is flipped into this one's hemisphere (as this
    // stands before the addition) and added with weight k.
    void addweighted(const dualquaternion &o, float k)
    {
        if(real.dot(o.real) < 0) k = -k;
        real = real + o.real * k;
        dual = dual + o.dual * k;
    }
    // Scales both parts by the same factor: the real part's inverse length.
    void normalize()
    {
        float s = 1 / sqrtf(real.dot(real));
        real = real * s;
        dual = dual * s;
    }
    // Exact only for unit dual quaternions.
    vec3 transformpoint(const vec3 &p) const
    {
        vec3 u = real.vector(), d = dual.vector();
        return p + u.cross(u.cross(p) + p * real.w + d) * 2 + (d * real.w - u * dual.w) * 2;
    }
    vec3 transformnormal(const vec3 &v) const { return real.rotate(v); }
    bool operator==(const dualquaternion &o) const { return real == o.real && dual == o.dual; }
};

// a (x) b: b applies first.
inline dualquaternion multiply(const dualquaternion &a, const dualquaternion &b)
{
    dualquaternion r(a);
    return r.mul(b);
}

// Rows a, b, c: a point p maps to (a.p + a.w, b.p + b.w, c.p + c.w).
struct affinematrix
{
    vec4 a, b, c;

    // The identity.
    affinematrix() : a(1, 0, 0, 0), b(0, 1, 0, 0), c(0, 0, 1, 0) {}
    affinematrix(const vec4 &a, const vec4 &b, const vec4 &c) : a(a), b(b), c(c) {}
    // The turn of q (not normalised) followed by the move t.
    affinematrix(const quaternion &q, const vec3 &t)
    {
        float x = q.x, y = q.y, z = q.z, w = q.w;
        a = vec4(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), t.x);
        b = vec4(2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), t.y);
        c = vec4(2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), t.z);
    }

    vec3 translation() const { return vec3(a.w, b.w, c.w); }
    vec3 transformpoint(const vec3 &p) const { return vec3(a.dist(p), b.dist(p), c.dist(p)); }
    vec3 transformnormal(const vec3 &v) const { return vec3(a.dot3(v), b.dot3(v), c.dot3(v)); }
    // Every component plus k times o's: no sign test, no renormalising.
    void addweighted(const affinematrix &o, float k)
    {
        a += o.a * k;
        b += o.b * k;
        c += o.c * k;
    }
    affinematrix operator*(float k) const { return affinematrix(a * k, b * k, c * k); }
    bool operator==(const affinematrix &o) const { return a == o.a && b == o.b && c == o.c; }
};

// A x B with the implied bottom row (0, 0, 0, 1): B applies first.
inline affinematrix multiply(const affinematrix &m, const affinematrix &n)
{
    auto row = [&](const vec4 &r) {
        vec4 out = n.a * r.x + n.b * r.y + n.c * r.z;
        out.w += r.w;
        return out;
    };
    return affinematrix(row(m.a), row(m.b), row(m.c));
}

// [R | t] x B, R given by its three columns.
inline affinematrix multiplyframe(const vec3 *columns, const vec3 &t, const affinematrix &m)
{
    const vec3 &r0 = columns[0], &r1 = columns[1], &r2 = columns[2];
    return multiply(affinematrix(vec4(r0.x, r1.x, r2.x, t.x), vec4(r0.y, r1.y, r2.y, t.y), vec4(r0.z, r1.z, r2.z, t.z)),
                    m);
}

// inverse(A) x B for a rigid A: the turn is transposed, not inverted, so a
// scaled or sheared A gives a wrong answer.
inline affinematrix invertmultiply(const affinematrix &m, const affinematrix &n)
{
    vec3 t = m.translation();
    vec4 ra(m.a.x, m.b.x, m.c.x, 0), rb(m.a.y, m.b.y, m.c.y, 0), rc(m.a.z, m.b.z, m.c.z, 0);
    ra.w = -ra.dot3(t);
    rb.w = -rb.dot3(t);
    rc.w = -rc.dot3(t);
    return multiply(affinematrix(ra, rb, rc), n);
}

// The dual quaternion of a rigid matrix (its turn must be orthonormal), by
// the trace method; the sign of the real part is the branch's.
dualquaternion fromaffinematrix(const affinematrix &m);
// The matrix of a dual quaternion that need not be of unit length (a blend):
// both the turn and the move are divided by the real part's squared length.
affinematrix fromdualquaternion(const dualquaternion &d);
