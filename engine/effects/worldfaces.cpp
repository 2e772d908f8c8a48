// The polygons of world faces for decals and blob shadows, and the slab cuts
// of a polygon. The walk itself is in worldfacesimpl.h.
#include "engine/effects/worldfacesimpl.h"
#include "engine/world/world.h"

// Picks the octree children and glass surfaces a box can meet, turns a candidate face into a
// polygon, and cuts polygons by a slab. The walk descends by the child mask and hands candidates
// to a consumer; facepolygon then builds the vertices from a glass quad, the stored vertices or
// the cube's own corners. Both slab functions share one edge walk. Nothing is kept between calls,
// and results go to the caller's buffers.
int boxchildmask(const ivec3 &o, int a, const ivec3 &bbmin, const ivec3 &bbsize)
{
    // Per axis: bit 0 the low half is entered, bit 1 the high half.
    int halves[3];
    for(int d = 0; d < 3; d++)
    {
        int m = o[d] + a;
        // Only the middle plane is tested, not the node's outer sides. With m = 16, a box from 10
        // of size 6 ends on the plane and gets 1, size 7 gets 3, and a box starting at 16 gets 2.
        halves[d] = (bbmin[d] < m ? 1 : 0) | (bbmin[d] >= m || bbmin[d] + bbsize[d] > m ? 2 : 0);
    }
    int mask = 0;
    // Bits 0, 1 and 2 of i choose the high half in x, y and z: halves 1, 3, 2 select children 4
    // and 6, mask 0x50.
    for(int i = 0; i < 8; i++)
        if(halves[0] & (i & 1 ? 2 : 1) && halves[1] & (i & 2 ? 2 : 1) && halves[2] & (i & 4 ? 2 : 1)) mask |= 1 << i;
    return mask;
}

bool matsurfaceinbox(const matsurface &m, const vec3 &low, const vec3 &high)
{
    int d = m.orient >> 1, c = columnaxis[d], r = rowaxis[d];
    return low[d] <= m.o[d] && m.o[d] <= high[d] && m.o[c] + m.csize >= low[c] && m.o[c] <= high[c] &&
           m.o[r] + m.rsize >= low[r] && m.o[r] <= high[r];
}

// A glass surface: its quad 0.1 behind it, wound to face out.
static void glasspolygon(const matsurface &m, facepoly &out)
{
    float x = m.o.x, y = m.o.y, z = m.o.z, C = m.csize, R = m.rsize;
    vec3 *v = out.v;
    switch(m.orient)
    {
        case 0:
            x += 0.1f;
            v[0] = vec3(x, y + R, z + C); v[1] = vec3(x, y + R, z); v[2] = vec3(x, y, z); v[3] = vec3(x, y, z + C);
            break;
        case 1:
            x -= 0.1f;
            v[0] = vec3(x, y + R, z + C); v[1] = vec3(x, y, z + C); v[2] = vec3(x, y, z); v[3] = vec3(x, y + R, z);
            break;
        case 2:
            y += 0.1f;
            v[0] = vec3(x + C, y, z + R); v[1] = vec3(x, y, z + R); v[2] = vec3(x, y, z); v[3] = vec3(x + C, y, z);
            break;
        case 3:
            y -= 0.1f;
            v[0] = vec3(x, y, z); v[1] = vec3(x, y, z + R); v[2] = vec3(x + C, y, z + R); v[3] = vec3(x + C, y, z);
            break;
        case 4:
            z += 0.1f;
            v[0] = vec3(x, y, z); v[1] = vec3(x, y + C, z); v[2] = vec3(x + R, y + C, z); v[3] = vec3(x + R, y, z);
            break;
        default:
            z -= 0.1f;
            v[0] = vec3(x, y, z); v[1] = vec3(x + R, y, z); v[2] = vec3(x + R, y + C, z); v[3] = vec3(x, y + C, z);
            break;
    }
    out.count = 4;
    out.folded = false;
    out.normal = vec3(0, 0, 0);
    out.normal[m.orient >> 1] = m.orient & 1 ? 1.0f : -1.0f;
}

bool facepolygon(const facecandidate &f, facepoly &out)
{
    if(f.surface)
    {
        // A higher orientation would fall into the default case and index the normal past its
        // third component.
        if(f.surface->orient > 5) return false;
        glasspolygon(*f.surface, out);
        return true;
    }
    const cube &c = *f.node;
    int orient = f.orient;
    if(!c.facevslots[orient]) return false;
    out.normal = vec3(0, 0, 0);
    if(c.extension)
    {
        const facesurface &surf = c.extension->facesurfaces[orient];
        int n = surfacevertcount(surf);
        if(n)
        {
            // Vertices a map file claims beyond the extension are not there.
            if(surf.firstvert + n > c.extension->vertexcapacity) return false;
            const facevert *verts = c.extension->facevertices() + surf.firstvert;
            // Stored vertices are in eighths of a unit from the origin of their 4096 block: for a
            // node at x 5000, a stored 7240 means 4096 + 905 = 5001.
            vec3 block(float(f.o.x & ~0xFFF), float(f.o.y & ~0xFFF), float(f.o.z & ~0xFFF));
            for(int k = 0; k < n; k++)
                out.v[k] = vec3((block.x * 8 + verts[k].x) / 8, (block.y * 8 + verts[k].y) / 8, (block.z * 8 + verts[k].z) / 8);
            out.count = n;
            out.folded = n >= 4 && !(c.mergedfaces & (1 << orient)) && !faceisflat(c, orient) &&
                         surfacefold(verts, n, f.size) != 0;
            return true;
        }
    }
    // A merged face without stored vertices gives nothing, since the code below would build only
    // this one cube's face.
    if(c.mergedfaces & (1 << orient)) return false;
    if(f.vismask)
    {
        // The walk passes a nonzero byte only with bit 7 set: 0x80 alone ends here, while 0xC0
        // goes on to the cover test.
        if(!(f.vismask & 0x40)) return false;
        int nmat = c.material & MAT_ALPHA ? 0 : MAT_ALPHA;
        if(!faceuncovered(c, orient, f.o, f.size, 0, nmat, MAT_ALPHA)) return false;
    }
    ivec3 k[4];
    facecorners(c, orient, k);
    // A negative fold starts at corner 1, putting the diagonal on 1-3 instead of 0-2. The bits of
    // tris then pick the triangles: from corner 0, 3 gives 0, 1, 2, 3, while 2 gives 0, 2, 3.
    int tris = 3, fold = facefoldvis(k, tris), t = fold < 0 ? 1 : 0;
    vec3 o(f.o);
    // Corners count eighths of the node's edge: at size 16 the scale is 2, so corner value 8 lies
    // 16 from the origin.
    float scale = f.size / 8.0f;
    int n = 0;
    auto corner = [&](int i) { out.v[n++] = vec3(o.x + k[i].x * scale, o.y + k[i].y * scale, o.z + k[i].z * scale); };
    corner(t);
    if(tris & 1) corner(t + 1);
    corner(t + 2);
    if(tris & 2) corner((t + 3) & 3);
    out.count = n;
    out.folded = fold != 0;
    return true;
}

// The point of edge p..q where dir . x = b, with c = dir . p and pc = dir . q.
static inline vec3 crossing(const vec3 &p, const vec3 &q, float c, float pc, float b)
{
    // The callers' strict comparisons ensure c and pc differ. With c = 2, pc = 10 and b = 4, t is
    // 0.25.
    float t = (b - c) / (pc - c);
    return vec3(p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t);
}

// The cut shared by clipslab and splitslab; keep: every vertex stays.
static int slabcut(const vec3 *in, int n, vec3 *out, int capacity, const vec3 &dir, float lo, float hi, bool keep)
{
    if(n < 1) return 0;
    int count = 0;
    bool full = false;
    auto add = [&](const vec3 &v)
    {
        if(count >= capacity) full = true;
        else out[count++] = v;
    };
    // Starting from the last vertex takes in the closing edge. Since in is read while out is
    // written, the two must not overlap.
    const vec3 *q = &in[n - 1];
    float pc = dir.dot(*q);
    for(int i = 0; i < n; i++)
    {
        const vec3 &p = in[i];
        float c = dir.dot(p);
        if(c < lo)
        {
            // The edge runs from q to p, so the plane nearer q is added first to keep the outline
            // in order.
            if(pc > hi) add(crossing(p, *q, c, pc, hi));
            if(pc > lo) add(crossing(p, *q, c, pc, lo));
            if(keep) add(p);
        }
        else if(c > hi)
        {
            if(pc < lo) add(crossing(p, *q, c, pc, lo));
            if(pc < hi) add(crossing(p, *q, c, pc, hi));
            if(keep) add(p);
        }
        else
        {
            // A vertex exactly on a plane is added once as itself, without a crossing. For slab
            // 0..4, distances 2, 6, 6, 2 give 2, 4, 4, 2.
            if(pc < lo) { if(c > lo) add(crossing(p, *q, c, pc, lo)); }
            else if(pc > hi && c < hi) add(crossing(p, *q, c, pc, hi));
            add(p);
        }
        q = &p;
        pc = c;
    }
    // An overflow discards the whole result, so a caller never gets a truncated outline.
    return full ? 0 : count;
}

int clipslab(const vec3 *in, int n, vec3 *out, int capacity, const vec3 &dir, float lo, float hi)
{
    return slabcut(in, n, out, capacity, dir, lo, hi, false);
}

// Each input vertex adds at most itself and two crossings, so a capacity of 3 * n is enough.
int splitslab(const vec3 *in, int n, vec3 *out, int capacity, const vec3 &dir, float lo, float hi)
{
    return slabcut(in, n, out, capacity, dir, lo, hi, true);
}
