// Map models in the view. Each vertex array keeps the node lists of map
// models inside its region; the lists of the visible arrays are sorted near
// to far and drawn through the model batches. One occlusion query covers all
// models of a list, issued for every oqmm-th list drawn; a list found hidden
// is skipped and its box queried every frame until it shows again. Water
// views and the glare scene draw the lists on their side of the water.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/gamehooks/gamehooks.h"
#include "engine/visibility/visibility.h"
#include "engine/model/model.h"
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

nodeentities *visiblemapmodels = nullptr;
static nodeentities **visibletail = &visiblemapmodels;
static int mapmodelquerycounter = 0;

// Without framebuffer objects the water views are drawn before the main
// pass, from the lists the last one found: once the world frees any node
// list, none of them is walked until the next pass finds them again.
static void forgetvisiblemapmodels()
{
    visiblemapmodels = nullptr;
    visibletail = &visiblemapmodels;
}
[[maybe_unused]] static bool sethooks = [] {
    freednodeentitieshook = forgetvisiblemapmodels;
    return true;
}();

static vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

static worldentity *listedentity(const growarray<worldentity *> &ents, int index)
{
    return index >= 0 && index < ents.length() ? ents[index] : nullptr;
}

// The node's region is wholly outside a frustum plane or wholly in the fog.
static bool listculled(const nodeentities *g) { return classifybox(g->origin, g->size) >= VFC_FOGGED; }

// Marks the list's entities to be drawn; the count marked.
static int marklist(const growarray<worldentity *> &ents, const nodeentities *g)
{
    int marked = 0;
    for(int index : g->modelents)
    {
        worldentity *e = listedentity(ents, index);
        if(!e || (e->flags & EF_HIDDEN)) continue;
        e->visible = 1;
        marked++;
    }
    return marked;
}

static void appendvisible(nodeentities *g)
{
    g->next = nullptr;
    *visibletail = g;
    visibletail = &g->next;
}

// Before the first list that is hidden or no nearer; last lists move the tail.
static void insertvisible(nodeentities *g)
{
    nodeentities **link = &visiblemapmodels;
    while(*link && (*link)->distance >= 0 && (*link)->distance < g->distance) link = &(*link)->next;
    g->next = *link;
    *link = g;
    if(!g->next) visibletail = &g->next;
}

static void findvisiblemapmodels(const growarray<worldentity *> &ents)
{
    vec3 cam = camerapos();
    for(vertexarray *va = visiblelist; va; va = va->next)
    {
        if(va->mapmodels.empty() || va->viewclass >= VFC_FOGGED || va->occluded >= 2) continue;
        for(nodeentities *g : va->mapmodels)
        {
            if(listculled(g) || hiddenbypvs(g->bbmin, g->bbmax - g->bbmin)) continue;
            if(g->query && g->query->owner == g && queryoccluded(g->query, false))
            {
                g->distance = -1;
                appendvisible(g);
                continue;
            }
            if(!marklist(ents, g)) continue;
            int s = g->size;
            g->distance = truncdistance(boxdistance(g->origin, g->origin + ivec3(s, s, s), cam));
            insertvisible(g);
        }
    }
}

void drawmapmodel(worldentity &e)
{
    int anim = ANIM_MAPMODEL | ANIM_LOOP, basetime = 0;
    if(e.flags & EF_ANIMATED) mapmodelanim(e, anim, basetime);
    mapmodelentry *slot = mapmodelslot(e.attr2);
    if(!slot) return;
    lightsample light = e.light;
    light.millis = gamemillis;
    drawmodelinstance(&light, slot->name, anim, e.o, float(e.attr1), 0, MDL_CULL_VFC | MDL_CULL_DIST | MDL_DYNLIGHT,
                      nullptr, nullptr, basetime, 0, 1);
}

// Draws the marked entities of one list and clears their marks; whether any was drawn.
static bool drawmarked(const growarray<worldentity *> &ents, nodeentities *g, bool queries)
{
    bool drawn = false;
    for(int index : g->modelents)
    {
        worldentity *e = listedentity(ents, index);
        if(!e || !e->visible) continue;
        if(!drawn)
        {
            drawn = true;
            g->query = nullptr;
            if(queries && g->distance >= 1 && ++mapmodelquerycounter % oqmm == 0)
            {
                g->query = allocquery(g);
                if(g->query) startmodelquery(g->query);
            }
        }
        drawmapmodel(*e);
        e->visible = 0;
    }
    return drawn;
}

// Queries the boxes of the lists found hidden, so that a list showing again
// is drawn the next frame; a list whose box holds the camera is never queried.
static void queryhiddenlists(bool queries)
{
    vec3 cam = camerapos();
    bool boxes = false;
    for(nodeentities *g = visiblemapmodels; g; g = g->next)
    {
        if(g->distance >= 0) continue;
        g->query = nullptr;
        if(!queries) continue;
        bool inside = true;
        for(int k = 0; k < 3 && inside; k++) inside = cam[k] >= g->bbmin[k] - 1 && cam[k] <= g->bbmax[k] + 1;
        if(inside) continue;
        g->query = allocquery(g);
        if(!g->query) continue;
        if(!boxes)
        {
            boxes = true;
            glDepthMask(GL_FALSE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            if(renderpath != RENDER_FIXED && nocolorshader)
            {
                useshader(nocolorshader);
                flushshaderparams(nocolorshader, nullptr);
            }
        }
        glBeginQueryARB_(GL_SAMPLES_PASSED_ARB, g->query->id);
        drawquerybox(g->bbmin, g->bbmax - g->bbmin, cam);
        glEndQueryARB_(GL_SAMPLES_PASSED_ARB);
        if(ati_oq_bug) glFlush();
    }
    if(boxes)
    {
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, waterfading ? GL_FALSE : GL_TRUE);
    }
}

void drawmapmodels()
{
    notepass("drawmapmodels");
    const growarray<worldentity *> &ents = mapentities();
    forgetvisiblemapmodels();
    findvisiblemapmodels(ents);
    bool queries = glcaps.occlusion && oqfrags && oqmm;
    beginmodelbatches();
    for(nodeentities *g = visiblemapmodels; g; g = g->next)
    {
        if(g->distance < 0 || g->modelents.empty()) continue;
        if(drawmarked(ents, g, queries) && g->query) finishmodelquery();
    }
    flushmodelbatches();
    queryhiddenlists(queries);
}

// Whether a water view (or the glare scene) draws the list.
static bool waterviewsees(const nodeentities *g)
{
    if(inreflection) return float(g->bbmax.z) > reflectionheight;
    if(g->distance < 0) return false;
    return inrefraction <= 0 ? float(g->bbmin.z) < reflectionheight : float(g->bbmax.z) > reflectionheight;
}

void drawreflectedmapmodels()
{
    const growarray<worldentity *> &ents = mapentities();
    nodeentities *chain = visiblemapmodels;
    if(inreflection)
    {
        chain = nullptr;
        nodeentities **tail = &chain;
        for(vertexarray *va = reflectedlist; va; va = va->rnext)
        {
            if(va->mapmodels.empty() || va->distance > reflectdist) continue;
            for(nodeentities *g : va->mapmodels)
            {
                *tail = g;
                tail = &g->rnext;
            }
        }
        *tail = nullptr;
    }
    if(!chain) return;
    for(nodeentities *g = chain; g; g = inreflection ? g->rnext : g->next)
        if(waterviewsees(g) && !listculled(g)) marklist(ents, g);
    beginmodelbatches();
    for(nodeentities *g = chain; g; g = inreflection ? g->rnext : g->next)
    {
        for(int index : g->modelents)
        {
            worldentity *e = listedentity(ents, index);
            if(!e || !e->visible) continue;
            drawmapmodel(*e);
            e->visible = 0;
        }
    }
    flushmodelbatches();
}
