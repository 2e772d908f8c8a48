// Material surfaces for the geometry build: the visible faces of each leaf's
// material volume, clip kind, death and alpha parts, then per region the
// sort and the merging of neighbouring faces of a plane.
//
// The region walks run on the build's workers: collection and merging read
// only the octree and their arguments (and the settings that a change of
// rebuilds everything), and keep no state between calls.
#include "engine/surface/surface.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

int visiblematerial(const cube &c, int orient, const ivec3 &origin, int size, int mask, const ancestorpath *path)
{
    if(mask & MATF_VOLUME)
    {
        // Variants of one volume hide each other: the test ignores them.
        int volume = c.material & MATF_VOLUME;
        if(!volume || !faceuncovered(c, orient, origin, size, volume, 0, MATF_VOLUME, path)) return 0;
        switch(volume)
        {
            case MAT_WATER: case MAT_LAVA: return orient == 4 ? 2 : 1;
            case MAT_GLASS: return 1;
            default: return 2;
        }
    }
    int part = c.material & mask;
    if(!part) return 0;
    return faceuncovered(c, orient, origin, size, part, 0, mask, path) ? 2 : 0;
}

void collectmatsurfaces(const cube &c, const ivec3 &origin, int size, growarray<matsurface> &list, const ancestorpath *path)
{
    // The first part that shows on a side is the one drawn there.
    static const int parts[4] = { MATF_VOLUME, MATF_CLIP, MAT_DEATH, MAT_ALPHA };
    for(int orient = 0; orient < 6; orient++)
        for(int mask : parts)
        {
            if(!(c.material & mask)) continue;
            int vis = visiblematerial(c, orient, origin, size, mask, path);
            if(!vis) continue;
            matsurface &m = list.add(); // zeroed: what collection does not set stays 0
            m.o = origin;
            if(orient & 1) m.o[orient >> 1] += size;
            m.csize = m.rsize = ushort(size);
            m.material = ushort(c.material & (mask == MATF_VOLUME ? MATF_VOLUME | MATF_VARIANT : mask));
            m.orient = uchar(orient);
            m.flags = vis == 2 ? MATSURF_EDITONLY : 0;
            break;
        }
}

// --- Merging ---------------------------------------------------------------------------

namespace
{
// Extents are 16-bit: no merge makes one of 65536 or more.
enum { MAXEXTENT = 0xFFFF };

inline int plane(const matsurface &m) { return m.o[m.orient >> 1]; }
inline int column(const matsurface &m) { return m.o[columnaxis[m.orient >> 1]]; }
inline int row(const matsurface &m) { return m.o[rowaxis[m.orient >> 1]]; }
inline int rowend(const matsurface &m) { return row(m) + m.rsize; }

// Material, then tops first, then the plane.
bool surfaceless(const matsurface &x, const matsurface &y)
{
    if(x.material != y.material) return x.material < y.material;
    if(x.orient != y.orient) return x.orient > y.orient;
    return plane(x) < plane(y);
}

bool samegroup(const matsurface &x, const matsurface &y)
{
    return x.material == y.material && x.orient == y.orient && x.flags == y.flags && plane(x) == plane(y);
}

// Sorts a group by row end, then by column. A large group sorts small keys
// and moves each record once.
void sortbyrows(matsurface *group, int count, int C, int R)
{
    if(count <= 32)
    {
        sortrange(group, group + count, [C, R](const matsurface &x, const matsurface &y)
        {
            int xe = x.o[R] + x.rsize, ye = y.o[R] + y.rsize;
            return xe != ye ? xe < ye : x.o[C] < y.o[C];
        });
        return;
    }
    struct rowkey
    {
        int64_t key;
        int index;
        bool operator<(const rowkey &k) const { return key < k.key; }
    };
    growarray<rowkey> keys;
    keys.reserve(count);
    for(int i = 0; i < count; i++)
    {
        const matsurface &m = group[i];
        rowkey &k = keys.add();
        k.key = (int64_t(m.o[R]) + m.rsize) * (int64_t(1) << 32) + m.o[C];
        k.index = i;
    }
    sortrange(keys);
    growarray<matsurface> sorted;
    sorted.reserve(count);
    for(const rowkey &k : keys) sorted.add(group[k.index]);
    memcpy(group, sorted.data, count * sizeof(matsurface));
}

// Merges a group of one plane into rectangles in place; the number kept.
int mergerectangles(matsurface *group, int count)
{
    if(count <= 1) return count;
    int C = columnaxis[group[0].orient >> 1], R = rowaxis[group[0].orient >> 1];
    sortbyrows(group, count, C, R);
    // The written records (group[0..n)) stay ordered by row end, and no
    // candidate lies before them: a candidate only grows down and left.
    int n = 1;
    auto drop = [&](int j)
    {
        memmove(&group[j], &group[j + 1], (n - j - 1) * sizeof(matsurface));
        n--;
    };
    for(int i = 1; i < count; i++)
    {
        matsurface m = group[i];
        bool columnmerged = false;
        for(;;)
        {
            // The record above with the same columns joins from below.
            bool rowmerged = false;
            for(int j = n - 1; j >= 0; j--)
            {
                const matsurface &w = group[j];
                int end = w.o[R] + w.rsize;
                if(end < m.o[R]) break;
                if(end == m.o[R] && w.o[C] == m.o[C] && w.csize == m.csize && w.rsize + m.rsize <= MAXEXTENT)
                {
                    m.o[R] = w.o[R];
                    m.rsize = ushort(m.rsize + w.rsize);
                    drop(j);
                    rowmerged = true;
                    break;
                }
            }
            if(!n || (!rowmerged && columnmerged)) break;
            // The last record joins from the left when it spans the same rows.
            const matsurface &w = group[n - 1];
            if(w.o[R] != m.o[R] || w.rsize != m.rsize || w.o[C] + w.csize != m.o[C] || w.csize + m.csize > MAXEXTENT) break;
            m.o[C] = w.o[C];
            m.csize = ushort(m.csize + w.csize);
            drop(n - 1);
            columnmerged = true;
            if(!n) break;
        }
        group[n++] = m;
    }
    return n;
}

// A node of the square tree of one plane's tops: its corner along the column
// and row axes, its size, the quadrants wholly covered (bit 0 the upper half
// of the columns, bit 1 of the rows) and its children's indices (-1 none).
struct matquadnode
{
    int c, r, size;
    int mask;
    int children[4];
};

struct quadtree
{
    growarray<matquadnode> nodes;

    int newnode(int c, int r, int size)
    {
        matquadnode &n = nodes.add();
        n.c = c;
        n.r = r;
        n.size = size;
        n.mask = 0;
        for(int &k : n.children) k = -1;
        return nodes.length() - 1;
    }

    void insert(int index, int c, int r, int size)
    {
        matquadnode &n = nodes[index];
        if(size >= n.size)
        {
            n.mask = 15;
            return;
        }
        int half = n.size / 2, q = (c >= n.c + half ? 1 : 0) | (r >= n.r + half ? 2 : 0);
        if(size >= half)
        {
            n.mask |= 1 << q;
            return;
        }
        int child = n.children[q];
        if(child < 0)
        {
            child = newnode(n.c + (q & 1 ? half : 0), n.r + (q & 2 ? half : 0), half);
            nodes[index].children[q] = child;
        }
        insert(child, c, r, size);
        // A full child becomes its parent's quadrant; its subtree is dropped.
        matquadnode &p = nodes[index];
        if(nodes[child].mask == 15)
        {
            p.children[q] = -1;
            p.mask |= 1 << q;
        }
    }

    // Writes the squares of a node; the number written.
    int write(int index, const matsurface &proto, int C, int R, matsurface *out)
    {
        const matquadnode &n = nodes[index];
        int written = 0;
        auto square = [&](int c, int r, int size)
        {
            matsurface &m = out[written++];
            m = proto;
            m.o[C] = c;
            m.o[R] = r;
            m.csize = m.rsize = ushort(size);
        };
        int half = n.size / 2;
        if(n.mask == 15 && n.size <= MAXEXTENT) square(n.c, n.r, n.size);
        else for(int q = 0; q < 4; q++)
            if(n.mask & (1 << q)) square(n.c + (q & 1 ? half : 0), n.r + (q & 2 ? half : 0), half);
        for(int q = 0; q < 4; q++)
            if(n.children[q] >= 0) written += write(n.children[q], proto, C, R, out + written);
        return written;
    }
};

// Whether the tree can take every square of the group: aligned squares of
// power-of-two size inside the world.
bool treesquares(const matsurface *group, int count, int C, int R)
{
    for(int i = 0; i < count; i++)
    {
        const matsurface &m = group[i];
        int s = m.csize;
        if(s != m.rsize || !s || s & (s - 1) || s >= mapsize) return false;
        if(uint(m.o[C]) >= uint(mapsize) || uint(m.o[R]) >= uint(mapsize) || (m.o[C] | m.o[R]) & (s - 1)) return false;
    }
    return true;
}

// Replaces a group of water or lava tops by the squares of their tree; the number kept.
int mergesquares(matsurface *group, int count)
{
    int C = columnaxis[group[0].orient >> 1], R = rowaxis[group[0].orient >> 1];
    if(!treesquares(group, count, C, R)) return mergerectangles(group, count);
    quadtree tree;
    tree.nodes.reserve(64);
    tree.newnode(0, 0, mapsize);
    for(int i = 0; i < count; i++) tree.insert(0, group[i].o[C], group[i].o[R], group[i].csize);
    // The squares are disjoint and each covers at least one record: they fit.
    matsurface proto = group[0];
    return tree.write(0, proto, C, R, group);
}
}

int mergematsurfs(matsurface *list, int count)
{
    sortrange(list, list + count, surfaceless);
    if(!optmats) return count;
    int written = 0;
    for(int start = 0; start < count;)
    {
        int end = start + 1;
        while(end < count && samegroup(list[start], list[end])) end++;
        int n = end - start;
        if(written != start) memmove(&list[written], &list[start], n * sizeof(matsurface));
        matsurface *group = &list[written];
        int volume = group->material & MATF_VOLUME;
        bool liquidtop = group->orient == 5 && (volume == MAT_WATER || volume == MAT_LAVA) && vertwater;
        if(liquidtop) written += n >= 4 ? mergesquares(group, n) : n;
        else written += mergerectangles(group, n);
        start = end;
    }
    return written;
}
