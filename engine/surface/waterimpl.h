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
