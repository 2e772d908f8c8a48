// The sky's own records, for the sky and grass files and their tests: the
// face masks of the box, the fog dome's mesh, the grass batches of a frame.
#pragma once

#include "engine/surface/surface.h"

struct gltexture;

// --- Sky box, cloud box, cloud layer (sky.cpp) ------------------------------------
// Sides of a box in texture order lf, rt, ft, bk, dn, up; bit 1 << index.
enum { SKY_LF = 1, SKY_RT = 2, SKY_FT = 4, SKY_BK = 8, SKY_DN = 16, SKY_UP = 32, SKY_SIDES = 15 };
extern gltexture *skyfaces[6], *cloudfaces[6], *cloudlayertex;
// Box sides the visible sky geometry faces, and the lowest height the sky
// must reach down to (0 none), as the last sky drawing found them.
extern int visibleskyfaces, skycliplevel;
// The box's six textures of a name below "packages/" ("*" stands for the side
// name, else NAME_side.jpg, then .png); missing sides get the not-found texture.
void loadskyfaces(const char *name, gltexture *textures[6]);
// The cloud layer's texture (".jpg", then ".png" when the name has no dot).
gltexture *loadskyoverlay(const char *name);
// A face mask turned with a box drawn at yaw degrees spinning at spin.
int rotateskyfaces(int mask, int yaw, float spin);
// Draws the faces of mask of a box of half size w between the heights lo
// and hi (0 bottom, 1 top of the box); the faces drawn.
int drawskybox(int w, float lo, float hi, int mask, gltexture *const textures[6]);
// Outlines the faces of the sky slot (edit mode).
void outlineskyfaces();
// Test hook: the lower clip, the top clip and the face mask of the last sky
// box and cloud box drawn (lo > 1 when none was), the depth range the sky
// layers were drawn in, and whether the last cloud layer and fog dome drew.
struct skydrawstate
{
    float skylo = 2, skyhi = 0, cloudlo = 2, cloudhi = 0;
    int skymask = 0, cloudmask = 0;
    float depthrange[2] = { 0, 1 };
    bool cloudlayer = false, fogdome = false, outlined = false;
};
extern skydrawstate lastsky;

// --- Fog dome ----------------------------------------------------------------------
struct fogdomevertex
{
    vec3 pos;
    uchar colour[4];
};
// The dome's mesh: its arrays while they live on the CPU side, the counts,
// the parameters it was built with and the GL buffers.
struct fogdomemesh
{
    fogdomevertex *verts = nullptr;
    ushort *indices = nullptr;
    int numverts = 0, numindices = 0, capindices = 0;
    uchar colour[3] = { 0, 0, 0 };
    float minalpha = -1, maxalpha = -1, capsize = -2, clip = -1;
    uint vbuf = 0, ibuf = 0;
    int builds = 0;
};
extern fogdomemesh fogdome;
extern int fogdomecap;
// The dome's alpha at its rim (0: no dome), and whether it is drawn over
// the clouds rather than under them.
extern float fogdomemax;
extern int fogdomeclouds;
// Builds the mesh on the CPU side (the buffers are filled by the draw).
void buildfogdome(const uchar colour[3], float minalpha, float maxalpha, float capsize, float clip);
// Draws the dome for a box of far plane f, rebuilding it when a setting changed.
void renderfogdome(int f);

// --- Grass (grass.cpp) ---------------------------------------------------------------
struct grasstriangle;
struct bladevertex
{
    vec3 pos;
    uchar colour[4];
    float u, v;
    float lmu, lmv;
};
struct grassbatch
{
    const grasstriangle *surface;
    float dist;
    uint tex, lmtex;
    int first, quads;
};
extern growarray<bladevertex> grassverts;
extern growarray<grassbatch> grassbatches;
extern int grass, dbggrass, grassdist, grassheight, grassanimmillis, grassscale, grasscolour;
extern float grasstaper, grassstep, grassanimscale, grassalpha;
// Lays the blades of one surface around the camera at camera (the grass
// texture's width and height given); appends to grassverts and grassbatches.
void growgrass(const grasstriangle &g, const vec3 &camera, uint tex, int texw, int texh, uint lmtex);
// Texture binds of the last drawgrass (grass texture, lightmap).
extern int grassbinds[2];
