// Vertex-animated models: the tags, bounds and collision triangles of a
// frame, interpolation between frames, vertex normals, and the load that md3
// and obj share.
#include "engine/model/vertmodel.h"
#include "engine/script/script.h"
#include "engine/shader/shader.h"
#include "foundation/stream.h"

#include <cstring>
#include <emmintrin.h>

// Groups live until the program ends, when the GL context may be gone: their
// GL objects are released by cleanup while it is current, not here.
vertmodel::vertmeshgroup::~vertmeshgroup()
{
    for(frametag &t : tags) free(t.name);
}

int vertmodel::vertmeshgroup::tagindex(const char *name)
{
    for(int i = 0; i < tagcount && i < tags.count; i++)
        if(tags[i].name && !strcmp(tags[i].name, name)) return i;
    return -1;
}

void vertmodel::vertmeshgroup::tagtransform(part *p, int frame, int tag, const affinematrix &m, affinematrix &out)
{
    out = multiply(m, tags[frame * tagcount + tag].transform);
    vec3 t = m.transformnormal(p->translate) * p->model->scale;
    out.a.w += t.x;
    out.b.w += t.y;
    out.c.w += t.z;
}

bool vertmodel::vertmeshgroup::checkbuffersize() const
{
    int64_t total = 0;
    for(const mesh *m : meshes) total += static_cast<const vertmesh *>(m)->vertexcount;
    if(total <= MAXBUFFERVERTS) return true;
    consoleprint(CON_ERROR, "model %s has more than %d vertices", name ? name : "", int(MAXBUFFERVERTS));
    return false;
}

void vertmodel::vertmesh::meshbounds(int frame, vec3 &bbmin, vec3 &bbmax, const affinematrix &m)
{
    const framevert *v = vertices.data + frame * vertexcount;
    for(int i = 0; i < vertexcount; i++)
    {
        vec3 p = m.transformpoint(v[i].pos);
        for(int k = 0; k < 3; k++)
        {
            bbmin[k] = std::min(bbmin[k], p[k]);
            bbmax[k] = std::max(bbmax[k], p[k]);
        }
    }
}

void vertmodel::vertmesh::collisiontris(int frame, gltexture *texture, growarray<bihtriangle> *lists,
                                        const affinematrix &m)
{
    const framevert *v = vertices.data + frame * vertexcount;
    growarray<bihtriangle> &list = lists[noclip ? 1 : 0];
    for(const meshtri &t : triangles)
    {
        bihtriangle &c = list.add();
        c.a = m.transformpoint(v[t.vert[0]].pos);
        c.b = m.transformpoint(v[t.vert[1]].pos);
        c.c = m.transformpoint(v[t.vert[2]].pos);
        for(int k = 0; k < 3; k++)
        {
            c.texcoords[2 * k] = texcoords[t.vert[k]].u;
            c.texcoords[2 * k + 1] = texcoords[t.vert[k]].v;
        }
        c.texture = texture;
    }
}

// --- Interpolation ---------------------------------------------------------------------

static inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }

static inline void lerp3(float *dst, const float *a, const float *b, float t)
{
    dst[0] = lerpf(a[0], b[0], t);
    dst[1] = lerpf(a[1], b[1], t);
    dst[2] = lerpf(a[2], b[2], t);
}

// The current frames alone; a separate loop so that the common case has
// no blend in it. Four floats at a time: the position with the normal's x,
// and the position's z with the normal; the stores go around the texture
// coordinates between them.
template<bool NORMALS>
static void lerpcur(const framevert *f1, const framevert *f2, float t, int n, uchar *dst, int stride)
{
    const float *a = f1->pos.data(), *b = f2->pos.data();
    __m128 tv = _mm_set1_ps(t);
    for(int i = 0; i < n; i++, dst += stride, a += 6, b += 6)
    {
        float *out = reinterpret_cast<float *>(dst);
        __m128 a0 = _mm_loadu_ps(a), r0 = _mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b), a0), tv));
        _mm_storel_pi(reinterpret_cast<__m64 *>(out), r0);
        _mm_store_ss(out + 2, _mm_movehl_ps(r0, r0));
        if(!NORMALS) continue;
        __m128 a1 = _mm_loadu_ps(a + 2), r1 = _mm_add_ps(a1, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(b + 2), a1), tv));
        _mm_store_ss(out + 5, _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_storel_pi(reinterpret_cast<__m64 *>(out + 6), _mm_movehl_ps(r1, r1));
    }
}

void lerpframes(const vertmodel::vertmesh &m, const partanimstate &as, bool normals, bool tangents, uchar *dst,
                int stride)
{
    int n = m.vertexcount;
    const framevert *f1 = m.vertices.data + as.cur.fr1 * n, *f2 = m.vertices.data + as.cur.fr2 * n;
    float t = as.cur.t, s = as.interp;
    if(s >= 1)
    {
        if(normals) lerpcur<true>(f1, f2, t, n, dst, stride);
        else lerpcur<false>(f1, f2, t, n, dst, stride);
    }
    else
    {
        const framevert *p1 = m.vertices.data + as.prev.fr1 * n, *p2 = m.vertices.data + as.prev.fr2 * n;
        float pt = as.prev.t;
        uchar *out = dst;
        for(int i = 0; i < n; i++, out += stride)
        {
            float *o = reinterpret_cast<float *>(out);
            vec3 cur = f1[i].pos.lerp(f2[i].pos, t), prev = p1[i].pos.lerp(p2[i].pos, pt);
            lerp3(o, prev.data(), cur.data(), s);
            if(!normals) continue;
            cur = f1[i].norm.lerp(f2[i].norm, t);
            prev = p1[i].norm.lerp(p2[i].norm, pt);
            lerp3(o + 5, prev.data(), cur.data(), s);
        }
    }
    if(!tangents) return;
    const tangentvert *t1 = m.tangents.data + as.cur.fr1 * n, *t2 = m.tangents.data + as.cur.fr2 * n;
    const tangentvert *q1 = s < 1 ? m.tangents.data + as.prev.fr1 * n : nullptr;
    const tangentvert *q2 = s < 1 ? m.tangents.data + as.prev.fr2 * n : nullptr;
    for(int i = 0; i < n; i++, dst += stride)
    {
        float *o = reinterpret_cast<float *>(dst) + 8;
        vec3 cur = t1[i].tangent.lerp(t2[i].tangent, t);
        if(s < 1) cur = q1[i].tangent.lerp(q2[i].tangent, as.prev.t).lerp(cur, s);
        o[0] = cur.x;
        o[1] = cur.y;
        o[2] = cur.z;
        o[3] = t1[i].handedness;
    }
}

// --- Normals -------------------------------------------------------------------------------

static uint floatbits(float f)
{
    uint u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// The hash of a position that the normal smoothing and the vertex merging
// share. Each coordinate is mixed on its own first: a plain XOR of the three
// makes every permutation of the same numbers collide, which a grid of
// whole-number positions is full of. Only speed depends on it.
static uint keyhash(uint a, uint b, uint c)
{
    uint v = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    return v ^ (v >> 15);
}

uint positionhash(const vec3 &p) { return keyhash(floatbits(p.x), floatbits(p.y), floatbits(p.z)); }

// Marks in the bucket links a vertex that is not the first of its position.
enum { LATER = -2 };

static vec3 facenormal(const vec3 &a, const vec3 &b, const vec3 &c, bool areaweight)
{
    vec3 n = (b - a).cross(c - a);
    if(!areaweight) n.normalize();
    return n;
}

// A normal of zero length (a vertex no proper triangle uses) points up.
static vec3 finishnormal(const vec3 &n)
{
    float len = n.magnitude();
    return len > 0 ? n / len : vec3(0, 0, 1);
}

void framenormals(vertmodel::vertmesh &m, bool areaweight)
{
    int frames = m.vertexcount ? m.vertices.count / m.vertexcount : 0;
    for(int f = 0; f < frames; f++)
    {
        framevert *v = &m.vertices[f * m.vertexcount];
        for(int i = 0; i < m.vertexcount; i++) v[i].norm = vec3(0, 0, 0);
        for(const meshtri &t : m.triangles)
        {
            vec3 n = facenormal(v[t.vert[0]].pos, v[t.vert[1]].pos, v[t.vert[2]].pos, areaweight);
            for(int k = 0; k < 3; k++) v[t.vert[k]].norm += n;
        }
        for(int i = 0; i < m.vertexcount; i++) v[i].norm = finishnormal(v[i].norm);
    }
}

void smoothnormals(vertmodel::vertmesh &m, float limit, bool areaweight)
{
    if(!m.vertexcount || m.vertices.count != m.vertexcount)
    {
        framenormals(m, areaweight);
        return;
    }
    int n = m.vertexcount;
    framevert *v = m.vertices.data;
    // The first vertex of each position, chained per bucket; every later
    // vertex of that position is linked in right behind the first. The
    // table grows with the mesh so that buckets stay short; the chains, and
    // so the result, do not depend on its size.
    int numbuckets = 1024;
    while(numbuckets < n) numbuckets *= 2;
    // Scratch kept between calls (models load on the main thread only):
    // fresh pages for every mesh cost more than the smoothing itself.
    static growarray<int> buckets, bucketnext, chain;
    static growarray<vec4> sums;
    static growarray<float> lengths;
    buckets.setsize(numbuckets);
    for(int &b : buckets) b = -1;
    bucketnext.setsize(n);
    chain.setsize(n);
    sums.setsize(n);
    lengths.setsize(n);
    // The buckets are met in no order: the one a few vertices ahead is
    // fetched while this one is probed.
    enum { AHEAD = 16 };
    uint ahead[AHEAD];
    for(int i = 0; i < AHEAD && i < n; i++) ahead[i] = positionhash(v[i].pos) & (numbuckets - 1);
    for(int i = 0; i < n; i++)
    {
        v[i].norm = vec3(0, 0, 0);
        chain[i] = -1;
        int &head = buckets[ahead[i % AHEAD]];
        if(i + AHEAD < n)
        {
            uint next = positionhash(v[i + AHEAD].pos) & (numbuckets - 1);
            ahead[i % AHEAD] = next;
            _mm_prefetch(reinterpret_cast<const char *>(&buckets[next]), _MM_HINT_T0);
        }
        int first = head;
        while(first >= 0 && v[first].pos != v[i].pos) first = bucketnext[first];
        if(first < 0)
        {
            bucketnext[i] = head;
            head = i;
        }
        else
        {
            bucketnext[i] = LATER;
            chain[i] = chain[first];
            chain[first] = i;
        }
    }
    for(const meshtri &t : m.triangles)
    {
        vec3 fn = facenormal(v[t.vert[0]].pos, v[t.vert[1]].pos, v[t.vert[2]].pos, areaweight);
        for(int k = 0; k < 3; k++) v[t.vert[k]].norm += fn;
    }
    // The sums as four-float lanes and a mask in place of a branch: whether
    // two faces are within the limit follows no pattern the processor could
    // predict. Either lane choice is exactly the scalar sum or the old value.
    float *sumdata = &sums[0].x;
    for(int i = 0; i < n; i++)
    {
        const vec3 &ni = v[i].norm;
        int j = chain[i];
        // The first vertex of a position starts the sums and lengths of all
        // that share it, before any of their pairs.
        if(bucketnext[i] != LATER)
        {
            sums[i] = vec4(ni, 0);
            if(j < 0) continue;
            lengths[i] = ni.magnitude();
            for(int k = j; k >= 0; k = chain[k])
            {
                sums[k] = vec4(v[k].norm, 0);
                lengths[k] = v[k].norm.magnitude();
            }
        }
        else if(j < 0) continue;
        __m128 ni4 = _mm_setr_ps(ni.x, ni.y, ni.z, 0), si = _mm_loadu_ps(sumdata + 4 * i);
        for(; j >= 0; j = chain[j])
        {
            const vec3 &nj = v[j].norm;
            __m128 near = _mm_castsi128_ps(_mm_set1_epi32(-int(!(ni.dot(nj) < lengths[j] * lengths[i] * limit))));
            __m128 nj4 = _mm_setr_ps(nj.x, nj.y, nj.z, 0), sj = _mm_loadu_ps(sumdata + 4 * j);
            si = _mm_or_ps(_mm_and_ps(near, _mm_add_ps(si, nj4)), _mm_andnot_ps(near, si));
            _mm_storeu_ps(sumdata + 4 * j, _mm_or_ps(_mm_and_ps(near, _mm_add_ps(sj, ni4)), _mm_andnot_ps(near, sj)));
        }
        _mm_storeu_ps(sumdata + 4 * i, si);
    }
    for(int i = 0; i < n; i++) v[i].norm = finishnormal(sums[i].xyz());
}

// --- Reading -------------------------------------------------------------------------------

int vertexkeys::find(uint a, uint b, uint c, bool &added)
{
    // The buckets grow with the keys so that crafted keys cannot make long
    // chains; only speed depends on them, never the numbering.
    int count = keys.count / 3;
    if(2 * count >= buckets.count)
    {
        buckets.setsize(std::max(1024, 4 * buckets.count));
        for(int &h : buckets) h = -1;
        for(int i = 0; i < count; i++)
        {
            int &h = buckets[keyhash(keys[3 * i], keys[3 * i + 1], keys[3 * i + 2]) & (buckets.count - 1)];
            chains[i] = h;
            h = i;
        }
    }
    int &head = buckets[keyhash(a, b, c) & (buckets.count - 1)];
    for(int i = head; i >= 0; i = chains[i])
        if(keys[3 * i] == a && keys[3 * i + 1] == b && keys[3 * i + 2] == c)
        {
            added = false;
            return i;
        }
    keys.add(a);
    keys.add(b);
    keys.add(c);
    chains.add(head);
    head = count;
    added = true;
    return count;
}

// --- Loading -------------------------------------------------------------------------------

bool vertmodel::runconfig(const char *cfgname, const char *folder)
{
    deftextbuf(path, "packages/models/%s/%s", folder ? folder : name(), cfgname);
    // Aliases the script defines belong to the model, not to the saved
    // configuration; the flag goes back to what it was.
    int saved = scriptflags & SCRIPT_PERSISTENT;
    scriptflags &= ~SCRIPT_PERSISTENT;
    bool ran = runscriptfile(path, false);
    scriptflags = (scriptflags & ~SCRIPT_PERSISTENT) | saved;
    return ran;
}

bool vertmodel::finishload(bool ran)
{
    if(ran && parts.count)
    {
        for(part *p : parts)
            if(!p->meshes) return false;
    }
    else if(!adddefaultparts()) return false;
    if(!parts.count) return false;
    scale *= 0.25f;
    translate.y = -translate.y;
    parts[0]->translate = translate;
    for(part *p : parts) p->meshes->sharecount++;
    loaded = true;
    return true;
}

bool vertmodel::adddefaultpart(const char *filename, double smooth, part *p)
{
    if(!p) p = new part;
    p->model = this;
    p->index = 0;
    parts.add(p);
    deftextbuf(meshname, "packages/models/%s/%s", name(), filename);
    normalizepath(meshname);
    p->meshes = sharemeshgroup(this, meshname, smooth);
    textbuf parent;
    copytext(parent, parentpath(name()));
    if(!p->meshes)
    {
        deftextbuf(parentname, "packages/models/%s/%s", parent, filename);
        normalizepath(parentname);
        p->meshes = sharemeshgroup(this, parentname, smooth);
        if(!p->meshes) return false;
    }
    gltexture *tex, *masks;
    loadskin(name(), parent, tex, masks);
    while(p->skins.count < p->meshes->meshes.count)
    {
        skin &s = p->skins.add(skin(p));
        s.tex = tex;
        s.masks = masks;
    }
    if(tex == notexture) consoleinfo("could not load model skin for %s", meshname);
    return true;
}
