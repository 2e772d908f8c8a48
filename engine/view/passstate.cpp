// The state of the frame's passes that the drawers of models, effects,
// surfaces and menus read: which pass is drawing, the visible records of the
// view, the frame's draw counters, the trace of the passes, and whether a box
// lies wholly in regions hidden this frame.
#include "engine/view/view.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <climits>

INTVAR(wireframe, 0, 0, 1);
INTVARF(skyboxglare, 0, 1, 1, IDF_PERSISTENT);

bool glarepass = false, offscreenscene = false, drawingminimap = false, gamemodelsdrawn = false;
bool offscreenready = true;
bool (*materialviewhook)() = nullptr;
bool (*skygeometryhook)(bool explicitonly) = nullptr;

renderpasshooks viewrenderhooks;

void drawgamepass(bool mainpass)
{
    if(viewrenderhooks.gamepass) viewrenderhooks.gamepass(mainpass);
}

void drawglarescene()
{
    if(viewrenderhooks.glarescene) viewrenderhooks.glarescene();
}

void drawdepthfxworld(const vec3 &bbmin, const vec3 &bbmax, float scale, const float *offsets, int numoffsets)
{
    if(viewrenderhooks.depthfxworld) viewrenderhooks.depthfxworld(bbmin, bbmax, scale, offsets, numoffsets);
}

void drawshadowreceivers()
{
    if(viewrenderhooks.shadowreceivers) viewrenderhooks.shadowreceivers();
}

void readcaustics(bool force)
{
    if(viewrenderhooks.caustics) viewrenderhooks.caustics(force);
}

bool materialviewshown() { return materialviewhook && materialviewhook(); }
bool drawskygeometry(bool explicitonly) { return skygeometryhook && skygeometryhook(explicitonly); }

vertexarray *visiblelist = nullptr, *reflectedlist = nullptr;
int drawnsky = 0, drawnexplicitsky = 0, drawnskyfaces = 0, drawnskyclip = INT_MAX;
int framebatches = 0, framedrawcalls = 0, extraverts = 0, extravaverts = 0;
int visibletris = 0, visibleverts = 0;

bool tracepasses = false;
growarray<const char *> passtrace;

void notepass(const char *name)
{
    if(tracepasses) passtrace.add(name);
}

void deferoffscreen() { offscreenready = false; }

void resetframestats()
{
    framebatches = framedrawcalls = extraverts = extravaverts = 0;
}

// --- Boxes in hidden regions ---

// Whether the record's hiding covers the box [o, e): the whole region is out
// of the view, fogged or hidden by the visibility sets, or its bounding box
// was found hidden and holds the box.
static bool recordcovers(const cube &c, const ivec3 &o, const ivec3 &e)
{
    const vertexarray *va = c.extension ? c.extension->geometry : nullptr;
    if(!va) return false;
    if(va->viewclass >= VFC_FOGGED) return true;
    if(va->occluded < 2) return false;
    for(int k = 0; k < 3; k++)
        if(o[k] < va->bbmin[k] || e[k] > va->bbmax[k]) return false;
    return true;
}

// The box spans several of the children of the node at co with edge size:
// every child it reaches must be covered, by its own record or below it.
static bool childrencovered(const cube *children, const ivec3 &co, int size, const ivec3 &o, const ivec3 &e)
{
    int half = size / 2;
    ivec3 mid = co + ivec3(half, half, half);
    for(int i = 0; i < 8; i++)
    {
        bool reached = true;
        for(int k = 0; k < 3 && reached; k++)
            reached = (i >> k) & 1 ? e[k] > mid[k] : o[k] < mid[k];
        if(!reached) continue;
        const cube &c = children[i];
        if(recordcovers(c, o, e)) continue;
        ivec3 childorigin = co + ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * half;
        if(c.childblock && childrencovered(c.childblock, childorigin, half, o, e)) continue;
        return false;
    }
    return true;
}

bool boxoccluded(const ivec3 &o, const ivec3 &size)
{
    if(!octreeroot) return false;
    ivec3 e = o + size;
    // A box not wholly inside the world is never hidden: its position bits
    // would lead the descent into a node that does not hold it.
    for(int k = 0; k < 3; k++)
        if(o[k] < 0 || size[k] < 0 || e[k] > mapsize) return false;
    int diff = (o.x ^ e.x) | (o.y ^ e.y) | (o.z ^ e.z);
    if(diff >> mapscale) return false;
    const cube *children = octreeroot;
    ivec3 co(0, 0, 0);
    for(int scale = mapscale - 1; scale >= 0; scale--)
    {
        if(diff >> scale) return childrencovered(children, co, 2 << scale, o, e);
        int i = octaindex(o.x, o.y, o.z, scale);
        const cube &c = children[i];
        if(recordcovers(c, o, e)) return true;
        if(!c.childblock) return false;
        co = co + ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * (1 << scale);
        children = c.childblock;
    }
    return false;
}
