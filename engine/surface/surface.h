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
    MAT_CLIP = 0x40,
    MAT_GAMECLIP = 0x60,
    MAT_DEATH = 0x100,
    // see-through surfaces
    MAT_ALPHA = 0x400
};

// The id of one of the material names ("water", "glass3", "clip", ...), -1 for any other text.
int materialbyname(const char *name);

// GL reset: frees the fog-dome buffers and the water reflection targets.
void freeskybuffers();
void cleanupreflections();

// The sky box's image set below "packages/" (empty: the map has none).
extern char *skybox;
