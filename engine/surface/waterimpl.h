// The water tessellation's hooks and state shared inside the surface folder
// (and read by its tests).
#pragma once
#include "engine/surface/surface.h"

// Draws the strip the vertex builder holds and gives its vertex count; the
// water drawing's own is drawvertices.
extern int (*drawwaterstrip)();
// The fixed-function colour state: the variant's water colour bytes (per
// plane) and the alpha byte of the surface depth (per surface).
extern unsigned char waterffcolour[3], waterdepthalpha;

// --- Reflection slots: one water plane's views each ---
#include "foundation/tools.h"
struct occlusionquery;
struct reflectionslot
{
    unsigned reflecttex = 0, refracttex = 0;  // GL textures, 0 until made
    int material = -1, height = -1;          // the plane (cube top z); -1 free
    int depth = 0;                           // deepest surface this frame
    int lastrender = 0, lastused = 0;        // elapsedmillis of the last views / gathering
    float texmatrix[16] = {};                // projection of the last views
    occlusionquery *query = nullptr, *prevquery = nullptr;
    growarray<const matsurface *> surfaces;  // this frame's tops (or falls) of the plane
};
enum { MAXREFLECTIONS = 16 };
extern reflectionslot reflections[MAXREFLECTIONS], waterfallslot;
// Slots taken into use this frame, and when the slots were last gathered.
extern int reflectionsused, lastgathered;
// The size of the views' textures.
int reflectiontexsize();
// Makes one view texture of a slot (refraction: with alpha when it fades).
void createreflectiontexture(unsigned &tex, bool refraction);
// Puts a water top into its plane's slot; a water side into the waterfall slot.
void addreflection(const matsurface &m);
void addwaterfallrefraction(const matsurface &m);
// Appends the quad of a face, moved offset into the volume and grown by border.
void drawmatsurfacequad(const matsurface &m, float offset, float border);
// Reflection and refraction views drawn so far (statistics).
extern int waterviewsdrawn[2];
// The framebuffer every view draws through (0 until a texture made it).
unsigned reflectionfbo();

// --- The views of the slots ---
// Whether the slot's occlusion queries say its water is hidden (a slot
// without a query of its own never is).
bool waterslothidden(const reflectionslot &r);
// The screen box of the slot's water in pixels of a view of size (x, y, w,
// h); false when it is off screen or covers the whole view. With
// reflectvfc lower and upper narrow to the box (clip space).
bool reflectionscissor(const reflectionslot &r, int size, float lower[2], float upper[2], int box[4]);
// Loads the slot's texture matrix into the current GL matrix, first made
// from the current view when recompute and its views were drawn this frame.
void loadreflectionmatrix(reflectionslot &r, bool recompute);
// The waterfalls' refraction texture (the not-found texture's when none) on
// unit a, its matrix on unit b's texture matrix.
unsigned waterfalltexture();
void setupwaterfallrefract(int unita, int unitb);

// --- The water pass ---
// The shaders the pass draws tops with above and below their plane under
// the current settings and pass (null: none).
const char *waterabovename();
const char *underwatername();
// Draw calls and light parameter set-ups of the water pass (statistics).
extern int waterdrawcalls, waterlightsetups;

// --- The material pass ---
// Quads of the vertex builder, moved offset into their volume: any face with
// positions only; a glass face with the normal when given and the reflected
// view direction; a water or lava side (orientations 0..3) with the normal
// when given and the fall's texture coordinates, its foot and top as its
// fall flags say.
struct vec3;
void drawmatface(const matsurface &m, float offset);
void drawglassface(const matsurface &m, const vec3 *normal, float offset);
void renderwaterfall(const matsurface &m, const vec3 *normal, float offset);
// The editor view's outlines of the draw list, last to first.
void drawmatoutlines(const growarray<const matsurface *> &list);
