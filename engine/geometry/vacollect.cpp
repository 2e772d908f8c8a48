// The collection one region of the octree is gathered into before it becomes
// a vertex array: the vertex pool with its duplicate search, the index lists
// by sort key, and emptying it for the next region.
#include "engine/gl/gl.h"
#include "engine/view/view.h"
#include "engine/geometry/geometryimpl.h"

// The main thread's collection.
vacollection vc;

vacollection::vacollection() : indextable(1024)
{
    for(int &h : vhash) h = -1;
}

// Whether a stored vertex s serves for v: equal position, texture
// coordinates, normal and tangent; v's lightmap coordinates equal or (0, 0).
static bool samevertex(const collectvertex &s, const collectvertex &v)
{
    if(!(s.pos == v.pos) || s.u != v.u || s.v != v.v) return false;
    if(memcmp(s.norm, v.norm, 3) || memcmp(s.tangent, v.tangent, 3) || s.bitangent != v.bitangent) return false;
    return (!v.lmu && !v.lmv) || (s.lmu == v.lmu && s.lmv == v.lmv);
}

// A small pool (most regions' is) chains its vertices over the first
// SMALLCHAINS entries of vhash, which stay in the cache; one that outgrows
// SMALLPOOL is chained again over all of them.
enum { SMALLCHAINS = 1 << 10, SMALLPOOL = 2 * SMALLCHAINS };

// The vhash chain of a position in a pool of count vertices.
static int vertexchain(const vec3 &pos, int count)
{
    uint bits[3];
    memcpy(bits, &pos, sizeof(bits));
    // The raw float bits without the sign (-0.0 finds 0.0, which it equals),
    // mixed: positions on the world's grid differ only in a few high mantissa
    // bits, and a plain xor of the three sends whole planes of them to a few
    // chains. An equal vertex always lands in its twin's chain, newest first,
    // so the vertex found depends neither on the mixing nor on the number of
    // chains.
    for(uint &b : bits) b &= 0x7FFFFFFFu;
    uint k = (bits[0] * 0x9E3779B1u ^ bits[1]) * 0x85EBCA77u;
    k = (k ^ bits[2]) * 0xC2B2AE3Du;
    static_assert(VHASHSIZE == 1 << 13, "the chain comes from the top 13 bits");
    return int(count < SMALLPOOL ? k >> 22 : k >> 19);
}

int addvertex(vacollection &vc, const collectvertex &v)
{
    int count = vc.vertices.length();
    int h = vertexchain(v.pos, count);
    for(int i = vc.vhash[h]; i >= 0; i = vc.vnext[i]) if(samevertex(vc.vertices[i], v)) return i;
    if(count >= MAXPOOLVERTS) return -1;
    collectvertex &added = vc.vertices.add(v);
    added.reserved = 0;
    vc.vnext.add(vc.vhash[h]);
    vc.vhash[h] = count++;
    if(count == SMALLPOOL)
    {
        // Chained again in pool order: each chain newest first, as before.
        memset(vc.vhash, -1, sizeof(vc.vhash));
        for(int i = 0; i < count; i++)
        {
            int c = vertexchain(vc.vertices[i].pos, count);
            vc.vnext[i] = vc.vhash[c];
            vc.vhash[c] = i;
        }
    }
    return count - 1;
}

sortval &findsortval(vacollection &vc, const sortkey &key)
{
    int before = vc.indextable.count;
    sortval &v = vc.indextable.access(key);
    if(vc.indextable.count != before)
    {
        for(growarray<ushort> &list : v.tris) if(!vc.sparelists.empty()) list = vc.sparelists.pop();
        // A new key goes to the head of its chain: alone there, its bucket is new.
        int b = int(hashkey(key) & uint(vc.indextable.numbuckets - 1));
        if(!vc.indextable.buckets[b]->next) vc.keybuckets.add(b);
    }
    return v;
}

// What both vertex layouts take alike: position, signed normal and texture coordinates.
template<class V> static void fillcommon(V &w, const collectvertex &v)
{
    w.pos = v.pos;
    for(int a = 0; a < 3; a++) w.norm[a] = (signed char)(int(v.norm[a]) - 128);
    w.reserved = 0;
    w.u = v.u;
    w.v = v.v;
}

void storeworldvertices(const collectvertex *src, int n, uchar *dst)
{
    for(int i = 0; i < n; i++, dst += 32)
    {
        const collectvertex &v = src[i];
        if(renderpath != RENDER_FIXED)
        {
            worldvertex w;
            fillcommon(w, v);
            w.lmu = v.lmu;
            w.lmv = v.lmv;
            memcpy(w.tangent, v.tangent, 3);
            w.bitangent = v.bitangent;
            memcpy(dst, &w, 32);
        }
        else
        {
            fixedworldvertex w;
            fillcommon(w, v);
            w.lmu = v.lmu / 32767.0f;
            w.lmv = v.lmv / 32767.0f;
            memcpy(dst, &w, 32);
        }
    }
}

void clearindextable(vacollection &vc)
{
    // The index lists keep their storage for the next region's keys: a large
    // world has tens of thousands of regions.
    for(int b : vc.keybuckets)
        for(auto *n = vc.indextable.buckets[b]; n; n = n->next)
            for(growarray<ushort> &list : n->value.tris)
                if(list.capacity)
                {
                    list.clear();
                    vc.sparelists.add(std::move(list));
                }
    vc.indextable.clear();
    vc.keybuckets.setsize(0);
}

// Empties the vertex pool: only the chains it used.
static void emptypool(vacollection &vc)
{
    memset(vc.vhash, -1, (vc.vertices.length() < SMALLPOOL ? int(SMALLCHAINS) : int(VHASHSIZE)) * sizeof(int));
    vc.vertices.clear();
    vc.vnext.clear();
}

void handovercollection(vacollection &from, vacollection &to)
{
    // The record takes its vertices from the packed ones: the pool stays.
    emptypool(from);
    std::swap(from.packedverts, to.packedverts);
    std::swap(from.packedbatches, to.packedbatches);
    std::swap(from.packedindices, to.packedindices);
    std::swap(from.matsurfaces, to.matsurfaces);
    std::swap(from.grasslist, to.grasslist);
    std::swap(from.entitylists, to.entitylists);
    std::swap(from.skyindices, to.skyindices);
    std::swap(from.explicitskyindices, to.explicitskyindices);
    to.packed = from.packed;
    to.indexcount = from.indexcount;
    to.skyindexcount = from.skyindexcount;
    to.skysidemask = from.skysidemask;
    to.skyclipz = from.skyclipz;
    to.skycover = from.skycover;
    to.shadowmin = from.shadowmin;
    to.shadowmax = from.shadowmax;
    to.origin = from.origin;
    to.size = from.size;
}

void resetcollection(vacollection &vc)
{
    emptypool(vc);
    vc.indexcount = vc.skyindexcount = 0;
    vc.skysidemask = 0;
    vc.skyclipz = 0x7FFFFFFF;
    vc.skycover = 0;
    clearindextable(vc);
    vc.sortedkeys.clear();
    vc.grasslist.clear();
    vc.matsurfaces.clear();
    vc.entitylists.clear();
    vc.skyindices.clear();
    vc.explicitskyindices.clear();
    for(growarray<facerect> &r : vc.skyrects) r.clear();
}
