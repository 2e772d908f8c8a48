// Weight sets and skinning on the processor: the order the readers sort
// sets in, the slots of sets that blend, their blended transforms, and the
// skinned vertices of a pose, written once per mesh group and pose.
#include "engine/model/animmodelimpl.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "engine/render/render.h"
#include "engine/shader/shader.h"

#include <cstring>

bool weightsetorder(const weightset &a, const weightset &b)
{
    for(int k = 0; k < MAXBONEWEIGHTS; k++)
    {
        if(!a.weights[k]) return false;
        if(!b.weights[k]) return true;
    }
    return false;
}

void assignblendslots(skelmodel::skelmeshgroup *g)
{
    const skeleton *s = g->skel;
    g->maxweights = 1;
    g->numblendslots = 0;
    for(weightset &w : g->blends)
        w.animslot = w.weights[1] ? s->numskinbones + g->numblendslots++ : -1;
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        for(int i = 0; i < m->numverts; i++)
        {
            const weightset &w = g->blends[m->verts[i].blend];
            m->verts[i].interpindex = w.weights[1] ? w.animslot : w.slots[0];
        }
    }
}

namespace
{
template<class T> T *&blendarray(blendcache &c);
template<> dualquaternion *&blendarray<dualquaternion>(blendcache &c) { return c.dualquats; }
template<> affinematrix *&blendarray<affinematrix>(blendcache &c) { return c.matrices; }
template<class T> T *bonearray(bonecache &c);
template<> dualquaternion *bonearray<dualquaternion>(bonecache &c) { return c.dualquats; }
template<> affinematrix *bonearray<affinematrix>(bonecache &c) { return c.matrices; }

// Matrices are blended as they are.
void normaliseblends(dualquaternion *d, int n)
{
    for(int i = 0; i < n; i++) d[i].normalize();
}
void normaliseblends(affinematrix *, int) {}

template<class T> void blendsets(skelmodel::skelmeshgroup *g, bonecache &b, blendcache &e, bool normalise)
{
    T *&out = blendarray<T>(e);
    if(!out) out = new T[std::max(g->numblendslots, 1)];
    if(modelstate.lastsdata == out || modelstate.lastbdata == out) modelstate.lastsdata = modelstate.lastbdata = nullptr;
    e.version = nextuniformversion();
    e.dirty = true;
    const T *bones = bonearray<T>(b);
    int base = g->skel->numskinbones;
    for(const weightset &s : g->blends)
    {
        if(s.animslot < 0) break;
        T &d = out[s.animslot - base];
        d = bones[s.slots[0]] * s.weights[0];
        d.addweighted(bones[s.slots[1]], s.weights[1]);
        if(!s.weights[2]) continue;
        d.addweighted(bones[s.slots[2]], s.weights[2]);
        if(s.weights[3]) d.addweighted(bones[s.slots[3]], s.weights[3]);
    }
    if(normalise) normaliseblends(out, g->numblendslots);
}


vec3 turnnormal(const dualquaternion &d, const vec3 &n) { return d.transformnormal(n); }
vec3 turnnormal(const affinematrix &m, const vec3 &n) { return m.transformnormal(n); }

template<class T>
void skinmesh(skelmodel::skelmeshgroup *g, skelmodel::skelmesh *m, bonecache &b, blendcache *e, uchar *dst)
{
    const T *bones = bonearray<T>(b), *blends = e ? blendarray<T>(*e) : nullptr;
    int base = g->skel->numskinbones, size = g->vertexsize;
    bool normals = size >= VERTSIZENORMAL, tangents = size >= VERTSIZETANGENT && m->tangents;
    uchar *out = dst + size_t(m->voffset) * size;
    for(int i = 0; i < m->numverts; i++, out += size)
    {
        const skelvertex &v = m->verts[i];
        int k = v.interpindex;
        const T &x = k < base ? bones[k] : blends[k - base];
        vec3 p = x.transformpoint(v.pos);
        memcpy(out, &p, sizeof(p));
        if(!normals) continue;
        vec3 n = turnnormal(x, v.norm);
        memcpy(out + 20, &n, sizeof(n));
        if(!tangents) continue;
        vec3 t = turnnormal(x, m->tangents[i].xyz());
        memcpy(out + 32, &t, sizeof(t));
    }
}
}

void blendweightsets(skelmodel::skelmeshgroup *g, bonecache &b, blendcache &e, bool normalise)
{
    if(g->skel->matrixskinning) blendsets<affinematrix>(g, b, e, normalise);
    else blendsets<dualquaternion>(g, b, e, normalise);
}

void skinvertices(skelmodel::skelmeshgroup *g, skelmodel::skelmesh *m, bonecache &b, blendcache *e, uchar *dst)
{
    if(g->skel->matrixskinning) skinmesh<affinematrix>(g, m, b, e, dst);
    else skinmesh<dualquaternion>(g, m, b, e, dst);
}

void setupskinlayout(skelmodel::skelmeshgroup *g, int vertexsize)
{
    assignblendslots(g);
    g->vertexsize = vertexsize;
    g->vertexcount = 0;
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        m->voffset = g->vertexcount;
        g->vertexcount += m->numverts;
    }
    freeskincaches(g);
}

namespace
{
// What skinning leaves alone: texture coordinates and the tangents' sign,
// written once into a new block.
void writestatic(skelmodel::skelmeshgroup *g, uchar *dst)
{
    int size = g->vertexsize;
    memset(dst, 0, size_t(size) * g->vertexcount);
    for(animmodel::mesh *am : g->meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        uchar *out = dst + size_t(m->voffset) * size;
        for(int i = 0; i < m->numverts; i++, out += size)
        {
            const float uv[2] = { m->verts[i].u, m->verts[i].v };
            memcpy(out + 12, uv, sizeof(uv));
            if(size >= VERTSIZETANGENT && m->tangents) memcpy(out + 44, &m->tangents[i].w, sizeof(float));
        }
    }
}

void copykey(animcache &to, const animcache &from)
{
    to = from;
    to.millis = gamemillis;
}
}

vertexcache &skinpose(skelmodel::skelmeshgroup *g, int index)
{
    bonecache &b = g->skel->bonecaches[index];
    blendcache *e = nullptr;
    if(g->numblendslots)
    {
        e = &findblendcache(g, b, index);
        e->millis = gamemillis;
        if(e->owner != index)
        {
            e->owner = index;
            copykey(*e, b);
            blendweightsets(g, b, *e, true);
        }
    }
    vertexcache &c = findvertexcache(g, b, index);
    c.millis = gamemillis;
    // With buffer objects every pose is built in the group's one block and
    // sent to the entry's buffer; without them each entry keeps its own.
    bool vbo = glcaps.vertexbuffers;
    size_t bytes = size_t(g->vertexsize) * g->vertexcount;
    uchar *&block = vbo ? g->vertexdata : c.vdata;
    if(vbo && !c.vbuf) glGenBuffersARB_(1, &c.vbuf);
    if(!block)
    {
        block = new uchar[std::max(bytes, size_t(1))];
        writestatic(g, block);
    }
    if(c.owner != index)
    {
        c.owner = index;
        copykey(c, b);
        for(animmodel::mesh *am : g->meshes) skinvertices(g, static_cast<skelmodel::skelmesh *>(am), b, e, block);
        g->skinnings++;
        if(vbo)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, c.vbuf);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, bytes, block, GL_STREAM_DRAW_ARB);
            g->uploads++;
        }
    }
    return c;
}

void freeskincaches(skelmodel::skelmeshgroup *g, bool releasegl)
{
    for(blendcache &c : g->blendcaches)
    {
        delete[] c.dualquats;
        delete[] c.matrices;
        c = blendcache();
    }
    for(vertexcache &c : g->vertexcaches)
    {
        delete[] c.vdata;
        if(c.vbuf && releasegl) glDeleteBuffersARB_(1, &c.vbuf);
        c = vertexcache();
    }
    delete[] g->vertexdata;
    g->vertexdata = nullptr;
}
