// Subdivision of a leaf into 8 children of its shape, repair of blocks read
// from outside, the parent's shape taken from its children, and conversion of
// the edge spans of old map versions to the corner encoding.
#include "engine/world/world.h"
#include "engine/world/octreeimpl.h"

#include <cmath>

// --- Subdivision ---------------------------------------------------------------------

int halfwaydepth(const ivec3 &a, const ivec3 &b, int x, int y, bool &perfect)
{
    int ax = a[x], ay = a[y], bx = b[x], by = b[y];
    if(ay == by) return ay;
    if(ax == bx) { perfect = false; return ay; }
    bool xstraddles = (ax < 8 && bx > 8) || (ax > 8 && bx < 8);
    bool ystraddles = (ay < 8 && by > 8) || (ay > 8 && by < 8);
    if(ystraddles && !xstraddles)
    {
        // The edge crosses the middle the other way: the swapped sample only
        // tells whether the middle is exact.
        halfwaydepth(a, b, y, x, perfect);
        return 8;
    }
    if(ax <= 8 && bx <= 8) return ax > bx ? ay : by;
    if(ax >= 8 && bx >= 8) return ax < bx ? ay : by;
    int s = ((8 - ax) * 256 * (by - ay)) / (bx - ax);
    int h = ay + s / 256;
    if(s % 256)
    {
        perfect = false;
        return ystraddles ? 8 : clampvalue(h, 0, 16);
    }
    if(ystraddles)
    {
        if(h != 8) perfect = false;
        return 8;
    }
    if(h < 0 || h > 16) perfect = false;
    return clampvalue(h, 0, 16);
}

// Whether the taken diagonal keeps the children's centre exact: its ends lie
// on one side of the middle on both axes, or mirror each other across it.
static bool diagonalexact(const ivec3 &p, const ivec3 &q, int col, int row)
{
    int a = p[col], b = q[col], c = p[row], e = q[row];
    if(((a <= 8 && b <= 8) || (a >= 8 && b >= 8)) && ((c <= 8 && e <= 8) || (c >= 8 && e >= 8))) return true;
    return a + b == 16 && c + e == 16;
}

bool splitcube(cube &c, bool fullcheck, bool surfaces)
{
    if(c.childblock) return true;
    // From here on the byte is the geometry builder's mask of children.
    c.visibility = 0;
    if(c.extension) memset(c.extension->facesurfaces, 0, sizeof(c.extension->facesurfaces));
    if(isempty(c) || isentirelysolid(c))
    {
        bool solid = !isempty(c);
        c.childblock = newchildren(solid ? FACE_SOLID : FACE_EMPTY, c.material);
        for(int i = 0; i < 8; i++)
        {
            cube &ch = c.childblock[i];
            memcpy(ch.facevslots, c.facevslots, sizeof(ch.facevslots));
            if(surfaces && solid) defaultsurfaces(ch);
        }
        return true;
    }

    cube *children = newchildren(FACE_SOLID, c.material);
    c.childblock = children;
    bool perfect = true;
    ivec3 grid[8];
    for(int i = 0; i < 8; i++)
    {
        ivec3 p = cornerbyindex(c, i);
        grid[i] = ivec3(p.x * 2, p.y * 2, p.z * 2);
    }

    for(int j = 0; j < 6; j++)
    {
        int d = dimension(j), side = dimcoord(j), base = side << d;
        int R = rowaxis[d], C = columnaxis[d], rbit = 1 << R, cbit = 1 << C;
        const ivec3 &c00 = grid[base], &c02 = grid[base | cbit], &c20 = grid[base | rbit], &c22 = grid[base | rbit | cbit];
        int e[3][3];
        e[0][0] = c00[d];
        e[0][2] = c02[d];
        e[2][0] = c20[d];
        e[2][2] = c22[d];
        e[0][1] = halfwaydepth(c00, c02, C, d, perfect);
        e[1][0] = halfwaydepth(c00, c20, R, d, perfect);
        e[1][2] = halfwaydepth(c22, c02, R, d, perfect);
        e[2][1] = halfwaydepth(c22, c20, C, d, perfect);

        // The centre: of the two diagonals take the one that keeps the side
        // outermost (n2 on ties).
        bool p1 = perfect, p2 = perfect;
        int n1 = halfwaydepth(c00, c22, R, d, p1);
        int n2 = halfwaydepth(c02, c20, R, d, p2);
        bool takeone = side ? n1 > n2 : n1 < n2;
        e[1][1] = takeone ? n1 : n2;
        perfect = takeone ? p1 : p2;
        if(n1 != n2)
        {
            bool exact = takeone ? diagonalexact(c00, c22, C, R) : diagonalexact(c02, c20, C, R);
            perfect = perfect && exact;
        }

        for(int k = 0; k < 8; k++)
        {
            cube &ch = children[k];
            int r = (k >> R) & 1, cc = (k >> C) & 1, z = (k >> d) & 1;
            ch.facevslots[j] = c.facevslots[j];
            int depths[4] = { e[r][cc], e[r + 1][cc], e[r][cc + 1], e[r + 1][cc + 1] };
            for(int m = 0; m < 4; m++)
            {
                int v = clampvalue(depths[m] - 8 * z, 0, 8);
                uchar &edge = ch.edgebytes[4 * d + m];
                edge = side ? uchar((edge & 0x0F) | (v << 4)) : uchar((edge & 0xF0) | v);
            }
        }
    }

    repairblock(children, 0);

    if(fullcheck)
    {
        for(int i = 0; i < 8; i++)
        {
            cube &ch = children[i];
            clipshape s;
            ivec3 origin(0, 0, 0);
            buildclipplanes(ch, origin, 256, s, true);
            for(int k = 0; k < 8; k++)
            {
                if(insideclipplanes(s, cornerposition(ch, origin, 256, k, false))) continue;
                emptyfaces(ch);
                perfect = false;
                break;
            }
        }
    }

    if(surfaces) for(int i = 0; i < 8; i++) if(!isempty(children[i])) defaultsurfaces(children[i]);
    return perfect;
}

// --- Repair ----------------------------------------------------------------------------

// A face word is broken when its edges all have zero length (no volume), or
// some edge ends before it starts or beyond 8.
static bool brokenfaceword(uint w)
{
    uint b = w & 0x0F0F0F0F, e = (w >> 4) & 0x0F0F0F0F;
    return b == e || (((e - b) | (e + 0x07070707)) & 0xF0F0F0F0) != 0;
}

void repairblock(cube *block, int size)
{
    for(int i = 0; i < 8; i++)
    {
        cube &c = block[i];
        if(c.childblock)
        {
            // Nothing below edge 1 exists; the size bound also bounds the depth.
            if(size < 2)
            {
                solidfaces(c);
                freecube(c, true, 0);
            }
            else repairblock(c.childblock, size / 2);
        }
        else if(size > 4096)
        {
            splitcube(c, true, false);
            repairblock(c.childblock, size / 2);
        }
        else if(brokenfaceword(c.facewords[0]) || brokenfaceword(c.facewords[1]) || brokenfaceword(c.facewords[2])) emptyfaces(c);
    }
}

int repaircubetree(cube &c)
{
    if(c.childblock)
    {
        int changed = 0;
        for(int i = 0; i < 8; i++) changed += repaircubetree(c.childblock[i]);
        return changed;
    }
    bool changed = false;
    ushort m = knownmaterial(c.material);
    if(m != c.material)
    {
        c.material = m;
        changed = true;
    }
    // A first face word of 0 counts as broken: a map file stores that leaf as empty.
    bool empty = !c.facewords[0] && !c.facewords[1] && !c.facewords[2];
    if(!empty && (brokenfaceword(c.facewords[0]) || brokenfaceword(c.facewords[1]) || brokenfaceword(c.facewords[2])))
    {
        emptyfaces(c);
        changed = true;
    }
    return changed ? 1 : 0;
}

// --- Mip ---------------------------------------------------------------------------------

void mipfromchildren(cube &c, bool textures)
{
    if(!c.childblock) return;
    emptyfaces(c);
    static const int alternatives[7] = { 1, 2, 4, 3, 5, 6, 7 };
    for(int i = 0; i < 8; i++)
    {
        int k = i;
        if(isempty(c.childblock[k]))
        {
            k = -1;
            for(int a = 0; a < 7; a++) if(!isempty(c.childblock[i ^ alternatives[a]])) { k = i ^ alternatives[a]; break; }
            if(k < 0) continue;
        }
        ivec3 p = cornerbyindex(c.childblock[k], i);
        ivec3 m((p.x + 8 * (k & 1)) / 2, (p.y + 8 * ((k >> 1) & 1)) / 2, (p.z + 8 * ((k >> 2) & 1)) / 2);
        setcornerbyindex(c, i, m);
    }
    if(textures) for(int o = 0; o < 6; o++) c.facevslots[o] = childsidetexture(c, o);
}

// --- Old edge spans ------------------------------------------------------------------------

struct oldplane { float x, y, z, offset; };

static bool sameplane(const oldplane &a, const oldplane &b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.offset == b.offset; }

// The plane through p, a and b with the coordinate they share replaced by the
// old depths stored for each point, or, flagged, by p's boundary plane.
static oldplane oldcornerplane(const cube &c, const ivec3 &p, ivec3 a, ivec3 b, bool flag)
{
    int k = p.y == a.y && p.y == b.y ? 1 : (p.z == a.z && p.z == b.z ? 2 : 0);
    ivec3 pp = p;
    ivec3 *pts[3] = { &pp, &a, &b };
    for(ivec3 *q : pts)
    {
        if(flag) (*q)[k] = p[k];
        else
        {
            uchar e = c.edgebytes[4 * k + 2 * ((*q)[columnaxis[k]] >> 3) + ((*q)[rowaxis[k]] >> 3)];
            (*q)[k] = p[k] ? edgeend(e) : edgestart(e);
        }
    }
    float ux = a.x - pp.x, uy = a.y - pp.y, uz = a.z - pp.z, vx = b.x - pp.x, vy = b.y - pp.y, vz = b.z - pp.z;
    oldplane pl = { uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx, 0 };
    float len = sqrtf(pl.x * pl.x + pl.y * pl.y + pl.z * pl.z);
    if(len > 0)
    {
        pl.x /= len;
        pl.y /= len;
        pl.z /= len;
    }
    pl.offset = -(pl.x * pp.x + pl.y * pp.y + pl.z * pp.z);
    return pl;
}

void convertoldcube(cube &c)
{
    if(isempty(c) || isentirelysolid(c)) return;
    const cube old = c;
    for(int px = 0; px <= 8; px += 8) for(int py = 0; py <= 8; py += 8) for(int pz = 0; pz <= 8; pz += 8)
    {
        ivec3 p(px, py, pz), p1(8 - px, py, pz), p2(px, 8 - py, pz), p3(px, py, 8 - pz);
        oldplane a = oldcornerplane(old, p, p1, p2, false), b = oldcornerplane(old, p, p2, p3, false), cc = oldcornerplane(old, p, p3, p1, false);
        if(sameplane(a, b)) a = oldcornerplane(old, p, p1, p2, true);
        if(sameplane(cc, a)) a = oldcornerplane(old, p, p1, p2, true);
        if(sameplane(b, cc)) b = oldcornerplane(old, p, p2, p3, true);

        // The corner is where the three planes meet.
        float bcx = b.y * cc.z - b.z * cc.y, bcy = b.z * cc.x - b.x * cc.z, bcz = b.x * cc.y - b.y * cc.x;
        float cax = cc.y * a.z - cc.z * a.y, cay = cc.z * a.x - cc.x * a.z, caz = cc.x * a.y - cc.y * a.x;
        float abx = a.y * b.z - a.z * b.y, aby = a.z * b.x - a.x * b.z, abz = a.x * b.y - a.y * b.x;
        float v[3] = { -(a.offset * bcx + b.offset * cax + cc.offset * abx),
                       -(a.offset * bcy + b.offset * cay + cc.offset * aby),
                       -(a.offset * bcz + b.offset * caz + cc.offset * abz) };
        float denom = a.x * bcx + a.y * bcy + a.z * bcz;
        ivec3 corner;
        for(int i = 0; i < 3; i++)
        {
            float f = denom != 0 ? v[i] / denom : v[i];
            if(!(f >= 0)) f = 0; // also catches a NaN from degenerate planes
            if(f > 8) f = 8;
            corner[i] = int(f + 0.49f);
        }
        int bits[3] = { px >> 3, py >> 3, pz >> 3 };
        setcornerbyindex(c, bits[0] | (bits[1] << 1) | (bits[2] << 2), corner);
    }
}
