// Conversions between the two forms of a bone transform.
#include "engine/model/skelmath.h"

// Recovers the component of the turn that the branch can take by square root, then gets the other
// three by dividing by it. For a rotation r is at least 1 in each branch, so that division stays
// well conditioned.
dualquaternion fromaffinematrix(const affinematrix &m)
{
    const vec4 &a = m.a, &b = m.b, &c = m.c;
    float trace = a.x + b.y + c.z;
    quaternion q;
    // Strict tests in this order: which branch runs decides the sign.
    if(trace > 0)
    {
        // For a rotation, r is 2w and s is 1/(4w). A quarter turn about z has trace 1, giving z =
        // w = 0.7071.
        float r = sqrtf(trace + 1), s = 0.5f / r;
        q = quaternion((c.y - b.z) * s, (a.z - c.x) * s, (b.x - a.y) * s, 0.5f * r);
    }
    else if(a.x > b.y && a.x > c.z)
    {
        float r = sqrtf(a.x + 1 - b.y - c.z), s = 0.5f / r;
        q = quaternion(0.5f * r, (b.x + a.y) * s, (a.z + c.x) * s, (c.y - b.z) * s);
    }
    else if(b.y > c.z)
    {
        float r = sqrtf(b.y + 1 - a.x - c.z), s = 0.5f / r;
        q = quaternion((b.x + a.y) * s, 0.5f * r, (c.y + b.z) * s, (a.z - c.x) * s);
    }
    else
    {
        float r = sqrtf(c.z + 1 - a.x - b.y), s = 0.5f / r;
        q = quaternion((a.z + c.x) * s, (c.y + b.z) * s, 0.5f * r, (b.x - a.y) * s);
    }
    // The dual part is built from q, so it takes the same sign.
    return dualquaternion(q, m.translation());
}

affinematrix fromdualquaternion(const dualquaternion &d)
{
    float x = d.real.x, y = d.real.y, z = d.real.z, w = d.real.w;
    float dx = d.dual.x, dy = d.dual.y, dz = d.dual.z, dw = d.dual.w;
    // Cancels any common scale of both parts; the real part must not be zero.
    float n = 1 / (x * x + y * y + z * z + w * w);
    float xx = x * x * n, yy = y * y * n, zz = z * z * n, ww = w * w * n;
    float xy = 2 * x * y * n, xz = 2 * x * z * n, yz = 2 * y * z * n;
    float xw = 2 * x * w * n, yw = 2 * y * w * n, zw = 2 * z * w * n;
    // The last column is the vector part of 2 dual real*, times n: real (0, 0, 0, 2) with dual (1,
    // 0, 0, 0) moves x by 1.
    return affinematrix(vec4(xx + ww - yy - zz, xy - zw, xz + yw, 2 * n * (w * dx - x * dw + y * dz - z * dy)),
                        vec4(xy + zw, yy + ww - xx - zz, yz - xw, 2 * n * (w * dy - y * dw + z * dx - x * dz)),
                        vec4(xz - yw, yz + xw, zz + ww - xx - yy, 2 * n * (w * dz - z * dw + x * dy - y * dx)));
}
