// The view as the drawers of the world, models, effects, surfaces and menus
// see it: the camera and its projection, the frustum and the occlusion
// queries, the fog, the water view being drawn, the state of the frame's
// passes, and the vertex-array records the world's geometry is drawn from
// with their shared buffers.
#pragma once

#include "engine/gl/gl.h"
#include "foundation/geom.h"
#include "foundation/tools.h"

struct cube;
struct nodeentities;
struct physbody;
struct matsurface;

// Camera, zoom and mouse look (camera.cpp).
extern bool cameradetached;          // the camera entity keeps its own orientation
extern float currentfov, curavatarfov;
extern int fov, avatarfov, zoomfov, avatarzoomfov, zoominvel, zoomoutvel, zoom, zoomautosens, invmouse, thirdperson;
extern float zoomsens, zoomaccel, sensitivity, sensitivityscale, mouseaccel;
extern float thirdpersondistance, thirdpersonup, thirdpersonside;
// cam becomes a camera body: a reset copy of the player (or of a new body),
// small, with the camera's type; the views of their own (environment-map
// faces, model previews, the mini-map) place it where they look from.
void makecamerabody(physbody &cam, const physbody *player);

// The camera for this frame.
void updatecamera();
// Turns the camera by a mouse motion.
void applymouselook(int dx, int dy);
// zoom 0 and a new zoom start.
void resetzoom();
// Whether the view is drawn from elsewhere than the local player's eyes
// (third person, a detached camera, a reflection).
bool externalview();
// Called with the camera's position at the end of updatecamera (the
// renderer sets it: the visibility sets pick the view cell there).
extern void (*cameraplacedhook)(const vec3 &position);
// The camera's unit vectors of this frame: forward, right and up.
extern vec3 viewdir, viewright, viewup;
// The world point under the cursor, found with the view direction each frame.
extern vec3 cursorworldpos;
// The world point at distance dist in the screen direction in which p shows
// through the first-person gun's projection.
vec3 avatarpoint(const vec3 &p, float dist);
// Forced aspect ratio (0: the window's).
extern float aspect;

// Projection and view matrices (projection.cpp).
extern matrix4 viewmatrix, projectionmatrix, viewprojmatrix, inverseviewmatrix, inverseviewprojmatrix, envmapmatrix;
extern float verticalfov, viewaspect, nearplane, depthoffset, polygonoffsetfactor, polygonoffsetunits;
extern int farplane;
void setprojection(float fovy, float aspectratio, int farplane, bool flipx = false, bool flipy = false,
                   bool swapxy = false, float zscale = 1);
// Modelview from viewcamera; then the copies of the GL matrices and their inverses.
void applyviewtransform();
void readviewmatrices();
// viewdir, viewright, viewup and cursorworldpos from viewcamera.
void findviewdir();
void setenvmatrix();
// A projection over the current one (null: keep it), and back; while a
// refraction is fogged from below both carry the rest of the view.
void pushprojection(const matrix4 *m = nullptr);
void popprojection();
int projectiondepth();
// Scissors the normalised screen rectangle: 0 nothing to do (whole screen or
// empty), 1 scissoring turned on, 2 an existing box narrowed.
int beginscissor(float x1, float y1, float x2, float y2);
void endscissor();
// The normalised screen rectangle a sphere covers ((1, 1, -1, -1) for none).
void spherescreenrect(const vec3 &centre, float radius, float &sx1, float &sy1, float &sx2, float &sy2);
// The depth scales and offsets a pass drawing the world's depth into the
// depth-effects target sends for scale and offsets (numoffsets < 0 packs
// depth into -numoffsets channels).
void depthfxparams(float scale, const float *offsets, int numoffsets, float depthscale[4], float depthoffsets[4]);
// Depth bias for decals and outlines; cap is GL_POLYGON_OFFSET_FILL or _LINE.
void pushdepthbias(GLenum cap);
void popdepthbias(GLenum cap);

// Where a sphere lies against the current view frustum.
enum { VFC_INSIDE = 0, VFC_CROSSING, VFC_FOGGED, VFC_OUTSIDE };
int classifysphere(float radius, const vec3 &centre);
// View frustum (frustum.cpp): the five planes of the current view (left,
// right, bottom, top, near; a point is inside where dist >= 0) and the fog
// distance, rebuilt by every view.
struct viewfrustumstate
{
    vec4 planes[5];
    float far = 0;                  // the fog distance when the planes were made
    float negsum[5] = {}, possum[5] = {}; // per plane: sums of the negative / positive normal components
    vec4 savedplanes[5];
};
extern viewfrustumstate viewfrustum;
// Planes from viewprojmatrix for the screen part lower..upper (-1..1);
// mirrorz >= 0 mirrors them about z = mirrorz (a reflection view).
void makefrustum(float mirrorz, const float lower[2], const float upper[2]);
void makefrustum(float mirrorz = -1);
// VFC_* of the cube [o, o + size].
int classifybox(const ivec3 &o, int size);
// Whether the sphere is wholly outside a plane or beyond the fog.
bool sphereculled(const vec3 &centre, float radius);
// One saved copy of the planes (the main view's, while a water view draws).
void savefrustum();
void restorefrustum();

// Forgets the vertex arrays that own occlusion queries (all arrays were freed).
void clearqueryowners();
// Occlusion queries (occlusion.cpp): two frames of MAXQUERIES each. Keep the
// pointer, and in the next frame read it only while its owner is still you.
enum { MAXQUERIES = 2048 };
struct occlusionquery
{
    void *owner = nullptr;  // null when free or stale
    GLuint id = 0;          // the GL query object, made once
    int fragments = -1;     // samples passed as read; -1 not read yet
};
extern int oqfrags, oqwait;
// An entry of this frame for owner; null when the frame has handed out all.
occlusionquery *allocquery(void *owner);
// Whether the queried object was hidden; an unfinished query with nowait (or
// oqwait 0) counts as visible and is read again next time.
bool queryoccluded(occlusionquery *q, bool nowait = false);
// Starts a new frame of queries (the other frame's entries become free).
void flipqueries();
int numqueries();
// Deletes every GL query object (GL reset).
void deletequeries();
// Draws the faces of the box [o, o + s] that face the viewpoint v as quads.
void drawquerybox(const ivec3 &o, const ivec3 &s, const vec3 &v);

// Model pictures (modelpreview.cpp): inside the current viewport, keeps the
// camera, fog, depth state and matrices, puts the camera at the origin
// looking along +y with a 90-degree projection, and clears the depth (and,
// with clearcolour, the colour to black); endmodelpreview puts everything
// back and binds the default shader.
void beginmodelpreview(bool clearcolour);
// True between the two: a model picture is being drawn.
extern bool modelpreviewing;
void endmodelpreview();

// Fog (fog.cpp) and what the renderer found of the camera's medium.
extern int fog, fogcolour;
extern uchar fogcolourbytes[3];
// What the game frame found of the camera's medium.
struct mediumstate
{
    int fogmat = 0, abovemat = 0;
    float blend = 1, caustics = 0;
};
extern mediumstate cameramedium;
// GL fog start and end and colour as setfogstate left them.
extern float fogstart, fogend;
extern vec3 fogcolourf;

// --- The water view being drawn (reflection.cpp) ---
// Its plane height (1e16 when none), whether it is a reflection, the side a
// refraction is seen from, fog from below.
extern float reflectionheight;
extern bool inreflection, fogbelow;
extern int inrefraction;
// The water view's fog distance, whether its alpha receives the fade factor,
// and the colour of the fog below a refraction's surface.
extern int refractfogdist;
extern bool waterfading;
extern unsigned char refractcolour[3];
// How far a water view draws the map models it sees.
extern int reflectdist;
// The water view's matrices: the translation-only modelview of a refraction
// fogged from below and its inverse, and the projection clipped at the water
// (with reflectclip).
extern matrix4 fogbelowmatrix, inversefogbelowmatrix, reflectclipmatrix;
extern int reflectclip;

// --- The state of the frame's passes (passstate.cpp) ---
// Set while the glare scene / an offscreen scene (environment map, model
// preview) / the mini-map is drawn; the world passes leave out what those
// views do not need. gamemodelsdrawn: the game's models were drawn this frame.
extern bool glarepass, offscreenscene, drawingminimap, gamemodelsdrawn;
// Whether the editor shows the material volumes in this view (edit mode with
// showmat, not an offscreen scene): the water views and queries rest then.
// The renderer sets the hook it asks (unset: never).
bool materialviewshown();
extern bool (*materialviewhook)();
// Without framebuffer objects the off-screen textures are drawn in the back
// buffer before the frame; deferoffscreen skips that once (geometry changed).
extern bool offscreenready;
void deferoffscreen();
// wireframe: the world drawn in lines; skyboxglare: the sky glows in the glare scene.
extern int wireframe, skyboxglare;
// The records seen in this frame, nearest first, linked through next (a
// build empties it), and those seen by the current water reflection view
// (through rnext).
struct vertexarray;
extern vertexarray *visiblelist, *reflectedlist;
// The sky indices of the view for the sky renderer (explicitonly: only the
// faces of the sky slot); true when any record has sky. The renderer sets the
// hook that draws them (unset: nothing). What it saw:
bool drawskygeometry(bool explicitonly);
extern bool (*skygeometryhook)(bool explicitonly);
extern int drawnsky, drawnexplicitsky, drawnskyfaces, drawnskyclip;
// Frame statistics, reset at the start of every 3D view; extraverts:
// vertices drawn outside the world's arrays this frame.
extern int framebatches, framedrawcalls, extraverts, extravaverts;
void resetframestats();
// Statistics of the world passes: triangles and vertices of the records
// drawn in the main view (reset by each main-view geometry pass).
extern int visibletris, visibleverts;
// While set, every drawing pass appends its name to passtrace as it runs
// (notepass), so that the order of a frame can be followed.
extern bool tracepasses;
extern growarray<const char *> passtrace;
void notepass(const char *name);
// What the effects' render targets draw: the game's models (also into the
// shadow map); the glowing parts of the scene on black; the world's depth
// into the depth-effects target (records overlapping the box; numoffsets < 0
// packs depth into -numoffsets channels); where the visible world receives
// shadow, into the shadow-map target. And the caustics textures, loaded when
// caustics are on and water was seen (force: water is present now). The
// renderer sets the hooks these call (unset: nothing happens).
void drawgamepass(bool mainpass);
void drawglarescene();
void drawdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets);
void drawshadowreceivers();
void readcaustics(bool force);
struct renderpasshooks
{
    void (*gamepass)(bool mainpass) = nullptr;
    void (*glarescene)() = nullptr;
    void (*depthfxworld)(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets) = nullptr;
    void (*shadowreceivers)() = nullptr;
    void (*caustics)(bool force) = nullptr;
};
extern renderpasshooks viewrenderhooks;
// Whether every part of the box [o, o + size) lies in regions hidden this frame.
bool boxoccluded(const ivec3 &o, const ivec3 &size);

// --- Vertex-array records (varecords.cpp, vbuffers.cpp) ---------------------------
// One region of the octree as GPU-ready geometry: its vertices and triangle
// indices in shared buffers, its element sets, material surfaces, sky
// geometry, grass candidates and map-model lists, its boxes and the state the
// renderer keeps in it from frame to frame.

// One set of triangles drawn with the same texture and state. List 0 holds
// the triangles that do not face the shadow direction, list 1 those that do;
// the sets' indices follow each other in the record's index store.
struct texbatch
{
    ushort texture;          // vslot index
    ushort lmid;             // lightmap texture id
    ushort envmap;           // 0 none, 1 the slot's own, else the nearest environment map's id
    uchar dim;               // axis the faces look along when the texture scrolls, else 3
    uchar layer;             // LAYER_TOP or LAYER_BLEND
    ushort length[2];        // end of list 0 and of list 1, in indices from the set's start
    ushort lowvert[2], highvert[2]; // vertex range of each list (65535 and 0 when empty)
};

// A candidate grass triangle or quad for the grass renderer.
struct grasstriangle
{
    vec3 v[4];               // a triangle repeats its last corner in v[3]
    int numv;                // 3 or 4
    vec4 tcu, tcv;           // lightmap coordinate planes (0..1 over the lightmap texture)
    vec4 surface;            // unit normal and offset: normal.p + w = 0 on the surface
    vec3 center;
    float radius;
    float minz, maxz;
    ushort texture, lmid;
};

struct vertexarray
{
    vertexarray *parent = nullptr;           // the enclosing region's record; null at the top level
    growarray<vertexarray *> children;       // records of sub-regions built inside this one
    vertexarray *next = nullptr, *rnext = nullptr; // the renderer's visible and reflected lists
    // Offsets into the shared buffers; without buffer objects, client addresses.
    uintptr_t vertstore = 0;
    ushort vertbase = 0;                     // first vertex of this record in the vertex buffer
    uintptr_t indexstore = 0, skystore = 0;  // byte offsets of the triangle and sky indices
    uint vertbuffer = 0, indexbuffer = 0, skybuffer = 0; // shared buffer identifiers, 0 none
    ushort lowvert = 0, highvert = 65535;    // vertex range the indices use (vertbase included)
    texbatch *batchlist = nullptr;           // opaque, blended-layer, back-alpha, front-alpha sets
    matsurface *matstore = nullptr;
    int verts = 0, tris = 0, numbatches = 0;
    int layertris = 0, numlayerbatches = 0;
    int backalphatris = 0, numbackalpha = 0;
    int frontalphatris = 0, numfrontalpha = 0;
    int texmask = 0;                         // bit t: a set's slot has a texture of type t; 128 environment maps
    int sky = 0;                             // indices of the boundary sky quads
    int slotskycount = 0;                    // indices of faces textured with the sky slot
    int skysidemask = 0;                     // bits 0..5 directions the sky shows from; bit 7 see updatevaboxtree
    int skyclipz = 0x7FFFFFFF;               // lowest z of a sky vertex
    int matsurfcount = 0;
    int distance = 0;
    double skycover = 0;                     // area of the boundary sky rectangles
    ivec3 o;
    int size = 0;
    ivec3 geomlow, geomhigh;                 // box of all vertices
    ivec3 shadowlow, shadowhigh;             // box of the triangles facing the shadow direction
    ivec3 matlow, mathigh;                   // box of water, lava and glass surfaces
    ivec3 bbmin = ivec3(-1, -1, -1), bbmax = ivec3(-1, -1, -1); // whole box; bbmin.x < 0: stale
    uchar viewclass = 3;
    uchar occluded = 0;
    occlusionquery *query = nullptr;
    growarray<nodeentities *> mapmodels;     // node lists inside the region that hold map models
    growarray<grasstriangle> grasslist;
    int hasmergedfaces = 0;                  // MERGE_* bits
    int mergelevel = 0;                      // log2 of the largest merged-face cell met; 0 none
    uint dynlightmask = 0;
    uchar shadowed = 0;
    long long buildstamp = 0;                // the geometry stamp current when it was made
};

// Every record, in the order they were made.
extern growarray<vertexarray *> allarrays;

enum { LAYER_TOP = 32, LAYER_BOTTOM = 64, LAYER_BLEND = 96 };

// The two world vertex layouts, 32 bytes each: the shader paths keep lightmap
// coordinates as 16-bit integers and a tangent with the bitangent's sign;
// the fixed-function path keeps them as floats.
struct worldvertex
{
    vec3 pos;
    signed char norm[3];           // int((c + 1) * 127.5) - 128
    uchar reserved;
    float u, v;
    short lmu, lmv;          // 0..32767 over the lightmap texture
    uchar tangent[3];        // (c + 1) * 127.5
    uchar bitangent;         // 255 positive, 0 negative
};
struct fixedworldvertex
{
    vec3 pos;
    signed char norm[3];
    uchar reserved;
    float u, v;
    float lmu, lmv;          // the 16-bit values divided by 32767
};


enum { MERGE_COLLECTED = 1, MERGE_UNSTORED = 2, MERGE_EMITTED = 4 };
enum { SKYSIDE_REACHES = 0x80 }; // skysidemask: the box reaches the sides the sky shows from

// The records without a parent.
extern growarray<vertexarray *> toparrays;
extern int vacount, worldverts, worldtris, explicitskytotal;
extern double skyareatotal;

// A record that is registered in allarrays and counted in vacount; the
// region build fills it, adds its verts and triangles to worldverts and
// worldtris, and lists it in toparrays while it has no parent. batchlist and
// matstore are new[] arrays the record owns.
vertexarray *newvarecord();
// Walks the 8 children of a node and everything below, freeing every record
// and clearing the extensions' vertex-array and t-joint links.
void freearraytree(cube *children);
// The same for the whole world, gathering on the workers of runtasks (the
// geometry build's).
void freeworldarrays(void (*runtasks)(int tasks, void (*fn)(void *ctx, int task, int worker), void *ctx));

// Shared vertex buffers. Types: vertices, triangle indices, sky indices.
enum { VBO_VERTICES = 0, VBO_INDICES, VBO_SKYINDICES, NUMVBOTYPES };
extern int vbosize;
// n x elemsize bytes at the end of that type's accumulator, to be filled by
// the caller; va waits there for the buffer's identifier.
uchar *reservevbodata(vertexarray *va, int type, int n, int elemsize);
// Turns an accumulator (type < 0: all three) into a buffer.
void flushvbo(int type = -1);
// Elements waiting in an accumulator since its last flush.
int vbocount(int type);
// Before a record's data is reserved: flushes all three accumulators when
// its vertices would pass vbosize or its indices or sky indices 65535.
void checkvboflush(int verts, int indices, int skyindices);
// Frees the kept blocks of released client copies (the end of a build).
void trimvbospares();
// Copies of a record's opaque triangle indices and its vertices (free()d by
// the caller); the indices still include vertbase. False without buffers.
bool copyvadata(vertexarray *va, ushort *&indices, uchar *&vertices);
// Whether buffers are GL buffer objects (else client copies with made-up ids).
bool usingbufferobjects();
// What the editor's commit of a changed region runs after the build:
// recomputes the arrays' boxes (all of them when forced, else the stale ones).
void updatevaboxes(bool force);
// Takes a vertex array off the lists and frees it; with handtoparent its
// child arrays go to its parent.
void freevertexarray(vertexarray *va, bool handtoparent);
// Marks / tests the array's bounds as stale.
void markvaboundsstale(vertexarray *va);
bool vaboundsstale(const vertexarray *va);
// Adds / removes a record of the node lists that hold map models.
struct nodeentities;
void addvamapmodels(vertexarray *va, nodeentities *ents);
void removevamapmodels(vertexarray *va, nodeentities *ents);
// Whether the array holds merged faces.
bool vahasmerges(const vertexarray *va);
// Recomputes the array's bounding boxes (its children first). Without force
// an array whose boxes are not stale is left as it is.
void updatevaboxtree(vertexarray *va, bool force);
