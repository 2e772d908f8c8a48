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
    float aboveeye = 1;             // height of the body above its eye
    float xradius = 4.1f, yradius = 4.1f; // collision box half-extents
    vec3 floor = vec3(0, 0, 1);     // normal of the floor stood on
    int inwater = 0;                // material of the medium the body is in
    int timeinair = 0;
    int type = 0;                   // ENT_PLAYER, ENT_CAMERA, ...
    int collidetype = 0;            // collision shape

    // Interpolation reset: the body stands where its position says.
    void resetinterp() { newpos = o; deltapos = vec3(0, 0, 0); }
};

enum { ENT_PLAYER = 0, ENT_AI, ENT_INANIMATE, ENT_CAMERA, ENT_BOUNCE };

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

// --- Camera movement and rays ----------------------------------------------------
// Moves the body along dir in steps of step for dist; at the first collision
// it goes back to the last free position and stops (false).
bool stepwisemove(physbody &body, const vec3 &dir, float dist, float step);
// Casts a ray through the octree: the distance to the first hit (-1 for
// none), hit = origin + dir x distance (limited to maxdist when above 0).
// Mode RAY_GLASS stops at glass, RAY_SKIPFIRST ignores the node the ray starts in.
enum { RAY_GLASS = 16, RAY_SKIPFIRST = 32 };
float castraypos(const vec3 &origin, const vec3 &dir, vec3 &hit, float maxdist, int mode);

// Forgets the cached clip shapes (the world's geometry changed).
void resetclipcache();

// --- Moving bodies ------------------------------------------------------------------
// Works out this frame's physics steps; called once per frame before any move.
void advancephysics();
// Moves the body through this frame's physics steps with the collision
// resolution given; local bodies are drawn interpolated between steps.
// Until movement lands the body stays where it is.
void moveentity(physbody &body, int moveres, bool local);
// Forgets the cached list of bodies that collision tests (a body was freed).
void resetentcache();
