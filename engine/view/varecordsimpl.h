// The vertex-array records inside the renderer: the world vertex layouts,
// the record lists and counts, the shared vertex buffers, and the geometry
// build that fills them.
#pragma once

#include "engine/gl/gl.h"
#include "engine/render/render.h"

enum { LAYER_TOP = 32, LAYER_BOTTOM = 64, LAYER_BLEND = 96 };

// The two world vertex layouts, 32 bytes each: the shader paths keep lightmap
// coordinates as 16-bit integers and a tangent with the bitangent's sign;
// the fixed-function path keeps them as floats.
struct worldvertex
{
    vec3 pos;
    signed char norm[3];           // int((c + 1) * 127.5) - 128
    uchar reserved;
    float u, v;
    short lmu, lmv;          // 0..32767 over the lightmap texture
    uchar tangent[3];        // (c + 1) * 127.5
    uchar bitangent;         // 255 positive, 0 negative
};
struct fixedworldvertex
{
    vec3 pos;
    signed char norm[3];
    uchar reserved;
    float u, v;
    float lmu, lmv;          // the 16-bit values divided by 32767
};


enum { MERGE_COLLECTED = 1, MERGE_UNSTORED = 2, MERGE_EMITTED = 4 };
enum { SKYSIDE_REACHES = 0x80 }; // skysidemask: the box reaches the sides the sky shows from

// The records without a parent.
extern growarray<vertexarray *> toparrays;
extern int vacount, worldverts, worldtris, explicitskytotal;
extern double skyareatotal;

// A record that is registered in allarrays and counted in vacount; the
// region build fills it, adds its verts and triangles to worldverts and
// worldtris, and lists it in toparrays while it has no parent. batchlist and
// matstore are new[] arrays the record owns.
vertexarray *newvarecord();
// Walks the 8 children of a node and everything below, freeing every record
// and clearing the extensions' vertex-array and t-joint links.
struct cube;
void freearraytree(cube *children);
// The same for the whole world.
void freeworldarrays();

// Shared vertex buffers. Types: vertices, triangle indices, sky indices.
enum { VBO_VERTICES = 0, VBO_INDICES, VBO_SKYINDICES, NUMVBOTYPES };
extern int vbosize, printvbo;
// n x elemsize bytes at the end of that type's accumulator, to be filled by
// the caller; va waits there for the buffer's identifier.
uchar *reservevbodata(vertexarray *va, int type, int n, int elemsize);
// Turns an accumulator (type < 0: all three) into a buffer.
void flushvbo(int type = -1);
// Elements waiting in an accumulator since its last flush.
int vbocount(int type);
// Before a record's data is reserved: flushes all three accumulators when
// its vertices would pass vbosize or its indices or sky indices 65535.
void checkvboflush(int verts, int indices, int skyindices);
// A record freed before its accumulator was flushed no longer waits there.
void forgetvbowaiting(vertexarray *va);
// Drops one use of a buffer; the last use deletes it (a client copy's
// block is kept for the next build's copies until trimvbospares).
void releasevbo(uint id);
// Frees the kept blocks of released client copies (the end of a build).
void trimvbospares();
// Copies of a record's opaque triangle indices and its vertices (free()d by
// the caller); the indices still include vertbase. False without buffers.
bool copyvadata(vertexarray *va, ushort *&indices, uchar *&vertices);
// The uses a buffer has (0: not registered).
int vbouses(uint id);
// Whether buffers are GL buffer objects (else client copies with made-up ids).
bool usingbufferobjects();

// --- Geometry build (geombuild.cpp, tjoints.cpp) ---
// Finds every t-joint of the world (the geometry rebuild, when filltjoints is on).
void findtjoints();
// The same search, for the vertex normals of the lightmapper.
void solvetjoints();
// Settings of the build: region cut-off rules and t-joint repair.
extern int vacubesize, vafacemin, vafacemax, filltjoints;
// The mesh export (objexport.cpp): a mesh is begun, given its triangles as
// runs of three corners per texture variant, written as NAME.obj and
// NAME.mtl in the home folder, and ended. Writing reports a file it could not
// write and returns false.
void beginobjmesh();
void addobjcorner(int vslot, const vec3 &pos, float u, float v);
bool writeobjmesh(const char *name);
void endobjmesh();
// The records seen in this frame, nearest first, linked through next; a
// build empties it.
extern vertexarray *visiblelist;
// Loads the textures of every opaque and blended element set (full rebuilds).
void preloadvatextures();
