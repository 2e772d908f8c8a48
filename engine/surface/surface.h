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

// The sky box's image set below "packages/" (empty: the map has none).
extern char *skybox;
