// The pool of octree blocks: blocks of 8 nodes are cut from slabs of 2 MB
// that the world keeps. A map's tree is hundreds of thousands of blocks, and
// taking that memory fresh from the system for every map costs a page fault
// per 4 KB, often more than reading the map; freed blocks therefore go on a
// free list for the next map, and only a map change gives slabs back: whole
// free slabs beyond a bound (the slabs the new world uses, at least
// NODEPOOLKEEP), so a small map after a large one does not keep the large
// one's memory. Slabs are aligned to their size, so a block finds its slab by
// masking its address; they ask for 2 MB pages where the system has them
// (huge pages reserved by the administrator first, then transparent ones).
#include "engine/world/world.h"

// gcc says so by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define POOLSANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOLSANITIZED 1
#endif
#endif

#if defined(POOLSANITIZED)
// Freed blocks are poisoned; the leak checker scans the slabs for the
// extensions and blocks their nodes point to.
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define POOLPOISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOLUNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define POOLROOT(p, n) __lsan_register_root_region(p, n)
#define POOLUNROOT(p, n) __lsan_unregister_root_region(p, n)
#else
#define POOLPOISON(p, n) ((void)(p), (void)(n))
#define POOLUNPOISON(p, n) ((void)(p), (void)(n))
#define POOLROOT(p, n) ((void)(p), (void)(n))
#define POOLUNROOT(p, n) ((void)(p), (void)(n))
#endif

namespace
{
enum
{
    BLOCKBYTES = 8 * sizeof(cube),
    // The slab's record takes the first block's room.
    SLABBLOCKS = SLABBYTES / BLOCKBYTES - 1
};

struct nodeslab
{
    nodeslab *next;
    int carved;    // blocks handed out at least once, from the front
    int free;      // counted by a trim
    bool release;  // chosen by a trim
    bool hugetlb;  // mapped from the reserved huge pages
};
static_assert(sizeof(nodeslab) <= BLOCKBYTES, "the slab record fits in one block's room");

struct freeblock
{
    freeblock *next;
};

// Zero-initialised: the root block is made during static initialisation.
nodeslab *slabs;
nodeslab *carving;    // the slab new blocks are cut from when the free list is empty
freeblock *freelist;
int slabcount, freeblocks;
} // namespace

static inline nodeslab *slabof(const void *block)
{
    return reinterpret_cast<nodeslab *>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(SLABBYTES - 1));
}

static inline cube *slabblock(nodeslab *s, int i)
{
    return reinterpret_cast<cube *>(reinterpret_cast<uchar *>(s) + size_t(i + 1) * BLOCKBYTES);
}

static nodeslab *mapslab()
{
    bool hugetlb = false;
    nodeslab *s = static_cast<nodeslab *>(allocslab(&hugetlb));
    s->hugetlb = hugetlb;
    return s;
}

cube *allocnodeblock()
{
    if(freelist)
    {
        freeblock *b = freelist;
        POOLUNPOISON(b, BLOCKBYTES);
        freelist = b->next;
        freeblocks--;
        return reinterpret_cast<cube *>(b);
    }
    if(!carving || carving->carved >= SLABBLOCKS)
    {
        nodeslab *s = mapslab();
        POOLROOT(s, SLABBYTES);
        s->next = slabs;
        s->carved = 0;
        s->free = 0;
        s->release = false;
        slabs = s;
        slabcount++;
        carving = s;
    }
    return slabblock(carving, carving->carved++);
}

void freenodeblock(cube *block)
{
    if(!block) return;
#if defined(POOLSANITIZED)
    // A freed block's stale pointers would hide leaks from the checker.
    memset(static_cast<void *>(block), 0, BLOCKBYTES);
#endif
    freeblock *b = reinterpret_cast<freeblock *>(block);
    b->next = freelist;
    freelist = b;
    freeblocks++;
    POOLPOISON(b, BLOCKBYTES);
}

void trimnodepool(int keep)
{
    for(nodeslab *s = slabs; s; s = s->next) s->free = 0;
    for(freeblock *b = freelist; b;)
    {
        POOLUNPOISON(b, sizeof(freeblock));
        slabof(b)->free++;
        freeblock *next = b->next;
        POOLPOISON(b, sizeof(freeblock));
        b = next;
    }
    int empty = 0;
    for(nodeslab *s = slabs; s; s = s->next) if(s->free == s->carved) empty++;
    int used = slabcount - empty;
    if(keep < 0) keep = used > NODEPOOLKEEP ? used : NODEPOOLKEEP;
    int excess = empty - keep;
    if(excess <= 0) return;
    for(nodeslab *s = slabs; s && excess > 0; s = s->next)
        if(s->free == s->carved)
        {
            s->release = true;
            excess--;
        }
    // Blocks of the slabs given back leave the free list first.
    freeblock *prev = nullptr;
    for(freeblock *b = freelist; b;)
    {
        POOLUNPOISON(b, sizeof(freeblock));
        freeblock *next = b->next;
        if(slabof(b)->release)
        {
            if(!prev) freelist = next;
            else
            {
                POOLUNPOISON(prev, sizeof(freeblock));
                prev->next = next;
                POOLPOISON(prev, sizeof(freeblock));
            }
            freeblocks--;
        }
        else
        {
            POOLPOISON(b, sizeof(freeblock));
            prev = b;
        }
        b = next;
    }
    for(nodeslab **slink = &slabs; *slink;)
    {
        nodeslab *s = *slink;
        if(!s->release)
        {
            slink = &s->next;
            continue;
        }
        *slink = s->next;
        if(s == carving) carving = nullptr;
        slabcount--;
        POOLUNPOISON(s, SLABBYTES);
        POOLUNROOT(s, SLABBYTES);
        freeslab(s);
    }
}

nodepoolstats nodepoolinfo()
{
    nodepoolstats st;
    st.slabs = slabcount;
    st.freeblocks = freeblocks;
    st.blocksperslab = SLABBLOCKS;
    st.hugetlbslabs = 0;
    for(nodeslab *s = slabs; s; s = s->next) if(s->hugetlb) st.hugetlbslabs++;
    return st;
}
