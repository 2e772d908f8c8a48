// The blob shadow buffers: a ring of blob records, a ring of vertices shared
// through 16-bit indices and a ring of indices per buffer, with a cache of
// built blobs by position and radius.
#pragma once

#include "engine/effects/effects.h"
#include "engine/shader/shader.h"

#include <cstdint>

#pragma pack(push, 1)
struct blobvert
{
    float x, y, z;
    float u, v;
    uchar r, g, b, a;
};
#pragma pack(pop)

// A head record (millis: when built or last refaded) and its continuation
// records (millis -1) that follow it in ring order; a freed record has 0.
struct blobinfo
{
    vec3 origin;
    float radius;
    int32_t millis;
    int32_t startindex, endindex;
    uint16_t startvert, endvert;
};

struct blobbuffer
{
    const char *texturename = "<grey>packages/particles/blob.png";
    gltexture *texture = nullptr;
    blobinfo **cache = nullptr;
    int cachesize = 0;
    blobinfo *bloblist = nullptr;
    int maxblobs = 0, startblob = 0, endblob = 0;
    blobvert *verts = nullptr;
    int maxverts = 0, startvert = 0, endvert = 0, availverts = 0;
    uint16_t *indexes = nullptr;
    int maxindexes = 0, startindex = 0, endindex = 0, availindexes = 0;
    // The blob being built.
    blobinfo *lastblob = nullptr;
    vec3 blobmin, blobmax;
    ivec3 bbmin, bbsize;
    float alphalow = 0, alphahigh = 0;
    uchar fullalpha = 0;
};

enum { NUMBLOBBUFFERS = 2 };
extern blobbuffer blobbuffers[NUMBLOBBUFFERS];
extern int blobintensity, blobheight, blobfadelow, blobfadehigh, blobmargin, dbgblob, blobstattris, blobdyntris;
extern int lastblobreset;
// Blobs built and blobs refaded so far (the tests look).
extern int blobsbuilt, blobsrefaded;

// Sizes and empties buffer type (both when negative; an unallocated one only
// then); loadtexture: their texture is loaded too.
void initblobs(int type, bool loadtexture = true);
// The blob under p in buffer type from the cache, refaded or built as need
// be, without drawing it: its head record, or null when it is not to be drawn.
blobinfo *findblob(int type, const vec3 &p, float radius, float fade);
