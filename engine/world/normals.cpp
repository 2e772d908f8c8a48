// Packed normals: a direction as whole degrees of pitch and yaw in 16 bits;
// the texture axes by vslot rotation, and integer slopes reduced.
#include "engine/world/world.h"
#include "foundation/geom.h"
#include "foundation/tools.h"

#include <cmath>

ushort packnormal(const vec3 &n)
{
    if(n.x == 0 && n.y == 0 && n.z == 0) return 0;
    const double rad = double(float(M_PI / 180));
    int yaw = int(atan2(double(n.x), double(n.y)) / -rad);
    int pitch = int(asin(clampvalue(double(n.z), -1.0, 1.0)) / rad) + 90;
    int base = pitch >= 180 ? 180 * 360 + 1 : (pitch < 0 ? 1 : pitch * 360 + 1);
    yaw = yaw < 0 ? yaw % 360 + 360 : yaw % 360;
    return ushort((base + yaw) % 65536);
}

vec3 unpacknormal(ushort index)
{
    if(!index) return vec3(0, 0, 1);
    int k = ushort(index - 1), p = k / 360, y = k % 360;
    // The pitch p - 90 read at p + 270: the same angle one turn on.
    const sincospair &pitch = sincostable[p + 270], &yaw = sincostable[y];
    return vec3(-pitch.cosine * yaw.sine, pitch.cosine * yaw.cosine, pitch.sine);
}

// The texture's u and v directions in the world per vslot rotation and face
// axis; they match the coordinate planes of calctexplanes.
const vec3 rotationtangents[6][3] =
{
    { vec3(0, 1, 0), vec3(1, 0, 0), vec3(1, 0, 0) },
    { vec3(0, 0, -1), vec3(0, 0, -1), vec3(0, 1, 0) },
    { vec3(0, -1, 0), vec3(-1, 0, 0), vec3(-1, 0, 0) },
    { vec3(0, 0, 1), vec3(0, 0, 1), vec3(0, -1, 0) },
    { vec3(0, -1, 0), vec3(-1, 0, 0), vec3(-1, 0, 0) },
    { vec3(0, 1, 0), vec3(1, 0, 0), vec3(1, 0, 0) },
};
const vec3 rotationbitangents[6][3] =
{
    { vec3(0, 0, -1), vec3(0, 0, -1), vec3(0, 1, 0) },
    { vec3(0, -1, 0), vec3(-1, 0, 0), vec3(-1, 0, 0) },
    { vec3(0, 0, 1), vec3(0, 0, 1), vec3(0, -1, 0) },
    { vec3(0, 1, 0), vec3(1, 0, 0), vec3(1, 0, 0) },
    { vec3(0, 0, -1), vec3(0, 0, -1), vec3(0, 1, 0) },
    { vec3(0, 0, 1), vec3(0, 0, 1), vec3(0, -1, 0) },
};

void shrinkslope(int &x, int &y, int &z)
{
    int v[3] = { x, y, z }, m = 0, k = -1;
    for(int i = 0; i < 3; i++)
    {
        int a = abs(v[i]);
        if(a && (!m || a < m)) { m = a; k = i; }
    }
    if(k < 0) return; // the zero vector stays as it is
    if(v[(k + 1) % 3] % m == 0 && v[(k + 2) % 3] % m == 0) for(int i = 0; i < 3; i++) v[i] /= m;
    while(!(v[0] & 1) && !(v[1] & 1) && !(v[2] & 1)) for(int i = 0; i < 3; i++) v[i] >>= 1;
    x = v[0];
    y = v[1];
    z = v[2];
}
