// Lightmaps and face surfaces: what the world code needs.
#pragma once

struct cube;

// Gives the node an extension when it has none and sets its six face surfaces
// to the default record.
void defaultsurfaces(cube &c);

// GL reset: deletes the lightmap textures, and rebuilds them from the stored lightmaps.
void cleanuplightmaps();
void restorelightmaps();

// --- Stored lightmaps and visibility sets ---------------------------------------
// Until lighting lands, what a map file carries is kept as read: the pages,
// and the visibility section as raw bytes, ready for whoever builds textures
// and view cells from them.
#include "foundation/tools.h"

struct stream;
struct facesurface;
struct facevert;

enum { LM_PAGESIZE = 512 };

// One lightmap page: type (low 4 bits the kind, 0x10 alpha), bytes per texel,
// the texel left unlit (-1 none) and bpp x 512 x 512 texels.
struct lightmappage
{
    int type = 0, bpp = 3;
    int unlitx = -1, unlity = -1;
    uchar *data = nullptr;
    ~lightmappage() { free(data); }
};
extern ownedarray<lightmappage> lightmaps;
// Replaces the pages with those of a map just read (the list is emptied).
void takelightmaps(growarray<lightmappage *> &pages);
// The number of view cells, and the visibility section as read.
int getnumpvs();
extern bytevector pvsdata;
// Reads a visibility section of count entries, appending its bytes to raw;
// false when it is cut short or malformed.
bool readpvssection(stream &f, int count, bytevector &raw);
// Takes the section read by readpvssection (raw is emptied).
void takepvsdata(int count, bytevector &raw);
// Gives the node the six surfaces and copies the vertices into its extension.
void setsurfaces(cube &c, const facesurface *surfs, const facevert *verts, int count);
// Map upgrades for old versions: lightmap slots below 26, blended surfaces below 32.
void fixlightmapslots();
void fixblendsurfaces();
// Lights the world flat (every face fully bright) instead of by lightmaps.
void flatlighting();
struct facesurface;
struct facevert;
struct worldentity;

// Replaces one face's surface record and vertices, growing the extension and
// moving the other faces' vertices as needed.
void setsurface(cube &c, int orient, const facesurface &surf, const facevert *verts, int count);
// Drops the lightmaps and the light cache; with clearfaces also the faces' lightmap surfaces.
void resetlightmaps(bool clearfaces);
// Frees the visibility sets.
void clearpvs();
// Empties the light-cache cells a light covers.
void clearlightcache(int index);
// Computes the light colour and direction at an entity.
void computeentitylight(worldentity &e, float height);

// --- View cells ---------------------------------------------------------------------
struct vec3;
// Chooses the visibility cell holding the point for this frame.
void pickviewcell(const vec3 &p);
