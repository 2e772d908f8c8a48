// Geometry helpers: the sine table, matrix inversion and the ray tests.
#include "foundation/geom.h"

sincospair sincostable[721];

// Fill the table from the angle within its quadrant so that the multiples of
// 90 degrees come out exactly 0 and +-1 rather than as rounding noise.
static void initsincostable()
{
    for(int d = 0; d <= 360; d++)
    {
        int quadrant = (d / 90) % 4, r = d % 90;
        double rad = r * (3.14159265358979323846 / 180.0);
        double c = r ? cos(rad) : 1.0, s = r ? sin(rad) : 0.0, rc = c, rs = s;
        switch(quadrant)
        {
            case 1: rc = -s; rs = c; break;
            case 2: rc = -c; rs = -s; break;
            case 3: rc = s; rs = -c; break;
        }
        sincostable[d].cosine = float(rc);
        sincostable[d].sine = float(rs);
    }
    for(int d = 361; d <= 720; d++) sincostable[d] = sincostable[d - 360];
}

// Runs ahead of the ordinary static initialisers of every other file, which
// may already read the table.
struct sincostableinit { sincostableinit() { initsincostable(); } };
static sincostableinit sincostableinitializer __attribute__((init_priority(101)));

vec3 vec3::orthogonal() const
{
    int i = fabsf(x) > fabsf(y) ? (fabsf(x) > fabsf(z) ? 0 : 2) : (fabsf(y) > fabsf(z) ? 1 : 2);
    vec3 v;
    v[i] = (*this)[(i + 1) % 3];
    v[(i + 1) % 3] = -(*this)[i];
    v[(i + 2) % 3] = 0;
    return v;
}

vec3 vec3::rotated(float c, float s, const vec3 &axis) const
{
    // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos)
    return *this * c + axis.cross(*this) * s + axis * (axis.dot(*this) * (1 - c));
}

matrix4 matrix4::operator*(const matrix4 &o) const
{
    return matrix4(transform(o.a), transform(o.b), transform(o.c), transform(o.d));
}

// Determinant of the 3x3 minor of m that leaves out row skiprow and column skipcol.
static float minor3(const float m[4][4], int skiprow, int skipcol)
{
    int r[3], c[3];
    for(int i = 0, n = 0; i < 4; i++) if(i != skiprow) r[n++] = i;
    for(int i = 0, n = 0; i < 4; i++) if(i != skipcol) c[n++] = i;
    return m[r[0]][c[0]] * (m[r[1]][c[1]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[1]])
         - m[r[0]][c[1]] * (m[r[1]][c[0]] * m[r[2]][c[2]] - m[r[1]][c[2]] * m[r[2]][c[0]])
         + m[r[0]][c[2]] * (m[r[1]][c[0]] * m[r[2]][c[1]] - m[r[1]][c[1]] * m[r[2]][c[0]]);
}

static void torows(const matrix4 &src, float m[4][4])
{
    for(int row = 0; row < 4; row++) for(int col = 0; col < 4; col++) m[row][col] = src.at(row, col);
}

void matrixadjoint(matrix4 &dst, const matrix4 &src)
{
    float m[4][4];
    torows(src, m); // every source element is read before dst is touched
    for(int row = 0; row < 4; row++) for(int col = 0; col < 4; col++)
    {
        // adj[row][col] = cofactor[col][row]
        float cof = minor3(m, col, row);
        dst.at(row, col) = ((row + col) & 1) ? -cof : cof;
    }
}

float matrixdeterminant(const matrix4 &src)
{
    float m[4][4];
    torows(src, m);
    float det = 0;
    for(int col = 0; col < 4; col++)
    {
        float cof = minor3(m, 0, col);
        det += m[0][col] * ((col & 1) ? -cof : cof);
    }
    return det;
}

bool matrixinvert(matrix4 &dst, const matrix4 &src, float mindet)
{
    float m00 = src.at(0, 0), m01 = src.at(0, 1), m02 = src.at(0, 2), m03 = src.at(0, 3);
    matrixadjoint(dst, src);
    // Expansion along the first row, with the cofactors the adjugate holds in its first column.
    float det = m00 * dst.at(0, 0) + m01 * dst.at(1, 0) + m02 * dst.at(2, 0) + m03 * dst.at(3, 0);
    if(fabsf(det) < mindet) return false;
    float inv = 1.0f / det;
    for(int i = 0; i < 16; i++) dst.data()[i] *= inv;
    return true;
}

bool rayspherehit(const vec3 &centre, float radius, const vec3 &origin, const vec3 &dir, float &dist)
{
    vec3 v = centre - origin;
    float b = v.dot(dir), c = radius * radius - v.squaredlen();
    if(c < 0 && b < 0) return false;
    float d = b * b + c;
    if(d < 0) return false;
    dist = b - sqrtf(d);
    return true;
}

bool rayboxhit(const vec3 &corner, const vec3 &size, const vec3 &origin, const vec3 &dir, float &dist, int &face)
{
    for(int axis = 0; axis < 3; axis++)
    {
        if(dir[axis] == 0) continue;
        float t = ((dir[axis] < 0 ? size[axis] : 0) + corner[axis] - origin[axis]) / dir[axis];
        int o1 = (axis + 1) % 3, o2 = (axis + 2) % 3;
        float p1 = origin[o1] + dir[o1] * t, p2 = origin[o2] + dir[o2] * t;
        if(p1 < corner[o1] || p1 > corner[o1] + size[o1] || p2 < corner[o2] || p2 > corner[o2] + size[o2]) continue;
        dist = t;
        face = 2 * axis + (dir[axis] < 0 ? 1 : 0);
        return true;
    }
    return false;
}

bool linecylinderhit(const vec3 &start, const vec3 &end, const vec3 &p, const vec3 &q, float radius, float &t)
{
    vec3 d = q - p, m = start - p, n = end - start;
    float md = m.dot(d), nd = n.dot(d), dd = d.dot(d);
    if(md < 0 && md + nd < 0) return false;
    if(md > dd && md + nd > dd) return false;
    float nn = n.dot(n), mn = m.dot(n), a = dd * nn - nd * nd, k = m.dot(m) - radius * radius, c = dd * k - md * md;
    if(fabsf(a) < 0.005f)
    {
        // The segment runs along the axis: only the caps can be met first.
        if(c > 0) return false;
        if(md < 0) t = -mn / nn;
        else if(md > dd) t = (nd - mn) / nn;
        else t = 0;
        return true;
    }
    float tt = 0;
    if(c > 0)
    {
        float b = dd * mn - nd * md, disc = b * b - a * c;
        if(disc < 0) return false;
        tt = (-b - sqrtf(disc)) / a;
    }
    t = tt;
    if(md + tt * nd < 0)
    {
        if(nd <= 0) return false;
        tt = -md / nd;
        t = tt;
        if(k + tt * (2 * mn + tt * nn) > 0) return false;
    }
    else if(md + tt * nd > dd)
    {
        if(nd >= 0) return false;
        tt = (dd - md) / nd;
        t = tt;
        if(k + dd - 2 * md + tt * (2 * (mn - nd) + tt * nn) > 0) return false;
    }
    return tt >= 0 && tt <= 1;
}
