// Ragdolls: a skeleton's cage of points joined into triangles and tied to
// its bones by joints (the definition, filled by the "rd" commands of a
// model's configuration and completed when the skeleton is set up), and the
// per-body simulation a dead body falls as (its points integrated under
// gravity, collided with the world and held together by distance and
// rotation limits), which then poses the model's bones.
#pragma once

#include "engine/model/skelmath.h"
#include "foundation/tools.h"

struct physbody;
struct skeleton;
struct bonecache;

// A 3x3 matrix by rows: a triangle's frame (rows u, v, w) or a rotation.
struct matrix3
{
    vec3 a, b, c;

    // The identity.
    matrix3() : a(1, 0, 0), b(0, 1, 0), c(0, 0, 1) {}
    matrix3(const vec3 &a, const vec3 &b, const vec3 &c) : a(a), b(b), c(c) {}
    const vec3 &row(int i) const { return (&a)[i]; }
    float at(int row, int col) const { return (&a)[row][col]; }
};

// --- The definition ---------------------------------------------------------------------
struct ragdollvert
{
    vec3 pos;                        // model units, in the pose of the declaration
    float radius = 1;                // always above 0
    float weight = 0;                // 1 / joints naming it (set-up)
};

struct ragdolltri
{
    int vert[3] = { 0, 0, 0 };
};

struct distlimit
{
    int vert[2] = { 0, 0 };
    float mindist = 0, maxdist = 0;  // model units; maxdist >= mindist
};

struct rotlimit
{
    int tri[2] = { 0, 0 };
    float maxangle = 0;              // radians
    matrix3 middle;
};

// Triangles sharing a point, whose relative turn is damped (set-up); the
// matrix is their relative orientation at the start of each step.
struct rotfriction
{
    int tri[2] = { 0, 0 };
    matrix3 middle;
};

struct ragdolljoint
{
    int bone = -1, tri = -1;
    int vert[3] = { -1, -1, -1 };    // negative: no vertex
    float weight = 0;                // 1 / vertices named (set-up)
    affinematrix orient;             // model space into the triangle's frame at the joint's centre (set-up)
};

// A bone moved by no joint of its own that follows its nearest jointed ancestor.
struct reljoint
{
    int bone = -1, joint = -1;
};

struct ragdolldef
{
    bool loaded = false;             // set up: the commands change it no more
    bool animjoints = false;
    int eye = -1;                    // eye vertex; negative: the centre of the cage
    growarray<ragdollvert> verts;
    growarray<ragdolltri> tris;
    growarray<distlimit> distlimits;
    growarray<rotlimit> rotlimits;
    growarray<rotfriction> rotfrictions;
    growarray<ragdolljoint> joints;
    growarray<reljoint> reljoints;
};

// Computes the derived data (weights, orients, rotation frictions) and
// freezes the definition. Records naming a vertex, triangle or bone outside
// the arrays are dropped first, with a warning naming the model loading.
void setupragdoll(skeleton *s);
// Rebuilds the reljoints once the skeleton's bones have their slots.
void linkreljoints(skeleton *s);

// --- A body's ragdoll ---------------------------------------------------------------------
struct simvert
{
    vec3 oldpos, pos;                // world coordinates
    vec3 newpos;                     // accumulated corrections
    float weight = 0;                // corrections accumulated
    bool collided = false;
    bool stuck = true;
};

// The arrays have the definition's lengths from construction on and are never
// resized; nothing in a step allocates.
struct ragdollstate
{
    ragdolldef *def = nullptr;       // not owned
    int millis = 0;                  // game time made
    int collidemillis = 0;           // game time simulation stops; 0 none yet
    int collisions = 0;              // in the last step
    int floating = 0;                // steps in a row without a collision
    int lastmove = 0;                // game time simulated up to
    int unsticks = 0x7FFFFFFF;       // points moved by the last unstick pass
    uint seed = 0;                   // fixed for the state's life, differs between states
    vec3 offset;                     // from the eye point to where the body is placed
    vec3 center;
    float radius = 0;
    float timestep = 0;              // seconds of the previous step; 0 before the first
    float scale = 1;                 // the model's scale when made
    vec3 translate;                  // the part's translation when made (model units)
    simvert *verts = nullptr;        // owned, one per definition vertex
    matrix3 *tris = nullptr;         // owned, the triangles' frames
    affinematrix *animjoints = nullptr; // owned, per joint with the definition's animjoints, else null
    affinematrix *reljoints = nullptr;  // owned, per reljoint, else null
    int numverts = 0, numtris = 0, numjoints = 0, numreljoints = 0;

    // A state with nothing to simulate.
    ragdollstate() = default;
    // A new state for the definition at the model's scale: every point stuck
    // at the origin; the renderer places the points, then initragdoll.
    ragdollstate(ragdolldef *def, float scale);
    ~ragdollstate();
    ragdollstate(const ragdollstate &) = delete;
    ragdollstate &operator=(const ragdollstate &) = delete;
};

// Completes a state whose points the renderer has placed: their motion
// from the body's velocity, the triangle frames, the sphere and the eye offset.
void initragdoll(ragdollstate &r, physbody &d);
// One step of ts seconds (advanceragdoll runs them).
void stepragdoll(ragdollstate &r, physbody &d, float ts);
// The angle (radians) and unit axis of a rotation matrix; false when the
// axis cannot be told.
bool calcangleaxis(const matrix3 &q, float &angle, vec3 &axis);
// The point the body's eye follows: the eye vertex, else the centre.
vec3 ragdolleye(const ragdollstate &r);
// The frame (rows u, v, w) of a triangle; false, leaving frame alone, when
// its points coincide or lie on one line.
bool triangleframe(const vec3 &p0, const vec3 &p1, const vec3 &p2, matrix3 &frame);

// Parts of a step: the triangle frames from the points; the rotation limits'
// corrections accumulated; the accumulated corrections applied where the
// points are free (a blocked point bounces off the wall).
void calcragdolltris(ragdollstate &r);
void constrainrot(ragdollstate &r);
void applyconstraints(ragdollstate &r);
// Collision tests made by ragdoll points so far.
extern uint ragdolltests;

// --- Bones --------------------------------------------------------------------------------
// Makes the body's ragdoll from the skeleton's definition and the bone
// transforms of cache b (model space): the model's scale, the part's
// translation and m, the model transform, place it in the world.
void makeragdoll(skeleton *s, const bonecache &b, physbody &d, float scale, const vec3 &translate, const matrix4 &m);
// Fills the state's animjoints entry of joint j from the bone's transform.
void calcanimjoint(ragdollstate &r, int j, const affinematrix &bone);
// Fills the cache's transforms (in the skeleton's skinning form) from the ragdoll.
void genragdollbones(skeleton *s, const ragdollstate &r, bonecache &c);
