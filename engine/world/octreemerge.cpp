// What face merging works on: rectangles of a face plane joined along whole
// sides, and the planar polygon of one visible face, cut down to the part its
// neighbours leave uncovered.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"
#include "engine/script/script.h"

// log2 of the smallest leaf edge whose faces are cut to the part their
// neighbours leave uncovered; 0 turns cutting off.
INTVAR(minface, 0, 4, 12);

// --- Rectangles ---------------------------------------------------------------------

static bool rectorder(const facerect &a, const facerect &b)
{
    return a.highy < b.highy || (a.highy == b.highy && a.lowx < b.lowx);
}

int mergefacerects(facerect *rects, int count)
{
    if(count <= 0) return 0;
    sortrange(rects, rects + count, rectorder);
    int out = 0;
    for(int i = 0; i < count; i++)
    {
        facerect n = rects[i];
        for(bool first = true;; first = false)
        {
            // Join the rectangle that ends where n starts, spanning the same x.
            bool joined = false;
            for(int j = out - 1; j >= 0 && rects[j].highy >= n.lowy; j--)
            {
                const facerect &r = rects[j];
                if(r.highy != n.lowy || r.lowx != n.lowx || r.highx != n.highx) continue;
                n.lowy = r.lowy;
                for(int k = j + 1; k < out; k++) rects[k - 1] = rects[k];
                out--;
                joined = true;
                break;
            }
            if(!joined && !first) break;
            // Join the last rectangle when it sits right before n on the same rows.
            if(!out) break;
            const facerect &l = rects[out - 1];
            if(l.lowy != n.lowy || l.highy != n.highy || l.highx != n.lowx) break;
            n.lowx = l.lowx;
            out--;
        }
        rects[out++] = n;
    }
    return out;
}

// --- Merge polygons ---------------------------------------------------------------------

static inline int64_t turn(const mergepoint &a, const mergepoint &b, const mergepoint &c)
{
    return int64_t(b.x - a.x) * (c.y - b.y) - int64_t(b.y - a.y) * (c.x - b.x);
}

// Checks the turn at point i; a zero turn drops the point when enough remain.
static bool checkjoint(mergepolygon &p, int i)
{
    int n = p.count;
    const mergepoint &a = p.points[(i + n - 1) % n], &b = p.points[i], &c = p.points[(i + 1) % n];
    int64_t t = turn(a, b, c);
    if(t > 0) return false;
    if(t == 0)
    {
        if(n < 4) return false;
        if(i == 0) p.points[0] = p.points[n - 1];
        else for(int k = i + 1; k < n; k++) p.points[k - 1] = p.points[k];
        p.count--;
    }
    return true;
}

bool facemergepolygon(cube &c, int o, const ivec3 &origin, int size, int exposure, ivec3 &normal, int &offset, mergepolygon &p)
{
    int d = dimension(o), cx = columnaxis[d], ry = rowaxis[d];
    ivec3 v[4];
    facecorners(c, o, v);
    if(faceisflat(c, o))
    {
        normal = ivec3(0, 0, 0);
        normal[d] = dimcoord(o) ? 1 : -1;
    }
    else
    {
        lvec3 n = lcross(lsub(v[1], v[0]), lsub(v[2], v[0]));
        if(ldot(n, lsub(v[0], v[3]))) return false;
        if(lzero(n)) n = lcross(lsub(v[2], v[0]), lsub(v[3], v[0]));
        // Corner positions are 0..8, so these products are small.
        int nx = int(n.x), ny = int(n.y), nz = int(n.z);
        shrinkslope(nx, ny, nz);
        normal = ivec3(nx, ny, nz);
    }
    ivec3 w[4];
    for(int k = 0; k < 4; k++)
        for(int a = 0; a < 3; a++) w[k][a] = size * v[k][a] + planeorigin(origin[a]);
    offset = -(normal.x * w[3].x + normal.y * w[3].y + normal.z * w[3].z);

    int start = (exposure >> 2) & 1;
    int idx[4], n = 0;
    if(dimcoord(o))
    {
        idx[n++] = start;
        if(exposure & 1) idx[n++] = start + 1;
        idx[n++] = start + 2;
        if(exposure & 2) idx[n++] = start + 3;
    }
    else
    {
        if(exposure & 2) idx[n++] = start + 3;
        idx[n++] = start + 2;
        if(exposure & 1) idx[n++] = start + 1;
        idx[n++] = start;
    }
    // Without a visible triangle there is no polygon.
    if(n < 3) return false;
    p.count = n;
    for(int k = 0; k < n; k++)
    {
        const ivec3 &q = w[idx[k] & 3];
        p.points[k].x = ushort(q[cx]);
        p.points[k].y = ushort(q[ry]);
    }

    if(faceedgeword(c, o) != FACE_SOLID)
    {
        // A shaped face must turn the same way at every corner; collinear
        // corners go.
        if(!checkjoint(p, p.count - 2)) return false;
        if(!checkjoint(p, p.count - 1)) return false;
        if(!checkjoint(p, 0)) return false;
        if(!checkjoint(p, 1)) return false;
    }
    p.node = &c;
    p.changed = false;

    int cut = clampvalue(minface, 0, 30);
    if(!cut || size < (1 << cut) || !faceonside(c, o)) return true;

    facerect r = { p.points[0].x, p.points[0].x, p.points[0].y, p.points[0].y };
    for(int k = 1; k < p.count; k++)
    {
        r.lowx = ushort(imin(r.lowx, p.points[k].x));
        r.highx = ushort(imax(r.highx, p.points[k].x));
        r.lowy = ushort(imin(r.lowy, p.points[k].y));
        r.highy = ushort(imax(r.highy, p.points[k].y));
    }
    ivec3 no;
    int ns;
    cube &nb = findneighbour(c, o, origin, size, no, ns);
    if(&nb == &c) return true;
    facerect out = { r.highx, r.lowx, r.highy, r.lowy };
    uncoveredbounds(nb, opposite(o), no, ns, r, out, (c.material & MAT_ALPHA) ? 0 : MAT_ALPHA, MAT_ALPHA);
    facerect cutr = { ushort(imax(r.lowx, out.lowx)), ushort(imin(r.highx, out.highx)), ushort(imax(r.lowy, out.lowy)), ushort(imin(r.highy, out.highy)) };
    if(cutr.lowx == r.lowx && cutr.highx == r.highx && cutr.lowy == r.lowy && cutr.highy == r.highy) return true;
    if(clippolygonrect(p, cutr)) p.changed = true;
    return true;
}

enum { MAXCLIPPOINTS = 4 * MAXMERGEPOINTS + 4 };

struct clippoint { int x, y; };

// One pass of edge clipping against low <= coordinate a <= high (a: 0 for x,
// 1 for y); the other coordinate is interpolated.
static int clipaxis(const clippoint *in, int n, int a, int low, int high, clippoint *out)
{
    auto coord = [a](const clippoint &p) { return a ? p.y : p.x; };
    auto other = [a](const clippoint &p) { return a ? p.x : p.y; };
    int m = 0;
    if(n <= 0) return 0;
    clippoint prev = in[n - 1];
    auto add = [&](const clippoint &cur, int line)
    {
        if(m >= MAXCLIPPOINTS) return;
        int pc = coord(prev), cc = coord(cur);
        if(pc == cc) return;
        int v = other(cur) + int((int64_t(other(cur) - other(prev)) * (line - cc)) / (cc - pc));
        out[m++] = a ? clippoint { v, line } : clippoint { line, v };
    };
    for(int i = 0; i < n; i++)
    {
        const clippoint &cur = in[i];
        int pc = coord(prev), cc = coord(cur);
        if(cc < low)
        {
            if(pc > high) add(cur, high);
            if(pc > low) add(cur, low);
        }
        else if(cc > high)
        {
            if(pc < low) add(cur, low);
            if(pc < high) add(cur, high);
        }
        else
        {
            if(pc < low && cc > low) add(cur, low);
            else if(pc > high && cc < high) add(cur, high);
            if(m < MAXCLIPPOINTS) out[m++] = cur;
        }
        prev = cur;
    }
    return m;
}

bool clippolygonrect(mergepolygon &p, const facerect &r)
{
    clippoint in[MAXCLIPPOINTS], mid[MAXCLIPPOINTS], out[MAXCLIPPOINTS];
    int n = clampvalue(p.count, 0, int(MAXMERGEPOINTS));
    for(int i = 0; i < n; i++) in[i] = { p.points[i].x, p.points[i].y };
    int m = clipaxis(in, n, 0, r.lowx, r.highx, mid);
    if(m <= 2) return false;
    int k = clipaxis(mid, m, 1, r.lowy, r.highy, out);
    if(k <= 2 || k > MAXMERGEPOINTS) return false;
    for(int i = 0; i < k; i++) p.points[i] = { ushort(out[i].x), ushort(out[i].y) };
    p.count = k;
    return true;
}
