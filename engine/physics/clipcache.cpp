// The clip-plane cache: the clip shapes of recently tested nodes, shared by
// the cube tests and the ray casts, made stale as a whole by a version step;
// worker-owned copies for other threads; and the point-inside test of a shape.
#include "engine/physics/physicsimpl.h"

#include <cmath>
#include <cstring>

clipplaneset clipcacheentries[CLIPCACHESIZE];
uint clipcacheversion = 0xFFFFFFFEu;

void resetclipcache()
{
    clipcacheversion += 2;
    if(!clipcacheversion)
    {
        memset(static_cast<void *>(clipcacheentries), 0, sizeof(clipcacheentries));
        clipcacheversion = 2;
    }
}

clipcache *newlocalclipcache()
{
    // Value-initialised (zeroed) and aligned as its entries are.
    clipcache *cache = new clipcache();
    cache->version = 0xFFFFFFFFu;
    return cache;
}

void resetlocalclipcache(clipcache &cache)
{
    cache.version++;
    if(!cache.version)
    {
        memset(static_cast<void *>(cache.entries), 0, sizeof(cache.entries));
        cache.version = 1;
    }
}

void freelocalclipcache(clipcache *&cache)
{
    if(!cache) return;
    delete cache;
    cache = nullptr;
}

