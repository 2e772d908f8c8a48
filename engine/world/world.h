// The world octree: nodes, their corner encoding and extensions, lookups and
// neighbours, face visibility against neighbours, clip shapes, subdivision,
// repair and mip, and the face polygons that face merging works on; then the
// world state (size, new maps, resizing), remip and face merging, and the map
// entities: their store, octree links, selection, edits, spawn placement and
// edit-mode markers.
//
// A node's shape lives in its 12 edges: the edge along dimension d at row bit r
// and column bit c is edgebytes[4d + 2c + r]; its low nibble is the start depth
// and its high nibble the end depth, 0..8 in eighths of the node's edge. Read as
// three 32-bit face words, word d holds the four edges along d.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

struct vertexarray;  // engine/render/render.h
struct nodeentities; // entity links of a node (world entities)
struct occlusionquery; // the renderer's (engine/view/viewimpl.h)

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

// --- Global state ----------------------------------------------------------------
extern cube *octreeroot; // root block of 8 nodes of edge mapsize/2
extern int nodeblocks;   // blocks of 8 nodes allocated, the root block included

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

// --- World state and map management --------------------------------------------------
// The world is one cube of edge mapsize = 1 << mapscale. The operations below
// replace or resize the whole world; new and resized worlds are 1024..65536.

enum { MINMAPSCALE = 10, MAXMAPSCALE = 16, PRESPLITSIZE = 4096 };

extern int mapversion, mapscale, mapsize;

// Set by the sound code: stops the sounds of the map entity of that index
// (before its record is freed or its type changes), forgets the map sounds
// (map reset), and loads the sounds the map's sound entities name (map load).
extern void (*stopentitysoundshook)(int index);
extern void (*resetmapsoundshook)();
extern void (*precachemapsoundshook)();
// Set by the effects: clears the particles and decals (map reset), stops the
// particle emitters (a particle entity was linked or unlinked), and writes a
// particle entity's description into buf (false: the plain one is used).
extern void (*cleareffectshook)();
extern void (*clearemittershook)();
struct worldentity;
extern bool (*particleentinfohook)(const worldentity &e, char *buf);
struct stream;
// Set by the visibility sets' code, which keeps them: the map file reads its
// visibility section into raw bytes (false on a fault), loads them, counts
// and saves the sets through these, and a map reset clears them.
struct pvsmaphooks
{
    bool (*read)(stream &f, int count, bytevector &raw);
    void (*load)(const bytevector &raw, int count);
    int (*count)();
    void (*save)(stream &f);
    void (*clear)();
};
extern pvsmaphooks pvshooks;
extern char *maptitle;
int getmapsize();

// Drops every per-map state of every subsystem (before a new map).
void clearmapstate();
// A new world of edge 1 << scale (scale clamped to 10..16), solid below half its
// height; false when refused (outside edit mode unless forced).
bool blankmap(int scale, bool force, const char *name, bool runmapsettings);
// Doubles the world; the old one becomes the octant at the origin. False when
// refused or at the largest size.
bool enlargeworld(bool force);
// Halves the world when only one octant holds geometry (command shrinkmap).
void shrinkworld();
// Subdivides so that no node of an edge above 4096 is a leaf.
void presplitworld(cube *block, int size);
// Whether the node and everything below it is empty.
bool octantempty(const cube &c);
// Tells the game that a map started (its onmapload hook).
void announcemapstart(const char *name);

// --- Remip and face merging --------------------------------------------------------
// Replaces children by their parent wherever one leaf reproduces them, then
// merges the faces again. local: sends the edit and leaves the geometry
// rebuild to the caller; a received remip rebuilds itself.
void remipall(bool local);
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
void dropnodeentities(cube &c);
// Appends the matching entities whose offset from centre lies in the ellipsoid of radius.
void entitiesinbox(int lowtype, int hightype, bool unspawned, const vec3 &centre, const vec3 &radius, growarray<int> &out);
// Checked access to the game's list: null for indices outside it.
worldentity *entityat(int index);
int entitycount();

// --- Entity selection and group edits -----------------------------------------------
extern growarray<int> entselection;
extern int focusent, hoverent, hoverorient, lastundohover, entloopdepth;
extern bool undopending, dragstarting;
extern int entediting, entselradius, entselsnap, entmoving;

bool entityeditrefused();
bool anyentselected();
struct selinfo;
bool pointinselection(const selinfo &sel, const vec3 &p);
void selectentity(int index);
bool toggleentselection(int index);
void entcancel();
bool sethoverent(int index, int orient);
void dragentities(const vec3 &ray);
void entityundo();
struct undoblock;
undoblock *copyentundo(undoblock *u);
// An entity edit received from another player; false when the index is refused.
bool applyentedit(int index, const vec3 &o, int type, int a1, int a2, int a3, int a4, int a5, bool local);
void entitybox(const worldentity &e, vec3 &corner, vec3 &size);

// One change of an entity: unlink, change, unpair on a type change, link and
// pair again, tell the game.
typedef void (*entchangefn)(worldentity &e, int index, void *data);
void changeentity(int index, entchangefn change, void *data);
template<class F> void changeentity(int index, F change)
{
    changeentity(index, [](worldentity &e, int i, void *d) { (*static_cast<F *>(d))(e, i); }, &change);
}
// Runs change on every selected entity (or the hovered one when implicit and
// nothing is selected), recording an undo step first when undo is set.
void groupeditents(bool implicit, bool undo, entchangefn change, void *data);
template<class F> void groupeditents(bool implicit, bool undo, F change)
{
    groupeditents(implicit, undo, [](worldentity &e, int i, void *d) { (*static_cast<F *>(d))(e, i); }, &change);
}
// Runs body with the hovered entity standing in for an empty selection.
void withimplicitselection(void (*body)(void *), void *data);

// --- Spawn placement and attachment -----------------------------------------------------
struct physbody;
extern int attachradius, lastspawnpick;
void placeatstart(physbody &body, int start, int tag);
void attachnearest(worldentity &e);
void reattachall();
vec3 selectionpos();

// --- Entity commands --------------------------------------------------------------------
extern int entdrop, entitysurf, entautoviewdist;
bool applyentdrop(worldentity &e, int mode);

// --- Entity markers in edit mode -----------------------------------------------------
extern int showentradius, entmovingshadow;
void drawentityselection(bool moving);
void drawentityradius(const worldentity &e, bool colours);
void drawentityring(const worldentity &e, float radius, int axis);
void drawentitysphere(const worldentity &e, float radius);
void drawentityarrow(const worldentity &e, const vec3 &dir, float length);
void drawspotcone(const worldentity &light, const vec3 &dir, float radius, float angle);

// --- Map files ---------------------------------------------------------------------
// The CRC-32 of the last map file read; 0 after a map reset.
uint currentmapcrc();
void clearmapcrc();
struct vslot;

// Loads a map by name (the configuration name, when given, chooses the
// configuration script and the name the game is told). False, with the
// current map left as it was, when the file cannot be read or is refused.
bool readmap(const char *mname, const char *cname = nullptr);
// The server's reading: appends the map's entities to ents and, when crc is
// given, reads the rest of the file for its checksum. False when refused.
bool readmapents(const char *mname, growarray<mapentity> &ents, uint *crc = nullptr);
// Rewrites an entity read from a file of the given version to the current numbering.
void upgradeentity(mapentity &e, int version);
// The vslot section: reads count vslots into list (false when malformed);
// writes the first count vslots of vslots.
bool readvslots(stream &f, int count, growarray<vslot *> &list);
void writevslots(stream &f, int count);

// --- Saving maps ---------------------------------------------------------------------
// Writes the current world as the map of that name (the current map's, or
// "untitled", when empty), backed up as savebak says. A normal save compacts
// the vslots first outside multiplayer; the send form carries every entity
// and neither merge data nor lighting. False, with map and backups left as
// they were, when the file cannot be written.
bool writemap(const char *mname, bool sendform);

// --- Map names and paths -----------------------------------------------------------
// The files of the current map, set by setmappaths.
extern textbuf mapfilepath, mapbackuppath, mapconfigpath, mappicturepath;
extern int savebak;
// Splits a map name into its package folder, its path below "packages" and
// the base name of its configuration script (each a textbuf).
void splitmapname(const char *name, const char *cfgname, char *pakname, char *mappath, char *cfgbase);
void setmappaths(const char *name, const char *cfgname = nullptr);
// Moves the map file to the backup path.
void backupmap(const char *mapfile, const char *backup);
// Whether a map name may be used: never empty, never climbing out with "..",
// never absolute; a name from outside (a server, a peer, a vote) also holds
// no "/", "\" or ":".
bool validmapname(const char *name, bool fromoutside);

// --- The predecessor map importer (command importvexa) ---------------------------
// Makes a world of "packages/vexa/NAME.vgz".
void importmap(const char *name);
