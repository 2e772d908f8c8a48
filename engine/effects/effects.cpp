// Effects: the least that start-up, the main loop and a GL reset need until
// the effects code lands; nothing is allocated, so nothing is freed.
#include "engine/effects/effects.h"

void initparticles() {}
void initdecals() {}
void updateemitters() {}
void cleanupparticles() {}
void cleanupshadowmap() {}
void cleanupglare() {}
void freedepthfx() {}
void clearparticles() {}
void cleardecals() {}
void clearemitters() {}
bool particleentinfo(const worldentity &, char *) { return false; }

#include "engine/script/script.h"
INTVAR(smoothshadowmappeel, 1, 0, 0);
