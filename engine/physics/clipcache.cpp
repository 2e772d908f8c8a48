// The collision clip cache. Nothing caches clip shapes yet, so a geometry
// change has nothing to throw away.
#include "engine/physics/physics.h"

void resetclipcache() {}

// Nothing is cached per worker yet either: the cache is an empty record.
struct localclipcache
{
    int unused;
};
localclipcache *newlocalclipcache() { return new localclipcache(); }
void resetlocalclipcache(localclipcache *cache) { (void)cache; }
void freelocalclipcache(localclipcache *&cache)
{
    delete cache;
    cache = nullptr;
}
