// The materials drawn: water, lava, glass and the edit-mode volumes, the
// sky and grass. Material ids and names are the world's.
#pragma once

// Merge neighbouring material surfaces into rectangles; material volumes
// shown in edit mode, and the material under the selection on the HUD;
// environment maps on glass and waterfalls.
extern int optmats, showmat, glassenv, waterfallenv;
// Colour bytes and the packed colour of a glass variant (low two bits).
const unsigned char *getglasscolour(int mat);
int getglasscolourvalue(int mat);
// Reflection planes the water views use this frame.
extern int reflectionplanes;

// GL reset: frees the fog-dome buffers and the water reflection targets.
void freeskybuffers();
void cleanupreflections();

// --- What the renderer's frame and fog ask of the surfaces ---
// Settings of a water / lava variant (low two bits of the material): colour
// bytes, fog distance, specular strength (percent), waterfall colour bytes
// (all 0: the water colour), and the packed colours.
const unsigned char *getwatercolour(int mat);
int getwaterfog(int mat);
int getwaterspec(int mat);
const unsigned char *getwaterfallcolour(int mat);
const unsigned char *getlavacolour(int mat);
int getlavafog(int mat);
int getwatercolourvalue(int mat);
int getwaterfallcolourvalue(int mat);
int getlavacolourvalue(int mat);
// Water drawing switches: reflections, refractions, environment maps where
// reflections are off, the waterfalls' refraction, wave subdivision and
// level of detail, tessellated tops, occlusion queries of the water planes.
extern int waterreflect, waterenvmap, waterfallrefract, watersubdiv, waterlod, vertwater, oqwater;
// The reflection views: texture size (log2), slots rendered per frame, the
// mask border, scissoring and culling to the surfaces, clearing refractions.
extern int reflectsize, maxreflect, maskreflect, reflectscissor, reflectvfc, refractclear;
// Claims the water shaders that the settings need; without force only when
// they were claimed before.
void claimwatershaders(bool force);
// Water: occlusion queries of the reflecting surfaces; the reflection and
// refraction textures; the surfaces themselves.
void queryreflections();
void renderwaterviews();
void drawwatersurfaces();
// Water and lava tops as vertices in the renderer's vertex builder (mat 4
// water or 8 lava; any other draws nothing). watersubdivstep: the grid step
// a square wants from the camera's distance (UINT_MAX: none at all);
// renderwaterlod draws what it decides of a square and gives the step it
// wants for the whole; renderwaterstrips draws a square as wavy strips of
// one step; renderflatwater appends one flat quad 1.1 below z, batched
// until the caller draws; renderwatersurface draws a top as the settings
// say; renderlava the same for a lava top, its texture scrolling at scale.
struct gltexture;
unsigned watersubdivstep(int x, int y, int z, int size);
unsigned renderwaterlod(int x, int y, int z, unsigned size, int mat);
void renderwaterstrips(unsigned step, int x, int y, int z, unsigned size, int mat);
void renderflatwater(int x, int y, int z, int xsize, int ysize, int mat);
struct matsurface;
void renderwatersurface(const matsurface &m, int mat);
void renderlava(const matsurface &m, const gltexture &tex, float scale);
// Material surfaces (glass, edit-mode volumes).
void drawmatsurfaces();
// Sky: whether it is drawn before the world geometry; its box and layers.
bool skyfirst();
void drawskylayers(int farplane, bool beforegeometry);
// Grass of the visible arrays: collected, then drawn.
void buildgrass();
void drawgrass();
// Settings of the water views (the state of the water view being drawn is
// in view.h).
extern int waterrefract, waterfade;

// --- Material surfaces as the geometry build collects them -------------------------
#include "foundation/tools.h"
#include "foundation/geom.h"

struct cube;
struct ancestorpath;
// The visibility class of face orient of the node's material part selected
// by mask (a volume is tested with MATF_VOLUME): 0 hidden, 1 drawn, 2 shown
// only in the editor's material views. path: the walk's own ancestor path,
// or null for the shared stack.
int visiblematerial(const cube &c, int orient, const ivec3 &origin, int size, int mask, const ancestorpath *path = nullptr);
// Appends the visible material faces of a node with a material to list: for
// each orientation the first visible part in the order volume, clip kind,
// death, alpha. Reads only the octree (through path, the walk's own ancestor
// path or null for the shared stack) and its arguments.
void collectmatsurfaces(const cube &c, const ivec3 &origin, int size, growarray<matsurface> &list,
                        const ancestorpath *path = nullptr);
// Sorts a region's material faces (material, tops first, then by plane) and,
// with optmats, merges neighbours of a plane into rectangles, and water and
// lava tops with vertwater into aligned squares; the new count (the records
// beyond it are garbage). Reads only its arguments and the world's size.
int mergematsurfs(matsurface *list, int count);
// Prepares the material surfaces of the vertex arrays first..end-1 of
// allarrays for drawing (end 0: to the last): run lengths, water bodies,
// fall flags, glass environment maps, and the shaders and slots of the
// materials present. (0, 0) prepares all of them.
void preparematsurfaces(int first, int end);
// The material surfaces the current view draws, into the empty list: lava
// first, then far to near; in the editor's material view every surface,
// near to far. matsurfacecmp is the order (not a strict weak ordering:
// sort with sortrange only); setmatsortview sets what it reads: the sort
// origin, the view direction whose largest components decide first, and
// whether the editor's view is drawn.
void sortmatsurfaces(growarray<const matsurface *> &list);
bool matsurfacecmp(const matsurface *a, const matsurface *b);
void setmatsortview(const ivec3 &origin, const vec3 &dir, bool editor);

// The sky box's image set below "packages/" (empty: the map has none).
extern char *skybox;

// Set by the renderer, which draws the frame: the scene of one water view at
// plane height z (negative: no plane), a reflection or with refract the
// world beyond the plane fogged in colour up to fogdist, everything it sets
// put back.
extern void (*drawwaterviewhook)(float z, bool refract, int fogdist, const uchar colour[3]);
// Set by the effects: whether glare is on (lava swings less in brightness then).
extern bool (*glareonhook)();
