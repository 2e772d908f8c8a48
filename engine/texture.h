// Textures as the rest of the engine sees them: GL textures loaded by file
// name, the not-found texture, and the limits the screens read.
#pragma once

#include "foundation/tools.h"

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
