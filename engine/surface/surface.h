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
// The names of the parts of a material value joined by separator ("water2",
// "clip", "death"...; empty for air); a static buffer.
const char *describematerial(int mat, const char *separator);
// Material volumes shown in edit mode, and the material under the selection on the HUD.
extern int showmat;
// Reflection planes the water views use this frame.
extern int reflectionplanes;

// GL reset: frees the fog-dome buffers and the water reflection targets.
void freeskybuffers();
void cleanupreflections();

// --- What the renderer's frame and fog ask of the surfaces ---
// Colour bytes and fog distance of a water / lava variant (low two bits of the material).
const unsigned char *getwatercolour(int mat);
int getwaterfog(int mat);
const unsigned char *getlavacolour(int mat);
int getlavafog(int mat);
// Water: occlusion queries of the reflecting surfaces; the reflection and
// refraction textures; the surfaces themselves.
void queryreflections();
void renderwaterviews();
void drawwatersurfaces();
// Material surfaces (glass, edit-mode volumes).
void drawmatsurfaces();
// Sky: whether it is drawn before the world geometry; its box and layers.
bool skyfirst();
void drawskylayers(int farplane, bool beforegeometry);
// Grass of the visible arrays: collected, then drawn.
void buildgrass();
void drawgrass();
// The water view being drawn: its plane height (1e16 when none), whether it
// is a reflection, the side a refraction is seen from, fog from below.
extern float waterplanez;
extern bool reflecting, fogbelow;
extern int refractside;
// The water view's fog distance, whether its alpha receives the fade factor,
// and the colour of the fog below a refraction's surface.
extern int refractfogdist;
extern bool waterfading;
// How far a water view draws the map models it sees.
extern int reflectdist, waterrefract, waterfade;
extern unsigned char refractcolour[3];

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

// The sky box's image set below "packages/" (empty: the map has none).
extern char *skybox;
