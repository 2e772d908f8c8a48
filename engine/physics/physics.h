// Physics and collision: physical bodies, the collision query over the octree
// and its clip-plane cache, and the parts the world code calls.
#pragma once

#include "foundation/geom.h"
#include "foundation/tools.h"

#include <cstdint>

struct clipshape;
struct cube;
struct worldentity;

// --- Physical bodies ----------------------------------------------------------------
// Physics states (physstate); 3 and above stand on the ground.
enum
{
    PHYS_FLOAT = 0, PHYS_FALL, PHYS_SLIDE, PHYS_SLOPE, PHYS_FLOOR, PHYS_STEP_UP, PHYS_STEP_DOWN, PHYS_BOUNCE
};
// Body types (type).
enum { ENT_PLAYER = 0, ENT_MONSTER, ENT_MOVABLE, ENT_CAMERA, ENT_BOUNCER };
// Collision shapes (shape): axis box, box turned by the yaw, upright rounded body.
enum { COLLIDE_BOX = 0, COLLIDE_ORIENTEDBOX, COLLIDE_ELLIPSE };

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

// Everything that moves under physics: players, monsters, movable objects,
// projectiles and debris, the camera. Angles in degrees, lengths in world
// units, times in milliseconds. Copied as plain data.
struct physbody
{
    vec3 position;                      // the eye; feet eyeheight below, top aboveeye above
    vec3 velocity;                      // steered velocity, units per second
    vec3 fallvelocity;                  // gained from gravity and the pull along slopes
    vec3 drawoffset;                    // position before the last step minus after it
    vec3 stepposition;                  // position at the end of the last step
    float yaw = 0, pitch = 0, roll = 0; // yaw 0 faces +y, growing yaw turns toward -x
    float maxspeed = 100;
    int32_t airtime = 0;                // ms in the fall state since the last ground contact
    float radius = 4.1f;                // horizontal radius (ellipse shape)
    float eyeheight = 14, aboveeye = 1;
    float xradius = 4.1f, yradius = 4.1f; // half-extents of the box shapes
    float zmargin = 0;                  // shifts the top and bottom contact depth of ground probes
    vec3 floornormal = vec3(0, 0, 1);
    int32_t liquid = 0;                 // volume bits of the liquid the body is in: 0, 4 water, 8 lava
    bool jumping = false;
    int8_t move = 0, strafe = 0;        // 1 forward / left, -1 backward / right
    uint8_t physstate = PHYS_FALL;
    uint8_t state = 0;                  // the game's client state: 0 alive, 4 editing, 5 spectator, ...
    uint8_t savedstate = 0;             // state to go back to when leaving edit mode
    uint8_t type = ENT_PLAYER;
    uint8_t shape = COLLIDE_ELLIPSE;
    bool blocked = false;               // a sub-move slid along a wall or floor this step
    animhistory animinterp[3];          // per animation part of the model drawn for it
    int lastrendered = 0;               // game time it was last drawn
    ragdolldata *ragdoll = nullptr;     // drives its model while set

    // The body is drawn where it stands: no interpolation offset.
    void resetinterp() { stepposition = position; drawoffset = vec3(0, 0, 0); }
};

// Clears liquid, air time, input, velocities and floor; the body falls again.
// Position, angles, size, shape, type and states stay.
void resetbody(physbody &body);

// The direction of the angles (degrees) scaled by move and strafe; pitch tilts
// only the forward part. Not normalised.
void anglestodir(float yaw, float pitch, int move, int strafe, vec3 &dir);
// The yaw and pitch (degrees) of a direction; (0, 0, 0) gives 0 and 0.
void dirtoangles(const vec3 &dir, float &yaw, float &pitch);
// Turns a box's centre (x and y) by the yaw (degrees) and widens its
// half-extents to the axis box that holds the turned box.
void rotatebox(vec3 &centre, vec3 &extents, int yaw);

// --- Collision query -------------------------------------------------------------------
// Whether the body may stand where it is: true when nothing blocks. dir is the
// motion (zero: every overlapping face counts as a wall); a face counts only
// when its normal along the unit dir is below -cutoff. With withbodies the
// other bodies are tested last. After a false result collisionwall holds the
// outward normal of what blocked and collisionbody the body that blocked, if
// any; collisioninside is set when some overlap had no face to push out through.
bool collisiontest(physbody &body, const vec3 &dir, float cutoff, bool withbodies);
extern vec3 collisionwall;
extern physbody *collisionbody;
extern bool collisioninside;

// Whether a sphere overlaps any living body.
bool entoverlap(const vec3 &point, float radius);

// The body against an axis box at centre with half-sizes xr and yr, reaching
// above over the centre and below under it; facemask bits (1 -x, 2 +x, 4 -y,
// 8 +y, 16 bottom, 32 top) mark its solid faces. False on a collision.
bool boxcollision(physbody &body, const vec3 &dir, const vec3 &centre, float xr, float yr, float above, float below, int facemask);
// The body against the other bodies and against the map models listed in a
// node: false on a collision.
bool entitycollision(physbody &body, const vec3 &dir);
bool modelcollision(physbody &body, const vec3 &dir, const growarray<int> &modelents);

// --- Clip-plane cache ------------------------------------------------------------------------
// The main cache of node clip shapes serves the main thread; a change of the
// world's geometry makes every entry stale.
void resetclipcache();

// A worker-owned cache for threads other than the main one (ray-kind entries
// only): made zeroed, reset before each job, freed (and nulled) at the end.
struct clipcache;
clipcache *newlocalclipcache();
void resetlocalclipcache(clipcache &cache);
void freelocalclipcache(clipcache *&cache);

// Whether p lies within the shape's box and on the inner side (up to 0.001) of
// every plane in use.
bool insideclipplanes(const clipshape &s, const vec3 &p);

// --- Placement -----------------------------------------------------------------------------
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

// --- Model triangle trees ------------------------------------------------------------
// A model's hierarchy of collision triangles (owned by the model).
struct bihtree;
void freebihtree(bihtree *tree);

// --- Moving bodies ------------------------------------------------------------------
// Works out this frame's physics steps; called once per frame before any move.
void advancephysics();
// Moves the body through this frame's physics steps with the collision
// resolution given; local bodies are drawn interpolated between steps.
// Until movement lands the body stays where it is.
void moveentity(physbody &body, int moveres, bool local);
// Forgets the cached list of bodies that collision tests (a body was freed).
void resetentcache();
