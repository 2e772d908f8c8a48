// The region walk: one octree node chosen as a region is walked down to its
// leaves, each leaf adding its faces, boundary sky, material surfaces and
// map-model lists to the collection, and the result becomes the region's
// vertex array.
//
// Merged faces stand for the faces of several neighbouring leaves and are
// stored in one leaf; they must be emitted exactly once, by the region whose
// cell holds all their corners. They wait in lists by cell level until the
// walk passes a node of that size; a region that yields nothing drops what it
// added, and the enclosing region's walk finds them again.
//
// The subdivision plans the regions in build order with a walk that makes
// no vertices (planwalk): it only finds whether a region would collect
// anything, which decides whether it gets a record, and moves the merged
// faces as the full walk would, loading the slots the full walk will draw
// with (texture loads stay on the main thread). The full walks then run on
// the build's workers, a few regions per worker at a time, each worker into
// a collection of its own (what fills the record then moves to the walk's)
// and starting with the merged faces that waited when its region was
// planned; the main thread fills the records in build order, so the shared
// buffers come out as from one walk.
//
// The planning reads no t-joints: a full rebuild plans its regions while the
// workers still solve the t-joint search's lines. A merged face handed to a
// region finds its t-joints when the region is walked.
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"

#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

regionwalk planwalk;

// A region planned by the subdivision, to be walked on a worker: its node,
// the path to it, and the merged faces of its level and below that were
// waiting when it was planned (in plannedfaces, from firstface, by level).
struct plannedregion
{
    cube *node;
    ivec3 origin;
    int size, level, firstleaf;
    vertexarray *va;
    ancestorpath path;
    int firstface, facecounts[MAXMERGELEVEL + 1];
};
static growarray<plannedregion> plannedregions;
static growarray<mergedface> plannedfaces;

int topregionsize() { return mapsize / 2 < 4096 ? mapsize / 2 : 4096; }

// The first t-joint of face orient of a leaf with an extension, -1 none.
static int facefirsttjoint(const cube &c, int orient)
{
    int tj = filltjoints ? c.extension->tjointstart : -1;
    return facetjoint(tj, orient);
}

// Adds the leaf's merged faces whose cell level is above threshold to the
// lists; the largest level added, -1 none.
static int addmergedfaces(regionwalk &w, cube &c, const ivec3 &origin, int size, int threshold)
{
    if(!c.extension || isempty(c)) return -1;
    int result = -1;
    for(int i = 0; i < 6; i++)
    {
        if(!(c.mergedfaces & (1 << i))) continue;
        const facesurface &surf = c.extension->facesurfaces[i];
        int n = surfacevertcount(surf);
        if(!n)
        {
            if(threshold < 0) w.mergeflags |= MERGE_UNSTORED;
            continue;
        }
        // Vertices a map file claims beyond the extension are not there.
        int layers = surf.vertinfo & 0x40 && surf.vertinfo & 0x80 ? 2 : 1;
        if(surf.firstvert + layers * n > c.extension->vertexcapacity) continue;
        const facevert *verts = c.extension->facevertices() + surf.firstvert;
        int level = mergedcellsize(origin, size, verts, n);
        if(level > MAXMERGELEVEL) level = MAXMERGELEVEL;
        if(level <= threshold) continue;
        vslot &vs = facevslot(c.facevslots[i], true);
        vslot *layer = vs.layer && !(c.material & MAT_ALPHA) ? &facevslot(vs.layer, true) : nullptr;
        ushort envmap = slotenvmap(vs, i, origin.x, origin.y, origin.z, size);
        mergedface mf;
        mf.orient = uchar(i);
        mf.material = c.material;
        mf.leaf = &c;
        mf.tj = w.planning ? -1 : facefirsttjoint(c, i);
        if(surf.vertinfo & 0x20)
        {
            mf.lmid = surf.lmid[0];
            mf.numverts = surf.vertinfo;
            mf.texture = c.facevslots[i];
            mf.envmap = envmap;
            mf.verts = verts;
            w.mergedfaces[level].add(mf);
            result = maxi(result, level);
        }
        if(surf.vertinfo & 0x40)
        {
            mf.lmid = surf.lmid[1];
            mf.numverts = uchar(surf.vertinfo & ~0x20);
            mf.texture = ushort(vs.layer);
            mf.envmap = layer ? slotenvmap(*layer, i, origin.x, origin.y, origin.z, size) : envmap;
            mf.verts = surf.vertinfo & 0x80 ? verts + n : verts;
            w.mergedfaces[level].add(mf);
        }
    }
    if(result >= 0)
    {
        w.mergelevel = maxi(w.mergelevel, result);
        w.mergeflags |= MERGE_COLLECTED;
    }
    return result;
}

int findmergedfaces(cube &c, const ivec3 &origin, int size, int level, int threshold)
{
    if(c.extension && c.extension->geometry && !(c.extension->geometry->hasmergedfaces & MERGE_COLLECTED))
        return c.extension->geometry->mergelevel;
    if(!c.childblock) return c.extension && c.mergedfaces ? addmergedfaces(planwalk, c, origin, size, threshold) : -1;
    int result = -1, half = size / 2;
    for(int k = 0; k < 8; k++)
    {
        ivec3 o(k, origin.x, origin.y, origin.z, half);
        result = maxi(result, findmergedfaces(c.childblock[k], o, half, level - 1, threshold));
    }
    return result;
}

// Emits the merged faces whose cell is this node's.
static void emitmergedfaces(regionwalk &w, int level, const ivec3 &origin)
{
    ivec3 block(origin.x & ~0xFFF, origin.y & ~0xFFF, origin.z & ~0xFFF);
    growarray<mergedface> &faces = w.mergedfaces[level];
    if(w.planning)
    {
        for(const mergedface &mf : faces) facevslot(mf.texture, true);
        w.drawsfaces = true;
    }
    else for(const mergedface &mf : faces)
    {
        int n = mf.numverts & 0x0F;
        vec3 polygon[MAXFACEVERTS];
        for(int k = 0; k < n; k++)
            polygon[k] = vec3(mf.verts[k].x / 8.0f + block.x, mf.verts[k].y / 8.0f + block.y, mf.verts[k].z / 8.0f + block.z);
        vslot &vs = facevslot(mf.texture, true);
        int grass = slotgrass(vs) && mf.orient != 4 && mf.numverts & 0x20 ? 2 : 0;
        addfacevertices(*w.vc, vs, mf.orient, 1 << level, polygon, n, 0, mf.texture, mf.lmid, mf.verts, mf.tj, mf.envmap, grass,
                        (mf.material & MAT_ALPHA) != 0, mf.numverts & 0x60);
    }
    w.mergeflags |= MERGE_EMITTED;
    faces.clear();
}

static void addmapmodellist(vacollection &vc, const cube &c)
{
    if(c.extension && c.extension->entities && c.extension->entities->modelents.length())
        vc.entitylists.add(c.extension->entities);
}

static void collectregion(regionwalk &w, cube &c, const ivec3 &origin, int size, int level, int &maxmerge)
{
    vacollection &vc = *w.vc;
    if(c.extension && c.extension->geometry && c.extension->geometry != w.own)
    {
        // Built before: its merged faces were handled by its own walk.
        maxmerge = maxi(maxmerge, c.extension->geometry->mergelevel);
        return;
    }
    if(c.childblock)
    {
        w.path.push(c.childblock);
        // The same byte from the planning walk and the region's own walk.
        uchar visibility = 0;
        int half = size / 2;
        for(int k = 0; k < 8; k++)
        {
            ivec3 o(k, origin.x, origin.y, origin.z, half);
            int cm = -1;
            collectregion(w, c.childblock[k], o, half, level - 1, cm);
            if(cm >= level) visibility |= 1 << k;
            maxmerge = maxi(maxmerge, cm);
        }
        c.visibility = visibility;
        w.path.pop();
        if(level <= MAXMERGELEVEL && !w.mergedfaces[level].empty()) emitmergedfaces(w, level, origin);
        addmapmodellist(vc, c);
        return;
    }
    collectskyfaces(vc, c, origin, size);
    if(!isempty(c))
    {
        const leafsurvey *s = findsurveyed(c, w.cursor);
        int exposures = s ? s->exposures : -1;
        if(w.planning) w.drawsfaces |= loadnodeslots(c, origin, size, exposures, &w.path);
        else gennodevertices(vc, c, origin.x, origin.y, origin.z, size, exposures, &w.path);
        if(c.mergedfaces) maxmerge = maxi(maxmerge, addmergedfaces(w, c, origin, size, -1));
    }
    if(c.material) collectmatsurfaces(c, origin, size, vc.matsurfaces, &w.path);
    addmapmodellist(vc, c);
    if(level >= 0 && level <= MAXMERGELEVEL && !w.mergedfaces[level].empty()) emitmergedfaces(w, level, origin);
}

// Rounds a float box out to whole units: the low corner down, the high one up.
static void roundbox(const vec3 &lo, const vec3 &hi, ivec3 &low, ivec3 &high)
{
    for(int i = 0; i < 3; i++)
    {
        low[i] = int(lo[i] * 8) >> 3;
        high[i] = (int(hi[i] * 8) + 7) >> 3;
    }
}

static void calcgeombox(const vacollection &vc, const ivec3 &origin, int size, ivec3 &low, ivec3 &high)
{
    vec3 lo(origin.x + size, origin.y + size, origin.z + size), hi(origin.x, origin.y, origin.z);
    for(const collectvertex &v : vc.vertices)
        for(int i = 0; i < 3; i++)
        {
            if(v.pos[i] < lo[i]) lo[i] = v.pos[i];
            if(v.pos[i] > hi[i]) hi[i] = v.pos[i];
        }
    roundbox(lo, hi, low, high);
}

// The box of the record's water, lava and glass surfaces.
static void calcmatbox(vertexarray &va)
{
    static const int rows[3] = { 1, 2, 0 }, columns[3] = { 2, 0, 1 };
    for(int i = 0; i < 3; i++)
    {
        va.matlow[i] = va.o[i] + va.size;
        va.mathigh[i] = va.o[i];
    }
    for(int k = 0; k < va.matsurfcount; k++)
    {
        const matsurface &m = va.matstore[k];
        int kind = m.material & MATF_VOLUME;
        if(kind != MAT_WATER && kind != MAT_LAVA && kind != MAT_GLASS) continue;
        int d = m.orient / 2, r = rows[d], c = columns[d];
        va.matlow[d] = mini(va.matlow[d], m.o[d]);
        va.mathigh[d] = maxi(va.mathigh[d], m.o[d]);
        va.matlow[r] = mini(va.matlow[r], m.o[r]);
        va.mathigh[r] = maxi(va.mathigh[r], m.o[r] + m.rsize);
        va.matlow[c] = mini(va.matlow[c], m.o[c]);
        va.mathigh[c] = maxi(va.mathigh[c], m.o[c] + m.csize);
    }
}

// Whether the planning walk found anything for the region's record: what
// the region's own walk would collect.
static bool plancollects(const vacollection &vc)
{
    if(planwalk.drawsfaces || vc.matsurfaces.length() || vc.entitylists.length()) return true;
    for(const growarray<facerect> &rects : vc.skyrects) if(rects.length()) return true;
    return false;
}

void assignregion(cube &c, int x, int y, int z, int size, int level, int firstleaf, bool force)
{
    // The planning walk collects no vertices: only what it adds is emptied.
    planwalk.vc = &vc;
    for(growarray<facerect> &rects : vc.skyrects) rects.clear();
    vc.skycover = 0;
    vc.matsurfaces.clear();
    vc.entitylists.clear();
    planwalk.planning = true;
    planwalk.drawsfaces = false;
    planwalk.cursor = firstleaf;
    planwalk.path.copyshared();
    plannedregion &p = plannedregions.add();
    p.node = &c;
    p.origin = ivec3(x, y, z);
    p.size = size;
    p.level = level;
    p.firstleaf = firstleaf;
    p.path = planwalk.path;
    p.firstface = plannedfaces.length();
    int counts[MAXMERGELEVEL + 1];
    for(int i = 0; i <= MAXMERGELEVEL; i++)
    {
        growarray<mergedface> &faces = planwalk.mergedfaces[i];
        counts[i] = faces.length();
        p.facecounts[i] = i <= level ? faces.length() : 0;
        if(p.facecounts[i]) plannedfaces.put(faces.data, faces.length());
    }
    int maxmerge = -1;
    collectregion(planwalk, c, p.origin, size, level, maxmerge);
    if(force || size == topregionsize() || plancollects(*planwalk.vc))
    {
        vertexarray *va = newregionrecord(x, y, z, size);
        reservecubeextra(c, 0, true)->geometry = va;
        va->hasmergedfaces = planwalk.mergeflags;
        va->mergelevel = planwalk.mergelevel;
        p.va = va;
    }
    else
    {
        for(int i = 0; i <= MAXMERGELEVEL; i++) planwalk.mergedfaces[i].shrink(counts[i]);
        plannedfaces.shrink(p.firstface);
        plannedregions.drop();
    }
}

// The region's own walk into the worker's collection, with the merged faces
// that waited for it; its box and sky quads, its element sets sorted. What
// the record is filled from then goes to the walk's own collection: the
// worker's stays in its cache for the next region.
static void walkplanned(const plannedregion &p, regionwalk &w, vacollection &vc)
{
    vacollection *out = w.vc;
    w.vc = &vc;
    resetcollection(vc);
    int waiting = p.firstface;
    for(int i = 0; i <= MAXMERGELEVEL; i++)
    {
        w.mergedfaces[i].clear();
        if(!p.facecounts[i]) continue;
        w.mergedfaces[i].put(&plannedfaces[waiting], p.facecounts[i]);
        waiting += p.facecounts[i];
        // The t-joints were still being found when the region was planned.
        for(mergedface &mf : w.mergedfaces[i]) mf.tj = facefirsttjoint(*mf.leaf, mf.orient);
    }
    w.mergelevel = w.mergeflags = 0;
    w.cursor = p.firstleaf;
    w.path = p.path;
    w.own = p.va;
    vc.origin = p.origin;
    vc.size = p.size;
    vc.shadowmin = vec3(p.origin.x + p.size, p.origin.y + p.size, p.origin.z + p.size);
    vc.shadowmax = vec3(p.origin);
    int maxmerge = -1;
    collectregion(w, *p.node, p.origin, p.size, p.level, maxmerge);
    calcgeombox(vc, p.origin, p.size, w.geomlow, w.geomhigh);
    addskyquads(vc, p.origin, p.size);
    finishcollection(vc);
    clearindextable(vc);
    handovercollection(vc, *out);
    w.vc = out;
}

static void fillplanned(const plannedregion &p, regionwalk &w)
{
    vacollection &vc = *w.vc;
    vertexarray *va = p.va;
    fillregionrecord(vc, va);
    va->geomlow = w.geomlow;
    va->geomhigh = w.geomhigh;
    calcmatbox(*va);
    roundbox(vc.shadowmin, vc.shadowmax, va->shadowlow, va->shadowhigh);
}

// The workers' walks: enough for a few regions per worker at a time, in two
// sets: the main thread fills the records of one batch from one set while
// the workers walk the next batch into the other.
enum { WALKSPERWORKER = 4, MAXWALKS = BUILDWORKERSMAX * WALKSPERWORKER };
static regionwalk *workerwalks[2][MAXWALKS];
static vacollection *workercollections[BUILDWORKERSMAX];

struct walkbatch
{
    int first, count;
    regionwalk **walks;
};

static void walkbatchtask(void *ctx, int t, int worker)
{
    const walkbatch &b = *static_cast<const walkbatch *>(ctx);
    walkplanned(plannedregions[b.first + t], *b.walks[t], *workercollections[worker]);
}

void buildregions()
{
    int batch = buildworkers() * WALKSPERWORKER;
    for(regionwalk **walks : workerwalks)
        for(int i = 0; i < batch; i++)
            if(!walks[i])
            {
                walks[i] = new regionwalk;
                walks[i]->vc = new vacollection;
            }
    for(int i = 0; i < buildworkers(); i++) if(!workercollections[i]) workercollections[i] = new vacollection;
    int regions = plannedregions.length(), batches = (regions + batch - 1) / batch;
    walkbatch posted[2];
    auto post = [&](int k) {
        walkbatch &b = posted[k & 1];
        b.first = k * batch;
        b.count = mini(batch, regions - b.first);
        b.walks = workerwalks[k & 1];
        startbuildtasks(b.count, walkbatchtask, &b);
    };
    if(batches)
    {
        post(0);
        finishbuildtasks();
    }
    bool grass = false;
    for(int k = 0; k < batches; k++)
    {
        // The next batch is walked while this one fills its records (the
        // filling touches nothing the walks read).
        if(k + 1 < batches) post(k + 1);
        const walkbatch &b = posted[k & 1];
        for(int t = 0; t < b.count; t++)
        {
            fillplanned(plannedregions[b.first + t], *b.walks[t]);
            grass |= b.walks[t]->vc->grasslist.length() > 0;
        }
        finishbuildtasks();
    }
    // Claimed when no walk runs: it can resolve the shader, which the walks read.
    if(grass) claimshader("grass");
    plannedregions.setsize(0);
    if(plannedfaces.capacity > 2 * plannedfaces.length() + 65536) plannedfaces.release();
    else plannedfaces.setsize(0);
}
