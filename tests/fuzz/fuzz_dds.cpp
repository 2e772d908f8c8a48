// DDS files as the texture loader reads them, then reoriented block by block
// as slot rotations do: the data read must cover every level kept.
#include "fuzzengine.h"
#include "engine/shader/imageimpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    memstream source(data, size);
    imagedata image;
    if(!readdds(&source, "fuzz.dds", image))
    {
        FUZZCHECK(!image.data);
        return 0;
    }
    if(!image.data) return 0;
    FUZZCHECK(image.width >= 1 && image.width <= 4096 && image.height >= 1 && image.height <= 4096);
    FUZZCHECK(image.calcsize() <= size - 128);
    // The last byte picks the reorientation.
    int code = data[size - 1];
    texreorient(image, code & 1, (code >> 1) & 1, (code >> 2) & 1);
    FUZZCHECK(image.data && image.calcsize() <= size - 128);
    return 0;
}
