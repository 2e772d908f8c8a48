// Materials: the least that a GL reset needs until the surfaces code lands.
#include "engine/surface/surface.h"

void freeskybuffers() {}
void cleanupreflections() {}
