// What the effects do when the world's geometry was rebuilt: no emitter runs
// yet, so there is nothing to run ahead. Blob shadows go stale in blobs.cpp.
#include "engine/effects/effects.h"

void seedemitters() {}
