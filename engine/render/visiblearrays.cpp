// Visible vertex arrays of a view: the walk of the record tree against the
// frustum and the visibility sets, which gives every record its visibility
// class and its distance from the camera and links the seen records front to
// back; the walk of a water reflection view; and the test that tells the
// model code whether a box lies wholly in regions hidden this frame.
#include "engine/render/passesimpl.h"
#include "engine/view/varecordsimpl.h"
#include "engine/view/viewimpl.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

vertexarray *visiblelist = nullptr, *reflectedlist = nullptr;
// Partial lists of visiblelist by sixty-fourths of the world size; each one is
// kept sorted by distance as records are inserted, so the final list needs no sort.
vertexarray *distancebuckets[64];

static vec3 camerapos() { return viewcamera ? viewcamera->position : vec3(0, 0, 0); }

// A distance as the records store it: truncated, and kept inside int for a
// camera flung far outside the world.
int truncdistance(float d) { return d < 2.0e9f ? int(d) : 2000000000; }

float boxdistance(const ivec3 &lo, const ivec3 &hi, const vec3 &p)
{
    float sum = 0;
    for(int k = 0; k < 3; k++)
    {
        float l = float(lo[k]), h = float(hi[k]), t = 0;
        if(p[k] < l) t = p[k] - l;
        else if(p[k] > h) t = h - p[k];
        sum += t * t;
    }
    return sqrtf(sum);
}

float regiondistance(const vertexarray *va, const vec3 &p) { return boxdistance(va->bbmin, va->bbmax, p); }

// One plane evaluation at the region's origin tells, with the plane's sums of
// positive and negative normal components, whether the whole cube is outside
// it and whether the plane cuts it.
bool regionoutside(const vertexarray *va)
{
    vec3 o(va->o);
    float s = float(va->size);
    for(int i = 0; i < 5; i++)
        if(viewfrustum.planes[i].dist(o) < -viewfrustum.possum[i] * s) return true;
    return false;
}

// The visibility class of the region: VFC_* as classifybox gives it.
static int classifyregion(const vertexarray *va)
{
    vec3 o(va->o);
    float s = float(va->size), dist[5];
    bool partial = false;
    for(int i = 0; i < 5; i++)
    {
        dist[i] = viewfrustum.planes[i].dist(o);
        if(dist[i] < -viewfrustum.possum[i] * s) return VFC_OUTSIDE;
        if(dist[i] < -viewfrustum.negsum[i] * s) partial = true;
    }
    float beyond = dist[4] - viewfrustum.far;
    if(beyond > -viewfrustum.negsum[4] * s) return VFC_FOGGED;
    if(beyond > -viewfrustum.possum[4] * s) return VFC_CROSSING;
    return partial ? VFC_CROSSING : VFC_INSIDE;
}

// A record that comes back into view starts without occlusion history; one
// without opaque sets has nothing to draw or query.
static void resetocclusion(vertexarray *va)
{
    va->occluded = va->numbatches ? 0 : 1;
    va->query = nullptr;
}

void addvisibleregion(vertexarray *va)
{
    float d = regiondistance(va, camerapos());
    va->distance = truncdistance(d);
    float bucket = d * 64.0f / float(mapsize);
    int k = bucket < 63 ? int(bucket) : 63;
    // After every record of the same distance: the walk order breaks ties.
    vertexarray **link = &distancebuckets[k];
    while(*link && (*link)->distance <= va->distance) link = &(*link)->next;
    va->next = *link;
    *link = va;
}

void findvisibleregions(growarray<vertexarray *> &list, bool reset)
{
    for(vertexarray *va : list)
    {
        int prev = reset ? int(VFC_OUTSIDE) : int(va->viewclass);
        va->viewclass = uchar(classifyregion(va));
        if(va->viewclass == VFC_OUTSIDE) continue;
        int s = va->size;
        if(hiddenbypvs(va->o, ivec3(s, s, s)))
        {
            va->viewclass += 4;
            continue;
        }
        addvisibleregion(va);
        if(va->children.length()) findvisibleregions(va->children, prev >= VFC_OUTSIDE);
        if(prev >= VFC_OUTSIDE) resetocclusion(va);
    }
}

void collectvisibleregions(bool cull)
{
    for(vertexarray *&head : distancebuckets) head = nullptr;
    visiblelist = nullptr;
    if(cull)
    {
        makefrustum();
        findvisibleregions(toparrays, false);
        vertexarray **tail = &visiblelist;
        for(vertexarray *head : distancebuckets)
        {
            if(!head) continue;
            *tail = head;
            while(*tail) tail = &(*tail)->next;
        }
    }
    else
    {
        // Planes of zero pass every test: the mini-map sees the whole world.
        for(int i = 0; i < 5; i++)
        {
            viewfrustum.planes[i] = vec4(0, 0, 0, 0);
            viewfrustum.possum[i] = viewfrustum.negsum[i] = 0;
        }
        viewfrustum.far = 1e6f;
        for(vertexarray *va : allarrays)
        {
            va->distance = 0;
            va->viewclass = VFC_INSIDE;
            resetocclusion(va);
            va->next = visiblelist;
            visiblelist = va;
        }
    }
    notepass("collectvisibleregions");
}

// Unlike the main list, a record goes before those of equal distance.
static void addreflectedregion(vertexarray *va)
{
    vertexarray **link = &reflectedlist;
    while(*link && (*link)->distance < va->distance) link = &(*link)->rnext;
    va->rnext = *link;
    *link = va;
}

void findreflectedregions(growarray<vertexarray *> &list, int parentclass)
{
    for(vertexarray *va : list)
    {
        if(parentclass >= VFC_OUTSIDE) va->viewclass = uchar(parentclass);
        int vc = va->viewclass;
        if(vc == VFC_FOGGED || vc == VFC_FOGGED + 4) continue;
        if(reflectionheight >= float(va->o.z + va->size)) continue;
        if(regionoutside(va)) continue;
        float s = float(va->size);
        if(viewfrustum.planes[4].dist(vec3(va->o)) > viewfrustum.far - s * viewfrustum.negsum[4]) continue;
        bool listed = true;
        switch(vc)
        {
            case VFC_INSIDE:
                // Hidden by its box last frame: nothing below can show either.
                if(va->occluded >= 2) continue;
                if(va->occluded == 1) listed = false;
                break;
            case VFC_INSIDE + 4:
                continue;
            case VFC_CROSSING:
                break;
            default:
                // Not measured by the main walk this frame.
                va->distance = truncdistance(regiondistance(va, camerapos()));
                break;
        }
        if(listed) addreflectedregion(va);
        if(va->children.length()) findreflectedregions(va->children, va->viewclass);
    }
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

// The visibility sets' generation reads the built arrays here.
static bool hookgeometryspans()
{
    geometryspanshook = [](growarray<geometryspan> &spans)
    {
        for(const vertexarray *va : allarrays)
        {
            geometryspan &g = spans.add();
            g.low = va->geomlow;
            g.high = va->geomhigh;
            g.surfaces = va->matstore;
            g.count = va->matsurfcount;
        }
    };
    return true;
}
[[maybe_unused]] static bool geometryspanshooked = hookgeometryspans();
