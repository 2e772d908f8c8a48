// Map file contents of every version, as read after the gzip layer: the
// header, variables, game data, entities, vslots, the octree records and the
// lightmap, visibility and blend-map sections. The octree of an accepted map
// then becomes the world, its geometry is built, its visibility sets are
// decoded and asked, and its entities link with the models of their slots.
#include "fuzzengine.h"
#include "engine/map/mapfileimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/view/view.h"
#include "engine/render/render.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/visibility/pvsimpl.h"
#include "engine/editor/editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    quietconsole();
    fuzzmapmodels();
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
        // Whatever the reader accepted, the geometry build takes without
        // reading out of bounds; every node ends inside a region.
        freechildren(octreeroot);
        octreeroot = m.root;
        m.root = nullptr;
        int scale = 0;
        while((1 << scale) < m.header.worldsize) scale++;
        mapsize = m.header.worldsize;
        mapscale = scale;
        takevslots(m.vslots);
        rebuildgeometry(false);
        int top = mapsize / 2 < 4096 ? mapsize / 2 : 4096, across = mapsize / top;
        FUZZCHECK(toparrays.length() == across * across * across);
        for(const vertexarray *va : toparrays) FUZZCHECK(!va->parent && va->size == top);
        // The PVS section decodes against this world, and every entry it
        // keeps answers boxes across the whole world within its bytes.
        loadpvsdata(m.pvs, m.header.numpvs);
        FUZZCHECK(getnumpvs() == 0 || getnumpvs() == m.header.numpvs);
        for(const pvsentry &e : pvsentries)
        {
            activepvs = &pvsbytes[e.offset + e.length % PVSRECORD];
            int q = mapsize / 4;
            for(int i = 0; i < 27; i++)
            {
                ivec3 o(i % 3 * q + 1, i / 3 % 3 * q, i / 9 * q + 3);
                hiddenbypvs(o, ivec3(q + i, 2 * q - 1, 1));
                hiddenbypvs(o, ivec3(1, 1, 1));
            }
            hiddenbypvs(ivec3(0, 0, 0), ivec3(mapsize - 1, mapsize - 1, mapsize - 1));
        }
        for(int i = 0; i < 8; i++) pickviewcell(vec3(float(i * mapsize / 8), float(mapsize / 2), float(i * 3)));
        clearpvs();
        // The entities enter the world with the models of their slots, and
        // every one links and unlinks whatever its position and box.
        growarray<worldentity *> &ents = mapentities();
        for(const mapentity &src : m.ents)
        {
            worldentity *e = newmapentity();
            *static_cast<mapentity *>(e) = src;
            e->spawned = e->linked = false;
            ents.add(e);
        }
        preloadmapmodels(false, false);
        linkallentities();
        for(int i = 0; i < ents.length(); i++) linkentity(0, i, *ents[i]);
        for(worldentity *e : ents) FUZZCHECK(!e->linked);
        clearmapentities();
        outsideentities.clear();
        // The blend section becomes the blend tree, which writes back the
        // same bytes and is sampled anywhere without leaving its nodes.
        if(!m.blend.empty())
        {
            bytevector raw = m.blend, back;
            takeblendmap(m.blend);
            saveblendmap(back);
            FUZZCHECK(back.length() == raw.length() && !memcmp(back.data, raw.data, size_t(raw.length())));
            blendlookup *l = newblendlookup();
            for(int i = 0; i < 4; i++)
            {
                int size = mapsize >> (2 * i);
                ivec3 o(i * size / 3, mapsize - size, 0);
                findblendregion(*l, o, size);
                sampleblendmap(*l, float(o.x) - 3, float(o.y + size) + 3);
                sampleblendmap(*l, float(o.x + size / 2), float(o.y + size / 2));
            }
            freeblendlookup(l);
            emptyblendmap();
        }
    }
    // The server's reading of the same bytes.
    memstream again(data, size);
    mapreader g(&again);
    mapcontents e;
    if(readmapheader(g, "fuzz.ogz", e.header, e.old) && readmapbody(g, "fuzz.ogz", e, MAPREAD_ENTITIES) && ok)
        FUZZCHECK(e.ents.length() == m.ents.length());
    return 0;
}
