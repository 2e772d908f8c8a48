// Face outlines and the visibility of faces against their neighbours.
//
// All work is in integer face-plane coordinates (eighths of a unit, x along
// columnaxis[d], y along rowaxis[d]) in fixed local arrays: these tests run for
// every face whenever geometry, light, clip planes or merges are built, also on
// the lighting threads, so they neither allocate nor touch floats. The entry
// points reduce origins modulo 4096 once; origins inside a neighbour's subtree
// are that reduced origin plus child offsets.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"

static inline ivec3 reduceorigin(const ivec3 &o) { return ivec3(o.x & 0xFFF, o.y & 0xFFF, o.z & 0xFFF); }
static inline bool samepoint(const facepoint &a, const facepoint &b) { return a.x == b.x && a.y == b.y; }

int faceoutline(const cube &c, int o, const ivec3 &origin, int size, bool solid, facepoint *pts, const ivec3 *corners)
{
    int d = dimension(o), cx = columnaxis[d], ry = rowaxis[d], plane = 8 * dimcoord(o);
    int ox = planeorigin(origin[cx]), oy = planeorigin(origin[ry]);
    ivec3 own[4];
    const ivec3 *v = solid ? facequads[o] : corners;
    if(!v)
    {
        facecorners(c, o, own);
        v = own;
    }
    int n = 0;
    for(int i = 0; i < 4; i++)
    {
        const ivec3 &k = v[dimcoord(o) ? i : 3 - i];
        if(!solid && k[d] != plane) continue;
        facepoint p = { ox + k[cx] * size, oy + k[ry] * size };
        if(n && samepoint(p, pts[n - 1])) continue;
        pts[n++] = p;
    }
    if(n > 1 && samepoint(pts[n - 1], pts[0])) n--;
    return n;
}

// The outline P (m points) clipped to the square [X, X + w] x [Y, Y + w]:
// the points of P inside the square but its corners, the crossings of P's edges
// with the square's sides, and the square's corners inside P.
enum { MAXCLIPIN = 16, MAXCLIPOUT = 5 * MAXCLIPIN + 4 };

static int clipoutline(const facepoint *p, int m, int X, int Y, int w, facepoint *out)
{
    if(m > MAXCLIPIN) m = MAXCLIPIN;
    int n = 0;
    if(m <= 0) return 0;
    facepoint prev = p[m - 1];
    for(int i = 0; i < m; i++)
    {
        const facepoint &cur = p[i];
        if(prev.x >= X && prev.x <= X + w && prev.y >= Y && prev.y <= Y + w &&
           !((prev.x == X || prev.x == X + w) && (prev.y == Y || prev.y == Y + w)))
            out[n++] = prev;
        for(int line = Y, k = 0; k < 2; k++, line += w)
        {
            if((prev.y < line && cur.y > line) || (prev.y > line && cur.y < line))
            {
                int64_t x = prev.x - X + (int64_t(line - prev.y) * (cur.x - prev.x)) / (cur.y - prev.y);
                if(x > 0 && x < w) out[n++] = { int(x) + X, line };
            }
        }
        for(int line = X, k = 0; k < 2; k++, line += w)
        {
            if((prev.x < line && cur.x > line) || (prev.x > line && cur.x < line))
            {
                int64_t y = prev.y - Y + (int64_t(line - prev.x) * (cur.y - prev.y)) / (cur.x - prev.x);
                if(y > 0 && y < w) out[n++] = { line, int(y) + Y };
            }
        }
        prev = cur;
    }
    if(m >= 3)
    {
        const facepoint corners[4] = { { X, Y }, { X + w, Y }, { X + w, Y + w }, { X, Y + w } };
        for(int k = 0; k < 4; k++) if(insideoutline(p, m, corners[k])) out[n++] = corners[k];
    }
    return n;
}

// The walks below face o of a cube: children are visited only where the cube
// is split and has an edge above 1. Nothing lies below edge 1: a deeper
// (malformed) tree is read as a leaf, which also bounds the recursion.
static inline bool haschildfaces(const cube &n, int size) { return n.childblock && size > 1; }

// Visits the four children on face o's side with their origins and edge,
// while visit(child, origin, edge) returns true; false when one stopped it.
template<class F> static bool eachfacechild(const cube &n, int o, const ivec3 &origin, int size, F visit)
{
    int d = dimension(o), half = size >> 1;
    for(int i = 0; i < 8; i++)
    {
        if(((i >> d) & 1) != dimcoord(o)) continue;
        if(!visit(n.childblock[i], ivec3(i, origin.x, origin.y, origin.z, half), half)) return false;
    }
    return true;
}

static bool coveredby(const cube &n, int o, const ivec3 &origin, int size, int vmat, int nmat, int matmask, const facepoint *p, int m)
{
    if(haschildfaces(n, size))
        return eachfacechild(n, o, origin, size, [&](const cube &c, const ivec3 &co, int half)
                             { return coveredby(c, o, co, half, vmat, nmat, matmask, p, m); });
    int d = dimension(o);
    facepoint clipped[MAXCLIPOUT];
    int X = origin[columnaxis[d]] * 8, Y = origin[rowaxis[d]] * 8;
    if(nmat && (n.material & matmask) == nmat) return clipoutline(p, m, X, Y, 8 * size, clipped) < 3;
    if(isentirelysolid(n)) return true;
    if(vmat && ((n.material & matmask) == vmat || ((vmat == MAT_WATER || vmat == MAT_LAVA) && (n.material & MATF_VOLUME) == MAT_GLASS))) return true;
    if(faceonside(n, o) && faceedgeword(n, o) == FACE_SOLID) return true;
    int nc = clipoutline(p, m, X, Y, 8 * size, clipped);
    if(nc < 3) return true;
    if(isempty(n) || faceoffside(n, o)) return false;
    facepoint q[4];
    int nq = faceoutline(n, o, origin, size, false, q);
    if(nq < 3) return false;
    return allinside(q, nq, clipped, nc);
}

bool facecovered(const cube &n, int o, const ivec3 &origin, int size, int vmat, int nmat, int matmask, const facepoint *pts, int count)
{
    return coveredby(n, o, reduceorigin(origin), size, vmat, nmat, matmask, pts, count);
}

// The neighbour across face o, or none when that side is outside the world.
static const cube *acrossface(const cube &c, int o, const ivec3 &origin, int size, ivec3 &norigin, int &nsize,
                              const ancestorpath *path = nullptr)
{
    int d = dimension(o);
    int moved = origin[d] + (dimcoord(o) ? size : -size);
    if(uint(moved) >= uint(mapsize)) return nullptr;
    cube &n = findneighbour(const_cast<cube &>(c), o, origin, size, norigin, nsize, path);
    if(&n == &c) return nullptr;
    norigin = reduceorigin(norigin);
    return &n;
}

// A neighbour found is at least as large; it is subdivided when it has the
// same edge and children.
static inline bool subdivided(const cube &n, int nsize, int size) { return nsize < size || (nsize == size && n.childblock); }

// Triangle pairs as point indices of the outline, by (pass + fold sign) * 2 + side.
static const uchar trianglegroups[4][2][3] =
{
    { { 1, 2, 3 }, { 0, 1, 3 } },
    { { 0, 1, 2 }, { 0, 2, 3 } },
    { { 0, 1, 2 }, { 3, 0, 2 } },
    { { 1, 2, 3 }, { 1, 3, 0 } }
};

// Triangles off the boundary plane that always show, by touch mask (+16 when fold < 0).
static const uchar notouchtable[32] =
{
    3, 3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 1, 3, 0,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 2, 0
};

// Where facecorners reads each coordinate of a face's corners: the edge byte
// and the shift of its nibble, by face, corner and axis.
struct cornerread { uchar edge, shift; };
typedef cornerread facecornerreads[6][4][3];

static const facecornerreads &cornerreads()
{
    static facecornerreads reads;
    static const bool made = []
    {
        for(int o = 0; o < 6; o++)
            for(int k = 0; k < 4; k++)
            {
                const ivec3 &q = facequads[o][k];
                int bits[3] = { q.x >> 3, q.y >> 3, q.z >> 3 };
                for(int d = 0; d < 3; d++)
                {
                    reads[o][k][d].edge = uchar(4 * d + 2 * bits[columnaxis[d]] + bits[rowaxis[d]]);
                    reads[o][k][d].shift = uchar(bits[d] ? 4 : 0);
                }
            }
        return true;
    }();
    (void)made;
    return reads;
}

const ivec3 *facefoundcorners(const cube &c, int o, facefindings &found)
{
    if(!found.havecorners)
    {
        const cornerread (&reads)[4][3] = cornerreads()[o];
        for(int k = 0; k < 4; k++)
            for(int d = 0; d < 3; d++)
                found.corners[k][d] = (c.edgebytes[reads[k][d].edge] >> reads[k][d].shift) & 0x0F;
        found.havecorners = true;
    }
    return found.corners;
}

static const cube *foundacross(const cube &c, int o, const ivec3 &origin, int size, facefindings &found)
{
    if(!found.haveacross)
    {
        found.across = acrossface(c, o, origin, size, found.acrossorigin, found.acrosssize, found.path);
        found.haveacross = true;
    }
    return found.across;
}

// The face's own outline (not solid), at the reduced origin.
static int foundoutline(const cube &c, int o, const ivec3 &origin, int size, facefindings &found)
{
    if(found.outlinecount < 0)
        found.outlinecount = faceoutline(c, o, reduceorigin(origin), size, false, found.outline, facefoundcorners(c, o, found));
    return found.outlinecount;
}

int faceexposed(const cube &c, int o, const ivec3 &origin, int size, int nmat, int matmask, const ancestorpath *path)
{
    facefindings found(path);
    return faceexposed(c, o, origin, size, nmat, matmask, found);
}

int faceexposed(const cube &c, int o, const ivec3 &origin, int size, int nmat, int matmask, facefindings &found)
{
    int d = dimension(o);
    const ivec3 *v = facefoundcorners(c, o, found);
    lvec3 e1 = lsub(v[1], v[0]), e2 = lsub(v[2], v[0]);
    lvec3 n = lcross(e1, e2);
    int64_t fold = ldot(n, lsub(v[0], v[3]));
    int tris, touch;
    if(fold) { tris = 3; touch = 15; }
    else if(lzero(lcross(e2, lsub(v[0], v[3]))))
    {
        if(lzero(n)) return 0;
        tris = 1;
        touch = 7;
    }
    else if(lzero(n)) { tris = 2; touch = 13; }
    else { tris = 3; touch = 15; }
    for(int k = 0; k < 4; k++) if(v[k][d] != 8 * dimcoord(o)) touch &= ~(1 << k);
    int notouch = notouchtable[touch + (fold < 0 ? 16 : 0)];
    if((notouch & tris) == tris) return tris;

    const cube *nb = foundacross(c, o, origin, size, found);
    if(!nb) return 0;
    const ivec3 &no = found.acrossorigin;
    int ns = found.acrosssize;
    if((c.material & matmask) == nmat) nmat = 0;

    const facepoint *p = found.outline;
    facepoint q[4];
    int np = 0, nq = 0;
    bool haveq = false;
    if(!subdivided(*nb, ns, size))
    {
        if(isempty(*nb) || faceoffside(*nb, opposite(o)) || (nmat && (nb->material & matmask) == nmat)) return tris;
        if(isentirelysolid(*nb) || (faceonside(*nb, opposite(o)) && faceedgeword(*nb, opposite(o)) == FACE_SOLID)) return tris & notouch;
        np = foundoutline(c, o, origin, size, found);
        nq = faceoutline(*nb, opposite(o), no, ns, false, q);
        if(nq < 3) return tris;
        if(allinside(q, nq, p, np)) return tris & notouch;
        haveq = true;
    }
    else
    {
        np = foundoutline(c, o, origin, size, found);
        if(coveredby(*nb, opposite(o), no, ns, 0, nmat, matmask, p, np)) return tris & notouch;
    }

    // Part of the face shows: see whether one of its triangles is hidden,
    // trying the other diagonal too when the face is not folded inward.
    if(tris != 3 || notouch != 0) return tris;
    if(np != 4) return tris;
    int neg = fold < 0 ? 1 : 0;
    for(int pass = 0; pass < (neg ? 1 : 2); pass++)
    {
        if(pass == 1) tris |= 4;
        const uchar (*group)[3] = trianglegroups[(pass + neg) * 2 + dimcoord(o)];
        for(int t = 0; t < 2; t++)
        {
            facepoint tri[3] = { p[group[t][0]], p[group[t][1]], p[group[t][2]] };
            bool covered = haveq ? nq > 2 && allinside(q, nq, tri, 3)
                                 : coveredby(*nb, opposite(o), no, ns, 0, nmat, matmask, tri, 3);
            if(covered) return tris & ~(1 << t);
        }
    }
    return 3;
}

int faceclass(const cube &c, int o, const ivec3 &origin, int size, const ancestorpath *path)
{
    facefindings found(path);
    return faceclass(c, o, origin, size, found);
}

int faceclass(const cube &c, int o, const ivec3 &origin, int size, facefindings &found)
{
    if(cornerscollapsed(facefoundcorners(c, o, found))) return 0;
    int vis = (c.material & MATF_CLIP) == MAT_NOCLIP ? 1 : 3;
    if(!faceonside(c, o)) return vis;
    const cube *nb = foundacross(c, o, origin, size, found);
    if(!nb) return 0;
    const ivec3 &no = found.acrossorigin;
    int ns = found.acrosssize;
    const facepoint *p = found.outline;
    int np = foundoutline(c, o, origin, size, found);
    if(subdivided(*nb, ns, size))
    {
        int alphamat = (c.material & MAT_ALPHA) ? 0 : MAT_ALPHA;
        int drawn = coveredby(*nb, opposite(o), no, ns, 0, alphamat, MAT_ALPHA, p, np) ? 0 : 1;
        if(vis & 2) return coveredby(*nb, opposite(o), no, ns, 0, MAT_NOCLIP, MATF_CLIP, p, np) ? drawn : drawn | 2;
        return drawn;
    }
    int nvis = (nb->material & MAT_ALPHA) && !(c.material & MAT_ALPHA) ? 1 : 0;
    if((nb->material & MATF_CLIP) == MAT_NOCLIP) nvis |= vis & 2;
    if(nvis == vis) return nvis;
    if(isentirelysolid(*nb)) return nvis;
    if(isempty(*nb) || faceoffside(*nb, opposite(o))) return vis;
    if(faceonside(*nb, opposite(o)) && faceedgeword(*nb, opposite(o)) == FACE_SOLID) return nvis;
    facepoint q[4];
    int nq = faceoutline(*nb, opposite(o), no, ns, false, q);
    if(nq < 3) return vis;
    return allinside(q, nq, p, np) ? nvis : vis;
}

bool faceuncovered(const cube &c, int o, const ivec3 &origin, int size, int vmat, int nmat, int matmask, const ancestorpath *path)
{
    if(!vmat)
    {
        if(facecollapsed(c, o)) return false;
        if(!faceonside(c, o)) return true;
    }
    else if(faceedgeword(c, o) == FACE_SOLID && faceonside(c, o)) return false;
    ivec3 no;
    int ns;
    const cube *nb = acrossface(c, o, origin, size, no, ns, path);
    if(!nb) return false;
    ivec3 ro = reduceorigin(origin);
    facepoint p[4];
    int np = faceoutline(c, o, ro, size, vmat != 0, p);
    if(subdivided(*nb, ns, size)) return !coveredby(*nb, opposite(o), no, ns, vmat, nmat, matmask, p, np);
    if(nmat && (nb->material & matmask) == nmat) return true;
    if(isentirelysolid(*nb)) return false;
    if(vmat && ((nb->material & matmask) == vmat || ((vmat == MAT_WATER || vmat == MAT_LAVA) && (nb->material & MATF_VOLUME) == MAT_GLASS))) return false;
    if(isempty(*nb) || faceoffside(*nb, opposite(o))) return true;
    if(faceonside(*nb, opposite(o)) && faceedgeword(*nb, opposite(o)) == FACE_SOLID) return false;
    facepoint q[4];
    int nq = faceoutline(*nb, opposite(o), no, ns, false, q);
    if(nq < 3) return true;
    return !allinside(q, nq, p, np);
}

static void growuncovered(const cube &n, int o, const ivec3 &origin, int size, const facerect &r, facerect &out, int nmat, int matmask)
{
    if(haschildfaces(n, size))
    {
        eachfacechild(n, o, origin, size, [&](const cube &c, const ivec3 &co, int half)
                      { growuncovered(c, o, co, half, r, out, nmat, matmask); return true; });
        return;
    }
    int d = dimension(o);
    int X = origin[columnaxis[d]] * 8, Y = origin[rowaxis[d]] * 8, w = 8 * size;
    int lowx = imax(X, int(r.lowx)), highx = imin(X + w, int(r.highx));
    int lowy = imax(Y, int(r.lowy)), highy = imin(Y + w, int(r.highy));
    // A leaf square beside the rectangle leaves nothing of it uncovered.
    if(lowx >= highx || lowy >= highy) return;
    if(!isempty(n) && faceonside(n, o) && (!nmat || (n.material & matmask) != nmat))
    {
        const uchar *fe = faceedges[o];
        uchar e0 = n.edgebytes[fe[0]], e1 = n.edgebytes[fe[1]], e2 = n.edgebytes[fe[2]], e3 = n.edgebytes[fe[3]];
        int cx0 = imax(X + imax(edgestart(e3), edgestart(e2)) * size, int(r.lowx));
        int cx1 = imin(X + imin(edgeend(e3), edgeend(e2)) * size, int(r.highx));
        int cy0 = imax(Y + imax(edgestart(e1), edgestart(e0)) * size, int(r.lowy));
        int cy1 = imin(Y + imin(edgeend(e1), edgeend(e0)) * size, int(r.highy));
        if(cy0 == lowy && cy1 == highy)
        {
            if(cx0 == lowx && cx1 == highx) return;
            if(lowx == cx0) lowx = cx1;
            if(highx == cx1) highx = cx0;
        }
        else if(cx0 == lowx && cx1 == highx)
        {
            if(lowy == cy0) lowy = cy1;
            if(highy == cy1) highy = cy0;
        }
        if(lowx >= highx || lowy >= highy) return;
    }
    out.lowx = ushort(imin(int(out.lowx), lowx));
    out.highx = ushort(imax(int(out.highx), highx));
    out.lowy = ushort(imin(int(out.lowy), lowy));
    out.highy = ushort(imax(int(out.highy), highy));
}

void uncoveredbounds(const cube &n, int o, const ivec3 &origin, int size, const facerect &r, facerect &out, int nmat, int matmask)
{
    growuncovered(n, o, reduceorigin(origin), size, r, out, nmat, matmask);
}
