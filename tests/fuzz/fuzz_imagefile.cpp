// Image files through SDL_image and what the program does with the surfaces
// it returns: the conversion to a layout GL takes (fixsurfaceformat), the
// texture read, and the six faces of a cube map, each turned, scaled to the
// cube's size and mipmapped. Without a GL context the uploads do nothing;
// the work on the pixels before them is all done.
//
// Input: byte 0 chooses the file name's extension (bits 0-1: png, tga, bmp,
// jpg; a TGA is known by its name alone), mipmaps (bit 2), textures of any
// size (bit 3), a last face that is a small PNG of its own (bit 4), and the
// cube's size limit (bits 5-7: 2^4 to 2^10); the rest is the file.
#include "fuzzimage.h"

#include <GL/gl.h>

namespace
{
const char *const extensions[4] = { "png", "tga", "bmp", "jpg" };
gltexture *cubes[4];

// A 4 x 4 RGB PNG, the odd face out.
void writeotherface(const char *name)
{
    imagedata image(4, 4, 3);
    for(size_t k = 0; k < image.calcsize(); k++) image.data[k] = uchar(k * 29);
    if(!writepng(name, image)) abort();
}

void setup()
{
    fuzzhome();
    // Cube maps, compression and DDS files off the table: SDL_image decodes every face.
    glcaps = glcapabilities();
    glcaps.cubemaps = true;
    hwtexsize = 4096;
    hwcubetexsize = 1024;
    for(int i = 0; i < 4; i++)
    {
        char pattern[32];
        snprintf(pattern, sizeof(pattern), "cube_*.%s", extensions[i]);
        cubes[i] = addtexture(pattern);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    static bool ready = (setup(), true);
    (void)ready;
    if(!size) return 0;
    int flags = data[0], ext = flags & 3;
    bool mipmap = (flags & 4) != 0;
    glcaps.npot = (flags & 8) != 0;
    usenp2 = glcaps.npot ? 1 : 0;
    envmapsize = 4 + (flags >> 5) % 7;

    char name[32];
    snprintf(name, sizeof(name), "face.%s", extensions[ext]);
    writehomefile(name, data + 1, size - 1);
    imagedata image;
    if(readimage(image, name, nullptr, false, nullptr) && image.data) checkimage(image);

    for(int i = 0; i < 6; i++)
    {
        snprintf(name, sizeof(name), "cube_%s.%s", cubemapsides[i].suffix, extensions[ext]);
        if(i == 5 && flags & 16) writeotherface(name);
        else writehomefile(name, data + 1, size - 1);
    }
    gltexture *t = readcubemap(cubes[ext], nullptr, mipmap, false, false);
    if(t)
    {
        FUZZCHECK(t == cubes[ext] && t->type & TEX_CUBEMAP);
        FUZZCHECK(t->w >= 1 && t->w <= hwcubetexsize && t->h == t->w);
        FUZZCHECK(t->bpp >= 1 && t->bpp <= 4);
    }
    return 0;
}
