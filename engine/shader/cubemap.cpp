// Cube maps read from six image files named by a pattern, and environment
// maps found by name. The faces are turned on reading so that an image drawn
// as seen from the cube's centre lands on its GL face the right way round.
#include "engine/shader/imageimpl.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>

// Builds a GL cube map from six images and finds environment maps by name. readenvmap turns a name
// into a path pattern and hands it to readcubemap, which puts each suffix of this table into the
// pattern and reads and checks all six faces before it registers a texture or touches GL. Each
// face is then turned by its table entry and uploaded to its target. The table order matters,
// because face 0 sets the format the others must match and the parameters of the texture.
const cubemapside cubemapsides[6] =
{
    { "lf", GL_TEXTURE_CUBE_MAP_NEGATIVE_X, true, true, true },
    { "rt", GL_TEXTURE_CUBE_MAP_POSITIVE_X, false, false, true },
    { "ft", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, true, false, false },
    { "bk", GL_TEXTURE_CUBE_MAP_POSITIVE_Y, false, true, false },
    { "dn", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, false, false, true },
    { "up", GL_TEXTURE_CUBE_MAP_POSITIVE_Z, false, false, true },
};

enum { CUBENAMELEN = 260 };

// The pattern with its first "*" replaced by the suffix (the whole pattern
// when it has none).
static void sidename(const char *pattern, const char *suffix, char *out)
{
    // With the suffix "lf", "sky/day_*.jpg" becomes "sky/day_lf.jpg". A pattern without a star
    // gives the same file for all six faces.
    const char *star = strchr(pattern, '*');
    if(!star) { copytext(out, pattern, CUBENAMELEN); return; }
    formattext(out, CUBENAMELEN, "%.*s%s%s", int(star - pattern), pattern, suffix, star + 1);
}

// Bytes per texel and whether a compressed format has alpha.
static int compressedbpp(uint format)
{
    // The result is a nominal figure for t->bpp; the upload below measures compressed data with
    // the block size in s.bpp instead.
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGB_ARB: return 3;
    }
    return 4;
}

// With a pattern, a texture already registered under that name is returned as it is. Without one,
// t is loaded again under its own name and keeps its record. Returns null when cube maps are
// unsupported, neither is given, or a face cannot be read or does not match.
gltexture *readcubemap(gltexture *t, const char *pattern, bool mipmap, bool msg, bool transient)
{
    if(!glcaps.cubemaps) return nullptr;
    char name[CUBENAMELEN];
    if(pattern)
    {
        copytext(name, pattern, sizeof(name));
        normalizepath(name);
        gltexture *found = findtexture(name);
        if(found)
        {
            // A lasting request for a texture loaded as transient makes it lasting, so
            // clearenvmaps will not clean it up.
            if(!transient && found->type & TEX_TRANSIENT) found->type &= ~TEX_TRANSIENT;
            return found;
        }
    }
    else if(t) copytext(name, t->name, sizeof(name));
    else return nullptr;

    imagedata faces[6];
    int request = 0, largest = 0;
    for(int i = 0; i < 6; i++)
    {
        char side[CUBENAMELEN];
        sidename(name, cubemapsides[i].suffix, side);
        imagedata &s = faces[i];
        if(!readimage(s, side, nullptr, msg, &request) || !s.data) return nullptr;
        if(s.width != s.height)
        {
            if(msg) consoleprint(CON_ERROR, "cubemap texture %s does not have square size", side);
            return nullptr;
        }
        const imagedata &first = faces[0];
        // Compressed faces are uploaded as stored, so format, size and level count must agree.
        // Plain faces may differ in size, since filltexture gets each face's own size beside the
        // common one; they need only the same bytes per pixel.
        bool match = s.compressed ? s.compressed == first.compressed && s.width == first.width && s.height == first.height &&
                                    s.levels == first.levels
                                  : !first.compressed && s.bpp == first.bpp;
        if(!match)
        {
            if(msg) consoleprint(CON_ERROR, "cubemap texture %s doesn't match other sides' format", side);
            return nullptr;
        }
        largest = std::max(largest, s.width);
    }

    if(!t) t = addtexture(name);
    t->type = TEX_CUBEMAP | (transient ? TEX_TRANSIENT : 0);
    const imagedata &first = faces[0];
    uint format;
    if(first.compressed)
    {
        format = first.compressed;
        t->bpp = compressedbpp(format);
        t->type |= TEX_COMPRESSED;
        if(format != GL_COMPRESSED_RGB_S3TC_DXT1_EXT && format != GL_COMPRESSED_RGB_ARB) t->type |= TEX_ALPHA;
    }
    else
    {
        static const uint plain[5] = { 0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA };
        format = plain[std::min(std::max(first.bpp, 1), 4)];
        t->bpp = first.bpp;
        if(format == GL_LUMINANCE_ALPHA || format == GL_RGBA) t->type |= TEX_ALPHA;
    }
    t->mipmap = mipmap;
    t->clamp = 3;
    t->xs = t->ys = largest;
    // The setting is a power of two: at 7 the limit is 128, so 512-pixel faces are reduced to 128
    // while 64-pixel faces stay at 64, before fittexturesize has its say.
    int size = std::min(1 << envmapsize, largest);
    fittexturesize(size, size, mipmap, false, GL_TEXTURE_CUBE_MAP, request, t->w, t->h);
    uint component = format;
    if(!first.compressed)
    {
        component = compressedformat(format, t->w, t->h, request);
        // Where no compressed format was chosen, plain RGB is stored as GL_RGB5, about 5 bits per
        // channel.
        if(component == GL_RGB) component = GL_RGB5;
    }

    if(!t->id) glGenTextures(1, &t->id);
    int filter = mipmap ? 2 : 1;
    for(int i = 0; i < 6; i++)
    {
        const cubemapside &side = cubemapsides[i];
        imagedata &s = faces[i];
        texreorient(s, side.flipx, side.flipy, side.swapxy, 0);
        if(s.compressed)
        {
            const uchar *data = s.data;
            int w = s.width, h = s.height, levels = s.levels, align = std::max(s.align, 1);
            // Steps over stored levels larger than the chosen size: with faces of 512 and a target
            // of 128, the 512 and 256 levels are skipped. Sizes are counted in whole blocks,
            // rounded up, and the last level is kept even if it is still too large.
            while(std::max(w, h) > t->w && levels > 1)
            {
                data += size_t((w + align - 1) / align) * ((h + align - 1) / align) * s.bpp;
                w = std::max(w / 2, 1);
                h = std::max(h / 2, 1);
                levels--;
            }
            // Parameters belong to the whole cube map, so they are set with the first face alone;
            // the plain path does the same by passing id 0 for later faces.
            if(!i) settexparams(t->id, data, 3, filter, s.compressed, GL_TEXTURE_CUBE_MAP);
            uploadcompressedtexture(GL_TEXTURE_CUBE_MAP, side.target, s.compressed, w, h, data, align, s.bpp, levels, mipmap);
        }
        else
            filltexture(i ? 0 : t->id, t->w, t->h, s.data, 3, filter, component, side.target, s.width, s.height, s.pitch,
                        false, format);
    }
    primecubemap(t->id);
    return t;
}

gltexture *readenvmap(const char *name, bool mipmap, bool msg, bool transient)
{
    if(!glcaps.cubemaps) return nullptr;
    char path[CUBENAMELEN];
    copytext(path, joinpath("packages", name), sizeof(path));
    normalizepath(path);
    if(strchr(path, '*')) return readcubemap(nullptr, path, mipmap, msg, transient);
    char pattern[CUBENAMELEN];
    gltexture *t = nullptr;
    // The .jpg files are tried before the .png files, with messages off because a miss on the
    // first ending is normal; one message follows if both fail.
    for(const char *ending : { "_*.jpg", "_*.png" })
    {
        formattext(pattern, sizeof(pattern), "%s%s", path, ending);
        t = readcubemap(nullptr, pattern, mipmap, false, transient);
        if(t) break;
    }
    if(!t && msg) consoleprint(CON_ERROR, "could not load envmap %s", name);
    return t;
}
