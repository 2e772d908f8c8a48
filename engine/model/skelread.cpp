// The pieces every skeletal file reader builds its records with.
#include "engine/model/skelread.h"

#include <cmath>
#include <cstring>

namespace
{
// Both counts are powers of two, because the lookups cut a hash down to a bucket by masking with
// the count minus one.
enum { WEIGHTBUCKETS = 1024, POSBUCKETS = 1024 };

uint floatbits(float f)
{
    uint u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

uint hashweightset(const weightset &w)
{
    uint h = 0;
    for(int k = 0; k < MAXBONEWEIGHTS; k++)
    {
        h = h * 31 + floatbits(w.weights[k]);
        h = h * 31 + w.bones[k];
    }
    // Only the low ten bits survive the caller's mask, so the upper half is folded into them
    // first.
    return h ^ (h >> 16);
}

vec3 facenormal(const skelmodel::skelmesh &m, const skeltriangle &t)
{
    const vec3 &a = m.verts[t.vert[0]].pos, &b = m.verts[t.vert[1]].pos, &c = m.verts[t.vert[2]].pos;
    // The cross product is left unnormalised: its length is twice the triangle's area, which gives
    // larger faces more weight in a sum, and a triangle without area adds nothing.
    return (b - a).cross(c - a);
}

// A normal of no length (a vertex no triangle uses) points up.
vec3 unitnormal(const vec3 &n)
{
    float len = n.magnitude();
    return len > 0 ? n / len : vec3(0, 0, 1);
}

// A turn a (x, y, z, w) applied to a pose in the adjustments' way.
void adjustturn(dualquaternion &l, const quaternion &a)
{
    l.real = a * l.real;
    l.dual = a.conjugate() * l.dual;
}
}

int weightsettable::find(skelmodel::skelmeshgroup &g, const weightset &w, int size)
{
    // The buckets are filled on first use. chain runs parallel to g.blends, so a table must start
    // with a group that has no sets yet and be the only thing that appends to it.
    if(!heads.count)
        for(int i = 0; i < WEIGHTBUCKETS; i++) heads.add(-1);
    int &head = heads[hashweightset(w) & (WEIGHTBUCKETS - 1)];
    for(int i = head; i >= 0; i = chain[i])
        if(!memcmp(g.blends[i].bones, w.bones, sizeof(w.bones)) &&
           !memcmp(g.blends[i].weights, w.weights, sizeof(w.weights)))
            return i;
    int index = g.blends.count;
    weightset &added = g.blends.add(w);
    added.animslot = index;
    g.numblends[size - 1]++;
    chain.add(head);
    head = index;
    return index;
}

void addboneweight(weightset &w, int &held, int bone, float weight)
{
    // The negated comparison also drops a weight that is not a number.
    if(!(weight > 0.001f)) return;
    int pos = 0;
    while(pos < held && !(w.weights[pos] < weight)) pos++;
    if(pos >= MAXBONEWEIGHTS) return;
    // Shifts from the back so that no pair is overwritten before it is copied. With 0.5 and 0.3
    // held, adding 0.4 finds pos 1, moves 0.3 to place 2 and leaves 0.5, 0.4, 0.3.
    for(int e = std::min(held, MAXBONEWEIGHTS - 1); e > pos; e--)
    {
        w.weights[e] = w.weights[e - 1];
        w.bones[e] = w.bones[e - 1];
    }
    w.weights[pos] = weight;
    w.bones[pos] = uchar(bone);
    if(held < MAXBONEWEIGHTS) held++;
}

int finishweightset(weightset &w, int held)
{
    float total = 0;
    for(int k = 0; k < held; k++) total += w.weights[k];
    // With nothing held neither loop runs, so the zero total never divides. Weights 0.6 and 0.2
    // become 0.75 and 0.25.
    for(int k = 0; k < held; k++) w.weights[k] /= total;
    return std::max(held, 1);
}

void sortweightsets(skelmodel::skelmeshgroup &g)
{
    sortrange(g.blends, weightsetorder);
    growarray<int> moved;
    for(int i = 0; i < g.blends.count; i++) moved.add(0);
    // animslot still holds the index find gave the set, so this maps old places to new ones. It is
    // not renewed here: sort a group once, and after the last find, whose chains also hold old
    // places.
    for(int i = 0; i < g.blends.count; i++) moved[g.blends[i].animslot] = i;
    for(animmodel::mesh *am : g.meshes)
    {
        auto *m = static_cast<skelmodel::skelmesh *>(am);
        for(int i = 0; i < m->numverts; i++) m->verts[i].blend = moved[m->verts[i].blend];
    }
}

void buildnormals(skelmodel::skelmesh &m, double limit)
{
    for(int i = 0; i < m.numverts; i++) m.verts[i].norm = vec3(0, 0, 0);
    for(int i = 0; i < m.numtris; i++)
    {
        vec3 n = facenormal(m, m.tris[i]);
        for(ushort v : m.tris[i].vert) m.verts[v].norm += n;
    }
    if(limit > 1)
    {
        for(int i = 0; i < m.numverts; i++) m.verts[i].norm = unitnormal(m.verts[i].norm);
        return;
    }
    // Vertices at exactly equal positions chain after the first of them;
    // the first ones of a bucket are listed through bucketnext.
    int buckets[POSBUCKETS];
    memset(buckets, -1, sizeof(buckets));
    growarray<int> bucketnext, next;
    for(int i = 0; i < m.numverts; i++)
    {
        bucketnext.add(-1);
        next.add(-1);
    }
    for(int i = 0; i < m.numverts; i++)
    {
        const vec3 &p = m.verts[i].pos;
        uint h = floatbits(p.x) ^ floatbits(p.y) ^ floatbits(p.z);
        int &bucket = buckets[(h + (h >> 12)) & (POSBUCKETS - 1)];
        int head = bucket;
        while(head >= 0 && !(m.verts[head].pos == p)) head = bucketnext[head];
        if(head < 0)
        {
            bucketnext[i] = bucket;
            bucket = i;
        }
        else
        {
            // The newcomer goes right behind the first vertex: equal vertices 2, 5 and 9 chain as
            // 2, 9, 5. Following next from each of them meets every pair once.
            next[i] = next[head];
            next[head] = i;
        }
    }
    growarray<vec3> results;
    for(int i = 0; i < m.numverts; i++) results.add(m.verts[i].norm);
    for(int i = 0; i < m.numverts; i++)
    {
        const vec3 &ni = m.verts[i].norm;
        for(int j = next[i]; j >= 0; j = next[j])
        {
            const vec3 &nj = m.verts[j].norm;
            // Scaling the limit by both lengths saves normalising. The sums go to results because
            // later pairs still read the unmerged normals.
            if(ni.dot(nj) >= limit * ni.magnitude() * nj.magnitude())
            {
                results[i] += nj;
                results[j] += ni;
            }
        }
    }
    for(int i = 0; i < m.numverts; i++) m.verts[i].norm = unitnormal(results[i]);
}

quaternion unitquaternion(const quaternion &q)
{
    float len = sqrtf(q.dot(q));
    return len > 0 ? q * (1 / len) : quaternion();
}

animsection *findanimsection(skeleton *s, const char *name)
{
    for(animsection &a : s->animsections)
        if(!strcmp(a.name, name)) return &a;
    return nullptr;
}

animsection &addanimframes(skeleton *s, const char *name, int frames)
{
    int64_t total = (int64_t(s->numframes) + frames) * s->numbones;
    auto *poses = new dualquaternion[std::max<int64_t>(total, 1)];
    for(int64_t i = 0; i < int64_t(s->numframes) * s->numbones; i++) poses[i] = s->frameposes[i];
    delete[] s->frameposes;
    s->frameposes = poses;
    animsection &a = s->animsections.add();
    a.name = dupstring(name);
    // Must come before numframes grows: with 30 frames held and 10 added, the section starts at 30
    // and the table ends at 40.
    a.frame = s->numframes;
    a.range = frames;
    s->numframes += frames;
    return a;
}

dualquaternion animframepose(const skeleton *s, int bone, int parent, dualquaternion l,
                             const growarray<skeladjustment> &adjustments)
{
    if(bone < adjustments.count)
    {
        const skeladjustment &a = adjustments[bone];
        const float torad = 0.017453292f;
        // A quaternion holds half the angle: a yaw of 90 degrees gives z and w of about 0.707.
        if(a.yaw) adjustturn(l, quaternion(0, 0, sinf(a.yaw * torad / 2), cosf(a.yaw * torad / 2)));
        if(a.pitch) adjustturn(l, quaternion(0, -sinf(a.pitch * torad / 2), 0, cosf(a.pitch * torad / 2)));
        if(a.roll) adjustturn(l, quaternion(-sinf(a.roll * torad / 2), 0, 0, cosf(a.roll * torad / 2)));
        if(a.translate.x || a.translate.y || a.translate.z)
        {
            const vec3 &t = a.translate;
            l.dual = l.dual + quaternion(t.x * 0.5f, t.y * 0.5f, t.z * 0.5f, 0) * l.real;
        }
    }
    // Takes the bone's own bind pose out, then brings the parent's in, so a bone standing in its
    // bind pose gives the identity, the same pose addanimframes leaves in new frames.
    l.mul(s->bones[bone].invbindpose);
    if(parent >= 0) l = multiply(s->bones[parent].bindpose, l);
    return l;
}
