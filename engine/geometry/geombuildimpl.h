// The geometry build's own state, shared by the subdivision (geombuild.cpp),
// the region walk (regionwalk.cpp) and the batching (vabatch.cpp).
#pragma once

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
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
    const cube *leaf;  // the leaf that stores it
    int tj;            // the face's first t-joint, -1 none (unknown while planning)
};

enum { MAXMERGELEVEL = 12 };

struct vacollection;
// A walk of regions and what it keeps. The subdivision's own walk (planwalk)
// runs in build order and only finds out what each region would collect;
// the regions are then walked again on the build's workers, each walk with
// the merged faces that waited when its region was planned, and made into
// records in build order.
struct regionwalk
{
    vacollection *vc = nullptr;
    // Merged faces by cell level (log2 of the cell edge in world units).
    growarray<mergedface> mergedfaces[MAXMERGELEVEL + 1];
    // The largest cell level collected, and 1 merged faces with vertices
    // collected, 2 a merged face without vertices met, 4 merged faces
    // emitted (MERGE_* bits).
    int mergelevel = 0, mergeflags = 0;
    int cursor = 0;               // where the walk is in the survey's leaves
    ancestorpath path;
    bool planning = false;        // no vertices: only whether faces would be drawn
    bool drawsfaces = false;      // planning: a face or merged face would be drawn
    vertexarray *own = nullptr;   // the record being filled (its node already names it)
    ivec3 geomlow, geomhigh;      // the box of the geometry collected
};
extern regionwalk planwalk;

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
// Faces of a leaf with geometry for the subdivision, with its visibility
// byte set on the way (path: the walk's own ancestor path, or null).
int countleaffaces(cube &c, const ivec3 &o, int size, const ancestorpath *path = nullptr);
// The same with what face tests of the leaf's six faces found already (one each).
int countleaffaces(cube &c, const ivec3 &o, int size, facefindings found[6]);
// The t-joint search of a full rebuild, whose walk also makes the survey of
// the build that follows (the survey's walk is then skipped): nothing may
// change the world in between, and no record may be kept. It returns with
// the search's lines still being solved on the build's workers, which the
// build's planning of its regions does not wait for (it reads no t-joints);
// finishtjointsearch waits for them and records the t-joints (nothing when
// no search is open). No other batch of build tasks may run meanwhile.
void starttjointswithsurvey();
void finishtjointsearch();
// Whether surveyedleaves holds such a survey, for the next buildgeometry.
extern bool surveymade;
// The survey's entry of leaf c, looked for from cursor on, which then passes
// it; null when missing.
const leafsurvey *findsurveyed(const cube &c, int &cursor);

// Plans the region of a node (level = log2(size)): when it will have a
// record (it collects anything, is a largest region, or force), makes it
// (empty), links it to the node and lists the region for buildregions.
// firstleaf: the node's first leaf in the survey.
void assignregion(cube &c, int x, int y, int z, int size, int level, int firstleaf, bool force = false);
// Collects the merged faces of an existing region's subtree whose cell
// level is above threshold into planwalk; the largest level found, -1 none.
int findmergedfaces(cube &c, const ivec3 &origin, int size, int level, int threshold);
// Walks the regions planned since the last call on the build's workers and
// fills their records in the order they were planned.
void buildregions();

struct sortkey;
// Whether key a's element set comes before b's: opaque, blended-layer, then
// the two alpha kinds; then shader, parameters and texture.
bool sortkeyless(const sortkey &a, const sortkey &b);
// The element sets of a collection in drawing order, faces without a
// lightmap moved to their lit neighbours' sets, material surfaces merged;
// the vertices and sets packed in the record's layout (fillregionrecord
// then only places them in the shared buffers).
void finishcollection(vacollection &vc);
// A record of the region at (x, y, z) without contents, registered.
vertexarray *newregionrecord(int x, int y, int z, int size);
// Fills a record from a sorted collection: vertices and indices go to the
// shared buffers' accumulators. A record with grass needs the "grass"
// shader claimed by the caller.
void fillregionrecord(vacollection &vc, vertexarray *va);
// The three above: a filled record from the collection of the region.
vertexarray *makeregionrecord(vacollection &vc, int x, int y, int z, int size);

// A build of regions in place, in steps: begin (with a survey of their
// leaves on the workers when survey: worth it for many nodes), each node's
// survey listed, the surveys run, each node planned in the same order, then
// the build finished. Each step runs with the shared ancestor stack holding
// the blocks from the root down to the node's.
void beginnodebuilds(bool survey);
void surveynodeinplace(cube &c, const ivec3 &o, int size);
void runnodesurveys();
// Plans node c (edge size at o) in place as a region of its own, with a
// record even when it collects nothing: its subtree's nodes outside the
// records there are planned, the records met become its children. Merged
// faces of cells above it are dropped. c must have no record. Its new record
// (filled by finishnodebuilds), left out of toparrays and without a parent.
// Several disjoint nodes may be planned before the build finishes.
vertexarray *plannodeinplace(cube &c, const ivec3 &o, int size);
// Walks the regions planned in place on the workers and fills their records.
void finishnodebuilds();
// The sky totals of every record (explicitskytotal, skyareatotal).
void sumskytotals();
// The geometry stamp new records take, and the note of a rebuild of the
// whole world (which leaves no change waiting).
long long currentgeometrystamp();
void notefullrebuild();
