// Material surfaces before drawing: run lengths, water bodies with one depth
// and one light, the fall flags of water and lava sides, the environment
// maps of glass, and the shaders and slots of the materials present.
#include "engine/surface/surface.h"
#include "engine/light/light.h"
#include "engine/physics/physics.h"
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/shader/shader.h"
#include "engine/world/world.h"


namespace
{
// One water top of the call: its surface and the sums of its depth times
// area and of its area.
struct watertop
{
    matsurface *surface;
    double depthsum, area;
    int next;   // the next top of the same material and plane, -1 at the end
};

// The tops of one material and plane, first and last in list order.
struct planetops
{
    int first = -1, last = -1;
};

struct unionentry
{
    int rank = 0, parent = -1;
};

// The tops of one call, indexed by their place in the list (not by their
// 16-bit depth field, so any number of tops fits), and their bodies.
struct topindex
{
    growarray<watertop> tops;
    growarray<unionentry> sets;   // grown only as far as tops are joined
    chaintable<int, planetops> planes;

    void grow(int n)
    {
        while(sets.length() <= n) sets.add(unionentry());
    }
    int root(int i) const
    {
        while(sets.inrange(i) && sets[i].parent >= 0) i = sets[i].parent;
        return i;
    }
    int compress(int i)
    {
        int r = root(i);
        while(sets[i].parent >= 0)
        {
            int next = sets[i].parent;
            sets[i].parent = r;
            i = next;
        }
        return r;
    }
    void join(int a, int b)
    {
        grow(a > b ? a : b);
        int ra = compress(a), rb = compress(b);
        if(ra == rb) return;
        if(sets[ra].rank < sets[rb].rank) sets[ra].parent = rb;
        else if(sets[rb].rank < sets[ra].rank) sets[rb].parent = ra;
        else
        {
            // equal ranks: the newer top's root becomes the parent
            sets[rb].parent = ra;
            sets[ra].rank++;
        }
    }
};

// Two tops touch when they share an edge segment of positive length.
bool toptouch(const matsurface &a, const matsurface &b)
{
    if(a.material != b.material || a.o.z != b.o.z) return false;
    int ax0 = a.o.x, ax1 = a.o.x + a.rsize, ay0 = a.o.y, ay1 = a.o.y + a.csize;
    int bx0 = b.o.x, bx1 = b.o.x + b.rsize, by0 = b.o.y, by1 = b.o.y + b.csize;
    if((bx1 == ax0 || bx0 == ax1) && ay0 < by1 && by0 < ay1) return true;
    if((by1 == ay0 || by0 == ay1) && ax0 < bx1 && bx0 < ax1) return true;
    return false;
}

void addtop(topindex &index, matsurface &m)
{
    int n = index.tops.length();
    m.depth = 0;
    // Only earlier tops of the same material and plane can touch it.
    planetops &plane = index.planes[(m.o.z << 5) | (m.material & 31)];
    for(int g = plane.first; g >= 0; g = index.tops[g].next)
        if(toptouch(*index.tops[g].surface, m)) index.join(n, g);
    vec3 p(float(m.o.x + m.rsize / 2), float(m.o.y + m.csize / 2), float(m.o.z) - 1.1f);
    m.light = const_cast<worldentity *>(brightestlight(p, vec3(0, 0, 1)));
    float dist = castray(p, vec3(0, 0, -1), 10000, RAY_GLASS);
    watertop &t = index.tops.add();
    t.surface = &m;
    t.area = double(m.csize) * double(m.rsize);
    t.depthsum = double(dist) * t.area;
    t.next = -1;
    if(plane.last >= 0) index.tops[plane.last].next = n;
    else plane.first = n;
    plane.last = n;
}

// Bit 0: the fall's foot stands in liquid below; bit 1: its top meets an
// open liquid surface above.
uchar fallflags(const matsurface &m)
{
    int D = m.orient >> 1, H = D ^ 1;
    int w = columnaxis[D] == H ? m.csize : m.rsize;
    int h = D == 0 ? m.csize : m.rsize;
    int out = m.orient & 1 ? 1 : -1;
    uchar flags = 0;
    ivec3 p = m.o;
    p.z = m.o.z - 1;
    p[D] += out;
    while(p[H] < m.o[H] + w)
    {
        ivec3 co;
        int size = 0;
        const cube &c = findcube(p.x, p.y, p.z, 0, &co, &size);
        int volume = c.material & MATF_VOLUME;
        if(volume == MAT_WATER || volume == MAT_LAVA) { flags |= 1; break; }
        p[H] += size > 0 ? size : 1;
    }
    p[H] = m.o[H];
    p.z = m.o.z - 1 + h;
    p[D] -= 2 * out;
    while(p[H] < m.o[H] + w)
    {
        ivec3 co;
        int size = 0;
        const cube &c = findcube(p.x, p.y, p.z, 0, &co, &size);
        int volume = c.material & MATF_VOLUME;
        if(volume && faceuncovered(c, 5, co, size, volume, 0, MATF_VOLUME)) { flags |= 2; break; }
        p[H] += size > 0 ? size : 1;
    }
    return flags;
}

// Water bodies: each top takes its body's area-weighted depth and its light.
void finishbodies(topindex &index)
{
    for(int i = 0; i < index.tops.length(); i++)
    {
        int r = index.root(i);
        if(r == i) continue;
        watertop &t = index.tops[i], &rt = index.tops[r];
        rt.depthsum += t.depthsum;
        rt.area += t.area;
        const worldentity *l = t.surface->light, *rl = rt.surface->light;
        if(l && (!l->attr1 || !rl || (rl->attr1 && rl->attr1 < l->attr1))) rt.surface->light = t.surface->light;
    }
    for(int i = 0; i < index.tops.length(); i++)
    {
        const watertop &rt = index.tops[index.root(i)];
        matsurface &m = *index.tops[i].surface;
        m.light = rt.surface->light;
        m.depth = short(rt.area > 0 ? int(rt.depthsum / rt.area) : 0);
    }
}
}

void preparematsurfaces(int first, int end)
{
    if(end <= 0 || end > allarrays.length()) end = allarrays.length();
    if(first < 0) first = 0;
    bool glassmaps = glcaps.cubemaps && (renderpath != RENDER_FIXED || glcaps.envcombine);
    topindex index;
    uint present = 0;
    for(int i = first; i < end; i++)
    {
        vertexarray *va = allarrays[i];
        matsurface *head = nullptr;
        for(int j = 0; j < va->matsurfcount; j++)
        {
            matsurface &m = va->matstore[j];
            int volume = m.material & MATF_VOLUME;
            if(volume == MAT_WATER && m.orient == 5) addtop(index, m);
            else if((volume == MAT_WATER || volume == MAT_LAVA) && m.orient < 4) m.fallflags = fallflags(m);
            else if(volume == MAT_GLASS)
            {
                if(glassmaps)
                {
                    int D = m.orient >> 1;
                    vec3 centre = vec3(m.o);
                    centre[columnaxis[D]] += m.csize / 2;
                    centre[rowaxis[D]] += m.rsize / 2;
                    m.envmap = nearestenvmap(centre);
                }
                else m.envmap = 0;
            }
            if(volume) present |= 1u << (m.material & 31);
            m.skip = 0;
            if(head && head->material == m.material && head->orient == m.orient && head->skip < 0xFFFF) head->skip++;
            else head = &m;
        }
    }
    finishbodies(index);
    if(present & 0xF0)
    {
        readcaustics(true);
        claimwatershaders(true);
        for(int k = 0; k < 4; k++)
            if(present & (1u << (MAT_WATER + k))) materialslotat(MAT_WATER + k, true);
    }
    if(present & 0xF00)
    {
        claimshader("lava");
        claimshader("lavaglare");
        for(int k = 0; k < 4; k++)
            if(present & (1u << (MAT_LAVA + k))) materialslotat(MAT_LAVA + k, true);
    }
    if(present & 0xF000) claimshader("glass");
}
