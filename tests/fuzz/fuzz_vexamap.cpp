// Predecessor maps as the importer reads them: the header, the entities and
// the square codes, then the world built from the squares. The input is the
// uncompressed file; it is gzipped into the home folder and imported by name,
// loading the models of its map-model entities.
#include "fuzzengine.h"
#include "engine/world/world.h"
#include "engine/map/map.h"
#include "game/client/client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    fuzzhome();
    fuzzmapmodels();
    stream *gz = opengzip("packages/vexa/fuzz.vgz", "wb", nullptr, 1);
    FUZZCHECK(gz);
    if(size) gz->write(data, size);
    FUZZCHECK(closestream(gz));
    importmap("fuzz");
    // Whatever the file held, a world of the importer's size stands.
    FUZZCHECK(octreeroot);
    FUZZCHECK(mapentities().length() <= MAXENTS);
    return 0;
}
