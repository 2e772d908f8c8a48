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
// whole-number positions is full of. Adding zero turns -0 into +0, so that
// positions that compare equal also hash equal. Only speed depends on the
// mixing.
static uint keyhash(uint a, uint b, uint c)
{
    uint v = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    return v ^ (v >> 15);
}

uint positionhash(const vec3 &p)
{
    return keyhash(floatbits(p.x + 0.0f), floatbits(p.y + 0.0f), floatbits(p.z + 0.0f));
}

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

// Adds every triangle's normal to its three vertices.
static void addfacenormals(framevert *v, const growarray<meshtri> &triangles, bool areaweight)
{
    for(const meshtri &t : triangles)
    {
        vec3 n = facenormal(v[t.vert[0]].pos, v[t.vert[1]].pos, v[t.vert[2]].pos, areaweight);
        for(int k = 0; k < 3; k++) v[t.vert[k]].norm += n;
    }
}

void framenormals(vertmodel::vertmesh &m, bool areaweight)
{
    int frames = m.vertexcount ? m.vertices.count / m.vertexcount : 0;
    for(int f = 0; f < frames; f++)
    {
        framevert *v = &m.vertices[f * m.vertexcount];
        for(int i = 0; i < m.vertexcount; i++) v[i].norm = vec3(0, 0, 0);
        addfacenormals(v, m.triangles, areaweight);
        for(int i = 0; i < m.vertexcount; i++) v[i].norm = finishnormal(v[i].norm);
    }
}

// The vertices of one position: the first four in index order (a position
// of fewer repeats its first vertex in the places it lacks), the rest linked
// from the first, newest first.
struct positiongroup
{
    float pos[3];
    int count;
    int member[4];
};

// The smoothed sum of each vertex adds the normals of the others at its
// position (those within the limit) in this order: the first vertex takes
// them from the newest back; every later one takes the first, then the older
// ones from the newest back, then the newer ones in order. The sums round
// the same in both ways of computing them below.

// A group of more than four, one pair at a time: each pair is compared
// once and added both ways, in the order that gives the sums above.
static void smoothgroup(framevert *v, const positiongroup &g, const int *link, float limit)
{
    static growarray<int> index;
    static growarray<vec3> own, sum;
    static growarray<float> len;
    int count = g.count;
    index.setsize(count);
    own.setsize(count);
    sum.setsize(count);
    len.setsize(count);
    for(int k = 0; k < 4; k++) index[k] = g.member[k];
    for(int j = link[g.member[0]], k = count - 1; j >= 0; j = link[j], k--) index[k] = j;
    for(int k = 0; k < count; k++)
    {
        own[k] = sum[k] = v[index[k]].norm;
        len[k] = own[k].magnitude();
    }
    auto pair = [&](int p, int q) {
        if(own[p].dot(own[q]) < len[q] * len[p] * limit) return;
        sum[p] += own[q];
        sum[q] += own[p];
    };
    for(int q = count - 1; q >= 1; q--) pair(0, q);
    for(int p = 1; p < count; p++)
        for(int q = p - 1; q >= 1; q--) pair(p, q);
    for(int k = 0; k < count; k++) v[index[k]].norm = finishnormal(sum[k]);
}

// Four vectors, one per lane.
struct vec3x4
{
    __m128 x, y, z;
};

static inline __m128 dot4(const vec3x4 &a, const vec3x4 &b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// A vector's three floats into a lane's x, y, z; the fourth is zero. Two
// loads, so that nothing past the vector is read.
static inline __m128 loadvec3(const float *p)
{
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(p)), _mm_load_ss(p + 2));
}

static inline void storevec3(float *p, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64 *>(p), v);
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// Adds a normal to a sum where near is set, as subtracting the negated
// normal, which rounds as the addition does; elsewhere it subtracts +0,
// which leaves every sum as it is (-0 included).
static inline void addnear(vec3x4 &sum, const vec3x4 &negated, __m128 near)
{
    sum.x = _mm_sub_ps(sum.x, _mm_and_ps(near, negated.x));
    sum.y = _mm_sub_ps(sum.y, _mm_and_ps(near, negated.y));
    sum.z = _mm_sub_ps(sum.z, _mm_and_ps(near, negated.z));
}

// Four groups of two to four side by side: lane j of every vector belongs
// to group g[j], and each member place k has vectors of its own, so that
// every pair is compared once, with no shuffling. The places a group lacks
// hold its first vertex again: they are in no pair, and their results are
// written before the first member's, which overwrites them. Each normal is
// read and written with the position's z in front of it (four floats inside
// the vertex); the z goes back as it was.
static void smoothfourgroups(framevert *v, const positiongroup *const *g, float limit)
{
    __m128 posz[4], len[4];
    vec3x4 own[4], sum[4], negated[4];
    const __m128 sign = _mm_set1_ps(-0.0f);
    for(int k = 0; k < 4; k++)
    {
        __m128 r0 = _mm_loadu_ps(&v[g[0]->member[k]].pos.z), r1 = _mm_loadu_ps(&v[g[1]->member[k]].pos.z);
        __m128 r2 = _mm_loadu_ps(&v[g[2]->member[k]].pos.z), r3 = _mm_loadu_ps(&v[g[3]->member[k]].pos.z);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        posz[k] = r0;
        own[k] = sum[k] = { r1, r2, r3 };
        negated[k] = { _mm_xor_ps(r1, sign), _mm_xor_ps(r2, sign), _mm_xor_ps(r3, sign) };
        len[k] = _mm_sqrt_ps(dot4(own[k], own[k]));
    }
    __m128i count = _mm_set_epi32(g[3]->count, g[2]->count, g[1]->count, g[0]->count);
    __m128 limit4 = _mm_set1_ps(limit);
    // Whether members p and q both exist and lie within the limit.
    __m128 near[4][4];
    for(int q = 1; q < 4; q++)
    {
        __m128 has = _mm_castsi128_ps(_mm_cmpgt_epi32(count, _mm_set1_epi32(q)));
        for(int p = 0; p < q; p++)
        {
            __m128 bound = _mm_mul_ps(_mm_mul_ps(len[q], len[p]), limit4);
            near[p][q] = near[q][p] = _mm_and_ps(_mm_cmpnlt_ps(dot4(own[p], own[q]), bound), has);
        }
    }
    // The others in the order given above: place 0 holds the first vertex,
    // places 1 to 3 the later ones in index order.
    static constexpr int order[4][3] = { { 3, 2, 1 }, { 0, 2, 3 }, { 0, 1, 3 }, { 0, 2, 1 } };
    for(int k = 0; k < 4; k++)
        for(int q : order[k]) addnear(sum[k], negated[q], near[k][q]);
    for(int k = 3; k >= 0; k--)
    {
        // finishnormal four at a time.
        __m128 sumlen = _mm_sqrt_ps(dot4(sum[k], sum[k])), some = _mm_cmpgt_ps(sumlen, _mm_setzero_ps());
        __m128 r0 = posz[k];
        __m128 r1 = _mm_and_ps(some, _mm_div_ps(sum[k].x, sumlen));
        __m128 r2 = _mm_and_ps(some, _mm_div_ps(sum[k].y, sumlen));
        __m128 r3 = _mm_or_ps(_mm_and_ps(some, _mm_div_ps(sum[k].z, sumlen)), _mm_andnot_ps(some, _mm_set1_ps(1)));
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(&v[g[0]->member[k]].pos.z, r0);
        _mm_storeu_ps(&v[g[1]->member[k]].pos.z, r1);
        _mm_storeu_ps(&v[g[2]->member[k]].pos.z, r2);
        _mm_storeu_ps(&v[g[3]->member[k]].pos.z, r3);
    }
}

// Each lane times k, kept to 32 bits (SSE2 multiplies only every other lane).
static inline __m128i mullo32(__m128i a, __m128i k)
{
    __m128i even = _mm_mul_epu32(a, k), odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), k);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Clears the normals and keeps each position's positionhash & mask, four
// vertices at a time.
static void hashpositions(framevert *v, int n, uint *hash, uint mask)
{
    const __m128i k1 = _mm_set1_epi32(int(0x9E3779B1u)), k2 = _mm_set1_epi32(int(0x85EBCA77u));
    const __m128i k3 = _mm_set1_epi32(int(0xC2B2AE3Du)), bits = _mm_set1_epi32(int(mask));
    const __m128 zero = _mm_setzero_ps();
    int i = 0;
    for(; i + 4 <= n; i += 4)
    {
        __m128 r0 = _mm_loadu_ps(&v[i].pos.x), r1 = _mm_loadu_ps(&v[i + 1].pos.x);
        __m128 r2 = _mm_loadu_ps(&v[i + 2].pos.x), r3 = _mm_loadu_ps(&v[i + 3].pos.x);
        __m128 t0 = _mm_unpacklo_ps(r0, r1), t1 = _mm_unpacklo_ps(r2, r3);
        __m128 t2 = _mm_unpackhi_ps(r0, r1), t3 = _mm_unpackhi_ps(r2, r3);
        __m128i x = _mm_castps_si128(_mm_add_ps(_mm_movelh_ps(t0, t1), zero));
        __m128i y = _mm_castps_si128(_mm_add_ps(_mm_movehl_ps(t1, t0), zero));
        __m128i z = _mm_castps_si128(_mm_add_ps(_mm_movelh_ps(t2, t3), zero));
        __m128i h = _mm_xor_si128(_mm_xor_si128(mullo32(x, k1), mullo32(y, k2)), mullo32(z, k3));
        h = _mm_and_si128(_mm_xor_si128(h, _mm_srli_epi32(h, 15)), bits);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(hash + i), h);
        for(int k = 0; k < 4; k++) v[i + k].norm = vec3(0, 0, 0);
    }
    for(; i < n; i++)
    {
        v[i].norm = vec3(0, 0, 0);
        hash[i] = positionhash(v[i].pos) & mask;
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
    // Scratch kept between calls (models load on the main thread only):
    // fresh pages for every mesh cost more than the smoothing itself.
    // Positions are found through an open table of group numbers, at most
    // half full.
    static growarray<int> table, link;
    static growarray<uint> hashes;
    static growarray<positiongroup> groups;
    int size = 1024;
    while(size < 2 * n) size *= 2;
    uint mask = size - 1;
    table.setsize(size);
    memset(table.data, 0xFF, size_t(size) * sizeof(int));
    link.setsize(n);
    hashes.setsize(n);
    groups.setsize(n);
    int *slot = table.data, *next = link.data;
    const uint *hash = hashes.data;
    positiongroup *group = groups.data;
    int numgroups = 0;
    hashpositions(v, n, hashes.data, mask);
    // The slots are met in no order: the one a few vertices ahead is fetched
    // while this one is probed.
    enum { AHEAD = 16 };
    for(int i = 0; i < n; i++)
    {
        if(i + AHEAD < n) _mm_prefetch(reinterpret_cast<const char *>(&slot[hash[i + AHEAD]]), _MM_HINT_T0);
        __m128 pos = loadvec3(&v[i].pos.x);
        uint h = hash[i];
        int found;
        // A position with a NaN equals none, not even its own copies: it
        // probes on to a free slot and stays out of the table.
        while((found = slot[h]) >= 0 && (_mm_movemask_ps(_mm_cmpeq_ps(loadvec3(group[found].pos), pos)) & 7) != 7)
            h = (h + 1) & mask;
        if(found >= 0)
        {
            positiongroup &g = group[found];
            if(g.count < 4) g.member[g.count] = i;
            else
            {
                // The fifth starts the chain, so that groups of four or
                // fewer leave the links untouched.
                int &head = next[g.member[0]];
                next[i] = g.count == 4 ? -1 : head;
                head = i;
            }
            g.count++;
            continue;
        }
        if((_mm_movemask_ps(_mm_cmpeq_ps(pos, pos)) & 7) == 7) slot[h] = numgroups;
        positiongroup &g = group[numgroups++];
        storevec3(g.pos, pos);
        g.count = 1;
        g.member[0] = g.member[1] = g.member[2] = g.member[3] = i;
    }
    addfacenormals(v, m.triangles, areaweight);
    const positiongroup *four[4];
    int waiting = 0;
    for(int i = 0; i < numgroups; i++)
    {
        const positiongroup &g = group[i];
        if(g.count == 1) v[g.member[0]].norm = finishnormal(v[g.member[0]].norm);
        else if(g.count > 4) smoothgroup(v, g, next, limit);
        else
        {
            four[waiting++] = &g;
            if(waiting < 4) continue;
            smoothfourgroups(v, four, limit);
            waiting = 0;
        }
    }
    if(!waiting) return;
    // The last group fills the free lanes: its copies write the same.
    for(int k = waiting; k < 4; k++) four[k] = four[waiting - 1];
    smoothfourgroups(v, four, limit);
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
