// Image files through SDL_image and what the program does with the surfaces
// it returns: the conversion to a layout GL takes (fixsurfaceformat), the
// texture read, and the six faces of a cube map, each turned, scaled to the
// cube's size and mipmapped. Without a GL context the uploads do nothing;
// the work on the pixels before them is all done.
//
// Input: byte 0 chooses the file name's extension (bits 0-1: png, tga, bmp,
// jpg; a TGA is known by its name alone), mipmaps (bit 2), textures of any
// size (bit 3), a last face that is a small PNG of its own (bit 4), and the
// cube's size limit (bits 5-6: 2^4 to 2^7); the rest is the file.
//
// A few kilobytes of compressed file can make an image of millions of
// pixels, and the cube map reads the file six times over: the cube map is
// built only from faces of at most CUBEFACE pixels a side, with a hardware
// limit below the largest so that every clamp is reached. Larger images are
// read and checked once.
#include "fuzzimage.h"

#include <GL/gl.h>
#include <string>
#include <unistd.h>

namespace
{
const char *const extensions[4] = { "png", "tga", "bmp", "jpg" };
const int CUBEFACE = 128;
// By extension: the cube of six faces that are the face file, and the one
// whose last face is the odd one out.
gltexture *cubes[4], *oddcubes[4];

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
    hwcubetexsize = CUBEFACE / 2;
    // The faces are links to the face file (or the odd face): writing files
    // is most of the time an input takes, so each input writes one.
    writeotherface("odd.png");
    for(int i = 0; i < 4; i++)
    {
        cubes[i] = addtexture((std::string("cube_*.") + extensions[i]).c_str());
        oddcubes[i] = addtexture((std::string("odd_*.") + extensions[i]).c_str());
        std::string face = std::string("face.") + extensions[i];
        for(int k = 0; k < 6; k++)
        {
            std::string side = std::string("_") + cubemapsides[k].suffix + "." + extensions[i];
            if(symlink(face.c_str(), (fuzzhome() + "cube" + side).c_str()) ||
               symlink(k < 5 ? face.c_str() : "odd.png", (fuzzhome() + "odd" + side).c_str()))
                abort();
        }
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
    envmapsize = 4 + (flags >> 5) % 4;

    char name[32];
    snprintf(name, sizeof(name), "face.%s", extensions[ext]);
    writehomefile(name, data + 1, size - 1);
    imagedata image;
    if(readimage(image, name, nullptr, false, nullptr) && image.data)
    {
        checkimage(image);
        if(image.width > CUBEFACE || image.height > CUBEFACE) return 0;
    }

    gltexture *cube = flags & 16 ? oddcubes[ext] : cubes[ext];
    gltexture *t = readcubemap(cube, nullptr, mipmap, false, false);
    if(t)
    {
        FUZZCHECK(t == cube && t->type & TEX_CUBEMAP);
        FUZZCHECK(t->w >= 1 && t->w <= hwcubetexsize && t->h == t->w);
        FUZZCHECK(t->bpp >= 1 && t->bpp <= 4);
    }
    return 0;
}
