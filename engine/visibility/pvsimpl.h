// The PVS data model and the generation's shared state: for the files of
// engine/visibility/ and their tests.
#pragma once

#include "engine/visibility/visibility.h"
#include "foundation/geom.h"

#include <atomic>

struct matsurface;
struct cube;
struct SDL_Thread;

// --- Stored view cells ----------------------------------------------------------------
// A node of the view-cell tree: bit i of leafmask set means slot i is a leaf
// holding an entry index (-1: no view cell there), else it owns a child node
// for the octant's cube. Children are numbered x | y << 1 | z << 2.
struct viewcellnode
{
    uchar leafmask = 0xFF;
    union slot
    {
        int index;
        viewcellnode *node;
    } children[8];
    viewcellnode() { for(slot &s : children) s.index = -1; }
};
extern viewcellnode *viewcelltree;
void freeviewcells(viewcellnode *n);

// One distinct view cell's bytes inside pvsbytes: k = length % 9 bytes of water
// mask (little-endian), then 9-byte records: a leaf mask and eight child
// bytes, each a hidden-octant mask (leaf) or the distance in records to the
// child's record. The first record covers the whole world.
struct pvsentry { int offset, length; };
extern growarray<pvsentry> pvsentries;
extern bytevector pvsbytes;

// Water planes: heights of horizontal water tops, -1 the waterfall plane
// (every other water surface; the last slot in use when present). The
// surfaces are known only while PVS is generated.
enum { MAXWATERPLANES = 32, PVSRECORD = 9, MAXPVSENTRY = 0xFFFF };
struct waterplane
{
    int height = -1;
    growarray<const matsurface *> surfaces;
};
extern waterplane waterplanes[MAXWATERPLANES];
extern int numwaterplanes;

// The view cell picked for this frame, and the locked one.
extern const uchar *activepvs;
extern uint activewatermask;
extern uchar *lockedpvs;
extern uint lockedwatermask;
extern int lockedwaterheights[MAXWATERPLANES];

extern int pvs, waterpvs, lockpvs, pvsthreads, pvsleafsize, maxpvsblocker;

// The entry index of the view cell holding p, -1 when there is none.
int findviewcell(const vec3 &p);
// Frees a lock; with lock set, locks the view cell at the camera.
void lockviewcell(bool lock);
// The water mask stored ahead of an entry's records.
uint entrywatermask(const pvsentry &e);

// --- Generation -------------------------------------------------------------------------
// The generation's octree: per axis the solid box inside the node as
// end << 4 | start in eighths of its edge (0x80 whole edge; all 0xFF none),
// flags for the per-cell computation, and the index of the first of eight
// consecutive children (0 none).
enum { PVSNOBOX = 0xFF, PVS_SOLIDHIDDEN = 1 << 0, PVS_HIDDEN = 1 << 1 };
struct pvsnode
{
    uchar box[3];
    uchar flags;
    int children;
};
extern growarray<pvsnode> pvsnodes;
extern growarray<const matsurface *> waterfallsurfaces;
extern ushort pvsbounds[6]; // minimum x, y, z and maximum x, y, z of the geometry

// One generation thread's record (the one computing on the main thread has
// no thread): its copy of the node array, the cell being computed, and the
// cell's encoded records and water mask.
struct pvsworker
{
    SDL_Thread *thread = nullptr;
    pvsnode *nodes = nullptr;
    int numnodes = 0;
    ushort cellmin[3] = { 0, 0, 0 }, cellmax[3] = { 0, 0, 0 };
    // The point lookup's cache: levels[k] the node of edge 1 << k that held
    // the last point, level the cached node's and levelorigin its origin.
    pvsnode *levels[32] = {};
    int level = 0, levelorigin[3] = { 0, 0, 0 };
    // The ring of the cell's most recent blockers (min x, y, z, max x, y, z).
    int blockerhead = 0, numblockers = 0;
    ushort blockers[32][6] = {};
    bytevector outbuf;
    uint watermask = 0;
    int watermaskbytes = 0;

    pvsworker();
    ~pvsworker();
    pvsworker(const pvsworker &) = delete;
    pvsworker &operator=(const pvsworker &) = delete;
};

extern std::atomic<bool> pvsaborted;
extern std::atomic<int> finishedviewcells;
extern int totalviewcells;

// Fills the water planes and the waterfall surfaces from the geometry.
void collectwaterplanes();
// Builds the node array of the whole world (node 0 the root).
void makepvsnodes();
// Computes one view cell's records and water mask into the worker.
void computeviewcell(pvsworker &w, const ivec3 &o, int size);
// Keeps the worker's result once among the entries; its entry index.
int storeviewcell(pvsworker &w);
// Forgets what only the generation needs (workers, nodes, the table of
// entries, surfaces); the water planes keep their heights.
void endpvsgeneration();
// computeviewcell and storeviewcell.
int pvsviewcell(pvsworker &w, const ivec3 &o, int size);

// The steps of one view cell, on the worker's node copy (node indices).
// Marks what no point of the cell sees, growing blockers front to back from
// the node at origin o of edge size.
void pvsblockers(pvsworker &w, int node, const int o[3], int size);
// Starts a fresh sequence of point lookups at the root.
void resetpvslookup(pvsworker &w);
// The signed length of the solid run holding p along axis (dir 1 upward);
// with limit, narrows it by the run along axis2 in direction dir2.
int solidrun(pvsworker &w, const int p[3], int axis, int dir, int axis2 = 0, int dir2 = 0, int *limit = nullptr);
// True when all under the inner node at o (children of edge half) that
// meets the box [bo, bo + bs) is hidden.
bool pvsboxtest(pvsworker &w, int node, const int o[3], int half, const int bo[3], const int bs[3]);
// Collapses uniform subtrees and those no larger than leafsize; true when
// the node is a leaf afterwards.
bool pvscompact(pvsworker &w, int node, int size, int leafsize);
// Appends the node's records to outbuf; false when it went into byte pos of
// its parent's record instead (pos -1: the root).
bool pvsencode(pvsworker &w, int node, int pos);
// A plane parallel to one axis: a * box[near0] + b * box[near1] + c is its
// smallest value over a box (min x, y, z, max x, y, z), the far pair its
// largest; positive is outside.
struct shaftplane
{
    float a, b, c;
    uchar near0, near1, far0, far1;
};
// The space a blocker hides from the whole cell: a bounding box (0 and
// 0xFFFF open) cut by the planes.
struct pvsshaft
{
    ushort min[3], max[3];
    shaftplane planes[8];
    int numplanes;
};
// The shaft behind blocker b (min x, y, z, max x, y, z).
void makeshaft(const pvsworker &w, const ushort b[6], pvsshaft &sh);
// Grows one blocker over solid points from row row of the seed g's layer a
// across axis A; its box in b.
void growblocker(pvsworker &w, const ushort g[6], int A, int a, int row, ushort b[6]);
// Marks behind a new blocker unless a recent one holds it, then keeps it in
// the ring; true when it holds the seed g.
bool applyblocker(pvsworker &w, const ushort b[6], const ushort g[6]);
// The children of a node at o of edge size, nearest to the cell first.
void childorder(const pvsworker &w, const int o[3], int size, int order[8]);
// The water mask of the marked tree.
uint pvswatermask(pvsworker &w);
// How many bytes of a water mask an entry stores: up to its highest non-zero one.
int watermasklength(uint mask);

// Starts a generation thread; null when it cannot be started (tests fail it).
extern SDL_Thread *(*startpvsthread)(int (*fn)(void *), void *arg);
