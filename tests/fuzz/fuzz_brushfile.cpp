// Brush files as read after the gzip layer. An accepted brush is a block
// within the limits whose cells a map file keeps as they are.
#include "fuzzengine.h"
#include "engine/editor/editor.h"
#include "engine/world/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    memstream source(data, size);
    cubeblock *b = readbrushfile(source, "fuzz.obr");
    if(!b) return 0;
    FUZZCHECK(b->s.x >= 0 && b->s.y >= 0 && b->s.z >= 0 && b->cells() <= MAXCLIPBOARDCELLS);
    FUZZCHECK(b->grid > 0 && !(b->grid & (b->grid - 1)) && b->orient >= 0 && b->orient <= 5);
    FUZZCHECK(repaircubeblock(*b) == 0);
    freecubeblock(b);
    return 0;
}
