// Reading smd mesh files: the nodes that give the skeleton its bones, the
// bind pose at time 0 of the skeleton section, and the triangles whose
// corners become vertices (shared within a material when all alike) and
// weight sets. Nodes and bind pose are held until the file is accepted, so
// a refused file leaves a skeleton shared by name as it was. Coordinates
// are mirrored in y; texture coordinates flip v; windings turn around.
#include "engine/model/smd.h"
#include "foundation/stream.h"

#include <cstdio>
#include <cstring>

namespace
{
enum { MATERIALBUCKETS = 64, VERTEXBUCKETS = 4096 };

// What one file has read so far.
struct meshreader
{
    smd::smdmeshgroup *group;
    skeleton *skel;
    growarray<smdnode> nodes;              // the bones to be, while the skeleton has none
    growarray<dualquaternion> bindposes;   // by bone, as the skeleton section left them
    growarray<uchar> posed;                // which of them the file set
    weightsettable weightsets;
    int totalverts = 0;

    int numbones() const { return skel->numbones > 0 ? skel->numbones : nodes.count; }
    int parent(int bone) const { return skel->numbones > 0 ? skel->bones[bone].parent : nodes[bone].parent; }
};

// The bind pose: bone lines at time 0, each following its parent's pose as
// it stands at that line.
void readbindpose(meshreader &r, stream *f, char *line)
{
    int numbones = r.numbones();
    while(r.bindposes.count < numbones)
    {
        int b = r.bindposes.count;
        r.bindposes.add(b < r.skel->numbones ? r.skel->bones[b].bindpose : dualquaternion());
        r.posed.add(0);
    }
    int time = -1;
    const char *c;
    while((c = smdline(f, line)) && !smdkeyword(c, "end"))
    {
        int bone;
        dualquaternion pose;
        if(sscanf(c, " time %d", &time) == 1) continue;
        if(time || !smdboneline(c, bone, pose) || bone < 0 || bone >= numbones) continue;
        int parent = r.parent(bone);
        r.bindposes[bone] = parent >= 0 ? multiply(r.bindposes[parent], pose) : pose;
        r.posed[bone] = 1;
    }
}

// A mesh of the section with what its triangles have given so far.
struct sectionmesh
{
    smd::smdmesh *mesh;
    growarray<skelvertex> verts;
    growarray<skeltriangle> tris;
};

uint floatkey(float f)
{
    // 0 and -0 are alike.
    uint u = 0;
    if(f != 0) memcpy(&u, &f, sizeof(u));
    return u;
}

// The vertices of a section by mesh and every value: a vertex alike in all
// of them to one of its mesh is that one.
struct vertextable
{
    struct entry
    {
        int mesh, vert, next;
    };
    int heads[VERTEXBUCKETS];
    growarray<entry> entries;

    vertextable() { memset(heads, -1, sizeof(heads)); }

    static uint hash(int mesh, const skelvertex &v)
    {
        const float values[8] = { v.pos.x, v.pos.y, v.pos.z, v.norm.x, v.norm.y, v.norm.z, v.u, v.v };
        uint h = uint(mesh) * 31 + uint(v.blend);
        for(float f : values) h = h * 31 + floatkey(f);
        return (h + (h >> 12)) & (VERTEXBUCKETS - 1);
    }
    static bool alike(const skelvertex &a, const skelvertex &b)
    {
        return a.pos == b.pos && a.norm == b.norm && a.u == b.u && a.v == b.v && a.blend == b.blend;
    }
    // The index of the vertex in its mesh, appending it when new; -1 when
    // the group would hold more vertices than it can index.
    int find(growarray<sectionmesh *> &meshes, int mesh, const skelvertex &v, int &totalverts)
    {
        int &head = heads[hash(mesh, v)];
        for(int i = head; i >= 0; i = entries[i].next)
            if(entries[i].mesh == mesh && alike(meshes[mesh]->verts[entries[i].vert], v)) return entries[i].vert;
        if(++totalverts > SKELMAXVERTS) return -1;
        entries.add({ mesh, meshes[mesh]->verts.count, head });
        head = entries.count - 1;
        meshes[mesh]->verts.add(v);
        return meshes[mesh]->verts.count - 1;
    }
};

enum { NOTCORNER = -2, REFUSED = -1 };

// BONE PX PY PZ NX NY NZ U V [LINKS BONE WEIGHT ...]: the corner's vertex
// in the mesh; NOTCORNER for a line of fewer numbers, REFUSED for a bone the
// skeleton lacks or a vertex too many.
int readcorner(meshreader &r, growarray<sectionmesh *> &meshes, vertextable &table, int mesh, const char *c)
{
    skelvertex v;
    int bone, numlinks = 0, used = 0;
    int n = sscanf(c, " %d %f %f %f %f %f %f %f %f %d%n", &bone, &v.pos.x, &v.pos.y, &v.pos.z, &v.norm.x, &v.norm.y,
                   &v.norm.z, &v.u, &v.v, &numlinks, &used);
    if(n < 9) return NOTCORNER;
    // Weight sets keep bones in 8 bits.
    int maxbone = std::min(r.numbones(), int(SMDMAXNODES));
    if(bone < 0 || bone >= maxbone) return REFUSED;
    v.pos.y = -v.pos.y;
    v.norm.y = -v.norm.y;
    v.v = 1 - v.v;
    // Links to other bones are weights of their own; what the links leave
    // of 1 goes to the corner's bone with its own links.
    weightset w;
    int held = 0;
    float total = 0, share = 0;
    c += n >= 10 ? used : 0;
    for(int k = 0; n >= 10 && k < numlinks; k++)
    {
        int link, len = 0;
        float weight;
        if(sscanf(c, " %d %f%n", &link, &weight, &len) < 2) break;
        c += len;
        if(link < 0 || link >= maxbone) return REFUSED;
        total += weight;
        if(link == bone) share += weight;
        else addboneweight(w, held, link, weight);
    }
    if(total < 1) share += 1 - total;
    addboneweight(w, held, bone, share);
    int size = finishweightset(w, held);
    smd::smdmesh *m = meshes[mesh]->mesh;
    m->maxweights = std::max(m->maxweights, size);
    v.blend = r.weightsets.find(*r.group, w, size);
    return table.find(meshes, mesh, v, r.totalverts);
}

// The meshes of the section that got triangles take their vertices and
// triangles; the others leave the group.
void finishsection(smd::smdmeshgroup *g, growarray<sectionmesh *> &meshes, bool keep)
{
    for(sectionmesh *s : meshes)
    {
        smd::smdmesh *m = s->mesh;
        if(keep && s->tris.count)
        {
            m->numverts = s->verts.count;
            m->verts = new skelvertex[m->numverts];
            for(int i = 0; i < m->numverts; i++) m->verts[i] = s->verts[i];
            m->numtris = s->tris.count;
            m->tris = new skeltriangle[m->numtris];
            for(int i = 0; i < m->numtris; i++) m->tris[i] = s->tris[i];
        }
        else if(keep)
        {
            for(int i = 0; i < g->meshes.count; i++)
                if(g->meshes[i] == m)
                {
                    g->meshes.remove(i);
                    break;
                }
            delete m;
        }
        delete s;
    }
}

// MATERIAL, then three corners, until "end"; false when refused.
bool readtriangles(meshreader &r, stream *f, char *line)
{
    chaintable<const char *, int> materials(MATERIALBUCKETS);
    growarray<sectionmesh *> meshes;
    vertextable table;
    bool ok = true;
    const char *c;
    while(ok && (c = smdline(f, line)) && !smdkeyword(c, "end"))
    {
        char material[SMDNAMESIZE + 1];
        smdname(c, material);
        int mesh = materials.find(static_cast<const char *>(material), -1);
        if(mesh < 0)
        {
            auto *m = new smd::smdmesh;
            m->group = r.group;
            m->name = dupstring(material);
            r.group->meshes.add(m);
            mesh = meshes.count;
            meshes.add(new sectionmesh{ m, {}, {} });
            materials.access(m->name, mesh);
        }
        int corners[3], got = 0;
        while(ok && got < 3 && (c = smdline(f, line)))
        {
            int index = readcorner(r, meshes, table, mesh, c);
            ok = index != REFUSED;
            if(index >= 0) corners[got++] = index;
        }
        if(got < 3) break;
        meshes[mesh]->tris.add({ { ushort(corners[2]), ushort(corners[1]), ushort(corners[0]) } });
    }
    finishsection(r.group, meshes, ok);
    return ok;
}
}

bool readsmd(smd::smdmeshgroup *g, stream *f)
{
    meshreader r{ g, g->skel };
    skeleton *s = g->skel;
    char line[SMDLINESIZE];
    bool ok = true;
    const char *c;
    while(ok && (c = smdline(f, line)))
    {
        int version;
        if(sscanf(c, " version %d", &version) == 1) ok = version == 1;
        else if(smdkeyword(c, "nodes"))
        {
            if(r.numbones() > 0) skipsmdsection(f, line);
            else ok = readsmdnodes(f, line, r.nodes);
        }
        else if(smdkeyword(c, "triangles")) ok = readtriangles(r, f, line);
        else if(smdkeyword(c, "skeleton"))
        {
            if(s->shares >= 2) skipsmdsection(f, line);
            else readbindpose(r, f, line);
        }
        else if(smdkeyword(c, "vertexanimation")) skipsmdsection(f, line);
    }
    if(!ok || r.numbones() < 1) return false;

    if(s->numbones <= 0)
    {
        s->allocbones(r.nodes.count);
        for(int i = 0; i < s->numbones; i++)
        {
            s->bones[i].name = dupstring(r.nodes[i].name);
            s->bones[i].parent = r.nodes[i].parent;
        }
        linkbonechildren(s);
    }
    for(int i = 0; i < r.posed.count; i++)
    {
        if(!r.posed[i]) continue;
        s->bones[i].bindpose = r.bindposes[i];
        s->bones[i].invbindpose = r.bindposes[i];
        s->bones[i].invbindpose.invert();
    }
    sortweightsets(*g);
    return true;
}

bool readsmd(smd::smdmeshgroup *g, const char *filename)
{
    stream *f = openstream(filename, "r");
    if(!f) return false;
    bool ok = readsmd(g, f);
    delete f;
    return ok;
}

smd::smdmeshgroup *newsmdmeshgroup(const char *filename, const char *skelname)
{
    auto *g = new smd::smdmeshgroup;
    shareskeleton(g, skelname);
    g->name = dupstring(filename);
    if(readsmd(g, filename)) return g;
    delete g;
    return nullptr;
}

animmodel::meshgroup *smd::readmeshes(const char *filename, va_list args)
{
    const char *skelname = va_arg(args, const char *);
    return newsmdmeshgroup(filename, skelname);
}
