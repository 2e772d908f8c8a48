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

// Deletes every texture slot and vslot (map reset).
void dropallslots();
// Radius of an environment map whose own radius is 0.
extern int envmapradius;
