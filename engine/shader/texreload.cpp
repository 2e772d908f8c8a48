// Textures coming back: after a GL reset every texture loaded by name is
// made again from its file (transient ones left the table and are remade on
// demand); `reloadtex` rereads one while the program runs; `gendds` lets the
// driver compress an image with S3TC and stores the result as a DDS file
// that later loads without compressing again.
#include "engine/shader/imageimpl.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <GL/gl.h>
#include <GL/glext.h>

// Makes GL textures again from their files, in place, so pointers to the records stay valid.
// restoretexture does nothing for a texture that still has a GL id or is a stub, which is why
// reloadtexture clears both before calling it. It reports failure only for a null pointer or an
// image it can't read; types other than 2D and cube maps are left as they are and count as
// restored. gendds goes through reloadtexture as well, then reads the driver's compressed levels
// back into a file.
bool restoretexture(gltexture *t)
{
    if(!t) return false;
    if(t->id || (t->type & TEX_STUB)) return true;
    switch(t->type & 0xFF)
    {
        case TEX_2D: break;
        case TEX_CUBEMAP: return readcubemap(t, nullptr, t->mipmap, true, false) != nullptr;
        default: return true;
    }
    imagedata image;
    int compress = 0;
    if(!readimage(image, t->name, nullptr, true, &compress)) return false;
    maketexture(t, t->name, image, t->clamp, t->mipmap, false, false, compress);
    return true;
}

bool reloadtexturebyname(const char *name)
{
    gltexture *t = findtexture(name);
    // A name that isn't in the table counts as success, as there is nothing to restore.
    return !t || restoretexture(t);
}

// Rereads a texture from its file. On failure the old GL object stays in
// use; on success the old one is deleted, since nothing else holds it.
static bool reloadtexture(gltexture *t, const char *name)
{
    if(t->type & TEX_TRANSIENT)
    {
        consoleprint(CON_ERROR, "can't reload transient texture %s", name);
        return false;
    }
    // Freed before the record is copied, so that rolling back to old can't bring back a dangling
    // pointer. buildalphamask can make the mask again later.
    delete[] t->alphamask;
    t->alphamask = nullptr;
    gltexture old = *t;
    t->id = 0;
    t->type &= ~TEX_STUB;
    if(!restoretexture(t))
    {
        // A failed attempt may already have created a GL object; it must go before the old id
        // overwrites its number.
        if(t->id) glDeleteTextures(1, &t->id);
        *t = old;
        consoleprint(CON_ERROR, "failed to reload texture %s", name);
        return false;
    }
    if(old.id && old.id != t->id) glDeleteTextures(1, &old.id);
    return true;
}

static void reloadtex(const char *name)
{
    gltexture *t = findtexture(normalizedcopy(name));
    if(!t)
    {
        consoleprint(CON_ERROR, "texture %s is not loaded", name);
        return;
    }
    reloadtexture(t, name);
}
SCRIPTCOMMAND("reloadtex", "s", reloadtex);

// --- DDS generation ---------------------------------------------------------------------

enum
{
    // Flag values of the DDS header, written to the file as they stand.
    DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
    DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
    DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4,
    DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000
};

// Where gendds writes when no output is named: the input with its
// extension, if it has a three-letter one, replaced by ".dds".
void ddsoutputname(const char *input, const char *output, char *out, size_t outlen)
{
    if(output && output[0]) { copytext(out, output, outlen); return; }
    size_t len = strlen(input);
    // Only a dot four characters from the end counts: "wall.jpg" becomes "wall.dds", but
    // "wall.jpeg" becomes "wall.jpeg.dds".
    if(len > 4 && input[len - 4] == '.')
    {
        // The extra 1 is room for the terminator: "wall.jpg" has 8 characters, so 5 covers "wall"
        // and its end.
        copytext(out, input, len - 4 + 1 < outlen ? len - 4 + 1 : outlen);
        appendtext(out, ".dds", outlen);
    }
    else
    {
        copytext(out, input, outlen);
        appendtext(out, ".dds", outlen);
    }
}

// Writes the low byte first whatever the host's byte order, as DDS requires: 0x1000 becomes 00 10
// 00 00.
static void putheaderint(uchar *p, uint v) { for(int i = 0; i < 4; i++) p[i] = uchar(v >> (8 * i)); }

static void gendds(const char *input, const char *output)
{
    // Below 2, compressedformat asks for generic formats, which leave the choice of compression to
    // the driver.
    if(!glcaps.s3tc || usetexcompress < 2)
    {
        consoleprint(CON_ERROR, "OpenGL driver does not support S3TC texture compression");
        return;
    }
    char outname[260];
    ddsoutputname(input, output, outname, 260);
    // Writes stay inside the home folder.
    if(outname[0] == '/' || strstr(outname, ".."))
    {
        consoleprint(CON_ERROR, "failed writing to %s", outname);
        return;
    }
    // Has to precede the loading below, because the driver compresses during upload.
    glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, GL_NICEST);

    char name[260];
    // The prefix is part of the texture's name, so this copy is looked up separately from one
    // loaded under the plain name.
    formattext(name, sizeof(name), "<compress>%s", input);
    normalizepath(name);
    gltexture *t = findtexture(name);
    // A copy from an earlier run is read again, so the output reflects the file as it is now.
    if(t && !reloadtexture(t, name)) return;
    t = texturebyname(name, 0, true, true);
    if(!t || t == notexture)
    {
        consoleprint(CON_ERROR, "failed loading %s", input);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, t->id);
    GLint compressed = 0, format = 0, width = 0, height = 0;
    // Asks what the driver really stored, since it may not have compressed the image at all.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if(!compressed)
    {
        consoleprint(CON_ERROR, "failed compressing %s", input);
        return;
    }
    const char *fourcc = nullptr;
    switch(format)
    {
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT: fourcc = "DXT1"; consoleinfo("compressed as DXT1"); break;
        // Both DXT1 forms share one code; only the alpha flag in the header tells them apart.
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: fourcc = "DXT1"; consoleinfo("compressed as DXT1a"); break;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: fourcc = "DXT3"; consoleinfo("compressed as DXT3"); break;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: fourcc = "DXT5"; consoleinfo("compressed as DXT5"); break;
        default:
            consoleprint(CON_ERROR, "failed compressing %s: unknown format: 0x%X", input, uint(format));
            return;
    }

    stream *f = openstream(normalizedcopy(outname), "wb");
    if(!f)
    {
        consoleprint(CON_ERROR, "failed writing to %s", outname);
        return;
    }
    int levels = 0;
    GLint datasize = 0;
    // A first pass over the levels, because the header holds their count and total size and is
    // written before the data. The shorter side stays at 1 until the longer gets there: 256x64 has
    // 9 levels.
    for(int lw = width, lh = height;; lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1)
    {
        GLint size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, levels, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
        datasize += size;
        levels++;
        if(lw <= 1 && lh <= 1) break;
    }

    uchar header[4 + 124];
    memset(header, 0, sizeof(header));
    memcpy(header, "DDS ", 4);
    // Offsets below count from after the 4-byte magic. Fields not set stay zero from the memset.
    uchar *d = header + 4;
    putheaderint(d + 0, 124);
    putheaderint(d + 4, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_MIPMAPCOUNT | DDSD_LINEARSIZE);
    putheaderint(d + 8, uint(height));
    putheaderint(d + 12, uint(width));
    putheaderint(d + 16, uint(datasize));
    putheaderint(d + 24, uint(levels));
    // Starts the nested pixel format block, which carries its own size; its flags and code follow
    // at 76 and 80.
    putheaderint(d + 72, 32);
    putheaderint(d + 76, format == GL_COMPRESSED_RGB_S3TC_DXT1_EXT ? DDPF_FOURCC : DDPF_FOURCC | DDPF_ALPHAPIXELS);
    memcpy(d + 80, fourcc, 4);
    putheaderint(d + 104, DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP);
    f->write(header, sizeof(header));
    // Largest level first, the order in which uploadcompressedtexture walks its data.
    for(int i = 0; i < levels; i++)
    {
        GLint size = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
        if(size <= 0) continue;
        uchar *data = new uchar[size_t(size)];
        glGetCompressedTexImageARB_(GL_TEXTURE_2D, i, data);
        f->write(data, size_t(size));
        delete[] data;
    }
    // Success is reported only once the stream has closed without error.
    if(closestream(f)) consoleinfo("wrote DDS file %s", outname);
    else consoleprint(CON_ERROR, "failed writing to %s", outname);
    settexcompresshint();
}
SCRIPTCOMMAND("gendds", "ss", gendds);
