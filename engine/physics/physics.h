// Physics and collision: physical bodies, the collision query over the octree
// and its clip-plane cache, and the parts the world code calls.
#pragma once

#include "engine/world/world.h"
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
struct ragdollstate;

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
    ragdollstate *ragdoll = nullptr;     // drives its model while set

    // The body is drawn where it stands: no interpolation offset.
    void resetinterp() { stepposition = position; drawoffset = vec3(0, 0, 0); }
};

struct occlusionquery;

// A player, monster or movable object as the game keeps it: a physics body
// (with its animation and ragdoll state) and its movement keys, light and
// occlusion state, which model drawing reads and writes.
struct dynent : physbody
{
    uchar keyleft = 0, keyright = 0, keyforward = 0, keybackward = 0;
    lightsample light;
    occlusionquery *query = nullptr;
    int occluded = 0;
    int cn = -1;                // the server's number for it, -1 when unknown
    int lifeserial = 0;         // counts spawns; updates from an earlier life are dropped
    int pushweight = 100;       // hits push it by their push over this
    int lastpaintime = 0;       // game time of its last hurt or death
};

// Whose view is drawn: the player or the camera entity (the camera code
// points it at one; null before the first).
extern physbody *viewcamera;

// Clears liquid, air time, input, velocities and floor; the body falls again.
// Position, angles, size, shape, type and states stay.
void resetbody(physbody &body);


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
// The body against the other living bodies (a camera or a body not alive
// meets none): false on a collision, with collisionbody the body met and the
// game told through stackcollision.
bool entitycollision(physbody &body, const vec3 &dir);
// The body against one other body reaching margin further down (a box-shaped
// body taken as a box turned by its yaw): false on a collision. Leaves
// collisionbody alone.
bool bodycollision(physbody &body, physbody &other, const vec3 &dir, float margin);
// The body as an upright ellipse against a box of half-sizes xr and yr turned
// by yaw degrees, reaching above and below its reference point origin +
// offset (the offset lies in the box's own frame, its z unturned). False on a
// collision.
bool ellipseboxcollision(physbody &body, const vec3 &dir, const vec3 &origin, const vec3 &offset, float yaw, float xr, float yr, float above, float below);
// The body as an upright elliptic cylinder (its xradius and yradius turned
// by its yaw) against another of half-axes xr and yr turned by yaw degrees,
// centred on origin + centre (centre turned by the yaw). False on a collision.
bool ellipsemodelcollision(physbody &body, const vec3 &dir, const vec3 &origin, const vec3 &centre, float yaw, float xr, float yr, float above, float below);
// Moves a body that lies inside other's box, grown by the body's size and
// margin, along dir to the far side of that box; elsewhere it stays.
void pushoutofentity(physbody &body, const vec3 &dir, const physbody &other, float margin);
// The body against the map models listed in a node: false on a collision.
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


// --- Placement -----------------------------------------------------------------------------
// Raises the body by its eye height and moves it to a nearby spot free of
// geometry (and of other players, with avoidplayers); false when none was found.
bool placeentity(physbody &body, bool avoidplayers);
// Drops a point with a body of radius and height below it onto the floor
// below: true with p moved there, false with p unchanged.
bool settleonfloor(vec3 &p, float radius, float height);
// Drops a map entity onto the floor below it, at its type's height above it.
void settleentity(worldentity &e);
// Places the body at the player start of that index (start < 0: one a random
// few starts of the tag on from lastspawnpick, the last such pick); when its
// spot is not free the next starts of the tag are tried, and failing all the
// first is used as it is. Without a start: the middle of the world.
extern int lastspawnpick;
void placeatstart(physbody &body, int start, int tag);

// --- Bouncers ----------------------------------------------------------------------
// One step of a bouncing body of seconds under gravity scaled by
// gravityscale, reflecting off the world with the elasticity and slowed in
// liquid by liquidfriction; true when it hit another body (and at the start
// when it is stuck, or did not move without hitting one).
bool bounceentity(physbody &body, float seconds, float elasticity, float liquidfriction, float gravityscale);
// The bouncer's steps of this physics frame, drawn between its last two
// positions; true when any step returned true.
bool movebouncer(physbody &body, float elasticity, float liquidfriction, float gravityscale);

// --- Stepwise moves, platforms, rays and shadow rays ---------------------------------------
// Moves the body along dir in steps of at most step for dist; at the first
// collision it goes back to the last free position and stops (false).
bool stepwisemove(physbody &body, const vec3 &dir, float dist, float step);
// Moves a platform by m together with the bodies riding on it (standing
// within 0.2 of its top, and those stacked on them). Rising, it moves only
// when every rider can rise too; sinking, it leaves behind the riders that
// cannot follow. False when the platform stayed where it was.
bool carryplatform(physbody &platform, const vec3 &m);

// Ray mode flags; they combine. RAY_MODELS with RAY_TRIANGLES tests map
// models against their triangles (RAY_ALPHA lets transparent texels pass),
// with RAY_ENTBOXES entities against their boxes. RAY_GLASS stops at glass,
// RAY_SKIPFIRST ignores everything before the ray left its starting point,
// RAY_EDITMAT stops at any material, RAY_SHADOW ends at the first entity
// list with a hit, RAY_PASS lets a partly filled leaf of the requested size
// through to its planes, RAY_SKYTEX lets shadow rays through sky faces.
enum
{
    RAY_MODELS = 1, RAY_TRIANGLES = 3, RAY_ALPHA = 7, RAY_ENTBOXES = 9, RAY_GLASS = 16, RAY_SKIPFIRST = 32,
    RAY_EDITMAT = 64, RAY_SHADOW = 128, RAY_PASS = 256, RAY_SKYTEX = 512,
    RAY_LOS = RAY_GLASS | RAY_TRIANGLES
};
// Distances count in lengths of the direction from the origin. castray:
// 0 for a zero direction; -1 (or the radius when above 0) when the ray
// misses the world; else where it stopped, or where it left the world or
// passed the radius, capped at 1e16 with RAY_MODELS and 1e14 without. size
// is the requested leaf size (0 none); skipentity is never hit.
float castray(const vec3 &o, const vec3 &ray, float radius, int mode, int size = 0, const worldentity *skipentity = nullptr);
// Straight down: -1 without casting at z 0 or below; floornormal gets the
// normal of what stopped the ray when that lies within the radius.
float castraydown(const vec3 &o, vec3 &floornormal, int mode = RAY_GLASS, float radius = 0);
// hitpos = o + ray x distance, the distance limited to radius when above 0.
float castraypos(const vec3 &o, const vec3 &ray, vec3 &hitpos, float radius, int mode, int size);
// The edit cursor's ray: with RAY_ENTBOXES also the entities outside the
// world; entity is the one hit when it is the nearest stop, else -1.
float castrayent(const vec3 &o, const vec3 &ray, float radius, int mode, int size, int &face, int &entity);
// Whether nothing lies between the points; stop is where the ray ended.
bool castraylos(const vec3 &from, const vec3 &to, vec3 &stop);
// What the last castray left: the outward normal of what stopped it (kept
// when nothing wrote it), and the nearest entity hit (entity -1 for none;
// face as rayboxhit's, 0 for a triangle).
struct rayentityhit
{
    float dist = 0;
    int entity = -1, face = 0;
};
extern vec3 rayhitnormal;
extern rayentityhit rayhitent;

// Shadow rays for lighting: the distance to the first shadow-casting
// blocker, the radius when the ray leaves the world or (with RAY_SKYTEX)
// passes a sky face, at least the radius when the light is reached.
// castshadowray is for the main thread; workers pass their own cache.
float castshadowray(const vec3 &o, const vec3 &ray, float radius, int mode, const worldentity *skipentity);
float castshadowraycached(clipcache &cache, const vec3 &o, const vec3 &ray, float radius, int mode, const worldentity *skipentity);

// --- Model triangle trees ------------------------------------------------------------
// A model's hierarchy of collision triangles (owned by the model).
struct bihtree;
void freebihtree(bihtree *tree);
struct gltexture;
// One triangle as a model delivers it for the tree: corners in the model's
// frame, their texture coordinates, and the texture whose alpha it tests.
struct bihtriangle
{
    vec3 a, b, c;
    float texcoords[6] = {};
    gltexture *texture = nullptr;
};

// A ray against the triangles of a map-model entity's model: true with the
// distance of the nearest hit.
bool raybihtree(const worldentity &e, const vec3 &o, const vec3 &ray, float radius, int mode, float &dist);

// --- Map models ---------------------------------------------------------------------
// Set by the model code: what collision and rays need of the model a map-model
// entity shows. While unset, map models neither block bodies nor stop rays,
// and every texel is opaque.
struct mapmodelshapehooks
{
    // The collision volume of the entity's model, loaded on first use: its
    // centre and half extents in the model's frame (unturned), and whether it
    // is an upright ellipse rather than a box. False when there is no model
    // or it does not collide.
    bool (*volume)(const worldentity &e, vec3 &centre, vec3 &half, bool &ellipse);
    // The triangle tree of the entity's model for a ray of the mode, the
    // model loaded and the tree built on first need (not while several
    // lightmap workers run); null when there is none or the model or the
    // entity lets such rays through.
    bihtree *(*tree)(const worldentity &e, int mode);
    // Whether the texture is opaque at texture coordinates (u, v); true when
    // it has no alpha mask to say.
    bool (*opaquetexel)(gltexture &tex, float u, float v);
};
extern mapmodelshapehooks mapmodelshapes;

// --- Moving bodies ------------------------------------------------------------------
// The game's client states that physics reads (state and savedstate).
enum { BODY_ALIVE = 0, BODY_DEAD = 1, BODY_EDITING = 4, BODY_SPECTATOR = 5 };

// The physics clock: this frame's number of steps, the game milliseconds per
// step (1 to 5) and the game time up to which physics has run.
extern int physicssteps, physicssteptime, physicsclock;
// Script variables: view roll while strafing, floating speed in percent,
// interpolation of drawn positions.
extern int maxroll, floatspeed, physinterp;
extern float straferoll, faderoll;

// Works out this frame's physics steps; called once per frame before any move.
void advancephysics();
// Moves the body through this frame's physics steps with moveres sub-moves
// per step. A local body keeps its physics position in stepposition and is
// drawn between its last two steps.
void moveentity(physbody &body, int moveres, bool local);
// One step of steptime ms: liquid, gravity, steering, sliding, events.
bool moveentitystep(physbody &body, int moveres, bool local, int steptime);
// The two velocity updates of a step.
void applygravity(physbody &body, bool inliquid, int steptime);
void applymovement(physbody &body, bool local, bool inliquid, bool floating, int steptime);
// Puts a local body at its drawn place between its last two physics positions.
void interpolatebody(physbody &body);

// One sub-move by d along the world: slides along walls, climbs steps,
// follows floors down. False when the body was stopped; d becomes what is
// left of the move along the new velocities.
bool slidemove(physbody &body, vec3 &d);
// Refreshes the floor normal of a body placed from the network.
void recheckground(physbody &body);

// Forgets the cached lists of bodies that collision tests (a body was freed
// or moved in memory; every physics frame).
void resetentcache();
// Enters a moved living body into the cache cells it now covers.
void updateentcache(physbody &body);

// --- Triangle trees of models (bihtree.cpp) ------------------------------------
// The hierarchy of a model's collision triangles, for tests and the model
// code that builds it. Every inner node splits its triangles along one axis
// and keeps the upper bound of its left child and the lower bound of its right
// child, so the two may overlap and no triangle is split or repeated.
#include <cstdint>

// One node: the two bounds along its axis (rounded outwards) and two 16-bit
// child words. child[0] bits 14-15 hold the axis; bit 14 of child[1] marks a
// left leaf and bit 15 a right leaf; bits 0-13 index a node or a triangle.
struct bihnode
{
    int16_t split[2];
    uint16_t child[2];

    int axis() const { return child[0] >> 14; }
    int childindex(int side) const { return child[side] & 0x3FFF; }
    bool isleaf(int side) const { return (child[1] & (1 << (14 + side))) != 0; }
};

enum { BIH_MAXTRIANGLES = 0x4000, BIH_STACK = 128 };

struct bihtree
{
    int maxdepth = 0;             // deepest level built (the root is 1)
    int numnodes = 0;
    bihnode *nodes = nullptr;     // node 0 is the root (owned)
    int numtris = 0;
    bihtriangle *tris = nullptr;  // blocking triangles, then shadow-only ones; b and c hold edges from a (owned)
    bihtriangle *noclip = nullptr; // first shadow-only triangle (tris + numtris when none)
    vec3 bbmin, bbmax;
    float radius = 0;             // square of the largest absolute corner coordinate

    ~bihtree();
};

// A tree over the blocking (lists[0]) and shadow-only (lists[1]) triangles.
// A model with more triangles than the nodes can address, or a corner outside
// the 16-bit range, gets an empty tree and a warning naming it.
bihtree *makebihtree(const growarray<bihtriangle> *lists, const char *name);
// A ray in the tree's own frame: true with the distance of the first hit
// found; maxdist 0 is unlimited.
bool raybihtriangles(const bihtree &tree, const vec3 &o, const vec3 &ray, float maxdist, int mode, float &dist);
