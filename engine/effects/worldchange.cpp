// What the effects do when the world's geometry was rebuilt. No blob shadow
// is cached and no emitter runs yet, so there is nothing to go stale or to
// run ahead.
#include "engine/effects/effects.h"

void staleblobs() {}
void seedemitters() {}
