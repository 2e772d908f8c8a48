// The computation for one view cell, run by a generation worker: on a fresh
// copy of the node array it marks what no point inside the cell can see,
// flags the water planes wholly hidden from it, collapses the marks to the
// leaf size and encodes them as records.
#include "engine/visibility/pvsimpl.h"
#include "engine/world/world.h"

// Computes one view cell in the worker's own copy of the octree. computeviewcell runs the steps in
// order: blockers mark nodes hidden, the water planes are tested against those marks, the tree is
// compacted, and what remains is encoded into outbuf. Compaction discards detail, so it has to
// follow the water test. The copy is sized here, so pvsnodes must be complete before a worker is
// made.
pvsworker::pvsworker()
{
    numnodes = pvsnodes.length();
    nodes = static_cast<pvsnode *>(checkedalloc(size_t(numnodes > 0 ? numnodes : 1) * sizeof(pvsnode)));
}

pvsworker::~pvsworker() { free(nodes); }

static bool nodehidden(const pvsnode &n) { return (n.flags & PVS_HIDDEN) != 0; }

// True when every leaf the box reaches is hidden. The node itself must be visible and have
// children, which callers check first; half is the edge of those children.
bool pvsboxtest(pvsworker &w, int node, const int o[3], int half, const int bo[3], const int bs[3])
{
    // Along each axis the children the box reaches; one ending at the middle
    // stays below it.
    static const uchar upper[3] = { 0xAA, 0xCC, 0xF0 }, lower[3] = { 0x55, 0x33, 0x0F };
    // Bit i stands for octant i. With the middle at 512, a box spanning 510 to 512 keeps the lower
    // octants, one spanning 511 to 513 keeps both sides.
    int mask = 0xFF;
    for(int k = 0; k < 3; k++)
    {
        int mid = o[k] + half;
        if(bo[k] >= mid) mask &= upper[k];
        else if(bo[k] + bs[k] <= mid) mask &= lower[k];
    }
    int first = w.nodes[node].children;
    for(int i = 0; i < 8; i++)
    {
        if(!(mask & (1 << i))) continue;
        const pvsnode &c = w.nodes[first + i];
        if(nodehidden(c)) continue;
        if(!c.children) return false;
        int co[3] = { o[0] + (i & 1 ? half : 0), o[1] + (i & 2 ? half : 0), o[2] + (i & 4 ? half : 0) };
        if(!pvsboxtest(w, first + i, co, half / 2, bo, bs)) return false;
    }
    return true;
}

// True when every surface of the plane lies in hidden space.
static bool waterplanehidden(pvsworker &w, const waterplane &plane)
{
    // The plane of height -1 stands for the water sides, which are collected in a list of their
    // own.
    const growarray<const matsurface *> &surfaces = plane.height < 0 ? waterfallsurfaces : plane.surfaces;
    if(surfaces.empty()) return false;
    const pvsnode &root = w.nodes[0];
    if(nodehidden(root)) return true;
    // A root without children has no octants for pvsboxtest to index.
    if(!root.children) return false;
    for(const matsurface *m : surfaces)
    {
        int d = m->orient >> 1, bo[3] = { m->o.x, m->o.y, m->o.z }, bs[3];
        // The flat surface becomes a slab two units thick, ending at its own coordinate on axis d.
        bo[d] -= 2;
        bs[d] = 2;
        bs[(d + 2) % 3] = m->csize;
        bs[(d + 1) % 3] = m->rsize;
        const int origin[3] = { 0, 0, 0 };
        if(!pvsboxtest(w, 0, origin, mapsize / 2, bo, bs)) return false;
    }
    return true;
}

uint pvswatermask(pvsworker &w)
{
    uint mask = 0;
    for(int i = 0; i < numwaterplanes; i++) if(waterplanehidden(w, waterplanes[i])) mask |= 1u << i;
    return mask;
}

// Works bottom-up and returns true when the node ends as a leaf.
bool pvscompact(pvsworker &w, int node, int size, int leafsize)
{
    pvsnode &n = w.nodes[node];
    if(!n.children) return true;
    if(nodehidden(n))
    {
        n.children = 0;
        return true;
    }
    int first = n.children;
    bool leaves = true;
    for(int i = 0; i < 8; i++) if(!pvscompact(w, first + i, size / 2, leafsize)) leaves = false;
    if(leaves)
    {
        uchar hidden = w.nodes[first].flags & PVS_HIDDEN;
        bool same = true;
        for(int i = 1; i < 8; i++) if((w.nodes[first + i].flags & PVS_HIDDEN) != hidden) same = false;
        if(same)
        {
            n.flags |= hidden;
            n.children = 0;
            return true;
        }
    }
    // Mixed children at or below the leaf size are dropped without setting the flag, so the node
    // errs towards visible. With leaf size 64, a mixed node of 128 keeps its children.
    if(size > leafsize) return false;
    n.children = 0;
    return true;
}

// Returns true when a record was appended, false when the byte at pos already holds the whole
// answer as a leaf value. The root passes -1, having no parent slot.
bool pvsencode(pvsworker &w, int node, int pos)
{
    bytevector &out = w.outbuf;
    const pvsnode &n = w.nodes[node];
    if(!n.children)
    {
        out.add(0xFF);
        for(int i = 0; i < 8; i++) out.add(nodehidden(n) ? 0xFF : 0x00);
        return true;
    }
    int first = n.children, start = out.length(), f = 0;
    if(pos >= 0)
    {
        uchar mask = 0;
        // Eight childless children fit in the parent's byte: if only 0 and 3 are hidden, it
        // becomes 0x09.
        for(f = 0; f < 8; f++)
        {
            const pvsnode &c = w.nodes[first + f];
            if(nodehidden(c)) mask |= 1 << f;
            else if(c.children) break;
        }
        if(f == 8)
        {
            out[pos] = mask;
            return false;
        }
        // A record too far to reach reads as visible.
        int d = (start + 8 - pos) / PVSRECORD;
        // The distance counts records from the parent's: slot byte 4 and a child record at 18 give
        // 22 / 9 = 2.
        out[pos] = uchar(d > 255 ? 0 : d);
        if(d > 255) return false;
    }
    out.add(0);
    for(int i = 0; i < 8; i++) out.add(i < f && nodehidden(w.nodes[first + i]) ? 0xFF : 0x00);
    int mask = (1 << f) - 1;
    for(int k = f; k < 8; k++)
    {
        const pvsnode &c = w.nodes[first + k];
        if(!c.children)
        {
            out[start + 1 + k] = nodehidden(c) ? 0xFF : 0x00;
            mask |= 1 << k;
        }
        else if(!pvsencode(w, first + k, start + 1 + k)) mask |= 1 << k;
    }
    // Known only now, since each child decides whether its slot is a value or a distance.
    out[start] = uchar(mask);
    return true;
}

// Leading zero bytes are dropped: 0x100 takes two bytes, 0 none. At most four, so length %
// PVSRECORD recovers the count.
int watermasklength(uint mask)
{
    int n = 0;
    for(; mask; mask >>= 8) n++;
    return n;
}

void computeviewcell(pvsworker &w, const ivec3 &o, int size)
{
    for(int k = 0; k < 3; k++)
    {
        w.cellmin[k] = ushort(o[k]);
        w.cellmax[k] = ushort(o[k] + size);
    }
    // The previous cell left its flags and cut children in this array.
    memcpy(w.nodes, pvsnodes.data, size_t(w.numnodes) * sizeof(pvsnode));
    w.blockerhead = w.numblockers = 0;
    const int root[3] = { 0, 0, 0 };
    pvsblockers(w, 0, root, mapsize);
    w.watermask = pvswatermask(w);
    w.watermaskbytes = watermasklength(w.watermask);
    pvscompact(w, 0, mapsize, pvsleafsize);
    w.outbuf.setsize(0);
    pvsencode(w, 0, -1);
}

int pvsviewcell(pvsworker &w, const ivec3 &o, int size)
{
    computeviewcell(w, o, size);
    return storeviewcell(w);
}
