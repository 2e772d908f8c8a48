// Entity lighting after a geometry rebuild. Until light is computed from the
// world, entities keep the light they have.
#include "engine/light/light.h"

void lightents(worldentity *e) { (void)e; }
