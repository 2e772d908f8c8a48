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
// straight wall or floor puts thousands on one line), so each line sorts its
// edges once and replays the insertion with lookups into the sorted order
// (placeline), giving the same list, flags and so t-joints as the one-by-one
// insertion, which is kept (insertlineedge) for the tests to hold the two
// against each other.
//
// A large world has tens of millions of edges on a few hundred thousand
// lines, so the search runs on the build's workers in three rounds:
//   - the walk: the tree is cut into subtrees (tasks) in walk order; each
//     task lists its leaves and its edges in walk order, every edge naming
//     a line of the task's own table;
//   - the join: the lines are shared out by their hash, each share meeting
//     its task lines in task order, so that the search's lines get the
//     numbers a single walk would give them (order of first meeting), and
//     the edges of every line to solve are given their places, the line's
//     edges together in walk order;
//   - the solving of the lines, in ranges of the solving order, each range
//     keeping the t-joints it found; they are then recorded range by range
//     (a full rebuild plans its regions on the main thread meanwhile).
// Nothing of the result depends on which worker ran what.
//
// Most lines need no solving. A line of one edge has no t-joints, nor has a
// line whose edges all have one length and start a whole number of lengths
// apart (a grid of equal cells): two of its edges either repeat each other
// exactly or at most touch. The walk keeps that test per line as it goes.
//
// Lines are solved by bucket of their hash in a table sized by the world's
// node blocks, the newest line first within a bucket: an order fixed by the
// world alone.
//
// Positions are integers in eighths of a world unit throughout.
#include "engine/geometry/geometry.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/geometry/geombuildimpl.h"

#include "engine/light/light.h"
#include "engine/platform/platform.h"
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

// An edge as a walk task gathers it: the line is the task's own, leafedge
// holds the task's leaf number << 8, 0x80 when reversed, and the edge
// number (orientation * 16 + polygon edge).
struct tjgathered
{
    int line;
    int offset;     // parameter of the start along the line
    int length;     // the length as computed
    uint leafedge;
};
static_assert(sizeof(tjgathered) == 16, "gathered edges are 16 bytes");
enum { GATHEREDREVERSED = 0x80, MAXTASKLEAVES = 1 << 24 };

// An edge of a line to solve, in the line's place in the search.
struct tjgrouped
{
    int offset;
    int length;
    int leaf;       // index into gatheredleaves
    uchar edge;
    uchar flags;
    ushort unused;
};
static_assert(sizeof(tjgrouped) == 16, "grouped edges are 16 bytes");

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

// What a line's edges tell of it so far: whether they all have the length
// `unit` and start a whole number of units from `anchor`.
struct tjspacing
{
    int unit, anchor;
    bool regular;

    void start(int offset, int length)
    {
        unit = length;
        anchor = offset;
        regular = length > 0 && length < 65536;
    }
    bool fits(int offset, int length) const
    {
        if(length != unit) return false;
        uint apart = uint(offset) - uint(anchor);
        if(int(apart) < 0) apart = 0u - apart;
        return !(unit & (unit - 1)) ? !(apart & uint(unit - 1)) : !(apart % uint(unit));
    }
    void add(int offset, int length)
    {
        if(regular && !fits(offset, length)) regular = false;
    }
    void join(const tjspacing &o)
    {
        if(regular && (!o.regular || !fits(o.anchor, o.unit))) regular = false;
    }
};

// A line of the search.
struct tjline
{
    tjlinekey key;
    uint hash;
    int axis;       // main axis of the direction
    int count;      // edges gathered
    int first;      // its edges in the grouped edges, when solved
    tjspacing spacing;
};

// A line of one walk task.
struct tjtaskline
{
    tjlinekey key;
    uint hash;
    int axis;
    int count;
    int line;       // the search's line, after the join (its shard's line during it)
    int cursor;     // where the task's next edge of it goes; -1 not solved
    tjspacing spacing;
    bool first;     // the walk meets the line first here
};

// The join shares the lines out by the top bits of their hash.
enum { JOINSHARDBITS = 6, JOINSHARDS = 1 << JOINSHARDBITS };
inline int joinshard(uint hash) { return int(hash >> (32 - JOINSHARDBITS)); }

// A subtree walked as one task, with its own path of ancestor blocks for
// the neighbour searches.
enum { SPLITDEPTH = 2 };
struct tjtask
{
    cube *node;
    ivec3 origin;
    int size;
    ancestorpath path;
    int leafbase, linebase;         // its first leaf and first new line in the search
    growarray<cube *> leaves;
    growarray<tjgathered> edges;
    growarray<tjtaskline> lines;
    growarray<leafsurvey> survey;   // when the walk makes the build's survey
    // Its lines by join shard: those of shard s from shardstart[s] on.
    growarray<int> byshard;
    int shardstart[JOINSHARDS + 1];
};

// A line as the join's shard meets it: the edges so far, its number in the
// search once given.
struct tjshardline
{
    tjlinekey key;
    uint hash;
    int count;
    int line;
    tjspacing spacing;
};

// A shard of the join: its lines in order of first meeting, their open
// table (hash in the high half of a slot, line + 1 in the low, 0 free), and
// how many lines each task met first.
struct tjshard
{
    growarray<tjshardline> lines;
    growarray<uint64_t> slots;
    growarray<int> fresh;
};

// The open table of a worker's task lines: line + 1 in each used slot.
struct tjtasktable
{
    growarray<int> slots;
};

// A t-joint found while solving, recorded later in order.
struct tjfound
{
    int leaf;
    ushort offset;
    uchar edge;
    uchar reversed;
};

// A worker's scratch for placing and sweeping lines, kept between lines.
struct tjsolver
{
    growarray<tjedge> work;
    growarray<int> sortededges, workplace, runstart, runoffsets, endoffsets, sharedends;
    // Each edge's end among endoffsets, each run's offset among the ends and
    // each end among the runs' offsets (-1 where there is none).
    growarray<int> endrank, runatend, endatrun;
    growarray<uchar> runtaken, endtaken, keep;
    growarray<uint64_t> sortkeys, radixkeys;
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

// Sets the length of an array of plain records without touching them.
template<class T> void sizearray(growarray<T> &a, int n)
{
    static_assert(std::is_trivially_copyable<T>::value, "plain records");
    a.reserve(n);
    a.count = n;
}

// Gives back an array's storage when it holds far more than the last search used.
template<class T> void trimarray(growarray<T> &a, int used)
{
    if(a.capacity > 2 * used + 65536) a.release();
}
} // namespace

bool tjointreference = false;

// The lines of the search in order of first meeting, and the join's shards.
static growarray<tjline> tjlines;
static tjshard shards[JOINSHARDS];
// The leaves that gave edges, in walk order.
static growarray<cube *> gatheredleaves;
// The walk tasks (kept with their storage for the next search) and how many
// the search uses.
static growarray<tjtask> tasks;
static int taskcount = 0;
static bool surveying = false;
static tjtasktable tasktables[BUILDWORKERSMAX];
static tjsolver solvers[BUILDWORKERSMAX];
// The edges of the lines to solve, each line's together, in solving order.
static growarray<tjgrouped> grouped;
// The lines to solve in order, cut into ranges; the t-joints of each range.
enum { RANGELINES = 256 };
static growarray<int> solveorder;
static growarray<growarray<tjfound>> rangefound;

// The task's line of key (hash h), made when missing.
static int findtaskline(tjtask &task, tjtasktable &table, const tjlinekey &key, uint h, int axis)
{
    if(task.lines.length() * 2 >= table.slots.length())
    {
        // Grows, putting the task's lines back.
        int size = std::max(table.slots.length() * 2, 4096);
        table.slots.setsize(0);
        sizearray(table.slots, size);
        memset(table.slots.data, 0, size_t(size) * sizeof(int));
        for(int i = 0; i < task.lines.length(); i++)
        {
            int s = int(task.lines[i].hash & uint(size - 1));
            while(table.slots[s]) s = (s + 1) & (size - 1);
            table.slots[s] = i + 1;
        }
    }
    int mask = table.slots.length() - 1;
    for(int s = int(h & uint(mask));; s = (s + 1) & mask)
    {
        int slot = table.slots[s];
        if(!slot)
        {
            table.slots[s] = task.lines.length() + 1;
            tjtaskline &line = task.lines.add();
            line.key = key;
            line.hash = h;
            line.axis = axis;
            line.count = 0;
            line.line = -1;
            line.cursor = -1;
            return task.lines.length() - 1;
        }
        const tjtaskline &line = task.lines[slot - 1];
        if(line.hash == h && keyequal(line.key, key)) return slot - 1;
    }
}

// Empties the worker's table after a task: its slots hold only that task's
// lines, each found by its own number (slots emptied on the way are passed).
static void cleartasktable(const tjtask &task, tjtasktable &table)
{
    if(task.lines.empty()) return;
    if(task.lines.length() * 8 >= table.slots.length())
    {
        memset(table.slots.data, 0, size_t(table.slots.length()) * sizeof(int));
        return;
    }
    int mask = table.slots.length() - 1;
    for(int i = 0; i < task.lines.length(); i++)
    {
        int s = int(task.lines[i].hash & uint(mask));
        while(table.slots[s] != i + 1) s = (s + 1) & mask;
        table.slots[s] = 0;
    }
}

// The main axis of a direction: the largest component, z before x and y on ties.
static int mainaxis(int dx, int dy, int dz)
{
    if(abs(dy) < abs(dx)) return abs(dx) <= abs(dz) ? 2 : 0;
    return abs(dy) <= abs(dz) ? 2 : 1;
}

// Gathers edge number `edge` of the task's leaf, from `from` to `to`.
static void addtjedge(tjtask &task, tjtasktable &table, int leaf, int edge, const ivec3 &from, const ivec3 &to)
{
    int d[3] = { to.x - from.x, to.y - from.y, to.z - from.z };
    int zeros = !d[0] + !d[1] + !d[2];
    if(zeros == 3) return;
    // Along an axis the main axis is that one and the slope shrinks to 1.
    int m = zeros == 2 ? (d[0] ? 0 : (d[1] ? 1 : 2)) : mainaxis(d[0], d[1], d[2]);
    uint reversed = 0;
    if(d[m] < 0)
    {
        for(int i = 0; i < 3; i++) d[i] = -d[i];
        reversed = GATHEREDREVERSED;
    }
    const ivec3 &a = reversed ? to : from, &b = reversed ? from : to;
    tjlinekey key;
    int t0, t1;
    if(zeros == 2)
    {
        // Most edges run along an axis: no division then.
        t0 = a[m];
        t1 = b[m];
        for(int i = 0; i < 3; i++)
        {
            key.dir[i] = i == m;
            key.origin[i] = i == m ? 0 : a[i];
        }
    }
    else
    {
        shrinkslope(d[0], d[1], d[2]);
        t0 = d[m] == 1 ? a[m] : a[m] / d[m];
        t1 = d[m] == 1 ? b[m] : b[m] / d[m];
        for(int i = 0; i < 3; i++)
        {
            key.dir[i] = d[i];
            key.origin[i] = a[i] - t0 * d[i];
        }
    }
    int index = findtaskline(task, table, key, hashkey(key), m);
    tjtaskline &line = task.lines[index];
    if(!line.count++) line.spacing.start(t0, t1 - t0);
    else line.spacing.add(t0, t1 - t0);
    tjgathered &e = task.edges.add();
    e.line = index;
    e.offset = t0;
    e.length = t1 - t0;
    e.leafedge = uint(leaf) << 8 | reversed | uint(edge);
}

// The outer edges of every visible face of a leaf.
static void collectnodeedges(tjtask &task, tjtasktable &table, cube &leaf, const ivec3 &origin, int size)
{
    ivec3 block(origin.x & ~0xFFF, origin.y & ~0xFFF, origin.z & ~0xFFF);
    int leafindex = -1, exposures = 0;
    // The neighbour across each face is found once for both face tests.
    const ancestorpath *path = &task.path;
    facefindings found[6] = { facefindings(path), facefindings(path), facefindings(path),
                              facefindings(path), facefindings(path), facefindings(path) };
    for(int i = 0; i < 6; i++) exposures |= faceexposed(leaf, i, origin, size, MAT_ALPHA, MAT_ALPHA, found[i]) << (3 * i);
    if(surveying)
    {
        leafsurvey &s = task.survey.add();
        s.leaf = &leaf;
        s.faces = countleaffaces(leaf, origin, size, found);
        s.exposures = leafexposuresof(leaf, exposures);
    }
    for(int i = 0; i < 6; i++)
    {
        int e = (exposures >> (3 * i)) & 7;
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
            const ivec3 *v = facefoundcorners(leaf, i, found[i]);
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
            // Beyond the numbers an edge can hold the leaf's t-joints are
            // left out; no map has that many leaves in one task.
            if(task.leaves.length() >= MAXTASKLEAVES) return;
            leafindex = task.leaves.length();
            task.leaves.add(&leaf);
        }
        for(int k = 0; k < n; k++) addtjedge(task, table, leafindex, i * 16 + k, pos[k], pos[k + 1 < n ? k + 1 : 0]);
    }
}

static void walktask(tjtask &task, tjtasktable &table, cube *block, const ivec3 &origin, int size)
{
    task.path.push(block);
    for(int k = 0; k < 8; k++)
    {
        cube &c = block[k];
        ivec3 o(origin.x + (k & 1) * size, origin.y + ((k >> 1) & 1) * size, origin.z + (k >> 2) * size);
        if(c.extension) c.extension->tjointstart = -1;
        if(c.childblock) walktask(task, table, c.childblock, o, size / 2);
        else if(!isempty(c)) collectnodeedges(task, table, c, o, size);
    }
    task.path.pop();
}

static void runtask(tjtask &task, tjtasktable &table)
{
    task.leaves.clear();
    task.edges.clear();
    task.lines.clear();
    task.survey.setsize(0);
    cube &c = *task.node;
    if(c.childblock) walktask(task, table, c.childblock, task.origin, task.size / 2);
    else collectnodeedges(task, table, c, task.origin, task.size);
    cleartasktable(task, table);
}

// Cuts the tree below block (at depth) into tasks in walk order, clearing
// the t-joints of the nodes above them.
static void splittasks(cube *block, const ivec3 &origin, int size, int depth, ancestorpath &path)
{
    path.push(block);
    for(int k = 0; k < 8; k++)
    {
        cube &c = block[k];
        ivec3 o(origin.x + (k & 1) * size, origin.y + ((k >> 1) & 1) * size, origin.z + (k >> 2) * size);
        if(c.extension) c.extension->tjointstart = -1;
        if(c.childblock && depth < SPLITDEPTH) splittasks(c.childblock, o, size / 2, depth + 1, path);
        else if(c.childblock || !isempty(c))
        {
            if(taskcount == tasks.length()) tasks.add();
            tjtask &t = tasks[taskcount++];
            t.node = &c;
            t.origin = o;
            t.size = size;
            t.path = path;
        }
    }
    path.pop();
}

// The one-by-one insertion of a new edge e = work[index] (not yet linked)
// into the line's list from `first`: drops it into a shared edge or an exact
// duplicate, else links it in offset order and clears the free ends that
// stored edges touch. Returns whether e stays.
static bool insertlineedge(growarray<tjedge> &work, int &first, tjedge &e, int index)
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

// Keeps a t-joint at parameter t on edge e of the line.
static void foundtjoint(growarray<tjfound> &found, const tjline &line, const tjedge &e, int t)
{
    int dir = line.key.dir[line.axis];
    tjfound &f = found.add();
    f.leaf = e.leaf;
    f.offset = ushort(((t * dir + line.key.origin[line.axis]) & 32767) / dir);
    f.edge = e.edge;
    f.reversed = (e.flags & EDGE_REVERSED) != 0;
}

// Records a found t-joint in its leaf's list, ordered by edge number and,
// along one edge, in the polygon's winding direction.
static void addtjoint(const tjfound &f)
{
    int index = tjoints.length();
    tjoint &tj = tjoints.add();
    tj.offset = f.offset;
    tj.edge = f.edge;
    tj.next = -1;
    cube &node = *gatheredleaves[f.leaf];
    cubeextra *ext = node.extension ? node.extension : reservecubeextra(node, 0, true);
    int prev = -1, cur = ext->tjointstart;
    while(cur >= 0)
    {
        const tjoint &o = tjoints[cur];
        bool before = o.edge < tj.edge || (o.edge == tj.edge && (f.reversed ? o.offset >= tj.offset : o.offset <= tj.offset));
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
static void solvelinetjoints(growarray<tjedge> &work, const tjline &line, int first, growarray<tjfound> &found)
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
                    if(n.flags & EDGE_STARTFREE && s.offset < n.offset) foundtjoint(found, line, s, n.offset);
                    int nend = n.offset + n.length;
                    if(n.flags & EDGE_ENDFREE && s.offset < nend && nend < s.offset + s.length) foundtjoint(found, line, s, nend);
                }
                if(!(n.flags & EDGE_SHARED))
                {
                    if(s.flags & EDGE_STARTFREE && n.offset < s.offset && s.offset < n.offset + n.length)
                        foundtjoint(found, line, n, s.offset);
                    int send = s.offset + s.length;
                    if(s.flags & EDGE_ENDFREE && n.offset < send && send < n.offset + n.length) foundtjoint(found, line, n, send);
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

// Shared edges by run of their offset: the furthest end among runs 0..r-1
// (a prefix maximum over a binary indexed tree).
static int furthestshared(const growarray<int> &sharedends, int r)
{
    int best = INT_MIN;
    for(int i = r; i > 0; i -= i & -i) best = std::max(best, sharedends[i]);
    return best;
}

static void addshared(growarray<int> &sharedends, int r, int end)
{
    for(int i = r + 1; i < sharedends.length(); i += i & -i) sharedends[i] = std::max(sharedends[i], end);
}

static int findsorted(const growarray<int> &values, int v)
{
    const int *at = std::lower_bound(values.data, values.data + values.length(), v);
    return at < values.data + values.length() && *at == v ? int(at - values.data) : -1;
}

// Sorts the keys by their upper half, stably (a key's lower half is its
// place, so the order is that of the whole keys): byte by byte from the
// lowest, over the bytes in which the offsets differ at all.
static void radixsortkeys(tjsolver &s, uint minhigh, uint maxhigh)
{
    growarray<uint64_t> &keys = s.sortkeys, &spare = s.radixkeys;
    int n = keys.length();
    if(n < 2) return;
    spare.setsize(0);
    spare.pad(n);
    uint64_t *from = keys.data, *to = spare.data;
    uint range = maxhigh - minhigh;
    for(int shift = 0; shift < 32 && range >> shift; shift += 8)
    {
        int counts[256] = {};
        for(int p = 0; p < n; p++) counts[(uint(from[p] >> 32) - minhigh) >> shift & 0xFF]++;
        int place = 0;
        for(int &c : counts)
        {
            int k = c;
            c = place;
            place += k;
        }
        for(int p = 0; p < n; p++) to[counts[(uint(from[p] >> 32) - minhigh) >> shift & 0xFF]++] = from[p];
        std::swap(from, to);
    }
    if(from != keys.data) memcpy(keys.data, from, size_t(n) * sizeof(uint64_t));
}

// Sorts the keys by their upper half, stably: a few by comparison (the
// lower halves differ), many by the radix sort.
static void sortkeysbyhigh(tjsolver &s, uint minhigh, uint maxhigh)
{
    if(s.sortkeys.length() < 64) sortrange(s.sortkeys);
    else radixsortkeys(s, minhigh, maxhigh);
}

// Sorts a line's edges by offset, walk order on ties (the list's order),
// into sortededges. Offset and walk order are one key: no lookups while
// sorting, and a line the walk met in order is not sorted at all.
static void sortline(tjsolver &s, const tjgrouped *edges, int n)
{
    s.sortkeys.setsize(0);
    s.sortkeys.reserve(n);
    bool ordered = true;
    uint minhigh = UINT_MAX, maxhigh = 0;
    for(int p = 0; p < n; p++)
    {
        uint high = uint(edges[p].offset) ^ 0x80000000u;
        uint64_t key = uint64_t(high) << 32 | uint(p);
        if(p && key < s.sortkeys.last()) ordered = false;
        minhigh = std::min(minhigh, high);
        maxhigh = std::max(maxhigh, high);
        s.sortkeys.data[s.sortkeys.count++] = key;
    }
    if(!ordered) sortkeysbyhigh(s, minhigh, maxhigh);
    s.sortededges.setsize(0);
    s.sortededges.reserve(n);
    for(int p = 0; p < n; p++) s.sortededges.data[s.sortededges.count++] = int(s.sortkeys[p] & 0xFFFFFFFFu);
}

// Marks in keep (by walk order) the edges of the line's clusters where two
// edges overlap other than as exact duplicates; false when there are none.
// A cluster is a run of edges in offset order each starting at or before
// the furthest end before it: placing and sweeping relate only edges that
// overlap or touch, so edges of one cluster never meet those of another,
// and a cluster without such an overlap keeps one edge of each place and
// gives the sweep no pair to check. Lengths that do not fit the stored 16
// bits count as overlaps.
static bool markoverlaps(tjsolver &s, const tjgrouped *edges)
{
    int n = s.sortededges.length();
    s.keep.setsize(0);
    s.keep.pad(n);
    bool any = false;
    for(int q = 0; q < n;)
    {
        int start = q, furthest = INT_MIN, end = INT_MIN;
        bool overlap = false;
        const tjgrouped *last = nullptr;
        for(; q < n; q++)
        {
            const tjgrouped &e = edges[s.sortededges[q]];
            int full = e.length, stored = ushort(e.length);
            if(last && e.offset > furthest) break;
            furthest = std::max(furthest, e.offset + std::max(full, stored));
            if(full <= 0 || full != stored) overlap = true;
            if(last && e.offset == last->offset && stored == ushort(last->length)) continue;
            if(e.offset < end) overlap = true;
            end = e.offset + stored;
            last = &e;
        }
        if(!overlap) continue;
        any = true;
        for(int k = start; k < q; k++) s.keep[s.sortededges[k]] = 1;
    }
    return any;
}

// Places the line's edges (work, in walk order, and sortededges, the same
// in offset order, walk order on ties: the list's order) as insertlineedge
// would have, one after the other: an edge asks which edges before it start
// at its offset (exact duplicates, shared edges over it), which shared edge
// before its offset reaches over its end, and whether a stored edge ends at
// its start or starts at its end. Returns the first edge in offset order,
// -1 when the line has no t-joints.
static int placeline(tjsolver &s)
{
    growarray<tjedge> &work = s.work;
    int n = work.length();
    // Runs of one offset; an edge's `next` holds its run until it is linked.
    s.runstart.setsize(0);
    s.runoffsets.setsize(0);
    for(int q = 0; q < n; q++)
    {
        tjedge &e = work[s.sortededges[q]];
        if(!q || e.offset != s.runoffsets.last())
        {
            s.runstart.add(q);
            s.runoffsets.add(e.offset);
        }
        e.next = s.runoffsets.length() - 1;
    }
    int runs = s.runoffsets.length();
    s.runstart.add(n);
    // The distinct ends (with the stored lengths), and each edge's among them.
    s.sortkeys.setsize(0);
    s.sortkeys.reserve(n);
    uint minhigh = UINT_MAX, maxhigh = 0;
    for(int index = 0; index < n; index++)
    {
        uint high = uint(work[index].offset + work[index].length) ^ 0x80000000u;
        minhigh = std::min(minhigh, high);
        maxhigh = std::max(maxhigh, high);
        s.sortkeys.data[s.sortkeys.count++] = uint64_t(high) << 32 | uint(index);
    }
    sortkeysbyhigh(s, minhigh, maxhigh);
    s.endoffsets.setsize(0);
    s.endrank.setsize(0);
    sizearray(s.endrank, n);
    for(int q = 0; q < n; q++)
    {
        int end = int(uint(s.sortkeys[q] >> 32) ^ 0x80000000u);
        if(!q || end != s.endoffsets.last()) s.endoffsets.add(end);
        s.endrank[int(uint(s.sortkeys[q]))] = s.endoffsets.length() - 1;
    }
    int ends = s.endoffsets.length();
    // Where a run starts at an end, and an end at a run: one merge.
    s.runatend.setsize(0);
    s.runatend.pad(ends);
    s.endatrun.setsize(0);
    s.endatrun.pad(runs);
    int j = 0;
    for(int r = 0; r < runs; r++)
    {
        while(j < ends && s.endoffsets[j] < s.runoffsets[r]) s.runatend[j++] = -1;
        if(j < ends && s.endoffsets[j] == s.runoffsets[r])
        {
            s.endatrun[r] = j;
            s.runatend[j++] = r;
        }
        else s.endatrun[r] = -1;
    }
    while(j < ends) s.runatend[j++] = -1;
    s.runtaken.setsize(0);
    s.runtaken.pad(runs);
    s.endtaken.setsize(0);
    s.endtaken.pad(ends);
    s.sharedends.setsize(0);
    for(int i = 0; i <= runs; i++) s.sharedends.add(INT_MIN);

    for(int index = 0; index < n; index++)
    {
        tjedge &e = work[index];
        int r = e.next, t0 = e.offset, end = t0 + e.fulllength;
        bool dropped = furthestshared(s.sharedends, r) >= end;
        for(int q = s.runstart[r]; !dropped && q < s.runstart[r + 1] && s.sortededges[q] < index; q++)
        {
            tjedge &o = work[s.sortededges[q]];
            if(o.flags & EDGE_DROPPED) continue;
            if(o.flags & EDGE_SHARED) dropped = end <= o.offset + o.length;
            else if(o.length == e.fulllength)
            {
                o.flags |= EDGE_SHARED;
                addshared(s.sharedends, r, o.offset + o.length);
                dropped = true;
            }
        }
        if(dropped)
        {
            e.flags |= EDGE_DROPPED;
            continue;
        }
        int touching = s.endatrun[r];
        if(touching >= 0 && s.endtaken[touching]) e.flags &= ~EDGE_STARTFREE;
        // A length beyond the stored 16 bits ends elsewhere than the stored end.
        if(end <= t0) touching = -1;
        else if(e.fulllength == e.length) touching = s.runatend[s.endrank[index]];
        else touching = findsorted(s.runoffsets, end);
        if(touching >= 0 && s.runtaken[touching]) e.flags &= ~EDGE_ENDFREE;
        s.runtaken[r] = 1;
        s.endtaken[s.endrank[index]] = 1;
    }

    int prev = -1, first = -1;
    for(int q = 0; q < n; q++)
    {
        int index = s.sortededges[q];
        if(work[index].flags & EDGE_DROPPED) continue;
        if(prev < 0) first = index;
        else work[prev].next = index;
        prev = index;
    }
    work[prev].next = -1;
    return first;
}

// Reads a line's grouped edges into the solver's work, in walk order. With
// reference set, inserts them one by one as they come (the first edge of the
// list in first); otherwise reads only the edges markoverlaps kept, and none
// when it kept none (first is then -1), and leaves them in offset order in
// sortededges (the line's order with the others left out).
static void loadline(tjsolver &s, const tjline &line, bool reference, int &first)
{
    growarray<tjedge> &work = s.work;
    work.setsize(0);
    first = -1;
    const tjgrouped *g = &grouped[line.first];
    if(!reference)
    {
        sortline(s, g, line.count);
        if(!markoverlaps(s, g)) return;
    }
    work.reserve(line.count);
    if(!reference)
    {
        s.workplace.setsize(0);
        s.workplace.reserve(line.count);
    }
    for(int k = 0; k < line.count; k++, g++)
    {
        if(!reference)
        {
            s.workplace.data[s.workplace.count++] = work.length();
            if(!s.keep[k]) continue;
        }
        int index = work.length();
        tjedge &e = work.data[work.count++];
        e.leaf = g->leaf;
        e.next = -1;
        e.offset = g->offset;
        e.fulllength = g->length;
        e.length = ushort(g->length);
        e.edge = g->edge;
        e.flags = g->flags;
        if(reference && !insertlineedge(work, first, e, index)) work.drop();
    }
    if(reference) return;
    int kept = 0;
    for(int q = 0; q < s.sortededges.length(); q++)
    {
        int k = s.sortededges[q];
        if(s.keep[k]) s.sortededges[kept++] = s.workplace[k];
    }
    s.sortededges.setsize(kept);
}

static void solverange(int range, int worker)
{
    tjsolver &s = solvers[worker];
    growarray<tjfound> &found = rangefound[range];
    found.clear();
    int end = std::min(solveorder.length(), (range + 1) * RANGELINES);
    for(int k = range * RANGELINES; k < end; k++)
    {
        const tjline &line = tjlines[solveorder[k]];
        int first;
        loadline(s, line, tjointreference, first);
        if(!tjointreference && s.work.length()) first = placeline(s);
        solvelinetjoints(s.work, line, first, found);
    }
}

// The join of the tasks' lines and leaves. Each shard meets its lines in
// task order, as one walk would: it finds the task line that met each
// first, adds up the edges and joins the spacing. The search's lines are
// then numbered in order of first meeting, task by task.

// A task's lines sorted by shard (a counting sort, each shard's in order),
// none yet marked first.
static void sortbyshard(tjtask &task)
{
    for(tjtaskline &tl : task.lines) tl.first = false;
    int *start = task.shardstart;
    memset(start, 0, sizeof(task.shardstart));
    for(const tjtaskline &tl : task.lines) start[joinshard(tl.hash) + 1]++;
    for(int s = 0; s < JOINSHARDS; s++) start[s + 1] += start[s];
    task.byshard.setsize(0);
    sizearray(task.byshard, task.lines.length());
    int place[JOINSHARDS];
    memcpy(place, start, sizeof(place));
    for(int i = 0; i < task.lines.length(); i++) task.byshard[place[joinshard(task.lines[i].hash)]++] = i;
}

// Visits the task's lines of shard s in order. They lie scattered over the
// task's lines: the next ones are fetched ahead.
template<class F> static void eachshardline(tjtask &task, int s, F visit)
{
    int end = task.shardstart[s + 1];
    for(int k = task.shardstart[s]; k < end; k++)
    {
        if(k + 8 < end) __builtin_prefetch(&task.lines[task.byshard[k + 8]]);
        visit(task.lines[task.byshard[k]]);
    }
}

static void growshardslots(tjshard &sh, int size)
{
    sh.slots.setsize(0);
    sizearray(sh.slots, size);
    memset(sh.slots.data, 0, size_t(size) * sizeof(uint64_t));
    for(int i = 0; i < sh.lines.length(); i++)
    {
        uint h = sh.lines[i].hash;
        int k = int(h & uint(size - 1));
        while(sh.slots[k]) k = (k + 1) & (size - 1);
        sh.slots[k] = uint64_t(h) << 32 | uint(i + 1);
    }
}

// The shard's line of a task line, made when missing (then with the task
// line's count and spacing, and the task line marked first).
static int meetshardline(tjshard &sh, tjtaskline &tl)
{
    int mask = sh.slots.length() - 1;
    for(int k = int(tl.hash & uint(mask));; k = (k + 1) & mask)
    {
        uint64_t slot = sh.slots[k];
        if(!slot)
        {
            int index = sh.lines.length();
            tjshardline &line = sh.lines.add();
            line.key = tl.key;
            line.hash = tl.hash;
            line.count = tl.count;
            line.line = -1;
            line.spacing = tl.spacing;
            tl.first = true;
            sh.slots[k] = uint64_t(tl.hash) << 32 | uint(index + 1);
            // At most half full: probes stay short.
            if(sh.lines.length() * 2 > sh.slots.length()) growshardslots(sh, sh.slots.length() * 2);
            return index;
        }
        if(uint(slot >> 32) != tl.hash) continue;
        int index = int(uint(slot)) - 1;
        tjshardline &line = sh.lines[index];
        if(!keyequal(line.key, tl.key)) continue;
        line.count += tl.count;
        line.spacing.join(tl.spacing);
        return index;
    }
}

static void joinshardlines(int s)
{
    tjshard &sh = shards[s];
    sh.lines.setsize(0);
    if(sh.slots.empty()) growshardslots(sh, 1 << 12);
    else memset(sh.slots.data, 0, size_t(sh.slots.length()) * sizeof(uint64_t));
    sh.fresh.setsize(0);
    sizearray(sh.fresh, taskcount);
    for(int t = 0; t < taskcount; t++)
    {
        tjtask &task = tasks[t];
        int before = sh.lines.length();
        eachshardline(task, s, [&](tjtaskline &tl) { tl.line = meetshardline(sh, tl); });
        sh.fresh[t] = sh.lines.length() - before;
    }
}

// Numbers the lines the task met first and gathers its leaves.
static void numbertasklines(tjtask &task)
{
    int next = task.linebase;
    for(tjtaskline &tl : task.lines)
    {
        if(!tl.first) continue;
        tjshardline &sl = shards[joinshard(tl.hash)].lines[tl.line];
        sl.line = next;
        tjline &line = tjlines[next++];
        line.key = tl.key;
        line.hash = tl.hash;
        line.axis = tl.axis;
        line.count = sl.count;
        line.first = -1;
        line.spacing = sl.spacing;
    }
    if(task.leaves.length()) memcpy(&gatheredleaves[task.leafbase], task.leaves.data, task.leaves.length() * sizeof(cube *));
}

static void jointasks()
{
    auto sort = [](int t, int worker) { sortbyshard(tasks[t]); };
    runbuildtasks(taskcount, sort);
    auto join = [](int s, int worker) { joinshardlines(s); };
    runbuildtasks(JOINSHARDS, join);
    int leaves = 0, lines = 0;
    for(int t = 0; t < taskcount; t++)
    {
        tjtask &task = tasks[t];
        task.leafbase = leaves;
        leaves += task.leaves.length();
        task.linebase = lines;
        for(const tjshard &sh : shards) lines += sh.fresh[t];
    }
    tjlines.setsize(0);
    sizearray(tjlines, lines);
    gatheredleaves.setsize(0);
    sizearray(gatheredleaves, leaves);
    auto number = [](int t, int worker) { numbertasklines(tasks[t]); };
    runbuildtasks(taskcount, number);
    auto link = [](int t, int worker) {
        for(tjtaskline &tl : tasks[t].lines) tl.line = shards[joinshard(tl.hash)].lines[tl.line].line;
    };
    runbuildtasks(taskcount, link);
}

// The order lines are solved in: by bucket of a table that grows with the
// world's nodes, the newest line first within a bucket. Gives each its
// place in the grouped edges and each task line its first edge's place.
static void ordersolving()
{
    uint buckets = 8192;
    while(buckets < uint(nodeblocks) * 4 && buckets < (1u << 24)) buckets *= 2;
    growarray<uint64_t> &keys = solvers[0].sortkeys;
    keys.setsize(0);
    // Newest first, so that a stable sort by bucket gives the keys' order.
    for(int i = tjlines.length() - 1; i >= 0; i--)
    {
        const tjline &line = tjlines[i];
        if(line.count > 1 && (tjointreference || !line.spacing.regular)) keys.add(uint64_t(line.hash & (buckets - 1)) << 32 | uint(~i));
    }
    radixsortkeys(solvers[0], 0, buckets - 1);
    solveorder.setsize(0);
    sizearray(solveorder, keys.length());
    int place = 0;
    for(int k = 0; k < keys.length(); k++)
    {
        int i = int(~uint(keys[k]));
        solveorder[k] = i;
        tjlines[i].first = place;
        place += tjlines[i].count;
    }
    grouped.setsize(0);
    sizearray(grouped, place);
    // A line's task lines take their places in task order; each shard's
    // lines are its own.
    auto cursors = [](int s, int worker) {
        for(int t = 0; t < taskcount; t++)
            eachshardline(tasks[t], s, [](tjtaskline &tl) {
                tjline &line = tjlines[tl.line];
                tl.cursor = line.first;
                if(line.first >= 0) line.first += tl.count;
            });
    };
    runbuildtasks(JOINSHARDS, cursors);
    // Back to each line's first edge.
    for(int i : solveorder) tjlines[i].first -= tjlines[i].count;
}

// Moves a task's edges of lines to solve to their places.
static void placetaskedges(tjtask &task)
{
    for(const tjgathered &e : task.edges)
    {
        tjtaskline &tl = task.lines[e.line];
        if(tl.cursor < 0) continue;
        tjgrouped &g = grouped[tl.cursor++];
        g.offset = e.offset;
        g.length = e.length;
        g.leaf = task.leafbase + int(e.leafedge >> 8);
        g.edge = uchar(e.leafedge & 0x7F);
        g.flags = uchar(EDGE_STARTFREE | EDGE_ENDFREE | (e.leafedge & GATHEREDREVERSED ? EDGE_REVERSED : 0));
    }
}

// The survey the walk made, in task order (walk order).
static void gathersurvey()
{
    int total = 0;
    for(int t = 0; t < taskcount; t++) total += tasks[t].survey.length();
    surveyedleaves.setsize(0);
    surveyedleaves.reserve(total);
    for(int t = 0; t < taskcount; t++) surveyedleaves.put(tasks[t].survey.data, tasks[t].survey.length());
    surveymade = true;
}

// Whether a search's lines are posted to the workers and not yet recorded.
static bool solving = false;
static int solveranges = 0;

static void solvetask(void *, int range, int worker) { solverange(range, worker); }

// The search up to the solving of its lines, which it leaves to the workers.
static void starttjointsearch(bool survey)
{
    static_assert(std::is_trivially_copyable<tjedge>::value, "edges are written as plain data");
    finishtjointsearch();
    drawprogress(0, "fixing t-joints...");
    taskcount = 0;
    ancestorpath path;
    splittasks(octreeroot, ivec3(0, 0, 0), mapsize / 2, 0, path);
    surveying = survey;
    auto walk = [](int t, int worker) { runtask(tasks[t], tasktables[worker]); };
    runbuildtasks(taskcount, walk);
    surveying = false;
    if(survey) gathersurvey();

    drawprogress(0.5f, "fixing t-joints...");
    jointasks();
    ordersolving();
    auto place = [](int t, int worker) { placetaskedges(tasks[t]); };
    runbuildtasks(taskcount, place);

    solveranges = (solveorder.length() + RANGELINES - 1) / RANGELINES;
    while(rangefound.length() < solveranges) rangefound.add();
    startbuildtasks(solveranges, solvetask, nullptr);
    solving = true;
}

void finishtjointsearch()
{
    if(!solving) return;
    solving = false;
    finishbuildtasks();
    tjoints.clear();
    for(int r = 0; r < solveranges; r++)
        for(const tjfound &f : rangefound[r]) addtjoint(f);

    // The storage stays for the next search; a smaller world's search gives
    // back what it did not need.
    for(int t = 0; t < taskcount; t++)
    {
        trimarray(tasks[t].edges, tasks[t].edges.length());
        trimarray(tasks[t].lines, tasks[t].lines.length());
        trimarray(tasks[t].leaves, tasks[t].leaves.length());
        trimarray(tasks[t].survey, tasks[t].survey.length());
        trimarray(tasks[t].byshard, tasks[t].byshard.length());
    }
    for(tjshard &sh : shards)
    {
        trimarray(sh.lines, sh.lines.length());
        if(sh.slots.length() > 4 * sh.lines.length() + 65536) sh.slots.release();
    }
    while(tasks.length() > taskcount) tasks.drop();
    trimarray(grouped, grouped.length());
}

static void searchtjoints()
{
    starttjointsearch(false);
    finishtjointsearch();
}

void solvetjoints() { searchtjoints(); }
void findtjoints() { searchtjoints(); }
void starttjointswithsurvey() { starttjointsearch(true); }

// The lightmapper's vertex normals follow the t-joints too.
static bool hooksolvetjoints()
{
    solvetjointshook = solvetjoints;
    return true;
}
[[maybe_unused]] static bool solvetjointshooked = hooksolvetjoints();
