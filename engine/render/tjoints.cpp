// T-joints: points where the corner of one face lies inside another face's
// edge. Rasterising the two faces as they are leaves hairline cracks there,
// so before the vertex arrays are built every visible face edge of the world
// is put on its line (edges with the same reduced direction through the same
// base point share one line), each line is swept once in order, and every
// free endpoint that falls strictly inside another edge of its line becomes a
// t-joint of that edge. The triangulation then adds a vertex at each.
//
// An edge is placed on its line as if the line's edges were inserted one by
// one, in walk order, into a list kept in offset order: an exact duplicate
// marks the stored edge shared, an edge inside a shared one is dropped, and
// an end stays free only while no edge stored before it touches it there.
// Doing that insertion literally costs the square of a line's edges (a long
// straight wall or floor puts thousands on one line), so the walk only
// gathers the edges; each line then sorts its edges once and replays the
// insertion with lookups into the sorted order (placeline), giving the same
// list, flags and so t-joints as the one-by-one insertion, which is kept
// (insertlineedge) for the tests to hold the two against each other.
//
// A large world has tens of millions of edges on a few hundred thousand
// lines, so the gathering is built for the memory it touches: the walk
// appends each edge to its line's own chain of small chunks (the lines the
// walk meets keep meeting it nearby, so their last chunks stay in the cache),
// lines are found through a cache of recent lines in front of an open table,
// and the chunks come from slabs kept for the next search. Each line is
// then read from its chunks into a small scratch array and placed and swept
// there. Lines are handled by bucket of their hash in a table sized by the
// world's node blocks, the newest line first within a bucket: an order fixed
// by the world alone, however the lookup table grew.
//
// Positions are integers in eighths of a world unit throughout.
#include "engine/render/geometryimpl.h"
#include "engine/render/varecordsimpl.h"

#include "engine/platform/platform.h"
#include "engine/surface/surface.h"
#include "engine/world/world.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace
{
enum
{
    EDGE_STARTFREE = 1, // no other edge of the line ends where this one starts
    EDGE_ENDFREE = 2,   // no other edge of the line starts where this one ends
    EDGE_REVERSED = 4,  // the polygon runs this edge against its line's direction
    EDGE_SHARED = 8,    // two faces have exactly this edge
    EDGE_DROPPED = 16   // placing found it shared or inside a shared edge
};

// An edge as the walk gathers it.
struct tjgathered
{
    int leaf;       // index into gatheredleaves
    int offset;     // parameter of the start along the line
    int length;     // the length as computed
    uchar edge;     // orientation * 16 + polygon edge
    uchar flags;
    ushort unused;
};
static_assert(sizeof(tjgathered) == 16, "gathered edges are 16 bytes");

// A line's gathered edges in walk order, in a chain of chunks.
enum { CHUNKEDGES = 15 };
struct tjchunk
{
    int next;       // the line's next chunk, -1 at the end
    int used;
    int unused[2];
    tjgathered edges[CHUNKEDGES];
};
static_assert(sizeof(tjchunk) == 256 && SLABBYTES % sizeof(tjchunk) == 0, "chunks fill slabs");

// An edge of the line being placed and swept.
struct tjedge
{
    int leaf;
    int next;       // next edge of the line in offset order, -1 at the end
    int offset;
    int fulllength; // the length as computed; `length` keeps it in 16 bits
    ushort length;
    uchar edge;
    uchar flags;
};

struct tjlinekey
{
    int dir[3], origin[3];
};

struct tjline
{
    tjlinekey key;
    uint hash;
    int axis;       // main axis of the direction
    int count;      // edges gathered
    int firstchunk, lastchunk;
};

// The six ints mixed, not just xor-ed: lines along one axis differ only in
// two origin components, whose xor would put thousands of them in one chain.
inline uint hashkey(const tjlinekey &k)
{
    uint h = 0;
    for(int i = 0; i < 3; i++) h = (h ^ uint(k.dir[i])) * 0x9E3779B1u;
    for(int i = 0; i < 3; i++) h = (h ^ uint(k.origin[i])) * 0x9E3779B1u;
    return h ^ (h >> 15);
}
inline bool keyequal(const tjlinekey &a, const tjlinekey &b)
{
    return !memcmp(a.dir, b.dir, sizeof(a.dir)) && !memcmp(a.origin, b.origin, sizeof(a.origin));
}
} // namespace

// The lines of the search in order of creation, and the open table that
// finds them: hash in the high half of a slot, line + 1 in the low, 0 free.
static growarray<tjline> tjlines;
static growarray<uint64_t> lineslots;
// The leaves that gave edges, in walk order.
static growarray<cube *> gatheredleaves;
// Chunks by number: slab number * CHUNKSPERSLAB + place. The slabs the last
// search used stay for the next one.
enum { CHUNKSPERSLAB = SLABBYTES / sizeof(tjchunk) };
static growarray<tjchunk *> chunkslabs;
static int chunksused = 0;
static int tjprogress = 0;

static inline tjchunk &chunkat(int i) { return chunkslabs[i / CHUNKSPERSLAB][i % CHUNKSPERSLAB]; }

static int newchunk()
{
    if(chunksused >= chunkslabs.length() * CHUNKSPERSLAB) chunkslabs.add(static_cast<tjchunk *>(allocslab()));
    int i = chunksused++;
    tjchunk &c = chunkat(i);
    c.next = -1;
    c.used = 0;
    return i;
}

static void growlineslots(int size)
{
    lineslots.setsize(0);
    lineslots.reserve(size);
    lineslots.count = size;
    memset(lineslots.data, 0, size_t(size) * sizeof(uint64_t));
    for(int i = 0; i < tjlines.length(); i++)
    {
        uint h = tjlines[i].hash;
        int s = int(h & uint(size - 1));
        while(lineslots[s]) s = (s + 1) & (size - 1);
        lineslots[s] = uint64_t(h) << 32 | uint(i + 1);
    }
}

// The line of key (hash h), made when missing.
static int lookupline(const tjlinekey &key, uint h, int axis)
{
    int mask = lineslots.length() - 1;
    for(int s = int(h & uint(mask));; s = (s + 1) & mask)
    {
        uint64_t slot = lineslots[s];
        if(!slot)
        {
            int index = tjlines.length();
            tjline &line = tjlines.add();
            line.key = key;
            line.hash = h;
            line.axis = axis;
            line.count = 0;
            line.firstchunk = line.lastchunk = -1;
            lineslots[s] = uint64_t(h) << 32 | uint(index + 1);
            // At most half full: probes stay short.
            if(tjlines.length() * 2 > lineslots.length()) growlineslots(lineslots.length() * 2);
            return index;
        }
        if(uint(slot >> 32) == h && keyequal(tjlines[int(uint(slot)) - 1].key, key)) return int(uint(slot)) - 1;
    }
}

// The lines met lately: neighbouring leaves, which the walk visits close
// together, put their edges on the same lines, and the table of all lines is
// far too large to stay in the cache.
enum { LINECACHESIZE = 4096 };
struct cachedline
{
    tjlinekey key;
    int line;
};
static cachedline linecache[LINECACHESIZE];

static int findline(const tjlinekey &key, int axis)
{
    uint h = hashkey(key);
    cachedline &c = linecache[h & (LINECACHESIZE - 1)];
    if(c.line >= 0 && keyequal(c.key, key)) return c.line;
    c.key = key;
    c.line = lookupline(key, h, axis);
    return c.line;
}

// The main axis of a direction: the largest component, z before x and y on ties.
static int mainaxis(int dx, int dy, int dz)
{
    if(abs(dy) < abs(dx)) return abs(dx) <= abs(dz) ? 2 : 0;
    return abs(dy) <= abs(dz) ? 2 : 1;
}

// One line's edges while it is placed and swept.
static growarray<tjedge> work;

// The one-by-one insertion of a new edge e = work[index] (not yet linked)
// into the line's list from `first`: drops it into a shared edge or an exact
// duplicate, else links it in offset order and clears the free ends that
// stored edges touch. Returns whether e stays.
static bool insertlineedge(int &first, tjedge &e, int index)
{
    int t0 = e.offset, length = e.fulllength;
    int prev = -1, next = -1;
    if(first < 0)
    {
        first = index;
        e.next = -1;
        return true;
    }
    for(int cur = first; cur >= 0; cur = work[cur].next)
    {
        tjedge &s = work[cur];
        if(s.flags & EDGE_SHARED)
        {
            if(s.offset <= t0 && t0 + length <= s.offset + s.length) return false;
        }
        else if(s.offset == t0 && s.length == length)
        {
            s.flags |= EDGE_SHARED;
            return false;
        }
        if(t0 < s.offset)
        {
            for(int after = cur; after >= 0; after = work[after].next)
                if(t0 + length == work[after].offset) { e.flags &= ~EDGE_ENDFREE; break; }
            next = cur;
            break;
        }
        if(s.offset + s.length == t0) e.flags &= ~EDGE_STARTFREE;
        prev = cur;
    }
    if(prev < 0) first = index;
    else work[prev].next = index;
    e.next = next;
    return true;
}

bool tjointreference = false;

// Gathers edge number `edge` of the leaf gatheredleaves[leaf] from a to b.
static void addtjedge(int leaf, int edge, const ivec3 &from, const ivec3 &to)
{
    ivec3 a = from, b = to;
    int d[3] = { b.x - a.x, b.y - a.y, b.z - a.z };
    if(!d[0] && !d[1] && !d[2]) return;
    int m = mainaxis(d[0], d[1], d[2]);
    int flags = EDGE_STARTFREE | EDGE_ENDFREE;
    if(d[m] < 0)
    {
        for(int i = 0; i < 3; i++) d[i] = -d[i];
        std::swap(a, b);
        flags |= EDGE_REVERSED;
    }
    shrinkslope(d[0], d[1], d[2]);
    // Most edges run along an axis: no division then.
    int t0 = d[m] == 1 ? a[m] : a[m] / d[m], t1 = d[m] == 1 ? b[m] : b[m] / d[m];
    tjlinekey key;
    for(int i = 0; i < 3; i++)
    {
        key.dir[i] = d[i];
        key.origin[i] = a[i] - t0 * d[i];
    }
    tjline &line = tjlines[findline(key, m)];
    tjchunk *c = line.lastchunk >= 0 ? &chunkat(line.lastchunk) : nullptr;
    if(!c || c->used == CHUNKEDGES)
    {
        int n = newchunk();
        if(c) c->next = n;
        else line.firstchunk = n;
        line.lastchunk = n;
        c = &chunkat(n);
    }
    tjgathered &e = c->edges[c->used++];
    e.leaf = leaf;
    e.offset = t0;
    e.length = t1 - t0;
    e.edge = uchar(edge);
    e.flags = uchar(flags);
    line.count++;
}

// The outer edges of every visible face of a leaf.
static void collectnodeedges(cube &leaf, const ivec3 &origin, int size)
{
    ivec3 block(origin.x & ~0xFFF, origin.y & ~0xFFF, origin.z & ~0xFFF);
    int leafindex = -1;
    for(int i = 0; i < 6; i++)
    {
        int e = faceexposed(leaf, i, origin, size, MAT_ALPHA, MAT_ALPHA);
        if(!e) continue;
        ivec3 pos[16]; // the count is 4 bits
        int n = 0;
        const facesurface *surf = leaf.extension ? &leaf.extension->facesurfaces[i] : nullptr;
        // Stored vertices count only when they lie inside the extension (a map
        // file may claim more).
        if(surf && surfacevertcount(*surf) > 0 && surf->firstvert + surfacevertcount(*surf) <= leaf.extension->vertexcapacity)
        {
            const facevert *verts = leaf.extension->facevertices() + surf->firstvert;
            n = surfacevertcount(*surf);
            for(int k = 0; k < n; k++) pos[k] = ivec3(verts[k].x + block.x * 8, verts[k].y + block.y * 8, verts[k].z + block.z * 8);
        }
        else if(!(leaf.mergedfaces & (1 << i)))
        {
            ivec3 v[4];
            facecorners(leaf, i, v);
            int start = !(e & 4) && (faceisflat(leaf, i) || facefold(v) >= 0) ? 0 : 1;
            int order[4] = { start, start + 1, start + 2, (start + 3) & 3 };
            for(int k = 0; k < 4; k++)
            {
                if((k == 1 && !(e & 1)) || (k == 3 && !(e & 2))) continue;
                const ivec3 &c = v[order[k]];
                pos[n++] = ivec3(origin.x * 8 + c.x * size, origin.y * 8 + c.y * size, origin.z * 8 + c.z * size);
            }
        }
        if(!n) continue;
        if(leafindex < 0)
        {
            leafindex = gatheredleaves.length();
            gatheredleaves.add(&leaf);
        }
        for(int k = 0; k < n; k++) addtjedge(leafindex, i * 16 + k, pos[k], pos[(k + 1) % n]);
    }
}

static void fixtjoints(cube *block, const ivec3 &origin, int size)
{
    int old = tjprogress++;
    if(!(old % 4096)) drawprogress(float(old + 1) / (nodeblocks > 0 ? nodeblocks : 1), "fixing t-joints...");
    pushancestor(block);
    for(int k = 0; k < 8; k++)
    {
        cube &c = block[k];
        ivec3 o(origin.x + (k & 1) * size, origin.y + ((k >> 1) & 1) * size, origin.z + (k >> 2) * size);
        if(c.extension) c.extension->tjointstart = -1;
        if(c.childblock) fixtjoints(c.childblock, o, size / 2);
        else if(!isempty(c)) collectnodeedges(c, o, size);
    }
    popancestor();
}

// Records a t-joint at parameter t on edge e, in its leaf's list ordered by
// edge number and, along one edge, in the polygon's winding direction.
static void addtjoint(const tjline &line, const tjedge &e, int t)
{
    int dir = line.key.dir[line.axis];
    int index = tjoints.length();
    tjoint &tj = tjoints.add();
    tj.offset = ushort(((t * dir + line.key.origin[line.axis]) & 32767) / dir);
    tj.edge = e.edge;
    tj.next = -1;
    cube &node = *gatheredleaves[e.leaf];
    cubeextra *ext = node.extension ? node.extension : reservecubeextra(node, 0, true);
    bool reversed = (e.flags & EDGE_REVERSED) != 0;
    int prev = -1, cur = ext->tjointstart;
    while(cur >= 0)
    {
        const tjoint &o = tjoints[cur];
        bool before = o.edge < tj.edge ||
                      (o.edge == tj.edge && (reversed ? o.offset >= tj.offset : o.offset <= tj.offset));
        if(!before) break;
        prev = cur;
        cur = o.next;
    }
    tjoints[index].next = cur;
    if(prev < 0) ext->tjointstart = index;
    else tjoints[prev].next = index;
}

// Sweeps one line from its first edge: an active list holds the edges that
// may still overlap the next one; each overlapping pair checks the other's
// free endpoints.
static void solvelinetjoints(const tjline &line, int first)
{
    int active = -1;
    for(int cur = first; cur >= 0;)
    {
        int nx = work[cur].next;
        work[cur].next = active;
        active = cur;
        if(nx < 0) break;
        const tjedge &n = work[nx];
        int prev = -1;
        for(int si = active; si >= 0;)
        {
            tjedge &s = work[si];
            int snext = s.next;
            if(n.offset < s.offset + s.length)
            {
                if(!(s.flags & EDGE_SHARED))
                {
                    if(n.flags & EDGE_STARTFREE && s.offset < n.offset) addtjoint(line, s, n.offset);
                    int nend = n.offset + n.length;
                    if(n.flags & EDGE_ENDFREE && s.offset < nend && nend < s.offset + s.length) addtjoint(line, s, nend);
                }
                if(!(n.flags & EDGE_SHARED))
                {
                    if(s.flags & EDGE_STARTFREE && n.offset < s.offset && s.offset < n.offset + n.length) addtjoint(line, n, s.offset);
                    int send = s.offset + s.length;
                    if(s.flags & EDGE_ENDFREE && n.offset < send && send < n.offset + n.length) addtjoint(line, n, send);
                }
                prev = si;
            }
            else if(prev < 0) active = snext;
            else work[prev].next = snext;
            si = snext;
        }
        cur = nx;
    }
}

// Scratch of the line placement, kept between lines and searches.
static growarray<int> sortededges, runstart, runoffsets, endoffsets, sharedends;
static growarray<uchar> runtaken, endtaken;
static growarray<uint64_t> sortkeys;

// Shared edges by run of their offset: the furthest end among runs 0..r-1
// (a prefix maximum over a binary indexed tree).
static int furthestshared(int r)
{
    int best = INT_MIN;
    for(int i = r; i > 0; i -= i & -i) best = std::max(best, sharedends[i]);
    return best;
}

static void addshared(int r, int end)
{
    for(int i = r + 1; i < sharedends.length(); i += i & -i) sharedends[i] = std::max(sharedends[i], end);
}

static int findsorted(const growarray<int> &values, int v)
{
    const int *at = std::lower_bound(values.data, values.data + values.length(), v);
    return at < values.data + values.length() && *at == v ? int(at - values.data) : -1;
}

// Whether two of the line's edges (sortededges, in offset order) overlap
// other than as exact duplicates. When none do, placing keeps one edge of
// each place and the sweep finds no pair to check: the line has no t-joints.
// Lengths that do not fit the stored 16 bits count as overlaps.
static bool overlapping()
{
    int end = INT_MIN;
    const tjedge *last = nullptr;
    for(int q = 0; q < sortededges.length(); q++)
    {
        const tjedge &e = work[sortededges[q]];
        if(e.fulllength <= 0 || e.fulllength != e.length) return true;
        if(last && e.offset == last->offset && e.length == last->length) continue;
        if(e.offset < end) return true;
        end = e.offset + e.length;
        last = &e;
    }
    return false;
}

// Places the line's edges (work, in walk order) as insertlineedge would
// have, one after the other: sorted once by offset (walk order on ties, the
// list's order), an edge then asks which edges before it start at its offset
// (exact duplicates, shared edges over it), which shared edge before its
// offset reaches over its end, and whether a stored edge ends at its start
// or starts at its end. Returns the first edge in offset order, -1 when the
// line has no t-joints.
static int placeline()
{
    int n = work.length();
    // Offset and walk order in one key: no lookups while sorting, and a
    // line the walk met in order is not sorted at all.
    sortkeys.setsize(0);
    bool ordered = true;
    for(int p = 0; p < n; p++)
    {
        uint64_t key = uint64_t(uint(work[p].offset) ^ 0x80000000u) << 32 | uint(p);
        if(p && key < sortkeys.last()) ordered = false;
        sortkeys.add(key);
    }
    if(!ordered) sortrange(sortkeys);
    sortededges.setsize(0);
    for(int p = 0; p < n; p++) sortededges.add(int(sortkeys[p] & 0xFFFFFFFFu));
    if(!overlapping()) return -1;
    // Runs of one offset; an edge's `next` holds its run until it is linked.
    runstart.setsize(0);
    runoffsets.setsize(0);
    endoffsets.setsize(0);
    for(int q = 0; q < n; q++)
    {
        tjedge &e = work[sortededges[q]];
        if(!q || e.offset != runoffsets.last())
        {
            runstart.add(q);
            runoffsets.add(e.offset);
        }
        e.next = runoffsets.length() - 1;
        endoffsets.add(e.offset + e.length);
    }
    int runs = runoffsets.length();
    runstart.add(n);
    sortrange(endoffsets);
    int ends = 0;
    for(int i = 0; i < n; i++) if(!ends || endoffsets[i] != endoffsets[ends - 1]) endoffsets[ends++] = endoffsets[i];
    endoffsets.setsize(ends);
    runtaken.setsize(0);
    runtaken.pad(runs);
    endtaken.setsize(0);
    endtaken.pad(ends);
    sharedends.setsize(0);
    for(int i = 0; i <= runs; i++) sharedends.add(INT_MIN);

    for(int index = 0; index < n; index++)
    {
        tjedge &e = work[index];
        int r = e.next, t0 = e.offset, end = t0 + e.fulllength;
        bool dropped = furthestshared(r) >= end;
        for(int q = runstart[r]; !dropped && q < runstart[r + 1] && sortededges[q] < index; q++)
        {
            tjedge &s = work[sortededges[q]];
            if(s.flags & EDGE_DROPPED) continue;
            if(s.flags & EDGE_SHARED) dropped = end <= s.offset + s.length;
            else if(s.length == e.fulllength)
            {
                s.flags |= EDGE_SHARED;
                addshared(r, s.offset + s.length);
                dropped = true;
            }
        }
        if(dropped)
        {
            e.flags |= EDGE_DROPPED;
            continue;
        }
        int touching = findsorted(endoffsets, t0);
        if(touching >= 0 && endtaken[touching]) e.flags &= ~EDGE_STARTFREE;
        touching = end > t0 ? findsorted(runoffsets, end) : -1;
        if(touching >= 0 && runtaken[touching]) e.flags &= ~EDGE_ENDFREE;
        runtaken[r] = 1;
        endtaken[findsorted(endoffsets, t0 + e.length)] = 1;
    }

    int prev = -1, first = -1;
    for(int q = 0; q < n; q++)
    {
        int index = sortededges[q];
        if(work[index].flags & EDGE_DROPPED) continue;
        if(prev < 0) first = index;
        else work[prev].next = index;
        prev = index;
    }
    work[prev].next = -1;
    return first;
}

// Reads a line's gathered edges into work, in walk order; with reference
// set, inserts them one by one as they come (the first edge of the list in
// first).
static void loadline(const tjline &line, bool reference, int &first)
{
    work.setsize(0);
    work.reserve(line.count);
    first = -1;
    for(int ci = line.firstchunk; ci >= 0;)
    {
        const tjchunk &c = chunkat(ci);
        if(c.next >= 0) __builtin_prefetch(&chunkat(c.next));
        for(int k = 0; k < c.used; k++)
        {
            const tjgathered &g = c.edges[k];
            int index = work.length();
            tjedge &e = work.data[work.count++];
            e.leaf = g.leaf;
            e.next = -1;
            e.offset = g.offset;
            e.fulllength = g.length;
            e.length = ushort(g.length);
            e.edge = g.edge;
            e.flags = g.flags;
            if(reference && !insertlineedge(first, e, index)) work.drop();
        }
        ci = c.next;
    }
}

void solvetjoints()
{
    static_assert(std::is_trivially_copyable<tjedge>::value, "edges are written as plain data");
    tjprogress = 0;
    tjlines.setsize(0);
    gatheredleaves.setsize(0);
    chunksused = 0;
    if(lineslots.empty()) growlineslots(1 << 14);
    else memset(lineslots.data, 0, size_t(lineslots.length()) * sizeof(uint64_t));
    for(cachedline &c : linecache) c.line = -1;
    fixtjoints(octreeroot, ivec3(0, 0, 0), mapsize / 2);
    tjoints.clear();

    // The order lines are solved in: by bucket of a table that grows with
    // the world's nodes, the newest line first within a bucket. A line of
    // one edge has no t-joints.
    uint buckets = 8192;
    while(buckets < uint(nodeblocks) * 4 && buckets < (1u << 24)) buckets *= 2;
    sortkeys.setsize(0);
    for(int i = 0; i < tjlines.length(); i++)
        if(tjlines[i].count > 1) sortkeys.add(uint64_t(tjlines[i].hash & (buckets - 1)) << 32 | uint(~i));
    sortrange(sortkeys);
    growarray<int> order;
    order.reserve(sortkeys.length());
    for(uint64_t key : sortkeys) order.add(int(~uint(key)));
    for(int k = 0; k < order.length(); k++)
    {
        // The lines lie all over memory: the next ones are fetched while
        // this one is solved.
        if(k + 2 < order.length()) __builtin_prefetch(&tjlines[order[k + 2]]);
        if(k + 1 < order.length()) __builtin_prefetch(&chunkat(tjlines[order[k + 1]].firstchunk));
        const tjline &line = tjlines[order[k]];
        int first;
        loadline(line, tjointreference, first);
        if(!tjointreference) first = placeline();
        solvelinetjoints(line, first);
    }
    // The slabs this search used stay for the next one; a smaller world's
    // search gives back the rest.
    int keep = (chunksused + CHUNKSPERSLAB - 1) / CHUNKSPERSLAB;
    while(chunkslabs.length() > keep) freeslab(chunkslabs.pop());
}

void findtjoints() { solvetjoints(); }
