// The world octree: nodes, their corner encoding, extensions and face
// surfaces, materials, small geometric helpers, lookups and neighbours, face
// visibility against neighbours, clip shapes, subdivision, repair and mip,
// and the face polygons that face merging works on; then the hooks through
// which the world reaches the subsystems above it, the world's size, remip
// and face merging, and the map entities: their store, octree links,
// attachment and the selection the editor keeps.
//
// A node's shape lives in its 12 edges: the edge along dimension d at row bit r
// and column bit c is edgebytes[4d + 2c + r]; its low nibble is the start depth
// and its high nibble the end depth, 0..8 in eighths of the node's edge. Read as
// three 32-bit face words, word d holds the four edges along d.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

#include <cstdint>

struct vertexarray;  // the view's vertex-array records
struct nodeentities; // entity links of a node (world entities)
struct occlusionquery; // the view's (engine/view/view.h)
struct worldentity;

// --- Axes, orientations and tables -------------------------------------------
// Orientation o = 2d + side: side 0 is the face at the low end of dimension d,
// side 1 the face at the high end.
extern const int rowaxis[3], columnaxis[3], depthaxis[3];
static inline int dimension(int o) { return o >> 1; }
static inline int dimcoord(int o) { return o & 1; }
static inline int opposite(int o) { return o ^ 1; }
// Child index of the octant that bit `bit` of x, y and z selects.
static inline int octaindex(int x, int y, int z, int bit) { return ((x >> bit) & 1) | (((y >> bit) & 1) << 1) | (((z >> bit) & 1) << 2); }

extern const ivec3 cubecorners[8];        // corner number -> (0 or 8 per axis); not child order
extern const uchar facecornerindex[6][4]; // orientation -> its four corners, in winding order
extern const uchar faceedges[6][4];       // orientation -> the four edges that bound the face
extern const ivec3 facequads[6][4];       // cubecorners of facecornerindex

enum : uint
{
    FACE_SOLID = 0x80808080u, // every edge of a dimension runs 0 to 8
    FACE_EMPTY = 0
};

// --- Records -------------------------------------------------------------------
// Per-face surface: lightmap ids, first vertex, vertex count (low 4 bits of the
// last byte) and layer flags (0x20, 0x40, 0x80); read also as one 32-bit value.
struct facesurface
{
    uchar lmid[2];
    uchar firstvert;
    uchar vertinfo;
};
enum : uint
{
    SURFACE_DEFAULT = 0x20000002u,     // first lightmap id 2, no vertices, flag 0x20
    SURFACE_MERGEDAWAY = 0x20000000u,  // a face whose merged polygon vanished
};
static inline uint surfaceword(const facesurface &s) { return s.lmid[0] | (uint(s.lmid[1]) << 8) | (uint(s.firstvert) << 16) | (uint(s.vertinfo) << 24); }
static inline facesurface makesurface(uint w) { facesurface s; s.lmid[0] = uchar(w); s.lmid[1] = uchar(w >> 8); s.firstvert = uchar(w >> 16); s.vertinfo = uchar(w >> 24); return s; }
static inline int surfacevertcount(const facesurface &s) { return s.vertinfo & 0x0F; }
// A face surface that a map file stores: one with a lightmap or vertices.
static inline bool surfaceinuse(const facesurface &s) { return s.lmid[0] || s.lmid[1] || (s.vertinfo & ~0x20); }

// A face vertex: position in eighths of a unit (coordinate mod 4096, times 8),
// lightmap coordinates and a packed normal.
struct facevert
{
    ushort x, y, z;
    ushort u, v;
    ushort normal;
};

// Optional extension of a node: one allocation holding this header and room for
// vertexcapacity face vertices right behind it.
struct cubeextra
{
    vertexarray *geometry;
    nodeentities *entities;
    facesurface facesurfaces[6];
    int tjointstart;    // -1: no t-joint records
    uchar vertexcapacity;

    facevert *facevertices() { return reinterpret_cast<facevert *>(this + 1); }
    const facevert *facevertices() const { return reinterpret_cast<const facevert *>(this + 1); }
};

// One octree node. What the collision walk reads of every node it passes
// (children, extension, shape, material, collision faces) comes first, so
// that it lies on one cache line for most nodes of a block.
struct cube
{
    cube *childblock;       // 8 children in child index order, or none for a leaf
    cubeextra *extension;
    union
    {
        uchar edgebytes[12];
        uint facewords[3];
    };
    ushort material;
    uchar mergedfaces;      // bit o: face o is drawn from a merged polygon
    uchar visibility;       // leaf: collision faces (bits 0-5), 0x40 same as drawn, 0x80 drawn unknown
    ushort facevslots[6];
};

static inline bool isempty(const cube &c) { return c.facewords[0] == FACE_EMPTY; }
static inline bool isentirelysolid(const cube &c) { return c.facewords[0] == FACE_SOLID && c.facewords[1] == FACE_SOLID && c.facewords[2] == FACE_SOLID; }
static inline void setfaces(cube &c, uint w) { c.facewords[0] = c.facewords[1] = c.facewords[2] = w; }
static inline void solidfaces(cube &c) { setfaces(c, FACE_SOLID); }
static inline void emptyfaces(cube &c) { setfaces(c, FACE_EMPTY); }
static inline int edgestart(uchar e) { return e & 0x0F; }
static inline int edgeend(uchar e) { return e >> 4; }

// Gives the node an extension when it has none and sets its six face surfaces
// to the default record.
void defaultsurfaces(cube &c);
// Gives the node the six surfaces and copies the vertices into its extension.
void setsurfaces(cube &c, const facesurface *surfs, const facevert *verts, int count);
// Replaces one face's surface record and vertices, growing the extension and
// moving the other faces' vertices as needed.
void setsurface(cube &c, int orient, const facesurface &surf, const facevert *verts, int count);
// Vertex records a face's run takes: the count, twice with two vertex sets.
int surfacevertrun(const facesurface &s);

// --- Materials ---------------------------------------------------------------------
// Material ids as the octree and the world code read them.
enum
{
    MAT_AIR = 0,
    // variant of a volume (water, lava, glass), bits 0x03
    MATF_VARIANT = 0x03,
    // volume kind, bits 0x1C
    MATF_VOLUME = 0x1C,
    MAT_WATER = 0x04,
    MAT_LAVA = 0x08,
    MAT_GLASS = 0x0C,
    // clip kind, bits 0xE0
    MATF_CLIP = 0xE0,
    MAT_NOCLIP = 0x20,
    MAT_CLIP = 0x40,
    MAT_GAMECLIP = 0x60,
    MAT_DEATH = 0x100,
    // see-through surfaces
    MAT_ALPHA = 0x400
};

// The name of a material value ("water" for 4; none for values without a
// row of their own, such as water with clip).
const char *materialname(int mat);
// The material with the bits no world knows cleared: bits above alpha, and a
// volume kind beyond glass (with its variant). Known values come back unchanged.
ushort knownmaterial(int mat);
// The id of one of the material names ("water", "glass3", "clip", ...), -1 for
// any other text (names are case-sensitive).
int materialbyname(const char *name);
// The names of the parts of a material value, the first after prefix and
// the others after ", " ("water2", "clip", "death"...; empty for air); a
// static buffer that the next call overwrites.
const char *describematerial(int mat, const char *prefix);

// One visible material face of a region: an axis-aligned rectangle of the
// plane of orientation orient (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z), from its
// corner o with the smallest coordinates over csize along the orientation's
// column axis and rsize along its row axis (columnaxis, rowaxis of the
// octree). material is the one part of the node's value the face shows (the
// volume with its variant, the clip kind, death or alpha). Collection fills
// the first six fields and leaves the others zero; the drawing's preparation
// fills them.
struct matsurface
{
    ivec3 o;
    ushort csize, rsize;
    ushort material;
    ushort skip;       // run length for drawing
    uchar orient;
    uchar flags;       // MATSURF_EDITONLY: shown only in the editor's material views
    short depth;       // water tops
    union
    {
        worldentity *light;  // water tops
        uchar fallflags;     // water and lava sides
        ushort envmap;       // glass
    };
};
enum { MATSURF_EDITONLY = 1 };

// --- Directions and small geometric helpers -------------------------------------
// The direction of the angles (degrees) scaled by move and strafe; pitch tilts
// only the forward part. Not normalised.
void anglestodir(float yaw, float pitch, int move, int strafe, vec3 &dir);
// The yaw and pitch (degrees) of a direction; (0, 0, 0) gives 0 and 0.
void dirtoangles(const vec3 &dir, float &yaw, float &pitch);
// Turns a box's centre (x and y) by the yaw (degrees) and widens its
// half-extents to the axis box that holds the turned box.
void rotatebox(vec3 &centre, vec3 &extents, int yaw);
// Whether p lies within the shape's box and on the inner side (up to 0.001) of
// every plane in use.
struct clipshape;
bool insideclipplanes(const clipshape &s, const vec3 &p);
// A unit normal as the 16-bit index face vertices store (0: none), and back.
unsigned short packnormal(const vec3 &n);
vec3 unpacknormal(unsigned short index);
// Unit world directions of a texture's s and t axes, by vslot rotation
// (0..5) and the axis the face looks along (0..2).
extern const vec3 rotationtangents[6][3], rotationbitangents[6][3];
// Reduces an integer direction: divided by its smallest non-zero component
// (by magnitude) when the others are multiples of it, then halved while all
// components are even.
void shrinkslope(int &x, int &y, int &z);

// Integer vectors with 64-bit products: face-plane coordinates reach 65536,
// and their products do not fit in 32 bits.
struct lvec3 { int64_t x, y, z; };
static inline lvec3 lsub(const ivec3 &a, const ivec3 &b) { return { int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z }; }
static inline lvec3 lcross(const lvec3 &a, const lvec3 &b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
static inline int64_t ldot(const lvec3 &a, const lvec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static inline bool lzero(const lvec3 &a) { return !a.x && !a.y && !a.z; }
static inline int imin(int a, int b) { return a < b ? a : b; }
static inline int imax(int a, int b) { return a > b ? a : b; }

// The origin as face-plane coordinates use it: modulo 4096, in eighths.
static inline int planeorigin(int v) { return (v & 0xFFF) * 8; }

// --- Global state ----------------------------------------------------------------
extern cube *octreeroot; // root block of 8 nodes of edge mapsize/2
// Set while an edit world of the editor's stands in for the world (its
// octree, counts and size swapped in for one call): the octree changes as
// ever, and every step that would build, link or show something of it does
// nothing (rebuildgeometry, defaultsurfaces, linkallentities, the remip's
// progress screens and face merging, the editor's markchanged and
// commitedits), so that nothing of the world drawn and played in is touched.
extern bool nogeometry;
extern int nodeblocks;   // blocks of 8 nodes allocated, the root block included
// The most blocks of 8 nodes a world may hold, the root block included: the
// map loader refuses a larger octree, and no edit may grow the world past
// it. A few bytes of a compressed file can describe millions of blocks;
// 2^21 blocks of 8 48-byte nodes take 768 MiB (a few GB with the geometry
// built from them), many times what a real map holds. mapblocklimit is the
// limit applied: MAPMAXBLOCKS (tests lower it).
enum { MAPMAXBLOCKS = 1 << 21 };
extern int mapblocklimit;

// Walks that descend may push each child block they enter and must pop it on
// the way out, so that entry k is the block of depth k on the current path.
// Pushes beyond the stack's room only count the depth; neighbour searches then
// start from the deepest stored entry, which still contains the node.
enum { ANCESTORMAX = 32 };
extern cube *ancestorstack[ANCESTORMAX];
extern int ancestordepth; // -1: empty
static inline void pushancestor(cube *block) { if(++ancestordepth < ANCESTORMAX) ancestorstack[ancestordepth] = block; }
static inline void popancestor() { --ancestordepth; }
// The same path kept by a walk of its own (one per worker thread): the
// neighbour searches below take it in place of the shared stack.
struct ancestorpath
{
    cube *blocks[ANCESTORMAX];
    int depth = -1;

    void push(cube *block) { if(++depth < ANCESTORMAX) blocks[depth] = block; }
    void pop() { --depth; }
    // A copy of the shared stack.
    void copyshared()
    {
        depth = ancestordepth;
        int stored = depth < ANCESTORMAX ? depth + 1 : ANCESTORMAX;
        for(int i = 0; i < stored; i++) blocks[i] = ancestorstack[i];
    }
};

extern ivec3 lookuporigin; // origin and edge of the node printcube and the editor look up
extern int lookupsize;

// --- Allocation ------------------------------------------------------------------
// A new block of 8 leaves with every face word set to face, vslot 1 and the material.
cube *newchildren(uint face, ushort material);

// The pool of node blocks (nodepool.cpp): 8 uninitialised nodes, and back.
cube *allocnodeblock();
void freenodeblock(cube *block);
// Slabs of free blocks the pool keeps at least across a map change.
enum { NODEPOOLKEEP = 16 };
// Gives back whole free slabs beyond keep; keep < 0: beyond the number of
// slabs in use, at least NODEPOOLKEEP (what a map change calls).
void trimnodepool(int keep = -1);
struct nodepoolstats
{
    int slabs;         // slabs held
    int freeblocks;    // blocks on the free list
    int blocksperslab;
    int hugetlbslabs;  // slabs on reserved huge pages
};
nodepoolstats nodepoolinfo();
// A new extension with room for n (0..255) vertices; copies geometry, entities and
// t-joint start of old when given.
cubeextra *makecubeextra(const cubeextra *old, int n);
// Makes sure the node's extension has room for n vertices, copying surfaces and
// vertices when copy is set.
cubeextra *reservecubeextra(cube &c, int n, bool copy = true);
// Installs ext as the node's extension and frees the previous one.
void swapcubeextra(cube &c, cubeextra *ext);
// Frees the node's extension (vertex array and entities are not touched).
void freecubeextra(cube &c);

// --- Corners and faces -----------------------------------------------------------
// The corner with the given bits along rowaxis[d], columnaxis[d] and d, as x, y, z in 0..8.
ivec3 getcubecorner(const cube &c, int d, int row, int col, int depth);
// Writes that corner's three nibbles.
void setcubecorner(cube &c, int d, int row, int col, int depth, const ivec3 &p);
// The corner whose bits along x, y, z are those of child index i.
ivec3 cornerbyindex(const cube &c, int i);
void setcornerbyindex(cube &c, int i, const ivec3 &p);
// The four corners of face o, in facecornerindex order.
void facecorners(const cube &c, int o, ivec3 v[4]);
// World position of corner k (cubecorners order) of a node at origin with edge size.
vec3 cornerposition(const cube &c, const ivec3 &origin, int size, int k, bool solid);

bool faceisflat(const cube &c, int o);      // the face's four depths are equal
bool faceonside(const cube &c, int o);      // the face lies on the node's boundary plane
bool faceoffside(const cube &c, int o);     // no corner of the face touches the boundary plane
bool facecollapsed(const cube &c, int o);   // the face's two triangles have no area
bool facehasarea(const cube &c, int o);
int effectiveorient(const cube &c, int o);  // the orientation whose texture shows on a squashed face
uint faceedgeword(const cube &c, int o);    // the face's four bounding edges in one word
// Empties the node when every edge of the face word w has zero length.
void emptyifflat(uint w, cube &c);

// --- Lookup, neighbours and freeing ------------------------------------------------
// The node containing the point (clamped into the world). size > 0 splits leaves
// until a node of edge at most size; size <= 0 never changes the tree and stops
// at a leaf or at edge |size|.
cube &findcube(int x, int y, int z, int size, ivec3 *origin = nullptr, int *edge = nullptr);
// The node on the other side of face o of c (never smaller than size); c itself
// when that side is outside the world.
cube &findneighbour(cube &c, int o, const ivec3 &origin, int size, ivec3 &norigin, int &nsize);
// The same from a walk's own path (null: the shared stack).
cube &findneighbour(cube &c, int o, const ivec3 &origin, int size, ivec3 &norigin, int &nsize, const ancestorpath *path);
// Material of the leaf holding the point; 0 outside the world.
ushort materialat(const vec3 &p);
int countnodes(const cube &c);
// Clears a node's bookkeeping and frees everything below it; with fix the node
// takes its textures (and, below the top, a solid first face word) from its children.
void freecube(cube &c, bool fix, int depth);
// Frees a block of 8 nodes with everything below them.
void freechildren(cube *block);
// The texture a parent shows on side o, chosen from its children.
ushort childsidetexture(const cube &c, int o);
// Console command: the node at lookuporigin with its face words.
void printcube();

// --- Face outlines and visibility -------------------------------------------------
// Integer points and rectangles in the plane of a face, in eighths of a unit:
// x along columnaxis[d], y along rowaxis[d], origins taken modulo 4096.
struct facepoint { int x, y; };
struct facerect { ushort lowx, highx, lowy, highy; };

// The face's outline (0..4 points) in face-plane coordinates; solid gives the full square.
int faceoutline(const cube &c, int o, const ivec3 &origin, int size, bool solid, facepoint *pts, const ivec3 *corners = nullptr);
// Whether the outline pts, lying against face o of n, is covered by n's leaves on that side.
bool facecovered(const cube &n, int o, const ivec3 &origin, int size, int vmat, int nmat, int matmask, const facepoint *pts, int count);
// Triangles of a face that show: bit 0 first, bit 1 second, bit 2 other diagonal; 0 hidden.
// path: the walk's own ancestor path, or null for the shared stack.
int faceexposed(const cube &c, int o, const ivec3 &origin, int size, int nmat, int matmask, const ancestorpath *path = nullptr);
// Bit 0: the face is drawn; bit 1: it is a collision surface.
int faceclass(const cube &c, int o, const ivec3 &origin, int size, const ancestorpath *path = nullptr);
// What the two tests above find of one face on the way, for a walk that asks
// both of the same face: its corners, its outline and the neighbour across
// it, each worked out when first needed and then kept. Start one per face
// with the walk's path (or null) and pass it to the tests of that face only.
struct facefindings
{
    const ancestorpath *path = nullptr;
    bool havecorners = false, haveacross = false;
    int outlinecount = -1;
    ivec3 corners[4];
    const cube *across;     // null: that side is outside the world
    ivec3 acrossorigin;     // modulo 4096
    int acrosssize;
    facepoint outline[4];

    explicit facefindings(const ancestorpath *p = nullptr) : path(p) {}
};
int faceexposed(const cube &c, int o, const ivec3 &origin, int size, int nmat, int matmask, facefindings &found);
int faceclass(const cube &c, int o, const ivec3 &origin, int size, facefindings &found);
// The face's corners as facecorners gives them, kept in found.
const ivec3 *facefoundcorners(const cube &c, int o, facefindings &found);
// Whether a geometry face (vmat 0) or a face of a material volume vmat shows.
// path: the walk's own ancestor path, or null for the shared stack.
bool faceuncovered(const cube &c, int o, const ivec3 &origin, int size, int vmat, int nmat, int matmask,
                   const ancestorpath *path = nullptr);
// Grows out to the bounds of the parts of r that n's leaves on side o leave uncovered.
void uncoveredbounds(const cube &n, int o, const ivec3 &origin, int size, const facerect &r, facerect &out, int nmat, int matmask);

// --- Folds and clip shapes ----------------------------------------------------------
// What collision reads first (box, counts) leads; planes before corners.
struct clipshape
{
    vec3 center, halfsize;   // bounding box
    uchar planecount;
    uchar boxfaces;          // visible flat faces, for which the box serves as the plane
    uchar planeside[12];     // orientation of the face each plane belongs to
    vec4 planes[12];         // unit normal and offset: inside when n.p + w <= 0
    vec3 corners[8];         // cubecorners order
};

// ((v1 - v0) x (v2 - v0)) . (v0 - v3): 0 when the four corners are coplanar.
int facefold(const ivec3 v[4]);
// 0 for a flat face, else the fold of its corners (negative: split along the other diagonal).
int faceconvexity(const cube &c, int o);
// facefold; when 0 it also narrows tris to the triangle that has area.
int facefoldvis(const ivec3 v[4], int &tris);
// Fold of stored face vertices (0 below 4), scaled down for large nodes.
int surfacefold(const facevert *verts, int count, int size);
// log2 of the smallest aligned cell, at least the node's size, holding all the vertices.
int mergedcellsize(const ivec3 &origin, int size, const facevert *verts, int count);
// The clip shape of a leaf: box, corners and the planes of its visible sloped faces.
void buildclipplanes(const cube &c, const ivec3 &origin, int size, clipshape &out, bool collide);
// Whether every corner of the node lies inside its own clip shape.
bool cubeconvex(const cube &c);

// --- Subdivision, repair and mip ---------------------------------------------------
// Gives a leaf 8 children of its shape; true when they reproduce it exactly.
bool splitcube(cube &c, bool fullcheck = true, bool surfaces = true);
// Depth (axis y) at the middle (axis x = 8) of the edge from a to b, in doubled units.
int halfwaydepth(const ivec3 &a, const ivec3 &b, int x, int y, bool &perfect);
// Validates a block and its subtree: broken leaves become empty, nodes of edge
// below 2 lose their children, leaves above 4096 are split.
void repairblock(cube *block, int size);
// The same for a detached cube tree, as map files hold it: every leaf with a
// broken shape becomes empty, a leaf whose first face word is 0 is made
// wholly empty, and unknown material bits are cleared (knownmaterial). The
// number of leaves changed.
int repaircubetree(cube &c);
// Sets the node's shape (and with textures its textures) from its children.
void mipfromchildren(cube &c, bool textures);
// Converts a node whose edges hold old-format edge spans to the corner encoding.
void convertoldcube(cube &c);

// --- Face rectangles and merge polygons ----------------------------------------------
// Joins rectangles that share a whole side; returns the new count.
int mergefacerects(facerect *rects, int count);

enum { MAXMERGEPOINTS = 15 };
struct mergepoint { ushort x, y; };
struct mergepolygon
{
    cube *node;
    int count;      // 0 once absorbed into another polygon
    bool changed;   // differs from the face's own outline
    mergepoint points[MAXMERGEPOINTS];
};

extern int minface; // log2 of the smallest leaf edge whose faces are cut to their uncovered part; 0 off

// The polygon and integer plane of a visible face; false when it cannot be merged.
bool facemergepolygon(cube &c, int o, const ivec3 &origin, int size, int exposure, ivec3 &normal, int &offset, mergepolygon &p);
// Clips the polygon to r; false (polygon unchanged) unless 3 to 15 points remain.
bool clippolygonrect(mergepolygon &p, const facerect &r);

// --- What the world asks of the subsystems above it --------------------------------
// Each is set by the subsystem that owns it; until then the world's own
// defaults do nothing.

// Rebuilds all world geometry; full (map load, recalc) also collects the
// environment maps and preloads textures. The geometry build sets the hook.
void rebuildgeometry(bool full);
extern void (*rebuildgeometryhook)(bool full);

// Set by the vertex-array records: what face merging and the entity links
// ask of the vertex array a node keeps.
struct vertexarrayhooks
{
    // Takes the array off the renderer's lists and frees it; with
    // handtoparent its child arrays go to its parent.
    void (*free)(vertexarray *va, bool handtoparent);
    // Whether the array holds merged faces.
    bool (*hasmerges)(const vertexarray *va);
    // Marks / tests the array's bounds as stale.
    void (*markboundsstale)(vertexarray *va);
    bool (*boundsstale)(const vertexarray *va);
    // Adds / removes a record of the node lists that hold map models.
    void (*addmapmodels)(vertexarray *va, nodeentities *ents);
    void (*removemapmodels)(vertexarray *va, nodeentities *ents);
    // Recomputes the array's bounding boxes (its children first); without
    // force an array whose boxes are not stale is left as it is.
    void (*updateboxtree)(vertexarray *va, bool force);
};
extern vertexarrayhooks vahooks;

// Set by lighting: empties the light-cache cells that the light of that
// entity index can reach (every cell for -1 or a light of unlimited reach),
// and stores in an entity the light at height units above it.
struct entitylighthooks
{
    void (*clearcache)(int index);
    void (*entitylight)(worldentity &e, float height);
};
extern entitylighthooks entlighthooks;

// Set by the models: the map model of a slot and the model of a name (each
// loaded on first use; null when it does not load), and a model's bounding
// and collision boxes.
struct model;
struct entitymodelhooks
{
    model *(*mapmodel)(int slot);
    model *(*byname)(const char *name);
    void (*boundbox)(model *m, vec3 &center, vec3 &radius);
    void (*collisionbox)(model *m, vec3 &center, vec3 &radius);
};
extern entitymodelhooks entmodelhooks;

// Set by physics: the yaw (degrees) of the local player, which a new map
// model or player start faces; 0 without one.
extern float (*playeryawhook)();
// Set by the editor: a local remip is sent to the other players and runs
// now (true), or in a multiplayer game runs when the server sends it back
// (false, as when it is refused: nothing runs now).
extern bool (*sendremiphook)();

// --- World state ---------------------------------------------------------------------
// The world is one cube of edge mapsize = 1 << mapscale; new and resized
// worlds (engine/map/) are 1024..65536.

enum { MINMAPSCALE = 10, MAXMAPSCALE = 16, PRESPLITSIZE = 4096 };

extern int mapversion, mapscale, mapsize;

// Set by the sound code: stops the sounds of the map entity of that index
// (before its record is freed or its type changes).
extern void (*stopentitysoundshook)(int index);
// Set by the effects: stops the particle emitters (a particle entity was
// linked or unlinked), and writes a particle entity's description into buf
// (false: the plain one is used).
extern void (*clearemittershook)();
struct worldentity;
extern bool (*particleentinfohook)(const worldentity &e, char *buf);
struct stream;
int getmapsize();

// Subdivides so that no node of an edge above 4096 is a leaf.
void presplitworld(cube *block, int size);
// The octree of a new world of edge mapsize (mapscale and mapsize set
// first): the old tree freed, solid below half the height, presplit.
void blankoctree();
// The blocks doubling the world adds (its new root block and what the larger
// world's presplit makes), and the doubling of the octree itself: the old
// tree becomes the octant at the origin, mapscale and mapsize follow. False
// (nothing changed) at the largest size.
int64_t enlargegrowth();
bool enlargeoctree();
// Whether the node and everything below it is empty.
bool octantempty(const cube &c);

// --- Remip and face merging --------------------------------------------------------
// Replaces children by their parent wherever one leaf reproduces them, then
// merges the faces again. local: sends the edit and leaves the geometry
// rebuild to the caller; a received remip rebuilds itself. A local remip
// that does not run now (refused, or waiting in a multiplayer game for the
// server to send it back) answers false and changes nothing.
bool remipall(bool local);
// The remip of remipall alone: the faces are not merged and nothing is sent.
void remipnodes();
// Remips one subtree; true when the node is, or could become, one leaf.
bool remipnode(cube &c, const ivec3 &origin, int size);
extern int mipvis, maxmerge;

// Merges the coplanar faces of the whole world.
void mergeallfaces();
void mergefacesubtree(cube *block, const ivec3 &origin, int size);
// Stores a polygon as the node's merged face o.
void setmergedface(cube &c, int o, const ivec3 &normal, int offset, const mergepolygon &p);
// Undoes the merges of a subtree; with progress shows the screen once per frame.
void dropmerges(cube &c, bool progress);

// --- T-joint records -------------------------------------------------------------
// A t-joint of a node: another face's corner on one of its face polygon's
// edges. edge = orientation * 16 + polygon edge (from corner k to k + 1);
// offset along the edge's line, in eighths. A node's records are chained in
// edge order and, along each edge, in the polygon's winding order, starting
// at the node's extension's tjointstart. The geometry build finds them.
struct tjoint
{
    int next;
    ushort offset;
    uchar edge;
};
extern growarray<tjoint> tjoints;

// --- The blend map ----------------------------------------------------------------
// The blend map: a byte per 2 x 2 units over the world's x-y plane, 255
// where nothing is blended. True unless it is all 255 as one solid.
bool hasblendmap();
// Reads a blend-map section for a world of edge worldsize, appending its bytes
// to raw; false when it is cut short or malformed.
bool readblendsection(stream &f, int worldsize, bytevector &raw);
// Makes the blend map from a section readblendsection read whole (raw is emptied).
void takeblendmap(bytevector &raw);
// The section of the blend map: written, appended to out, and its size in
// bytes (0 without a blend map).
bool writeblendmap(stream &f);
void saveblendmap(bytevector &out);
int blendmapbytes();
// Frees what the map holds in one value (uniform images, branches of one solid).
void optimizeblendmap();
// A lookup into the blend map of its own for each lightmap worker; freeing
// clears the pointer. findblendregion points it at the smallest part covering
// the box of size units at o (x and y), false where nothing is blended;
// sampleblendmap gives the value at a world point, blended across texels and
// clamped to the part found.
struct blendlookup;
blendlookup *newblendlookup();
void freeblendlookup(blendlookup *&lookup);
bool findblendregion(blendlookup &lookup, const ivec3 &o, int size);
int sampleblendmap(const blendlookup &lookup, float x, float y);
// The map's edge in texels, and the texel at (x, y), clamped to the map.
int blendmapsize();
int blendtexel(int x, int y);
// Edits of the texel rectangle x .. x + w, y .. y + h, clipped to the map:
// fill with a value, invert (v -> 255 - v), combine w x h source bytes by
// mode (1 copy, 2 min, 3 max, 4 min of the inverse, 5 max of the inverse),
// and move everything by dx, dy texels (what moves out is lost, 255 moves in).
void fillblendregion(int x, int y, int w, int h, int val);
void invertblendregion(int x, int y, int w, int h);
void blitblendimage(const uchar *src, int x, int y, int w, int h, int mode);
void shiftblendmap(int dx, int dy);
// The blend map follows the world: reset, doubled (old map in the first
// quarter), shrunk to one octant.
void emptyblendmap();
void growblendmap();
void cropblendmap(int octant);

// --- Map entities ---------------------------------------------------------------
// The entity types of the engine; the game adds its own from ET_GAMESPECIFIC on.
enum
{
    ET_EMPTY = 0, ET_LIGHT, ET_MAPMODEL, ET_PLAYERSTART, ET_ENVMAP, ET_PARTICLES, ET_SOUND, ET_SPOTLIGHT,
    ET_GAMESPECIFIC
};
enum { MAXENTS = 10000 };

// What a map file and an undo step keep of an entity: 24 bytes.
struct mapentity
{
    vec3 o;
    short attr1 = 0, attr2 = 0, attr3 = 0, attr4 = 0, attr5 = 0;
    uchar type = 0;
    uchar reserved = 0;

    // The attributes by number from 0; past the last is the last.
    short &attr(int i)
    {
        switch(i)
        {
            case 0: return attr1;
            case 1: return attr2;
            case 2: return attr3;
            case 3: return attr4;
            default: return attr5;
        }
    }
    short attr(int i) const { return const_cast<mapentity *>(this)->attr(i); }
};
static_assert(sizeof(mapentity) == 24, "mapentity is 24 bytes in files and undo records");

// The light sampled at an entity or body, refreshed by model drawing at
// most once per game millisecond (millis: the game time of the last refresh).
struct lightsample
{
    vec3 color = vec3(1, 1, 1), dir = vec3(0, 0, 1);
    int millis = -1;
};

// Flags the game's triggers set on map models; every other entity keeps 0.
enum
{
    EF_HIDDEN = 0x01,     // not drawn
    EF_NOSHADOW = 0x02,   // lighting's shadow rays pass through it
    EF_NOCOLLIDE = 0x04,  // physics and ordinary rays pass through it
    EF_ANIMATED = 0x08    // drawn in the animation the game's mapmodelanim gives
};

// An entity of the map as the engine keeps it (the game allocates the records).
struct worldentity : mapentity
{
    bool spawned = false;       // items: present and takeable
    bool linked = false;        // listed in the octree or in outsideentities
    bool soundplaying = false;  // set by the sound code while its sound plays
    uchar visible = 0;          // a map model drawn in the current frame
    uchar flags = 0;            // EF_*
    lightsample light;
    worldentity *attached = nullptr;
    int trigstate = 0, trigtime = 0; // a triggerable map model's state and the game time it last changed
};

// A node's lists of the entities whose box touches it.
struct nodeentities
{
    growarray<int> modelents;  // map models whose model loads
    growarray<int> otherents;  // every other linked entity
    occlusionquery *query;     // the renderer's occlusion query; none after a change
    nodeentities *next;        // the renderer's visible lists, nearest first
    nodeentities *rnext;       // the renderer's lists of a water view
    int distance;              // from the camera; -1 found hidden
    ivec3 origin;
    int size;
    ivec3 bbmin, bbmax;        // box of the listed map models, clamped to the node
};

extern growarray<int> outsideentities;
extern int octaentsize;

// The next entity of the type at or after start (wrapping), whose first and
// second attributes match a1 and a2 unless those are negative; -1 when none.
int nextentityoftype(int type, int start, int a1 = -1, int a2 = -1);
// A new entity record; local adds reuse the first empty slot (from
// freeslotstart) and refuse at the limit, received ones pad the list up to
// index. Not linked yet. Null when refused.
worldentity *addmapentity(bool local, const vec3 &o, int type, int a1, int a2, int a3, int a4, int a5, int &index);
extern int freeslotstart;
// The type of that name; 0 (with an error line) when none.
int enttypebyname(const char *name);
// The entity's description into buf (260 characters).
void entityinfotext(const worldentity &e, char *buf);
// Type name, plus the game's extra text; one static buffer.
const char *entitylabel(const worldentity &e);
// The integer box used for linking; false for empty slots.
bool entitybounds(const worldentity &e, ivec3 &corner, ivec3 &size);
enum { LINK_ADD = 1, LINK_UPDATEVA = 2, LINK_LIGHT = 4 };
bool linkentity(int flags, int index, worldentity &e);
void linkallentities();
// Unlinks the node's entities and frees its lists.
void dropnodeentities(cube &c);
// Set by the renderer: a node's entity lists are freed (the last entity
// unlinked from them, or the node freed with its world). The renderer's
// lists of what the last view saw may name them.
extern void (*freednodeentitieshook)();
// Appends the matching entities whose offset from centre lies in the ellipsoid of radius.
void entitiesinbox(int lowtype, int hightype, bool unspawned, const vec3 &centre, const vec3 &radius, growarray<int> &out);
// Checked access to the game's list: null for indices outside it.
worldentity *entityat(int index);
int entitycount();

// --- Attachment ------------------------------------------------------------------------
// Pairs a spotlight with the nearest free light, and the game's attaching
// entities with their nearest target, within attachradius.
extern int attachradius;
void attachnearest(worldentity &e);
void reattachall();

// --- Entities the editor selects ------------------------------------------------------
// The selected entities (indices), which the effects mark as well; the
// half-edge of the box of an entity without a model.
extern growarray<int> entselection;
extern int entselradius;
// The box a ray or the editor picks an entity by: the game's model for the
// entity, else a map model's collision box turned by its yaw, else a cube of
// entselradius around it.
void entitybox(const worldentity &e, vec3 &corner, vec3 &size);
