// Renderer core: what the world code needs of the vertex arrays built from the
// octree.
#pragma once

struct vertexarray;

// Takes a vertex array off the renderer's lists and frees it; with
// handtoparent its child arrays go to its parent.
void freevertexarray(vertexarray *va, bool handtoparent);
// Reduces an integer direction: divided by its smallest non-zero component
// (by magnitude) when the others are multiples of it, then halved while all
// components are even.
void shrinkslope(int &x, int &y, int &z);
