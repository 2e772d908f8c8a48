// Directions from angles and back, and boxes turned by a yaw.
#include "engine/world/world.h"

#include <cmath>

// Turns boxes about the z axis through the origin by whole degrees, and converts between direction
// vectors and yaw and pitch in degrees, where yaw 0 faces +y and yaw 90 faces -x.
void rotatebox(vec3 &centre, vec3 &extents, int yaw)
{
    if(yaw < 0) yaw = yaw % 360 + 360;
    else if(yaw > 359) yaw %= 360;
    float c = sincostable[yaw].cosine, s = sincostable[yaw].sine;
    float x = centre.x, y = centre.y, ex = extents.x, ey = extents.y;
    centre.x = x * c - y * s;
    centre.y = y * c + x * s;
    extents.x = fabsf(ex * c) + fabsf(ey * s);
    extents.y = fabsf(ey * c) + fabsf(ex * s);
}

void anglestodir(float yaw, float pitch, int move, int strafe, vec3 &dir)
{
    const float k = PI / 180;
    dir = vec3(0, 0, 0);
    if(move)
    {
        dir.x = sinf(-yaw * k) * move;
        dir.y = cosf(yaw * k) * move;
    }
    // Applied before strafe is added, so pitch tilts only the move part and strafing stays
    // horizontal.
    if(pitch != 0)
    {
        float c = cosf(pitch * k);
        dir.x *= c;
        dir.y *= c;
        dir.z = move * sinf(pitch * k);
    }
    if(strafe)
    {
        dir.x += cosf(yaw * k) * strafe;
        dir.y += sinf(yaw * k) * strafe;
    }
}

void dirtoangles(const vec3 &dir, float &yaw, float &pitch)
{
    double len = sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y + double(dir.z) * dir.z);
    // The negated test also catches a NaN length, so the division below runs only with a positive
    // one.
    if(!(len > 0))
    {
        yaw = pitch = 0;
        return;
    }
    const double k = double(0.017453292f);
    yaw = float(-atan2(double(dir.x), double(dir.y)) / k);
    pitch = float(asin(double(dir.z) / len) / k);
}
