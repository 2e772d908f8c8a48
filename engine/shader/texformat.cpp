// Texture format and size decisions shared by texture creation, image loading
// and the image writers, and the texture quality settings they read.
#include "engine/shader/imageimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <SDL/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <strings.h>

using std::max;
using std::min;

// A change waits for the next GL reset, since textures already made keep their size.
#define TEXQUALITYVAR(name, lo, def, hi) \
    INTVARFN(name, lo, def, hi, IDF_PERSISTENT, { deferchange("texture quality", INIT_LOAD, CHANGE_GFX); })
// For three of these settings zero switches the effect off: texcompress then disables compression,
// texreduce halves nothing and maxtexsize sets no cap. Otherwise texcompress is the length the
// longer side must reach before an image is compressed by default.
TEXQUALITYVAR(texcompress, 0, 1024, 4096);
TEXQUALITYVAR(texreduce, 0, 0, 12);
TEXQUALITYVAR(maxtexsize, 0, 0, 4096);
TEXQUALITYVAR(usenp2, 0, 0, 1);

static bool cancompress() { return glcaps.texcompression && usetexcompress; }

// A negative force rules compression out, zero applies the size threshold, and a positive one
// skips the threshold but not the other conditions. At the default of 1024, a 512x1024 image is
// compressed and a 512x512 one is not. Formats outside the switch come back unchanged.
uint compressedformat(uint format, int w, int h, int force)
{
    if(!cancompress() || !texcompress || force < 0 || (!force && max(w, h) < texcompress)) return format;
    switch(format)
    {
        case GL_RGB:
        case GL_LUMINANCE:
        case GL_RGB5:
        case GL_RGB8: return usetexcompress > 1 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT : GL_COMPRESSED_RGB_ARB;
        case GL_RGBA:
        case GL_LUMINANCE_ALPHA: return usetexcompress > 1 ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_ARB;
    }
    return format;
}

int formatsize(uint format)
{
    switch(format)
    {
        case GL_ALPHA:
        case GL_LUMINANCE: return 1;
        case GL_LUMINANCE_ALPHA: return 2;
        case GL_RGB: return 3;
    }
    // Covers GL_RGBA, but also any format not listed above.
    return 4;
}

static int texsizelimit(uint target, bool mipmap)
{
    int limit = target == GL_TEXTURE_CUBE_MAP ? hwcubetexsize : hwtexsize;
    // The user's cap binds only mipmapped textures; others are held to the hardware limit alone.
    if(mipmap && maxtexsize && maxtexsize < limit) limit = maxtexsize;
    return limit;
}

static inline bool ispow2(int n) { return n > 0 && !(n & (n - 1)); }

// The nearer power of two; exactly three quarters of the way goes up.
static int nearpow2(int n)
{
    // p is the first power of two not below n. For 700 it is 1024, and 700 is under 768, so the
    // result is 512; 768 itself gives 1024.
    int p = 1;
    while(p < n && p < (1 << 30)) p <<= 1;
    return n < p - p / 4 ? p / 2 : p;
}

void fittexturesize(int w, int h, bool mipmap, bool reducible, uint target, int compressfactor, int &tw, int &th)
{
    int limit = texsizelimit(target, mipmap);
    // An image meant to be stored compressed is shrunk instead when compression isn't available.
    if(compressfactor > 0 && !cancompress())
    {
        w = max(w / compressfactor, 1);
        h = max(h / compressfactor, 1);
    }
    if(reducible && texreduce)
    {
        w = max(w >> texreduce, 1);
        h = max(h >> texreduce, 1);
    }
    // The limit applies after the reductions and before the rounding. With texreduce at 1 and no
    // tighter limit, 1500x600 becomes 750x300, then 512x256 if powers of two are required.
    w = min(w, limit);
    h = min(h, limit);
    if((glcaps.npot && usenp2) || target == GL_TEXTURE_RECTANGLE_ARB || (ispow2(w) && ispow2(h)))
    {
        tw = w;
        th = h;
        return;
    }
    tw = w <= 1 ? 1 : nearpow2(w);
    th = h <= 1 ? 1 : nearpow2(h);
}

void uploadcompressedtexture(uint target, uint facetarget, uint format, int w, int h, const uchar *data, int align,
                             int blocksize, int levels, bool mipmap)
{
    // Levels over the limit are skipped, and level counts only those uploaded, so the first that
    // fits becomes level 0. With a limit of 512, a 2048x2048 chain starts at its third image. If
    // none fits, nothing is uploaded.
    int limit = texsizelimit(target, levels > 1), level = 0;
    for(int i = 0; i < levels; i++)
    {
        // Sizes round up to whole blocks: 10x6 with align 4 and blocksize 8 is 3 * 2 * 8 = 48
        // bytes.
        int size = ((w + align - 1) / align) * ((h + align - 1) / align) * blocksize;
        if(w <= limit && h <= limit)
        {
            if(target == GL_TEXTURE_1D) glCompressedTexImage1D(target, level, format, w, 0, size, data);
            else glCompressedTexImage2D(facetarget, level, format, w, h, 0, size, data);
            level++;
            if(!mipmap) break;
        }
        if(max(w, h) < 2) break;
        // Moves past skipped levels too, or the next one would be read from the wrong place.
        data += size;
        if(w > 1) w /= 2;
        if(h > 1) h /= 2;
    }
}

uint cubetarget(uint target)
{
    switch(target)
    {
        case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z: return GL_TEXTURE_CUBE_MAP;
    }
    return target;
}

uint uncompressedformat(uint format)
{
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGB_ARB: return GL_RGB;
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGBA_ARB: return GL_RGBA;
    }
    // Zero tells the caller that the format isn't one of the compressed ones above.
    return 0;
}

int rowalignment(const void *data, int w, int bpp)
{
    // Joining address and row length leaves the lowest set bit of either, which limits the
    // alignment. With an even address divisible by 8, rows of 5 * 3 = 15 bytes give 1, 6 * 3 = 18
    // give 2 and 64 * 4 = 256 give 8.
    size_t bits = reinterpret_cast<size_t>(data) | size_t(w) * size_t(bpp);
    return bits & 1 ? 1 : (bits & 2 ? 2 : (bits & 4 ? 4 : 8));
}

bool isgreypalette(SDL_Surface *s)
{
    SDL_Palette *pal = s->format->palette;
    // A surface without a palette passes as well, so true alone doesn't prove that the pixels are
    // grey.
    if(!pal) return true;
    if(pal->ncolors != 256 || (s->flags & SDL_SRCCOLORKEY)) return false;
    for(int i = 0; i < 256; i++)
    {
        const SDL_Color &c = pal->colors[i];
        if(c.r != i || c.g != i || c.b != i) return false;
    }
    return true;
}

bool fileexists(const char *path)
{
    stream *f = openstream(path, "rb");
    if(!f) return false;
    delete f;
    return true;
}

int imageformat(const char *filename, int defaultformat)
{
    static const char *const exts[] = { ".bmp", ".tga", ".png" };
    size_t len = strlen(filename);
    // The result is the position in exts, so ".PNG" gives 2. The length test keeps the pointer
    // from starting before a short name.
    for(int i = 0; i < 3; i++)
        if(len >= 4 && !strcasecmp(filename + len - 4, exts[i])) return i;
    return defaultformat;
}
