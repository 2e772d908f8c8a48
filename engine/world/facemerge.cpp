// Face merging: visible faces that lie in one plane, face the same way and
// show the same texture are joined into larger convex polygons, stored in
// the extension of one leaf while the others are marked as drawn by it.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"

// The walk in mergefacesubtree gathers the face polygons of small leaves into mergegroups, keyed
// by plane, side, texture slot and alpha bits. When a node of 1 << maxmerge units is done,
// mergepolygongroup joins each group and the table is cleared, so merged faces do not cross such
// nodes; 6 means 64 units, and 0 turns grouping off. Joining works on a table of shared edges, and
// each success can queue new ones. Results go back to the leaves through setmergedface or
// unmergeface.
INTVAR(maxmerge, 0, 6, 12);

// --- Merge groups ---------------------------------------------------------------------

struct mergekey
{
    uchar orient = 0;
    ushort alpha = 0, vslot = 0;
    ivec3 normal;
    int offset = 0;
};
static inline uint hashkey(const mergekey &k)
{
    return uint(k.vslot ^ k.offset ^ k.orient ^ k.alpha ^ k.normal.x ^ k.normal.y ^ k.normal.z);
}
static inline bool keyequal(const mergekey &a, const mergekey &b)
{
    return a.orient == b.orient && a.alpha == b.alpha && a.vslot == b.vslot && a.normal == b.normal && a.offset == b.offset;
}

static chaintable<mergekey, growarray<mergepolygon>> mergegroups(1024);

// One edge shared by the polygons of a group: end points, smaller first.
struct edgekey { mergepoint from, to; };
static inline uint hashkey(const edgekey &k) { return uint(k.from.x ^ (k.from.y << 8)); }
static inline bool keyequal(const edgekey &a, const edgekey &b)
{
    return a.from.x == b.from.x && a.from.y == b.from.y && a.to.x == b.to.x && a.to.y == b.to.y;
}
// side holds the index of the polygon running from -> to in slot 0 and of the one running to ->
// from in slot 1, or -1 for none. Neighbours with the same winding run their common edge in
// opposite directions, so a filled pair is a candidate for joining.
struct sharededge { edgekey key; int side[2]; };
typedef chaintable<edgekey, sharededge> edgetable;

static inline bool pointless(const mergepoint &a, const mergepoint &b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
static inline bool pointequal(const mergepoint &a, const mergepoint &b) { return a.x == b.x && a.y == b.y; }

// The entry of the edge from a to b, and the side a polygon running a -> b takes.
static sharededge &edgeentry(edgetable &edges, const mergepoint &a, const mergepoint &b, int &side)
{
    edgekey k;
    // An edge from (8,0) to (0,0) is stored as (0,0) to (8,0) with side 1.
    side = pointless(b, a) ? 1 : 0;
    k.from = side ? b : a;
    k.to = side ? a : b;
    sharededge init;
    init.key = k;
    init.side[0] = init.side[1] = -1;
    sharededge &e = edges.access(k, init);
    return e;
}

// Joins b into a across the edge, which a must run from -> to and b the other way. On failure both
// polygons stay as they were; on success a holds the outline and b is left with no points.
static bool joinpolygons(edgetable &edges, growarray<sharededge *> &next, int ia, mergepolygon &a, mergepolygon &b, const sharededge &edge)
{
    const mergepoint &p = edge.key.from, &q = edge.key.to;
    int na = a.count, nb = b.count, ai = -1, bi = -1;
    for(int i = 0; i < na; i++) if(pointequal(a.points[i], p)) { ai = i; break; }
    for(int i = 0; i < nb; i++) if(pointequal(b.points[i], q)) { bi = i; break; }
    // Edge entries are not cleaned up after a join, so one may name a polygon that has since been
    // emptied or no longer has this edge. These checks turn such entries away.
    if(ai < 0 || bi < 0) return false;
    if(!pointequal(a.points[(ai + 1) % na], q) || !pointequal(b.points[(bi + 1) % nb], p)) return false;

    mergepoint m[2 * MAXMERGEPOINTS];
    int n = 0;
    // Copies a from the point after q round to p; the loop over b then goes from the point after p
    // round to q, so each end of the edge appears once.
    for(int k = 2; k <= na; k++) m[n++] = a.points[(ai + k) % na];
    if(n < 2) return false;
    int64_t dx = int64_t(m[n - 1].x) - m[n - 2].x, dy = int64_t(m[n - 1].y) - m[n - 2].y;
    for(int k = 2; k <= nb; k++)
    {
        const mergepoint &w = b.points[(bi + k) % nb];
        const mergepoint &last = m[n - 1];
        // The sign tells the turn at the last point: above zero the outline would not be convex,
        // and zero means the point lies on a straight line and is replaced. Squares (8,0) (8,8)
        // (16,8) (16,0) and (0,0) (0,8) (8,8) (8,0) join this way into (16,8) (16,0) (0,0) (0,8).
        int64_t t = dx * (int64_t(w.y) - last.y) - dy * (int64_t(w.x) - last.x);
        if(t > 0) return false;
        if(t == 0) m[n - 1] = w;
        else m[n++] = w;
        dx = int64_t(w.x) - m[n - 2].x;
        dy = int64_t(w.y) - m[n - 2].y;
    }
    const mergepoint &last = m[n - 1], &first = m[0];
    int64_t t = dx * (int64_t(first.y) - last.y) - dy * (int64_t(first.x) - last.x);
    if(t > 0) return false;
    if(t == 0) n--;
    // Checked only now, since dropping points on straight lines can bring the count back within
    // the limit.
    if(n > MAXMERGEPOINTS) return false;

    b.count = 0;
    b.changed = true;
    a.count = n;
    memcpy(a.points, m, n * sizeof(mergepoint));
    a.changed = true;

    for(int i = 0, prev = n - 1; i < n; prev = i++)
    {
        int side;
        sharededge &e = edgeentry(edges, a.points[prev], a.points[i], side);
        // Only an edge whose side was free is queued, such as a longer one formed when a point was
        // dropped. Edges taken over from b simply get the new index.
        if(e.side[side] < 0 && e.side[1 - side] >= 0)
        {
            e.side[side] = ia;
            next.add(&e);
        }
        else e.side[side] = ia;
    }
    return true;
}

// Stores p as the face of this leaf; a polygon without points marks the face as drawn by another
// leaf.
void setmergedface(cube &c, int o, const ivec3 &normal, int offset, const mergepolygon &p)
{
    int d = dimension(o), cx = columnaxis[d], ry = rowaxis[d];
    // A plane that contains its own axis has no depth to solve for.
    if(p.count > 0 && !normal[d]) return;
    c.mergedfaces |= 1 << o;
    if(p.count <= 0)
    {
        if(c.extension) c.extension->facesurfaces[o] = makesurface(SURFACE_MERGEDAWAY);
        return;
    }
    int n = clampvalue(p.count, 0, int(MAXMERGEPOINTS));
    facevert verts[MAXMERGEPOINTS];
    for(int k = 0; k < n; k++)
    {
        // The point order depends on which way the face looks along its axis.
        const mergepoint &mp = p.points[dimcoord(o) ? k : n - 1 - k];
        // Solves the plane equation for the missing axis: normal (0, 0, 2) with offset -128 gives
        // a depth of 64 everywhere.
        int64_t depth = -(int64_t(mp.x) * normal[cx] + int64_t(mp.y) * normal[ry] + offset) / normal[d];
        int pos[3];
        pos[cx] = mp.x;
        pos[ry] = mp.y;
        pos[d] = int(depth);
        verts[k].x = ushort(pos[0]);
        verts[k].y = ushort(pos[1]);
        verts[k].z = ushort(pos[2]);
        verts[k].u = verts[k].v = 0;
        verts[k].normal = 0;
    }
    facesurface surf = makesurface(0x02 | (uint(n | 0x20) << 24));
    if(c.extension && surfacevertcount(c.extension->facesurfaces[o]) == n)
    {
        const facesurface &old = c.extension->facesurfaces[o];
        if(old.firstvert + n <= c.extension->vertexcapacity)
        {
            const facevert *sv = &c.extension->facevertices()[old.firstvert];
            auto same = [](const facevert &a, const facevert &b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
            // The stored polygon may begin at another corner, so it is compared from the point
            // that equals verts[0]. If the positions agree nothing is written, and the stored u, v
            // and normal survive.
            for(int start = 0; start < n; start++)
            {
                if(!same(sv[start], verts[0])) continue;
                bool all = true;
                for(int k = 1; k < n && all; k++) all = same(sv[(start + k) % n], verts[k]);
                if(all) return;
                break;
            }
        }
    }
    setsurface(c, o, surf, verts, n);
}

static void unmergeface(cube &c, int o)
{
    // Faces that were not merged keep their surface untouched.
    if(!(c.mergedfaces & (1 << o))) return;
    c.mergedfaces &= ~(1 << o);
    if(c.extension) c.extension->facesurfaces[o] = makesurface(SURFACE_DEFAULT);
}

static void mergepolygongroup(int o, const ivec3 &normal, int offset, growarray<mergepolygon> &polys)
{
    int n = polys.length();
    if(n > 1)
    {
        edgetable edges(n <= 32 ? 128 : 1024);
        // Both lists hold pointers into edges while later joins insert more entries, so the table
        // must not move the ones it has.
        growarray<sharededge *> work, next;
        for(int i = 0; i < n; i++)
        {
            mergepolygon &p = polys[i];
            for(int k = 0, prev = p.count - 1; k < p.count; prev = k++)
            {
                int side;
                sharededge &e = edgeentry(edges, p.points[prev], p.points[k], side);
                e.side[side] = i;
                // True once per shared edge, when its second polygon arrives.
                if(e.side[0] >= 0 && e.side[1] >= 0) work.add(&e);
            }
        }
        // Entries are queued only by a successful join, and each join empties a polygon, so the
        // rounds come to an end.
        while(!work.empty())
        {
            for(int k = 0; k < work.length(); k++)
            {
                sharededge &e = *work[k];
                if(e.side[0] < 0 || e.side[1] < 0) continue;
                joinpolygons(edges, next, e.side[0], polys[e.side[0]], polys[e.side[1]], e);
            }
            work.clear();
            for(int k = 0; k < next.length(); k++) work.add(next[k]);
            next.clear();
        }
    }
    for(int i = 0; i < n; i++)
    {
        mergepolygon &p = polys[i];
        // Polygons swallowed by a join are also marked changed, with a count of 0, and so become
        // merged away here.
        if(p.changed) setmergedface(*p.node, o, normal, offset, p);
        else unmergeface(*p.node, o);
    }
}

// --- The merging walk ------------------------------------------------------------------

static int mergeprogress = 0;

void mergeallfaces()
{
    mergeprogress = 0;
    mergefacesubtree(octreeroot, ivec3(0, 0, 0), mapsize / 2);
}

void mergefacesubtree(cube *block, const ivec3 &origin, int size)
{
    int c = mergeprogress++;
    // Progress is drawn once per 4096 blocks; without a known block count it stays at 0.
    if(!(c & 0xFFF)) drawprogress(nodeblocks > 0 ? float(c + 1) / nodeblocks : 0, "merging faces...");
    pushancestor(block);
    int groupsize = 1 << clampvalue(maxmerge, 0, 30);
    bool root = block == octreeroot;
    for(int i = 0; i < 8; i++)
    {
        cube &n = block[i];
        ivec3 p(origin.x + ((i & 1) ? size : 0), origin.y + ((i & 2) ? size : 0), origin.z + ((i & 4) ? size : 0));
        if(n.childblock) mergefacesubtree(n.childblock, p, size / 2);
        else if(!isempty(n))
        {
            for(int j = 0; j < 6; j++)
            {
                int t = faceexposed(n, j, p, size, MAT_ALPHA, MAT_ALPHA);
                if(!t) continue;
                mergepolygon poly;
                ivec3 normal;
                int offset;
                // Leaves below the group size wait in mergegroups; larger ones, and those directly
                // under the root, are handled alone in the branch below. A walk begun below the
                // group size and away from the root leaves its groups for a later flush.
                if(size < groupsize && !root)
                {
                    if(facemergepolygon(n, j, p, size, t, normal, offset, poly))
                    {
                        mergekey k;
                        k.orient = uchar(j);
                        k.alpha = ushort(n.material & MAT_ALPHA);
                        k.vslot = n.facevslots[j];
                        k.normal = normal;
                        k.offset = offset;
                        mergegroups.access(k).add(poly);
                        continue;
                    }
                }
                else if(minface && size >= (1 << clampvalue(minface, 0, 30)) && faceonside(n, j))
                {
                    if(facemergepolygon(n, j, p, size, t, normal, offset, poly) && poly.changed)
                    {
                        setmergedface(n, j, normal, offset, poly);
                        continue;
                    }
                }
                // Reached when an exposed face was neither collected nor stored, so that a merge
                // from an earlier run does not linger.
                unmergeface(n, j);
            }
        }
        // Flushes after each node of the group size. The root case covers maps whose top nodes are
        // smaller than that.
        if((size == groupsize || root) && mergegroups.count)
        {
            mergegroups.each([](const mergekey &k, growarray<mergepolygon> &polys)
            {
                mergepolygongroup(k.orient, k.normal, k.offset, polys);
            });
            mergegroups.clear();
        }
    }
    popancestor();
}

void dropmerges(cube &c, bool progress)
{
    static int lastshown = -1;
    // Draws at most once per value of elapsedmillis, and the recursion passes false so that only
    // the outer call reports.
    if(progress && lastshown != elapsedmillis)
    {
        drawprogress(0, "invalidating merged surfaces...");
        lastshown = elapsedmillis;
    }
    if(c.mergedfaces)
    {
        defaultsurfaces(c);
        c.mergedfaces = 0;
    }
    if(c.extension)
    {
        if(c.extension->geometry)
        {
            // Geometry without merged faces stays in use, and the return also leaves everything
            // below this node as it is.
            if(!vahooks.hasmerges(c.extension->geometry)) return;
            vahooks.free(c.extension->geometry, true);
            c.extension->geometry = nullptr;
        }
        if(c.extension->tjointstart >= 0) c.extension->tjointstart = -1;
    }
    if(c.childblock) for(int i = 0; i < 8; i++) dropmerges(c.childblock[i], false);
}
