// What the world passes share inside the renderer: the kinds of geometry
// pass, the record of GL state a pass carries from draw to draw, the draw
// batches that merge the element sets of many vertex arrays, and the steps
// the passes call of each other.
#pragma once

#include "engine/gl/gl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/render.h"

struct slot;
struct vslot;
struct shaderdef;

// Geometry pass kinds, handed to every drawing step.
enum
{
    PASS_LIGHTMAP = 0, // opaque sets with diffuse and lightmap (or the slot's shader)
    PASS_COLOR,        // opaque sets with the diffuse texture only
    PASS_DEPTH,        // depth only
    PASS_GLOW,         // glow textures the lightmap pass could not apply
    PASS_ENVMAP,       // environment maps the lightmap pass could not apply
    PASS_CAUSTICS,     // every opaque triangle under the caustics units
    PASS_FOG,          // records wholly in the fog
    PASS_SHADOWMAP,    // triangles facing the shadow direction (fixed function)
    PASS_DYNLIGHT,     // sets near one dynamic light (fixed function)
    PASS_LAYER         // the blended layer over the opaque sets
};

// Texture-type bits of the extra passes (skipped, skipmask).
enum { SKIP_GLOW = 1 << 4, SKIP_ENVMAP = 1 << 7 };

// What the last draw left in GL. Every change compares with it first, so a
// pass pays only for the changes its sorted batches really make.
struct geomstate
{
    bool colorwrite = true, depthwrite = true;
    bool blending = false;        // the blended-layer pass is running
    bool glowactive = false;      // the glow unit's target is on (glow texture or environment map)
    int skipped = 0;              // SKIP_* bits: an extra pass must draw them
    int alphalevel = 0;           // 0 opaque; 1 alpha faces seen from behind; 2 all alpha faces
    uint vertbuffer = 0;          // buffer whose pointers are set up; 0 none
    int diffuseunit = 0, lightmapunit = 1, glowunit = -1, causticsunit = -1;
    float color[4] = { 1, 1, 1, 1 };
    float fogcolor[4] = { 0, 0, 0, 0 };
    vec3 colorscale = vec3(1, 1, 1);
    vec3 glowcolor = vec3(1, 1, 1);   // x = -1 forces the next comparison to fail
    vec3 envscale = vec3(0, 0, 0);    // x = -1: the glow unit holds environment maps, no scale chosen yet
    vec3 lightcolor = vec3(0, 0, 0);
    float alphascale = 0;             // -1 forces the next comparison to fail
    // What each unit holds; ~0 unknown, so that a unit's first bind is made
    // even of texture 0 (no lightmap texture yet).
    uint textures[8] = { ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u };
    struct slot *slot = nullptr, *texgenslot = nullptr;
    struct vslot *vslot = nullptr, *texgenvslot = nullptr;
    float texgenscroll[2] = { 0, 0 };
    int texgendim = -1;
    bool texgenglow = false;
    bool specmask = false;
    int dynlightcount = 0;
    uint dynlightmask = 0;
    vec3 dynlightpos = vec3(0, 0, 0);
    float dynlightradius = 0;
};

// --- Render state and texture units (geomstate.cpp) ---
void setupgeomunits(geomstate &state, float caustics);
void cleanupgeomunits(geomstate &state);
void setgeomvertexpointers(geomstate &state, int pass, vertexarray *va);
void changetexgen(geomstate &state, int dim, slot &s, vslot &vs);
// Makes unit the active texture unit, and with client the client-array unit too.
void selectgeomunit(int unit, bool client);
// Loads m (null: the identity) as the active unit's texture matrix, back in model-view mode.
void loadtexturematrix(const float *m);
// Turns texture-coordinate generation of the first coords of S, T, R on or off.
void settexgen(bool on, int coords);

// --- Fixed-function slot effects (ffeffects.cpp) ---
struct drawbatch;
void changecolorscale(geomstate &state, int pass, vslot &vs);
void changeglow(geomstate &state, int pass, slot &s, vslot &vs);
void changeenvmap(geomstate &state, int pass, slot &s, vslot &vs, drawbatch *b);
void beginenvpass(geomstate &state);
void endenvpass(geomstate &state);

// --- Caustics (caustics.cpp) ---
// Texture units unit and unit + 1 for caustics of that strength; state is the
// pass's record when they are folded into the lightmap pass, null for the
// separate caustics pass.
void setcausticunits(int unit, float strength, geomstate *state);
// The frame and blend of the caustics animation at time millis.
void causticsframe(int millis, int &frame, float &blend);
// The caustics animation (null until loaded) and whether water asked for it.
enum { NUMCAUSTICS = 32 };
struct gltexture;
extern gltexture *causticframes[NUMCAUSTICS];
extern bool causticsrequested;

// --- World shader choice (worldshader.cpp) ---
void chooseworldshader(geomstate &state, shaderdef *s, slot &sl, vslot &vs, bool shadowmapped);

// --- Geometry batches (batches.cpp) ---
// One element set of one record waiting to be drawn; next links group heads,
// batch the members of a group.
struct drawbatch
{
    texbatch *es = nullptr;
    struct vslot *vslot = nullptr;
    uintptr_t indexstore = 0;     // the set's first index, as a byte offset into the record's index data
    vertexarray *va = nullptr;
    int next = -1, batch = -1;
};
extern growarray<drawbatch> drawbatches;
extern int firstdrawbatch, numdrawbatches, batchgeom;
extern growarray<vertexarray *> foggedlist;
// <0, 0, >0 as a orders before, with or after b.
int comparebatches(const drawbatch &a, const drawbatch &b);
void addsetbatches(geomstate &state, vertexarray *va, texbatch *sets, int count, uintptr_t indexstore);
void drawbatchlist(geomstate &state, int pass);
// Empties the list without drawing.
void resetbatches();
void drawregion(geomstate &state, vertexarray *va, int pass, bool fogpass, bool doquery);
void drawregiondepth(geomstate &state, vertexarray *va);
void drawshadowtris(geomstate &state, vertexarray *va);

// --- World geometry passes (worldpasses.cpp) ---
extern int oqgeom, oqdist, zpass, glowpass, envpass, dbgffsm, dbgffdl, ffdlscissor;
void drawextrapass(geomstate &state, int pass, bool fogpass);
void drawfoggedregions(geomstate &state, bool withqueries);
void drawregionquery(geomstate &state, occlusionquery *query, vertexarray *va, bool usebox);
// The tests every world pass applies to a record of the view: a refraction
// view sees it on its side of the water; the fog leaves nothing of it to draw
// (with fogpass: the depth fog below the water; else it lies wholly in the
// fog); the visibility sets hide its geometry.
bool refractionsees(const vertexarray *va);
bool fogswallows(const vertexarray *va, bool fogpass);
bool geometryhiddenbypvs(const vertexarray *va);

// --- Visible vertex arrays (visiblearrays.cpp) ---
extern vertexarray *distancebuckets[64];
void findvisibleregions(growarray<vertexarray *> &list, bool reset);
void addvisibleregion(vertexarray *va);
float regiondistance(const vertexarray *va, const vec3 &p);
// The distance from p to the box [lo, hi] (0 inside), and a distance as the
// records store it: truncated, kept inside int for a camera far outside.
float boxdistance(const ivec3 &lo, const ivec3 &hi, const vec3 &p);
int truncdistance(float d);
void findreflectedregions(growarray<vertexarray *> &list, int parentclass);
// Whether the record's region is wholly outside a plane of the current frustum.
bool regionoutside(const vertexarray *va);

// --- Sky geometry (skygeometry.cpp) ---
void drawregionsky(vertexarray *va, bool explicitonly);

// Draws count indices as triangles from offset (bytes) into the bound element
// data, with the vertex range lo..hi when range draws exist; counts the draw call.
void drawworldtris(int count, uintptr_t offset, int lo, int hi);

// --- The frame -----------------------------------------------------------------
// Renders the environment maps and mini-map of a new map now, or on the next
// frame while the window is minimised.
void refreshmapviews();
// The frame (frame.cpp).
extern float avatardepth;
extern bool mapviewspending;
// The edit outline's colour (0xRRGGBB) and depth test, the blend brush's tint.
extern int outlinecolour, dtoutline, blendbrushcolor;
// Test hook (framestats.cpp): the vertex arrays the last main view drew; the
// script command "framestats" answers "drawcalls batches vertexarrays".
int framevertexarrays();
// After the projection: the view's matrices and directions from viewcamera,
// fog, culling, depth test and 2D texturing on, the statistics reset.
void beginworldview();
// The first-person gun with its own field of view and depth range, when the
// view is the player's own eyes.
void drawavatargun();

// Passes of the frame (each in the file of its role).
// The visible vertex arrays of the view, front to back: through the frustum
// and the visibility sets with cull, every record without (the mini-map).
void collectvisibleregions(bool cull);
// The opaque world of the view: caustics strength 0..1 (under water);
// fogpass while a refraction seen from above draws with depth fog.
void rendergeometry(float caustics, bool fogpass);
// The same for the water views (a reflection view finds its own records).
void drawwatergeometry(float caustics, bool fogpass);
// The alpha faces, blended over everything opaque.
void drawalphageometry(bool fogpass);
// The map models of the view through the model batches, with occlusion
// queries per node list (oqmm); drawreflectedmapmodels those of a water view
// or the glare scene; drawmapmodel one entity.
void drawmapmodels();
void drawreflectedmapmodels();
struct worldentity;
void drawmapmodel(worldentity &e);
// The node lists of the last drawmapmodels: seen ones nearest first, then
// those found hidden (distance -1).
extern nodeentities *visiblemapmodels;
extern int oqmm;
// The edit outline (with outline on in edit mode; the variable is in render.h).
void drawoutline();
// The mini-map (minimap.cpp): made, or deleted when the mode shows no
// radar; deleted on a GL reset (drawingminimap in view.h).
void makeminimap();
void cleanupminimap();
extern int minimapsize, minimapheight, minimapcolour, minimapclip;
// The texture and its edge in pixels (0 when there is none); the edge a
// screen of that size gets.
GLuint minimaptexture();
int minimaptexturesize();
int minimapsizefor(int screenwidth, int screenheight);
// Grows (cmin, cmax) by every open leaf under the block of children of edge size at origin.
struct cube;
void minimapbounds(ivec3 &cmin, ivec3 &cmax, const cube *children, const ivec3 &origin, int size);
// Caustics under water (the frame passes the fraction to the world geometry).
extern int caustics, causticscale, causticmillis;
// Forgets the caustics textures (GL reset).
void cleanupcaustics();
// Deletes the dynamic-light attenuation textures (GL reset).
void cleanupattenuation();

// The world position under the crosshair this frame.
extern vec3 worldpos;
