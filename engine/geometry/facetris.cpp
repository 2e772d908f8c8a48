// Face triangles: a face polygon becomes a fan of triangles, split further
// wherever other faces' corners lie on its outer edges (t-joints) so that
// neighbouring surfaces share vertices; and the grass candidates of faces
// whose slot grows grass.
#include "engine/view/view.h"
#include "engine/geometry/geometryimpl.h"
#include "engine/world/world.h"
#include "engine/script/script.h"

#include <cmath>

namespace
{
    // One polygon on its way into the index lists.
    struct facetriangulation
    {
        vacollection &vc;
        const sortkey &key;
        int orient;
        const collectvertex *polygon;
        int n;
        int shadowbits;
        int tj;
        // Null for a sky face (texture 0), whose indices go to explicitskyindices; emit reads it
        // only for other textures.
        sortval *val;
        int fantri = 0;           // the fan triangle being split
        bool stopped = false;     // a counter or the pool is full: the rest is dropped

        void emit(int p, int q, int r)
        {
            if(stopped) return;
            bool sky = key.texture == 0;
            int &counter = sky ? vc.skyindexcount : vc.indexcount;
            // Room for all three indices is checked before the count moves, so a triangle goes in
            // whole or not at all.
            if(counter > MAXCOLLECTINDICES - 3) { stopped = true; return; }
            counter += 3;
            // Pieces split off by t-joints keep the shadow bit of their fan triangle: with
            // shadowbits 2, pieces of triangle 1 go to tris[1] and those of triangle 0 to tris[0].
            growarray<ushort> &list = sky ? vc.explicitskyindices : val->tris[(shadowbits >> fantri) & 1];
            list.add(ushort(p));
            list.add(ushort(q));
            list.add(ushort(r));
        }

        // The t-joints of polygon edge e: [first, the entry after the last).
        int edgestart(int e) const
        {
            // Each orientation owns 16 edge numbers, so edge 3 of orientation 2 is 35. The walk
            // stops at the first entry not below that number, which relies on the list being in
            // ascending edge order.
            int edge = orient * 16 + e, i = tj;
            while(i >= 0 && i < tjoints.length() && tjoints[i].edge < edge) i = tjoints[i].next;
            return i >= 0 && i < tjoints.length() && tjoints[i].edge == edge ? i : -1;
        }
        int nextonedge(int i) const
        {
            int next = tjoints[i].next;
            return next >= 0 && next < tjoints.length() && tjoints[next].edge == tjoints[i].edge ? next : -1;
        }

        // The vertex of t-joint i on its edge; -1 stops the polygon.
        int jointvertex(int i)
        {
            if(stopped) return -1;
            int e = tjoints[i].edge - orient * 16;
            const collectvertex &a = polygon[e % n], &b = polygon[(e + 1) % n];
            int d[3];
            for(int k = 0; k < 3; k++) d[k] = int((b.pos[k] - a.pos[k]) * 8);
            int m;
            // Picks the axis of the longest extent, ties going to z and then to y. The sign flip
            // below makes steps along it count upwards whichever way the polygon runs.
            if(abs(d[1]) < abs(d[0])) m = abs(d[0]) <= abs(d[2]) ? 2 : 0;
            else m = abs(d[1]) <= abs(d[2]) ? 2 : 1;
            if(d[m] < 0) for(int &c : d) c = -c;
            // Both ends coincide to within an eighth of a unit, and the divisions below need a
            // step that is not zero.
            if(!d[m]) { stopped = true; return -1; }
            shrinkslope(d[0], d[1], d[2]);
            // Offsets count steps of d from a multiple of 4096 units along m. With a step of 8, an
            // edge from 16 to 48 gives base 0, ta 16 and tb 48; offset 24 then lies at 24 units
            // with f = 0.25.
            int base = int(std::min(a.pos[m], b.pos[m]) * 8) & ~0x7FFF;
            int ta = (int(a.pos[m] * 8) - base) / d[m], tb = (int(b.pos[m] * 8) - base) / d[m];
            vec3 dir(d[0], d[1], d[2]);
            vec3 origin = a.pos - dir * (ta / 8.0f);
            int o = tjoints[i].offset;
            float f = tb != ta ? float(o - ta) / float(tb - ta) : 0;
            collectvertex v;
            v.pos = origin + dir * (o / 8.0f);
            v.u = a.u + (b.u - a.u) * f;
            v.v = a.v + (b.v - a.v) * f;
            v.lmu = short(int(a.lmu + (b.lmu - a.lmu) * f));
            v.lmv = short(int(a.lmv + (b.lmv - a.lmv) * f));
            for(int k = 0; k < 3; k++)
            {
                v.norm[k] = uchar(int(a.norm[k] + (b.norm[k] - a.norm[k]) * f));
                v.tangent[k] = uchar(int(a.tangent[k] + (b.tangent[k] - a.tangent[k]) * f));
            }
            v.bitangent = a.bitangent;
            v.reserved = 0;
            int index = addvertex(vc, v);
            if(index < 0) stopped = true;
            return index;
        }

        // Emits (pivot, prev, X) for every t-joint of edge e in order.
        void walkedge(int e, int pivot, int &prev)
        {
            // The caller compares prev with the corner it passed in to learn whether the edge had
            // joints.
            for(int i = edgestart(e); i >= 0 && !stopped; i = nextonedge(i))
            {
                int x = jointvertex(i);
                if(x < 0) return;
                emit(pivot, prev, x);
                prev = x;
            }
        }

        void run(const int *indices)
        {
            // Only polygon edges are split. Triangle t always owns edge t + 1, the first also edge
            // 0 and the last also edge n - 1; the diagonals between fan triangles stay whole.
            for(int t = 0; t + 2 < n && !stopped; t++)
            {
                fantri = t;
                int a = indices[0], b = indices[t + 1], c = indices[t + 2];
                if(a == b || b == c || a == c) continue;
                int pivot = a, first = a, prev = -1;
                if(t == 0)
                {
                    int last = -1;
                    // The last joint of edge 0 serves as the first pivot, because it is the one
                    // next to b. With that joint j and no others, the pieces are (j, b, c) and (c,
                    // a, j).
                    for(int i = edgestart(0); i >= 0; i = nextonedge(i)) last = i;
                    if(last >= 0)
                    {
                        int x = jointvertex(last);
                        if(x < 0) return;
                        first = pivot = x;
                    }
                }
                prev = b;
                walkedge(1 + t, pivot, prev);
                // Moving the pivot to the last joint before c avoids a sliver along the edge just
                // walked. With no joints at all the pivot becomes b, and the single triangle comes
                // out below as (b, c, a).
                if(prev != b || pivot == a) { pivot = prev; prev = c; }
                else { emit(pivot, prev, c); prev = c; }
                if(t == n - 3) walkedge(n - 1, pivot, prev);
                // The pivot is still the joint on edge 0, so a triangle to a would be flat along
                // that edge. Pivoting on the point before a instead lets the walk of edge 0 fill
                // the corner.
                if(pivot == first) { pivot = prev; prev = a; }
                else if(prev != a) { emit(pivot, prev, a); prev = a; }
                if(t == 0) walkedge(0, pivot, prev);
            }
        }
    };
}

void addfacetris(vacollection &vc, const sortkey &key, int orient, const collectvertex *polygon, const int *indices, int n, int shadowbits, int tj)
{
    // The sort entry is looked up only for textured faces, so sky adds none.
    facetriangulation f{ vc, key, orient, polygon, n, shadowbits, tj, key.texture ? &findsortval(vc, key) : nullptr };
    f.run(indices);
}

void addgrasstri(vacollection &vc, const collectvertex *const *corners, int numv, ushort texture, ushort lmid)
{
    vec3 c0 = corners[0]->pos, c1 = corners[1]->pos, c2 = corners[2]->pos;
    vec3 m = (c1 - c0).cross(c2 - c0);
    vec3 normal = m.normalized();
    // Vertical and downward faces grow no grass.
    if(normal.z <= 0) return;
    grasstriangle g;
    // A triangle repeats its last corner in the fourth place. The bounds loop may read all four,
    // but the centre below averages only numv corners, as the repeat would pull it aside.
    for(int k = 0; k < 4; k++) g.v[k] = corners[k < numv ? k : numv - 1]->pos;
    g.numv = numv;
    g.surface = vec4(normal, -normal.dot(c0));
    g.minz = g.maxz = g.v[0].z;
    for(int k = 1; k < 4; k++)
    {
        g.minz = std::min(g.minz, g.v[k].z);
        g.maxz = std::max(g.maxz, g.v[k].z);
    }
    g.center = vec3(0, 0, 0);
    for(int k = 0; k < numv; k++) g.center += g.v[k];
    g.center /= float(numv);
    g.radius = 0;
    for(int k = 0; k < numv; k++) g.radius = std::max(g.radius, g.v[k].dist(g.center));
    // Lightmap planes over the two axes other than the normal's dominant one.
    int dom = fabsf(m.x) >= fabsf(m.y) && fabsf(m.x) >= fabsf(m.z) ? 0 : (fabsf(m.y) >= fabsf(m.z) ? 1 : 2);
    // Dropping the dominant axis leaves the largest projection of the triangle; det equals that
    // component of m, so it is zero only without area.
    int pa = (dom + 1) % 3, qa = (dom + 2) % 3;
    float dp1 = c1[pa] - c0[pa], dq1 = c1[qa] - c0[qa], dp2 = c2[pa] - c0[pa], dq2 = c2[qa] - c0[qa];
    float det = dp1 * dq2 - dp2 * dq1;
    g.tcu = g.tcv = vec4(0, 0, 0, 0);
    if(det != 0)
    {
        for(int plane = 0; plane < 2; plane++)
        {
            float l0 = (plane ? corners[0]->lmv : corners[0]->lmu) / 32767.0f;
            float l1 = (plane ? corners[1]->lmv : corners[1]->lmu) / 32767.0f;
            float l2 = (plane ? corners[2]->lmv : corners[2]->lmu) / 32767.0f;
            float du1 = l1 - l0, du2 = l2 - l0;
            // Cramer's rule for the slopes along both axes. With c1 32 units along pa, c2 32 along
            // qa and values 0.25, 0.5, 0.25, det is 1024, ka 1/128 and kb 0.
            float ka = (du1 * dq2 - du2 * dq1) / det, kb = (dp1 * du2 - dp2 * du1) / det;
            vec4 &p = plane ? g.tcv : g.tcu;
            p[pa] = ka;
            p[qa] = kb;
            p.w = l0 - ka * c0[pa] - kb * c0[qa];
        }
    }
    g.texture = texture;
    g.lmid = lmid;
    vc.grasslist.add(g);
}

void addgrass(vacollection &vc, const collectvertex *polygon, const int *indices, int n, int grass, ushort texture, ushort lmid)
{
    // Takes fan triangles in pairs: five corners give 0-1-2 with 0-2-3, then 0-3-4 alone. Repeated
    // pool indices mark a collapsed triangle, which is left out.
    for(int t = 0; t < n - 2; t += 2)
    {
        bool first = indices[0] != indices[t + 1] && indices[t + 1] != indices[t + 2] && indices[0] != indices[t + 2];
        bool second = t + 3 < n && indices[0] != indices[t + 2] && indices[t + 2] != indices[t + 3] && indices[0] != indices[t + 3];
        if(grass == 2 && first && second)
        {
            const collectvertex *quad[4] = { &polygon[0], &polygon[t + 1], &polygon[t + 2], &polygon[t + 3] };
            addgrasstri(vc, quad, 4, texture, lmid);
            continue;
        }
        if(first)
        {
            const collectvertex *tri[3] = { &polygon[0], &polygon[t + 1], &polygon[t + 2] };
            addgrasstri(vc, tri, 3, texture, lmid);
        }
        if(second)
        {
            const collectvertex *tri[3] = { &polygon[t + 2], &polygon[t + 3], &polygon[0] };
            addgrasstri(vc, tri, 3, texture, lmid);
        }
    }
}
