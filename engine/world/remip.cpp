// Remip: bottom-up, a parent replaces its 8 children wherever one leaf of its
// size reproduces them exactly (shape, visible textures, material).
#include "engine/world/world.h"
#include "engine/script/script.h"
#include "engine/platform/platform.h"
#include "engine/gamehooks/gamehooks.h"

// With 1, a merge also needs the children along a side to show all together or not at all, which
// remipnode tests last.
INTVAR(mipvis, 0, 0, 1);

static int remipprogress = 0, remiptotal = 0;

// The clip kind is compared as a whole field because kinds share bits: MAT_GAMECLIP (0x60)
// contains the bit of MAT_NOCLIP (0x20).
static inline bool noclipalpha(const cube &c) { return (c.material & MATF_CLIP) == MAT_NOCLIP || (c.material & MAT_ALPHA); }

// The material a merged parent would take; false when the children cannot share one.
static bool mergedmaterial(const cube *ch, ushort &mat)
{
    for(int i = 0; i < 8; i++)
    {
        const cube &k = ch[i];
        if(noclipalpha(k))
        {
            // The children before i were solid without noclip or alpha, so their material cannot
            // equal this one.
            if(i > 0) return false;
            for(int j = 1; j < 8; j++) if(ch[j].material != k.material) return false;
            mat = k.material;
            return true;
        }
        if(!isentirelysolid(k))
        {
            for(int j = i + 1; j < 8; j++)
            {
                const cube &q = ch[j];
                // A later solid child may hold a different material unless it is noclip or alpha;
                // one that is not entirely solid must match exactly.
                if(isentirelysolid(q) ? noclipalpha(q) : q.material != k.material) return false;
            }
            mat = k.material;
            return true;
        }
    }
    // All eight are solid without noclip or alpha: their materials may differ, and the last
    // child's is taken.
    mat = ch[7].material;
    return true;
}

static inline ivec3 childorigin(const ivec3 &p, int i, int half)
{
    return ivec3(p.x + ((i & 1) ? half : 0), p.y + ((i & 2) ? half : 0), p.z + ((i & 4) ? half : 0));
}

bool remipnode(cube &c, const ivec3 &p, int s)
{
    if(!c.childblock)
    {
        if(s <= PRESPLITSIZE) return true;
        splitcube(c, true, true);
        if(!c.childblock) return false;
    }
    int before = remipprogress++;
    if((before & 0xFFF) == 1 && !nogeometry) drawprogress(remiptotal > 0 ? float(remipprogress) / remiptotal : 0, "remipping...");

    int half = s / 2;
    bool all = true;
    // The loop goes on after a failure, so the remaining subtrees are still remipped.
    for(int i = 0; i < 8; i++) if(!remipnode(c.childblock[i], childorigin(p, i, half), half)) all = false;

    setfaces(c, FACE_SOLID);
    for(int o = 0; o < 6; o++) c.facevslots[o] = childsidetexture(c, o);
    if(!all || s > PRESPLITSIZE) return false;

    cube *ch = c.childblock;
    ushort mat = 0;
    if(!mergedmaterial(ch, mat)) return false;

    // The merge is tried on a copy. It drops the extension, which splitcube would otherwise clear
    // for c too, and lends out the real children only until mipfromchildren has read them; with a
    // child block still set, splitcube would return at once.
    cube n = c;
    n.extension = nullptr;
    mipfromchildren(n, true);
    n.childblock = nullptr;
    bool perfect = splitcube(n, false, false);
    auto reject = [&n]()
    {
        if(n.childblock) freechildren(n.childblock);
        n.childblock = nullptr;
        return false;
    };
    if(!perfect || !n.childblock) return reject();

    uchar vis[6] = { 0, 0, 0, 0, 0, 0 };
    for(int i = 0; i < 8; i++)
    {
        const cube &k = ch[i], &m = n.childblock[i];
        if(k.facewords[0] != m.facewords[0] || k.facewords[1] != m.facewords[1] || k.facewords[2] != m.facewords[2]) return reject();
        if(isempty(k)) continue;
        ivec3 co = childorigin(p, i, half);
        for(int o = 0; o < 6; o++)
        {
            // Only uncovered faces must keep their texture; hidden ones may differ. The real
            // children are still in the tree here.
            if(!faceuncovered(k, o, co, half, 0, (mat & MAT_ALPHA) ? 0 : MAT_ALPHA, MAT_ALPHA)) continue;
            if(k.facevslots[o] != n.facevslots[o]) return reject();
            vis[o] |= 1 << i;
        }
    }
    if(mipvis)
    {
        for(int o = 0; o < 6; o++)
        {
            int d = dimension(o), mask = 0;
            // The four children touching side o: for o = 1 these are 1, 3, 5 and 7, mask 0xAA.
            for(int r = 0; r < 2; r++) for(int cc = 0; cc < 2; cc++)
                mask |= 1 << ((dimcoord(o) << depthaxis[d]) | (r << rowaxis[d]) | (cc << columnaxis[d]));
            if((vis[o] & mask) && (vis[o] & mask) != mask) return reject();
        }
    }

    freechildren(n.childblock);
    n.childblock = nullptr;
    // Nothing can reject the merge any more, so the real children go. The shape and visibility are
    // written afterwards because freecube resets the node's bookkeeping.
    freecube(c, false, 0);
    for(int w = 0; w < 3; w++) c.facewords[w] = n.facewords[w];
    c.material = mat;
    for(int o = 0; o < 6; o++)
    {
        if(!vis[o]) continue;
        c.visibility |= 1 << o;
        c.visibility |= 0x40;
    }
    defaultsurfaces(c);
    return true;
}

void remipnodes()
{
    // Starts at 1 for the root block, which remipnode never counts itself.
    remipprogress = 1;
    remiptotal = nodeblocks;
    int half = mapsize / 2;
    for(int i = 0; i < 8; i++) remipnode(octreeroot[i], childorigin(ivec3(0, 0, 0), i, half), half);
}

bool remipall(bool local)
{
    if(local && !sendremiphook()) return false;
    remipnodes();
    if(!nogeometry) mergeallfaces();
    if(!local) rebuildgeometry(false);
    return true;
}

static void remipcmd()
{
    if(remipall(true)) rebuildgeometry(false);
}
SCRIPTCOMMAND("remip", "", remipcmd);
