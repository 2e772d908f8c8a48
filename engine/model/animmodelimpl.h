// Inside the animated-model layer: the GL state of a batch of model renders,
// the settings that drawing reads and the skin binding the mesh groups call.
#pragma once

#include "engine/model/animmodel.h"

// What model rendering has switched on in GL during the current batch, so
// that meshes and models change only what differs.
struct modelrenderstate
{
    bool texcoordarray = false, texcoordarray1 = false, alphatestactive = false, alphablendactive = false;
    bool envmapactive = false, glowactive = false, overbrightactive = false, lightingactive = false;
    bool lightsetup = false;     // light 0 and the material were set up (kept across batches)
    bool cullfaceactive = true, normalarray = false, tangentarray = false, bonearrays = false;
    bool normalizeactive = false, depthoffsetactive = false;
    bool envmapsetup = false;    // cube-map texturing was switched on in this batch
    float transparency = 1, lastalphatest = -1;
    // The array pointers the mesh renderers last set, and the index buffer.
    const void *lastvbuf = nullptr, *lasttcbuf = nullptr, *lasttcbuf1 = nullptr, *lastnbuf = nullptr;
    const void *lastxbuf = nullptr, *lastbbuf = nullptr;
    uint lastebuf = 0;
    const void *lastsdata = nullptr, *lastbdata = nullptr; // the skeletal layer's bone uploads
    gltexture *lasttex = nullptr, *lastmasks = nullptr, *lastnormalmap = nullptr;
    uint lastenvmaptex = 0, closestenvmap = 0;
    int envmapunit = -1;
    vec3 lightdir, lightcolour;  // of the instance being drawn; not reset by a batch
};
extern modelrenderstate modelstate;

extern int lightmodels, envmapmodels, glowmodels, bumpmodels, fullbrightmodels, animationinterpolationtime;

// The top of the model matrix stack (the render entry resets it).
const matrix4 &topmodelmatrix();

// The model shader for a skin's features, and the skin binding for one mesh.
shaderdef *selectmodelshader(const skin &s, bool envmap, bool masked);
void bindskin(skin &s, animmodel::mesh &m, const partanimstate &as);
// Switches off every client array and buffer binding model drawing set, and
// forgets the remembered pointers.
void disablemodelarrays();

// A block of vertices as the mesh groups draw it: key names it in the
// remembered pointers (a buffer by its number, client memory by address),
// buffer is its GL buffer (0 for client memory) and base the address of its
// vertex 0 in the pointer calls (0 within a buffer).
struct modelarrays
{
    const void *key = nullptr;
    uint buffer = 0;
    uintptr_t base = 0;
    int stride = 0;

    const void *at(int offset) const { return reinterpret_cast<const void *>(base + offset); }
};
// Binds the element buffer (with buffer objects) and points the position
// array at the block, then the normal (when asked) and texture-coordinate
// arrays, or switches those off for a draw without skins; pointers are set
// only when the block differs from the one they were last set to.
void bindmodelarrays(uint elementbuffer, const modelarrays &a, bool normals, bool noskin);
// Draws count 16-bit indices from indices (an offset within the element
// buffer, or an address) over the vertices low to high, after pointing the
// second unit's texture coordinates and the tangent attribute 1 (at
// tangentoffset) as the bound skin needs them and scrolling its texture on
// the fixed-function path; counts the draw call and its vertices.
void drawmodelelements(const partanimstate &as, skin &s, const modelarrays &a, int tangentoffset, const void *indices,
                       ushort low, ushort high, int count, int vertices);
// The vertex layout a part's skins want: normals for lighting (or any
// shader path) and environment maps, tangents for drawn normal maps.
struct vertlayout
{
    bool normals = false, tangents = false;
};
vertlayout wantedlayout(const animmodel::part *p);
// Whether a skin's normal map is drawn: a shader path with bump-mapped models on.
bool skinneedstangents(const skin &s);
// Switches off the fixed-function glow set-up of units 0 and 1.
void disableglow();
// The masks name a fixed-function combiner uses for a skin with "<stub>" masks.
const char *ffmaskname(const skin &s);
