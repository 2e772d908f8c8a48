// The collision clip cache. Nothing caches clip shapes yet, so a geometry
// change has nothing to throw away.
#include "engine/physics/physics.h"

void resetclipcache() {}
