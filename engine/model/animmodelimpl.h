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
// Switches off the fixed-function glow set-up of units 0 and 1.
void disableglow();
// The masks name a fixed-function combiner uses for a skin with "<stub>" masks.
const char *ffmaskname(const skin &s);
