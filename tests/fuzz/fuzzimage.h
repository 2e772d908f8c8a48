// What the fuzz targets over image loading share: the check that an image
// that came back is whole and within the size limits.
#pragma once

#include "fuzzengine.h"
#include "engine/shader/imageimpl.h"

// A plain image must have every byte of every row there to read.
inline void checkimage(const imagedata &image)
{
    FUZZCHECK(image.width >= 1 && image.width <= 4096 && image.height >= 1 && image.height <= 4096);
    if(image.compressed) return;
    FUZZCHECK(image.bpp >= 1 && image.bpp <= 4);
    FUZZCHECK(image.pitch >= image.width * image.bpp);
    unsigned sum = 0;
    for(int y = 0; y < image.height; y++)
        for(int x = 0; x < image.width * image.bpp; x++) sum += image.data[size_t(y) * image.pitch + x];
    FUZZCHECK(sum < 0xFFFFFFFFu);
}
