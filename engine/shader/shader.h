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
// Largest 2D and cube-map texture sides of the driver (set by GL detection),
// and the configured limit of mipmapped textures (0 none).
extern int hwtexsize, hwcubetexsize, maxtexsize;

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

// --- Images ---
struct SDL_Surface;

// One image in memory: plain 8-bit pixels as GL takes them (1 byte luminance,
// 2 luminance and alpha, 3 RGB, 4 RGBA), or S3TC blocks with all their mip
// levels. The pixels belong to the record itself (a heap block), to an SDL
// surface (released through freefunc) or to nobody.
struct imagedata
{
    int width = 0, height = 0;
    int bpp = 0;        // bytes per pixel; bytes per block for compressed data
    int levels = 0;     // mip levels stored
    int align = 0;      // block edge in pixels for compressed data, else 0
    int pitch = 0;      // bytes from row to row for plain data, else 0
    uint compressed = 0; // compressed GL internal format, 0 for plain data
    uchar *data = nullptr;
    void *owner = nullptr;
    void (*freefunc)(void *) = nullptr;

    imagedata() {}
    imagedata(int w, int h, int bpp, int levels = 1, int align = 0, uint compressed = 0)
    {
        setdata(w, h, bpp, levels, align, compressed);
    }
    ~imagedata() { cleanup(); }
    imagedata(const imagedata &) = delete;
    imagedata &operator=(const imagedata &) = delete;

    // Allocates calcsize() bytes that the record owns.
    void setdata(int w, int h, int bpp, int levels = 1, int align = 0, uint compressed = 0);
    // Takes the pixels of a surface, which the record then owns.
    void wrap(SDL_Surface *s);
    // Releases the pixels (the heap block or the owning surface).
    void cleanup();
    // Takes over everything of other, which is left without data.
    void replace(imagedata &other);
    // Forgets the pixels without releasing them.
    void disown();
    // Bytes of the pixel data (all levels of compressed data).
    size_t calcsize() const;
};

// Blurs the 3- or 4-byte pixels of src (rows packed) into dst: radius 1 or 2,
// only the pixels at least margin away from the edges, written packed.
void blurimage(int radius, int bpp, int w, int h, uchar *dst, const uchar *src, int margin);
// Scales sh rows of sw pixels (pitch bytes apart) into dh packed rows of dw pixels.
void scaletexture(const uchar *src, uint sw, uint sh, uint bpp, uint pitch, uchar *dst, uint dw, uint dh);
// Image file formats of the writers.
enum { IMG_BMP = 0, IMG_TGA = 1, IMG_PNG = 2 };
// Writes an image into the home folder; flip writes the rows bottom-up.
void writeimage(const char *name, int format, imagedata &image, bool flip = false);
bool writepng(const char *name, imagedata &image, bool flip = false);
bool writetga(const char *name, imagedata &image, bool flip = false);
// Reads an image file that SDL_image decodes (zips first, then disk).
bool readplainimage(const char *name, imagedata &image);
