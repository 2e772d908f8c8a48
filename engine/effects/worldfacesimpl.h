// The world faces that decals and blob shadows are cut from: the octree walk
// for the cube faces and glass surfaces that can meet an integer box, the
// polygon of each such face, and the cuts of a polygon by a slab (the part
// between two parallel planes).
//
// The walk reads the octree, each region's vertex array and its material
// surfaces, and keeps nothing; the effect supplies its box, its rule for
// glass and a consumer that gets every candidate face.
#pragma once

#include "engine/world/world.h"
#include "engine/render/render.h"

// A face offered to a consumer: a node's face (node set) or a glass surface
// (surface set), its orientation, the origin of the node or the surface, the
// node's edge (for glass the larger extent), and the leaf's visibility byte
// when the polygon must test the face first (0: no test).
struct facecandidate
{
    const cube *node;
    const matsurface *surface;
    int orient;
    ivec3 o;
    int size;
    uchar vismask;
};

// The polygons of a face: up to 15 vertices with (P1 - P0) x (P2 - P0)
// pointing out of the face; folded: two triangles (P0, P1, P2) and (P0, P2,
// P3). Glass polygons carry their unit axis normal.
enum { MAXFACEPOLYVERTS = 15 };
struct facepoly
{
    vec3 v[MAXFACEPOLYVERTS];
    int count;
    bool folded;
    vec3 normal;
};

// The polygon of a candidate; false when the face gives none.
bool facepolygon(const facecandidate &f, facepoly &out);

// The part of polygon in[0..n) with lo <= dir . p <= hi into out (room for
// capacity vertices); the count, below 3 when nothing is left (also when the
// cut would not fit).
int clipslab(const vec3 *in, int n, vec3 *out, int capacity, const vec3 &dir, float lo, float hi);
// The whole polygon with extra vertices where its edges cross the two planes;
// 0 when it would not fit in capacity.
int splitslab(const vec3 *in, int n, vec3 *out, int capacity, const vec3 &dir, float lo, float hi);

// The children of a node at o with children of edge a that a box enters: bit i for child i.
int boxchildmask(const ivec3 &o, int a, const ivec3 &bbmin, const ivec3 &bbsize);
// Whether a material surface meets the box from low to high (closed on every side).
bool matsurfaceinbox(const matsurface &m, const vec3 &low, const vec3 &high);

// A glass rule: accepts(orient) says whether glass surfaces of that
// orientation take the effect, inbox(surface) whether one meets its box.
// The consumer takes a const facecandidate &.

// Candidates from the glass surfaces of one region: a rejected group is
// passed over as a whole through the records' run lengths.
template<class GlassRule, class Consumer>
void addglasssurfaces(const vertexarray &va, GlassRule &glass, Consumer &consume)
{
    const matsurface *list = va.matstore;
    int count = va.matsurfcount;
    for(int k = 0; k < count;)
    {
        const matsurface &m = list[k];
        if((m.material & MATF_VOLUME) != MAT_GLASS || !glass.accepts(m.orient))
        {
            k += m.skip + 1;
            continue;
        }
        int material = m.material, orient = m.orient;
        for(; k < count && list[k].material == material && list[k].orient == orient; k++)
        {
            const matsurface &s = list[k];
            if(!glass.inbox(s)) continue;
            facecandidate f = { nullptr, &s, s.orient, s.o, s.csize > s.rsize ? s.csize : s.rsize, 0 };
            consume(f);
        }
    }
}

// The merged faces that reach outside their leaves, below a node whose
// escaped bits lead to them.
template<class Consumer>
void walkescapedfaces(const cube &c, const ivec3 &o, int size, Consumer &consume)
{
    if(c.childblock)
    {
        int half = size / 2;
        if(!half) return;
        for(int i = 0; i < 8; i++)
            if(c.visibility & (1 << i)) walkescapedfaces(c.childblock[i], ivec3(i, o.x, o.y, o.z, half), half, consume);
        return;
    }
    for(int orient = 0; orient < 6; orient++)
        if(c.mergedfaces & (1 << orient))
        {
            facecandidate f = { &c, nullptr, orient, o, size, 0 };
            consume(f);
        }
}

template<class GlassRule, class Consumer>
void walkboxchildren(const ivec3 &bbmin, const ivec3 &bbsize, const cube *children, const ivec3 &o, int a, int escaped,
                     GlassRule &glass, Consumer &consume);

// One child the box enters: its region's glass, then its children or its faces.
template<class GlassRule, class Consumer>
void walkboxchild(const ivec3 &bbmin, const ivec3 &bbsize, const cube &c, const ivec3 &co, int a, GlassRule &glass,
                  Consumer &consume)
{
    if(c.extension && c.extension->geometry && c.extension->geometry->matsurfcount)
        addglasssurfaces(*c.extension->geometry, glass, consume);
    if(c.childblock)
    {
        if(a > 1) walkboxchildren(bbmin, bbsize, c.childblock, co, a / 2, c.visibility, glass, consume);
        return;
    }
    // Bit 7: every face, tested when its polygon is made; else bit 6 with
    // the faces whose bits are set.
    uchar v = c.visibility;
    if(!(v & 0xC0)) return;
    for(int orient = 0; orient < 6; orient++)
    {
        if(!(v & 0x80) && !(v & (1 << orient))) continue;
        facecandidate f = { &c, nullptr, orient, co, a, uchar(v & 0x80 ? v : 0) };
        consume(f);
    }
}

template<class GlassRule, class Consumer>
void walkboxchildren(const ivec3 &bbmin, const ivec3 &bbsize, const cube *children, const ivec3 &o, int a, int escaped,
                     GlassRule &glass, Consumer &consume)
{
    int mask = boxchildmask(o, a, bbmin, bbsize);
    for(int i = 0; i < 8; i++)
    {
        ivec3 co(i, o.x, o.y, o.z, a);
        if(mask & (1 << i)) walkboxchild(bbmin, bbsize, children[i], co, a, glass, consume);
        else if(escaped & (1 << i)) walkescapedfaces(children[i], co, a, consume);
    }
}

// Walks the world from its root for the faces that can meet the box.
template<class GlassRule, class Consumer>
void walkboxfaces(const ivec3 &bbmin, const ivec3 &bbsize, GlassRule &glass, Consumer &consume)
{
    if(!octreeroot || mapsize < 2) return;
    int a = mapsize / 2, mask = boxchildmask(ivec3(0, 0, 0), a, bbmin, bbsize);
    for(int i = 0; i < 8; i++)
        if(mask & (1 << i)) walkboxchild(bbmin, bbsize, octreeroot[i], ivec3(i, 0, 0, 0, a), a, glass, consume);
}
