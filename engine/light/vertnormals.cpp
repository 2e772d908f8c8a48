// Smoothed vertex normals for the lightmapper: before lighting, every vertex
// position of the world collects the normals of the faces that touch it (flat
// faces only as a count per orientation), and points that t-joints put on a
// face edge remember where on that edge they lie. A look-up then averages the
// normals close enough to the asking face's own. The scan-line helpers at the
// end interpolate normals over a face's lightmap rows.
#include "engine/light/lightmapsimpl.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <cmath>
#include <cstring>

// Builds a hash table of vertex positions and answers smoothed-normal queries from it.
// computenormals walks the octree and files each drawn face's normals under its corner positions,
// with optional records for points on an edge. lookupnormal then reads those tables without
// changing them, so it belongs between computenormals and freenormals. The tables are file-wide
// state and computenormals adds to whatever they hold, so a second run needs freenormals first.
// The scan-line functions share none of this: a caller dedups a polygon, starts its two edges,
// then steps them once per row.
void (*solvetjointshook)() = nullptr;

// Widest angle, in degrees, between a face's normal and the normals averaged into it. At 0
// computenormals collects nothing.
INTVARF(lerpangle, 0, 44, 180, IDF_OVERRIDE);
INTVARF(lerpsubdiv, 0, 2, 4, IDF_OVERRIDE);        // kept for map settings; unused
INTVARF(lerpsubdivsize, 4, 4, 128, IDF_OVERRIDE);  // kept for map settings; unused

namespace
{
// One vertex position. Keys live in fixed chunks and don't move until freenormals, which is what
// lets tjointnormal hold plain pointers to them.
struct normalkey
{
    float x, y, z;
    uint flatcounts;  // 4 bits per orientation: flat faces with a vertex here
    // Heads of this key's lists in normallist and tnormallist, as indices because those arrays can
    // grow; -1 is an empty list.
    int normals, tnormals;
    normalkey *next;
};

struct normalentry
{
    int next;
    vec3 normal;
};

// A point on a face edge, at fraction t from the start corner to the end corner. startnormal and
// endnormal are ids for normalbyid, negative for flat faces.
struct tjointnormal
{
    int next;
    float t;
    int startnormal, endnormal;
    const normalkey *startkey, *endkey;
};

enum
{
    // Must stay a power of two: normalchain masks with this value minus one.
    NORMALCHAINS = 65536,
    KEYCHUNK = 64
};

normalkey *normalchains[NORMALCHAINS];
growarray<normalkey *> keychunks;
// Unused keys threaded through their next field; they point into keychunks.
normalkey *freekeys = nullptr;
int normalkeycount = 0;
growarray<normalentry> normallist;
growarray<tjointnormal> tnormallist;
float lerpthreshold = 1;
bool uselerpnormaltjoints = false;
// Subdivided nodes entered so far, measured against nodeblocks for the progress bar.
int normalprogress = 0;

uint floatbits(float f)
{
    uint u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// Hashes the raw float bits, since positions are matched exactly and with no tolerance. The shift
// folds higher bits into the masked low ones, which vary little for round coordinates.
uint normalchain(const vec3 &p)
{
    uint h = floatbits(p.x) ^ floatbits(p.y) ^ floatbits(p.z);
    return (h + (h >> 12)) & (NORMALCHAINS - 1);
}

const normalkey *findnormalkey(const vec3 &p)
{
    for(const normalkey *k = normalchains[normalchain(p)]; k; k = k->next)
        if(k->x == p.x && k->y == p.y && k->z == p.z) return k;
    return nullptr;
}

// Finds the key for p or takes one from the free list, allocating a further chunk when that list
// is empty. The returned reference stays valid while more keys are added.
normalkey &addnormalkey(const vec3 &p)
{
    uint h = normalchain(p);
    for(normalkey *k = normalchains[h]; k; k = k->next)
        if(k->x == p.x && k->y == p.y && k->z == p.z) return *k;
    if(!freekeys)
    {
        normalkey *chunk = static_cast<normalkey *>(checkedalloc(KEYCHUNK * sizeof(normalkey)));
        keychunks.add(chunk);
        for(int i = 0; i < KEYCHUNK; i++)
        {
            chunk[i].next = freekeys;
            freekeys = &chunk[i];
        }
    }
    normalkey *k = freekeys;
    freekeys = k->next;
    k->x = p.x;
    k->y = p.y;
    k->z = p.z;
    k->flatcounts = 0;
    k->normals = k->tnormals = -1;
    k->next = normalchains[h];
    normalchains[h] = k;
    normalkeycount++;
    return *k;
}

// Pushes n on the front of p's list and returns its index, which serves as a non-negative id for
// normalbyid.
int addnormal(const vec3 &p, const vec3 &n)
{
    normalkey &k = addnormalkey(p);
    int index = normallist.length();
    normalentry &e = normallist.add();
    e.next = k.normals;
    e.normal = n;
    k.normals = index;
    return index;
}

// Orientation o holds the axis in its upper bits and the sign in bit 0: 5 gives +z, 0 gives -x.
vec3 axisnormal(int o)
{
    vec3 n(0, 0, 0);
    n[o >> 1] = (o & 1) ? 1 : -1;
    return n;
}

// Ids -6 to -1 stand for the flat orientations 0 to 5, so flat faces need no normallist entry: -1
// becomes orientation 5, +z.
vec3 normalbyid(int id) { return id < 0 ? axisnormal(id + 6) : normallist[id].normal; }

// The mean of the normals at a key that lie close to n; n when none do.
vec3 smoothnormal(const normalkey &k, const vec3 &n)
{
    // An axis normal's dot product with n is just n's component on that axis, so flat faces are
    // tested without building their normals. Each one weighs as much as a listed normal.
    vec3 sum(0, 0, 0);
    int count = 0;
    for(int axis = 0; axis < 3; axis++)
    {
        int o = -1;
        if(n[axis] >= lerpthreshold) o = axis * 2 + 1;
        else if(n[axis] <= -lerpthreshold) o = axis * 2;
        if(o < 0) continue;
        int flats = (k.flatcounts >> (4 * o)) & 0xF;
        sum[axis] += (o & 1) ? flats : -flats;
        count += flats;
    }
    for(int i = k.normals; i >= 0; i = normallist[i].next)
    {
        const vec3 &m = normallist[i].normal;
        if(m.dot(n) >= lerpthreshold)
        {
            sum += m;
            count++;
        }
    }
    if(count > 1) return sum.normalized();
    return count == 1 ? sum : n;
}

// The progress screen every timer tick; true when the job is aborted.
bool normalsaborted()
{
    // Between ticks this returns false even if lightaborted is already set, so walknormals also
    // tests that flag directly.
    if(!lightprogressisdue()) return false;
    if(lightaborted) return true;
    notelightprogress();
    drawprogress(float(normalprogress) / float(nodeblocks > 0 ? nodeblocks : 1), "computing normals...");
    checklightabort();
    return lightaborted;
}

// The t-joints on the edges of face f: each point remembers the normals the
// face gave the edge's ends and where between them it lies.
void addtjointnormals(int &cursor, int f, const vec3 *pos, const int *ids, int n)
{
    while(cursor >= 0 && tjoints[cursor].edge < f * 16) cursor = tjoints[cursor].next;
    // Edge codes are face * 16 + edge index, so face 2 owns 32 to 47. The chain must be in
    // ascending edge order, as the cursor only moves forward; the loop above drops records of
    // earlier faces that were skipped.
    while(cursor >= 0 && tjoints[cursor].edge < (f + 1) * 16)
    {
        int edge = tjoints[cursor].edge;
        int a = edge & 15, b = (a + 1) % n;
        if(a >= n)
        {
            // The records name an edge the polygon lacks.
            while(cursor >= 0 && tjoints[cursor].edge == edge) cursor = tjoints[cursor].next;
            continue;
        }
        const vec3 &v0 = pos[a], &v1 = pos[b];
        int d[3];
        // Work in eighths of a unit, the grid on which the record offsets count.
        for(int i = 0; i < 3; i++) d[i] = int((v1[i] - v0[i]) * 8);
        int ax = abs(d[0]), ay = abs(d[1]), az = abs(d[2]);
        int axis = ax > ay && ax > az ? 0 : (ay >= ax && ay > az ? 1 : 2);
        // Steps run towards increasing coordinates on the longest axis, whichever way the face
        // winds. For a reversed edge a0 exceeds a1, and t still measures from v0.
        if(d[axis] < 0)
            for(int i = 0; i < 3; i++) d[i] = -d[i];
        shrinkslope(d[0], d[1], d[2]);
        int s0 = int(v0[axis] * 8), s1 = int(v1[axis] * 8);
        // Offsets count from the start of the 32768-eighth (4096-unit) block holding the edge's
        // lower end.
        int base = (s0 < s1 ? s0 : s1) & ~0x7FFF;
        int a0 = 0, a1 = 0;
        // The step numbers of both ends. With v0 at x = 8, v1 at x = 24, base 0 and a step of one
        // eighth along x, a0 is 64 and a1 is 192; offset 96 then lands at x = 12 with t = 32 / 128
        // = 0.25.
        if(d[axis]) a0 = (s0 - base) / d[axis], a1 = (s1 - base) / d[axis];
        // A degenerate edge has no place for its points: skip its records.
        if(!d[axis] || a0 == a1)
        {
            while(cursor >= 0 && tjoints[cursor].edge == edge) cursor = tjoints[cursor].next;
            continue;
        }
        vec3 dir = vec3(float(d[0]), float(d[1]), float(d[2]));
        vec3 p0 = v0 - dir * (float(a0) * 0.125f);
        while(cursor >= 0 && tjoints[cursor].edge == edge)
        {
            int k = tjoints[cursor].offset;
            normalkey &key = addnormalkey(p0 + dir * (float(k) * 0.125f));
            int index = tnormallist.length();
            tjointnormal &tn = tnormallist.add();
            tn.next = key.tnormals;
            tn.t = float(k - a0) / float(a1 - a0);
            tn.startnormal = ids[a];
            tn.endnormal = ids[b];
            tn.startkey = &addnormalkey(v0);
            tn.endkey = &addnormalkey(v1);
            key.tnormals = index;
            cursor = tjoints[cursor].next;
        }
    }
}

// Files the normals of one leaf cube's visible faces. Faces go in ascending order because the
// t-joint cursor is carried from one to the next.
void leafnormals(cube &c, const ivec3 &origin, int size)
{
    int cursor = uselerpnormaltjoints && c.extension ? c.extension->tjointstart : -1;
    for(int f = 0; f < 6; f++)
    {
        int e = faceexposed(c, f, origin, size, MAT_ALPHA, MAT_ALPHA);
        if(!e) continue;
        if(normalsaborted()) return;
        if(!c.facevslots[f]) continue;
        vec3 pos[16];
        int n = 0, bend = 0;
        bool flat = faceisflat(c, f);
        const facesurface *surf = c.extension ? &c.extension->facesurfaces[f] : nullptr;
        int stored = surf ? surfacevertcount(*surf) : 0;
        if(stored > 0)
        {
            // Stored vertices count only when they lie inside the extension.
            if(surf->firstvert + stored > c.extension->vertexcapacity) continue;
            const facevert *verts = c.extension->facevertices() + surf->firstvert;
            // Stored vertices are eighths relative to the 4096-unit block around the cube: with
            // origin x = 5000 the block starts at 4096, and a stored 7232 gives 904 + 4096 = 5000.
            vec3 block(float(origin.x & ~0xFFF), float(origin.y & ~0xFFF), float(origin.z & ~0xFFF));
            for(int k = 0; k < stored; k++) pos[k] = vec3(verts[k].x, verts[k].y, verts[k].z) * 0.125f + block;
            n = stored;
            bend = (c.mergedfaces & (1 << f)) || flat ? 0 : surfacefold(verts, stored, size);
        }
        else
        {
            if(c.mergedfaces & (1 << f)) continue;
            ivec3 v[4];
            facecorners(c, f, v);
            bend = flat ? 0 : facefold(v);
            // Starting at corner 1 makes pos[0] and pos[2] the ends of the other diagonal, so the
            // polygon splits along the fold. Bits 1 and 2 of e say whether the corner on either
            // side of that diagonal is present.
            int s = bend < 0 || (e & 4) ? 1 : 0;
            vec3 o(float(origin.x), float(origin.y), float(origin.z));
            float scale = size / 8.0f;
            auto corner = [&](int k) { return vec3(float(v[k].x), float(v[k].y), float(v[k].z)) * scale + o; };
            pos[n++] = corner(s);
            if(e & 1) pos[n++] = corner(s + 1);
            pos[n++] = corner(s + 2);
            if(e & 2) pos[n++] = corner((s + 3) & 3);
        }
        if(n < 3) continue;
        int ids[16];
        if(flat)
        {
            for(int k = 0; k < n; k++)
            {
                normalkey &key = addnormalkey(pos[k]);
                // The counter saturates rather than spilling into the next orientation.
                if(((key.flatcounts >> (4 * f)) & 0xF) < 0xF) key.flatcounts += 1u << (4 * f);
                ids[k] = f - 6;
            }
        }
        else
        {
            vec3 n1 = (pos[1] - pos[0]).cross(pos[2] - pos[0]).normalized();
            if(bend && n >= 4)
            {
                vec3 n2 = (pos[2] - pos[0]).cross(pos[3] - pos[0]).normalized();
                vec3 mid = (n1 + n2).normalized();
                // Positions 0 and 2 lie on the fold and touch both halves, so they get the mean;
                // the others keep the normal of their own half.
                ids[0] = addnormal(pos[0], mid);
                ids[1] = addnormal(pos[1], n1);
                ids[2] = addnormal(pos[2], mid);
                for(int k = 3; k < n; k++) ids[k] = addnormal(pos[k], n2);
            }
            else
                for(int k = 0; k < n; k++) ids[k] = addnormal(pos[k], n1);
        }
        if(cursor >= 0) addtjointnormals(cursor, f, pos, ids, n);
    }
}

void walknormals(cube *block, const ivec3 &origin, int size)
{
    // Bits 0, 1 and 2 of k pick the upper half in x, y and z: child 5 is offset by size in x and
    // z. size is the child's edge length, not the block's.
    for(int k = 0; k < 8; k++)
    {
        if(normalsaborted()) return;
        cube &c = block[k];
        ivec3 o(origin.x + (k & 1) * size, origin.y + ((k >> 1) & 1) * size, origin.z + ((k >> 2) & 1) * size);
        if(c.childblock)
        {
            normalprogress++;
            walknormals(c.childblock, o, size / 2);
        }
        else if(!isempty(c)) leafnormals(c, o, size);
        if(lightaborted) return;
    }
}
} // namespace

void computenormals(bool lerptjoints)
{
    if(!lerpangle) return;
    uselerpnormaltjoints = lerptjoints;
    // Must run before the walk, because leafnormals reads each cube's tjointstart.
    if(lerptjoints && solvetjointshook) solvetjointshook();
    // Angles are compared as cosines, so a larger dot product means a closer normal. At 44 degrees
    // this is about 0.7193; the small margin keeps rounding from rejecting normals right at the
    // limit.
    lerpthreshold = cosf(float(lerpangle) * float(M_PI) / 180.0f) - 0.00001f;
    normalprogress = 1;
    if(octreeroot) walknormals(octreeroot, ivec3(0, 0, 0), mapsize / 2);
}

void freenormals()
{
    // With no keys the chain table is already clear and no chunk exists. Otherwise the chains and
    // freekeys must be reset with the chunks, since both point into them.
    if(normalkeycount)
    {
        memset(normalchains, 0, sizeof(normalchains));
        normalkeycount = 0;
        for(normalkey *chunk : keychunks) free(chunk);
        keychunks.setsize(0);
        freekeys = nullptr;
    }
    normallist.setsize(0);
    tnormallist.setsize(0);
}

int normalkeys() { return normalkeycount; }

// Returns the smoothed normal at pos for a face with normal n, or n itself when nothing is filed
// there or nothing is close enough.
vec3 lookupnormal(const vec3 &pos, const vec3 &n)
{
    const normalkey *k = findnormalkey(pos);
    if(!k) return n;
    if(k->tnormals >= 0)
    {
        const tjointnormal *chosen = nullptr;
        // Several faces may have an edge through this point; the one whose own interpolated normal
        // is closest to n wins, provided it is within the smoothing angle.
        float best = lerpthreshold;
        for(int i = k->tnormals; i >= 0; i = tnormallist[i].next)
        {
            const tjointnormal &t = tnormallist[i];
            vec3 s = normalbyid(t.startnormal), e = normalbyid(t.endnormal);
            vec3 m = (s + (e - s) * t.t).normalized();
            float d = m.dot(n);
            if(d >= best)
            {
                best = d;
                chosen = &t;
            }
        }
        if(chosen)
        {
            // Interpolating the smoothed end normals gives this point the shade the unbroken edge
            // has there, so the t-joint shows no seam.
            vec3 s = smoothnormal(*chosen->startkey, n), e = smoothnormal(*chosen->endkey, n);
            return (s + (e - s) * chosen->t).normalized();
        }
    }
    return smoothnormal(*k, n);
}

// --- Scan-line helpers ---------------------------------------------------------------

void dedupnormalpolygon(const float *uv, const vec3 *normals, normalvert *out, int &count)
{
    int n = count;
    count = 0;
    for(int i = 0; i < n; i++)
    {
        int prev = i > 0 ? i - 1 : -1;
        auto same = [&](int j) { return uv[2 * i] == uv[2 * j] && uv[2 * i + 1] == uv[2 * j + 1] && normals[i] == normals[j]; };
        if((prev >= 0 && same(prev)) || (i == n - 1 && i > 0 && same(0))) continue;
        normalvert &v = out[count++];
        v.normal = normals[i];
        v.u = uv[2 * i];
        v.v = uv[2 * i + 1];
    }
}

// Sets the edge's u and normal for row v and their change per row. From v 2.5 to 6.5 with u going
// 0 to 8, du is 2, and at row 3 u is 1.
void setupnormaledge(float v, normaledge &e)
{
    const normalvert &from = *e.from, &to = *e.to;
    // An edge shorter than one row gets constant values, which avoids dividing by a tiny or zero
    // height.
    if(to.v < from.v + 1)
    {
        e.dnormal = vec3(0, 0, 0);
        e.normal = from.normal == to.normal ? from.normal : (from.normal + to.normal).normalized();
        e.u = from.u;
        e.du = 0;
    }
    else
    {
        float d = to.v - from.v;
        e.dnormal = (to.normal - from.normal) / d;
        e.normal = from.normal + e.dnormal * (v - from.v);
        e.du = (to.u - from.u) / d;
        e.u = from.u + e.du * (v - from.v);
    }
}

// Picks the starting edges at the lowest v, a on the low-u side and b on the high-u side. poly
// must stay in place while the edges are in use, as they point into it.
void startnormaledges(float v, normalvert *poly, int count, normaledge &a, normaledge &b)
{
    int lowest = 0;
    for(int i = 1; i < count; i++)
        if(poly[i].v < poly[lowest].v) lowest = i;
    int next = lowest == 0 && count > 1 ? 1 : 0;
    for(int i = 0; i < count; i++)
        if(i != lowest && (next == lowest || poly[i].v < poly[next].v)) next = i;
    // Two lowest vertices in the same row form a bottom side, so each edge starts at its own end
    // of it; otherwise both leave from the single lowest vertex.
    if(int(poly[lowest].v) != int(poly[next].v)) a.from = b.from = &poly[lowest];
    else if(poly[next].u < poly[lowest].u)
    {
        a.from = &poly[next];
        b.from = &poly[lowest];
    }
    else
    {
        a.from = &poly[lowest];
        b.from = &poly[next];
    }
    auto wrap = [count](int i) { return (i % count + count) % count; };
    int ia = int(a.from - poly), ib = int(b.from - poly);
    // The winding decides which way round the polygon each edge climbs. For (0,0), (4,0), (4,4),
    // (0,4) it is true: a goes back from vertex 0 to 3, b forward from 1 to 2.
    bool ccw = count >= 3 && (poly[1].u - poly[0].u) * (poly[2].v - poly[0].v) > (poly[1].v - poly[0].v) * (poly[2].u - poly[0].u);
    a.dir = b.dir = ccw ? 1 : -1;
    a.to = &poly[wrap(ccw ? ia - 1 : ia + 1)];
    b.to = &poly[wrap(ccw ? ib + 1 : ib - 1)];
    setupnormaledge(v, a);
    setupnormaledge(v, b);
}

// Moves an edge on to the next polygon edge once row v reaches its end.
static void advancenormaledge(float v, normalvert *poly, int count, normaledge &e, bool backwards)
{
    if(v < e.to->v) return;
    int i = int(e.to - poly);
    normalvert &next = poly[((backwards ? i - 1 : i + 1) % count + count) % count];
    // Only a rising neighbour is followed. At the top of the polygon the edge stays as it is.
    if(next.v > e.to->v)
    {
        e.from = e.to;
        e.to = &next;
        setupnormaledge(v, e);
    }
}

void advancenormaledges(float v, normalvert *poly, int count, normaledge &a, normaledge &b)
{
    // The directions mirror startnormaledges: a walks backwards when dir is positive, b when it is
    // not.
    advancenormaledge(v, poly, count, a, a.dir > 0);
    advancenormaledge(v, poly, count, b, b.dir <= 0);
}

// Gives the normal at column u of row v and its change per column, then moves both edges down to
// the following row. Call it once per row with v rising by 1, because the increments are added on
// each call.
void stepnormaledges(float u, float v, normalvert *poly, int count, normaledge &a, normaledge &b, vec3 &normal, vec3 &step)
{
    advancenormaledges(v, poly, count, a, b);
    // A span under one column takes the mean of both sides, avoiding a division by a near-zero
    // width.
    if(b.u < a.u + 1)
    {
        step = vec3(0, 0, 0);
        normal = (a.normal + b.normal).normalized();
    }
    else
    {
        vec3 na = a.normal.normalized(), nb = b.normal.normalized();
        step = (nb - na) / (b.u - a.u);
        // u need not be the span's start: with a.u = 2, b.u = 10 and u = 4, the normal lies a
        // quarter of the way from na to nb.
        normal = (na + step * (u - a.u)).normalized();
    }
    a.u += a.du;
    a.normal += a.dnormal;
    b.u += b.du;
    b.normal += b.dnormal;
}
