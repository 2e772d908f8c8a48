// The MD2 format: one mesh whose vertices are stored per frame as three
// bytes scaled and moved by the frame, with an index into a fixed table of
// normals; the mesh itself is built from the file's GL command list of
// strips and fans. An md2 model animates by a built-in table of frame
// ranges, so it needs no configuration script.
//
// Header, 68 bytes of int32 (little-endian): "IDP2", version 8, skin width
// and height, frame size, skins, vertices per frame, texture coordinates,
// triangles, GL command words, frames, then the offsets of the skin names,
// texture coordinates, triangles, first frame, GL commands and the end.
// Frame: scale (3 floats), translate (3 floats), name (16 bytes), then per
// vertex x, y, z and a normal index, one byte each.
// GL commands: a count (0 ends the list, above 0 a strip, below 0 a fan of
// that many vertices), then per vertex s, t (floats) and a vertex index.
//
// The file comes from anywhere: the counts and offsets are checked against
// the bytes there, and every index against what it indexes.
#include "engine/model/modelimpl.h"
#include "engine/model/vertmodel.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <cstring>

namespace
{
enum
{
    HEADERSIZE = 68, FRAMEHEADSIZE = 40, CMDVERTWORDS = 3, VERSION = 8, NUMNORMALS = 162,
    MAXFRAMES = 65536,
    // Frames x vertices the program will hold for one file (about 100 MB).
    MAXFRAMEVERTS = 1 << 22
};

// The format's table of vertex normals, in the order its indices use.
const float normaltable[NUMNORMALS][3] = {
    { -0.525731f, 0.000000f, 0.850651f }, { -0.442863f, 0.238856f, 0.864188f }, { -0.295242f, 0.000000f, 0.955423f },
    { -0.309017f, 0.500000f, 0.809017f }, { -0.162460f, 0.262866f, 0.951056f }, { 0.000000f, 0.000000f, 1.000000f },
    { 0.000000f, 0.850651f, 0.525731f }, { -0.147621f, 0.716567f, 0.681718f }, { 0.147621f, 0.716567f, 0.681718f },
    { 0.000000f, 0.525731f, 0.850651f }, { 0.309017f, 0.500000f, 0.809017f }, { 0.525731f, 0.000000f, 0.850651f },
    { 0.295242f, 0.000000f, 0.955423f }, { 0.442863f, 0.238856f, 0.864188f }, { 0.162460f, 0.262866f, 0.951056f },
    { -0.681718f, 0.147621f, 0.716567f }, { -0.809017f, 0.309017f, 0.500000f }, { -0.587785f, 0.425325f, 0.688191f },
    { -0.850651f, 0.525731f, 0.000000f }, { -0.864188f, 0.442863f, 0.238856f }, { -0.716567f, 0.681718f, 0.147621f },
    { -0.688191f, 0.587785f, 0.425325f }, { -0.500000f, 0.809017f, 0.309017f }, { -0.238856f, 0.864188f, 0.442863f },
    { -0.425325f, 0.688191f, 0.587785f }, { -0.716567f, 0.681718f, -0.147621f }, { -0.500000f, 0.809017f, -0.309017f },
    { -0.525731f, 0.850651f, 0.000000f }, { 0.000000f, 0.850651f, -0.525731f }, { -0.238856f, 0.864188f, -0.442863f },
    { 0.000000f, 0.955423f, -0.295242f }, { -0.262866f, 0.951056f, -0.162460f }, { 0.000000f, 1.000000f, 0.000000f },
    { 0.000000f, 0.955423f, 0.295242f }, { -0.262866f, 0.951056f, 0.162460f }, { 0.238856f, 0.864188f, 0.442863f },
    { 0.262866f, 0.951056f, 0.162460f }, { 0.500000f, 0.809017f, 0.309017f }, { 0.238856f, 0.864188f, -0.442863f },
    { 0.262866f, 0.951056f, -0.162460f }, { 0.500000f, 0.809017f, -0.309017f }, { 0.850651f, 0.525731f, 0.000000f },
    { 0.716567f, 0.681718f, 0.147621f }, { 0.716567f, 0.681718f, -0.147621f }, { 0.525731f, 0.850651f, 0.000000f },
    { 0.425325f, 0.688191f, 0.587785f }, { 0.864188f, 0.442863f, 0.238856f }, { 0.688191f, 0.587785f, 0.425325f },
    { 0.809017f, 0.309017f, 0.500000f }, { 0.681718f, 0.147621f, 0.716567f }, { 0.587785f, 0.425325f, 0.688191f },
    { 0.955423f, 0.295242f, 0.000000f }, { 1.000000f, 0.000000f, 0.000000f }, { 0.951056f, 0.162460f, 0.262866f },
    { 0.850651f, -0.525731f, 0.000000f }, { 0.955423f, -0.295242f, 0.000000f }, { 0.864188f, -0.442863f, 0.238856f },
    { 0.951056f, -0.162460f, 0.262866f }, { 0.809017f, -0.309017f, 0.500000f }, { 0.681718f, -0.147621f, 0.716567f },
    { 0.850651f, 0.000000f, 0.525731f }, { 0.864188f, 0.442863f, -0.238856f }, { 0.809017f, 0.309017f, -0.500000f },
    { 0.951056f, 0.162460f, -0.262866f }, { 0.525731f, 0.000000f, -0.850651f }, { 0.681718f, 0.147621f, -0.716567f },
    { 0.681718f, -0.147621f, -0.716567f }, { 0.850651f, 0.000000f, -0.525731f }, { 0.809017f, -0.309017f, -0.500000f },
    { 0.864188f, -0.442863f, -0.238856f }, { 0.951056f, -0.162460f, -0.262866f }, { 0.147621f, 0.716567f, -0.681718f },
    { 0.309017f, 0.500000f, -0.809017f }, { 0.425325f, 0.688191f, -0.587785f }, { 0.442863f, 0.238856f, -0.864188f },
    { 0.587785f, 0.425325f, -0.688191f }, { 0.688191f, 0.587785f, -0.425325f }, { -0.147621f, 0.716567f, -0.681718f },
    { -0.309017f, 0.500000f, -0.809017f }, { 0.000000f, 0.525731f, -0.850651f }, { -0.525731f, 0.000000f, -0.850651f },
    { -0.442863f, 0.238856f, -0.864188f }, { -0.295242f, 0.000000f, -0.955423f }, { -0.162460f, 0.262866f, -0.951056f },
    { 0.000000f, 0.000000f, -1.000000f }, { 0.295242f, 0.000000f, -0.955423f }, { 0.162460f, 0.262866f, -0.951056f },
    { -0.442863f, -0.238856f, -0.864188f }, { -0.309017f, -0.500000f, -0.809017f }, { -0.162460f, -0.262866f, -0.951056f },
    { 0.000000f, -0.850651f, -0.525731f }, { -0.147621f, -0.716567f, -0.681718f }, { 0.147621f, -0.716567f, -0.681718f },
    { 0.000000f, -0.525731f, -0.850651f }, { 0.309017f, -0.500000f, -0.809017f }, { 0.442863f, -0.238856f, -0.864188f },
    { 0.162460f, -0.262866f, -0.951056f }, { 0.238856f, -0.864188f, -0.442863f }, { 0.500000f, -0.809017f, -0.309017f },
    { 0.425325f, -0.688191f, -0.587785f }, { 0.716567f, -0.681718f, -0.147621f }, { 0.688191f, -0.587785f, -0.425325f },
    { 0.587785f, -0.425325f, -0.688191f }, { 0.000000f, -0.955423f, -0.295242f }, { 0.000000f, -1.000000f, 0.000000f },
    { 0.262866f, -0.951056f, -0.162460f }, { 0.000000f, -0.850651f, 0.525731f }, { 0.000000f, -0.955423f, 0.295242f },
    { 0.238856f, -0.864188f, 0.442863f }, { 0.262866f, -0.951056f, 0.162460f }, { 0.500000f, -0.809017f, 0.309017f },
    { 0.716567f, -0.681718f, 0.147621f }, { 0.525731f, -0.850651f, 0.000000f }, { -0.238856f, -0.864188f, -0.442863f },
    { -0.500000f, -0.809017f, -0.309017f }, { -0.262866f, -0.951056f, -0.162460f }, { -0.850651f, -0.525731f, 0.000000f },
    { -0.716567f, -0.681718f, -0.147621f }, { -0.716567f, -0.681718f, 0.147621f }, { -0.525731f, -0.850651f, 0.000000f },
    { -0.500000f, -0.809017f, 0.309017f }, { -0.238856f, -0.864188f, 0.442863f }, { -0.262866f, -0.951056f, 0.162460f },
    { -0.864188f, -0.442863f, 0.238856f }, { -0.809017f, -0.309017f, 0.500000f }, { -0.688191f, -0.587785f, 0.425325f },
    { -0.681718f, -0.147621f, 0.716567f }, { -0.442863f, -0.238856f, 0.864188f }, { -0.587785f, -0.425325f, 0.688191f },
    { -0.309017f, -0.500000f, 0.809017f }, { -0.147621f, -0.716567f, 0.681718f }, { -0.425325f, -0.688191f, 0.587785f },
    { -0.162460f, -0.262866f, 0.951056f }, { 0.442863f, -0.238856f, 0.864188f }, { 0.162460f, -0.262866f, 0.951056f },
    { 0.309017f, -0.500000f, 0.809017f }, { 0.147621f, -0.716567f, 0.681718f }, { 0.000000f, -0.525731f, 0.850651f },
    { 0.425325f, -0.688191f, 0.587785f }, { 0.587785f, -0.425325f, 0.688191f }, { 0.688191f, -0.587785f, 0.425325f },
    { -0.955423f, 0.295242f, 0.000000f }, { -0.951056f, 0.162460f, 0.262866f }, { -1.000000f, 0.000000f, 0.000000f },
    { -0.850651f, 0.000000f, 0.525731f }, { -0.955423f, -0.295242f, 0.000000f }, { -0.951056f, -0.162460f, 0.262866f },
    { -0.864188f, 0.442863f, -0.238856f }, { -0.951056f, 0.162460f, -0.262866f }, { -0.809017f, 0.309017f, -0.500000f },
    { -0.864188f, -0.442863f, -0.238856f }, { -0.951056f, -0.162460f, -0.262866f }, { -0.809017f, -0.309017f, -0.500000f },
    { -0.681718f, 0.147621f, -0.716567f }, { -0.681718f, -0.147621f, -0.716567f }, { -0.850651f, 0.000000f, -0.525731f },
    { -0.688191f, 0.587785f, -0.425325f }, { -0.587785f, 0.425325f, -0.688191f }, { -0.425325f, 0.688191f, -0.587785f },
    { -0.425325f, -0.688191f, -0.587785f }, { -0.587785f, -0.425325f, -0.688191f }, { -0.688191f, -0.587785f, -0.425325f },
};

int32_t readint(const uchar *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
uint readword(const uchar *p) { return uint(readint(p)); }
float readfloat(const uchar *p)
{
    uint u = readword(p);
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}

// The frame ranges of the built-in animations: the sequence of each
// animation number (dead to gun shoot), and each sequence's first frame and
// frame count.
const uchar sequences[32] = { 5, 2, 8, 9, 9, 9, 9, 8, 8, 8, 8, 8, 8, 8, 6, 6,
                              6, 6, 6, 6, 6, 7, 11, 8, 9, 10, 14, 12, 13, 15, 17, 16 };
const uchar seqfirst[18] = { 178, 184, 190, 183, 189, 197, 46, 54, 0, 40, 162, 67, 95, 112, 72, 84, 7, 6 };
const uchar seqcount[18] = { 6, 6, 8, 1, 1, 1, 8, 4, 40, 6, 1, 1, 17, 11, 12, 11, 18, 1 };
enum { ANIMDEAD = 0, ANIMDYING = 1, ANIMSWIM = 24 };
}

vec3 md2normal(int index) { return vec3(normaltable[index][0], normaltable[index][1], normaltable[index][2]); }

bool readmd2data(vertmodel::vertmeshgroup &g, const char *filename, const uchar *data, size_t len)
{
    // Another format's file is left to the next format without a word.
    if(len < 8 || memcmp(data, "IDP2", 4) || readint(data + 4) != VERSION) return false;
    auto corrupted = [&]() {
        consoleinfo("md2: corrupted file %s", filename);
        return false;
    };
    if(len < HEADERSIZE) return corrupted();
    int framesize = readint(data + 16), numverts = readint(data + 24), numcmds = readint(data + 36);
    int frames = readint(data + 40);
    int64_t ofsframes = readint(data + 56), ofscmds = readint(data + 60);
    // Every frame's head and vertices lie inside the file, and the command
    // words too.
    int64_t framebytes = FRAMEHEADSIZE + 4 * int64_t(numverts);
    if(frames < 1 || frames > MAXFRAMES || numverts < 0 || framesize < framebytes || ofsframes < 0 ||
       ofsframes + int64_t(frames - 1) * framesize + framebytes > int64_t(len) || numcmds < 0 || ofscmds < 0 ||
       ofscmds + 4 * int64_t(numcmds) > int64_t(len))
        return corrupted();

    g.name = dupstring(filename);
    g.frames = frames;
    vertmodel::vertmesh *m = new vertmodel::vertmesh;
    m->group = &g;
    g.meshes.add(m);

    // The mesh's vertices are the distinct (s, t, file vertex) entries of
    // the commands; the list ends at its last word at the latest.
    vertexkeys keys;
    growarray<int> filevert;
    growarray<int> corners;
    const uchar *cmds = data + ofscmds;
    for(int i = 0; i < numcmds;)
    {
        int count = readint(cmds + 4 * int64_t(i++));
        if(!count) break;
        bool fan = count < 0;
        int64_t n = fan ? -int64_t(count) : count;
        if(n > (numcmds - i) / CMDVERTWORDS) return corrupted();
        corners.setsize(0);
        for(int k = 0; k < n; k++, i += CMDVERTWORDS)
        {
            const uchar *e = cmds + 4 * int64_t(i);
            uint index = readword(e + 8);
            if(index >= uint(numverts)) return corrupted();
            bool added = false;
            int v = keys.find(readword(e), readword(e + 4), index, added);
            if(added)
            {
                m->texcoords.add({ readfloat(e), readfloat(e + 4) });
                filevert.add(int(index));
            }
            corners.add(v);
        }
        for(int k = 0; k + 2 < n; k++)
        {
            meshtri &t = m->triangles.add();
            int a = fan ? corners[0] : corners[k], b = corners[k + 1], c = corners[k + 2];
            // Every other triangle of a strip turns the other way.
            if(!fan && k & 1) std::swap(b, c);
            t.vert[0] = ushort(a);
            t.vert[1] = ushort(b);
            t.vert[2] = ushort(c);
        }
    }
    m->vertexcount = filevert.count;
    m->trianglecount = m->triangles.count;
    if(int64_t(frames) * m->vertexcount > MAXFRAMEVERTS) return corrupted();
    m->vertices.setsize(frames * m->vertexcount);
    for(int f = 0; f < frames; f++)
    {
        const uchar *fr = data + ofsframes + int64_t(f) * framesize;
        vec3 scale(readfloat(fr), readfloat(fr + 4), readfloat(fr + 8));
        vec3 translate(readfloat(fr + 12), readfloat(fr + 16), readfloat(fr + 20));
        for(int j = 0; j < m->vertexcount; j++)
        {
            const uchar *v = fr + FRAMEHEADSIZE + 4 * filevert[j];
            if(v[3] >= NUMNORMALS) return corrupted();
            framevert &out = m->vertices[f * m->vertexcount + j];
            // The y axis is mirrored, for positions and normals alike.
            out.pos = vec3(v[0] * scale.x + translate.x, -(v[1] * scale.y + translate.y), v[2] * scale.z + translate.z);
            const float *e = normaltable[v[3]];
            out.norm = vec3(e[0], -e[1], e[2]);
        }
    }
    return g.checkbuffersize();
}

animmodel::meshgroup *md2::readmeshes(const char *filename, va_list)
{
    size_t len = 0;
    uchar *data = reinterpret_cast<uchar *>(readwholefile(filename, &len));
    if(!data) return nullptr;
    vertmodel::vertmeshgroup *g = new vertmodel::vertmeshgroup;
    bool ok = readmd2data(*g, filename, data, len);
    free(data);
    if(ok) return g;
    delete g;
    return nullptr;
}

// The one part from "tris.md2" here or in the parent folder; then the
// optional script, its own or else the parent's.
bool md2::load()
{
    if(loaded) return true;
    if(!adddefaultpart("tris.md2", 0, new md2part)) return false;
    loading = this;
    if(!runconfig("md2.cfg")) runconfig("md2.cfg", parentpath(name()));
    loading = nullptr;
    return finishload(true);
}

void md2::md2part::fallbackanim(animchoice &c, int anim, uint varseed, physbody *d)
{
    int a = anim & ANIM_INDEX;
    if(a >= int(sizeof(sequences)))
    {
        c.frame = 0;
        c.range = 1;
        return;
    }
    int q = sequences[a];
    if(a == ANIMDEAD || a == ANIMDYING) q -= int(varseed % 3);
    // Walking and swimming keep pace with the body's speed; without a body
    // (a map model, a preview) at the default pace.
    else if(((a >= 3 && a <= 6) || a == ANIMSWIM) && d && d->maxspeed > 0) c.speed = 5500.0f / d->maxspeed;
    c.frame = seqfirst[q];
    c.range = seqcount[q];
}

model *newmd2model(const char *name) { return new md2(name); }
