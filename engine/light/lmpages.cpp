// Lightmap pages: finished surface lightmaps are packed into 512 x 512 pages
// by a tree of rectangles that split in two, and small lightmaps with equal
// texels share one place through the duplicate table.
#include "engine/light/lightmapsimpl.h"
#include "engine/script/script.h"

#include <algorithm>
#include <cstring>

// Set when a lightmap first finds no page, so that the message is printed once; resetlightmaps
// clears it.
bool lightmappagesfull = false;

// --- Packing tree -----------------------------------------------------------------------

void clearpacknode(packnode &node)
{
    // The node's own available figure is left alone. Callers rely on it being 0 if the node is to
    // refuse further rectangles, because without children it looks like an unsplit leaf.
    delete node.left;
    delete node.right;
    node.left = node.right = nullptr;
}

// Finds room for a w x h rectangle and returns its corner in x and y, which stay untouched on
// failure. A leaf is cut until a piece fits exactly. Placing 10 x 6 in an empty 512 x 512 page
// leaves 502 across and 506 down, so the first cut gives a 512 x 6 strip; the strip is then cut
// into 10 x 6, which is taken, and 502 x 6, which stays free.
bool insertpacknode(packnode &node, int &x, int &y, int w, int h)
{
    if((node.available < w && node.available < h) || w > node.w || h > node.h) return false;
    if(node.left)
    {
        bool found = insertpacknode(*node.left, x, y, w, h) || insertpacknode(*node.right, x, y, w, h);
        node.available = std::max(node.left->available, node.right->available);
        // Once both halves are full the children are freed, and the node stays as a full leaf with
        // available 0.
        if(!node.available) clearpacknode(node);
        return found;
    }
    if(w == node.w && h == node.h)
    {
        node.available = 0;
        x = node.x;
        y = node.y;
        return true;
    }
    // The cut goes across the side with more left over, which keeps the larger remainder in one
    // piece.
    if(node.w - w > node.h - h)
    {
        node.left = new packnode(node.x, node.y, ushort(w), node.h);
        node.right = new packnode(ushort(node.x + w), node.y, ushort(node.w - w), node.h);
    }
    else
    {
        node.left = new packnode(node.x, node.y, node.w, ushort(h));
        node.right = new packnode(node.x, ushort(node.y + h), node.w, ushort(node.h - h));
    }
    bool found = insertpacknode(*node.left, x, y, w, h);
    node.available = std::max(node.left->available, node.right->available);
    return found;
}

// --- Pages ------------------------------------------------------------------------------

static void copytexels(lightmappage &page, int x, int y, const uchar *src, int w, int h)
{
    int rowbytes = w * page.bpp, pitch = LM_PAGESIZE * page.bpp;
    // Rows run the full page width: at 3 bytes a texel, x = 10 and y = 2 start at byte 3 * (512 *
    // 2 + 10) = 3102.
    uchar *dst = page.data + page.bpp * (LM_PAGESIZE * y + x);
    for(int i = 0; i < h; i++, src += rowbytes, dst += pitch) memcpy(dst, src, rowbytes);
}

bool pageinsert(lightmappage &page, int &x, int &y, const uchar *texels, int w, int h)
{
    // A page of light directions does no packing of its own. For it x and y are inputs, the place
    // already found in the colour page before it.
    if((page.type & LM_KINDMASK) != LM_DIRECT2 && !insertpacknode(page.packer, x, y, w, h)) return false;
    copytexels(page, x, y, texels, w, h);
    page.lightmaps++;
    page.texelsused += w * h;
    return true;
}

static lightmappage *newlightmappage(int type, int bpp)
{
    lightmappage *page = new lightmappage;
    page->type = type;
    page->bpp = bpp;
    // Shifting by 18 multiplies by 512 * 512, so a 3-byte page takes 786432 bytes.
    page->data = static_cast<uchar *>(checkedalloc(size_t(bpp) << 18));
    memset(page->data, 0, size_t(bpp) << 18);
    lightmaps.add(page);
    return page;
}

bool placelightmap(const lightresult &lm, lmplacement &place)
{
    bool direct = (lm.type & LM_KINDMASK) == LM_DIRECT;
    int x = 0, y = 0;
    for(int i = 0; i < lightmaps.length(); i++)
    {
        lightmappage &page = *lightmaps[i];
        // Types must be equal because the copy uses the page's bytes per texel for the lightmap's
        // data. On success pageinsert has already copied the colours.
        if(page.type != lm.type || !pageinsert(page, x, y, lm.colour, lm.w, lm.h)) continue;
        place.lmid = ushort(i + LMID_RESERVED);
        // The directions belong in the very next page at the same x and y; sharematches looks for
        // them there too.
        if(direct && i + 1 < lightmaps.length()) pageinsert(*lightmaps[i + 1], x, y, lm.normals, lm.w, lm.h);
        place.x = ushort(x);
        place.y = ushort(y);
        return true;
    }
    // A face keeps its lightmap id in one byte: past the last page it can
    // name, the lightmap gets no page and the face stays unlit.
    if(lightmaps.length() + (direct ? 2 : 1) > LM_MAXPAGES)
    {
        if(!lightmappagesfull) consoleprint(CON_ERROR, "no room for more lightmap pages (at most %d)", int(LM_MAXPAGES));
        lightmappagesfull = true;
        place.lmid = 0;
        place.x = place.y = 0;
        return false;
    }
    progresspage = lightmaps.length();
    // The id must be worked out before the page is added, while the array's length is still the
    // new page's index.
    place.lmid = ushort(progresspage + LMID_RESERVED);
    pageinsert(*newlightmappage(lm.type, lm.bpp), x, y, lm.colour, lm.w, lm.h);
    // Added straight after its colour page to keep the pair adjacent, and filled at the x and y
    // that the colour insert has just set.
    if(direct) pageinsert(*newlightmappage((lm.type & ~LM_KINDMASK) | LM_DIRECT2, 3), x, y, lm.normals, lm.w, lm.h);
    place.x = ushort(x);
    place.y = ushort(y);
    return true;
}

// --- Duplicate table ------------------------------------------------------------------------
// Chains of placements by a hash of the texels; an entry's key is what its
// placement holds in the page. Entries come from chunks of 64 that are
// freed only when the table is emptied.

namespace
{
// The bucket count must stay a power of two, since packlightmap masks the hash with SHAREBUCKETS -
// 1.
enum { SHAREBUCKETS = 1024, SHARECHUNK = 64 };

struct shareentry
{
    lmplacement place;
    shareentry *next;
};

struct sharechunk
{
    shareentry entries[SHARECHUNK];
    sharechunk *next;
};

shareentry *sharebuckets[SHAREBUCKETS];
shareentry *sharefree = nullptr;
sharechunk *sharechunks = nullptr;
int sharecount = 0;

shareentry *newshareentry()
{
    if(!sharefree)
    {
        sharechunk *chunk = static_cast<sharechunk *>(checkedalloc(sizeof(sharechunk)));
        chunk->next = sharechunks;
        sharechunks = chunk;
        // Linking from the back leaves entry 0 at the head of the free list, so entries are handed
        // out in array order.
        for(int i = SHARECHUNK - 1; i >= 0; i--)
        {
            chunk->entries[i].next = sharefree;
            sharefree = &chunk->entries[i];
        }
    }
    shareentry *e = sharefree;
    sharefree = e->next;
    sharecount++;
    return e;
}

uint texelhash(const lightresult &lm)
{
    uint h = uint(lm.h) * 256 + uint(lm.w);
    const uchar *t = lm.colour;
    // XOR ignores texel order and equal texels cancel in pairs: a 2 x 2 lightmap of one colour
    // hashes to 2 * 256 + 2 = 514 whatever the colour. Alpha and directions are left out as well.
    // Such collisions only lengthen a chain, because sharematches compares the full data.
    for(int i = 0; i < lm.w * lm.h; i++, t += lm.bpp) h ^= t[0] + (uint(t[1]) << 4) + (uint(t[2]) << 8);
    return h;
}

bool sametexels(const lightmappage &page, int x, int y, const uchar *src, int w, int h, int bpp)
{
    const uchar *p = page.data + bpp * (LM_PAGESIZE * y + x);
    for(int i = 0; i < h; i++, src += w * bpp, p += LM_PAGESIZE * bpp)
        if(memcmp(src, p, size_t(w) * bpp)) return false;
    return true;
}

bool sharematches(const lmplacement &e, const lightresult &lm)
{
    int index = e.lmid - LMID_RESERVED;
    if(e.w != lm.w || e.h != lm.h || !lightmaps.inrange(index)) return false;
    const lightmappage &page = *lightmaps[index];
    if(page.type != lm.type || !sametexels(page, e.x, e.y, lm.colour, lm.w, lm.h, page.bpp)) return false;
    if((lm.type & LM_KINDMASK) != LM_DIRECT) return true;
    return lightmaps.inrange(index + 1) && sametexels(*lightmaps[index + 1], e.x, e.y, lm.normals, lm.w, lm.h, 3);
}
}

// Entries name pages by index, so the table has to be emptied whenever the pages are deleted, as
// resetlightmaps does.
void clearlightmapshare()
{
    memset(sharebuckets, 0, sizeof(sharebuckets));
    while(sharechunks)
    {
        sharechunk *next = sharechunks->next;
        free(sharechunks);
        sharechunks = next;
    }
    sharefree = nullptr;
    sharecount = 0;
}

// Returns true only when the lightmap got a new place. False means either that place now names a
// shared copy or that no page was left, in which case its lmid is 0.
bool packlightmap(const lightresult &lm, lmplacement &place)
{
    // Sizes are cut to a byte here, which is harmless to the table: only lightmaps within
    // lightcompress, at most 6, are entered in it.
    place.w = uchar(lm.w);
    place.h = uchar(lm.h);
    if(lm.w > lightcompress || lm.h > lightcompress) return placelightmap(lm, place);
    shareentry *&chain = sharebuckets[texelhash(lm) & (SHAREBUCKETS - 1)];
    for(shareentry *e = chain; e; e = e->next)
    {
        if(!sharematches(e->place, lm)) continue;
        place.x = e->place.x;
        place.y = e->place.y;
        place.lmid = e->place.lmid;
        return false;
    }
    // A failed placement is not entered, so later duplicates cannot match a place that does not
    // exist.
    if(!placelightmap(lm, place)) return false;
    shareentry *e = newshareentry();
    e->place = place;
    e->next = chain;
    chain = e;
    return true;
}

void closelightmappages()
{
    for(lightmappage *p : lightmaps)
    {
        clearpacknode(p->packer);
        // With available at 0 and no children, insertpacknode refuses every rectangle. Pages
        // passed to takelightmaps come with their texels already laid out, and new lightmaps must
        // not be packed over them.
        p->packer.available = 0;
    }
}
