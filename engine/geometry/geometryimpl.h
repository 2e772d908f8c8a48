// What the geometry build shares inside its folder: the collection one
// region's nodes are gathered into (vertex pool, index lists by sort key, sky
// lists and rectangles, materials, grass, entity lists), the node t-joint
// records, and the producers that fill the collection.
#pragma once

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/world/world.h"

// A vertex as the collection keeps it (32 bytes); the upload converts it to
// one of the world vertex layouts.
struct collectvertex
{
    vec3 pos;
    uchar norm[3];           // int((c + 1) * 255 * 0.5)
    uchar reserved;
    float u, v;
    short lmu, lmv;          // 0..32767 over the lightmap texture; (0, 0) without a lightmap
    uchar tangent[3];        // encoded like the normal
    uchar bitangent;         // 255 or 0
};
static_assert(sizeof(collectvertex) == 32, "collected vertices are 32 bytes");
static_assert(sizeof(worldvertex) == 32 && sizeof(fixedworldvertex) == 32, "world vertices are 32 bytes");

// Byte encoding of a unit vector's component.
static inline uchar encodeunit(float c) { return uchar(int((c + 1) * 255 * 0.5f)); }

// What faces are sorted into element sets by.
struct sortkey
{
    ushort texture;          // vslot index; 0 the sky slot
    ushort lmid;             // lightmap texture id; 0 without a lightmap
    ushort envmap;
    uchar dim;               // axis when the texture scrolls, else 3
    uchar layer;             // LAYER_TOP or LAYER_BLEND
    uchar alpha;             // ALPHA_*
};
enum { ALPHA_NONE = 0, ALPHA_BACK = 1, ALPHA_FRONT = 2 };
static inline uint hashkey(const sortkey &k) { return uint(k.texture + k.lmid * 9741); }
static inline bool keyequal(const sortkey &a, const sortkey &b)
{
    return a.texture == b.texture && a.lmid == b.lmid && a.envmap == b.envmap && a.dim == b.dim && a.layer == b.layer && a.alpha == b.alpha;
}
// The index lists of one key: list 0 away from, list 1 facing the shadow direction.
struct sortval
{
    int remap = 0;           // lightmap id the key's faces were moved to (0 none)
    growarray<ushort> tris[2];
};

// The counts of a collection's element sets by kind, as the record keeps them.
struct packedsets
{
    int numbatches = 0, tris = 0, numlayerbatches = 0, layertris = 0;
    int numbackalpha = 0, backalphatris = 0, numfrontalpha = 0, frontalphatris = 0;
    int texmask = 0;
};

enum { VHASHSIZE = 8192, MAXPOOLVERTS = 65535, MAXCOLLECTINDICES = 65535 };

struct vacollection
{
    growarray<collectvertex> vertices;
    growarray<int> vnext;
    int vhash[VHASHSIZE];
    ivec3 origin;
    int size = 0;
    chaintable<sortkey, sortval> indextable;
    growarray<int> keybuckets;             // the index table's buckets that hold keys
    growarray<growarray<ushort>> sparelists; // emptied index lists kept for new keys
    growarray<sortkey> sortedkeys;
    growarray<ushort> skyindices;          // boundary sky quads
    growarray<ushort> explicitskyindices;  // faces of the sky slot
    int indexcount = 0, skyindexcount = 0;
    growarray<facerect> skyrects[6];
    int skysidemask = 0, skyclipz = 0x7FFFFFFF, skycover = 0;
    growarray<matsurface> matsurfaces;
    growarray<grasstriangle> grasslist;
    growarray<nodeentities *> entitylists;
    vec3 shadowmin, shadowmax;
    // What finishcollection packs for the record: the vertices in the world
    // layout, the element sets with indices from 0 and their counts by kind.
    growarray<uchar> packedverts;
    growarray<texbatch> packedbatches;
    growarray<ushort> packedindices;
    packedsets packed;

    vacollection();
};
// The main thread's collection (the planning walk's); the build's workers have their own.
extern vacollection vc;

// The index of an equal vertex already in the pool, or of the appended copy;
// -1 when the pool is full. A vertex without lightmap coordinates (0, 0)
// reuses a lit twin.
int addvertex(vacollection &vc, const collectvertex &v);
// The index lists of a key, made empty when missing.
sortval &findsortval(vacollection &vc, const sortkey &key);
// Writes n collected vertices in the world vertex layout of the render path
// (32 bytes each).
void storeworldvertices(const collectvertex *src, int n, uchar *dst);
// Empties the collection for the next region.
void resetcollection(vacollection &vc);
// Empties the index table only (the packed sets no longer need it).
void clearindextable(vacollection &vc);
// Moves what filling a record reads (packed vertices and sets, materials,
// grass, entity lists, sky) from a finished collection to another, whose old
// lists from goes on with; from keeps its index table and an empty pool.
void handovercollection(vacollection &from, vacollection &to);

extern int filltjoints;
// Tests set it: the t-joint search then puts each edge on its line by the
// plain one-by-one ordered insertion, against which the fast placement is
// checked (same t-joints, same order).
extern bool tjointreference;

// The build's worker threads (buildtasks.cpp): as many as the processors, at
// most BUILDWORKERSMAX; buildthreads, when above 0, sets the count (tests).
enum { BUILDWORKERSMAX = 16 };
extern int buildthreads;
int buildworkers();
// Runs fn(ctx, task, worker) for every task 0..tasks-1 on the workers, the
// calling thread being worker 0, and returns when all have run. Which worker
// runs a task depends on timing: results must be kept by task.
void runbuildtasks(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx);
template<class F> void runbuildtasks(int tasks, F &fn)
{
    runbuildtasks(tasks, [](void *ctx, int task, int worker) { (*static_cast<F *>(ctx))(task, worker); }, &fn);
}
// The same in two steps: the tasks go to the helper threads at once, while
// the caller goes on with other work; finishbuildtasks then runs what is
// left on the calling thread and returns when all have run. One batch is
// open at a time; fn and ctx must outlive it.
void startbuildtasks(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx);
void finishbuildtasks();

// Face vertices: every drawable, unmerged face of a leaf at (x, y, z).
// exposures: what leafexposures gave for the leaf, or -1 to work it out
// (from the walk's path when given).
void gennodevertices(vacollection &vc, cube &c, int x, int y, int z, int size, int exposures = -1,
                     const ancestorpath *path = nullptr);
// Loads the slots gennodevertices would draw the leaf's faces with, in the
// same order; whether it would draw any face.
bool loadnodeslots(const cube &c, const ivec3 &origin, int size, int exposures, const ancestorpath *path);
// faceexposed (against alpha material) of each face gennodevertices looks
// at, in bits 3i..3i+2 for face i; 0 for the others. The leaf's visibility
// byte must be set. path: the walk's own ancestor path, or null.
int leafexposures(const cube &c, const ivec3 &origin, int size, const ancestorpath *path = nullptr);
// The same from the exposures of all six faces (bits 3i..3i+2 for face i),
// found by a walk that looked at every face.
int leafexposuresof(const cube &c, int allfaces);
// One polygon of n corners (3..MAXFACEVERTS) with its vertices and key.
// fverts: the face's stored vertices or null; tj: the face's first t-joint
// or -1; grass: 0 none, 1 triangles, 2 quads; layer LAYER_TOP/BOTTOM/BLEND bits.
struct vslot;
void addfacevertices(vacollection &vc, vslot &vs, int orient, int size, const vec3 *corners, int n, int fold, ushort texture, ushort lmid,
                     const facevert *fverts, int tj, ushort envmap, int grass, bool alpha, int layer);
enum { MAXFACEVERTS = 15 };
// The u and v coordinate planes of a vslot on a face along axis.
void calctexplanes(const vslot &vs, int axis, vec4 &uplane, vec4 &vplane);
// Bit t: fan triangle t faces the shadow direction (and widens the shadow box).
int calcshadowfacing(vacollection &vc, const vec3 *corners, int n);
// The environment map of a slot's face: 0 when its shader uses none.
ushort slotenvmap(const vslot &vs, int orient, int x, int y, int z, int size);
// Whether the vslot's slot grows grass.
bool slotgrass(const vslot &vs);
// Source image size of the slot's first texture (the not-found texture's when it has none).
void slottexsize(const vslot &vs, int &xs, int &ys);
bool vslotscrolls(const vslot &vs);
// The alpha kind of an alpha face drawn with the vslot (ALPHA_*).
int vslotalpha(const vslot &vs);
// The vslot of a face's texture index, loading the slot's textures when load is set.
vslot &facevslot(int index, bool load);
// The face's first t-joint for orientation: advances tj along the node's list.
int facetjoint(int &tj, int orient);

// Triangles of a face polygon, split at its t-joints.
void addfacetris(vacollection &vc, const sortkey &key, int orient, const collectvertex *polygon, const int *indices, int n, int shadowbits, int tj);
void addgrass(vacollection &vc, const collectvertex *polygon, const int *indices, int n, int grass, ushort texture, ushort lmid);
// One grass record from 3 or 4 corners (their lightmap coordinates give its planes).
void addgrasstri(vacollection &vc, const collectvertex *const *corners, int numv, ushort texture, ushort lmid);

// Boundary sky faces: the open parts of the world's outer sides.
void collectskyfaces(vacollection &vc, cube &c, const ivec3 &origin, int size);
void addskyquads(vacollection &vc, const ivec3 &origin, int size);
