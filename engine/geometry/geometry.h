// The geometry build as the rest of the engine calls it: the vertex arrays
// made from the octree's faces, the t-joint search, the build's settings.
#pragma once

#include "engine/view/view.h"

// What the editor's commit of a changed region runs: builds vertex arrays
// for every part of the world that has none (then updatevaboxes recomputes
// the arrays' boxes, and deferoffscreen skips the next frame's off-screen
// passes).
void buildgeometry();
// Finds every t-joint of the world (the geometry rebuild, when filltjoints is on).
void findtjoints();
// The same search, for the vertex normals of the lightmapper.
void solvetjoints();
// A t-joint of a node: another face's corner on one of its face polygon's
// edges. edge = orientation * 16 + polygon edge (from corner k to k + 1);
// offset along the edge's line, in eighths. A node's records are chained in
// edge order and, along each edge, in the polygon's winding order.
struct tjoint
{
    int next;
    ushort offset;
    uchar edge;
};
extern growarray<tjoint> tjoints;
// Settings of the build: region cut-off rules and t-joint repair.
extern int vacubesize, vafacemin, vafacemax, filltjoints;
// Loads the textures of every opaque and blended element set (full rebuilds).
void preloadvatextures();
// Called at the end of a full rebuild, once the emitters are seeded: the
// renderer sets it to render the new map's environment maps and mini-map.
extern void (*refreshmapviewshook)();
