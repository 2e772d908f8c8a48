// GL textures: the table of textures made from images by name, and the one
// upload path every texture of the program goes through (format, size under
// the quality settings, filters, compression and mip levels).
#include "engine/shader/imageimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>

using std::max;
using std::min;

// Finds or adds texture records by name and fills their GL objects from images. maketexture picks
// format, filter and size, then takes one of two paths: compressed images skip stored levels that
// are too large, while plain ones pass through filltexture to sendtexturedata, which scales and
// sends the pixels. Uploads act on the bound texture, so settexparams, which binds it, has to run
// first. On a GL reset releasetextures drops the GL objects but keeps the records that aren't
// transient, and restorealltextures refills those.
gltexture *notexture = nullptr;

// A change waits for the next GL reset, since textures already made keep their filters.
#define TEXFILTERVAR(name, lo, def, hi) \
    INTVARFN(name, lo, def, hi, IDF_PERSISTENT, { deferchange("texture filtering", INIT_LOAD, CHANGE_GFX); })
TEXFILTERVAR(trilinear, 0, 1, 1);
TEXFILTERVAR(bilinear, 0, 1, 1);
TEXFILTERVAR(aniso, 0, 0, 16);
TEXFILTERVAR(hwmipmap, 0, 0, 1);
INTVARFN(reducefilter, 0, 1, 1, IDF_PERSISTENT, { deferchange("texture quality", INIT_LOAD, CHANGE_GFX); });
INTVARFN(texcompressquality, -1, -1, 1, IDF_PERSISTENT, { settexcompresshint(); });

void settexcompresshint()
{
    if(!glcaps.texcompression || !usetexcompress) return;
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, texcompressquality < 0 ? GL_DONT_CARE : (texcompressquality ? GL_NICEST : GL_FASTEST));
}

// The table owns the records and their names; the names go with it at exit,
// the GL objects with the GL context.
static struct texturetable : chaintable<const char *, gltexture>
{
    // The bucket count has to be a power of two, since addtexture and maketexture mask the hash
    // with numbuckets - 1 to get a bucket.
    texturetable() : chaintable(1024) {}
    ~texturetable()
    {
        each([](const char *, gltexture &t)
        {
            free(t.name);
            delete[] t.alphamask;
        });
    }
} textures;

int numtextures() { return textures.count; }

gltexture *findtexture(const char *name) { return textures.find(name); }

gltexture *addtexture(const char *name)
{
    gltexture *t = textures.find(name);
    if(t) return t;
    uint b = hashkey(name) & (textures.numbuckets - 1);
    // One copy serves as both the table key and t->name, so it is freed only once.
    char *key = dupstring(name);
    t = &textures.insertnew(key, b);
    t->name = key;
    return t;
}

static bool iscompressedformat(uint format)
{
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
        case GL_COMPRESSED_RGB_ARB:
        case GL_COMPRESSED_RGBA_ARB: return true;
    }
    return false;
}

static bool drivermipmaps() { return glcaps.genmipmap && hwmipmap; }

// Leaves the texture bound, which the uploads after it rely on. In clamp, bit 1 is for S and bit 2
// for T, so 3 clamps both. A filter of 0 means nearest, 1 smooth without mip levels and 2 with
// them, as far as the quality settings allow.
void settexparams(uint id, const void *pixels, int clamp, int filter, uint format, uint target)
{
    glBindTexture(target, id);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, clamp & 1 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    if(target != GL_TEXTURE_1D)
    {
        glTexParameteri(target, GL_TEXTURE_WRAP_T, clamp & 2 ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        int a = min(hwmaxaniso, aniso);
        if(target == GL_TEXTURE_2D && glcaps.anisotropy && a > 0 && filter > 1)
            glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, a);
    }
    GLint mag = filter ? (bilinear ? GL_LINEAR : GL_NEAREST) : GL_NEAREST;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
    // Below filter 2 the minifying filter must not name mip levels: with only level 0 present, GL
    // would treat such a texture as incomplete.
    GLint minf = mag;
    if(filter > 1)
    {
        if(trilinear) minf = bilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        else minf = bilinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    }
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minf);
    // Has to be set before level 0 is sent, because the driver builds the other levels during that
    // upload.
    if(drivermipmaps() && filter > 1 && pixels && !iscompressedformat(format))
        glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
}

static uchar *allocscratch(size_t size)
{
    uchar *buf = new (std::nothrow) uchar[size];
    if(!buf) fatalerror("out of memory for a texture of %zu bytes", size);
    return buf;
}

// Sends pw x ph pixels to the bound texture as a level 0 of tw x th, plus the smaller levels if
// mipmap is set. A pitch of 0 means rows without padding. Null pixels only reserve level 0 and
// need mipmap to be false, since the halving reads them.
void sendtexturedata(uint target, uint component, int tw, int th, uint format, uint type, const void *pixels,
                     int pw, int ph, int pitch, bool mipmap)
{
    int bpp = formatsize(format);
    size_t rowsize = size_t(pw) * bpp, srcpitch = pitch ? size_t(pitch) : rowsize;
    // The scratch buffer holds two regions: even levels in the first (as large
    // as level 0), odd ones in the second (a quarter of it), so each halving
    // reads one and writes the other.
    uchar *scratch = nullptr, *cur = nullptr;
    // For 256 x 128 at 4 bytes this is 131072 bytes for the even region and 32768 for the odd one.
    size_t evensize = size_t(tw) * th * bpp, oddsize = size_t(max(tw / 2, 1)) * max(th / 2, 1) * bpp;
    int rowlength = 0, unpackalign = 0;
    if(pixels && (tw != pw || th != ph))
    {
        scratch = allocscratch(evensize + oddsize);
        scaletexture(static_cast<const uchar *>(pixels), pw, ph, bpp, uint(srcpitch), scratch, tw, th);
        cur = scratch;
    }
    else if(pixels && srcpitch != rowsize)
    {
        // Padded rows can be described to GL without a copy if a row length in pixels and an
        // alignment give the pitch. Five 3-byte pixels with a pitch of 16 give a length of 5, and
        // 15 bytes rounded up to a multiple of 4 make 16. At a pitch of 17 nothing fits and the
        // rows are copied.
        int length = int(srcpitch / bpp);
        for(int a = rowalignment(pixels, int(srcpitch), 1); a >= 1; a /= 2)
            if(size_t(a) * ((size_t(length) * bpp + a - 1) / a) == srcpitch) { rowlength = length; unpackalign = a; break; }
        if(!rowlength)
        {
            scratch = allocscratch(evensize + oddsize);
            for(int y = 0; y < ph; y++) memcpy(scratch + y * rowsize, static_cast<const uchar *>(pixels) + y * srcpitch, rowsize);
            cur = scratch;
        }
    }
    const uchar *src = cur ? cur : static_cast<const uchar *>(pixels);
    size_t srcstep = cur ? size_t(tw) * bpp : srcpitch;
    int lastalign = 0;
    for(int level = 0, w = tw, h = th;; level++)
    {
        int align = rowlength ? unpackalign : rowalignment(src, int(srcstep), 1);
        if(!level || align != lastalign) glPixelStorei(GL_UNPACK_ALIGNMENT, align);
        lastalign = align;
        if(rowlength) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowlength);
        if(target == GL_TEXTURE_1D) glTexImage1D(target, level, component, w, 0, format, type, src);
        else glTexImage2D(target, level, component, w, h, 0, format, type, src);
        // Only level 0 can have padded rows; left on, the row length would skew the packed smaller
        // levels.
        if(rowlength) { glPixelStorei(GL_UNPACK_ROW_LENGTH, 0); rowlength = 0; }
        if(!mipmap || drivermipmaps() || max(w, h) < 2) break;
        int nw = w >= 2 ? w / 2 : w, nh = h >= 2 ? h / 2 : h;
        if(!scratch) scratch = allocscratch(evensize + oddsize);
        // Level 0 writes level 1 to the second region, and level 1 writes level 2 over the first,
        // whose content has been sent by then.
        uchar *dst = level & 1 ? scratch : scratch + evensize;
        scaletexture(src, w, h, bpp, uint(srcstep), dst, nw, nh);
        src = dst;
        w = nw;
        h = nh;
        srcstep = size_t(w) * bpp;
    }
    delete[] scratch;
}

// Fills texture id, or the one already bound if id is 0. component is the format GL stores and
// format the layout of the pixels; a format of 0 is derived from component. A pw or ph of 0 means
// the pixels have that side of w x h.
void filltexture(uint id, int w, int h, const void *pixels, int clamp, int filter, uint component, uint target,
                 int pw, int ph, int pitch, bool resize, uint format)
{
    uint type = GL_UNSIGNED_BYTE, defformat = component;
    // GL_RGBA8 gives GL_RGBA with bytes, GL_RGBA16F_ARB gives GL_RGBA with floats. The type
    // follows component even when the caller names a format.
    switch(component)
    {
        case GL_RGB5: case GL_RGB8: case GL_RGB16: case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: case GL_COMPRESSED_RGB_ARB:
            defformat = GL_RGB; break;
        case GL_RGBA8: case GL_RGBA16: case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: case GL_COMPRESSED_RGBA_ARB:
            defformat = GL_RGBA; break;
        case GL_DEPTH_COMPONENT16: case GL_DEPTH_COMPONENT24: case GL_DEPTH_COMPONENT32:
            defformat = GL_DEPTH_COMPONENT; break;
        case GL_RGBA32F_ARB: case GL_RGBA16F_ARB:
            defformat = GL_RGBA; type = GL_FLOAT; break;
        case GL_RGB32F_ARB: case GL_RGB16F_ARB: case 0x8885: case 0x8886:
            defformat = GL_RGB; type = GL_FLOAT; break;
    }
    if(!format) format = defformat;
    uint bindtarget = cubetarget(target);
    if(id) settexparams(id, pixels, clamp, filter, format, bindtarget);
    bool mipmap = pixels && filter > 1;
    int tw = w, th = h;
    if(resize && pixels)
    {
        fittexturesize(w, h, mipmap, false, bindtarget, 0, tw, th);
        if(mipmap) component = compressedformat(component, tw, th, 0);
    }
    sendtexturedata(target, component, tw, th, format, type, pixels, pw ? pw : w, ph ? ph : h, pitch, mipmap);
}

// Skips one stored level of compressed data: past its bytes, each side halved.
static void skiplevel(const uchar *&data, int &w, int &h, int align, int blocksize, int &levels)
{
    // Sides round up to whole blocks: 10 x 6 with align 4 and 16-byte blocks takes 3 * 2 * 16 = 96
    // bytes, and the next level is 5 x 3.
    data += size_t((w + align - 1) / align) * ((h + align - 1) / align) * blocksize;
    w = max(w / 2, 1);
    h = max(h / 2, 1);
    levels--;
}

// With a null t the record is looked up by name or added; a given t is refilled in place and keeps
// its GL name.
gltexture *maketexture(gltexture *t, const char *name, imagedata &image, int clamp, bool mipmap, bool reducible,
                       bool transient, int compress)
{
    if(!t)
    {
        uint b = hashkey(name) & (textures.numbuckets - 1);
        t = textures.find(name);
        if(!t)
        {
            char *key = dupstring(name);
            t = &textures.insertnew(key, b);
            t->name = key;
        }
    }
    t->clamp = clamp;
    t->mipmap = mipmap;
    t->type = transient ? TEX_TRANSIENT : 0;
    if(!image.data)
    {
        t->type |= TEX_STUB;
        t->w = t->h = t->xs = t->ys = t->bpp = 0;
        return t;
    }
    uint format = 0;
    if(!image.compressed)
    {
        switch(image.bpp)
        {
            case 1: format = GL_LUMINANCE; break;
            case 2: format = GL_LUMINANCE_ALPHA; break;
            case 3: format = GL_RGB; break;
            case 4: format = GL_RGBA; break;
        }
        t->bpp = image.bpp;
    }
    else
    {
        format = uncompressedformat(image.compressed);
        // For compressed images the record's bpp counts the channels after decoding, while
        // image.bpp is the size of a block in bytes.
        t->bpp = format == GL_RGB ? 3 : 4;
        t->type |= TEX_COMPRESSED;
    }
    if(format == GL_ALPHA || format == GL_RGBA || format == GL_LUMINANCE_ALPHA) t->type |= TEX_ALPHA;
    // xs and ys keep the size of the image while w and h may shrink below; clampvslotoffset wraps
    // by xs and ys, whatever the quality settings.
    t->xs = t->w = image.width;
    t->ys = t->h = image.height;
    // A reducible texture with reducefilter off gets filter 0, and so no mip levels either, even
    // if mipmap is set.
    int filter = reducible && !reducefilter ? 0 : (mipmap ? 2 : 1);
    if(!t->id) glGenTextures(1, &t->id);
    if(image.compressed)
    {
        const uchar *data = image.data;
        int levels = image.levels, align = max(image.align, 1);
        if(reducible && texreduce > 0)
            for(int i = min(texreduce, levels - 1); i > 0; i--) skiplevel(data, t->w, t->h, align, image.bpp, levels);
        // A maxtexsize of 0 leaves just the hardware's limit. With a limit of 1024, a 4096 x 2048
        // image skips two levels and starts at 1024 x 512.
        int limit = mipmap && maxtexsize ? min(maxtexsize, hwtexsize) : hwtexsize;
        while((t->w > limit || t->h > limit) && levels > 0) skiplevel(data, t->w, t->h, align, image.bpp, levels);
        settexparams(t->id, data, clamp, filter, image.compressed, GL_TEXTURE_2D);
        if(levels > 0)
            uploadcompressedtexture(GL_TEXTURE_2D, GL_TEXTURE_2D, image.compressed, t->w, t->h, data, align, image.bpp,
                                    levels, filter > 1);
    }
    else
    {
        fittexturesize(t->w, t->h, mipmap, reducible, GL_TEXTURE_2D, compress, t->w, t->h);
        uint component = compressedformat(format, t->w, t->h, compress);
        filltexture(t->id, t->w, t->h, image.data, clamp, filter, component, GL_TEXTURE_2D, t->xs, t->ys, image.pitch,
                    false, format);
    }
    return t;
}

// A lasting record stays in the table with id 0, ready to be refilled; a transient one is removed,
// so t must not be used afterwards.
void cleanuptexture(gltexture *t)
{
    delete[] t->alphamask;
    t->alphamask = nullptr;
    if(t->id)
    {
        glDeleteTextures(1, &t->id);
        t->id = 0;
    }
    if(t->type & TEX_TRANSIENT)
    {
        // The name is also the key that remove looks up, so it is freed only once the entry is
        // gone.
        char *name = t->name;
        textures.remove(static_cast<const char *>(name));
        free(name);
    }
}

void releasetextures()
{
    // The sky's map and the rendered environment maps first: the GL names
    // they hold die with this context, and the next map load would delete
    // them again in the new one, where the same numbers may name textures
    // in use.
    clearenvmaps();
    releaseslottextures();
    // Collected first because cleanuptexture takes transient records out of the table, which must
    // not happen while each walks it.
    growarray<gltexture *> all;
    textures.each([&](const char *, gltexture &t) { all.add(&t); });
    for(gltexture *t : all) cleanuptexture(t);
}

void restorealltextures()
{
    int done = 0, total = textures.count;
    textures.each([&](const char *, gltexture &t)
    {
        loadprogress = float(++done) / total;
        if(!(t.type & TEX_STUB)) restoretexture(&t);
    });
    loadprogress = 0;
}
