// Visible vertex arrays of a view: the walk of the record tree against the
// frustum and the visibility sets, which gives every record its visibility
// class and its distance from the camera and links the seen records front to
// back; and the walk of a water reflection view.
#include "engine/view/view.h"
#include "engine/render/passesimpl.h"
#include "engine/visibility/visibility.h"
#include "engine/physics/physics.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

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
