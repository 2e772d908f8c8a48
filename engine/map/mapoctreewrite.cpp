// Writing the octree section of a map: one record per node, depth first, with
// the stored face surfaces in their compact form. Positions are stored only
// for merged faces (the others follow from the node's corners), rectangles as
// two corners and a normal shared by every vertex once, so that the reader
// rebuilds the same vertices from a few bytes per face.
#include "engine/map/map.h"
#include "engine/world/world.h"
#include "engine/map/mapfileimpl.h"
#include "engine/platform/platform.h"

// Turns the node tree in memory into the record stream that readnode takes back in. writeoctree
// walks the blocks recursively and writes shape, textures, material and merged faces; writeface
// adds the stored faces, choosing a compact form where the vertices allow it and noting the choice
// in a mask byte. Both sides must agree on the order of fields and the meaning of the mask bits.
// savedblocks counts across the recursion for the progress display, so resetoctreeprogress has to
// run before a save for the fraction to start afresh.
static int savedblocks = 0;

void resetoctreeprogress() { savedblocks = 0; }

static int surfacetotal(const facesurface &s)
{
    int n = s.vertinfo & 0x0F;
    return s.vertinfo & 0x80 ? 2 * n : n;
}

static int coordof(const facevert &v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The first k at which the four vertices form an axis-aligned rectangle
// starting at vertex k (k + 1 shares its column, k + 3 its row); -1 when none.
static int positionrect(const facevert *v, int col, int row)
{
    for(int k = 0; k < 4; k++)
    {
        // This is the order decodeface rebuilds. As (column, row), the vertices (0, 0), (8, 0),
        // (8, 8), (0, 8) do not fit at k 0 but do at k 1.
        const facevert &a = v[k], &b = v[(k + 1) & 3], &c = v[(k + 2) & 3], &d = v[(k + 3) & 3];
        if(coordof(b, col) == coordof(a, col) && coordof(b, row) == coordof(c, row) &&
           coordof(d, col) == coordof(c, col) && coordof(d, row) == coordof(a, row))
            return k;
    }
    return -1;
}

static bool uvrectat(const facevert *v, int k)
{
    const facevert &a = v[k], &b = v[(k + 1) & 3], &c = v[(k + 2) & 3], &d = v[(k + 3) & 3];
    return b.u == a.u && b.v == c.v && d.u == c.u && d.v == a.v;
}

static void writeface(stream &f, const cube &c, int o, const ivec3 &origin, int size)
{
    const facesurface &s = c.extension->facesurfaces[o];
    int n = s.vertinfo & 0x0F;
    bool second = (s.vertinfo & 0x80) != 0;
    int total = surfacetotal(s);
    // The third byte is firstvert in memory; in the file it carries the mask, since the reader
    // works out the offset itself.
    uchar record[4] = { s.lmid[0], s.lmid[1], 0, s.vertinfo };
    if(!total)
    {
        f.write(record, 4);
        return;
    }
    const facevert *v = c.extension->facevertices() + s.firstvert, *w = second ? v + n : nullptr;
    int d = dimension(o), col = columnaxis[d], row = rowaxis[d];
    int m = 0, order = 0;
    // An unmerged face stores no positions, so these bits must lead decodeface to the same
    // corners: VERT_START begins at corner 1, VERT_SECOND makes a three-vertex face take corner
    // start + 3 in place of start + 1.
    if(!(c.mergedfaces & (1 << o)))
    {
        int e = faceexposed(c, o, origin, size, MAT_ALPHA, MAT_ALPHA);
        if(e & 0x04 || faceconvexity(c, o) < 0) m |= VERT_START;
        if(n < 4 && e & 0x02) m |= VERT_SECOND;
    }
    else
    {
        m = VERT_POSITIONS;
        if(n == 4)
        {
            int k = positionrect(v, col, row);
            if(k >= 0) { m |= VERT_START; order = k; }
        }
    }
    bool anynormal = false, samenormal = true;
    for(int i = 0; i < total; i++)
    {
        // Coordinates that are 0 throughout are left out; the reader clears its vertices
        // beforehand.
        if(v[i].u || v[i].v) m |= VERT_LIGHTMAP;
        if(v[i].normal)
        {
            anynormal = true;
            if(v[i].normal != v[0].normal) samenormal = false;
        }
    }
    if(anynormal) m |= VERT_NORMALS;
    // Can be set without any normal present; both sides test VERT_NORMALS first.
    if(samenormal) m |= VERT_ONENORMAL;
    int uvk = -1;
    // The mask holds one start vertex, so both sets must form a rectangle from the same k, or the
    // coordinates are written one by one.
    if(m & VERT_LIGHTMAP && n == 4)
        for(int k = 0; k < 4 && uvk < 0; k++)
            if(uvrectat(v, k) && (!w || uvrectat(w, k))) uvk = k;
    // Stored relative to order, because the reader's vertex 0 is v[order]: order 1 and uvk 0 give
    // 3, and the reader's vertex 3 is v[0] again.
    if(uvk >= 0) m |= VERT_SECOND | (((uvk - order) & 3) << 4);

    record[2] = uchar(m);
    f.write(record, 4);
    bool positions = (m & VERT_POSITIONS) != 0, coords = (m & VERT_LIGHTMAP) != 0, normals = (m & VERT_NORMALS) != 0;
    if(n == 4)
    {
        if(positions && m & VERT_START)
        {
            const facevert &a = v[order], &b = v[(order + 2) & 3];
            f.putlil<ushort>(ushort(coordof(a, col)));
            f.putlil<ushort>(ushort(coordof(a, row)));
            f.putlil<ushort>(ushort(coordof(b, col)));
            f.putlil<ushort>(ushort(coordof(b, row)));
            positions = false;
        }
        if(coords && uvk >= 0)
        {
            for(const facevert *set : { v, w })
            {
                if(!set) continue;
                const facevert &a = set[uvk], &b = set[(uvk + 2) & 3];
                f.putlil<ushort>(a.u); f.putlil<ushort>(a.v);
                f.putlil<ushort>(b.u); f.putlil<ushort>(b.v);
            }
            coords = false;
        }
    }
    if(normals && m & VERT_ONENORMAL)
    {
        f.putlil<ushort>(v[0].normal);
        normals = false;
    }
    if(positions || coords || normals)
        for(int i = 0; i < n; i++)
        {
            // order is 0 except for a position rectangle, whose other fields must follow the same
            // turned order.
            const facevert &p = v[(order + i) % n];
            if(positions) { f.putlil<ushort>(ushort(coordof(p, col))); f.putlil<ushort>(ushort(coordof(p, row))); }
            if(coords) { f.putlil<ushort>(p.u); f.putlil<ushort>(p.v); }
            if(normals) f.putlil<ushort>(p.normal);
        }
    // Positions and normals of the second set are not written; the reader copies them from the
    // first.
    if(w && coords)
        for(int i = 0; i < n; i++)
        {
            const facevert &p = w[(i + order) % n];
            f.putlil<ushort>(p.u);
            f.putlil<ushort>(p.v);
        }
}

void writeoctree(cube *block, const ivec3 &origin, int size, stream &f, bool sendform)
{
    int count = savedblocks++;
    if(!(count % 4096))
    {
        // A nodeblocks of zero or one that is too low must neither divide by zero nor show more
        // than a full bar.
        float frac = float(count + 1) / float(nodeblocks > 0 ? nodeblocks : 1);
        drawprogress(frac < 1 ? frac : 1, "saving octree...");
    }
    for(int i = 0; i < 8; i++)
    {
        const cube &c = block[i];
        // size is the side of the nodes in this block, not of their parent, so their children get
        // size / 2.
        ivec3 o(i & 1 ? origin.x + size : origin.x, i & 2 ? origin.y + size : origin.y, i & 4 ? origin.z + size : origin.z);
        if(c.childblock)
        {
            f.writebyte(NODE_CHILDREN);
            writeoctree(c.childblock, o, size / 2, f, sendform);
            continue;
        }
        int code = 0, surfmask = 0, totalverts = 0;
        if(c.material) code |= 0x40;
        // The send form leaves out merged faces and surfaces; shape, textures and material stay.
        if(!sendform)
        {
            if(c.mergedfaces) code |= 0x80;
            if(c.extension)
                for(int k = 0; k < 6; k++)
                {
                    const facesurface &s = c.extension->facesurfaces[k];
                    if(!surfaceinuse(s)) continue;
                    surfmask |= 1 << k;
                    // The sum is written as one byte: six faces of at most 2 * 15 vertices make
                    // 180.
                    totalverts += surfacetotal(s);
                }
            if(surfmask) code |= 0x20;
        }
        int kind = isempty(c) ? NODE_EMPTY : (isentirelysolid(c) ? NODE_SOLID : NODE_NORMAL);
        f.writebyte(code | kind);
        if(kind == NODE_NORMAL) f.write(c.edgebytes, 12);
        for(int k = 0; k < 6; k++) f.putlil<ushort>(c.facevslots[k]);
        // Two bytes, the form readnode expects after version 32.
        if(code & 0x40) f.putlil<ushort>(c.material);
        if(code & 0x80) f.writebyte(c.mergedfaces);
        if(code & 0x20)
        {
            f.writebyte(surfmask);
            f.writebyte(totalverts);
            for(int k = 0; k < 6; k++) if(surfmask & (1 << k)) writeface(f, c, k, o, size);
        }
    }
}
