// The MD3 format: several named surfaces per file, positions stored per
// frame as 16-bit numbers in 1/64 units with packed normals, and named tags
// per frame.
//
// File header, 108 bytes: "IDP3", version 15, name (64), flags, frames,
// tags, surfaces, skins, offsets of the frame records, the tags, the first
// surface and the end (int32 each, little-endian).
// Surface header, 108 bytes at its offset: identifier, name (64), flags,
// frames, shaders, vertices, triangles, then offsets from the surface start
// of the triangles (3 int32 each), shaders, texture coordinates (2 floats
// each) and vertices (x, y, z int16 and a packed normal, frame after frame),
// and the size of the surface (the next one follows it).
// Tag, 112 bytes: name (64), translation, then the X, Y and Z axes.
//
// The file comes from anywhere: every count, offset and index is checked
// against the bytes actually there before anything is allocated or read.
#include "engine/model/vertmodel.h"
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <cstring>

namespace
{
enum
{
    HEADERSIZE = 108, SURFACESIZE = 108, TAGSIZE = 112, TRISIZE = 12, UVSIZE = 8, VERTEXSIZE = 8, NAMESIZE = 64,
    VERSION = 15,
    // More frames than any animation needs; a bigger count is a damaged file.
    MAXFRAMES = 65536
};

int32_t readint(const uchar *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
int16_t readshort(const uchar *p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
float readfloat(const uchar *p)
{
    uint32_t u = uint32_t(readint(p));
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}
vec3 readvec(const uchar *p) { return vec3(readfloat(p), readfloat(p + 4), readfloat(p + 8)); }
// A name of at most 64 bytes, terminated or not.
char *readname(const uchar *p)
{
    const char *s = reinterpret_cast<const char *>(p);
    return dupstring(s, strnlen(s, NAMESIZE));
}

// True when count records of size bytes from offset lie inside the file.
bool inside(int64_t offset, int64_t count, int64_t size, size_t len)
{
    return offset >= 0 && count >= 0 && offset <= int64_t(len) && count * size <= int64_t(len) - offset;
}

vec3 unpacknormal(int packed)
{
    const float TWOPI = 6.2831855f;
    float lng = (packed & 255) * TWOPI / 255, lat = ((packed >> 8) & 255) * TWOPI / 255;
    return vec3(cosf(lat) * sinf(lng), -sinf(lat) * sinf(lng), cosf(lng));
}

bool readsurface(vertmodel::vertmeshgroup &g, const uchar *data, size_t len, int64_t ofs, int64_t &next)
{
    if(!inside(ofs, 1, SURFACESIZE, len)) return false;
    const uchar *s = data + ofs;
    int numverts = readint(s + 80), numtris = readint(s + 84);
    int64_t ofstris = ofs + readint(s + 88), ofsuvs = ofs + readint(s + 96), ofsverts = ofs + readint(s + 100);
    int64_t size = readint(s + 104);
    if(numverts < 0 || numtris < 0 || numverts > MAXBUFFERVERTS || size < SURFACESIZE || !inside(ofs, 1, size, len) ||
       !inside(ofstris, numtris, TRISIZE, len) || !inside(ofsuvs, numverts, UVSIZE, len) ||
       !inside(ofsverts, int64_t(g.frames) * numverts, VERTEXSIZE, len))
        return false;
    // Indices first: a triangle that names a vertex the surface lacks
    // refuses the file before anything is built from it.
    const uchar *tris = data + ofstris;
    for(int i = 0; i < 3 * numtris; i++)
        if(uint32_t(readint(tris + 4 * i)) >= uint32_t(numverts)) return false;

    vertmodel::vertmesh *m = new vertmodel::vertmesh;
    m->group = &g;
    g.meshes.add(m);
    m->name = readname(s + 4);
    m->trianglecount = numtris;
    m->triangles.setsize(numtris);
    for(int i = 0; i < numtris; i++)
        for(int k = 0; k < 3; k++) m->triangles[i].vert[k] = ushort(readint(tris + TRISIZE * i + 4 * k));
    m->vertexcount = numverts;
    m->texcoords.setsize(numverts);
    for(int i = 0; i < numverts; i++)
    {
        m->texcoords[i].u = readfloat(data + ofsuvs + UVSIZE * i);
        m->texcoords[i].v = readfloat(data + ofsuvs + UVSIZE * i + 4);
    }
    int total = g.frames * numverts;
    m->vertices.setsize(total);
    for(int i = 0; i < total; i++)
    {
        const uchar *v = data + ofsverts + VERTEXSIZE * int64_t(i);
        framevert &f = m->vertices[i];
        f.pos = vec3(readshort(v) / 64.0f, -int(readshort(v + 2)) / 64.0f, readshort(v + 4) / 64.0f);
        f.norm = unpacknormal(v[6] | v[7] << 8);
    }
    next = ofs + size;
    return true;
}

// The tag's axes become the columns of the transform, mirrored in y as the
// positions are.
void readtag(frametag &t, const uchar *p, bool named)
{
    if(named && p[0]) t.name = readname(p);
    vec3 o = readvec(p + 64), x = readvec(p + 76), y = readvec(p + 88), z = readvec(p + 100);
    o.y = -o.y;
    x.y = -x.y;
    z.y = -z.y;
    y.x = -y.x;
    y.z = -y.z;
    t.transform = affinematrix(vec4(x.x, y.x, z.x, o.x), vec4(x.y, y.y, z.y, o.y), vec4(x.z, y.z, z.z, o.z));
}
}

bool readmd3data(vertmodel::vertmeshgroup &g, const char *filename, const uchar *data, size_t len)
{
    if(len < HEADERSIZE || memcmp(data, "IDP3", 4) || readint(data + 4) != VERSION)
    {
        consoleinfo("md3: corrupted header");
        return false;
    }
    int frames = readint(data + 76), numtags = readint(data + 80), numsurfaces = readint(data + 84);
    int64_t ofstags = readint(data + 96), ofssurfaces = readint(data + 100);
    bool ok = frames > 0 && frames <= MAXFRAMES && numsurfaces >= 0 && numtags >= 0 &&
              inside(ofstags, int64_t(frames) * numtags, TAGSIZE, len) &&
              inside(ofssurfaces, numsurfaces, SURFACESIZE, len);
    if(ok)
    {
        g.name = dupstring(filename);
        g.frames = frames;
        int64_t ofs = ofssurfaces;
        for(int i = 0; i < numsurfaces && ok; i++) ok = readsurface(g, data, len, ofs, ofs);
    }
    if(ok && numtags)
    {
        g.tagcount = numtags;
        g.tags.setsize(frames * numtags);
        for(int i = 0; i < g.tags.count; i++) readtag(g.tags[i], data + ofstags + TAGSIZE * int64_t(i), i < numtags);
    }
    if(!ok)
    {
        consoleinfo("md3: corrupted file %s", filename);
        return false;
    }
    return g.checkbuffersize();
}

animmodel::meshgroup *md3::readmeshes(const char *filename, va_list)
{
    size_t len = 0;
    uchar *data = reinterpret_cast<uchar *>(readwholefile(filename, &len));
    if(!data) return nullptr;
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    bool ok = readmd3data(*g, filename, data, len);
    free(data);
    if(ok) return g;
    delete g;
    return nullptr;
}

model *newmd3model(const char *name) { return new md3(name); }
