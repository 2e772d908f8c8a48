// The hierarchy of a model's collision triangles, for tests and the model
// code that builds it. Every inner node splits its triangles along one axis
// and keeps the upper bound of its left child and the lower bound of its right
// child, so the two may overlap and no triangle is split or repeated.
#pragma once

#include "engine/physics/physics.h"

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
