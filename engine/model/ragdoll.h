// A skeleton's ragdoll: the cage of points, triangles and joints a dead body
// falls as. So far only the joints that tie the cage to bones are kept: the
// skeleton's set-up gives their bones animation slots.
#pragma once

#include "engine/model/skelmath.h"
#include "foundation/tools.h"

struct ragdolljoint
{
    int bone = -1, tri = -1;
    int vert[3] = { -1, -1, -1 };    // negative: no vertex
    float weight = 0;
    affinematrix orient;
};

struct ragdolldef
{
    bool loaded = false, animjoints = false;
    int eye = -1;
    growarray<ragdolljoint> joints;
};

// A body's ragdoll as model drawing reads it: when it was made and last
// moved (game ms), the centre and radius of its cage.
struct ragdolldata
{
    const ragdolldef *def = nullptr; // the skeleton's definition it was made from
    int millis = 0;
    int lastmove = 0;                // game ms of the last step that moved it
    vec3 center;
    float radius = 0;
};
struct physbody;
struct bonecache;
// Frees the body's ragdoll, if any; the body's pointer becomes null.
void freeragdoll(physbody *d);
// Gives a dying body a ragdoll of the definition at the model's scale,
// placed from the pose it was drawn in. Ragdolls are not simulated yet, so
// none is made.
void makeragdoll(physbody *d, const ragdolldef *def, float scale, const bonecache &pose);
