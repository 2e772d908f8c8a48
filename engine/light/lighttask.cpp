// Lighting one cube: the faces a task names get their vertices, smoothed
// normals and lightmaps (the first layer's and, where a blend layer needs
// one of its own, the layer's), and the cube's new face surfaces are written
// into an extension that the commit fills in with the lightmaps' places.
// Runs on a worker thread: it reads the octree and writes only the task's
// own extension (the cube's, when that has room).
#include "engine/light/lightmapsimpl.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"

#include <cstring>

namespace
{
// The six faces' new surfaces and vertices, built before anything is written
// to the cube.
struct newsurfaces
{
    facesurface surfs[6];
    facevert verts[255]; // what an extension can hold
    int numverts = 0;
};

int shaderbits(const vslot &vs) { return vs.slot && vs.slot->shader ? vs.slot->shader->type : 0; }

// A blend layer lit with the face's own lightmap only when its variant is
// bump-mapped alike (and turned alike).
bool layerdiffers(const vslot &vs, const vslot &layer)
{
    int a = shaderbits(vs), b = shaderbits(layer);
    return ((a ^ b) & SHADER_DIRLIGHTMAP) || ((a & b & SHADER_DIRLIGHTMAP) && vs.rotation != layer.rotation);
}

// The face being lit: its geometry, written at the end of the vertex list.
struct litface
{
    lightworker &w;
    newsurfaces &out;
    int o;
    facesurface &surf;
    int base, count = 0;
    vec4 planes[2];
    int numplanes = 1;
    vec3 pos[16], normals[16];

    litface(lightworker &w, newsurfaces &out, int o) : w(w), out(out), o(o), surf(out.surfs[o]), base(out.numverts) {}
    facevert *verts() { return &out.verts[base]; }
    bool hasverts() const { return surfacevertcount(surf) > 0; }
    // The face's vertices become its surface's.
    void takeverts()
    {
        surf.firstvert = uchar(base);
        surf.vertinfo = uchar((surf.vertinfo & 0xF0) | count);
        out.numverts = base + count;
    }
    void drop() { dropnewestresult(w); }
};

// The newest result, when the sampler made one that no face has yet.
lightresult *newestresult(lightworker &w) { return w.lastresult && w.lastresult->orient < 0 ? w.lastresult : nullptr; }

// The blend layer's own lightmap, in the face's second vertex set when the
// first layer already has vertices.
void layerpass(litface &f, vslot &layer)
{
    lightworker &w = f.w;
    w.s = layer.slot;
    w.vs = &layer;
    w.type = shaderbits(layer) & SHADER_DIRLIGHTMAP;
    w.bpp = 3;
    w.rotate = layer.rotation;
    bool had = f.hasverts();
    facevert *target = f.verts() + (had ? f.count : 0);
    int outcome = buildsurfacelightmap(w, f.planes, f.numplanes, f.pos, f.normals, f.count, target);
    lightresult *r = newestresult(w);
    if(outcome == 4 && r)
    {
        if(!had) f.takeverts();
        else if(!(f.surf.vertinfo & 0x80))
        {
            f.surf.vertinfo |= 0x80;
            r->layers |= 0x80;
            facevert *v = f.verts();
            for(int k = 0; k < f.count; k++)
            {
                v[f.count + k].x = v[k].x;
                v[f.count + k].y = v[k].y;
                v[f.count + k].z = v[k].z;
                v[f.count + k].normal = v[k].normal;
            }
            f.out.numverts = f.base + 2 * f.count;
        }
        f.surf.vertinfo |= 0x40;
        r->layers |= 0x40;
        r->orient = f.o;
        return;
    }
    f.drop();
    if(outcome == 2) f.surf.vertinfo |= 0x40;
}

// A result lighting one layer keeps no alpha: its texels lose their fourth byte.
void dropalpha(lightworker &w, lightresult &r)
{
    if(!(w.type & LM_ALPHA)) return;
    uchar *t = r.colour;
    for(int i = 0, n = r.w * r.h; i < n; i++) memmove(&t[3 * i], &t[4 * i], 3);
    w.type &= ~LM_ALPHA;
    w.bpp = 3;
    r.type = uchar(w.type);
    r.bpp = 3;
}

void lightface(lightworker &w, const lighttask &t, int o, int m, newsurfaces &out)
{
    cube &c = *t.c;
    vslot &vs = vslotat(c.facevslots[o]);
    vslot *layer = vs.layer && !(c.material & MAT_ALPHA) ? &vslotat(vs.layer) : nullptr;
    int bits = shaderbits(vs) | (layer ? shaderbits(*layer) : 0);
    litface f(w, out, o);
    facevert *v = f.verts();
    ivec3 origin(t.x, t.y, t.z), boxorigin = origin;
    int boxsize = t.size, fold = 0;
    const cubeextra *ext = c.extension;
    int stored = ext ? surfacevertcount(ext->facesurfaces[o]) : 0;
    if(stored && ext->facesurfaces[o].firstvert + stored > ext->vertexcapacity) stored = 0;
    // Room for two sets of the largest face; six faces never come near it.
    if(f.base + 32 > int(sizeof(out.verts) / sizeof(out.verts[0]))) return;
    if(stored)
    {
        const facevert *src = ext->facevertices() + ext->facesurfaces[o].firstvert;
        for(int k = 0; k < stored; k++)
        {
            v[k] = src[k];
            v[k].u = v[k].v = v[k].normal = 0;
        }
        f.count = stored;
        if(c.mergedfaces & (1 << o))
        {
            int cell = mergedcellsize(origin, t.size, v, stored);
            boxsize = 1 << cell;
            boxorigin = ivec3(origin.x & ~(boxsize - 1), origin.y & ~(boxsize - 1), origin.z & ~(boxsize - 1));
            if(!f.hasverts()) f.takeverts();
        }
        else fold = faceisflat(c, o) ? 0 : surfacefold(v, stored, t.size);
    }
    else
    {
        ivec3 corners[4];
        facecorners(c, o, corners);
        fold = faceisflat(c, o) ? 0 : facefold(corners);
        int first = (m & 4) || fold < 0 ? 1 : 0;
        auto put = [&](int k) {
            const ivec3 &p = corners[k & 3];
            facevert &fv = v[f.count++];
            fv.x = ushort((t.x & 4095) * 8 + p.x * t.size);
            fv.y = ushort((t.y & 4095) * 8 + p.y * t.size);
            fv.z = ushort((t.z & 4095) * 8 + p.z * t.size);
            fv.u = fv.v = fv.normal = 0;
        };
        put(first);
        if(m & 1) put(first + 1);
        put(first + 2);
        if(m & 2) put(first + 3);
    }
    // Two vertices make no plane: the face cannot be lit.
    if(f.count < 3) return;
    vec3 block(float(t.x & ~4095), float(t.y & ~4095), float(t.z & ~4095));
    for(int k = 0; k < f.count; k++) f.pos[k] = vec3(v[k].x, v[k].y, v[k].z) * 0.125f + block;
    vec3 n0 = (f.pos[1] - f.pos[0]).cross(f.pos[2] - f.pos[0]).normalized();
    f.planes[0] = vec4(n0, -n0.dot(f.pos[0]));
    if(f.count >= 4 && fold)
    {
        vec3 n1 = (f.pos[2] - f.pos[0]).cross(f.pos[3] - f.pos[0]).normalized();
        f.planes[1] = vec4(n1, -n1.dot(f.pos[0]));
        f.numplanes = 2;
        vec3 mid = (n0 + n1).normalized();
        f.normals[0] = lookupnormal(f.pos[0], mid);
        f.normals[1] = lookupnormal(f.pos[1], n0);
        f.normals[2] = lookupnormal(f.pos[2], mid);
        for(int k = 3; k < f.count; k++) f.normals[k] = lookupnormal(f.pos[k], n1);
    }
    else
        for(int k = 0; k < f.count; k++) f.normals[k] = lookupnormal(f.pos[k], n0);
    if(bits & (SHADER_DIRLIGHTMAP | SHADER_ENVMAP))
    {
        for(int k = 0; k < f.count; k++) v[k].normal = packnormal(f.normals[k]);
        if(!f.hasverts()) f.takeverts();
    }
    if(!gatherlights(w, boxorigin, boxsize, f.pos, f.normals, f.count, vs.slot, vs))
    {
        if(f.hasverts()) f.surf.vertinfo |= 0x20;
        return;
    }
    w.s = vs.slot;
    w.vs = &vs;
    w.type = (shaderbits(vs) & SHADER_DIRLIGHTMAP) | (layer ? LM_ALPHA : 0);
    w.bpp = layer ? 4 : 3;
    w.orient = o;
    w.rotate = vs.rotation;
    int outcome = buildsurfacelightmap(w, f.planes, f.numplanes, f.pos, f.normals, f.count, v);
    bool differs = layer && layerdiffers(vs, *layer);
    lightresult *r = newestresult(w);
    if(outcome < 3 || !r)
    {
        f.drop();
        if(outcome == 1) f.surf.vertinfo |= layer ? 0x40 : 0x20;
        else if(outcome == 2) f.surf.vertinfo |= 0x20;
        return;
    }
    if(outcome == 3 && differs)
    {
        f.drop();
        layerpass(f, *layer);
        return;
    }
    if(!f.hasverts()) f.takeverts();
    r->orient = o;
    switch(outcome)
    {
        case 3:
            r->layers = 0x40;
            f.surf.vertinfo |= 0x40;
            dropalpha(w, *r);
            break;
        case 4:
            r->layers = 0x20;
            f.surf.vertinfo |= 0x20;
            dropalpha(w, *r);
            break;
        default:
            r->layers = 0x20;
            f.surf.vertinfo |= 0x60;
            if(differs) layerpass(f, *layer);
            else r->layers |= 0x40;
            break;
    }
}
} // namespace

lightresult *processlighttask(lightworker &w, lighttask &t)
{
    cube &c = *t.c;
    w.taskresults = nullptr;
    w.c = &c;
    newsurfaces out;
    memset(out.surfs, 0, sizeof(out.surfs));
    const cubeextra *ext = c.extension;
    for(int o = 0; o < 6; o++)
    {
        int m = (t.faces >> (4 * o)) & 0xF;
        if(m)
        {
            lightface(w, t, o, m, out);
            continue;
        }
        if(!ext) continue;
        // The face keeps what it had.
        facesurface s = ext->facesurfaces[o];
        int n = surfacevertrun(s);
        if(n && (s.firstvert + n > ext->vertexcapacity || out.numverts + n > int(sizeof(out.verts) / sizeof(out.verts[0]))))
        {
            s.vertinfo &= 0x70;
            n = 0;
        }
        if(n) memcpy(&out.verts[out.numverts], ext->facevertices() + s.firstvert, n * sizeof(facevert));
        s.firstvert = uchar(n ? out.numverts : 0);
        out.numverts += n;
        out.surfs[o] = s;
    }
    bool used = false;
    for(const facesurface &s : out.surfs) used = used || surfaceinuse(s);
    if(used)
    {
        cubeextra *dst = c.extension && c.extension->vertexcapacity >= out.numverts ? c.extension : makecubeextra(c.extension, out.numverts);
        memcpy(dst->facesurfaces, out.surfs, sizeof(out.surfs));
        if(out.numverts) memcpy(dst->facevertices(), out.verts, out.numverts * sizeof(facevert));
        t.ext = dst;
    }
    return w.taskresults ? w.taskresults : LIGHTNORESULTS;
}
