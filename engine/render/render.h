// The renderer as the other folders see it: the GL set-up with the built-in
// shaders, the frames that the platform layer calls, the camera's medium, the
// water and environment-map views, the mini-map and the mesh export. What
// only the renderer's passes share is in passesimpl.h.
#pragma once

#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "foundation/tools.h"

struct vertexarray;
struct stream;
struct dynent;


// Sets the GL state for a new window of w x h, chooses the render path and
// defines the built-in shaders for it; after detectglfeatures and every GL reset.
void setupgl(int w, int h, int colorbits, int depthbits, int samples);
// The render path that the settings and glcaps give (what setupgl takes) and
// the warning it prints (null for none).
int chooserenderpath(const char *&warning);
// Renders one main-menu frame or one game frame into the back buffer.
void drawmenuframe(int w, int h);
void drawframe(int w, int h);
// Edit outlines on.
extern int outline;
// Frees the world's GL buffers / the renderer's GL state (GL reset).
void releaseworldgl();
void resetrenderer();
// Set while the renderer draws into a texture.
extern bool rendertotexture;

// Draws a texture projected from above onto the world over the rectangle
// x, y, w, h (world units), blended over the visible regions it covers: the
// blend brush's overlay. Without its shader nothing is drawn.
void projectblendbrush(uint tex, int x, int y, int w, int h);
// --- Mini-map ----------------------------------------------------------------------
// Binds the mini-map as the current 2D texture (the game's radar); where the
// map lies on it: its centre, half extents, and the scale from world units
// to texture coordinates.
void useminimap();
extern vec3 minimaporigin, minimapextent, minimapfactor;

// --- Water views ------------------------------------------------------------------
// Draws the scene of one water view at plane height z (negative: no plane):
// a reflection, or with refract the world beyond the plane, fogged by depth
// below it in colour up to fogdist when seen from above. Everything it sets
// is put back.
void drawwaterview(float z, bool refract, int fogdist, const unsigned char colour[3]);
// Settings of the water views (the clip plane and the water view state are in view.h).
extern int reflectclipavatar, reflectmms, refractsky;
// Test hook: the projection depth and GL fog the last water view drew its world with.
struct waterviewstate
{
    int projdepth = 0;
    float fogstart = 0, fogend = 0;
};
extern waterviewstate lastwaterview;
// p with its near plane moved onto the world plane (a, b, c, d), which the
// inverse view matrix carries into eye space.
matrix4 obliqueclipmatrix(const matrix4 &p, const vec4 &worldplane);

// --- Environment-map faces ----------------------------------------------------------
struct cubemapside;
// Draws the world into the frame buffer as seen from origin through one face
// of a cube map (size x size, looking along yaw and pitch).
void drawenvmapside(int size, const vec3 &origin, float yaw, float pitch, const cubemapside &side);
// Renders every entry of the environment-map list.
void makeenvmaps();
// Renders a cube map at origin; the GL texture name.
uint genenvmap(const vec3 &origin, int sizelog2, int blur);
// The render and texture sides of a generated map for a window of w x h;
// aaenvmap renders that many times larger, scaled down.
void envmapsizes(int sizelog2, int w, int h, int &rendersize, int &texsize);
extern int aaenvmap;

// --- The camera's medium (medium.cpp) ------------------------------------------------
// The medium of viewcamera; sets the fog and the wobble of the view.
void findcameramedium();
void setfogstate(int fogmat, int abovemat, float blend);
void blendfog(int mat, float blend, float logblend, float &start, float &end, vec3 &colour);
// Multiplies the screen by the tint of the liquid the camera is in.
void drawfogoverlay(int fogmat, float blend, int abovemat);
void blendfogoverlay(int mat, float blend, vec3 &colour);

// --- Mesh export (objexport.cpp) ----------------------------------------------------
// A mesh is begun, given its triangles as runs of three corners per texture
// variant, written as NAME.obj and NAME.mtl in the home folder, and ended.
// Writing reports a file it could not write and returns false.
void beginobjmesh();
void addobjcorner(int vslot, const vec3 &pos, float u, float v);
bool writeobjmesh(const char *name);
void endobjmesh();
