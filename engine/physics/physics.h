// Physics and collision: the parts the world code calls.
#pragma once

#include "foundation/geom.h"

struct clipshape;
struct worldentity;

// Whether p lies within the shape's box and on the inner side (up to 0.001) of
// every plane in use.
bool insideclipplanes(const clipshape &s, const vec3 &p);

// The clip of an animation that model drawing chose for one animation part
// of a body, and what it remembers between frames to blend from the
// previous clip (engine/model fills them).
struct animchoice
{
    int anim = 0, frame = 0, range = 0, basetime = 0;
    float speed = 100;
    uint varseed = 0;
};
struct animhistory
{
    animchoice prev, cur;
    int lastswitch = -1;
    const void *lastpart = nullptr; // the model part that last used the record
};
struct ragdolldata;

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
    animhistory animinterp[3];      // per animation part of the model drawn for it
    int lastrendered = 0;           // game time it was last drawn
    ragdolldata *ragdoll = nullptr; // drives its model while set

    // Interpolation reset: the body stands where its position says.
    void resetinterp() { newpos = o; deltapos = vec3(0, 0, 0); }
};

enum { ENT_PLAYER = 0, ENT_AI, ENT_INANIMATE, ENT_CAMERA, ENT_BOUNCE };
// Collision shapes (collidetype): an axis box, the box turned by the yaw, an upright ellipse.
enum { COLLIDE_BOX = 0, COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE };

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

// --- Model triangle trees ------------------------------------------------------------
// A model's hierarchy of collision triangles (owned by the model).
struct bihtree;
void freebihtree(bihtree *tree);
