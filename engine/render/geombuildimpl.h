// The geometry build's own state, shared by the subdivision (geombuild.cpp),
// the region walk (regionwalk.cpp) and the batching (vabatch.cpp).
#pragma once

#include "engine/render/render.h"
#include "engine/world/world.h"

static inline int mini(int a, int b) { return a < b ? a : b; }
static inline int maxi(int a, int b) { return a > b ? a : b; }

// A merged face waiting for the region whose cell holds all its corners.
struct mergedface
{
    uchar orient;
    uchar lmid;        // lightmap id of this layer
    uchar numverts;    // count byte: count in bits 0..3, 0x20 top, 0x40 bottom, 0x80 own set
    ushort material;
    ushort texture;    // vslot of this layer
    ushort envmap;
    const facevert *verts;
    int tj;            // the face's first t-joint, -1 none
};

enum { MAXMERGELEVEL = 12 };
// Merged faces by cell level (log2 of the cell edge in world units).
extern growarray<mergedface> mergedfaces[MAXMERGELEVEL + 1];
// The largest cell level collected, and 1 merged faces with vertices
// collected, 2 a merged face without vertices met, 4 merged faces emitted
// (MERGE_* bits).
extern int mergelevel, mergeflags;

// The largest region edge: half the world, at most 4096.
int topregionsize();

// A leaf the subdivision will count, as the survey before it found it: its
// faces and the exposures of the faces the vertex generation looks at
// (leafexposures).
struct leafsurvey
{
    cube *leaf;
    int faces;
    int exposures;
};
// The survey of the build: every non-empty leaf outside the records kept,
// in walk order.
extern growarray<leafsurvey> surveyedleaves;
// Tests set it: the build then makes no survey, and the subdivision and the
// region walk count and expose each leaf themselves, against which the
// survey is checked (same records, same vertex arrays).
extern bool plainleafwalk;
// The survey's entry of leaf c, looked for from cursor on, which then passes
// it; null when missing.
const leafsurvey *findsurveyed(const cube &c, int &cursor);

// Builds the record of one region (level = log2(size)) and links it to the
// node; firstleaf: the node's first leaf in the survey.
void assignregion(cube &c, int x, int y, int z, int size, int level, int firstleaf);
// Collects the merged faces of an existing region's subtree whose cell
// level is above threshold; the largest level found, -1 none.
int findmergedfaces(cube &c, const ivec3 &origin, int size, int level, int threshold);

struct sortkey;
// Whether key a's element set comes before b's: opaque, blended-layer, then
// the two alpha kinds; then shader, parameters and texture.
bool sortkeyless(const sortkey &a, const sortkey &b);
// A record from the collection of the region at (x, y, z), registered.
vertexarray *makeregionrecord(int x, int y, int z, int size);
