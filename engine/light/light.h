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
    // Once packed into a lightmap texture: its index in lightmaptextures
    // (-1 not packed) and the page's texel offset inside it.
    int tex = -1, offsetx = 0, offsety = 0;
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

// --- Lightmap textures ------------------------------------------------------------
// The lightmap textures by id: ids 0..5 the fixed ambient, bright and dark
// ones, computed lightmaps after them. The renderer reads a face's lightmap
// texture by id.
enum { LMID_AMBIENT = 0, LMID_AMBIENT1, LMID_BRIGHT, LMID_BRIGHT1, LMID_DARK, LMID_DARK1, LMID_RESERVED };
enum { LM_PLAIN = 0, LM_DIRECT = 1, LM_DIRECT2 = 2, LM_KINDMASK = 0x0F, LM_ALPHA = 0x10 };
struct lightmaptexture
{
    int w = 0, h = 0;
    int type = 0;                 // kind in bits 0..3
    int unlitx = -1, unlity = -1; // a texel left unlit, -1 none
    uint id = 0;                  // GL texture name
};
extern growarray<lightmaptexture> lightmaptextures;
// Set while the world is lit flat (faces without a computed lightmap show the
// bright one); the map's ambient colour; show everything bright in edit mode.
extern bool usingflatlighting;
extern uchar ambientcolor[3];
extern int ambient, fullbright, fullbrightlevel;
// Makes the six reserved textures and fills them with their texels.
void makereservedlightmaps();

// --- Visibility sets as the renderer asks them ---
struct ivec3;
// Whether the box [o, o + size] is hidden from the view cell picked for this
// frame; false without visibility data or when the box leaves the world.
bool hiddenbypvs(const ivec3 &o, const ivec3 &size);
// Recomputes the stored light of every stale map entity (e null) or of one.
void lightents(worldentity *e);

// --- Light for models, effects and GUI windows ------------------------------------
struct vec3;
// The light reaching a point: its colour and the direction it comes from.
// Until lighting lands: white light from above.
void lightatpoint(const vec3 &p, vec3 &colour, vec3 &dir);
