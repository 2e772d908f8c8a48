// Boundary sky faces: where leaves on the world's outer sides leave the
// boundary open, the open parts are collected as rectangles per side,
// measured, merged and turned into sky quads.
#include "engine/geometry/geometryimpl.h"
#include "engine/world/world.h"

#include <cmath>

// Narrows rect to the bounds of its parts that the node's faces on side s
// leave open; alpha faces never close it.
static void openpart(const cube &c, int s, const ivec3 &origin, int size, facerect &rect)
{
    // Starts inside out, so if nothing is found open the clamps below leave low at or above high,
    // which the caller skips as empty.
    facerect open = { rect.highx, rect.lowx, rect.highy, rect.lowy };
    uncoveredbounds(c, s, origin, size, rect, open, MAT_ALPHA, MAT_ALPHA);
    rect.lowx = std::max(rect.lowx, open.lowx);
    rect.highx = std::min(rect.highx, open.highx);
    rect.lowy = std::max(rect.lowy, open.lowy);
    rect.highy = std::min(rect.highy, open.highy);
}

void collectskyfaces(vacollection &vc, cube &c, const ivec3 &origin, int size)
{
    int sides = 0;
    for(int d = 0; d < 3; d++)
    {
        // Side 2 * d is the low end of axis d and 2 * d + 1 the high end: a node at z = 0 that
        // reaches mapsize on x gets bits 1 and 4, so sides is 18.
        if(origin[d] == 0) sides |= 1 << (2 * d);
        if(origin[d] + size == mapsize) sides |= 2 << (2 * d);
    }
    if(!sides) return;
    if(!isempty(c) && !(c.material & MAT_ALPHA))
    {
        if(isentirelysolid(c)) return;
        // A full face lying on the side closes it completely, so that side needs no rectangle.
        for(int s = 0; s < 6; s++)
            if((sides & (1 << s)) && faceonside(c, s) && faceedgeword(c, s) == FACE_SOLID) sides &= ~(1 << s);
    }
    for(int s = 0; s < 6; s++)
    {
        if(!(sides & (1 << s))) continue;
        int d = dimension(s);
        facerect rect;
        // Eighths of a unit within the node's 4096 block, to fit 16 bits: 4112 is kept as 16 * 8 =
        // 128. addskyquads adds the block back from its own origin, so both origins must lie in
        // the same block.
        rect.lowx = ushort((origin[columnaxis[d]] & 0xFFF) * 8);
        rect.highx = ushort(rect.lowx + size * 8);
        rect.lowy = ushort((origin[rowaxis[d]] & 0xFFF) * 8);
        rect.highy = ushort(rect.lowy + size * 8);
        openpart(c, s, origin, size, rect);
        if(rect.lowx >= rect.highx || rect.lowy >= rect.highy) continue;
        // Area in whole square units, rounded up: 12 by 8 eighths is 96, and (96 + 63) >> 6 gives
        // 2.
        vc.skycover += ((rect.highy - rect.lowy) * (rect.highx - rect.lowx) + 63) >> 6;
        vc.skyrects[s].add(rect);
    }
}

void addskyquads(vacollection &vc, const ivec3 &origin, int size)
{
    for(int s = 0; s < 6; s++)
    {
        growarray<facerect> &rects = vc.skyrects[s];
        if(rects.empty()) continue;
        // Each side leaves out only its opposite's bit, so rectangles on two different sides fill
        // the mask.
        vc.skysidemask |= 0x3F & ~(1 << opposite(s));
        rects.shrink(mergefacerects(rects.data, rects.length()));
        int d = dimension(s), cd = columnaxis[d], rd = rowaxis[d];
        const ivec3 *quad = facequads[opposite(s)];
        for(const facerect &r : rects)
        {
            int index[4];
            bool complete = true;
            for(int k = 0; k < 4 && complete; k++)
            {
                collectvertex v;
                v.pos[d] = origin[d] + (quad[k][d] ? size : 0);
                v.pos[cd] = (origin[cd] & ~0xFFF) + (quad[k][cd] ? r.highx : r.lowx) / 8.0f;
                v.pos[rd] = (origin[rd] & ~0xFFF) + (quad[k][rd] ? r.highy : r.lowy) / 8.0f;
                for(int a = 0; a < 3; a++) v.norm[a] = v.tangent[a] = 128;
                v.reserved = 0;
                v.u = v.v = 0;
                v.lmu = v.lmv = 0;
                v.bitangent = 128;
                index[k] = addvertex(vc, v);
                // Ends the corner loop, so the unset entries of index are never read; only this
                // rectangle is given up.
                if(index[k] < 0) complete = false;
                else vc.skyclipz = std::min(vc.skyclipz, int(floorf(v.pos.z)));
            }
            if(!complete) continue;
            // Tested before counting, so the total stays within MAXCOLLECTINDICES; later sides
            // meet the same test.
            if(vc.skyindexcount > MAXCOLLECTINDICES - 6) break;
            vc.skyindexcount += 6;
            // Two triangles sharing the diagonal 0-2, both in the quad's corner order.
            const int order[6] = { 0, 1, 2, 0, 2, 3 };
            for(int k : order) vc.skyindices.add(ushort(index[k]));
        }
    }
}
