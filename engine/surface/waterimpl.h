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
