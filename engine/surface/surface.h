// Material ids as the octree and the world code read them. The surfaces,
// water and sky code that draws them lives with the materials subsystem.
#pragma once

enum
{
    MAT_AIR = 0,
    // volume kind, bits 0x1C
    MATF_VOLUME = 0x1C,
    MAT_WATER = 0x04,
    MAT_LAVA = 0x08,
    MAT_GLASS = 0x0C,
    // clip kind, bits 0xE0
    MATF_CLIP = 0xE0,
    MAT_NOCLIP = 0x20,
    // see-through surfaces
    MAT_ALPHA = 0x400
};

// GL reset: frees the fog-dome buffers and the water reflection targets.
void freeskybuffers();
void cleanupreflections();

// --- Material surfaces as the geometry build collects them -------------------------
#include "foundation/tools.h"
#include "foundation/geom.h"

// One material quad: origin, extents along the column and row axes of its
// orientation, material and orientation.
struct matsurface
{
    ivec3 o;
    ushort csize, rsize;
    ushort material;
    uchar orient;
};
struct cube;
// Appends the visible material faces of a node with a material to list.
void collectmatsurfaces(cube &c, const ivec3 &origin, int size, growarray<matsurface> &list);
// Sorts and merges neighbouring material quads; the new count.
int mergematsurfs(matsurface *list, int count);
struct vertexarray;
// Prepares the material surfaces of count vertex arrays from va on for
// drawing; (null, 0) all of them.
void preparematsurfaces(vertexarray *va, int count);
