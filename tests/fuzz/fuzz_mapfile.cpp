// Map file contents of every version, as read after the gzip layer: the
// header, variables, game data, entities, vslots, the octree records and the
// lightmap, visibility and blend-map sections.
#include "fuzzengine.h"
#include "engine/world/mapfileimpl.h"
#include "engine/shader/shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    memstream source(data, size);
    mapreader f(&source);
    mapcontents m;
    if(!readmapheader(f, "fuzz.ogz", m.header, m.old)) return 0;
    bool ok = readmapbody(f, "fuzz.ogz", m, MAPREAD_WARN | MAPREAD_CHECKSUM);
    if(ok)
    {
        // What was accepted holds together: counts within their caps, a tree
        // under the root, vslots numbered by position.
        FUZZCHECK(m.ents.length() <= MAXENTS);
        FUZZCHECK(m.root);
        FUZZCHECK(m.vslots.length() == m.header.numvslots);
        for(int i = 0; i < m.vslots.length(); i++) FUZZCHECK(m.vslots[i]->index == i);
    }
    // The server's reading of the same bytes.
    memstream again(data, size);
    mapreader g(&again);
    mapcontents e;
    if(readmapheader(g, "fuzz.ogz", e.header, e.old) && readmapbody(g, "fuzz.ogz", e, MAPREAD_ENTITIES) && ok)
        FUZZCHECK(e.ents.length() == m.ents.length());
    return 0;
}
