// Lightmaps: what the world code needs.
#pragma once

struct cube;

// GL reset: deletes the lightmap textures, and rebuilds them from the stored lightmaps.
void cleanuplightmaps();
void restorelightmaps();

struct ivec3;
// Remakes the blend alpha of the lightmaps of the blended faces inside the
// box o .. o + size (world units) after the blend map changed, and commits
// the edit when anything changed.
void relightregion(const ivec3 &o, const ivec3 &size);
// Set by the editor: whether an edit must not run now (lighting the map
// refuses then; skipview and message as the editor's editdenied), and the
// rebuild of the geometry a relit region changed (force: at once).
struct lighteditorhooks
{
    bool (*editdenied)(bool skipview, bool message);
    void (*commitedits)(bool force);
};
extern lighteditorhooks lighteditor;
// Set by the geometry build: finds the t-joints of the whole world into
// tjoints, for the vertex normals.
extern void (*solvetjointshook)();

// --- Stored lightmaps ---------------------------------------------------------------
// Until lighting lands, the pages a map file carries are kept as read, ready
// for whoever builds textures from them.
#include "foundation/tools.h"

struct stream;
struct facesurface;
struct facevert;

enum { LM_PAGESIZE = 512 };

// A node of a page's packing tree: its rectangle, both children or none, and
// a bound on what fits below it (a free leaf min(w, h), a used leaf 0, an
// inner node the larger of its children's).
struct packnode
{
    packnode *left = nullptr, *right = nullptr;
    ushort x = 0, y = 0, w = LM_PAGESIZE, h = LM_PAGESIZE;
    int available = LM_PAGESIZE;
    packnode() {}
    packnode(ushort x, ushort y, ushort w, ushort h) : x(x), y(y), w(w), h(h), available(w < h ? w : h) {}
    ~packnode() { delete left; delete right; }
    packnode(const packnode &) = delete;
    packnode &operator=(const packnode &) = delete;
};

// One lightmap page: type (low 4 bits the kind, 0x10 alpha), bytes per texel,
// the texel holding the plain ambient colour (-1 none) and bpp x 512 x 512
// texels, row 0 first.
struct lightmappage
{
    int type = 0, bpp = 3;
    // Once packed into a lightmap texture: its index in lightmaptextures
    // (-1 not packed) and the page's texel offset inside it (-1 not packed).
    int tex = -1, offsetx = -1, offsety = -1;
    packnode packer;
    int lightmaps = 0, texelsused = 0; // lightmaps copied in, their texels
    int unlitx = -1, unlity = -1;
    uchar *data = nullptr;
    ~lightmappage() { free(data); }
};
extern ownedarray<lightmappage> lightmaps;
// Replaces the pages with those of a map just read (the list is emptied);
// they arrive full and take no new lightmaps.
void takelightmaps(growarray<lightmappage *> &pages);
// Map upgrades for old versions: lightmap slots below 26, blended surfaces below 32.
void fixlightmapslots();
void fixblendsurfaces();
// Lights the world flat (every face fully bright) instead of by lightmaps.
void flatlighting();
struct facesurface;
struct facevert;
struct worldentity;

// Drops the pages, their textures, the duplicate table and the light cache;
// with freeworkers also the lightmap workers. Face surfaces stay as they are.
void resetlightmaps(bool freeworkers);
// Empties the light-cache cells that the light of that entity index can
// reach: every cell for -1 or a light of unlimited reach.
void clearlightcache(int index);
// Stores in the entity the light at height units above it (map models: at
// three quarters of their model's height); lights keep none.
void computeentitylight(worldentity &e, float height);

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
// Recomputes the stored light of every map entity, when forced or when it is stale.
void lightents(bool force);

struct vec3;

// --- Light for models, effects and GUI windows ------------------------------------
// The light reaching a point from the lights, the sun and the sky: its
// colour (each channel at least minambient, at most 1.5) and the unit
// direction towards where it comes from. Rays ignore skipentity, whose
// presence asks for the full sky estimate; fast estimates the sky by one
// ray. Without computed light (flatworldlight) flatlightcolour from above.
void lightatpoint(const vec3 &p, vec3 &colour, vec3 &dir, bool fast = false, const worldentity *skipentity = nullptr,
                  float minambient = 0);
// True when the world shows no computed light: no lightmaps, nolights, or
// full-bright edit mode.
bool flatworldlight();
// The light of a world without computed light (every face drawn at the
// grey of fullbrightlevel): a model under it shows as the world's faces.
vec3 flatlightcolour();
// The light (or the sun's stand-in sunlightent) that lights the surface
// point with that normal most strongly; null when none reaches it.
const worldentity *brightestlight(const vec3 &p, const vec3 &normal);
// The sun setting (0: no sun), the unit vector towards the sun and the
// colour bytes of the sky light.
extern int sunlight;
extern vec3 sunlightdir;
extern uchar skylightcolor[3];
// The indices into mapentities of the lights whose square of reach touches
// the column of the world holding (x, y); filled on demand, valid until that
// entry is refilled or cleared.
const growarray<int> &lookuplightcache(int x, int y);
