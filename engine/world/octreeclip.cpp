// Face folds (is a face planar, convex or concave) and the clip shape of a
// leaf that collision and ray casts test against.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"

#include <cmath>

// Dots the normal of triangle 0, 1, 2 with v0 - v3. Positive means the fourth corner lies behind
// that triangle, a convex fold along diagonal 0-2; negative means concave, and zero planar.
// Lowering the fourth corner of a full top face from 8 to 4 gives 64 * 4 = 256.
int facefold(const ivec3 v[4])
{
    return clampint(ldot(lcross(lsub(v[1], v[0]), lsub(v[2], v[0])), lsub(v[0], v[3])));
}

int faceconvexity(const cube &c, int o)
{
    if(faceisflat(c, o)) return 0;
    ivec3 v[4];
    facecorners(c, o, v);
    return facefold(v);
}

// A zero fold may also come from a triangle without area. Then tris becomes 1 if only triangle 0,
// 1, 2 has area and 2 if only 0, 2, 3 has. In other cases it is left alone, so the caller must set
// it beforehand.
int facefoldvis(const ivec3 v[4], int &tris)
{
    int fold = facefold(v);
    if(!fold)
    {
        bool second = lzero(lcross(lsub(v[2], v[0]), lsub(v[0], v[3])));
        bool first = lzero(lcross(lsub(v[1], v[0]), lsub(v[2], v[0])));
        if(second && !first) tris = 1;
        else if(!second && first) tris = 2;
    }
    return fold;
}

static inline lvec3 vertdiff(const facevert &a, const facevert &b) { return { int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z }; }
static inline lvec3 lshift(const lvec3 &a, int s) { return { a.x >> s, a.y >> s, a.z >> s }; }

// The sign is opposite to facefold for the same winding, since the last factor here is v3 - v0
// rather than v0 - v3. Fewer than four vertices cannot fold and give 0.
int surfacefold(const facevert *verts, int count, int size)
{
    if(count < 4) return 0;
    lvec3 a = vertdiff(verts[1], verts[0]), b = vertdiff(verts[2], verts[0]), c = vertdiff(verts[3], verts[0]);
    // Large nodes give large coordinates: scale down so that the products stay
    // in range for callers that only want the sign.
    if(size >= 8192)
    {
        a = lshift(a, 10);
        b = lshift(b, 10);
        c = lshift(c, 10);
    }
    lvec3 n = lcross(a, b);
    // Middle sizes shift the normal alone, which keeps the small differences between vertices
    // exact.
    if(size >= 256 && size < 8192) n = lshift(n, 10);
    return clampint(ldot(n, c));
}

// Finds the smallest aligned power-of-two cell around the node that holds all the vertices, and
// returns its exponent. Coordinates count eighths of a unit: size 16 starts at j = 7, a cell of
// 128, and returns 4; if the vertices need the next cell, it returns 5. Without a fit the search
// ends at 12.
int mergedcellsize(const ivec3 &origin, int size, const facevert *verts, int count)
{
    int lo[3] = { 0xFFFF, 0xFFFF, 0xFFFF }, hi[3] = { 0, 0, 0 };
    for(int i = 0; i < count; i++)
    {
        int p[3] = { verts[i].x, verts[i].y, verts[i].z };
        for(int a = 0; a < 3; a++)
        {
            lo[a] = imin(lo[a], p[a]);
            hi[a] = imax(hi[a], p[a]);
        }
    }
    int j = 3;
    if(size > 1)
    {
        int k = 0;
        while(k < 30 && (1 << k) < size) k++;
        j = 3 + k;
    }
    if(j > 14) return j - 3;
    for(; j < 15; j++)
    {
        int cell = 1 << j;
        bool inside = true;
        for(int a = 0; a < 3 && inside; a++)
        {
            int corner = planeorigin(origin[a]) & ~(cell - 1);
            // The upper bound is inclusive because a vertex may lie on the cell's far side.
            inside = lo[a] >= corner && hi[a] <= corner + cell;
        }
        if(inside) break;
    }
    return j - 3;
}

static void addclipplane(clipshape &s, int o, const vec3 &a, const vec3 &b, const vec3 &c)
{
    vec3 u(b.x - a.x, b.y - a.y, b.z - a.z), v(c.x - a.x, c.y - a.y, c.z - a.z);
    vec3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    float len = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
    float offset = 0;
    // A triangle without area keeps a zero normal and offset, so its plane evaluates to 0
    // everywhere and rejects no point.
    if(len > 0)
    {
        n = vec3(n.x / len, n.y / len, n.z / len);
        offset = -(n.x * a.x + n.y * a.y + n.z * a.z);
    }
    s.planes[s.planecount] = vec4(n.x, n.y, n.z, offset);
    s.planeside[s.planecount] = uchar(o);
    s.planecount++;
}

// One plane per visible triangle, or one for both when the face is planar.
static void addfaceplanes(const cube &c, int o, int t, clipshape &s)
{
    int fold = faceconvexity(c, o);
    // Start 1 splits the face along diagonal 1-3 instead of 0-2. A face that is concave along one
    // diagonal is convex along the other, and clip planes can describe only the convex split. The
    // triangles are then corners 1, 2, 3 and 1, 3, 0.
    int start = (t & 4) || fold < 0 ? 1 : 0;
    const uchar *fc = facecornerindex[o];
    const vec3 &a = s.corners[fc[start]], &b = s.corners[fc[start + 1]], &cc = s.corners[fc[start + 2]], &dd = s.corners[fc[(start + 3) & 3]];
    if(t & 1) addclipplane(s, o, a, b, cc);
    // With no fold both triangles share a plane, so the second is added only if the first was not.
    if((t & 2) && (!(t & 1) || fold)) addclipplane(s, o, a, cc, dd);
}

// Fills the corners and bounding box first, since addfaceplanes reads the corners. Flat faces are
// then marked in boxfaces, as the box already bounds them, and other exposed faces add planes. A
// node that takes neither branch below keeps just its box.
void buildclipplanes(const cube &c, const ivec3 &origin, int size, clipshape &out, bool collide)
{
    vec3 lo, hi;
    for(int k = 0; k < 8; k++)
    {
        vec3 p = cornerposition(c, origin, size, k, false);
        out.corners[k] = p;
        if(!k) lo = hi = p;
        else for(int a = 0; a < 3; a++)
        {
            lo[a] = fminf(lo[a], p[a]);
            hi[a] = fmaxf(hi[a], p[a]);
        }
    }
    for(int a = 0; a < 3; a++)
    {
        out.halfsize[a] = (hi[a] - lo[a]) * 0.5f;
        out.center[a] = lo[a] + out.halfsize[a];
    }
    out.planecount = 0;
    out.boxfaces = 0;

    if(collide || (c.visibility & 0xC0) == 0x40)
    {
        for(int o = 0; o < 6; o++)
        {
            // Here the low six visibility bits choose the faces, and a flat face is accepted
            // without asking faceexposed. The other branch ignores these bits and asks for all
            // six.
            if(!(c.visibility & (1 << o))) continue;
            if(faceisflat(c, o)) { out.boxfaces |= 1 << o; continue; }
            // Noclip neighbours do not hide a face from collisions.
            int t = faceexposed(c, o, origin, size, 0x20, 0xE0);
            if(t) addfaceplanes(c, o, t, out);
        }
    }
    else if(c.visibility & 0x80)
    {
        for(int o = 0; o < 6; o++)
        {
            int t = faceexposed(c, o, origin, size, 0x400, 0x400);
            if(!t) continue;
            if(faceisflat(c, o)) out.boxfaces |= 1 << o;
            else addfaceplanes(c, o, t, out);
        }
    }
}

bool cubeconvex(const cube &c)
{
    // Taken at edge 256 a corner step is 32 units, well above the plane tolerance.
    clipshape s;
    ivec3 origin(0, 0, 0);
    buildclipplanes(c, origin, 256, s, true);
    // In a convex node no corner lies outside a plane of another face. Faces whose visibility bit
    // is clear add no planes, so the result depends on those bits being current.
    for(int k = 0; k < 8; k++) if(!insideclipplanes(s, cornerposition(c, origin, 256, k, false))) return false;
    return true;
}

// The box test has no tolerance, while the planes allow 0.001 for rounding, since corners lie on
// the very planes built from them. Neither boxfaces nor planeside plays a part.
bool insideclipplanes(const clipshape &s, const vec3 &p)
{
    for(int i = 0; i < 3; i++) if(fabsf(p[i] - s.center[i]) > s.halfsize[i]) return false;
    for(int i = 0; i < s.planecount; i++)
    {
        const vec4 &pl = s.planes[i];
        if(pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w > 0.001f) return false;
    }
    return true;
}
