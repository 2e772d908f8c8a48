// Reading iqm files whole, and their meshes: the vertex arrays, the joints
// that give the skeleton its bones and bind pose (each relative to its
// parent), and the meshes with their weight sets and triangles. Everything
// the file names is checked before the skeleton or the group changes.
// Coordinates are mirrored in y: positions, normals and tangents negate y,
// rotations x and z.
#include "engine/model/iqm.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <cstring>

namespace
{
enum { ARRAYRECORD = 20, MESHRECORD = 24, TRIANGLERECORD = 12, JOINTRECORD = 48 };
enum { POSITION = 0, TEXCOORD, NORMAL, TANGENT, BLENDINDEXES, BLENDWEIGHTS, NUMARRAYS };
enum { UBYTE = 1, FLOAT = 7 };
// ORDER: the array types.
const uint ARRAYFORMATS[NUMARRAYS] = { FLOAT, FLOAT, FLOAT, FLOAT, UBYTE, UBYTE };
const uint ARRAYCOMPONENTS[NUMARRAYS] = { 3, 2, 3, 4, 4, 4 };

const char MAGIC[16] = "INTERQUAKEMODEL";

// ORDER: the header's fields after the magic, as the file stores them.
uint iqmheader::*const HEADERFIELDS[] = {
    &iqmheader::version, &iqmheader::filesize, &iqmheader::flags, &iqmheader::textsize, &iqmheader::textoffset,
    &iqmheader::nummeshes, &iqmheader::meshoffset, &iqmheader::numvertexarrays, &iqmheader::numvertexes,
    &iqmheader::vertexarrayoffset, &iqmheader::numtriangles, &iqmheader::triangleoffset,
    &iqmheader::adjacencyoffset, &iqmheader::numjoints, &iqmheader::jointoffset, &iqmheader::numposes,
    &iqmheader::poseoffset, &iqmheader::numanims, &iqmheader::animoffset, &iqmheader::numframes,
    &iqmheader::numframechannels, &iqmheader::frameoffset, &iqmheader::boundsoffset, &iqmheader::commentsize,
    &iqmheader::commentoffset, &iqmheader::numextensions, &iqmheader::extensionoffset,
};
static_assert(16 + sizeof(HEADERFIELDS) / sizeof(HEADERFIELDS[0]) * 4 == IQMHEADERSIZE, "header fields");

// The vertex arrays a file gives: each one's offset, or -1.
struct vertexarrays
{
    int64_t offset[NUMARRAYS] = { -1, -1, -1, -1, -1, -1 };

    bool has(int type) const { return offset[type] >= 0; }
    // Bytes of one vertex's entry.
    static uint entrysize(int type) { return ARRAYCOMPONENTS[type] * (ARRAYFORMATS[type] == FLOAT ? 4 : 1); }
    uint64_t at(int type, uint64_t vertex) const { return uint64_t(offset[type]) + vertex * entrysize(type); }
};

// A mesh record as the file gives it.
struct meshrecord
{
    const char *name;
    uint firstvertex, numverts, firsttri, numtris;

    bool empty() const { return !numverts || !numtris; }
};

// Reads the array records; false when one of a known type has another form.
bool readarrays(const iqmfile &f, vertexarrays &arrays)
{
    const iqmheader &h = f.header;
    if(!f.holds(h.vertexarrayoffset, h.numvertexarrays, ARRAYRECORD)) return false;
    for(uint i = 0; i < h.numvertexarrays; i++)
    {
        uint64_t at = h.vertexarrayoffset + uint64_t(i) * ARRAYRECORD;
        uint type = f.u32(at);
        if(type >= NUMARRAYS) continue;
        if(f.u32(at + 8) != ARRAYFORMATS[type] || f.u32(at + 12) != ARRAYCOMPONENTS[type]) return false;
        arrays.offset[type] = f.u32(at + 16);
    }
    return true;
}

// Whether the joints can be the skeleton's bones: inside the file, named
// inside it, each parent before its joint (a negative parent is a root).
bool jointsvalid(const iqmfile &f)
{
    const iqmheader &h = f.header;
    if(h.numjoints > SKELMAXBONES || !f.holds(h.jointoffset, h.numjoints, JOINTRECORD)) return false;
    for(uint i = 0; i < h.numjoints; i++)
    {
        uint64_t at = h.jointoffset + uint64_t(i) * JOINTRECORD;
        if(!f.name(f.u32(at)) || f.s32(at + 4) >= int(i)) return false;
    }
    return true;
}

// Whether a mesh that is kept lies inside the file and its arrays, its
// triangles inside it and its bones below numbones.
bool meshvalid(const iqmfile &f, const vertexarrays &arrays, const meshrecord &m, int numbones)
{
    uint64_t endvert = uint64_t(m.firstvertex) + m.numverts;
    for(int type = 0; type < NUMARRAYS; type++)
        if(arrays.has(type) && !f.holds(arrays.offset[type], endvert, vertexarrays::entrysize(type))) return false;
    const iqmheader &h = f.header;
    if(!f.holds(h.triangleoffset, uint64_t(m.firsttri) + m.numtris, TRIANGLERECORD)) return false;
    for(uint j = 0; j < m.numtris; j++)
        for(int c = 0; c < 3; c++)
        {
            uint v = f.u32(h.triangleoffset + (uint64_t(m.firsttri) + j) * TRIANGLERECORD + 4 * c);
            if(v < m.firstvertex || v >= endvert) return false;
        }
    if(arrays.has(BLENDINDEXES) && arrays.has(BLENDWEIGHTS))
        for(uint64_t v = m.firstvertex; v < endvert; v++)
            for(int k = 0; k < 4; k++)
                if(f.data[arrays.at(BLENDINDEXES, v) + k] >= numbones) return false;
    return true;
}

// The bones from the joints, and their bind pose while the skeleton is not
// shared: each joint's pose follows its parent's.
void readjoints(const iqmfile &f, skeleton *s)
{
    const iqmheader &h = f.header;
    s->allocbones(int(h.numjoints));
    for(int i = 0; i < s->numbones; i++)
    {
        uint64_t at = h.jointoffset + uint64_t(i) * JOINTRECORD;
        skelbone &b = s->bones[i];
        b.name = dupstring(f.name(f.u32(at)));
        b.parent = std::max(f.s32(at + 4), -1);
        if(s->shares >= 2) continue;
        vec3 t(f.f32(at + 8), -f.f32(at + 12), f.f32(at + 16));
        quaternion q = unitquaternion(quaternion(-f.f32(at + 20), f.f32(at + 24), -f.f32(at + 28), f.f32(at + 32)));
        dualquaternion local(q, t);
        b.bindpose = b.parent >= 0 ? multiply(s->bones[b.parent].bindpose, local) : local;
        b.invbindpose = b.bindpose;
        b.invbindpose.invert();
    }
}

vec3 readvec3(const iqmfile &f, uint64_t at) { return vec3(f.f32(at), -f.f32(at + 4), f.f32(at + 8)); }

skelmodel::skelmesh *readmesh(iqm::iqmmeshgroup *g, const iqmfile &f, const vertexarrays &arrays,
                              const meshrecord &r, weightsettable &table)
{
    auto *m = new skelmodel::skelmesh;
    m->group = g;
    m->name = dupstring(r.name);
    m->numverts = int(r.numverts);
    m->verts = new skelvertex[r.numverts];
    bool normals = arrays.has(NORMAL), tangents = normals && arrays.has(TANGENT);
    bool blends = arrays.has(BLENDINDEXES) && arrays.has(BLENDWEIGHTS);
    if(tangents) m->tangents = new vec4[r.numverts];
    for(uint k = 0; k < r.numverts; k++)
    {
        uint64_t t = uint64_t(r.firstvertex) + k;
        skelvertex &v = m->verts[k];
        v.pos = readvec3(f, arrays.at(POSITION, t));
        v.u = f.f32(arrays.at(TEXCOORD, t));
        v.v = f.f32(arrays.at(TEXCOORD, t) + 4);
        if(normals) v.norm = readvec3(f, arrays.at(NORMAL, t));
        if(tangents)
        {
            uint64_t at = arrays.at(TANGENT, t);
            m->tangents[k] = vec4(f.f32(at), -f.f32(at + 4), f.f32(at + 8), f.f32(at + 12));
        }
        weightset w;
        int held = 0;
        if(blends)
            for(int j = 0; j < 4; j++)
                addboneweight(w, held, f.data[arrays.at(BLENDINDEXES, t) + j],
                              float(f.data[arrays.at(BLENDWEIGHTS, t) + j]));
        int size = finishweightset(w, held);
        m->maxweights = std::max(m->maxweights, size);
        v.blend = table.find(*g, w, size);
    }
    m->numtris = int(r.numtris);
    m->tris = new skeltriangle[r.numtris];
    for(uint j = 0; j < r.numtris; j++)
        for(int c = 0; c < 3; c++)
        {
            uint64_t at = f.header.triangleoffset + (uint64_t(r.firsttri) + j) * TRIANGLERECORD + 4 * c;
            m->tris[j].vert[c] = ushort(f.u32(at) - r.firstvertex);
        }
    if(!normals) buildnormals(*m, 2.0);
    return m;
}
}

bool readiqmfile(stream *f, iqmfile &file)
{
    uchar head[IQMHEADERSIZE];
    if(f->read(head, IQMHEADERSIZE) != IQMHEADERSIZE) return false;
    iqmheader &h = file.header;
    memcpy(h.magic, head, sizeof(h.magic));
    for(size_t i = 0; i < sizeof(HEADERFIELDS) / sizeof(HEADERFIELDS[0]); i++)
    {
        const uchar *p = head + 16 + 4 * i;
        h.*HEADERFIELDS[i] = uint(p[0]) | uint(p[1]) << 8 | uint(p[2]) << 16 | uint(p[3]) << 24;
    }
    if(memcmp(h.magic, MAGIC, sizeof(MAGIC)) || h.version != 2 || h.filesize > IQMMAXSIZE ||
       h.filesize < IQMHEADERSIZE)
        return false;
    delete[] file.data;
    file.data = new uchar[h.filesize];
    memcpy(file.data, head, IQMHEADERSIZE);
    size_t rest = h.filesize - IQMHEADERSIZE;
    if(f->read(file.data + IQMHEADERSIZE, rest) != rest) return false;
    file.size = h.filesize;
    return true;
}

bool readiqmmeshes(iqm::iqmmeshgroup *g, const char *filename, const iqmfile &f)
{
    const iqmheader &h = f.header;
    skeleton *s = g->skel;
    vertexarrays arrays;
    if(!readarrays(f, arrays)) return false;
    if(h.nummeshes && (!arrays.has(POSITION) || !arrays.has(TEXCOORD))) return false;
    bool newbones = h.numjoints && s->numbones <= 0;
    if(newbones && !jointsvalid(f)) return false;
    int numbones = newbones ? int(h.numjoints) : s->numbones;
    if(numbones < 1 || !f.holds(h.meshoffset, h.nummeshes, MESHRECORD)) return false;
    growarray<meshrecord> meshes;
    // Kept meshes hold at most the group's vertices, and no more triangles
    // than the file could: ranges that overlap cannot multiply the work.
    int64_t totalverts = 0, totaltris = 0;
    for(uint i = 0; i < h.nummeshes; i++)
    {
        uint64_t at = h.meshoffset + uint64_t(i) * MESHRECORD;
        meshrecord &m = meshes.add();
        m.name = f.name(f.u32(at));
        m.firstvertex = f.u32(at + 8);
        m.numverts = f.u32(at + 12);
        m.firsttri = f.u32(at + 16);
        m.numtris = f.u32(at + 20);
        if(!m.name) return false;
        if(m.empty()) continue;
        totalverts += m.numverts;
        totaltris += m.numtris;
        if(totalverts > SKELMAXVERTS || totaltris * TRIANGLERECORD > f.size) return false;
        if(!meshvalid(f, arrays, m, numbones)) return false;
    }

    if(newbones) readjoints(f, s);
    if(h.numjoints && s->shares < 2) linkbonechildren(s);
    weightsettable table;
    for(const meshrecord &m : meshes)
    {
        if(m.empty()) consoleinfo("empty mesh in %s", filename);
        else g->meshes.add(readmesh(g, f, arrays, m, table));
    }
    sortweightsets(*g);
    return true;
}

iqm::iqmmeshgroup *readiqm(const char *filename, const char *skelname)
{
    auto *g = new iqm::iqmmeshgroup;
    shareskeleton(g, skelname);
    g->name = dupstring(filename);
    iqmfile file;
    stream *f = openstream(filename, "rb");
    bool ok = f && readiqmfile(f, file);
    delete f;
    if(ok && readiqmmeshes(g, filename, file)) return g;
    delete g;
    return nullptr;
}

animmodel::meshgroup *iqm::readmeshes(const char *filename, va_list args)
{
    const char *skelname = va_arg(args, const char *);
    return readiqm(filename, skelname);
}
