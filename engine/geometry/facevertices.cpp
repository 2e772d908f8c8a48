// Face vertices: every drawable face of a leaf becomes a polygon of pool
// vertices with texture coordinates from its vslot, normal and tangent,
// lightmap coordinates and a sort key, and goes on to the triangulation.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometry.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/world/world.h"
#include "engine/shader/shader.h"
#include "engine/light/light.h"
#include "engine/effects/effects.h"
#include "engine/script/script.h"

#include <cmath>

// The world axis that drives u and v (before rotation) per face axis.
static const int sidx[3] = { 1, 0, 0 }, tidx[3] = { 2, 2, 1 };

// Builds planes whose distance at a world position is the texture coordinate. At scale 1 with a
// 256 texel wide texture and no rotation, u grows by 8 / 256 per unit, so the texture repeats
// every 32 units.
void calctexplanes(const vslot &vs, int axis, vec4 &uplane, vec4 &vplane)
{
    int xs, ys;
    slottexsize(vs, xs, ys);
    float k = 8.0f / vs.scale;
    int r = clampvalue(vs.rotation, 0, 5);
    float sx = (r >= 2 && r <= 4) ? -xs : xs, sy = (r == 1 || r == 2 || r == 5) ? -ys : ys;
    // True for rotations 1 and 3 alone, the quarter turns, where u and v trade world axes and
    // offsets. The others only change signs: 2 negates both, 4 only u and 5 only v.
    bool swap = (r & 5) == 1;
    float ou = swap ? vs.offsety : vs.offsetx, ov = swap ? vs.offsetx : vs.offsety;
    uplane = vec4(0, 0, 0, -ou / sx);
    vplane = vec4(0, 0, 0, -ov / sy);
    float flip = axis <= 1 ? -1 : 1;
    if(!swap)
    {
        uplane[sidx[axis]] = k / sx;
        vplane[tidx[axis]] = flip * k / sy;
    }
    else
    {
        uplane[tidx[axis]] = flip * k / sx;
        vplane[sidx[axis]] = k / sy;
    }
}

// Returns one bit per fan triangle that faces along shadowdir and widens the shadow bounds by the
// corners of those triangles alone. If only the second triangle of a quad does, bits is 2 and
// marked is 13, so corner 1 leaves the bounds as they were.
int calcshadowfacing(vacollection &vc, const vec3 *corners, int n)
{
    int bits = 0, marked = 0;
    for(int t = 0; t + 2 < n; t++)
    {
        vec3 e1 = corners[t + 1] - corners[0], e2 = corners[t + 2] - corners[0];
        if(e1.cross(e2).dot(shadowdir) <= 0) continue;
        bits |= 1 << t;
        marked |= 1 | (1 << (t + 1)) | (1 << (t + 2));
    }
    for(int j = 0; j < n; j++) if(marked & (1 << j))
    {
        for(int a = 0; a < 3; a++)
        {
            vc.shadowmin[a] = std::min(vc.shadowmin[a], corners[j][a]);
            vc.shadowmax[a] = std::max(vc.shadowmax[a], corners[j][a]);
        }
    }
    return bits;
}

static void encodevec(uchar *dst, const vec3 &v)
{
    for(int a = 0; a < 3; a++) dst[a] = encodeunit(v[a]);
}
static void setbytes(uchar *dst, uchar x, uchar y, uchar z)
{
    dst[0] = x; dst[1] = y; dst[2] = z;
}

// The lightmap page a face's lightmap id names, when it can be drawn: a plain
// page, or the first of a directional pair whose second follows it.
static const lightmappage *usablepage(int lmid, const lightmaptexture *&tex)
{
    tex = nullptr;
    // Ids below LMID_RESERVED name no page; the first page has the id LMID_RESERVED itself.
    if(nolights || lmid < LMID_RESERVED || lmid - LMID_RESERVED >= lightmaps.length()) return nullptr;
    const lightmappage *page = lightmaps[lmid - LMID_RESERVED];
    int kind = page->type & LM_KINDMASK;
    if(kind == LM_DIRECT)
    {
        int second = lmid - LMID_RESERVED + 1;
        if(second >= lightmaps.length() || (lightmaps[second]->type & LM_KINDMASK) != LM_DIRECT2) return nullptr;
    }
    else if(kind != LM_PLAIN) return nullptr;
    if(!lightmaptextures.inrange(page->tex)) return nullptr;
    tex = &lightmaptextures[page->tex];
    // The caller divides by both sizes. It must test the returned page and not tex, which is
    // already set here.
    if(tex->w <= 0 || tex->h <= 0) return nullptr;
    return page;
}

void addfacevertices(vacollection &vc, vslot &vs, int orient, int size, const vec3 *corners, int n, int fold, ushort texture, ushort lmid,
                     const facevert *fverts, int tj, ushort envmap, int grass, bool alpha, int layer)
{
    (void)size;
    (void)fold;
    // The local arrays hold MAXFACEVERTS entries, so further corners are cut off.
    n = std::min(n, int(MAXFACEVERTS));
    // Sky and alpha faces get no shadow bits and leave the shadow bounds alone.
    int shadowbits = texture != 0 && !alpha ? calcshadowfacing(vc, corners, n) : 0;
    const lightmaptexture *lmtex = nullptr;
    const lightmappage *page = usablepage(lmid, lmtex);
    int axis = orient / 2;
    vec4 uplane, vplane;
    calctexplanes(vs, axis, uplane, vplane);
    int rot = clampvalue(vs.rotation, 0, 5);
    collectvertex polygon[MAXFACEVERTS];
    int indices[MAXFACEVERTS];
    for(int j = 0; j < n; j++)
    {
        collectvertex &v = polygon[j];
        v.pos = corners[j];
        v.reserved = 0;
        v.u = uplane.dist(v.pos);
        v.v = vplane.dist(v.pos);
        v.lmu = v.lmv = 0;
        if(page && fverts)
        {
            // Stored coordinates are in 1/128 texel, and 32767 stands for the full texture width.
            // With offsetx 64, u 1280 and a width of 512, the texel position is 74.5 and lmu
            // becomes 4768.
            v.lmu = short(int(ceil((page->offsetx + fverts[j].u / 128.0f + 0.5f) * 32767.0f / lmtex->w)));
            v.lmv = short(int(ceil((page->offsety + fverts[j].v / 128.0f + 0.5f) * 32767.0f / lmtex->h)));
        }
        ushort packed = fverts ? fverts[j].normal : 0;
        if(renderpath != RENDER_FIXED && packed)
        {
            vec3 nrm = unpacknormal(packed);
            const vec3 &t0 = rotationtangents[rot][axis], &b0 = rotationbitangents[rot][axis];
            // Removes the part of the slot's tangent that lies along the normal, so the two stay
            // perpendicular on smoothed corners. The bitangent is stored only as a sign, found by
            // comparing the cross product with the expected direction.
            vec3 tan = (t0 - nrm * nrm.dot(t0)).normalize();
            encodevec(v.norm, nrm);
            encodevec(v.tangent, tan);
            v.bitangent = nrm.cross(tan).dot(b0) < 0 ? 0 : 255;
        }
        else
        {
            // The stored normal matters here only on the fixed path with an environment map;
            // otherwise constant bytes are written.
            if(packed && envmap) encodevec(v.norm, unpacknormal(packed));
            else setbytes(v.norm, 128, 128, 255);
            setbytes(v.tangent, 255, 128, 128);
            v.bitangent = 255;
        }
        indices[j] = addvertex(vc, v);
        // A full pool drops the face before any index or grass refers to it.
        if(indices[j] < 0) return;
    }
    if(texture == 0)
    {
        for(int j = 0; j < n; j++) vc.skyclipz = std::min(vc.skyclipz, int(floor(corners[j].z)));
        // Marks every side but the face's own: orientation 5 adds 0x1F.
        vc.skysidemask |= 0x3F & ~(1 << orient);
    }
    sortkey key;
    key.texture = texture;
    // A page id is replaced by the index of its texture, so faces on different pages of one
    // texture can share a key. A page that can't be used becomes 0.
    key.lmid = lmid >= LMID_RESERVED ? (page ? ushort(page->tex) : 0) : lmid;
    key.envmap = envmap;
    // The axis separates only scrolling faces; all others share the value 3 and can be batched
    // across axes.
    key.dim = vslotscrolls(vs) ? uchar(axis) : 3;
    key.layer = uchar(layer == LAYER_BLEND ? int(LAYER_BLEND) : int(LAYER_TOP));
    key.alpha = uchar(alpha ? vslotalpha(vs) : int(ALPHA_NONE));
    addfacetris(vc, key, orient, polygon, indices, n, shadowbits, tj);
    if(grass) addgrass(vc, polygon, indices, n, grass, texture, key.lmid);
}

// Moves tj past the records of lower orientations, so callers must ask in ascending order. The
// face's own records are not consumed: orientation 2 stops at the first edge from 32 to 47, and
// both layers of a face can use the result.
int facetjoint(int &tj, int orient)
{
    while(tj >= 0 && tj < tjoints.length() && tjoints[tj].edge < orient * 16) tj = tjoints[tj].next;
    if(tj >= 0 && tj < tjoints.length() && tjoints[tj].edge < (orient + 1) * 16) return tj;
    return -1;
}

// The faces of a leaf the vertex generation may draw: unmerged faces its
// visibility byte marks drawn or leaves unknown.
static int drawcandidates(const cube &c)
{
    int vis = c.visibility;
    if(vis < 64) return 0;
    int candidates = 0x3F & ~c.mergedfaces;
    // With 0x80 set the low bits are not consulted and every unmerged face stays a candidate.
    // Otherwise they select: 0x45 leaves faces 0 and 2.
    if(!(vis & 0x80)) candidates &= vis;
    return candidates;
}

// Packs three exposure bits per face, so exposure 3 on face 2 is stored as 3 << 6. Faces that are
// no candidates stay 0.
int leafexposures(const cube &c, const ivec3 &origin, int size, const ancestorpath *path)
{
    int candidates = drawcandidates(c), exposures = 0;
    for(int i = 0; i < 6; i++)
        if(candidates & (1 << i)) exposures |= faceexposed(c, i, origin, size, MAT_ALPHA, MAT_ALPHA, path) << (3 * i);
    return exposures;
}

// Gives the same packing from exposures already worked out for all six faces, keeping only the
// present candidates.
int leafexposuresof(const cube &c, int allfaces)
{
    int candidates = drawcandidates(c), exposures = 0;
    for(int i = 0; i < 6; i++)
        if(candidates & (1 << i)) exposures |= allfaces & (7 << (3 * i));
    return exposures;
}

// Makes the same face and layer choices as gennodevertices, so that the slots it will use are
// loaded beforehand. A negative exposures means none were worked out and each face is tested here.
// Returns whether any face will be drawn.
bool loadnodeslots(const cube &c, const ivec3 &origin, int size, int exposures, const ancestorpath *path)
{
    int candidates = drawcandidates(c);
    bool alpha = (c.material & MAT_ALPHA) != 0, drawn = false;
    for(int i = 0; i < 6; i++)
    {
        if(!(candidates & (1 << i))) continue;
        int exposure = exposures < 0 ? faceexposed(c, i, origin, size, MAT_ALPHA, MAT_ALPHA, path) : (exposures >> (3 * i)) & 7;
        if(!exposure) continue;
        vslot &vs = facevslot(c.facevslots[i], true);
        if(vs.layer && !alpha) facevslot(vs.layer, true);
        drawn = true;
    }
    return drawn;
}

void gennodevertices(vacollection &vc, cube &c, int x, int y, int z, int size, int exposures, const ancestorpath *path)
{
    int candidates = drawcandidates(c);
    if(!candidates) return;
    cubeextra *ext = c.extension;
    int tj = filltjoints && ext ? ext->tjointstart : -1;
    ivec3 origin(x, y, z);
    // Stored vertices are in eighths of a unit from the 4096-unit block holding the cube: for a
    // cube at x 4112, a stored 136 means 4096 + 17 = 4113.
    vec3 blockorigin(x & ~0xFFF, y & ~0xFFF, z & ~0xFFF);
    bool alpha = (c.material & MAT_ALPHA) != 0;
    for(int i = 0; i < 6; i++)
    {
        if(!(candidates & (1 << i))) continue;
        int exposure = exposures < 0 ? faceexposed(c, i, origin, size, MAT_ALPHA, MAT_ALPHA, path) : (exposures >> (3 * i)) & 7;
        if(!exposure) continue;
        vec3 polygon[MAXFACEVERTS];
        int n = 0, fold = 0;
        const facevert *stored = nullptr;
        int storedcount = ext ? surfacevertcount(ext->facesurfaces[i]) : 0;
        // A vertex range reaching past the extension's capacity is not read; the face is then
        // built from the cube's corners.
        if(storedcount > 0 && ext->facesurfaces[i].firstvert + storedcount <= ext->vertexcapacity)
        {
            stored = &ext->facevertices()[ext->facesurfaces[i].firstvert];
            n = storedcount;
            for(int j = 0; j < n; j++) polygon[j] = vec3(stored[j].x, stored[j].y, stored[j].z) / 8.0f + blockorigin;
            fold = faceisflat(c, i) ? 0 : surfacefold(stored, n, size);
        }
        else
        {
            ivec3 v[4];
            facecorners(c, i, v);
            fold = faceisflat(c, i) ? 0 : facefold(v);
            // Starting at corner 1 puts the fan's diagonal between corners 1 and 3 instead of 0
            // and 2. Exposure bits 1 and 2 keep the halves: exposure 1 yields corners 0, 1, 2,
            // exposure 2 yields 0, 2, 3, and exposure 6 yields 1, 3, 0.
            int start = fold < 0 || (exposure & 4) ? 1 : 0;
            int order[4] = { start, start + 1, start + 2, (start + 3) % 4 };
            for(int k = 0; k < 4; k++)
            {
                if((k == 1 && !(exposure & 1)) || (k == 3 && !(exposure & 2))) continue;
                polygon[n++] = vec3(v[order[k]]) * (size / 8.0f) + vec3(origin);
            }
        }
        vslot &vs = facevslot(c.facevslots[i], true);
        vslot *layer = vs.layer && !alpha ? &facevslot(vs.layer, true) : nullptr;
        ushort envmap = slotenvmap(vs, i, x, y, z, size);
        ushort layerenvmap = layer ? slotenvmap(*layer, i, x, y, z, size) : envmap;
        int facetj = facetjoint(tj, i);
        // A value of 2 lets addgrass join two triangles into one quad, which needs both halves
        // exposed and no fold. Side 4 gets no grass.
        int grass = !slotgrass(vs) || i == 4 ? 0 : (exposure == 3 && fold == 0 ? 2 : 1);
        // Without an extension there are no stored normals or lightmap coordinates, so one top
        // pass is enough.
        if(!ext)
        {
            addfacevertices(vc, vs, i, size, polygon, n, fold, c.facevslots[i], 0, nullptr, facetj, envmap, grass, alpha, LAYER_TOP);
            continue;
        }
        const facesurface &surf = ext->facesurfaces[i];
        int s = surf.vertinfo;
        if(!s || (s & LAYER_TOP))
            addfacevertices(vc, vs, i, size, polygon, n, fold, c.facevslots[i], surf.lmid[0], stored, facetj, envmap, grass, alpha,
                            (s & LAYER_BOTTOM) | LAYER_TOP);
        if(s & LAYER_BOTTOM)
        {
            // With 0x80 set the bottom layer has its own vertices right after the top's: firstvert
            // 4 with four vertices puts them at 8 to 11 and needs a capacity of 12. Without it
            // both layers share one set.
            const facevert *bottom = stored && (s & 0x80) ? stored + storedcount : stored;
            if(bottom && (s & 0x80) && surf.firstvert + 2 * storedcount > ext->vertexcapacity) bottom = nullptr;
            // Uses the second lightmap id and the same polygon; grass was left to the top pass.
            addfacevertices(vc, layer ? *layer : vs, i, size, polygon, n, fold, ushort(vs.layer), surf.lmid[1], bottom, facetj,
                            layerenvmap, 0, false, LAYER_TOP);
        }
    }
}
