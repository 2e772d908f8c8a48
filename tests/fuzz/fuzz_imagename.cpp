// Texture names with fuzzed chains of processing prefixes, read over small
// images of every pixel size: whatever the chain does, the image that comes
// back is whole and within the size limits.
#include "fuzzimage.h"

namespace
{
enum { NUMBASES = 5 };
const int basesizes[NUMBASES][3] = { { 8, 8, 3 }, { 4, 4, 1 }, { 16, 2, 4 }, { 3, 5, 2 }, { 1, 1, 3 } };

void writebases()
{
    fuzzhome();
    for(int i = 0; i < NUMBASES; i++)
    {
        imagedata image(basesizes[i][0], basesizes[i][1], basesizes[i][2]);
        for(size_t k = 0; k < image.calcsize(); k++) image.data[k] = uchar(k * 37 + i * 11);
        char name[32];
        snprintf(name, sizeof(name), "img%d.png", i);
        if(!writepng(name, image)) abort();
    }
}
}

// Byte 0: the base image, the render path (fixed-function prefixes act
// only there) and whether the name belongs to a normal-map entry; the rest,
// up to a NUL, is the chain written in front of the file name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    static bool ready = (writebases(), true);
    (void)ready;
    if(!size) return 0;
    int base = data[0] % NUMBASES;
    renderpath = data[0] & 0x10 ? RENDER_FIXED : RENDER_GLSL;
    slottex entry;
    entry.type = data[0] & 0x20 ? TEX_NORMAL : TEX_DIFFUSE;
    char name[260];
    size_t len = 0;
    for(size_t i = 1; i < size && data[i] && len < 200; i++) name[len++] = char(data[i]);
    snprintf(name + len, sizeof(name) - len, "img%d.png", base);

    imagedata image;
    int compress = 0;
    bool ok = data[0] & 0x40 ? readimage(image, name, nullptr, false, &compress)
                             : readimage(image, name, nullptr, false, nullptr);
    if(data[0] & 0x80)
    {
        // The same chain as a slot entry's name (read under "packages/", which holds nothing).
        copytext(entry.name, name, sizeof(entry.name));
        imagedata other;
        FUZZCHECK(!readimage(other, nullptr, &entry, false, &compress) || !other.data || other.width > 0);
    }
    if(ok && image.data) checkimage(image);
    return 0;
}
