// Weight sets and skinning on the processor: the order the readers sort
// sets in, the slots of sets that blend, their blended transforms, and the
// skinned vertices of a pose, written once per mesh group and pose.
#include "engine/model/animmodelimpl.h"
#include "engine/model/skelmodel.h"
#include "engine/model/vertmodel.h"
#include "engine/platform/platform.h"
#include "engine/gl/gl.h"
#include "engine/shader/shader.h"

#include <cstring>

// Turns a pose's bone transforms into skinned vertices on the processor. Weight sets are sorted so
// that those with more weights come first, and the ones that blend get slots after the skinning
// bones. For a pose, blendpose mixes bone transforms into those slots, then skinpose runs each
// vertex through the single transform its interpindex names. Both keep results in caches tagged
// with the index of the bone cache they came from, and redo the work only when that tag differs.
bool weightsetorder(const weightset &a, const weightset &b)
{
    for(int k = 0; k < MAXBONEWEIGHTS; k++)
    {
        if(!a.weights[k]) return false;
        if(!b.weights[k]) return true;
    }
    return false;
}

// Needs the slots set by assignskinslots. With 20 skinning bones, the third set that has a second
// weight gets slot 22, while a set with one weight gets -1 and its vertices use the bone's slot
// directly.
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
// Matrices are blended as they are.
void normaliseblends(dualquaternion *d, int n)
{
    // A weighted sum of unit dual quaternions is generally not of unit length, so it is scaled
    // back here.
    for(int i = 0; i < n; i++) d[i].normalize();
}
void normaliseblends(affinematrix *, int) {}

template<class T> void blendsets(skelmodel::skelmeshgroup *g, bonecache &b, blendcache &e, bool normalise)
{
    T *&out = skelarray<T>(e);
    if(!out) out = new T[std::max(g->numblendslots, 1)];
    // The array is rewritten in place, so a remembered pointer equal to it would no longer show
    // that the contents are the same.
    if(modelstate.lastsdata == out || modelstate.lastbdata == out) modelstate.lastsdata = modelstate.lastbdata = nullptr;
    e.version = nextuniformversion();
    e.dirty = true;
    const T *bones = skelarray<T>(b);
    int base = g->skel->numskinbones;
    for(const weightset &s : g->blends)
    {
        // Relies on the sorted order: after the first set without a blend slot no later set has
        // one. Unsorted sets would leave slots unfilled.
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

// dst is the block of the whole group, and voffset counts vertices: 100 at a size of 32 starts at
// byte 3200. Bytes 12 to 19 of a vertex are left as they were. e may be null only if no vertex
// uses a blend slot.
template<class T>
void skinmesh(skelmodel::skelmeshgroup *g, skelmodel::skelmesh *m, bonecache &b, blendcache *e, uchar *dst)
{
    const T *bones = skelarray<T>(b), *blends = e ? skelarray<T>(*e) : nullptr;
    int base = g->skel->numskinbones, size = g->vertexsize;
    bool normals = size >= VERTSIZENORMAL, tangents = size >= VERTSIZETANGENT && m->tangents;
    uchar *out = dst + size_t(m->voffset) * size;
    for(int i = 0; i < m->numverts; i++, out += size)
    {
        const skelvertex &v = m->verts[i];
        int k = v.interpindex;
        // With a base of 20, index 7 reads bones[7] and index 22 reads blends[2].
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

// Takes its type from matrixskinning just as skinvertices does, so blends are read back from the
// array they were written to.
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
    // Must come first, as it would otherwise wipe the cache entry that genskelbuffers is given.
    freeskincaches(g);
    g->skel->gpuskinning = false;
    genskelbuffers(g, vertexsize >= VERTSIZENORMAL, vertexsize >= VERTSIZETANGENT, g->vertexcaches[0]);
}

namespace
{
void copykey(animcache &to, const animcache &from)
{
    to = from;
    to.millis = gamemillis;
}
}

// Null when no set blends. If the owner already matches, only the time is renewed.
blendcache *blendpose(skelmodel::skelmeshgroup *g, int index, bool normalise)
{
    if(!g->numblendslots) return nullptr;
    bonecache &b = g->skel->bonecaches[index];
    blendcache &e = findblendcache(g, b, index);
    e.millis = gamemillis;
    if(e.owner != index)
    {
        e.owner = index;
        copykey(e, b);
        blendweightsets(g, b, e, normalise);
    }
    return &e;
}

vertexcache &skinpose(skelmodel::skelmeshgroup *g, int index, blendcache **blend)
{
    bonecache &b = g->skel->bonecaches[index];
    vertexcache &c = findvertexcache(g, b, index);
    c.millis = gamemillis;
    // With buffer objects every pose is built in the group's one block and
    // sent to the entry's buffer; without them each entry keeps its own.
    bool vbo = glcaps.vertexbuffers;
    if(!(vbo ? c.vbuf : c.vdata != nullptr)) genskelbuffers(g, g->vnormals, g->vtangents, c);
    // Comes before skinning, which reads these transforms, and runs even when the vertices are
    // reused, so the caller still gets the blend.
    blendcache *e = blendpose(g, index, true);
    if(blend) *blend = e;
    if(c.owner != index)
    {
        // The shared block holds only the pose skinned last, so it has to be uploaded before
        // another pose overwrites it.
        uchar *block = vbo ? g->vertexdata : c.vdata;
        c.owner = index;
        copykey(c, b);
        for(animmodel::mesh *am : g->meshes) skinvertices(g, static_cast<skelmodel::skelmesh *>(am), b, e, block);
        g->skinnings++;
        if(vbo)
        {
            glBindBufferARB_(GL_ARRAY_BUFFER_ARB, c.vbuf);
            glBufferDataARB_(GL_ARRAY_BUFFER_ARB, size_t(g->vertexsize) * g->vertexcount, block, GL_STREAM_DRAW_ARB);
            g->uploads++;
        }
    }
    return c;
}

// With releasegl false, buffer names are forgotten without any GL call.
void freeskincaches(skelmodel::skelmeshgroup *g, bool releasegl)
{
    for(blendcache &c : g->blendcaches)
    {
        delete[] c.dualquats;
        delete[] c.matrices;
        // Drops the freed pointers together with the owner and key that described them.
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
    if(g->elementbuffer && releasegl) glDeleteBuffersARB_(1, &g->elementbuffer);
    g->elementbuffer = 0;
    g->elementdata.release();
}
