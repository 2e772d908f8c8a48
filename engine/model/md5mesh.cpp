// Reading md5 mesh files: the header lines, the joints that give the
// skeleton its bones and bind pose, and the mesh blocks whose weights become
// vertex positions, weight sets and normals. Coordinates are mirrored in y
// as they are read: positions negate y, orientations negate x and z.
#include "engine/model/md5.h"
#include "engine/model/modelimpl.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
enum { LINESIZE = 512, JOINTNAMESIZE = 259 };

struct md5joint
{
    vec3 pos;
    quaternion orient;
    int parent = -1;
    char *name = nullptr;        // owned until the bone takes it
};

// What one file has read so far.
struct meshreader
{
    md5::md5meshgroup *group;
    const char *filename;
    stream::offset filesize;     // -1 when the stream cannot tell
    growarray<md5joint> joints;
    int totalverts = 0;          // of the meshes kept

    ~meshreader()
    {
        for(md5joint &j : joints) free(j.name);
    }
};

// Whether a count could be met by the file: every counted item takes a line.
bool countfits(const meshreader &r, int count) { return r.filesize < 0 || count <= r.filesize; }

// The line's first character ends a section or a block.
bool endofblock(const char *line) { return line[0] == '}'; }

// Reads the joints section: a line counts when its seven numbers parse.
void readjoints(meshreader &r, stream *f, char *line)
{
    while(f->readline(line, LINESIZE) && !endofblock(line))
    {
        char *c = line;
        while(*c && isspace(uchar(*c))) c++;
        char name[JOINTNAMESIZE + 1];
        int len = 0;
        bool quoted = *c == '"';
        if(quoted) c++;
        while(*c && (quoted ? *c != '"' : !isspace(uchar(*c)) && *c != '"') && len < JOINTNAMESIZE) name[len++] = *c++;
        name[len] = '\0';
        // The character that ends the name goes; a cut name leaves its rest.
        if(*c && (quoted ? *c == '"' : isspace(uchar(*c)) || *c == '"')) c++;
        int parent;
        md5joint j;
        if(sscanf(c, " %d ( %f %f %f ) ( %f %f %f )", &parent, &j.pos.x, &j.pos.y, &j.pos.z, &j.orient.x,
                  &j.orient.y, &j.orient.z) != 7)
            continue;
        j.pos.y = -j.pos.y;
        j.orient.x = -j.orient.x;
        j.orient.z = -j.orient.z;
        // The bones take names and parents only once the file is accepted:
        // a refused file leaves a shared skeleton as it was.
        j.parent = parent;
        j.name = dupstring(name);
        j.orient.w = md5quatw(j.orient.x, j.orient.y, j.orient.z);
        r.joints.add(j);
    }
}

// A count line of a mesh block: the new count (0 for none) and fresh arrays.
template<class T> void setcount(int n, int &count, T *&items, growarray<uchar> &given)
{
    delete[] items;
    items = nullptr;
    count = std::max(n, 0);
    given.setsize(0);
    if(!count) return;
    items = new T[count];
    for(int i = 0; i < count; i++) given.add(0);
}

// What a block gave by lines: vertices, triangles and weights.
struct blockgiven
{
    growarray<uchar> verts, tris, weights;
};

// False when the block counts more than the file could hold.
bool readmeshblock(meshreader &r, md5::md5mesh *m, stream *f, char *line, blockgiven &given)
{
    while(f->readline(line, LINESIZE) && !endofblock(line))
    {
        int index, count;
        if(const char *names = strstr(line, "// meshes:"))
        {
            const char *start = strchr(names, ':') + 1;
            if(*start == ' ') start++;
            size_t len = strlen(start);
            while(len && isspace(uchar(start[len - 1]))) len--;
            free(m->name);
            m->name = dupstring(start, len);
        }
        else if(strstr(line, "shader"))
        {
            char *first = strchr(line, '"'), *last = first ? strchr(first + 1, '"') : nullptr;
            if(!last) continue;
            *last = '\0';
            md5 *loading = md5::loading;
            if(!loading || !loading->parts.count) continue;
            animmodel::part *p = loading->parts.last();
            while(p->skins.count < r.group->meshes.count) p->skins.add(skin(p));
            textbuf path;
            copytext(path, joinpath(md5::dir, first + 1));
            p->skins.last().tex = texturebyname(path, 0, true, false);
        }
        else if(sscanf(line, " numverts %d", &count) == 1)
        {
            if(!countfits(r, count)) return false;
            int n = std::max(count, 0);
            delete[] m->verts;
            m->verts = n ? new skelvertex[n] : nullptr;
            setcount(n, m->numverts, m->vertinfo, given.verts);
        }
        else if(sscanf(line, " numtris %d", &count) == 1)
        {
            if(!countfits(r, count)) return false;
            setcount(count, m->numtris, m->tris, given.tris);
        }
        else if(sscanf(line, " numweights %d", &count) == 1)
        {
            if(!countfits(r, count)) return false;
            setcount(count, m->numweights, m->weights, given.weights);
        }
        else
        {
            md5vert v;
            skeltriangle t;
            md5weight w;
            if(sscanf(line, " vert %d ( %f %f ) %hu %hu", &index, &v.u, &v.v, &v.start, &v.count) == 5)
            {
                if(index < 0 || index >= m->numverts) continue;
                m->vertinfo[index] = v;
                given.verts[index] = 1;
            }
            else if(sscanf(line, " tri %d %hu %hu %hu", &index, &t.vert[0], &t.vert[1], &t.vert[2]) == 4)
            {
                if(index < 0 || index >= m->numtris) continue;
                m->tris[index] = t;
                given.tris[index] = 1;
            }
            else if(sscanf(line, " weight %d %d %f ( %f %f %f ) ", &index, &w.joint, &w.bias, &w.pos.x, &w.pos.y,
                           &w.pos.z) == 6)
            {
                w.pos.y = -w.pos.y;
                if(index < 0 || index >= m->numweights) continue;
                m->weights[index] = w;
                given.weights[index] = 1;
            }
        }
    }
    return true;
}

bool allgiven(const growarray<uchar> &given)
{
    for(uchar g : given)
        if(!g) return false;
    return true;
}

// Whether everything the mesh's vertices and triangles name is there: every
// counted record given, weight ranges inside the weights, joints among the
// joints read and within a weight set's bone range, corners among the
// vertices.
bool meshconsistent(const meshreader &r, const md5::md5mesh &m, const blockgiven &given)
{
    if(!allgiven(given.verts) || !allgiven(given.tris) || !allgiven(given.weights)) return false;
    for(int i = 0; i < m.numverts; i++)
        if(int(m.vertinfo[i].start) + m.vertinfo[i].count > m.numweights) return false;
    for(int i = 0; i < m.numweights; i++)
        if(m.weights[i].joint < 0 || m.weights[i].joint >= r.joints.count || m.weights[i].joint > 255) return false;
    for(int i = 0; i < m.numtris; i++)
        for(ushort v : m.tris[i].vert)
            if(v >= m.numverts) return false;
    return true;
}

// Up to four weights, the largest first (equal ones in file order), each
// above 0.001, normalised to a sum of 1; the number of leading non-zero
// weights (at least 1).
int buildweightset(const md5::md5mesh &m, const md5vert &v, weightset &w)
{
    int held = 0;
    for(int k = 0; k < v.count; k++)
    {
        const md5weight &src = m.weights[v.start + k];
        addboneweight(w, held, src.joint, src.bias);
    }
    return finishweightset(w, held);
}

void buildvertices(meshreader &r, md5::md5mesh &m, weightsettable &table)
{
    for(int i = 0; i < m.numverts; i++)
    {
        const md5vert &v = m.vertinfo[i];
        skelvertex &out = m.verts[i];
        out.pos = vec3(0, 0, 0);
        for(int k = 0; k < v.count; k++)
        {
            const md5weight &w = m.weights[v.start + k];
            const md5joint &j = r.joints[w.joint];
            out.pos += (j.orient.rotate(w.pos) + j.pos) * w.bias;
        }
        out.u = v.u;
        out.v = v.v;
        weightset set;
        int size = buildweightset(m, v, set);
        m.maxweights = std::max(m.maxweights, size);
        out.blend = table.find(*r.group, set, size);
    }
}
}

float md5quatw(float x, float y, float z)
{
    float t = 1 - x * x - y * y - z * z;
    return t < 0 ? 0.0f : -sqrtf(t);
}

md5::md5mesh::~md5mesh()
{
    delete[] weights;
    delete[] vertinfo;
}

bool readmd5mesh(md5::md5meshgroup *g, stream *f, const char *filename, double smooth)
{
    meshreader r{ g, filename, f->length(), {}, 0 };
    skeleton *s = g->skel;
    char line[LINESIZE];
    growarray<blockgiven *> given;
    bool ok = true;
    while(ok && f->readline(line, LINESIZE))
    {
        int n;
        if(sscanf(line, " MD5Version %d", &n) == 1) ok = n == 10;
        else if(sscanf(line, " numJoints %d", &n) == 1)
        {
            ok = n >= 1 && n <= MD5MAXBONES && countfits(r, n);
            if(ok && s->numbones <= 0) s->allocbones(n);
        }
        else if(sscanf(line, " numMeshes %d", &n) == 1) ok = n >= 1;
        else if(strstr(line, "joints {"))
        {
            readjoints(r, f, line);
            ok = r.joints.count == s->numbones;
        }
        else if(strstr(line, "mesh {"))
        {
            auto *m = new md5::md5mesh;
            m->group = g;
            g->meshes.add(m);
            auto *b = new blockgiven;
            ok = readmeshblock(r, m, f, line, *b);
            if(ok && (!m->numtris || !m->numverts))
            {
                consoleinfo("empty mesh in %s", filename);
                g->meshes.pop();
                delete m;
                delete b;
                continue;
            }
            given.add(b);
            r.totalverts += m->numverts;
            ok = ok && r.totalverts <= MD5MAXVERTS;
        }
    }
    // Every mesh must hold together before anything is built from it.
    for(int i = 0; ok && i < g->meshes.count && i < given.count; i++)
        ok = meshconsistent(r, *static_cast<md5::md5mesh *>(g->meshes[i]), *given[i]);
    // A skeleton needs a bone, and posing walks up the parents: each comes
    // before its bone.
    ok = ok && s->numbones >= 1;
    for(int i = 0; ok && i < r.joints.count; i++) ok = r.joints[i].parent >= -1 && r.joints[i].parent < i;
    for(blockgiven *b : given) delete b;
    if(!ok) return false;
    for(int i = 0; i < r.joints.count; i++)
    {
        skelbone &b = s->bones[i];
        if(!b.name) std::swap(b.name, r.joints[i].name);
        b.parent = r.joints[i].parent;
    }

    if(s->shares < 2)
    {
        linkbonechildren(s);
        for(int i = 0; i < r.joints.count; i++)
        {
            s->bones[i].bindpose = dualquaternion(r.joints[i].orient, r.joints[i].pos);
            s->bones[i].invbindpose = s->bones[i].bindpose;
            s->bones[i].invbindpose.invert();
        }
    }
    weightsettable table;
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<md5::md5mesh *>(am);
        buildvertices(r, *m, table);
        buildnormals(*m, smooth);
        delete[] m->weights;
        m->weights = nullptr;
        delete[] m->vertinfo;
        m->vertinfo = nullptr;
    }
    sortweightsets(*g);
    return true;
}

bool readmd5mesh(md5::md5meshgroup *g, const char *filename, double smooth)
{
    stream *f = openstream(filename, "r");
    if(!f) return false;
    bool ok = readmd5mesh(g, f, filename, smooth);
    delete f;
    return ok;
}

md5::md5meshgroup *newmd5meshgroup(const char *filename, const char *skelname, double smooth)
{
    auto *g = new md5::md5meshgroup;
    shareskeleton(g, skelname);
    g->name = dupstring(filename);
    if(readmd5mesh(g, filename, smooth)) return g;
    delete g;
    return nullptr;
}

animmodel::meshgroup *md5::readmeshes(const char *filename, va_list args)
{
    const char *skelname = va_arg(args, const char *);
    double smooth = va_arg(args, double);
    return newmd5meshgroup(filename, skelname, smooth);
}
