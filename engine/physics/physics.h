// Physics and collision: the parts the world code calls.
#pragma once

#include "foundation/geom.h"

struct clipshape;
struct worldentity;

// Whether p lies within the shape's box and on the inner side (up to 0.001) of
// every plane in use.
bool insideclipplanes(const clipshape &s, const vec3 &p);

// The movable body of players, monsters and objects: eye position, view
// angles, the interpolated position and the step offset.
struct physbody
{
    vec3 o;
    float yaw = 0, pitch = 0, roll = 0;
    vec3 newpos, deltapos;
    float eyeheight = 14, radius = 4.1f;
    vec3 vel, falling;              // velocity and the fall still to come
    int physstate = 0;              // 0..7: in the air, on the floor, ...
    int move = 0, strafe = 0;       // -1, 0, 1: forward and sideways intent

    // Interpolation reset: the body stands where its position says.
    void resetinterp() { newpos = o; deltapos = vec3(0, 0, 0); }
};

// Rotates a box's centre and widens its half-extents by the yaw (degrees).
void rotatebox(vec3 &center, vec3 &radius, int yaw);
// The yaw and pitch (degrees) of a direction; the inverse of anglestodir.
void dirtoangles(const vec3 &dir, float &yaw, float &pitch);
// The unit direction of the angles (degrees), forward and sideways -1..1.
void anglestodir(float yaw, float pitch, int forward, int sideways, vec3 &dir);
// Raises the body by its eye height and moves it to a nearby spot free of
// geometry (and of other players, with avoidplayers); false when none was found.
bool placeentity(physbody &body, bool avoidplayers);
// Drops a map entity onto the floor below it.
void settleentity(worldentity &e);
// Forgets the cached clip shapes (the world's geometry changed).
void resetclipcache();
