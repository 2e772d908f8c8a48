// The potentially visible sets: for every view cell of the world, which
// parts of it and which water planes cannot be seen from anywhere inside the
// cell: what the renderer, the map files and map reset ask of them.
#pragma once

#include "foundation/tools.h"
#include "foundation/geom.h"

struct stream;
struct matsurface;

// Picks the view cell holding the point for this frame (none outside the world).
void pickviewcell(const vec3 &p);
// Whether the box [o, o + size) is certainly hidden from the picked view cell;
// false without one, or when the box leaves the world.
bool hiddenbypvs(const ivec3 &o, const ivec3 &size);
// Whether a view cell is picked: without one hiddenbypvs hides nothing, and a
// caller testing many boxes can skip it.
bool pvsviewcell();
// Whether every water surface of the plane at that height (-1: the waterfalls)
// is hidden from the picked view cell.
bool pvswateroccluded(int height);

// The number of distinct view-cell entries; the map header stores it.
int getnumpvs();
// Forgets the whole PVS and any locked view cell.
void clearpvs();

// The map file's section. readpvssection reads a section of count entries as
// raw bytes, checking only what is needed to find its end (false when it is
// cut short or cannot be measured: the rest of the map is lost then).
// loadpvsdata decodes those bytes into the PVS; damaged contents leave the
// PVS empty with one console error. savepvsdata writes the section.
bool readpvssection(stream &f, int count, bytevector &raw);
void loadpvsdata(const bytevector &raw, int count);
void savepvsdata(stream &f);

// The built geometry as the generation reads it, a span a vertex array: the
// box of its vertices (low above high on an axis: none) and its material
// surfaces. The renderer, which builds the arrays, sets the hook; it adds
// one span for each array.
struct geometryspan
{
    ivec3 low, high;
    const matsurface *surfaces;
    int count;
};
extern void (*geometryspanshook)(growarray<geometryspan> &spans);
