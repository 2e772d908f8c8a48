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

// The vertices of one position: the first four in index order, the rest
// linked from the first, newest first.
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

static inline __m128 select4(__m128 mask, __m128 yes, __m128 no)
{
    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

template<int A, int B, int C, int D> static inline __m128 lanes(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(D, C, B, A));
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

// The partners of the lanes of a group of up to four, round by round: lane
// k adds the normal of lane partner[round][k], which gives each lane its
// partners in the order above.
static constexpr int partner[3][4] = { { 3, 0, 0, 0 }, { 2, 2, 1, 2 }, { 1, 3, 3, 1 } };

// Per count and round, the lanes whose pair is inside the group.
struct pairlanes
{
    int mask[5][3][4];
};

static constexpr pairlanes makepairlanes()
{
    pairlanes p = {};
    for(int count = 0; count <= 4; count++)
        for(int round = 0; round < 3; round++)
            for(int k = 0; k < 4; k++) p.mask[count][round][k] = k < count && partner[round][k] < count ? -1 : 0;
    return p;
}

static constexpr pairlanes inside = makepairlanes();

// One round: each lane adds its partner's normal when the two are within
// the limit. A mask in place of a branch: whether two faces are within the
// limit follows no pattern the processor could predict. A lane that adds
// nothing adds -0, which leaves every value as it is (+0 included).
template<int ROUND>
static inline void addpartners(vec3x4 &sum, const vec3x4 &own, __m128 len, __m128 pairs, __m128 limit)
{
    constexpr int A = partner[ROUND][0], B = partner[ROUND][1], C = partner[ROUND][2], D = partner[ROUND][3];
    vec3x4 other = { lanes<A, B, C, D>(own.x), lanes<A, B, C, D>(own.y), lanes<A, B, C, D>(own.z) };
    __m128 bound = _mm_mul_ps(_mm_mul_ps(lanes<A, B, C, D>(len), len), limit);
    __m128 near = _mm_and_ps(_mm_cmpnlt_ps(dot4(own, other), bound), pairs);
    __m128 nothing = _mm_andnot_ps(near, _mm_set1_ps(-0.0f));
    sum.x = _mm_add_ps(sum.x, _mm_or_ps(_mm_and_ps(near, other.x), nothing));
    sum.y = _mm_add_ps(sum.y, _mm_or_ps(_mm_and_ps(near, other.y), nothing));
    sum.z = _mm_add_ps(sum.z, _mm_or_ps(_mm_and_ps(near, other.z), nothing));
}

// A group of two to four, its vertices in the lanes (lanes past the count
// take part in nothing).
static void smoothsmallgroup(framevert *v, const positiongroup &g, float limit)
{
    static const float unused[4] = { 0, 0, 0, 0 };
    float discard[4];
    float *normal[4];
    __m128 lane[4];
    for(int k = 0; k < 4; k++)
    {
        normal[k] = k < g.count ? &v[g.member[k]].norm.x : discard;
        lane[k] = loadvec3(k < g.count ? normal[k] : unused);
    }
    _MM_TRANSPOSE4_PS(lane[0], lane[1], lane[2], lane[3]);
    vec3x4 own = { lane[0], lane[1], lane[2] }, sum = own;
    const int (&pairs)[3][4] = inside.mask[g.count];
    __m128 len = _mm_sqrt_ps(dot4(own, own)), limit4 = _mm_set1_ps(limit);
    addpartners<0>(sum, own, len, _mm_loadu_ps(reinterpret_cast<const float *>(pairs[0])), limit4);
    addpartners<1>(sum, own, len, _mm_loadu_ps(reinterpret_cast<const float *>(pairs[1])), limit4);
    addpartners<2>(sum, own, len, _mm_loadu_ps(reinterpret_cast<const float *>(pairs[2])), limit4);
    // finishnormal four at a time.
    __m128 sumlen = _mm_sqrt_ps(dot4(sum, sum)), zero = _mm_setzero_ps(), some = _mm_cmpgt_ps(sumlen, zero);
    lane[0] = _mm_and_ps(some, _mm_div_ps(sum.x, sumlen));
    lane[1] = _mm_and_ps(some, _mm_div_ps(sum.y, sumlen));
    lane[2] = select4(some, _mm_div_ps(sum.z, sumlen), _mm_set1_ps(1));
    lane[3] = zero;
    _MM_TRANSPOSE4_PS(lane[0], lane[1], lane[2], lane[3]);
    for(int k = 0; k < 4; k++) storevec3(normal[k], lane[k]);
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
    static growarray<positiongroup> groups;
    int size = 1024;
    while(size < 2 * n) size *= 2;
    uint mask = size - 1;
    table.setsize(size);
    memset(table.data, 0xFF, size_t(size) * sizeof(int));
    link.setsize(n);
    groups.setsize(n);
    positiongroup *group = groups.data;
    int numgroups = 0;
    // The slots are met in no order: the one a few vertices ahead is fetched
    // while this one is probed.
    enum { AHEAD = 32 };
    uint ahead[AHEAD];
    for(int i = 0; i < AHEAD && i < n; i++) ahead[i] = positionhash(v[i].pos) & mask;
    for(int i = 0; i < n; i++)
    {
        __m128 pos = loadvec3(&v[i].pos.x);
        v[i].norm = vec3(0, 0, 0);
        uint h = ahead[i % AHEAD];
        if(i + AHEAD < n)
        {
            uint next = positionhash(v[i + AHEAD].pos) & mask;
            ahead[i % AHEAD] = next;
            _mm_prefetch(reinterpret_cast<const char *>(&table[next]), _MM_HINT_T0);
        }
        auto newgroup = [&] {
            positiongroup &g = group[numgroups++];
            storevec3(g.pos, pos);
            g.count = 1;
            g.member[0] = i;
        };
        for(;; h = (h + 1) & mask)
        {
            int found = table[h];
            if(found < 0)
            {
                table[h] = numgroups;
                newgroup();
                break;
            }
            positiongroup &g = group[found];
            // The position alone: a load across the count just written would
            // wait for that store.
            if((_mm_movemask_ps(_mm_cmpeq_ps(loadvec3(g.pos), pos)) & 7) == 7)
            {
                if(g.count < 4) g.member[g.count] = i;
                else
                {
                    // The fifth starts the chain, so that groups of four
                    // or fewer leave the links untouched.
                    int &head = link[g.member[0]];
                    link[i] = g.count == 4 ? -1 : head;
                    head = i;
                }
                g.count++;
                break;
            }
            // A position with a NaN equals none, not even its own copies,
            // which would all probe past each other: after the first it
            // stays out of the table.
            if((_mm_movemask_ps(_mm_cmpeq_ps(pos, pos)) & 7) != 7)
            {
                newgroup();
                break;
            }
        }
    }
    addfacenormals(v, m.triangles, areaweight);
    for(int i = 0; i < numgroups; i++)
    {
        const positiongroup &g = group[i];
        if(g.count == 1) v[g.member[0]].norm = finishnormal(v[g.member[0]].norm);
        else if(g.count <= 4) smoothsmallgroup(v, g, limit);
        else smoothgroup(v, g, link.data, limit);
    }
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
