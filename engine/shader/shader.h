// Shaders as the rest of the engine sees them: the settings start-up writes
// to "init.cfg" and the calls of start-up and of a GL reset.
#pragma once

#include "foundation/tools.h"

// -1 automatic, 0 never, 1 when possible; -1 automatic, 0 never GLSL, 1 GLSL
// whenever available; stored precision 0..2.
extern int shaders, forceglsl, shaderprecision;

// Runs the shader configuration and looks up the built-in shaders (start-up).
void execshaderconfig();
// Deletes every shader's programs (GL reset).
void releaseshaders();
// Recompiles every shader after a GL reset.
void rebuildshaders();

// Textures as the rest of the engine sees them: GL textures loaded by file
// name, the not-found texture, and the limits the screens read.


// A GL texture made from an image file.
struct gltexture
{
    char *name = nullptr; // the file name it was asked for (owned)
    uint id = 0;          // GL texture name, 0 while released
    int w = 0, h = 0;
    bool clamp = false, mipmap = false;
};

// The texture every failed load gives back (null until start-up loads it).
extern gltexture *notexture;
// Largest 2D texture side of the driver, and the configured limit (0 none).
extern int hwtexsize, maxtexsize;

// The texture of that file, loaded on first use; the not-found texture (or
// null before it exists) when loading fails, reported when msg is set.
gltexture *texturebyname(const char *name, bool clamp = false, bool mipmap = true, bool msg = true);
// Gets the texture as texturebyname does and binds it; false for the not-found texture.
bool bindtexture(const char *name, bool clamp);
// Recreates a texture's GL object from its file after a GL reset.
bool restoretexture(gltexture *t);
// Recreates the named texture's GL object; true when done or never loaded.
bool reloadtexturebyname(const char *name);
// Deletes every texture's GL object (GL reset).
void releasetextures();
// Recreates the GL objects of every texture.
void restorealltextures();

// --- Texture variants (vslots) ----------------------------------------------------
// Faces name their textures by vslot index. Until the texture slots land this
// is only the list of variants with the properties map files carry.
#include "foundation/geom.h"

// A named shader parameter value; equal names are equal pointers (internparamname).
struct slotparam
{
    const char *name;
    int type, index, location;
    float values[4];
};

// Property bits of a variant's changed mask.
enum
{
    VSLOT_SHPARAM = 1 << 0, VSLOT_SCALE = 1 << 1, VSLOT_ROTATION = 1 << 2, VSLOT_OFFSET = 1 << 3,
    VSLOT_SCROLL = 1 << 4, VSLOT_LAYER = 1 << 5, VSLOT_ALPHA = 1 << 6, VSLOT_COLOR = 1 << 7,
    VSLOT_ALL = 0xFF
};

struct slot;
struct vslot
{
    slot *owner = nullptr;
    vslot *next = nullptr;     // next variant of the same slot
    int index = -1;            // position in vslots
    int changed = 0;           // VSLOT_* the variant sets itself; 0 for a slot's base variant
    growarray<slotparam> params;
    bool linked = false;
    float scale = 1;
    int rotation = 0;          // 0..5
    int offsetx = 0, offsety = 0;
    float scrollx = 0, scrolly = 0;
    int layer = 0;
    float numfrontalpha = 0.5f, numbackalpha = 0;
    vec3 colorscale = vec3(1, 1, 1);
};

// Every variant by index.
extern growarray<vslot *> vslots;
// The one stored copy of a parameter name.
const char *internparamname(const char *name);
// Replaces the list with the variants of a map just read (taken over, list emptied).
void takevslots(growarray<vslot *> &list);
// Deletes every texture slot and vslot (map reset).
void dropallslots();
// Radius of an environment map whose own radius is 0.
extern int envmapradius;
