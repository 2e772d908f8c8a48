// The material draw list of a view: the surfaces of the visible vertex
// arrays that the material pass draws, lava first and then far to near (in
// the editor's material view near to far, with every surface).
#include "engine/surface/surface.h"
#include "engine/view/view.h"
#include "engine/physics/physics.h"
#include "engine/world/world.h"

namespace
{
// What the comparison reads, set by every sortmatsurfaces call.
ivec3 sortorigin;
int sortaxes[3] = { 0, 1, 2 };
bool editorview = false;

// A surface's extent along d: nothing on its normal dimension.
inline void extent(const matsurface &m, int d, int &lo, int &hi)
{
    int D = m.orient >> 1;
    lo = hi = m.o[d];
    if(d == columnaxis[D]) hi += m.csize;
    else if(d == rowaxis[D]) hi += m.rsize;
}
}

void setmatsortview(const ivec3 &origin, const vec3 &dir, bool editor)
{
    sortorigin = origin;
    editorview = editor;
    float a[3] = { fabsf(dir.x), fabsf(dir.y), fabsf(dir.z) };
    int order[3] = { 0, 1, 2 };
    // decreasing; x before y before z on equal values
    for(int i = 1; i < 3; i++)
        for(int j = i; j > 0 && a[order[j]] > a[order[j - 1]]; j--)
        {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    for(int i = 0; i < 3; i++) sortaxes[i] = order[i];
}

bool matsurfacecmp(const matsurface *a, const matsurface *b)
{
    bool S = editorview;
    if(!S)
    {
        bool alava = (a->material & MATF_VOLUME) == MAT_LAVA, blava = (b->material & MATF_VOLUME) == MAT_LAVA;
        if(alava != blava) return alava;
    }
    for(int d : sortaxes)
    {
        int alo, ahi, blo, bhi;
        extent(*a, d, alo, ahi);
        extent(*b, d, blo, bhi);
        // Equal extents overlap too: coplanar faces are not ordered by
        // their zero-thickness extents along the normal.
        if((ahi > blo && bhi > alo) || (alo == blo && ahi == bhi)) continue;
        int c = sortorigin[d];
        int nearer = 0; // 1: a, 2: b
        if(c > alo && c < ahi) nearer = 1;
        else if(c > blo && c < bhi) nearer = 2;
        else
        {
            int an = abs(alo - c), af = abs(ahi - c), bn = abs(blo - c), bf = abs(bhi - c);
            if(an > af) { int t = an; an = af; af = t; }
            if(bn > bf) { int t = bn; bn = bf; bf = t; }
            if(af <= bn) nearer = 1;
            else if(bf <= an) nearer = 2;
        }
        if(nearer == 1) return S;
        if(nearer == 2) return !S;
    }
    if(a->material < b->material) return S;
    if(a->material > b->material) return !S;
    return false;
}

// A camera coordinate as the sort takes it: far outside any world (a body
// falling for ever, its reflection) it stays within 2^24, where it sorts
// as it would farther out and the distances stay within an int.
static int sortcoordinate(float v)
{
    const float most = float(1 << 24);
    return v != v ? 0 : v < -most ? -(1 << 24) : v > most ? 1 << 24 : int(v);
}

void sortmatsurfaces(growarray<const matsurface *> &list)
{
    const bool editor = materialviewshown() && !drawingminimap;
    vec3 cam = viewcamera ? viewcamera->position : vec3(0, 0, 0);
    float yaw = viewcamera ? viewcamera->yaw : 0, pitch = viewcamera ? viewcamera->pitch : 0;
    if(inreflection)
    {
        cam.z = reflectionheight - (cam.z - reflectionheight);
        pitch = -pitch;
    }
    vec3 dir;
    anglestodir(yaw, pitch, 1, 0, dir);
    setmatsortview(ivec3(sortcoordinate(cam.x), sortcoordinate(cam.y), sortcoordinate(cam.z)), dir, editor);

    for(vertexarray *va = inreflection ? reflectedlist : visiblelist; va; va = inreflection ? va->rnext : va->next)
    {
        if(!va->matsurfcount || va->occluded >= 2) continue;
        if(inreflection || inrefraction == 1)
        {
            if(reflectionheight >= va->o.z + va->size) continue;
        }
        else if(va->o.z >= reflectionheight) continue;
        for(int i = 0; i < va->matsurfcount; i++)
        {
            const matsurface &m = va->matstore[i];
            if(editor)
            {
                if(!glarepass) list.add(&m);
                continue;
            }
            int volume = m.material & MATF_VOLUME;
            if((volume == MAT_WATER && m.orient == 5) ||
               (volume == MAT_WATER && inrefraction < 0 && reflectionheight > mapsize) ||
               (m.flags & MATSURF_EDITONLY) || (glarepass && volume != MAT_LAVA))
            {
                i += m.skip;
                continue;
            }
            list.add(&m);
        }
    }
    sortrange(list, matsurfacecmp);
}
