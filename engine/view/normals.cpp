// Packed normals: a direction as whole degrees of pitch and yaw in 16 bits.
#include "engine/render/render.h"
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
