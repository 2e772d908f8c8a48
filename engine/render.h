// Renderer core: what the world code needs of the vertex arrays built from the
// octree, and the crosshairs of the saved configuration.
#pragma once

struct vertexarray;
struct stream;

// Takes a vertex array off the renderer's lists and frees it; with
// handtoparent its child arrays go to its parent.
void freevertexarray(vertexarray *va, bool handtoparent);
// Reduces an integer direction: divided by its smallest non-zero component
// (by magnitude) when the others are multiples of it, then halved while all
// components are even.
void shrinkslope(int &x, int &y, int &z);
// Appends a "loadcrosshair" line for every loaded crosshair to the saved configuration.
void savecrosshairs(stream *f);
