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
#include "engine/render/geombuildimpl.h"
#include "engine/render/geometryimpl.h"
#include "engine/render/varecordsimpl.h"

#include "engine/shader/shader.h"
#include "engine/surface/surface.h"

growarray<mergedface> mergedfaces[MAXMERGELEVEL + 1];
int mergelevel = 0, mergeflags = 0;
// Where the region walk is in the survey's leaves.
static int collectcursor = 0;

int topregionsize() { return mapsize / 2 < 4096 ? mapsize / 2 : 4096; }

// Adds the leaf's merged faces whose cell level is above threshold to the
// lists; the largest level added, -1 none.
static int addmergedfaces(cube &c, const ivec3 &origin, int size, int threshold)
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
            if(threshold < 0) mergeflags |= MERGE_UNSTORED;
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
        int tj = filltjoints ? c.extension->tjointstart : -1;
        mergedface mf;
        mf.orient = uchar(i);
        mf.material = c.material;
        mf.tj = facetjoint(tj, i);
        if(surf.vertinfo & 0x20)
        {
            mf.lmid = surf.lmid[0];
            mf.numverts = surf.vertinfo;
            mf.texture = c.facevslots[i];
            mf.envmap = envmap;
            mf.verts = verts;
            mergedfaces[level].add(mf);
            result = maxi(result, level);
        }
        if(surf.vertinfo & 0x40)
        {
            mf.lmid = surf.lmid[1];
            mf.numverts = uchar(surf.vertinfo & ~0x20);
            mf.texture = ushort(vs.layer);
            mf.envmap = layer ? slotenvmap(*layer, i, origin.x, origin.y, origin.z, size) : envmap;
            mf.verts = surf.vertinfo & 0x80 ? verts + n : verts;
            mergedfaces[level].add(mf);
        }
    }
    if(result >= 0)
    {
        mergelevel = maxi(mergelevel, result);
        mergeflags |= MERGE_COLLECTED;
    }
    return result;
}

int findmergedfaces(cube &c, const ivec3 &origin, int size, int level, int threshold)
{
    if(c.extension && c.extension->geometry && !(c.extension->geometry->hasmergedfaces & MERGE_COLLECTED))
        return c.extension->geometry->mergelevel;
    if(!c.childblock) return c.extension && c.mergedfaces ? addmergedfaces(c, origin, size, threshold) : -1;
    int result = -1, half = size / 2;
    for(int k = 0; k < 8; k++)
    {
        ivec3 o(k, origin.x, origin.y, origin.z, half);
        result = maxi(result, findmergedfaces(c.childblock[k], o, half, level - 1, threshold));
    }
    return result;
}

// Emits the merged faces whose cell is this node's.
static void emitmergedfaces(int level, const ivec3 &origin)
{
    ivec3 block(origin.x & ~0xFFF, origin.y & ~0xFFF, origin.z & ~0xFFF);
    for(const mergedface &mf : mergedfaces[level])
    {
        int n = mf.numverts & 0x0F;
        vec3 polygon[MAXFACEVERTS];
        for(int k = 0; k < n; k++)
            polygon[k] = vec3(mf.verts[k].x / 8.0f + block.x, mf.verts[k].y / 8.0f + block.y, mf.verts[k].z / 8.0f + block.z);
        vslot &vs = facevslot(mf.texture, true);
        int grass = slotgrass(vs) && mf.orient != 4 && mf.numverts & 0x20 ? 2 : 0;
        addfacevertices(vs, mf.orient, 1 << level, polygon, n, 0, mf.texture, mf.lmid, mf.verts, mf.tj, mf.envmap, grass,
                        (mf.material & MAT_ALPHA) != 0, mf.numverts & 0x60);
    }
    mergeflags |= MERGE_EMITTED;
    mergedfaces[level].clear();
}

static void addmapmodellist(const cube &c)
{
    if(c.extension && c.extension->entities && c.extension->entities->modelents.length())
        vc.entitylists.add(c.extension->entities);
}

static void collectregion(cube &c, const ivec3 &origin, int size, int level, int &maxmerge)
{
    if(c.extension && c.extension->geometry)
    {
        // Built before: its merged faces were handled by its own walk.
        maxmerge = maxi(maxmerge, c.extension->geometry->mergelevel);
        return;
    }
    if(c.childblock)
    {
        pushancestor(c.childblock);
        c.visibility = 0;
        int half = size / 2;
        for(int k = 0; k < 8; k++)
        {
            ivec3 o(k, origin.x, origin.y, origin.z, half);
            int cm = -1;
            collectregion(c.childblock[k], o, half, level - 1, cm);
            if(cm >= level) c.visibility |= 1 << k;
            maxmerge = maxi(maxmerge, cm);
        }
        popancestor();
        if(level <= MAXMERGELEVEL && !mergedfaces[level].empty()) emitmergedfaces(level, origin);
        addmapmodellist(c);
        return;
    }
    collectskyfaces(c, origin, size);
    if(!isempty(c))
    {
        const leafsurvey *s = findsurveyed(c, collectcursor);
        gennodevertices(c, origin.x, origin.y, origin.z, size, s ? s->exposures : -1);
        if(c.mergedfaces) maxmerge = maxi(maxmerge, addmergedfaces(c, origin, size, -1));
    }
    if(c.material) collectmatsurfaces(c, origin, size, vc.matsurfaces);
    addmapmodellist(c);
    if(level >= 0 && level <= MAXMERGELEVEL && !mergedfaces[level].empty()) emitmergedfaces(level, origin);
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

static void calcgeombox(const ivec3 &origin, int size, ivec3 &low, ivec3 &high)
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

void assignregion(cube &c, int x, int y, int z, int size, int level, int firstleaf)
{
    collectcursor = firstleaf;
    int counts[MAXMERGELEVEL + 1];
    for(int i = 0; i <= MAXMERGELEVEL; i++) counts[i] = mergedfaces[i].length();
    ivec3 origin(x, y, z);
    vc.origin = origin;
    vc.size = size;
    vc.shadowmin = vec3(x + size, y + size, z + size);
    vc.shadowmax = vec3(x, y, z);
    int maxmerge = -1;
    collectregion(c, origin, size, level, maxmerge);
    ivec3 geomlow, geomhigh;
    calcgeombox(origin, size, geomlow, geomhigh);
    addskyquads(origin, size);
    bool collected = vc.vertices.length() || vc.matsurfaces.length() || vc.skyindices.length() ||
                     vc.explicitskyindices.length() || vc.grasslist.length() || vc.entitylists.length();
    if(size == topregionsize() || collected)
    {
        vertexarray *va = makeregionrecord(x, y, z, size);
        reservecubeextra(c, 0, true)->geometry = va;
        va->geomlow = geomlow;
        va->geomhigh = geomhigh;
        calcmatbox(*va);
        roundbox(vc.shadowmin, vc.shadowmax, va->shadowlow, va->shadowhigh);
        va->hasmergedfaces = mergeflags;
        va->mergelevel = mergelevel;
    }
    else for(int i = 0; i <= MAXMERGELEVEL; i++) mergedfaces[i].shrink(counts[i]);
    resetcollection();
}
