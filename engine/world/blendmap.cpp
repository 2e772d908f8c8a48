// The blend map: byte values over the world's x-y plane (one texel per 2 x 2
// units) that lightmapping stores as the alpha of blended surfaces. A
// quadtree whose leaves are shared constant solids or 64 x 64 images, with
// its map-file section, its resizing with the world, the lookups lighting
// samples through and the region edits the editor paints with.
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "foundation/stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Keeps one tree in the root pair below, where a kind byte beside each node says which union
// member is valid, so the two must change together. Loading first copies the section raw from the
// stream, then builds the tree from those bytes; saving walks it in the same order. Edits clip a
// rectangle to the map, descend to the leaves it meets and split solids or oversized images on the
// way. Branches and images belong to their one parent, while solids are shared. Lookups borrow
// nodes, so they must be found again after an edit.
enum { BM_BRANCH = 0, BM_SOLID = 1, BM_IMAGE = 2 };
enum { BM_IMAGESIZE = 64 };

struct bmbranch;
struct bmsolid { uchar val; };
struct bmimage { uchar data[BM_IMAGESIZE * BM_IMAGESIZE]; };
union bmnode
{
    bmbranch *branch;
    bmsolid *solid;
    bmimage *image;
};
struct bmbranch
{
    uchar kinds[4];
    bmnode children[4];
};

// The 256 shared solids: value v at index v; never allocated or freed.
struct bmsolidtable
{
    // Sharing one object per value lets solids be compared by pointer, as optimizeblendnode does.
    bmsolid s[256];
    constexpr bmsolidtable() : s()
    {
        for(int i = 0; i < 256; i++) s[i].val = uchar(i);
    }
};
static bmsolidtable bmsolidvalues;
static bmsolid *const bmsolids = bmsolidvalues.s;

static bmnode solidnode(int val)
{
    bmnode n;
    n.solid = &bmsolids[val & 0xFF];
    return n;
}

static uchar rootkind = BM_SOLID;
static bmnode rootnode = solidnode(255);

// One less than the world's scale, as a texel spans two units: mapscale 10 gives scale 9, 512
// texels a side. The clamp keeps a world of scale 0 at one texel.
static int bmscale() { return std::max(mapscale - 1, 0); }
static int bmsize() { return 1 << bmscale(); }

int blendmapsize() { return bmsize(); }

// Frees what the node owns but leaves its kind and pointer as they were, so the caller must
// overwrite or drop them. Solids match neither test because they live in the shared table.
static void freeblendnode(uchar kind, bmnode &node)
{
    if(kind == BM_BRANCH)
    {
        for(int i = 0; i < 4; i++) freeblendnode(node.branch->kinds[i], node.branch->children[i]);
        delete node.branch;
    }
    else if(kind == BM_IMAGE) delete node.image;
}

// All four children start as valid solids, so the branch can be walked or freed before the caller
// has filled it in.
static bmbranch *newbranch(int val)
{
    bmbranch *b = new bmbranch;
    for(int i = 0; i < 4; i++)
    {
        b->kinds[i] = BM_SOLID;
        b->children[i] = solidnode(val);
    }
    return b;
}

void emptyblendmap()
{
    freeblendnode(rootkind, rootnode);
    rootkind = BM_SOLID;
    rootnode = solidnode(255);
}

// The solid is read only once the kind is known to be solid. Just a root solid of 255 counts as no
// map; a tree whose texels are all 255 still counts until optimizeblendmap collapses it.
bool hasblendmap() { return rootkind != BM_SOLID || rootnode.solid->val != 255; }

// --- The map-file section --------------------------------------------------------------
// One node: a kind byte, then a value (solid), 64 x 64 texels (image) or four
// children (branch). Images cover 64 texels a side, so branches end there.
static bool readblendnode(stream &f, int size, bytevector &raw)
{
    int kind = f.readbyte();
    if(kind < 0) return false;
    raw.add(uchar(kind));
    switch(kind)
    {
        case BM_BRANCH:
            // Halving the size at each level bounds the recursion: a world of 1024 starts at 512
            // texels, so branches may occur at 512, 256 and 128 but not at 64. On failure raw
            // keeps the bytes gathered so far.
            if(size <= BM_IMAGESIZE) return false;
            for(int i = 0; i < 4; i++) if(!readblendnode(f, size / 2, raw)) return false;
            return true;
        case BM_SOLID:
        {
            int value = f.readbyte();
            if(value < 0) return false;
            raw.add(uchar(value));
            return true;
        }
        case BM_IMAGE:
        {
            uchar *texels = raw.pad(BM_IMAGESIZE * BM_IMAGESIZE);
            return f.read(texels, BM_IMAGESIZE * BM_IMAGESIZE) == BM_IMAGESIZE * BM_IMAGESIZE;
        }
        default: return false;
    }
}

bool readblendsection(stream &f, int worldsize, bytevector &raw)
{
    // Halved because a texel covers two units. The world size is a parameter, so the section can
    // be measured without relying on the global map size.
    return readblendnode(f, worldsize / 2, raw);
}

// Builds a node from a section readblendsection accepted whole; the bounds
// checks only guard against a section that was not.
static void buildblendnode(const bytevector &raw, int &pos, uchar &kind, bmnode &node)
{
    // Set before anything is read, so each early exit leaves a valid solid of 255.
    kind = BM_SOLID;
    node = solidnode(255);
    if(pos >= raw.length()) return;
    switch(raw[pos++])
    {
        case BM_BRANCH:
        {
            bmbranch *b = newbranch(255);
            kind = BM_BRANCH;
            node.branch = b;
            for(int i = 0; i < 4; i++) buildblendnode(raw, pos, b->kinds[i], b->children[i]);
            break;
        }
        case BM_SOLID:
            if(pos < raw.length()) node = solidnode(raw[pos++]);
            break;
        case BM_IMAGE:
            // Moving pos to the end makes all the nodes still to be built stop at the length check
            // above and stay 255.
            if(pos + BM_IMAGESIZE * BM_IMAGESIZE > raw.length()) { pos = raw.length(); break; }
            kind = BM_IMAGE;
            node.image = new bmimage;
            memcpy(node.image->data, &raw[pos], sizeof(node.image->data));
            pos += BM_IMAGESIZE * BM_IMAGESIZE;
            break;
        default: pos = raw.length(); break;
    }
}

// Replaces the current tree and empties raw. An empty raw leaves the blank map.
void takeblendmap(bytevector &raw)
{
    emptyblendmap();
    int pos = 0;
    buildblendnode(raw, pos, rootkind, rootnode);
    raw.setsize(0);
}

static void saveblendnode(bytevector &out, uchar kind, const bmnode &node)
{
    out.add(kind);
    switch(kind)
    {
        case BM_BRANCH:
            for(int i = 0; i < 4; i++) saveblendnode(out, node.branch->kinds[i], node.branch->children[i]);
            break;
        case BM_SOLID: out.add(node.solid->val); break;
        case BM_IMAGE: memcpy(out.pad(sizeof(node.image->data)), node.image->data, sizeof(node.image->data)); break;
    }
}

void saveblendmap(bytevector &out) { saveblendnode(out, rootkind, rootnode); }

// Must match what saveblendnode writes: a branch of one image and three solids takes 1 + 4097 + 3
// * 2 = 4104 bytes.
static int blendnodebytes(uchar kind, const bmnode &node)
{
    switch(kind)
    {
        case BM_BRANCH:
        {
            int n = 1;
            for(int i = 0; i < 4; i++) n += blendnodebytes(node.branch->kinds[i], node.branch->children[i]);
            return n;
        }
        case BM_IMAGE: return 1 + BM_IMAGESIZE * BM_IMAGESIZE;
        default: return 2;
    }
}

// Gives 0 for a blank map, although writeblendmap would still write its two bytes, a kind and 255.
int blendmapbytes() { return hasblendmap() ? blendnodebytes(rootkind, rootnode) : 0; }

bool writeblendmap(stream &f)
{
    bytevector out;
    saveblendmap(out);
    return f.write(out.data, size_t(out.length())) == size_t(out.length());
}

// --- Resizing with the world ----------------------------------------------------------
void growblendmap()
{
    // A solid has no extent of its own, so it simply covers the larger world with the same value.
    // Any other root becomes the quadrant at the origin, and the three new quadrants are 255.
    if(rootkind == BM_SOLID) return;
    bmbranch *b = newbranch(255);
    b->kinds[0] = rootkind;
    b->children[0] = rootnode;
    rootkind = BM_BRANCH;
    rootnode.branch = b;
}

void cropblendmap(int octant)
{
    if(rootkind != BM_BRANCH) return;
    bmbranch *b = rootnode.branch;
    // Drops the octant's z bit, since the map is flat: octants 2 and 6 both keep the quadrant with
    // low x and high y.
    int q = octant & 3;
    rootkind = b->kinds[q];
    rootnode = b->children[q];
    // Detaches the kept quadrant first; otherwise freeing the old branch below would free the new
    // root with it.
    b->kinds[q] = BM_SOLID;
    b->children[q] = solidnode(0);
    bmnode old;
    old.branch = b;
    freeblendnode(BM_BRANCH, old);
}

static void optimizeblendnode(uchar &kind, bmnode &node, int size)
{
    switch(kind)
    {
        case BM_IMAGE:
        {
            const uchar *t = node.image->data;
            for(int i = 1; i < BM_IMAGESIZE * BM_IMAGESIZE; i++) if(t[i] != t[0]) return;
            // A larger node is 255 beyond its image.
            if(size > BM_IMAGESIZE && t[0] != 255) return;
            int val = t[0];
            delete node.image;
            kind = BM_SOLID;
            node = solidnode(val);
            break;
        }
        case BM_BRANCH:
        {
            bmbranch *b = node.branch;
            // Children go first, so that a uniform area collapses upward through several levels in
            // one pass.
            for(int i = 0; i < 4; i++) optimizeblendnode(b->kinds[i], b->children[i], size / 2);
            for(int i = 0; i < 4; i++)
                if(b->kinds[i] != BM_SOLID || b->children[i].solid != b->children[3].solid) return;
            // The value pointer is taken before the branch is deleted. Plain delete is enough, as
            // all four children are shared solids.
            bmsolid *s = b->children[3].solid;
            delete b;
            kind = BM_SOLID;
            node.solid = s;
            break;
        }
    }
}

void optimizeblendmap() { optimizeblendnode(rootkind, rootnode, bmsize()); }
SCRIPTCOMMAND("optimizeblendmap", "", optimizeblendmap);

// --- Lookups for lightmapping ----------------------------------------------------------
// Each lightmap worker has its own lookup: the smallest node covering the
// surface being lit, found once, then sampled per texel.
struct blendlookup
{
    uchar kind = BM_SOLID;
    bmnode node = solidnode(255);
    int scale = 0;
    int x = 0, y = 0;
};
blendlookup *newblendlookup() { return new blendlookup(); }
void freeblendlookup(blendlookup *&lookup)
{
    delete lookup;
    lookup = nullptr;
}

// Returns false when the node found is a solid of 255, so that the region needs no blending. A
// branch gives true without its values being examined.
bool findblendregion(blendlookup &l, const ivec3 &o, int size)
{
    if(rootkind != BM_BRANCH)
    {
        l.kind = rootkind;
        l.node = rootnode;
        l.scale = bmscale();
        l.x = l.y = 0;
        return rootkind != BM_SOLID || rootnode.solid->val != 255;
    }
    int scale = bmscale(), bsize = 1 << scale;
    // The range is one texel wider on each side because sampling mixes neighbouring texels.
    int x1 = std::max((o.x >> 1) - 1, 0), y1 = std::max((o.y >> 1) - 1, 0),
        x2 = std::min(((o.x + size + 1) >> 1) + 1, bsize), y2 = std::min(((o.y + size + 1) >> 1) + 1, bsize);
    // The highest set bit is the first level at which the range's corners part. With scale 9, o.x
    // 256 and size 32, x runs from 127 to 145 and differs at bit 7: the search can pass the
    // 256-texel child but not enter a 128-texel one. An x2 equal to bsize sets the bit above all
    // levels, which keeps the lookup at the root.
    int diff = (x1 ^ x2) | (y1 ^ y2);
    bmbranch *b = rootnode.branch;
    int lscale = scale;
    if(diff < bsize)
    {
        for(int k = scale - 1; k >= 0 && !(diff & (1 << k)); k--)
        {
            int q = (((y1 >> k) & 1) << 1) | ((x1 >> k) & 1);
            if(b->kinds[q] != BM_BRANCH)
            {
                l.kind = b->kinds[q];
                l.node = b->children[q];
                l.scale = k;
                l.x = x1 & ~((1 << k) - 1);
                l.y = y1 & ~((1 << k) - 1);
                return l.kind != BM_SOLID || l.node.solid->val != 255;
            }
            b = b->children[q].branch;
            lscale = k;
        }
    }
    l.kind = BM_BRANCH;
    l.node.branch = b;
    l.scale = lscale;
    l.x = x1 & ~((1 << lscale) - 1);
    l.y = y1 & ~((1 << lscale) - 1);
    return true;
}

// Map files may hold an image in a node larger than 64 texels: it covers the
// node's first 64 x 64 texels and the rest of the node is 255.
static inline int imagetexel(const bmimage *image, int x, int y)
{
    return x < BM_IMAGESIZE && y < BM_IMAGESIZE ? image->data[y * BM_IMAGESIZE + x] : 255;
}

// Takes x and y relative to the lookup's node. Each pass uses bit r to choose the child of edge 1
// << r, and the bits below r are the position inside it. At scale 9, x 300 picks the right half
// and continues as 44.
static int lookuptexel(const blendlookup &l, int x, int y)
{
    if(l.kind == BM_IMAGE) return imagetexel(l.node.image, x, y);
    uchar kind = l.kind;
    bmnode node = l.node;
    for(int r = l.scale - 1; kind == BM_BRANCH; r--)
    {
        int q = (((y >> r) & 1) << 1) | ((x >> r) & 1);
        kind = node.branch->kinds[q];
        node = node.branch->children[q];
        if(kind == BM_IMAGE)
        {
            int m = (1 << r) - 1;
            return imagetexel(node.image, x & m, y & m);
        }
    }
    return node.solid->val;
}

int sampleblendmap(const blendlookup &l, float px, float py)
{
    if(l.kind == BM_SOLID) return l.node.solid->val;
    // Texel centres lie at odd world units: px 5 gives exactly 2, and px 6 gives 2.5, an equal mix
    // of texels 2 and 3. Flooring, unlike truncation, keeps the fraction in range for px 0, where
    // bx is -0.5.
    float bx = px * 0.5f - 0.5f, by = py * 0.5f - 0.5f;
    int ix = int(floorf(bx)), iy = int(floorf(by));
    int rx = ix - l.x, ry = iy - l.y, limit = (1 << l.scale) - 1;
    int v[4];
    for(int i = 0; i < 4; i++)
    {
        // Clamping repeats the border texel. For points in the region given to findblendregion
        // this matters only at the map's edge, thanks to the extra texel there.
        int cx = clampvalue(rx + (i & 1), 0, limit), cy = clampvalue(ry + (i >> 1), 0, limit);
        v[i] = lookuptexel(l, cx, cy);
    }
    float fx = bx - ix, fy = by - iy;
    return int((1 - fy) * ((1 - fx) * v[0] + fx * v[1]) + fy * ((1 - fx) * v[2] + fx * v[3])) & 0xFF;
}

int blendtexel(int x, int y)
{
    blendlookup l;
    l.kind = rootkind;
    l.node = rootnode;
    l.scale = bmscale();
    int limit = bmsize() - 1;
    return lookuptexel(l, clampvalue(x, 0, limit), clampvalue(y, 0, limit));
}

// --- Region edits ---------------------------------------------------------------------
// Rectangles are [x1, x2) x [y1, y2) in texels relative to the node.

// A solid that must take differing values: split into four solids above the
// image size, else an image of its value.
static void splitsolid(uchar &kind, bmnode &node, int size)
{
    int val = node.solid->val;
    if(size > BM_IMAGESIZE)
    {
        kind = BM_BRANCH;
        node.branch = newbranch(val);
    }
    else
    {
        kind = BM_IMAGE;
        node.image = new bmimage;
        memset(node.image->data, val, sizeof(node.image->data));
    }
}

// An image read into a node larger than 64 texels becomes branches down to
// 64 texels, the image in the first quadrant of each and 255 elsewhere.
static void splitbigimage(uchar &kind, bmnode &node, int size)
{
    if(kind != BM_IMAGE || size <= BM_IMAGESIZE) return;
    // The image is handed down, not copied: in a node of 256 it ends up under branches of 256 and
    // 128, in a node of 64.
    bmimage *image = node.image;
    bmbranch *b = newbranch(255);
    b->kinds[0] = BM_IMAGE;
    b->children[0].image = image;
    kind = BM_BRANCH;
    node.branch = b;
    splitbigimage(b->kinds[0], b->children[0], size / 2);
}

// op: 0 fill with val, 1 invert.
static void editblendnode(uchar &kind, bmnode &node, int size, int op, int val, int x1, int y1, int x2, int y2)
{
    // Tested before any splitting, so a fully covered subtree is dropped whole. It also ends the
    // recursion for solids that cover a child exactly.
    if(op == 0 && std::max(x1, y1) <= 0 && std::min(x2, y2) >= size)
    {
        freeblendnode(kind, node);
        kind = BM_SOLID;
        node = solidnode(val);
        return;
    }
    splitbigimage(kind, node, size);
    if(kind == BM_SOLID)
    {
        int cur = node.solid->val;
        if(op == 1)
        {
            // Inverting part of a solid is a fill with one value: 200 becomes a fill with 55.
            editblendnode(kind, node, size, 0, 255 - cur, x1, y1, x2, y2);
            return;
        }
        if(cur == val) return;
        splitsolid(kind, node, size);
    }
    if(kind == BM_BRANCH)
    {
        bmbranch *b = node.branch;
        int h = size / 2;
        if(y1 < h)
        {
            // Each child gets the rectangle in its own coordinates, cut to its edge: with h 256, x
            // from 200 to 300 becomes 200 to 256 on the left and 0 to 44 on the right.
            if(x1 < h) editblendnode(b->kinds[0], b->children[0], h, op, val, x1, y1, std::min(x2, h), std::min(y2, h));
            if(x2 > h) editblendnode(b->kinds[1], b->children[1], h, op, val, std::max(x1 - h, 0), y1, x2 - h, std::min(y2, h));
        }
        if(y2 > h)
        {
            if(x1 < h) editblendnode(b->kinds[2], b->children[2], h, op, val, x1, std::max(y1 - h, 0), std::min(x2, h), y2 - h);
            if(x2 > h) editblendnode(b->kinds[3], b->children[3], h, op, val, std::max(x1 - h, 0), std::max(y1 - h, 0), x2 - h, y2 - h);
        }
        if(op == 0)
        {
            // A fill merges children that have become equal, so repeated fills don't leave
            // needless branches. Inverting doesn't merge here; optimizeblendmap does that.
            for(int i = 0; i < 4; i++) if(b->kinds[i] != BM_SOLID || b->children[i].solid->val != val) return;
            delete b;
            kind = BM_SOLID;
            node = solidnode(val);
        }
        return;
    }
    uchar *t = node.image->data;
    for(int y = y1; y < y2; y++)
    {
        uchar *row = &t[y * BM_IMAGESIZE];
        if(op == 0) memset(&row[x1], val, size_t(x2 - x1));
        else for(int x = x1; x < x2; x++) row[x] = uchar(255 - row[x]);
    }
}

static void editblendregion(int op, int val, int x, int y, int w, int h)
{
    int size = bmsize();
    // The clipping is required, because the image loops in editblendnode index with these bounds
    // unchecked. A rectangle with no width or height left is dropped.
    int x1 = clampvalue(x, 0, size), y1 = clampvalue(y, 0, size);
    if(std::max(x1, y1) >= size) return;
    int x2 = clampvalue(x + w, 0, size), y2 = clampvalue(y + h, 0, size);
    if(std::min(x2, y2) <= 0 || x1 >= x2 || y1 >= y2) return;
    editblendnode(rootkind, rootnode, size, op, val, x1, y1, x2, y2);
}

void fillblendregion(int x, int y, int w, int h, int val) { editblendregion(0, val & 0xFF, x, y, w, h); }
void invertblendregion(int x, int y, int w, int h) { editblendregion(1, 0, x, y, w, h); }

// Here the rectangle stays in map texels and (bx, by) is the node's origin, unlike in
// editblendnode. Touched solids are split even when the source has the same value, so uniform
// images may remain until optimizeblendmap runs.
static void blitblendnode(uchar &kind, bmnode &node, int bx, int by, int size, const uchar *src, int sx, int sy, int sw, int sh, int mode)
{
    if(kind == BM_SOLID) splitsolid(kind, node, size);
    splitbigimage(kind, node, size);
    if(kind == BM_BRANCH)
    {
        bmbranch *b = node.branch;
        int h = size / 2;
        if(sy < by + h)
        {
            if(sx < bx + h) blitblendnode(b->kinds[0], b->children[0], bx, by, h, src, sx, sy, sw, sh, mode);
            if(sx + sw > bx + h) blitblendnode(b->kinds[1], b->children[1], bx + h, by, h, src, sx, sy, sw, sh, mode);
        }
        if(sy + sh > by + h)
        {
            if(sx < bx + h) blitblendnode(b->kinds[2], b->children[2], bx, by + h, h, src, sx, sy, sw, sh, mode);
            if(sx + sw > bx + h) blitblendnode(b->kinds[3], b->children[3], bx + h, by + h, h, src, sx, sy, sw, sh, mode);
        }
        return;
    }
    int x1 = clampvalue(sx - bx, 0, size), y1 = clampvalue(sy - by, 0, size),
        x2 = clampvalue(sx + sw - bx, 0, size), y2 = clampvalue(sy + sh - by, 0, size);
    // Skips the source rows and columns that fall before this node; sw is also the row stride.
    // With sx 40, sw 50 and bx 64, columns 24 to 49 land on texels 0 to 25.
    const uchar *s = src + std::max(by - sy, 0) * sw + std::max(bx - sx, 0);
    uchar *t = node.image->data;
    for(int y = y1; y < y2; y++, s += sw)
    {
        uchar *d = &t[y * BM_IMAGESIZE + x1];
        int n = x2 - x1;
        switch(mode)
        {
            case 1: memcpy(d, s, size_t(n)); break;
            case 2: for(int i = 0; i < n; i++) d[i] = std::min(d[i], s[i]); break;
            case 3: for(int i = 0; i < n; i++) d[i] = std::max(d[i], s[i]); break;
            // The cast brings the inverted value back from int to uchar, so that both arguments of
            // std::min have the same type.
            case 4: for(int i = 0; i < n; i++) d[i] = std::min(d[i], uchar(255 - s[i])); break;
            case 5: for(int i = 0; i < n; i++) d[i] = std::max(d[i], uchar(255 - s[i])); break;
        }
    }
}

void blitblendimage(const uchar *src, int sx, int sy, int sw, int sh, int mode)
{
    int size = bmsize();
    if(std::max(sx, sy) >= size || std::min(sx + sw, sy + sh) <= 0 || std::min(sw, sh) <= 0) return;
    blitblendnode(rootkind, rootnode, 0, 0, size, src, sx, sy, sw, sh, mode);
}

// Replays each leaf of the detached old tree into the live map at its shifted place; the fill and
// blit calls clip whatever leaves the map.
static void shiftblendnode(uchar kind, bmnode &node, int x, int y, int size, int dx, int dy)
{
    switch(kind)
    {
        case BM_BRANCH:
        {
            int h = size / 2;
            for(int i = 0; i < 4; i++)
                shiftblendnode(node.branch->kinds[i], node.branch->children[i], x + (i & 1 ? h : 0), y + (i & 2 ? h : 0), h, dx, dy);
            break;
        }
        case BM_SOLID: fillblendregion(x + dx, y + dy, size, size, node.solid->val); break;
        case BM_IMAGE:
        {
            // An image covering a map smaller than itself holds only the map.
            int n = std::min(size, int(BM_IMAGESIZE));
            if(n == BM_IMAGESIZE) blitblendimage(node.image->data, x + dx, y + dy, n, n, 1);
            else
            {
                uchar part[BM_IMAGESIZE * BM_IMAGESIZE];
                // Packs the rows n bytes apart, since the blit takes its width as the stride.
                for(int r = 0; r < n; r++) memcpy(&part[r * n], &node.image->data[r * BM_IMAGESIZE], size_t(n));
                blitblendimage(part, x + dx, y + dy, n, n, 1);
            }
            break;
        }
    }
}

void shiftblendmap(int dx, int dy)
{
    uchar oldkind = rootkind;
    bmnode oldnode = rootnode;
    // The live map must be blank before the replay, so texels that nothing is moved onto read 255.
    // The old tree is freed last because the replay reads from it.
    rootkind = BM_SOLID;
    rootnode = solidnode(255);
    shiftblendnode(oldkind, oldnode, 0, 0, bmsize(), dx, dy);
    freeblendnode(oldkind, oldnode);
}
