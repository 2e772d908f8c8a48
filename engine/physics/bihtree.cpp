// The hierarchy of model collision triangles: building it from a model's
// triangles, and rays against it and against map-model entities.
#include "engine/physics/physics.h"
#include "engine/platform/platform.h"
#include "engine/script/script.h"
#include "engine/world/world.h"

#include <algorithm>
#include <cmath>

// Sorts a model's triangles into a binary tree and finds a triangle that a ray meets. makebihtree
// checks that the model fits the compact nodes, splits the triangles in two until each leaf holds
// one, and then turns the second and third corners into edges from the first, the form the ray
// test needs. Queries come in through raybihtree, which moves the ray into the model's space, or
// raybihtriangles, which clips it to the box before raysubtree walks the nodes. A finished tree is
// only read, and it owns its nodes and triangles.
bihtree::~bihtree()
{
    delete[] nodes;
    delete[] tris;
}

void freebihtree(bihtree *tree)
{
    delete tree;
}

namespace
{
struct bihbuild
{
    bihtree &tree;
    growarray<bihnode> nodes;
};

// The box must start inside out, with lo huge and hi hugely negative, so that the first triangle
// sets both.
inline void growbox(vec3 &lo, vec3 &hi, const bihtriangle &t)
{
    for(const vec3 *p : { &t.a, &t.b, &t.c })
        for(int k = 0; k < 3; k++)
        {
            lo[k] = std::min(lo[k], (*p)[k]);
            hi[k] = std::max(hi[k], (*p)[k]);
        }
}

inline void extent(const bihtriangle &t, int axis, float &tmin, float &tmax)
{
    tmin = std::min(t.a[axis], std::min(t.b[axis], t.c[axis]));
    tmax = std::max(t.a[axis], std::max(t.b[axis], t.c[axis]));
}

// Appends the node of n indexed triangles within (lo, hi), then its subtrees.
void buildbihnode(bihbuild &b, ushort *indices, int n, const vec3 &lo, const vec3 &hi, int depth)
{
    bihtree &tree = b.tree;
    tree.maxdepth = std::max(tree.maxdepth, depth);
    vec3 size = hi - lo;
    // The longest side of the box is tried first, as it is the likeliest to separate the
    // triangles.
    int first = size.x > size.z ? 0 : 2;
    if(size.y > size[first]) first = 1;

    const vec3 empty(1e16f, 1e16f, 1e16f);
    int axis = first, left = 0;
    float leftmax = -32768, rightmin = 32767;
    vec3 leftlo, lefthi, rightlo, righthi;
    bool split = false;
    for(int attempt = 0; attempt < 3 && !split; attempt++)
    {
        axis = (first + attempt) % 3;
        float mid = (lo[axis] + hi[axis]) * 0.5f;
        leftmax = -32768;
        rightmin = 32767;
        leftlo = rightlo = empty;
        lefthi = righthi = -empty;
        left = 0;
        int right = n;
        while(left < right)
        {
            const bihtriangle &t = tree.tris[indices[left]];
            float tmin, tmax;
            extent(t, axis, tmin, tmax);
            // A triangle goes to the side of the middle it reaches further into. With mid 10, one
            // spanning 4 to 12 reaches 6 left and 2 right and goes left; one spanning 8 to 15 goes
            // right, as does an even 8 to 12.
            if(std::max(0.0f, mid - tmin) > std::max(0.0f, tmax - mid))
            {
                leftmax = std::max(leftmax, tmax);
                growbox(leftlo, lefthi, t);
                left++;
            }
            else
            {
                // The index swapped in has not been looked at yet, so left stays where it is. Only
                // indices move: the triangles keep their places, on which the noclip boundary
                // depends.
                std::swap(indices[left], indices[--right]);
                rightmin = std::min(rightmin, tmin);
                growbox(rightlo, righthi, t);
            }
        }
        // Both sides need at least one triangle, or the recursion would meet the same set again.
        split = left > 0 && left < n;
    }
    if(!split)
    {
        // Everything fell on one side of every axis: halve by count.
        axis = first;
        // n is at least 2 here, so both halves have something in them and the recursion ends even
        // for identical triangles.
        left = n / 2;
        leftmax = -32768;
        rightmin = 32767;
        leftlo = rightlo = empty;
        lefthi = righthi = -empty;
        for(int i = 0; i < n; i++)
        {
            const bihtriangle &t = tree.tris[indices[i]];
            float tmin, tmax;
            extent(t, axis, tmin, tmax);
            if(i < left)
            {
                leftmax = std::max(leftmax, tmax);
                growbox(leftlo, lefthi, t);
            }
            else
            {
                rightmin = std::min(rightmin, tmin);
                growbox(rightlo, righthi, t);
            }
        }
    }

    int node = b.nodes.length();
    bihnode &added = b.nodes.add();
    // Rounded outwards, so the whole numbers never cut off part of a child: a leftmax of 10.3
    // becomes 11 and a rightmin of 9.8 becomes 9. The two sides may overlap or leave a gap.
    added.split[0] = int16_t(ceilf(leftmax));
    added.split[1] = int16_t(floorf(rightmin));
    int right = n - left;
    // The top two bits of child[0] hold the axis and the lower 14 the index of a triangle or node.
    // The node is looked up by number each time, since the recursion may grow the array and move
    // it.
    if(left == 1) b.nodes[node].child[0] = ushort(axis << 14 | indices[0]);
    else
    {
        // The subtree's first act is to append its own node, so the present length is the index it
        // will get.
        b.nodes[node].child[0] = ushort(axis << 14 | b.nodes.length());
        buildbihnode(b, indices, left, leftlo, lefthi, depth + 1);
    }
    // child[1] carries the leaf flags of both sides: 0x4000 for the left and 0x8000 for the right.
    ushort leftleaf = left == 1 ? 0x4000 : 0;
    if(right == 1) b.nodes[node].child[1] = ushort(0x8000 | leftleaf | indices[left]);
    else
    {
        b.nodes[node].child[1] = ushort(leftleaf | b.nodes.length());
        buildbihnode(b, indices + left, right, rightlo, righthi, depth + 1);
    }
}

// A tree of one triangle: one node whose two leaves are that triangle.
void buildsinglenode(bihbuild &b)
{
    bihtree &tree = b.tree;
    vec3 size = tree.bbmax - tree.bbmin;
    int axis = size.x > size.z ? 0 : 2;
    if(size.y > size[axis]) axis = 1;
    bihnode &n = b.nodes.add();
    n.split[0] = int16_t(ceilf(tree.bbmax[axis]));
    n.split[1] = int16_t(floorf(tree.bbmin[axis]));
    n.child[0] = ushort(axis << 14);
    // Both leaf flags with index 0, so the walk needs no special case for a single triangle.
    n.child[1] = 0xC000;
    tree.maxdepth = 1;
}

// Fills the tree from two lists, of which the second holds the triangles that only shadow rays may
// hit. With no triangles the box stays inside out and numnodes is left alone.
void buildbihtree(bihtree &tree, const growarray<bihtriangle> *lists)
{
    int total = lists[0].length() + lists[1].length();
    tree.bbmin = vec3(1e16f, 1e16f, 1e16f);
    tree.bbmax = vec3(-1e16f, -1e16f, -1e16f);
    if(!total) return;
    tree.numtris = total;
    tree.tris = new bihtriangle[total];
    for(int i = 0; i < lists[0].length(); i++) tree.tris[i] = lists[0][i];
    for(int i = 0; i < lists[1].length(); i++) tree.tris[lists[0].length() + i] = lists[1][i];
    // Everything from here on came from the second list, so raytriangle tells the two kinds apart
    // by address alone.
    tree.noclip = tree.tris + lists[0].length();
    for(int i = 0; i < total; i++) growbox(tree.bbmin, tree.bbmax, tree.tris[i]);
    float reach = 0;
    for(int k = 0; k < 3; k++) reach = std::max(reach, std::max(fabsf(tree.bbmin[k]), fabsf(tree.bbmax[k])));
    tree.radius = reach * reach;

    bihbuild b{ tree, {} };
    if(total == 1) buildsinglenode(b);
    else
    {
        ushort *indices = new ushort[total];
        for(int i = 0; i < total; i++) indices[i] = ushort(i);
        buildbihnode(b, indices, total, tree.bbmin, tree.bbmax, 1);
        delete[] indices;
    }
    tree.numnodes = b.nodes.length();
    tree.nodes = new bihnode[tree.numnodes];
    for(int i = 0; i < tree.numnodes; i++) tree.nodes[i] = b.nodes[i];
    // Last of all, since the boxes and splits above were worked out from whole corners.
    for(int i = 0; i < total; i++)
    {
        bihtriangle &t = tree.tris[i];
        t.b -= t.a;
        t.c -= t.a;
    }
}

// Says whether every triangle index fits in a child's 14 bits and every corner in the 16-bit
// splits. The comparison is written as a negation so that a NaN, which fails both tests, is
// refused too.
bool fitsnodes(const growarray<bihtriangle> *lists)
{
    if(lists[0].length() + lists[1].length() > BIH_MAXTRIANGLES) return false;
    for(int l = 0; l < 2; l++)
        for(const bihtriangle &t : lists[l])
            for(const vec3 *p : { &t.a, &t.b, &t.c })
                for(int k = 0; k < 3; k++)
                    if(!((*p)[k] >= -32768 && (*p)[k] <= 32767)) return false;
    return true;
}
} // namespace

// Never returns null: a model that does not fit gets a warning and a tree without triangles, which
// no ray hits. The caller owns the result and gives it to freebihtree.
bihtree *makebihtree(const growarray<bihtriangle> *lists, const char *name)
{
    bihtree *tree = new bihtree;
    if(!fitsnodes(lists))
    {
        consoleprint(CON_WARN, "model %s is too large for collision triangles", name ? name : "");
        tree->bbmin = vec3(1e16f, 1e16f, 1e16f);
        tree->bbmax = vec3(-1e16f, -1e16f, -1e16f);
        return tree;
    }
    buildbihtree(*tree, lists);
    return tree;
}

// --- Rays ---------------------------------------------------------------------------

namespace
{
struct bihray
{
    const bihtree &tree;
    vec3 o, ray, inv;
    float maxdist;
    int mode;
};

// Whether the texel under the barycentric point (u, v) is opaque; true when
// the skin's mask is not there to say.
bool opaquetexel(const bihtriangle &t, float u, float v)
{
    if(!mapmodelshapes.opaquetexel) return true;
    float tu = t.texcoords[0] + (t.texcoords[2] - t.texcoords[0]) * u + (t.texcoords[4] - t.texcoords[0]) * v;
    float tv = t.texcoords[1] + (t.texcoords[3] - t.texcoords[1]) * u + (t.texcoords[5] - t.texcoords[1]) * v;
    return mapmodelshapes.opaquetexel(*t.texture, tu, tv);
}

// Solves for the point where the ray crosses the triangle's plane, with u and v as its shares
// along the two edges. The point is inside when neither is negative and they add up to at most 1.
// dist is written only on a hit, in multiples of the ray's length.
bool raytriangle(const bihray &r, int index, float &dist)
{
    const bihtriangle &t = r.tree.tris[index];
    vec3 p = r.ray.cross(t.c);
    float det = t.b.dot(p);
    // The ray runs parallel to the triangle, and the divisions below would have no answer.
    if(det == 0) return false;
    vec3 s = r.o - t.a;
    float u = s.dot(p) / det;
    if(u < 0 || u > 1) return false;
    vec3 q = s.cross(t.b);
    float v = r.ray.dot(q) / det;
    if(v < 0 || u + v > 1) return false;
    float f = t.c.dot(q) / det;
    if(f < 0 || f > r.maxdist) return false;
    if(!(r.mode & RAY_SHADOW) && &t >= r.tree.noclip) return false;
    // RAY_ALPHA is compared as a whole, so all its bits must be set. The texel lookup comes last,
    // once the hit is otherwise certain.
    if(t.texture && (r.mode & RAY_ALPHA) == RAY_ALPHA && !opaquetexel(t, u, v)) return false;
    dist = f;
    return true;
}

// Walks from node down within the ray interval tmin to tmax, near side first, with far sides kept
// on a stack for later. It stops at the first triangle accepted.
bool raysubtree(const bihray &r, int node, float tmin, float tmax, float &dist)
{
    struct entry { int node; float tmin, tmax; };
    entry stack[BIH_STACK];
    int depth = 0;
    for(;;)
    {
        const bihnode &n = r.tree.nodes[node];
        // A ray flat along the axis walks as if going up it, as its
        // reciprocal 1e16 does.
        int axis = n.axis(), nearside = r.inv[axis] > 0 ? 0 : 1, farside = 1 - nearside;
        int nearchild = n.childindex(nearside), farchild = n.childindex(farside);
        // Where the ray leaves the near side and enters the far one. For a ray going up from 0
        // with a reciprocal of 1, splits of 8 and 6 and an interval of 2 to 20, the near side gets
        // 2 to 8 and the far side 6 to 20.
        float nearsplit = (n.split[nearside] - r.o[axis]) * r.inv[axis];
        float farsplit = (n.split[farside] - r.o[axis]) * r.inv[axis];
        // Inclusive, so that a child flat along the axis at the edge of the
        // interval is still reached.
        if(tmin <= nearsplit)
        {
            if(!n.isleaf(nearside))
            {
                if(tmax >= farsplit)
                {
                    // A far leaf is tested at once rather than stacked, as the stack holds nodes
                    // only.
                    if(n.isleaf(farside))
                    {
                        if(raytriangle(r, farchild, dist)) return true;
                    }
                    else if(depth >= BIH_STACK)
                    {
                        // With the stack full, the near side is walked by a nested call with a
                        // stack of its own, and this loop goes on with the far side, so no depth
                        // of tree loses a branch.
                        if(raysubtree(r, nearchild, tmin, std::min(tmax, nearsplit), dist)) return true;
                        tmin = std::max(tmin, farsplit);
                        node = farchild;
                        continue;
                    }
                    else stack[depth++] = { farchild, std::max(tmin, farsplit), tmax };
                }
                node = nearchild;
                tmax = std::min(tmax, nearsplit);
                continue;
            }
            if(raytriangle(r, nearchild, dist)) return true;
        }
        if(farsplit <= tmax)
        {
            if(!n.isleaf(farside))
            {
                node = farchild;
                tmin = std::max(tmin, farsplit);
                continue;
            }
            if(raytriangle(r, farchild, dist)) return true;
        }
        // Nothing put aside is left, so every part the ray could reach has been tried.
        if(!depth) return false;
        const entry &e = stack[--depth];
        node = e.node;
        tmin = e.tmin;
        tmax = e.tmax;
    }
}
} // namespace

// Takes a ray already in the model's space. A maxdist of 0 or less means no limit.
bool raybihtriangles(const bihtree &tree, const vec3 &o, const vec3 &ray, float maxdist, int mode, float &dist)
{
    if(!tree.numnodes) return false;
    bihray r{ tree, o, ray, vec3(), maxdist > 0 ? maxdist : 1e16f, mode };
    float tmin = -1e16f, tmax = 1e16f;
    for(int k = 0; k < 3; k++)
    {
        // A zero component gets a huge reciprocal instead of a division by zero. For a box from 0
        // to 8, an origin at 4 then gives about -4e16 and 4e16, which limits nothing, while one at
        // 10 gives two hugely negative values and the ray misses.
        r.inv[k] = ray[k] != 0 ? 1 / ray[k] : 1e16f;
        float t0 = (tree.bbmin[k] - o[k]) * r.inv[k], t1 = (tree.bbmax[k] - o[k]) * r.inv[k];
        tmin = std::max(tmin, std::min(t0, t1));
        tmax = std::min(tmax, std::max(t0, t1));
    }
    // A model flat along an axis has a box of no depth there: a ray meeting
    // it head on enters and leaves at once, and still meets it.
    if(r.maxdist <= tmin || tmax < tmin) return false;
    // tmin may be negative when the ray starts inside the box; raytriangle refuses hits behind the
    // origin.
    return raysubtree(r, 0, tmin, std::min(tmax, r.maxdist), dist);
}

// Moves the ray into the model's space instead of moving the model, so entities can share one
// tree. Turning and shifting keep lengths, so dist holds in the world as it stands. An entity
// without a tree is never hit.
bool raybihtree(const worldentity &e, const vec3 &o, const vec3 &ray, float radius, int mode, float &dist)
{
    const bihtree *tree = mapmodelshapes.tree ? mapmodelshapes.tree(e, mode) : nullptr;
    if(!tree) return false;

    vec3 mo = o - e.o, mray = ray;
    float t = tree->radius - mo.squaredlen(), p = mo.dot(ray);
    if((t < 0 && p > 0) || p * p + t < 0) return false;
    if(e.attr1)
    {
        // The remainder keeps the sign of attr1, so a negative angle is brought round: -90 becomes
        // 270.
        int yaw = e.attr1 % 360;
        if(e.attr1 < 0) yaw += 360;
        const sincospair &sc = sincostable[yaw];
        // Turns by the opposite of the entity's yaw, which undoes its rotation: at 90 degrees, a
        // point at (0, 1) relative to the entity becomes (1, 0) in the model.
        mo = vec3(mo.x * sc.cosine + mo.y * sc.sine, mo.y * sc.cosine - mo.x * sc.sine, mo.z);
        mray = vec3(ray.x * sc.cosine + ray.y * sc.sine, ray.y * sc.cosine - ray.x * sc.sine, ray.z);
    }
    return raybihtriangles(*tree, mo, mray, radius, mode, dist);
}
