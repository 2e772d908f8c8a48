// The geometry build as the rest of the engine calls it: the vertex arrays
// made from the octree's faces, the t-joint search, the build's settings.
#pragma once

#include "engine/view/view.h"

// What the editor's commit of a changed region runs: builds vertex arrays
// for every part of the world that has none (then updatevaboxes recomputes
// the arrays' boxes, and deferoffscreen skips the next frame's off-screen
// passes).
void buildgeometry();
// Sets the visibility byte of every leaf overlapping the box (bo .. bo + bs)
// as the build would, without building: what collisions with solid leaves
// read, kept right at once when the build of a changed region waits.
void refreshleafvisibility(const ivec3 &bo, const ivec3 &bs);
// Finds every t-joint of the world (the geometry rebuild, when filltjoints is on).
void findtjoints();
// The same search, for the vertex normals of the lightmapper (which reach
// it through solvetjointshook).
void solvetjoints();
// Settings of the build: region cut-off rules and t-joint repair.
extern int vacubesize, vafacemin, vafacemax, filltjoints;
// Loads the textures of every opaque and blended element set (full rebuilds).
void preloadvatextures();
// Called at the end of a full rebuild, once the emitters are seeded: the
// renderer sets it to render the new map's environment maps and mini-map.
extern void (*refreshmapviewshook)();
