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
// The leaves refreshleafvisibility has set since the start (tests read it).
extern long long refreshedleaves;
// Finds every t-joint of the world (the geometry rebuild, when filltjoints is on).
void findtjoints();
// The same search, for the vertex normals of the lightmapper (which reach
// it through solvetjointshook).
void solvetjoints();
// Settings of the build: region cut-off rules and t-joint repair.
extern int vacubesize, vafacemin, vafacemax, vanodemax, filltjoints;
// Nodes the subdivision has planned since the start (what a build walks
// grows with it; tests drive a clock by it).
extern long long plannednodes;
// Loads the textures of every opaque and blended element set (full rebuilds).
void preloadvatextures();
// Called at the end of a full rebuild, once the emitters are seeded: the
// renderer sets it to render the new map's environment maps and mini-map.
extern void (*refreshmapviewshook)();

// --- Regions rebuilt in place ----------------------------------------------------
// What the sliced rebuild of received edits does with the geometry. A change
// of the octree whose rebuild waits takes a new stamp; every record keeps the
// stamp current when it was made, so that one made before a change's stamp is
// stale for it, and one made after it was built from the changed octree.
long long nextgeometrystamp();
// The stamp current at the last rebuild of the whole world: no change with a
// stamp up to it waits any more.
long long fullrebuildstamp();
// A region to rebuild for the change of that stamp: the node of edge size at
// o. Kept by position, never by pointer, so that a change of the octree
// meanwhile leaves nothing dangling.
struct regionref
{
    ivec3 o;
    int size;
    long long stamp;
};
// A changed box (bo .. bo + bs) with the stamp of its change.
struct changedbox
{
    ivec3 o, s;
    long long stamp;
};
// Appends the regions overlapping any of the boxes whose records were made
// before that box's stamp, smaller before larger: the records (children
// before their parents), then the root nodes with no record; each with the
// newest stamp of the boxes it overlaps.
void findstaleregions(const changedbox *boxes, int n, growarray<regionref> &out);
// Whether the region still waits for its stamp: its node is there, and its
// record was made before the stamp or, without one, the nearest node above
// it with a record has one made before it (or there is none).
bool regionstale(const regionref &r);
// What rebuilding the region costs, in nodes walked: those of its subtree in
// no smaller region, and those of finer neighbours that the face tests of
// its larger leaves visit; counted up to cap + 1, 0 when no node is there.
int regionwalknodes(const regionref &r, int cap);
// Appends the children of the region that lie in no region of their own and
// cost at least cap / 8 (as regionwalknodes counts), with the region's stamp:
// rebuilt first, they leave the region a walk of at most cap.
void regionpieces(const regionref &r, int cap, growarray<regionref> &out);
// Rebuilds each region in place as a region of its own (a record even when it
// collects nothing): its old record freed, the nodes of its walk walked
// again, the records below it kept, the new record put under the nearest
// record above it. The geometry above is left as it is: a region above that
// still draws the old geometry there is stale and waits for its own rebuild
// (until then both draw there). The regions must not overlap; their walks
// (and with survey the counts of their leaves, worth it for many nodes)
// share out to the build's workers. How many had a node there.
int rebuildregions(const regionref *r, int n, bool survey);
// After a run of rebuildregions calls: the sky totals of every record. (The
// caller brings the records' boxes up to date and prepares the new records'
// material surfaces, as after any build.)
void finishregionrebuilds();
