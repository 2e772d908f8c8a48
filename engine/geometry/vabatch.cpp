// Batching: a region's collection becomes a vertex array. The sort keys are
// ordered so that drawing changes state rarely (alpha and layer first, then
// shader, then texture), faces without a lightmap borrow the unlit texel of a
// lightmap texture so that they join the batches of their lit neighbours,
// and vertices and indices go into the shared buffers.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"

#include "engine/light/light.h"
#include "engine/shader/shader.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <cmath>

static const lightmaptexture *lightmaptex(int lmid)
{
    return lmid >= 0 && lmid < lightmaptextures.length() ? &lightmaptextures[lmid] : nullptr;
}

static bool hasunlittexel(int lmid)
{
    const lightmaptexture *t = lightmaptex(lmid);
    return t && t->unlitx >= 0;
}

// What the batching reads of a face's slot (by vslot index, never loading
// it): its shader, its parameter count and the types of its textures. A slot
// without a shader of its own draws with "stdworld".
static const slot &batchslot(int texture)
{
    const vslot &vs = vslotat(texture, false);
    return vs.slot ? *vs.slot : placeholderslot;
}

static shaderdef *batchshader(int texture)
{
    const slot &s = batchslot(texture);
    return s.shader ? s.shader : stdworldshader;
}

static int slotparamcount(int texture) { return batchslot(texture).params.length(); }

// Bit t for each texture type t the slot holds (type 7, its own environment
// map, is bit 7 too); 0x80 also when it can show an
// environment map on this render path.
static int slottexmask(int texture)
{
    const slot &s = batchslot(texture);
    int mask = s.texmask;
    shaderdef *sh = batchshader(texture);
    if(sh && sh->type & SHADER_ENVMAP &&
       (renderpath != RENDER_FIXED || (s.ffenv && glcaps.cubemaps && maxtmus > 1)))
        mask |= 0x80;
    return mask;
}

// The part of the element-set list a key's set goes to: opaque, blended
// layer, alpha with a back, alpha front only. A blended-layer key counts as
// blended whatever its alpha, so it must sort with the blended sets too.
static int setkind(const sortkey &k)
{
    if(k.layer == LAYER_BLEND) return 1;
    return k.alpha == ALPHA_BACK ? 2 : (k.alpha == ALPHA_FRONT ? 3 : 0);
}

bool sortkeyless(const sortkey &a, const sortkey &b)
{
    int ka = setkind(a), kb = setkind(b);
    if(ka != kb) return ka < kb;
    if(a.alpha != b.alpha) return a.alpha < b.alpha;
    if(a.layer != b.layer) return a.layer < b.layer;
    if(a.texture == b.texture)
    {
        if(a.lmid != b.lmid) return a.lmid < b.lmid;
        if(a.envmap != b.envmap) return a.envmap < b.envmap;
        return a.dim < b.dim;
    }
    if(renderpath != RENDER_FIXED)
    {
        // Shaders by definition order: the same in every run, unlike addresses.
        shaderdef *x = batchshader(a.texture), *y = batchshader(b.texture);
        int dx = x ? x->definition : 0, dy = y ? y->definition : 0;
        if(dx != dy) return dx < dy;
        int px = slotparamcount(a.texture), py = slotparamcount(b.texture);
        if(px != py) return px < py;
    }
    return a.texture < b.texture;
}

// The category of the unlit remapping: lightmap kind F (plain 0,
// directional 1), then the layer and alpha groups.
static int unlitcategory(const sortkey &k, int kind)
{
    if(k.layer == LAYER_BLEND) return kind + 2;
    if(k.alpha) return kind + 2 + 2 * k.alpha;
    return kind;
}

static int keykind(const sortkey &k)
{
    if(k.lmid >= 6)
    {
        const lightmaptexture *t = lightmaptex(k.lmid);
        return t && (t->type & 0x0F) == 1 ? 1 : 0;
    }
    shaderdef *s = batchshader(k.texture);
    return s && s->type & SHADER_DIRLIGHTMAP ? 1 : 0;
}

static sortval *findkey(vacollection &vc, const sortkey &k) { return vc.indextable.find(k); }

static void remapunlitfaces(vacollection &vc, const growarray<sortkey> &candidates)
{
    growarray<sortkey> &keys = vc.sortedkeys;
    int firstindex[8], firstlmid[8], lastlmid[8];
    for(int c = 0; c < 8; c++) { firstindex[c] = -1; firstlmid[c] = lastlmid[c] = 0; }
    for(int i = 0; i < keys.length(); i++)
    {
        const sortkey &k = keys[i];
        int c = unlitcategory(k, keykind(k));
        if(k.lmid >= 6)
        {
            int lit = hasunlittexel(k.lmid) ? k.lmid : 0;
            lastlmid[c] = lit;
            if(!firstlmid[c] && lit) { firstlmid[c] = lit; firstindex[c] = i; }
        }
        else if(!k.lmid && lastlmid[c])
        {
            sortval *v = findkey(vc, k);
            if(v && v->remap < 1) v->remap = lastlmid[c];
        }
    }
    // Unlit keys ahead of their group's first lit key take that one.
    // Groups: opaque, blended layer, alpha with a back, alpha front only.
    for(int group = 0; group < 4; group++)
    {
        int c0 = 2 * group; // its plain and directional categories
        if(!firstlmid[c0] && !firstlmid[c0 + 1]) continue;
        int end = maxi(firstindex[c0], firstindex[c0 + 1]);
        for(int i = 0; i < end; i++)
        {
            const sortkey &k = keys[i];
            if(k.lmid) continue;
            bool member = group == 0 ? k.layer != LAYER_BLEND && !k.alpha : group == 1 ? k.layer == LAYER_BLEND && !k.alpha : k.layer != LAYER_BLEND && k.alpha == group - 1;
            if(!member) continue;
            int lit = firstlmid[c0 + keykind(k)];
            sortval *v = findkey(vc, k);
            if(lit && v) v->remap = lit;
        }
    }
    for(const sortkey &k : candidates)
    {
        sortval *v = findkey(vc, k);
        if(!v || v->remap < 1) continue;
        const lightmaptexture *t = lightmaptex(v->remap);
        if(!t || t->w <= 0 || t->h <= 0) continue;
        short u = short(ceil((t->unlitx + 0.5) * 32767 / t->w)), w = short(ceil((t->unlity + 0.5) * 32767 / t->h));
        for(int list = 0; list < 2; list++)
            for(ushort &index : v->tris[list])
            {
                collectvertex &cv = vc.vertices[index];
                if(!cv.lmu && !cv.lmv) { cv.lmu = u; cv.lmv = w; continue; }
                if(cv.lmu == u && cv.lmv == w) continue;
                collectvertex copy = cv;
                copy.lmu = u;
                copy.lmv = w;
                // A full pool keeps naming the old vertex.
                int added = addvertex(vc, copy);
                if(added >= 0) index = ushort(added);
            }
        sortkey litkey = k;
        litkey.lmid = ushort(v->remap);
        if(sortval *lit = findkey(vc, litkey))
            for(int list = 0; list < 2; list++) lit->tris[list].put(v->tris[list].data, v->tris[list].length());
    }
}

static void uploadsky(vacollection &vc, vertexarray &va)
{
    growarray<ushort> &quads = vc.skyindices, &faces = vc.explicitskyindices;
    va.sky = quads.length();
    va.slotskycount = faces.length();
    int total = va.sky + va.slotskycount;
    if(!total) return;
    va.skystore = vbocount(VBO_SKYINDICES) * 2;
    ushort *dst = reinterpret_cast<ushort *>(reservevbodata(&va, VBO_SKYINDICES, total, 2));
    for(ushort i : quads) *dst++ = ushort(i + va.vertbase);
    for(ushort i : faces) *dst++ = ushort(i + va.vertbase);
}

// The element sets in the record's layout with indices from 0, their counts
// by kind and the texture types of their slots.
static void packbatches(vacollection &vc)
{
    packedsets &p = vc.packed;
    growarray<sortkey> &keys = vc.sortedkeys;
    p = packedsets();
    p.tris = vc.indexcount / 3;
    p.numbatches = keys.length();
    vc.packedbatches.setsize(0);
    vc.packedindices.setsize(0);
    for(int b = 0; b < keys.length(); b++)
    {
        const sortkey &k = keys[b];
        sortval &v = vc.indextable.access(k);
        texbatch &t = vc.packedbatches.add();
        t.texture = k.texture;
        t.lmid = v.remap >= 1 ? ushort(v.remap) : k.lmid;
        t.envmap = k.envmap;
        t.dim = k.dim;
        t.layer = k.layer;
        int written = 0;
        for(int list = 0; list < 2; list++)
        {
            ushort low = 0xFFFF, high = 0;
            for(ushort i : v.tris[list])
            {
                if(i < low) low = i;
                if(i > high) high = i;
            }
            vc.packedindices.put(v.tris[list].data, v.tris[list].length());
            written += v.tris[list].length();
            t.length[list] = ushort(written);
            t.lowvert[list] = low;
            t.highvert[list] = high;
        }
        int tris = t.length[1] / 3;
        if(k.layer == LAYER_BLEND) { p.numbatches--; p.tris -= tris; p.numlayerbatches++; p.layertris += tris; }
        else if(k.alpha == 1) { p.numbatches--; p.tris -= tris; p.numbackalpha++; p.backalphatris += tris; }
        else if(k.alpha == 2) { p.numbatches--; p.tris -= tris; p.numfrontalpha++; p.frontalphatris += tris; }
        p.texmask |= slottexmask(t.texture);
    }
}

static void uploadbatches(vacollection &vc, vertexarray &va)
{
    const packedsets &p = vc.packed;
    int count = vc.packedbatches.length();
    va.numbatches = p.numbatches;
    va.tris = p.tris;
    va.numlayerbatches = p.numlayerbatches;
    va.layertris = p.layertris;
    va.numbackalpha = p.numbackalpha;
    va.backalphatris = p.backalphatris;
    va.numfrontalpha = p.numfrontalpha;
    va.frontalphatris = p.frontalphatris;
    if(!count) return;
    va.batchlist = new texbatch[count];
    memcpy(va.batchlist, vc.packedbatches.data, count * sizeof(texbatch));
    // An empty list keeps 65535 and 0 as its range.
    for(int b = 0; b < count; b++)
    {
        texbatch &t = va.batchlist[b];
        for(int list = 0, start = 0; list < 2; start = t.length[list++])
            if(t.length[list] > start)
            {
                t.lowvert[list] = ushort(t.lowvert[list] + va.vertbase);
                t.highvert[list] = ushort(t.highvert[list] + va.vertbase);
            }
    }
    va.indexstore = vbocount(VBO_INDICES) * 2;
    int room = vc.indexcount / 3 * 3, n = mini(vc.packedindices.length(), room);
    ushort *dst = reinterpret_cast<ushort *>(reservevbodata(&va, VBO_INDICES, room, 2));
    const ushort *src = vc.packedindices.data;
    ushort base = va.vertbase;
    for(int i = 0; i < n; i++) dst[i] = ushort(src[i] + base);
    // The sets hold every counted index; should they not, the rest is zero.
    if(n < room) memset(dst + n, 0, size_t(room - n) * sizeof(ushort));
}

static void newvertexarray(vacollection &vc, vertexarray &va)
{
    va.verts = vc.packedverts.length() / 32;
    va.tris = vc.indexcount / 3;
    va.vertbuffer = 0;
    va.vertstore = 0;
    va.lowvert = 0;
    va.highvert = ushort(va.verts - 1);
    va.vertbase = 0;
    if(va.verts > 0)
    {
        checkvboflush(va.verts, va.tris * 3, vc.skyindices.length() + vc.explicitskyindices.length());
        va.vertbase = ushort(vbocount(VBO_VERTICES));
        memcpy(reservevbodata(&va, VBO_VERTICES, va.verts, 32), vc.packedverts.data, size_t(va.verts) * 32);
        va.lowvert += va.vertbase;
        va.highvert += va.vertbase;
    }
    va.matsurfcount = vc.matsurfaces.length();
    if(va.matsurfcount)
    {
        va.matstore = new matsurface[va.matsurfcount];
        memcpy(va.matstore, vc.matsurfaces.data, va.matsurfcount * sizeof(matsurface));
    }
    va.skybuffer = 0;
    va.skystore = 0;
    uploadsky(vc, va);
    va.batchlist = nullptr;
    va.numlayerbatches = va.numbackalpha = va.numfrontalpha = 0;
    va.layertris = va.backalphatris = va.frontalphatris = 0;
    va.indexbuffer = 0;
    va.indexstore = 0;
    uploadbatches(vc, va);
    va.texmask = vc.packed.texmask;
    // The caller claims the grass shader: the build's walks may be running.
    if(vc.grasslist.length()) va.grasslist.put(vc.grasslist.data, vc.grasslist.length());
    va.mapmodels.put(vc.entitylists.data, vc.entitylists.length());
}

void finishcollection(vacollection &vc)
{
    growarray<sortkey> candidates;
    growarray<sortkey> &keys = vc.sortedkeys;
    // The keys by bucket, each chain from its head: the buckets that hold any.
    sortrange(vc.keybuckets);
    for(int b : vc.keybuckets)
        for(auto *n = vc.indextable.buckets[b]; n; n = n->next)
        {
            sortval &v = n->value;
            if((v.tris[0].empty() && v.tris[1].empty()) || v.remap > 0) continue;
            const sortkey &k = n->key;
            if(!k.lmid)
            {
                candidates.add(k);
                v.remap = -1;
            }
            else if(k.lmid >= 6 && hasunlittexel(k.lmid))
            {
                sortkey unlit = k;
                unlit.lmid = 0;
                sortval *u = findkey(vc, unlit);
                if(u && u->remap <= 0)
                {
                    if(!u->remap) candidates.add(unlit);
                    else
                    {
                        for(int i = 0; i < keys.length(); i++)
                            if(keyequal(keys[i], unlit)) { keys.remove(i); break; }
                    }
                    u->remap = k.lmid;
                }
            }
            keys.add(k);
        }
    sortrange(keys, sortkeyless);
    remapunlitfaces(vc, candidates);
    growarray<matsurface> &mats = vc.matsurfaces;
    mats.shrink(mergematsurfs(mats.data, mats.length()));
    packbatches(vc);
    // Written whole by the conversion: no zeroing first.
    int bytes = vc.vertices.length() * 32;
    vc.packedverts.setsize(0);
    vc.packedverts.reserve(bytes);
    storeworldvertices(vc.vertices.data, vc.vertices.length(), vc.packedverts.data);
    vc.packedverts.count = bytes;
}

vertexarray *newregionrecord(int x, int y, int z, int size)
{
    vertexarray *va = newvarecord();
    va->parent = nullptr;
    va->o = ivec3(x, y, z);
    va->size = size;
    va->viewclass = 3;
    va->occluded = 0;
    va->query = nullptr;
    va->bbmin = va->bbmax = ivec3(-1, -1, -1);
    va->hasmergedfaces = 0;
    va->mergelevel = -1;
    va->buildstamp = currentgeometrystamp();
    return va;
}

void fillregionrecord(vacollection &vc, vertexarray *va)
{
    va->skycover = vc.skycover;
    va->skysidemask = vc.skysidemask;
    va->skyclipz = vc.skyclipz;
    newvertexarray(vc, *va);
    worldverts += va->verts;
    worldtris += va->tris + va->layertris + va->backalphatris + va->frontalphatris;
}

vertexarray *makeregionrecord(vacollection &vc, int x, int y, int z, int size)
{
    finishcollection(vc);
    vertexarray *va = newregionrecord(x, y, z, size);
    fillregionrecord(vc, va);
    if(va->grasslist.length()) claimshader("grass");
    return va;
}
