// Mesh export: the world's opaque geometry as a Wavefront OBJ file with an MTL
// material file. Positions and texture coordinates are shared between
// triangles through exact-value hash tables; triangles are grouped by texture
// variant, and each group names a material whose diffuse map is the first
// texture of the variant's slot. Coordinates become Y-up, centred on the
// geometry's footprint and standing on its lowest point.
#include "engine/view/view.h"
#include "engine/render/render.h"

#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <cmath>
#include <cstring>

namespace
{
struct objkey
{
    float v[3];
    int n;
};

struct objmaterial
{
    int vslot;
    growarray<int> corners; // position index, texture-coordinate index, per corner
};
inline uint hashkey(const objkey &k)
{
    uint h = 0;
    for(int i = 0; i < k.n; i++)
    {
        uint bits;
        memcpy(&bits, &k.v[i], sizeof(bits));
        h ^= bits;
    }
    return h + (h >> 12);
}
// Exact float equality: a NaN never matches, so each one gets its own entry.
inline bool keyequal(const objkey &a, const objkey &b)
{
    for(int i = 0; i < a.n; i++) if(!(a.v[i] == b.v[i])) return false;
    return true;
}
} // namespace

static chaintable<objkey, int> *objpositions = nullptr, *objtexcoords = nullptr;
static growarray<vec3> objposlist;
struct objtexcoord { float u, v; };
static growarray<objtexcoord> objtclist;
static chaintable<int, int> *objmatindex = nullptr;
static ownedarray<objmaterial> objmaterials; // in first-seen order
static float objlow[3], objhigh[3];

void beginobjmesh()
{
    endobjmesh();
    objpositions = new chaintable<objkey, int>(65536);
    objtexcoords = new chaintable<objkey, int>(65536);
    objmatindex = new chaintable<int, int>(256);
    for(int i = 0; i < 3; i++)
    {
        objlow[i] = 1e16f;
        objhigh[i] = -1e16f;
    }
}

void endobjmesh()
{
    delete objpositions;
    delete objtexcoords;
    delete objmatindex;
    objpositions = objtexcoords = nullptr;
    objmatindex = nullptr;
    objposlist.release();
    objtclist.release();
    objmaterials.deletecontents();
}

static int findobjentry(chaintable<objkey, int> &table, const objkey &k, bool &added)
{
    int *found = table.find(k);
    added = !found;
    if(found) return *found;
    int index = table.count;
    table.access(k) = index;
    return index;
}

void addobjcorner(int vslot, const vec3 &pos, float u, float v)
{
    if(!objpositions) return;
    int *m = objmatindex->find(vslot);
    objmaterial *mat;
    if(m) mat = objmaterials[*m];
    else
    {
        objmatindex->access(vslot) = objmaterials.length();
        mat = objmaterials.add(new objmaterial);
        mat->vslot = vslot;
    }
    bool added;
    objkey pk = { { pos.x, pos.y, pos.z }, 3 };
    int pi = findobjentry(*objpositions, pk, added);
    if(added)
    {
        objposlist.add(pos);
        for(int i = 0; i < 3; i++)
        {
            objlow[i] = fminf(objlow[i], pos[i]);
            objhigh[i] = fmaxf(objhigh[i], pos[i]);
        }
    }
    objkey tk = { { u, v, 0 }, 2 };
    int ti = findobjentry(*objtexcoords, tk, added);
    if(added) objtclist.add({ u, v });
    mat->corners.add(pi);
    mat->corners.add(ti);
}

// Whole numbers are written as integers, the rest with three decimals.
static void writeobjnumber(stream *f, float value, const char *before, const char *after)
{
    if(value == floorf(value)) f->writef("%s%d%s", before, int(value), after);
    else f->writef("%s%.3f%s", before, value, after);
}

// The diffuse map a material names: the first texture of the variant's slot,
// or the texture shown for missing ones.
static const char *objdiffusemap(int vslot)
{
    const struct vslot &vs = vslotat(vslot, false);
    if(!vs.slot || vs.slot->textures.empty()) return "packages/textures/notexture.png";
    return normalizedcopy(joinpath("packages", vs.slot->textures[0].name));
}

static bool writeobjfile(const char *objname, const char *mtlname)
{
    stream *f = openstream(objname, "w");
    if(!f) return false;
    f->writef("# obj file of Vexa 2 level\n\n");
    f->writef("mtllib %s\n\n", mtlname);
    float cx = (objlow[0] + objhigh[0]) / 2, cy = (objlow[1] + objhigh[1]) / 2, z0 = objlow[2];
    for(const vec3 &p : objposlist)
    {
        writeobjnumber(f, -(p.y - cy), "v ", " ");
        writeobjnumber(f, p.z - z0, "", " ");
        writeobjnumber(f, p.x - cx, "", "\n");
    }
    f->writef("\n");
    for(const objtexcoord &t : objtclist) f->writef("vt %.6f %.6f\n", t.u, 1 - t.v);
    f->writef("\n");
    for(const objmaterial *m : objmaterials)
    {
        f->writef("g slot%d\n", m->vslot);
        f->writef("usemtl slot%d\n\n", m->vslot);
        // Corners are written in reverse: the OBJ winding is the other way round.
        for(int i = 0; i + 6 <= m->corners.length(); i += 6)
        {
            const int *c = &m->corners[i];
            f->writef("f %d/%d %d/%d %d/%d\n", c[4] + 1, c[5] + 1, c[2] + 1, c[3] + 1, c[0] + 1, c[1] + 1);
        }
        f->writef("\n");
    }
    return closestream(f);
}

static bool writemtlfile(const char *mtlname)
{
    stream *f = openstream(mtlname, "w");
    if(!f) return false;
    f->writef("# mtl file of Vexa 2 level\n\n");
    for(const objmaterial *m : objmaterials)
    {
        f->writef("newmtl slot%d\n", m->vslot);
        f->writef("map_Kd %s\n", objdiffusemap(m->vslot));
        f->writef("\n");
    }
    return closestream(f);
}

bool writeobjmesh(const char *name)
{
    sortrange(objmaterials, [](const objmaterial *a, const objmaterial *b) { return a->vslot < b->vslot; });
    textbuf objname, mtlname;
    formatbuf(objname, "%s.obj", name);
    formatbuf(mtlname, "%s.mtl", name);
    normalizepath(objname);
    normalizepath(mtlname);
    // The files name a path from a script, which a map may run: the stream
    // keeps them inside the home folder and replaces old files only whole.
    if(!writeobjfile(objname, mtlname))
    {
        consoleprint(CON_ERROR, "could not write to %s", objname);
        return false;
    }
    if(!writemtlfile(mtlname))
    {
        consoleprint(CON_ERROR, "could not write to %s", mtlname);
        return false;
    }
    return true;
}

// The opaque element sets of every record, read back from the shared buffers.
static void writeobj(const char *name)
{
    beginobjmesh();
    for(vertexarray *va : allarrays)
    {
        ushort *indices = nullptr;
        uchar *verts = nullptr;
        if(!copyvadata(va, indices, verts)) continue;
        int cursor = 0;
        for(int b = 0; b < va->numbatches; b++)
        {
            const texbatch &t = va->batchlist[b];
            for(int i = 0; i < t.length[1]; i++)
            {
                const uchar *v = verts + (indices[cursor + i] - va->vertbase) * 32;
                vec3 pos;
                float tc[2];
                memcpy(&pos, v, sizeof(pos));
                memcpy(tc, v + 16, sizeof(tc));
                addobjcorner(t.texture, pos, tc[0], tc[1]);
            }
            cursor += t.length[1];
        }
        free(indices);
        free(verts);
    }
    writeobjmesh(name);
    endobjmesh();
}
SCRIPTCOMMAND("writeobj", "s", writeobj);
