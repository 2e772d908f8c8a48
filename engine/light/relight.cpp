// Relighting after the blend map was painted: the faces with a blend layer
// inside a box get the blend alpha of their lightmaps made again, on the
// main thread with worker 0 and no tasks. A face whose blend became uniform
// gets a plain or layer-only surface; one that still blends gets an alpha
// lightmap, written over its old one when the layout is unchanged, else
// packed anew, and the changed rectangle of the page texture is sent at once.
#include "engine/light/lightmapsimpl.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <cstring>

namespace
{
// Surfaces of a face without a page lightmap: only the first layer, or only
// the blend layer, each lit by the plain light.
const uint SURFACE_LAYERONLY = 0x40000200u;

int shaderbits(const vslot &vs) { return vs.slot && vs.slot->shader ? vs.slot->shader->type : 0; }

// The six new surfaces and vertices of the cube being relit.
struct relitcube
{
    facesurface surfs[6];
    facevert verts[255]; // what an extension can hold
    int numverts = 0;
    bool room(int n) const { return numverts + n <= int(sizeof(verts) / sizeof(verts[0])); }
};

void freegeometry(cube &c)
{
    if(!c.extension || !c.extension->geometry) return;
    freevertexarray(c.extension->geometry, true);
    c.extension->geometry = nullptr;
}

// The face keeps its surface and its stored vertices.
void keepface(const cube &c, int o, relitcube &out)
{
    const cubeextra *ext = c.extension;
    if(!ext) return;
    facesurface s = ext->facesurfaces[o];
    int n = surfacevertrun(s);
    if(n && (s.firstvert + n > ext->vertexcapacity || !out.room(n)))
    {
        s.vertinfo &= 0x70;
        n = 0;
    }
    if(n) memcpy(&out.verts[out.numverts], ext->facevertices() + s.firstvert, n * sizeof(facevert));
    s.firstvert = uchar(n ? out.numverts : 0);
    out.numverts += n;
    out.surfs[o] = s;
}

void copytexels(lightmappage &page, int x, int y, const uchar *src, int w, int h)
{
    int rowbytes = w * page.bpp, pitch = LM_PAGESIZE * page.bpp;
    uchar *dst = page.data + page.bpp * (LM_PAGESIZE * y + x);
    for(int i = 0; i < h; i++, src += rowbytes, dst += pitch) memcpy(dst, src, rowbytes);
    page.lightmaps++;
    page.texelsused += w * h;
}

// The direction page paired with the bump colour page at index i.
lightmappage *directionpage(int i)
{
    return lightmaps.inrange(i + 1) && (lightmaps[i + 1]->type & LM_KINDMASK) == LM_DIRECT2 ? lightmaps[i + 1] : nullptr;
}

// Where the new lightmap can be written over the face's old one: the old
// surface names one page for both layers with one vertex set of the same
// count, the page is of the result's type, and every stored vertex lies
// where the new one does, with the same normal and lightmap coordinates
// shifted by one whole-texel offset that keeps the map inside the page.
bool findinplace(const cube &c, int o, const lightresult &r, const facevert *verts, int count, lmplacement &place)
{
    const cubeextra *ext = c.extension;
    if(!ext) return false;
    const facesurface &s = ext->facesurfaces[o];
    int id = s.lmid[0];
    if(s.vertinfo != (count | 0x60) || s.lmid[1] != id || id < LMID_RESERVED) return false;
    if(!lightmaps.inrange(id - LMID_RESERVED) || s.firstvert + count > ext->vertexcapacity) return false;
    const lightmappage &page = *lightmaps[id - LMID_RESERVED];
    if(page.type != r.type || page.bpp != r.bpp || !page.data) return false;
    const facevert *old = ext->facevertices() + s.firstvert;
    int du = old[0].u - verts[0].u, dv = old[0].v - verts[0].v;
    if(du < 0 || dv < 0 || du % 128 || dv % 128) return false;
    for(int k = 0; k < count; k++)
    {
        const facevert &a = old[k], &b = verts[k];
        if(a.x != b.x || a.y != b.y || a.z != b.z || a.normal != b.normal) return false;
        if(a.u - b.u != du || a.v - b.v != dv) return false;
    }
    int x = du / 128, y = dv / 128;
    if(LM_PAGESIZE - x < r.w || LM_PAGESIZE - y < r.h) return false;
    place.x = ushort(x);
    place.y = ushort(y);
    place.lmid = ushort(id);
    place.w = uchar(r.w);
    place.h = uchar(r.h);
    return true;
}

// Relights one exposed blended face of the cube (nibble m of its mask).
void relightface(lightworker &w, cube &c, const ivec3 &p, int a, int o, int m, relitcube &out)
{
    vslot &vs = vslotat(c.facevslots[o], false);
    vslot &layer = vslotat(vs.layer, false);
    ivec3 corners[4];
    facecorners(c, o, corners);
    int fold = faceisflat(c, o) ? 0 : facefold(corners);
    int first = (m & 4) || fold < 0 ? 1 : 0;
    facevert fv[4];
    int count = 0;
    auto put = [&](int k) {
        const ivec3 &q = corners[k & 3];
        facevert &v = fv[count++];
        v.x = ushort((p.x & 4095) * 8 + q.x * a);
        v.y = ushort((p.y & 4095) * 8 + q.y * a);
        v.z = ushort((p.z & 4095) * 8 + q.z * a);
        v.u = v.v = v.normal = 0;
    };
    put(first);
    if(m & 1) put(first + 1);
    put(first + 2);
    if(m & 2) put(first + 3);
    if(count < 3 || !out.room(count))
    {
        keepface(c, o, out);
        return;
    }
    vec3 block(float(p.x & ~4095), float(p.y & ~4095), float(p.z & ~4095)), pos[4], normals[4];
    for(int k = 0; k < count; k++) pos[k] = vec3(fv[k].x, fv[k].y, fv[k].z) * 0.125f + block;
    vec4 planes[2];
    int numplanes = 1;
    vec3 n0 = (pos[1] - pos[0]).cross(pos[2] - pos[0]).normalized();
    planes[0] = vec4(n0, -n0.dot(pos[0]));
    if(count >= 4 && fold)
    {
        vec3 n1 = (pos[2] - pos[0]).cross(pos[3] - pos[0]).normalized();
        planes[1] = vec4(n1, -n1.dot(pos[0]));
        numplanes = 2;
        vec3 mid = (n0 + n1).normalized();
        normals[0] = normals[2] = mid;
        normals[1] = n0;
        for(int k = 3; k < count; k++) normals[k] = n1;
    }
    else
        for(int k = 0; k < count; k++) normals[k] = n0;

    w.s = vs.slot;
    w.vs = &vs;
    w.type = ((shaderbits(vs) | shaderbits(layer)) & SHADER_DIRLIGHTMAP) | LM_ALPHA;
    w.bpp = 4;
    w.orient = o;
    w.rotate = vs.rotation;
    int outcome = buildsurfacelightmap(w, planes, numplanes, pos, normals, count, fv, true);
    lightresult *r = w.lastresult && w.lastresult->orient < 0 ? w.lastresult : nullptr;
    facesurface &s = out.surfs[o];
    if(outcome == 2 || outcome == 1)
    {
        dropnewestresult(w);
        s = makesurface(outcome == 2 ? SURFACE_DEFAULT : SURFACE_LAYERONLY);
        return;
    }
    if(outcome != 5 || !r)
    {
        dropnewestresult(w);
        keepface(c, o, out);
        return;
    }
    r->orient = o;
    lmplacement place;
    if(findinplace(c, o, *r, fv, count, place))
    {
        int index = place.lmid - LMID_RESERVED;
        copytexels(*lightmaps[index], place.x, place.y, r->colour, r->w, r->h);
        lightmappage *dir = (r->type & LM_KINDMASK) == LM_DIRECT ? directionpage(index) : nullptr;
        if(dir && r->normals) copytexels(*dir, place.x, place.y, r->normals, r->w, r->h);
        uploadlightmapregion(place);
        // The face keeps its stored vertices, whose coordinates already
        // point at the place.
        memcpy(&out.verts[out.numverts], c.extension->facevertices() + c.extension->facesurfaces[o].firstvert,
               count * sizeof(facevert));
        s = c.extension->facesurfaces[o];
    }
    else
    {
        if(packlightmap(*r, place)) uploadlightmapregion(place);
        for(int k = 0; k < count; k++)
        {
            fv[k].u = ushort(fv[k].u + place.x * 128);
            fv[k].v = ushort(fv[k].v + place.y * 128);
        }
        memcpy(&out.verts[out.numverts], fv, count * sizeof(facevert));
        s.lmid[0] = s.lmid[1] = uchar(place.lmid);
        s.vertinfo = uchar(count | 0x60);
    }
    s.firstvert = uchar(out.numverts);
    out.numverts += count;
}

// One leaf in the box; true when its surfaces changed.
bool relightleaf(lightworker &w, cube &c, const ivec3 &p, int a)
{
    uint mask = 0;
    for(int o = 0; o < 6; o++)
    {
        if(!c.facevslots[o] || !vslotat(c.facevslots[o], false).layer) continue;
        mask |= uint(faceexposed(c, o, p, a, MAT_ALPHA, MAT_ALPHA)) << (4 * o);
    }
    if(!mask) return false;
    if(!findblendregion(*w.blend, p, a))
    {
        // No blending left here: the faces that showed the layer show the
        // first layer alone, by the plain light.
        if(!c.extension) return false;
        bool changed = false;
        for(facesurface &s : c.extension->facesurfaces)
        {
            if(!(s.vertinfo & 0x40)) continue;
            s.lmid[0] = LMID_BRIGHT;
            s.lmid[1] = 0;
            s.vertinfo = uchar(surfacevertcount(s) | 0x20);
            changed = true;
        }
        return changed;
    }
    w.ringstart = w.ringused = 0;
    w.firstresult = w.lastresult = w.taskresults = nullptr;
    w.c = &c;
    relitcube out;
    for(int o = 0; o < 6; o++)
        out.surfs[o] = c.extension ? c.extension->facesurfaces[o] : makesurface(SURFACE_DEFAULT);
    for(int o = 0; o < 6; o++)
    {
        int m = (mask >> (4 * o)) & 15;
        if(m) relightface(w, c, p, a, o, m, out);
        else keepface(c, o, out);
    }
    cubeextra *ext = c.extension;
    if(!ext || ext->vertexcapacity < out.numverts) ext = reservecubeextra(c, out.numverts, false);
    memcpy(ext->facesurfaces, out.surfs, sizeof(out.surfs));
    if(out.numverts) memcpy(ext->facevertices(), out.verts, out.numverts * sizeof(facevert));
    return true;
}
} // namespace

bool relightblendcubes(lightworker &w, cube *block, const ivec3 &o, int a, const ivec3 &bo, const ivec3 &bs)
{
    // The children the box reaches: per axis the upper or lower half alone
    // when the box lies wholly on one side of the split.
    static const int upper[3] = { 0xAA, 0xCC, 0xF0 }, lower[3] = { 0x55, 0x33, 0x0F };
    int kept = 0xFF;
    for(int d = 0; d < 3; d++)
    {
        int split = o[d] + a;
        if(split <= bo[d]) kept &= upper[d];
        else if(split >= bo[d] + bs[d]) kept &= lower[d];
    }
    bool changed = false;
    for(int i = 0; i < 8; i++)
    {
        if(!(kept & (1 << i))) continue;
        cube &c = block[i];
        ivec3 co(o.x + (i & 1) * a, o.y + ((i >> 1) & 1) * a, o.z + ((i >> 2) & 1) * a);
        if(c.extension && c.extension->geometry && vahasmerges(c.extension->geometry))
        {
            freegeometry(c);
            dropmerges(c, true);
            changed = true;
        }
        if(c.childblock)
        {
            if(relightblendcubes(w, c.childblock, co, a / 2, bo, bs))
            {
                freegeometry(c);
                changed = true;
            }
        }
        else if(isempty(c) || (c.material & MAT_ALPHA)) continue;
        else if(relightleaf(w, c, co, a))
        {
            freegeometry(c);
            changed = true;
        }
    }
    return changed;
}

void relightregion(const ivec3 &o, const ivec3 &size)
{
    if(!octreeroot) return;
    readlayermasks();
    if(lightworkers.empty()) lightworkers.add(newlightworker());
    lightworker &w = *lightworkers[0];
    resetlightworker(w);
    if(relightblendcubes(w, octreeroot, ivec3(0, 0, 0), mapsize / 2, o, size) && lighteditor.commitedits)
        lighteditor.commitedits(true);
}

void uploadlightmapregion(const lmplacement &place)
{
    int index = place.lmid - LMID_RESERVED;
    if(nolights || hwtexsize < LM_PAGESIZE || !lightmaps.inrange(index)) return;
    lightmappage &page = *lightmaps[index];
    if(!page.data) return;
    bool bump = renderpath != RENDER_FIXED && (page.type & LM_KINDMASK) == LM_DIRECT;
    lightmappage *dir = bump ? directionpage(index) : nullptr;
    auto maketexture = [](lightmappage &p, int type) {
        p.offsetx = p.offsety = 0;
        p.tex = lightmaptextures.length();
        lightmaptexture &t = lightmaptextures.add();
        t = lightmaptexture();
        t.w = t.h = LM_PAGESIZE;
        t.type = type;
        t.unlitx = p.unlitx;
        t.unlity = p.unlity;
        glGenTextures(1, &t.id);
        // The whole page goes up: lightmaps placed before this one stay shown.
        filltexture(t.id, LM_PAGESIZE, LM_PAGESIZE, p.data, 3, bilinear ? 1 : 0, p.bpp == 4 ? GL_RGBA : GL_RGB,
                    GL_TEXTURE_2D);
    };
    if(page.tex < 0)
    {
        // Textures are counted from the reserved ones.
        if(lightmaptextures.length() < LMID_RESERVED) makereservedlightmaps();
        maketexture(page, renderpath == RENDER_FIXED ? page.type & ~LM_KINDMASK : page.type);
        if(dir && dir->tex < 0) maketexture(*dir, dir->type);
    }
    auto sendrect = [&](const lightmappage &p) {
        if(!lightmaptextures.inrange(p.tex)) return;
        glBindTexture(GL_TEXTURE_2D, lightmaptextures[p.tex].id);
        glTexSubImage2D(GL_TEXTURE_2D, 0, place.x + p.offsetx, place.y + p.offsety, place.w, place.h,
                        p.bpp == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, p.data + p.bpp * (place.y * LM_PAGESIZE + place.x));
    };
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, LM_PAGESIZE);
    sendrect(page);
    if(dir) sendrect(*dir);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}
