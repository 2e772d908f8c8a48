// The renderer as the other folders see it: what the world code needs of the
// vertex arrays built from the octree, the crosshairs of the saved
// configuration, the GL capabilities, entry points and render path the
// shaders follow, the vertex builder, and the GL set-up, camera and frames
// that the platform layer calls. What only the renderer uses is in the
// folder's own headers: glcapsimpl.h (detection and the render path),
// viewimpl.h (camera, projection, frustum, occlusion queries, fog),
// passesimpl.h (the frame and its passes) and varecordsimpl.h (the records,
// shared buffers and the geometry build).
#pragma once

#include "engine/gl/gl.h"
#include "foundation/tools.h"

struct vertexarray;
struct stream;
struct dynent;

// Takes a vertex array off the renderer's lists and frees it; with
// handtoparent its child arrays go to its parent.
void freevertexarray(vertexarray *va, bool handtoparent);
// Reduces an integer direction: divided by its smallest non-zero component
// (by magnitude) when the others are multiples of it, then halved while all
// components are even.
void shrinkslope(int &x, int &y, int &z);
// Appends a "loadcrosshair" line for every loaded crosshair to the saved configuration.
void savecrosshairs(stream *f);
// The viewed player took n points of damage: the screen flashes red, and an
// arrow of the damage compass lights towards the attacker at from.
struct vec3;
void adddamageflash(int n);
void adddamagecompass(int n, const vec3 &from);

// What the effects' render targets draw. The game's models (also into the
// shadow map); the glowing parts of the scene on black; the world's depth
// into the depth-effects target (records overlapping the box; numoffsets < 0
// packs depth into -numoffsets channels); where the visible world receives
// shadow, into the shadow-map target.
void drawgamepass(bool mainpass);
void drawglarescene();
void drawdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets);
void drawshadowreceivers();

// Sets the GL state for a new window of w x h, chooses the render path and
// defines the built-in shaders for it; after detectglfeatures and every GL reset.
void setupgl(int w, int h, int colorbits, int depthbits, int samples);
// The render path that the settings and glcaps give (what setupgl takes) and
// the warning it prints (null for none).
int chooserenderpath(const char *&warning);
// Depth bias for decals and outlines; cap is GL_POLYGON_OFFSET_FILL or _LINE.
void pushdepthbias(GLenum cap);
void popdepthbias(GLenum cap);
// outline: edit outlines on; extraverts: vertices drawn outside the world's
// arrays this frame (reset with the frame statistics).
extern int outline, extraverts;
// The camera for this frame.
void updatecamera();
// Renders one main-menu frame or one game frame into the back buffer.
void drawmenuframe(int w, int h);
void drawframe(int w, int h);
// Turns the camera by a mouse motion.
void applymouselook(int dx, int dy);
// Frees the world's GL buffers / the renderer's GL state (GL reset).
void releaseworldgl();
void resetrenderer();
// Rebuilds all world geometry; full (map load, recalc) also collects the
// environment maps and preloads textures.
void rebuildgeometry(bool full);
// What the editor's commit of a changed region runs: builds vertex arrays
// for every part of the world that has none, recomputes the arrays' boxes
// (all of them when forced, else the stale ones), and skips the next
// frame's off-screen passes.
void buildgeometry();
void updatevaboxes(bool force);
void deferoffscreen();
// Where a sphere lies against the current view frustum.
enum { VFC_INSIDE = 0, VFC_CROSSING, VFC_FOGGED, VFC_OUTSIDE };
struct vec3;
int classifysphere(float radius, const vec3 &centre);
// Forced aspect ratio (0: the window's); set while the renderer draws into a
// texture.
extern float aspect;
extern bool rendertotexture;
// A unit normal as the 16-bit index face vertices store (0: none), and back.
struct vec3;
unsigned short packnormal(const vec3 &n);
vec3 unpacknormal(unsigned short index);
// Unit world directions of a texture's s and t axes, by vslot rotation
// (0..5) and the axis the face looks along (0..2).
extern const vec3 rotationtangents[6][3], rotationbitangents[6][3];

// --- Vertex arrays as the world's entity links use them ---
struct nodeentities;
#include "foundation/geom.h"
// Marks / tests the array's bounds as stale.
void markvaboundsstale(vertexarray *va);
bool vaboundsstale(const vertexarray *va);
// Adds / removes a record of the node lists that hold map models.
void addvamapmodels(vertexarray *va, nodeentities *ents);
void removevamapmodels(vertexarray *va, nodeentities *ents);
// Whether the array holds merged faces.
bool vahasmerges(const vertexarray *va);
// Recomputes the array's bounding boxes (its children first). Without force
// an array whose boxes are not stale is left as it is.
void updatevaboxtree(vertexarray *va, bool force);

// --- Camera and frame ----------------------------------------------------------------
struct physbody;
// zoom 0 and a new zoom start.
void resetzoom();
// Whether the view is drawn from elsewhere than the local player's eyes
// (third person, a detached camera, a reflection).
bool externalview();
// The world point under the cursor, found with the view direction each frame.
extern vec3 cursorworldpos;
// 1 while the HUD is hidden.
extern int hidehud;
// The editor's part of the overlay, set by the editor: the blend brush and
// the selection (drawn in 3D in edit mode), the texture panel, and the
// selection's cube count and material for the edit line.
extern void (*editselectionhook)();
extern void (*texturepanelhook)(int w, int h);
extern void (*selectionstatehook)(int &cubes, int &material);
// Draws a texture projected from above onto the world over the rectangle
// x, y, w, h (world units); nothing yet, until the edit outline lands.
void projectblendbrush(uint tex, int x, int y, int w, int h);
// The camera's unit vectors of this frame: forward, right and up.
extern vec3 viewdir, viewright, viewup;
// The world point at distance dist in the screen direction in which p shows
// through the first-person gun's projection.
vec3 avatarpoint(const vec3 &p, float dist);
// Loads the caustics textures when caustics are on and water was seen
// (force: water is present now).
void readcaustics(bool force);
// Appends name to the trace of the frame's passes while it is traced (the
// stand-ins of passes not drawn yet call it).
void notepass(const char *name);

// --- Vertex-array records (varecords.cpp, vbuffers.cpp) ---------------------------
// One region of the octree as GPU-ready geometry: its vertices and triangle
// indices in shared buffers, its element sets, material surfaces, sky
// geometry, grass candidates and map-model lists, its boxes and the state the
// renderer keeps in it from frame to frame.
struct matsurface;     // engine/surface/surface.h
struct occlusionquery;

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
};

// Every record, in the order they were made.
extern growarray<vertexarray *> allarrays;

// --- Mini-map ----------------------------------------------------------------------
// Binds the mini-map as the current 2D texture (the game's radar); where the
// map lies on it: its centre, half extents, and the scale from world units
// to texture coordinates.
void useminimap();
extern vec3 minimaporigin, minimapextent, minimapfactor;

// --- Water views ------------------------------------------------------------------
// Draws the scene of one water view at plane height z (negative: no plane):
// a reflection, or with refract the world beyond the plane, fogged by depth
// below it in colour up to fogdist when seen from above. Everything it sets
// is put back.
void drawwaterview(float z, bool refract, int fogdist, const unsigned char colour[3]);

// --- Environment-map faces ----------------------------------------------------------
struct cubemapside;
// Draws the world into the frame buffer as seen from origin through one face
// of a cube map (size x size, looking along yaw and pitch).
void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side);
