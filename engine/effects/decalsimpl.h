// The decal rings: per kind a ring of decal records and a ring of triangle
// vertices, both sized once by maxdecaltris.
#pragma once

#include "engine/effects/effects.h"
#include "engine/shader/shader.h"

#include <cstdint>

#pragma pack(push, 1)
struct decalvert
{
    float x, y, z;
    float u, v;
    uchar r, g, b, a;
};
#pragma pack(pop)

struct decalinfo
{
    int32_t millis;
    uchar colour[3];
    uchar fadingin;  // still to be set to full strength after its fade-in
    uint16_t startvert, endvert;
};

enum { DF_QUARTERTEXTURE = 1 << 0, DF_RANDOMROTATION = 1 << 1, DF_DARKEN = 1 << 2, DF_OVERBRIGHT = 1 << 3 };

struct decalbuffer
{
    const char *texturename;
    int flags;
    int fadeintime, fadeouttime, timetolive;
    gltexture *texture = nullptr;
    decalinfo *decallist = nullptr;
    int maxdecals = 0, startdecal = 0, enddecal = 0;
    decalvert *verts = nullptr;
    int maxverts = 0, startvert = 0, endvert = 0, availverts = 0;
    // The decal being placed.
    ivec3 bbmin, bbsize;
    vec3 centre, normal, tangent, bitangent;
    float radius = 0, quarteru = 0, quarterv = 0;
    uchar colour[3] = { 0, 0, 0 };
    // Where its triangles begin; moved to 0 when freeing empties the ring
    // before the first of them was written.
    int firstvert = 0;
    bool placing = false;
};

enum { NUMDECALKINDS = 3 };
extern decalbuffer decalbuffers[NUMDECALKINDS];
extern int maxdecaltris, decalfade, dbgdec, decals, maxdecaldistance;

// Sizes and empties the rings of every kind without touching the textures.
void allocdecalbuffers();
// Frees the oldest decal of a buffer; the vertices freed.
int freedecal(decalbuffer &b);
// Expires and fades the decals of a buffer at gamemillis.
void fadedecals(decalbuffer &b);
