// Small geometry value types, the whole-degree sine table, 4x4 matrix
// inversion and the ray tests that physics, editing and rendering share.
// Angles are in degrees everywhere.
#pragma once

#include <cmath>

static const float PI = 3.14159265358979323846f;
static const float RAD = PI / 180.0f; // degrees to radians

struct ivec3;

// Three floats: positions, directions, float colours.
struct vec3
{
    float x, y, z;

    vec3() : x(0), y(0), z(0) {}
    vec3(float x, float y, float z) : x(x), y(y), z(z) {}
    explicit vec3(const float *v) : x(v[0]), y(v[1]), z(v[2]) {}
    explicit vec3(const ivec3 &v);

    float &operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    float *data() { return &x; }
    const float *data() const { return &x; }

    bool operator==(const vec3 &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const vec3 &o) const { return !(*this == o); }
    bool iszero() const { return x == 0 && y == 0 && z == 0; }

    vec3 operator+(const vec3 &o) const { return vec3(x + o.x, y + o.y, z + o.z); }
    vec3 operator-(const vec3 &o) const { return vec3(x - o.x, y - o.y, z - o.z); }
    vec3 operator*(const vec3 &o) const { return vec3(x * o.x, y * o.y, z * o.z); }
    vec3 operator*(float k) const { return vec3(x * k, y * k, z * k); }
    vec3 operator/(float k) const { return vec3(x / k, y / k, z / k); }
    vec3 operator-() const { return vec3(-x, -y, -z); }
    vec3 &operator+=(const vec3 &o) { x += o.x; y += o.y; z += o.z; return *this; }
    vec3 &operator-=(const vec3 &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    vec3 &operator*=(float k) { x *= k; y *= k; z *= k; return *this; }
    vec3 &operator/=(float k) { x /= k; y /= k; z /= k; return *this; }

    float dot(const vec3 &o) const { return x * o.x + y * o.y + z * o.z; }
    vec3 cross(const vec3 &o) const { return vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    float squaredlen() const { return dot(*this); }
    float magnitude() const { return sqrtf(squaredlen()); }
    float squaredist(const vec3 &o) const { return (*this - o).squaredlen(); }
    float dist(const vec3 &o) const { return sqrtf(squaredist(o)); }
    // Scales to unit length; a zero vector stays zero.
    vec3 &normalize() { float m = magnitude(); if(m > 0) *this /= m; return *this; }
    vec3 normalized() const { vec3 v(*this); return v.normalize(); }
    vec3 lerp(const vec3 &to, float t) const { return *this + (to - *this) * t; }
    // A vector at right angles to this one, picked from its largest component
    // so that the result never collapses to zero for a non-zero input.
    vec3 orthogonal() const;
    // Turns this vector about the unit axis by the angle with cosine c and sine s.
    vec3 rotated(float c, float s, const vec3 &axis) const;
};

// Four floats: planes (normal and offset), colours with alpha.
struct vec4
{
    float x, y, z, w;

    vec4() : x(0), y(0), z(0), w(0) {}
    vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
    vec4(const vec3 &v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}
    explicit vec4(const float *v) : x(v[0]), y(v[1]), z(v[2]), w(v[3]) {}

    float &operator[](int i) { return (&x)[i]; }
    float operator[](int i) const { return (&x)[i]; }
    float *data() { return &x; }
    const float *data() const { return &x; }
    vec3 xyz() const { return vec3(x, y, z); }

    bool operator==(const vec4 &o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const vec4 &o) const { return !(*this == o); }

    vec4 operator+(const vec4 &o) const { return vec4(x + o.x, y + o.y, z + o.z, w + o.w); }
    vec4 operator-(const vec4 &o) const { return vec4(x - o.x, y - o.y, z - o.z, w - o.w); }
    vec4 operator*(float k) const { return vec4(x * k, y * k, z * k, w * k); }
    vec4 &operator+=(const vec4 &o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    vec4 &operator*=(float k) { x *= k; y *= k; z *= k; w *= k; return *this; }

    float dot(const vec4 &o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    float dot3(const vec3 &o) const { return x * o.x + y * o.y + z * o.z; }
    // Signed distance of a point from the plane (x, y, z) . p + w = 0.
    float dist(const vec3 &p) const { return dot3(p) + w; }
};

// Three signed 32-bit integers: octree coordinates in world units.
struct ivec3
{
    int x, y, z;

    ivec3() : x(0), y(0), z(0) {}
    ivec3(int x, int y, int z) : x(x), y(y), z(z) {}
    explicit ivec3(const vec3 &v) : x(int(v.x)), y(int(v.y)), z(int(v.z)) {}
    // The corner of child i (x + 2y + 4z) of a node at (cx, cy, cz) with the given edge.
    ivec3(int i, int cx, int cy, int cz, int edge)
        : x(cx + ((i & 1) ? edge : 0)), y(cy + ((i & 2) ? edge : 0)), z(cz + ((i & 4) ? edge : 0)) {}

    int &operator[](int i) { return (&x)[i]; }
    int operator[](int i) const { return (&x)[i]; }

    bool operator==(const ivec3 &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const ivec3 &o) const { return !(*this == o); }
    bool iszero() const { return x == 0 && y == 0 && z == 0; }

    ivec3 operator+(const ivec3 &o) const { return ivec3(x + o.x, y + o.y, z + o.z); }
    ivec3 operator-(const ivec3 &o) const { return ivec3(x - o.x, y - o.y, z - o.z); }
    ivec3 operator*(int k) const { return ivec3(x * k, y * k, z * k); }
    ivec3 operator/(int k) const { return ivec3(x / k, y / k, z / k); }
    ivec3 operator&(int m) const { return ivec3(x & m, y & m, z & m); }
    ivec3 operator<<(int n) const { return ivec3(x << n, y << n, z << n); }
    ivec3 operator>>(int n) const { return ivec3(x >> n, y >> n, z >> n); }
    ivec3 operator-() const { return ivec3(-x, -y, -z); }
    ivec3 &operator+=(const ivec3 &o) { x += o.x; y += o.y; z += o.z; return *this; }
    ivec3 &operator-=(const ivec3 &o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    ivec3 &operator*=(int k) { x *= k; y *= k; z *= k; return *this; }

    int dot(const ivec3 &o) const { return x * o.x + y * o.y + z * o.z; }
    ivec3 cross(const ivec3 &o) const { return ivec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x); }
    ivec3 min(const ivec3 &o) const { return ivec3(x < o.x ? x : o.x, y < o.y ? y : o.y, z < o.z ? z : o.z); }
    ivec3 max(const ivec3 &o) const { return ivec3(x > o.x ? x : o.x, y > o.y ? y : o.y, z > o.z ? z : o.z); }
};

inline vec3::vec3(const ivec3 &v) : x(float(v.x)), y(float(v.y)), z(float(v.z)) {}

// 4x4 matrix as four columns a, b, c, d: the 16 floats lie in OpenGL's
// column-major order (column a is m00, m10, m20, m30) and are handed to GL as they are.
struct matrix4
{
    vec4 a, b, c, d;

    matrix4() : a(1, 0, 0, 0), b(0, 1, 0, 0), c(0, 0, 1, 0), d(0, 0, 0, 1) {}
    matrix4(const vec4 &a, const vec4 &b, const vec4 &c, const vec4 &d) : a(a), b(b), c(c), d(d) {}
    explicit matrix4(const float *m) : a(m), b(m + 4), c(m + 8), d(m + 12) {}

    float *data() { return &a.x; }
    const float *data() const { return &a.x; }
    vec4 &operator[](int col) { return (&a)[col]; }
    const vec4 &operator[](int col) const { return (&a)[col]; }
    // Element in the given row and column.
    float &at(int row, int col) { return (&a)[col][row]; }
    float at(int row, int col) const { return (&a)[col][row]; }

    void identity() { *this = matrix4(); }
    bool operator==(const matrix4 &o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
    // this x o
    matrix4 operator*(const matrix4 &o) const;
    vec4 transform(const vec4 &v) const { return a * v.x + b * v.y + c * v.z + d * v.w; }
    vec3 transformpoint(const vec3 &v) const { return transform(vec4(v, 1)).xyz(); }
};

// Cosine and sine of every whole degree 0..720, cosine first; entries 360..720
// repeat 0..360. Filled before main (and before any ordinary static
// initialiser); callers bring their angle into range themselves.
struct sincospair { float cosine, sine; };
extern sincospair sincostable[721];

// The adjugate (transposed cofactor matrix) of src; dst may be src.
void matrixadjoint(matrix4 &dst, const matrix4 &src);
// Inverse of src into dst; false when |determinant| < mindet, dst then holds the adjugate.
bool matrixinvert(matrix4 &dst, const matrix4 &src, float mindet = 1e-10f);
// Determinant by cofactor expansion.
float matrixdeterminant(const matrix4 &m);

// Ray from origin along the unit direction against a sphere: distance to the
// first surface point (negative from inside).
bool rayspherehit(const vec3 &centre, float radius, const vec3 &origin, const vec3 &dir, float &dist);
// Ray against an axis-aligned box: distance along dir (possibly negative) and
// the face entered (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z). Nothing is written on a miss.
bool rayboxhit(const vec3 &corner, const vec3 &size, const vec3 &origin, const vec3 &dir, float &dist, int &face);
// Segment start..end against the capped cylinder with axis p..q: t is the
// fraction of the segment at the first contact.
bool linecylinderhit(const vec3 &start, const vec3 &end, const vec3 &p, const vec3 &q, float radius, float &t);
